// The palette record on every system: formats told by size, loading and
// saving byte for byte, the gamma curve for every byte and at the ends of
// the factor's range, and the codes of every failure.
#include "dagpal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "child.h"
#include "generr.h"
#include "lumentor_reference.h"

namespace {

class DagpalTest : public ::testing::Test {
 protected:
  TEMP_DIR dir;
  CWD_GUARD cwd{dir.path()};
  DAGPAL_TYPE rec;

  // A record holding a whole PAL (col false) or COL palette whose
  // components are all c.
  void fill(bool col, uint16_t c) {
    rec.col_format = col;
    for (auto& entry : rec.colors) entry[0] = entry[1] = entry[2] = c;
  }
};

// The ten files in the documented order, as the tool names them.
TEST(DagpalGlobals, ListAndRecordAsTheToolStarts) {
  ASSERT_EQ(num_pals, 10);
  ASSERT_EQ(game_files().size(), 10u);
  for (int i = 0; i < 10; ++i) EXPECT_STREQ(pal_list[i], game_files()[i].tool_path) << i;
  EXPECT_EQ(pal.filename[0], '\0');
  EXPECT_EQ(pal.col_format, 0);
}

TEST_F(DagpalTest, FormatIsToldBySizeAlone) {
  write_whole("looks.col", sample_palette(false, 1));  // 768 bytes: PAL whatever the name
  write_whole("looks.pal", sample_palette(true, 2));   // 776 bytes: COL
  ASSERT_EQ(rec.load_palette("looks.col"), 1);
  EXPECT_EQ(rec.col_format, 0);
  EXPECT_EQ(err_code, 0);
  ASSERT_EQ(rec.load_palette("looks.pal"), 1);
  EXPECT_EQ(rec.col_format, 1);
  EXPECT_STREQ(rec.filename, "looks.pal");
  const std::string bytes = sample_palette(true, 2);
  EXPECT_EQ(std::memcmp(rec.col_header, bytes.data(), 8), 0);
  EXPECT_EQ(rec.colors[0][0], static_cast<unsigned char>(bytes[8]));
  EXPECT_EQ(rec.colors[255][2], static_cast<unsigned char>(bytes[775]));
}

TEST_F(DagpalTest, WrongSizeFailsWithoutTouchingTheColours) {
  fill(true, 77);
  for (size_t size : {0, 767, 769, 775, 777}) {
    write_whole("odd.pal", std::string(size, '\x05'));
    err_code = 0;
    EXPECT_EQ(rec.load_palette("odd.pal"), 0) << size;
    EXPECT_EQ(err_code, ERR_NOT_PALETTE) << size;
    EXPECT_EQ(rec.colors[0][0], 77) << size;
    EXPECT_EQ(rec.colors[255][2], 77) << size;
  }
  EXPECT_STREQ(rec.filename, "odd.pal");  // replaced once the file opened
}

// The decoder on its own: held bytes of a file of size bytes, into a record
// whose every field starts at a mark, so what each case takes shows.
TEST(DagpalDecode, TakesEachFieldOnlyOnceItsBytesAreWhole) {
  const std::string pal_bytes = sample_palette(false, 7), col_bytes = sample_palette(true, 8);
  enum TAKES { NOTHING, FORMAT, HEADER, COLOURS };
  struct CASE {
    const char* name;
    bool col;
    size_t size, held;
    int16_t result;
    uint16_t code;
    TAKES takes;
  } cases[] = {
      {"PAL", false, 768, 768, 1, 0, COLOURS},
      {"COL", true, 776, 776, 1, 0, COLOURS},
      {"empty", false, 0, 0, 0, ERR_NOT_PALETTE, NOTHING},
      {"PAL less one", false, 767, 767, 0, ERR_NOT_PALETTE, NOTHING},
      {"PAL and one", false, 769, 769, 0, ERR_NOT_PALETTE, NOTHING},
      {"COL less one", true, 775, 775, 0, ERR_NOT_PALETTE, NOTHING},
      {"COL and one", true, 777, 777, 0, ERR_NOT_PALETTE, NOTHING},
      {"PAL cut short", false, 768, 767, 0, 2, FORMAT},
      {"COL header cut short", true, 776, 7, 0, 2, FORMAT},
      {"COL colours cut short", true, 776, 8, 0, 2, HEADER},
      {"COL one byte short", true, 776, 775, 0, 2, HEADER},
  };
  for (const CASE& c : cases) {
    std::string bytes = c.col ? col_bytes : pal_bytes;
    bytes.resize(c.size, '\x11');
    DAGPAL_TYPE rec;
    rec.col_format = 5;
    std::memset(rec.col_header, 0xAA, sizeof rec.col_header);
    for (auto& entry : rec.colors) entry[0] = entry[1] = entry[2] = 300;
    err_code = 99;
    EXPECT_EQ(rec.decode(reinterpret_cast<const unsigned char*>(bytes.data()), c.size, c.held),
              c.result)
        << c.name;
    EXPECT_EQ(err_code, c.code) << c.name;
    EXPECT_EQ(rec.col_format, c.takes >= FORMAT ? c.col : 5) << c.name;
    // A PAL file has no header: the one there stays, as it does before a save.
    const bool header = c.col && c.takes >= HEADER;
    for (size_t i = 0; i < sizeof rec.col_header; ++i) {
      EXPECT_EQ(rec.col_header[i], header ? static_cast<unsigned char>(bytes[i]) : 0xAA)
          << c.name << " header " << i;
    }
    const size_t first = c.col ? 8 : 0;
    for (size_t i = 0; i < 768; ++i) {
      const uint16_t expected =
          c.takes == COLOURS ? static_cast<unsigned char>(bytes[first + i]) : 300;
      ASSERT_EQ(rec.colors[i / 3][i % 3], expected) << c.name << " component " << i;
    }
  }
}

// The CD holds DATA at its root and the rest of the game under DAGGER.
TEST(DagpalCd, PalettesLieWhereTheGamesCdHoldsThem) {
  struct CASE {
    char drive;
    const char* path;
    const char* expected;
  } cases[] = {
      {'e', "arena2\\pal.raw", "e:\\dagger\\arena2\\pal.raw"},
      {'F', "ARENA2\\PAL.PAL", "F:\\dagger\\ARENA2\\PAL.PAL"},
      {'d', "DATA\\DAGGER.COL", "d:\\DATA\\DAGGER.COL"},
      {'d', "data\\dagger.col", "d:\\data\\dagger.col"},
  };
  for (const CASE& c : cases) {
    char out[128];
    EXPECT_TRUE(cd_palette_path(c.drive, c.path, out, sizeof out)) << c.path;
    EXPECT_STREQ(out, c.expected);
  }
  char small[24];  // one short of E:\dagger\arena2\pal.raw
  EXPECT_FALSE(cd_palette_path('E', pal_list[0], small, sizeof small));
  EXPECT_STREQ(small, "E:\\dagger\\arena2\\pal.ra");
}

TEST_F(DagpalTest, MissingFileFailsToOpen) {
  rec.change_filename("before");
  EXPECT_EQ(rec.load_palette("none.pal"), 0);
  EXPECT_EQ(err_code, 1);
  EXPECT_STREQ(rec.filename, "before");
}

TEST_F(DagpalTest, LoadThenSaveReproducesTheFile) {
  for (bool col : {false, true}) {
    std::string bytes = sample_palette(col, 3);
    bytes[col ? 9 : 1] = '\xFF';  // a PAL file may hold bytes above 63
    write_whole("in.bin", bytes);
    ASSERT_EQ(rec.load_palette("in.bin"), 1);
    ASSERT_EQ(rec.save_palette("out.bin"), 1);
    EXPECT_EQ(err_code, 0);
    EXPECT_EQ(read_whole("out.bin"), bytes) << col;
  }
}

TEST_F(DagpalTest, LongPathIsCutInTheRecordOnly) {
  const std::string sub(60, 'd');
  make_dirs(sub + "/" + sub);
  const std::string path = sub + "/" + sub + "/p.pal";  // 127 characters
  write_whole(path, sample_palette(false, 0));
  ASSERT_EQ(rec.load_palette(path.c_str()), 1);
  EXPECT_EQ(std::string(rec.filename), path.substr(0, 100));
  rec.change_filename("short");
  for (int i = 5; i < 101; ++i) ASSERT_EQ(rec.filename[i], '\0') << i;
}

// Known values of the curve; each follows from the arithmetic by hand.
TEST_F(DagpalTest, CurveKnownValues) {
  struct CASE {
    float factor;
    bool col;
    uint16_t in, out;
  } cases[] = {
      {1.2f, false, 63, 62}, {1.2f, false, 0, 1},   {2, false, 0, 7},     {2, false, 15, 31},
      {2, false, 63, 63},    {2, true, 255, 126},   {1.5f, false, 0, 3},  {1.5f, false, 63, 63},
      {1.5f, true, 255, 158}, {0.5f, false, 7, 0},  {0.5f, false, 63, 63}, {0.5f, true, 127, 252},
      {0.5f, true, 128, 255}, {1, false, 40, 40},   {1, true, 64, 63},    {1, true, 128, 126},
      {1, true, 255, 252},   {1, false, 200, 63},   {3, false, 200, 63},
      // A record filled by hand may hold more than a byte.
      {2, true, 1000, 249},  {2, true, 65535, 255}, {1, true, 300, 255},  {2, false, 1000, 63},
  };
  for (const CASE& c : cases) {
    fill(c.col, c.in);
    rec.modify(c.factor);
    EXPECT_EQ(rec.colors[17][1], c.out) << c.factor << (c.col ? " COL " : " PAL ") << c.in;
  }
}

// Factors in turn, some of them again, each in both formats: every run of
// the curve is that of its own factor.
TEST_F(DagpalTest, CurveMatchesReferenceForEveryByte) {
  for (float f : {0.3f, 0.5f, 0.8f, 1.0f, 1.2f, 1.5f, 1.75f, 2.0f, 3.0f, 10.0f, 1.5f, 0.5f}) {
    for (bool col : {false, true}) {
      rec.col_format = col;
      for (int i = 0; i < 256; ++i) {
        rec.colors[i][0] = static_cast<uint16_t>(i);
        rec.colors[i][1] = static_cast<uint16_t>(255 - i);
        rec.colors[i][2] = static_cast<uint16_t>((i * 5) % 256);
      }
      rec.modify(f);
      for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(rec.colors[i][0], reference_level(f, i, col)) << f << " " << col << " " << i;
        ASSERT_EQ(rec.colors[i][1], reference_level(f, 255 - i, col)) << f << " " << i;
        ASSERT_EQ(rec.colors[i][2], reference_level(f, (i * 5) % 256, col)) << f << " " << i;
      }
    }
  }
}

