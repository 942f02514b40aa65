// The full-range curve (the default, named by /f): COL components laid on
// 256 levels, on the record itself against a reference curve, and end to
// end through the tool beside /c, the curve of 64 levels for every palette.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "child.h"
#include "dagpal.h"
#include "lumentor_reference.h"
#ifdef _WIN32
#include "win32_support.h"
#endif

namespace {

// A COL (or PAL) record whose entry i holds i in every component.
DAGPAL_TYPE ramp(bool col) {
  DAGPAL_TYPE rec;
  rec.col_format = col;
  for (uint16_t i = 0; i < PAL_ENTRIES; ++i)
    rec.colors[i][0] = rec.colors[i][1] = rec.colors[i][2] = i;
  return rec;
}

const float FACTORS[] = {0.5f, 0.8f, 1.0f, 1.1f, 1.2f, 1.25f, 1.5f, 1.75f, 2.0f, 3.0f, 10.0f};

TEST(FullRangeCurve, EveryComponentAgainstTheReference) {
  for (float f : FACTORS) {
    DAGPAL_TYPE rec = ramp(true);
    rec.modify(f, CURVE_FULL_RANGE);
    for (unsigned c = 0; c < 256; ++c) {
      ASSERT_EQ(rec.colors[c][0], reference_full_level(f, c)) << "f " << f << ", c " << c;
      ASSERT_EQ(rec.colors[c][2], rec.colors[c][0]);
    }
  }
}

// Worked out by hand from e = 1/f and s = 255 / 256^e in single precision.
TEST(FullRangeCurve, KnownValues) {
  struct CASE {
    float f;
    std::map<unsigned, unsigned> levels;
  } cases[] = {
      {1.0f, {{0, 0}, {1, 1}, {127, 127}, {128, 128}, {254, 254}, {255, 255}}},
      {2.0f, {{0, 15}, {1, 22}, {15, 63}, {63, 127}, {127, 180}, {255, 255}}},
      {1.5f, {{0, 6}, {63, 101}, {127, 160}, {254, 254}, {255, 255}}},
      {0.5f, {{0, 0}, {63, 15}, {127, 63}, {128, 64}, {254, 253}, {255, 255}}},
      // 256^(1/3) times the scale rounded to single precision is just below
      // 255; the top stays the top.
      {3.0f, {{0, 40}, {127, 202}, {254, 254}, {255, 255}}},
  };
  for (const CASE& c : cases) {
    DAGPAL_TYPE rec = ramp(true);
    rec.modify(c.f, CURVE_FULL_RANGE);
    for (const auto& [from, to] : c.levels)
      EXPECT_EQ(rec.colors[from][1], to) << c.f << " " << from;
  }
}

// At 1 a COL palette is its own; above 1 nothing comes down, on a fine
// sweep of factors where a rounding slip at the top would show.
TEST(FullRangeCurve, BrightensWithoutTakingAnythingDown) {
  for (int step = 0; step <= 300; ++step) {
    const float f = 1.0f + static_cast<float>(step) / 100.0f;
    DAGPAL_TYPE rec = ramp(true);
    rec.modify(f, CURVE_FULL_RANGE);
    for (unsigned c = 0; c < 256; ++c) {
      if (step == 0) {
        ASSERT_EQ(rec.colors[c][0], c);
      } else {
        ASSERT_GE(rec.colors[c][0], c) << "f " << f;
      }
    }
  }
}

// PAL records keep the 64-level curve; a component beyond a byte (a record
// filled by hand) is held to the top.
// A 768-byte record of 6-bit components is the same either way; one with a
// component above 63 (8-bit) is laid on the full range, as a COL body.
TEST(FullRangeCurve, PalRecordsAndLargeComponents) {
  for (float f : FACTORS) {
    DAGPAL_TYPE full = ramp(false), plain = ramp(false), col = ramp(true);
    for (auto& entry : full.colors) entry[0] = entry[1] = entry[2] = entry[0] % 64;
    plain = full;
    full.modify(f, CURVE_FULL_RANGE);
    plain.modify(f);
    EXPECT_EQ(memcmp(full.colors, plain.colors, sizeof full.colors), 0) << f;
    DAGPAL_TYPE wide = ramp(false);
    wide.modify(f, CURVE_FULL_RANGE);
    col.modify(f, CURVE_FULL_RANGE);
    EXPECT_EQ(memcmp(wide.colors, col.colors, sizeof wide.colors), 0) << f;
  }
  DAGPAL_TYPE rec = ramp(true);
  rec.colors[7][0] = 4000;
  rec.colors[8][1] = 256;
  rec.modify(2.0f, CURVE_FULL_RANGE);
  EXPECT_EQ(rec.colors[7][0], 255);
  EXPECT_EQ(rec.colors[8][1], 255);
  EXPECT_EQ(rec.colors[7][1], reference_full_level(2.0f, 7));
}

// ---- Through the tool ---------------------------------------------------------

class FullRangeRun : public GAME_TEST {
 protected:
  CHILD_RESULT run(const std::vector<std::string>& args, const std::string& input = "") {
    return run_program(LUMENTOR_BIN, args, game, input);
  }

