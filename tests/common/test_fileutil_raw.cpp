// Raw palette, font and shade-table files.
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "child.h"
#include "log_lines.h"
#include "fileutil.h"

namespace {

// Writes binary files with known content into a temporary directory, runs the palette, font and
// shade-table loaders and savers on them, and compares return values, log lines and bytes. bytes()
// makes the content: byte i is first + 7 * i modulo 256, so a shorter string is the start of a
// longer one with the same first, which lets a test compare just part of a block. With first = 1
// index 73 is zero (1 + 511 = 512), so comparisons need explicit lengths. Where log lines matter,
// the call runs inside logged_without_attempts, which hands them back.
std::string bytes(size_t n, unsigned char first = 1) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(first + i * 7);
  return s;
}

}  // namespace

TEST(LoadPal, ReadsTheFirst768BytesIntoA770ByteBlock) {
  TEMP_DIR t;
  std::string big = t / "big.pal", small = t / "small.pal";
  write_whole(big, bytes(1000));
  write_whole(small, bytes(100));
  // Starting from null shows that a block present afterwards came from load_pal itself.
  unsigned char* block = nullptr;
  auto entries = logged_without_attempts([&] { EXPECT_EQ(load_pal(big.c_str(), &block), 1); });
  EXPECT_TRUE(entries.empty());
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(block), 768), bytes(768));
  EXPECT_EQ(block[768], 0);
  EXPECT_EQ(block[769], 0);

  entries = logged_without_attempts([&] { EXPECT_EQ(load_pal(small.c_str(), &block), 1); });  // replaces
  // A short file still counts as loaded: 100 of the 768 bytes are there, the result is 1, and the
  // log alone tells that the palette is incomplete.
  EXPECT_EQ(entries, (LINES{"Warning: File read came up short",
                            "File '" + small + "' attempted to read 768 bytes"}));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(block), 100), bytes(100));
  // The big file had 701 modulo 256 = 189 at index 100, so bytes left over from the first load
  // would show here.
  for (int i = 100; i < 770; ++i) ASSERT_EQ(block[i], 0) << i;
  delete[] block;
}

TEST(LoadPalAndFont, KeepTheOldBlockWhenTheFileDoesNotOpen) {
  TEMP_DIR t;
  std::string missing = t / "missing.bin";
  unsigned char* block = new unsigned char[4]{9, 8, 7, 6};
  // The address is kept because a loader that freed the block and made an equal one would pass a
  // check of the content alone.
  unsigned char* old = block;
  EXPECT_EQ(load_pal(missing.c_str(), &block), 0);
  EXPECT_EQ(load_font(missing.c_str(), &block), 0);
  EXPECT_EQ(block, old);
  EXPECT_EQ(block[0], 9);
  delete[] block;
}

TEST(LoadFont, BlockIsTheFileAndOneZeroByte) {
  TEMP_DIR t;
  // The sizes run from an empty file to the largest one accepted: 65534 bytes and the zero byte
  // make 65535, the highest 16-bit value.
  const size_t sizes[] = {0, 1, 4096, 65534};
  unsigned char* block = nullptr;
  for (size_t size : sizes) {
    std::string name = t / ("font" + std::to_string(size));
    write_whole(name, bytes(size, 3));
    // The block of the previous pass goes in again, so each load replaces the last one and a
    // single delete[] after the loop is enough. In the first pass it is null, so the empty file
    // must yield a block too, holding just the zero byte.
    auto entries = logged_without_attempts([&] { EXPECT_EQ(load_font(name.c_str(), &block), 1); });
    EXPECT_TRUE(entries.empty()) << size;
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(block), size), bytes(size, 3));
    EXPECT_EQ(block[size], 0) << size;
  }
  delete[] block;
}

TEST(LoadFont, RefusesAFileTooLargeForItsBlock) {
  TEMP_DIR t;
  unsigned char* block = nullptr;
  // One byte over the limit, then two sizes that would look small if cut to 16 bits: 65536 becomes
  // 0 and 70000 becomes 4464. The log line must give the full size.
  for (size_t size : {65535u, 65536u, 70000u}) {
    std::string name = t / "huge.fnt";
    write_whole(name, bytes(size));
    auto entries = logged_without_attempts([&] { EXPECT_EQ(load_font(name.c_str(), &block), 0); });
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(entries, (LINES{"Error: File '" + name + "' is too large to load (" +
                              std::to_string(size) + " bytes, at most 65534)"}));
  }
}

TEST(SavePal, WritesExactly768Bytes) {
  TEMP_DIR t;
  std::string name = t / "out.pal";
  // The old file is longer than a palette, so comparing the whole file also shows that no tail of
  // it survives.
  write_whole(name, std::string(2000, 'x'));  // emptied first
  std::string pal = bytes(768);
  EXPECT_EQ(save_pal(name.c_str(), reinterpret_cast<const unsigned char*>(pal.data())), 1);
  EXPECT_EQ(read_whole(name), pal);
  // The directory "no" does not exist, so the file cannot be created and the result is 0.
  EXPECT_EQ(save_pal((t / "no/dir.pal").c_str(),
                     reinterpret_cast<const unsigned char*>(pal.data())),
            0);
}