// The reference above is worked out with each system's own pow, so on its
// own it holds a build only to its own maths library. These figures are the
// levels of both curves for 200 factors (0.05 to 10) and every byte, as the
// reference gives them with glibc's pow: a build on another library (the
// Windows build's, under Wine) is held to the same levels.
TEST_F(DagpalTest, CurvesAreTheSameOnEverySystem) {
  struct CASE {
    const char* name;
    bool col;
    CURVE_RANGE range;
    uint64_t figure;  // FNV-1a over the levels, factor by factor
  } cases[] = {{"PAL", false, CURVE_64_LEVELS, 0xe5810d3ae60e5800ull},
               {"COL", true, CURVE_64_LEVELS, 0x287469c38b2575feull},
               {"COL, full range", true, CURVE_FULL_RANGE, 0x151df2724c54848bull}};
  for (const CASE& c : cases) {
    uint64_t figure = 1469598103934665603ull;
    for (int step = 1; step <= 200; ++step) {
      fill(c.col, 0);
      for (uint16_t i = 0; i < 256; ++i) rec.colors[i][0] = i;
      rec.modify(static_cast<float>(step) / 20.0f, c.range);
      for (int i = 0; i < 256; ++i) figure = (figure ^ rec.colors[i][0]) * 1099511628211ull;
    }
    EXPECT_EQ(figure, c.figure) << c.name;
  }
}