  // Every file as the tool should leave it at factor, COL files on the
  // full range.
  std::map<std::string, std::string> adjusted(float factor) {
    std::map<std::string, std::string> files = before;
    for (auto& [path, bytes] : files) bytes = reference_adjusted(bytes, factor, true);
    add_kept(files, before, ALL_TEN);
    return files;
  }
};

TEST_F(FullRangeRun, AtOneEveryFileStaysAsItIs) {
  for (const auto& args : std::vector<std::vector<std::string>>{{"/f", "1"}, {"/f"}}) {
    const CHILD_RESULT r = run(args);
    EXPECT_EQ(r.out, saved_all());
    EXPECT_EQ(r.status, 1);
    std::map<std::string, std::string> expected = before;
    add_kept(expected, before, ALL_TEN);
    EXPECT_EQ(snapshot(game), expected);
  }
}

// Either case, anywhere among the arguments, with prompts as without it;
// the PAL files come out as a run without /f leaves them.
TEST_F(FullRangeRun, ColFilesOnTheFullRangePalFilesAsBefore) {
  struct CASE {
    std::vector<std::string> args;
    float factor;
  } cases[] = {{{"/f", "1.5"}, 1.5f}, {{"2", "/F"}, 2.0f}, {{"/p", "0.8", "/f"}, 0.8f}};
  for (const CASE& c : cases) {
    SetUp();
    const CHILD_RESULT r = run(c.args, "a");
    const bool prompts = c.args[0] == "/p";
    const std::string prompt = "  Modify palette file 'arena2\\pal.raw' by 0.800000x (Y/N/A/Q)?\n";
    EXPECT_EQ(r.out, (prompts ? prompt : "") + saved_all()) << c.args[0];
    EXPECT_EQ(r.status, 1);
    const auto files = snapshot(game);
    EXPECT_EQ(files, adjusted(c.factor)) << c.args[0];
    for (const GAME_FILE& f : game_files()) {
      if (!f.col) {
        EXPECT_EQ(files.at(f.disk_path), reference_adjusted(before[f.disk_path], c.factor));
      }
    }
  }
}

// The default, /c and /f in either case and order, the last one counting,
// on 6-bit PAL, COL and 8-bit 768-byte palettes alike.
TEST_F(FullRangeRun, TheLastOfSlashCAndSlashFCounts) {
  std::string eight_bit;
  for (int i = 0; i < 768; ++i) eight_bit += static_cast<char>(255 - i % 256);
  const struct {
    std::vector<std::string> args;
    bool full;
  } cases[] = {
      {{"1.5"}, true},
      {{"1.5", "/c"}, false},
      {{"/C", "1.5"}, false},
      {{"1.5", "/f"}, true},
      {{"/c", "/F", "1.5"}, true},
      {{"/f", "1.5", "/c"}, false},
  };
  for (const auto& c : cases) {
    SetUp();
    write_whole(game + "/ARENA2/MAP.PAL", eight_bit);
    before = snapshot(game);
    const CHILD_RESULT r = run(c.args);
    EXPECT_EQ(r.out, saved_all());
    EXPECT_EQ(r.status, 1);
    std::map<std::string, std::string> expected = before;
    for (auto& [path, bytes] : expected) bytes = reference_adjusted(bytes, 1.5f, c.full);
    add_kept(expected, before, ALL_TEN);
    EXPECT_EQ(snapshot(game), expected) << testing::PrintToString(c.args);
    // An 8-bit 255 stays the top on its own range and is held to 63 on 64 levels.
    EXPECT_EQ(static_cast<unsigned char>(read_whole(game + "/ARENA2/MAP.PAL")[0]),
              c.full ? 255 : 63);
  }
}

// The documented factors under /c, byte for byte on the curve of 64 levels:
// at 1 a COL 255 becomes 252, at 1.2 a PAL 63 becomes 62, at 2 a COL 255
// becomes 126, at 0.5 a COL 128 becomes 255.
TEST_F(FullRangeRun, SlashCIsTheCurveOfSixtyFourLevels) {
  for (const char* factor : {"1", "1.2", "2", "0.5"}) {
    SetUp();
    const CHILD_RESULT r = run({factor, "/c"});
    EXPECT_EQ(r.out, saved_all());
    std::map<std::string, std::string> expected = before;
    for (auto& [path, bytes] : expected) {
      bytes = reference_adjusted(bytes, std::strtof(factor, nullptr), false);
    }
    add_kept(expected, before, ALL_TEN);
    EXPECT_EQ(snapshot(game), expected) << factor;
  }
  EXPECT_EQ(reference_level(1.0f, 255, true), 252u);
  EXPECT_EQ(reference_level(1.2f, 63, false), 62u);
  EXPECT_EQ(reference_level(2.0f, 255, true), 126u);
  EXPECT_EQ(reference_level(0.5f, 128, true), 255u);
}

TEST_F(FullRangeRun, RefusalsAsWithoutIt) {
  struct CASE {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"/f", "0"}, "   The factor of 0.000000 is not valid, aborting!\n"},
      {{"-1", "/F"}, "   The factor of -1.000000 is not valid, aborting!\n"},
      {{"/f", "nan"}, "   The factor of 0.000000 is not valid, aborting!\n"},  // no number
      {{"/f", "abc"}, "   The factor of 0.000000 is not valid, aborting!\n"},
      {{"/ff"}, "   The factor of 0.000000 is not valid, aborting!\n"},  // not the switch
      {{"/f", "/u"}, "   Error: You must specify the CD-ROM path (ex: /ud)\n"},
      {{"/c", "0"}, "   The factor of 0.000000 is not valid, aborting!\n"},
      {{"/cc"}, "   The factor of 0.000000 is not valid, aborting!\n"},
  };
  for (const CASE& c : cases) {
    const CHILD_RESULT r = run(c.args);
    EXPECT_EQ(r.out, c.out) << c.args[0];
    EXPECT_EQ(r.status, 0) << c.args[0];
  }
  EXPECT_EQ(snapshot(game), before);
}

}  // namespace