TEST(SaveShadetable, WritesTheCountModulo256AndThatManyRows) {
  TEMP_DIR t;
  // The table has 257 rows, enough for the largest level count below even if the count were not
  // reduced.
  std::string table = bytes(257 * 256);
  auto* rows = reinterpret_cast<unsigned char*>(table.data());
  struct CASE {
    int16_t levels;
    unsigned char count;
  };
  // The count is stored in one byte. 256 levels give 0, a file of that single byte; 257 give 1, a
  // file of 1 + 256 = 257 bytes. Both saves still return 1.
  const CASE cases[] = {{0, 0}, {3, 3}, {255, 255}, {256, 0}, {257, 1}};
  for (const CASE& c : cases) {
    std::string name = t / "out.shd";
    EXPECT_EQ(save_shadetable(name.c_str(), rows, c.levels), 1);
    EXPECT_EQ(read_whole(name), std::string(1, static_cast<char>(c.count)) +
                                    table.substr(0, static_cast<size_t>(c.count) * 256))
        << c.levels;
  }
  EXPECT_EQ(save_shadetable((t / "no/dir.shd").c_str(), rows, 1), 0);
}

TEST(LoadShadetable, FewerLevelsInTheFileFillOnlyTheirRows) {
  TEMP_DIR t;
  std::string name = t / "two.shd";
  write_whole(name, std::string(1, '\2') + bytes(512));
  // The filler 0xEE marks the rows that the file does not supply, here the last two of four.
  std::vector<unsigned char> table(4 * 256, 0xEE);
  auto entries = logged_without_attempts([&] { EXPECT_EQ(load_shadetable(name.c_str(), table.data(), 4), 1); });
  // The mismatch is logged but the load goes on and returns 1. There is no short-read warning
  // because just the file's own two rows are asked for.
  EXPECT_EQ(entries, (LINES{"Error: SHD file contains a different number of shade levels!"}));
  EXPECT_EQ(std::string(table.begin(), table.begin() + 512), bytes(512));
  for (size_t i = 512; i < table.size(); ++i) ASSERT_EQ(table[i], 0xEE) << i;
}

TEST(LoadShadetable, MoreLevelsInTheFileNeverOverrunTheTable) {
  TEMP_DIR t;
  std::string name = t / "many.shd";
  write_whole(name, std::string(1, '\5') + bytes(5 * 256));
  // Exactly the caller's two rows: anything stored beyond is caught by the
  // address sanitizer.
  auto* table = new unsigned char[2 * 256];
  auto entries = logged_without_attempts([&] { EXPECT_EQ(load_shadetable(name.c_str(), table, 2), 1); });
  EXPECT_EQ(entries, (LINES{"Error: SHD file contains a different number of shade levels!"}));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(table), 512), bytes(512));
  delete[] table;
}

TEST(LoadShadetable, ShortAndEmptyFiles) {
  TEMP_DIR t;
  std::string short_file = t / "short.shd", empty = t / "empty.shd";
  write_whole(short_file, std::string(1, '\3') + bytes(300));
  write_whole(empty, "");
  std::vector<unsigned char> table(3 * 256, 0xEE);
  auto entries = logged_without_attempts([&] { EXPECT_EQ(load_shadetable(short_file.c_str(), table.data(), 3), 1); });
  // The count matches, so the mismatch line is absent; what comes up short is the read of 3 * 256
  // = 768 bytes, of which 300 exist.
  EXPECT_EQ(entries, (LINES{"Warning: File read came up short",
                            "File '" + short_file + "' attempted to read 768 bytes"}));
  EXPECT_EQ(std::string(table.begin(), table.begin() + 300), bytes(300));
  EXPECT_EQ(table[300], 0xEE);

  std::vector<unsigned char> untouched(256, 0xEE);
  entries = logged_without_attempts([&] { EXPECT_EQ(load_shadetable(empty.c_str(), untouched.data(), 1), 1); });
  // The missing count is reported as a mismatch first and as a short read of 1 byte after it.
  // Unlike a missing file, an empty one returns 1.
  EXPECT_EQ(entries, (LINES{"Error: SHD file contains a different number of shade levels!",
                            "Warning: File read came up short",
                            "File '" + empty + "' attempted to read 1 bytes"}));
  EXPECT_EQ(untouched, std::vector<unsigned char>(256, 0xEE));
  EXPECT_EQ(load_shadetable((t / "missing.shd").c_str(), untouched.data(), 1), 0);

  // An empty file has no level count: it differs from every caller's, -1
  // (the value of EOF) included.
  for (int16_t levels : {-1, 0, 255}) {
    // untouched has room for one row, so the pass with 255 levels depends on nothing being stored.
    entries = logged_without_attempts(
        [&] { EXPECT_EQ(load_shadetable(empty.c_str(), untouched.data(), levels), 1); });
    EXPECT_EQ(entries, (LINES{"Error: SHD file contains a different number of shade levels!",
                              "Warning: File read came up short",
                              "File '" + empty + "' attempted to read 1 bytes"}))
        << levels;
  }
}

TEST(RawFiles, ShadeTableRoundTripThroughDosNames) {
  TEMP_DIR t;
  make_dirs(t / "Arena2");
  // The relative DOS names below are looked up from here. cwd is declared after t and so is
  // destroyed before it.
  CWD_GUARD cwd(t.path());
  std::string rows = bytes(2 * 256);
  ASSERT_EQ(save_shadetable("ARENA2\\SHADE.SHD", reinterpret_cast<unsigned char*>(rows.data()), 2),
            1);
  // The existing directory keeps its own spelling, while the new file takes the one given to the
  // save.
  EXPECT_TRUE(path_exists(t / "Arena2/SHADE.SHD"));
  std::vector<unsigned char> back(512);
  EXPECT_EQ(load_shadetable("arena2/shade.shd", back.data(), 2), 1);
  EXPECT_EQ(std::string(back.begin(), back.end()), rows);
}