// One component beyond a byte among bytes: each still ends on the curve.
TEST_F(DagpalTest, CurveWithAComponentBeyondAByte) {
  for (bool col : {false, true}) {
    rec.col_format = col;
    for (int i = 0; i < 256; ++i) rec.colors[i][0] = rec.colors[i][1] = rec.colors[i][2] = i;
    rec.colors[100][1] = 1000;
    rec.modify(2);
    for (int i = 0; i < 256; ++i) {
      for (int k = 0; k < 3; ++k) {
        const unsigned in = i == 100 && k == 1 ? 1000 : i;
        ASSERT_EQ(rec.colors[i][k], reference_level(2, in, col)) << col << " " << i << " " << k;
      }
    }
  }
}

TEST_F(DagpalTest, ModifyTwiceCompounds) {
  fill(true, 10);
  rec.modify(2);
  rec.modify(2);
  EXPECT_EQ(rec.colors[0][0], reference_level(2, reference_level(2, 10, true), true));
}

// Factors past the range of the arithmetic end with every component in its
// format's range (and, under the sanitizer, without an undefined conversion):
// the huge ones make everything the top level, the tiny ones everything 0.
TEST_F(DagpalTest, EdgeFactorsStayInRange) {
  const float inf = std::numeric_limits<float>::infinity();
  struct CASE {
    float factor;
    uint16_t pal_level, col_level;  // what every component becomes
  } cases[] = {{static_cast<float>(1e99), 63, 63}, {inf, 63, 63},
               {0.001f, 0, 0}, {0.0001f, 0, 0}, {1e-30f, 0, 0}};
  for (const CASE& c : cases) {
    for (bool col : {false, true}) {
      rec.col_format = col;
      for (int i = 0; i < 256; ++i) rec.colors[i][0] = rec.colors[i][1] = rec.colors[i][2] = i;
      rec.modify(c.factor);
      for (int i = 0; i < 256; ++i) {
        for (int k = 0; k < 3; ++k) {
          ASSERT_EQ(rec.colors[i][k], col ? c.col_level : c.pal_level)
              << c.factor << " " << col << " " << i;
        }
      }
    }
  }
}

}  // namespace
