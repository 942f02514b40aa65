// Text files read by line, by word and whole; text written whole; integers
// written as little-endian bytes.
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "child.h"
#include "log_lines.h"
#include "fileutil.h"

namespace {

// A text line's end on disk as write_textfile leaves it and as read_textfile
// hands it back: text mode on Windows is DOS's, CR LF on disk and LF in the
// program; POSIX has one line end, and every byte reads as it lies.
#ifdef _WIN32
const char* const WRITTEN_TEXT = "one\r\ntwo\r\n";
const char* const READ_TEXT = "first line\nsecond\n";
#else
const char* const WRITTEN_TEXT = "one\ntwo\n";
const char* const READ_TEXT = "first line\r\nsecond\n";
#endif

// Puts content in a temporary file and rewinds it, so a reader under test starts at the first
// byte. tmpfile opens in binary mode, so carriage returns arrive as they are on either system.
// Returns null if no file can be had; otherwise the caller closes the stream.
FILE* stream_of(const std::string& content) {
  FILE* f = tmpfile();
  if (!f) return nullptr;
  fwrite(content.data(), 1, content.size(), f);
  // A stream open for both needs a positioning call between writing and reading.
  rewind(f);
  return f;
}

// The letters a to z over and over, so that a lost, repeated or shifted stretch shows in a
// comparison: byte 1000 is 'm', since 1000 % 26 is 12.
std::string bytes(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i % 26);
  return s;
}

// One call of a reader: a null buffer when skip, else what it stores.
struct CALL {
  bool skip;
  uint16_t limit;
  // Not looked at when skip is set.
  const char* text;
  // In the tables below 0 means a delimiter ended the text, 1 the end of input, 2 (read_word) the
  // end of a line, and 3 that the limit was reached.
  int16_t code;
};
// The calls run in order on one stream, each starting where the one before stopped; log holds the
// lines of all of them together.
struct READ_CASE {
  const char* input;
  std::vector<CALL> calls;
  LINES log;
};

using READER = int16_t (*)(FILE*, char*, const uint16_t);

// Runs each case on a fresh stream and compares code, stored text and log. An ASSERT in here
// leaves this function only, not the test that called it.
void run_reader(READER reader, const std::vector<READ_CASE>& cases) {
  for (const READ_CASE& c : cases) {
    FILE* f = stream_of(c.input);
    ASSERT_NE(f, nullptr);
    LINES log = logged_without_attempts([&] {
      for (size_t i = 0; i < c.calls.size(); ++i) {
        const CALL& call = c.calls[i];
        // Room for limit characters and the closing zero, then 8 guard bytes. With limit 5 that is
        // 14 bytes, and indexes 6 to 13 must still be '#' after the call.
        std::vector<char> buffer(call.limit + 1u + 8u, '#');
        int16_t code = reader(f, call.skip ? nullptr : buffer.data(), call.limit);
        EXPECT_EQ(code, call.code) << '"' << c.input << "\" call " << i;
        if (call.skip) continue;
        EXPECT_STREQ(buffer.data(), call.text) << '"' << c.input << "\" call " << i;
        // This ASSERT leaves just the lambda, so the log is still compared and the stream closed.
        for (size_t j = call.limit + 1u; j < buffer.size(); ++j) ASSERT_EQ(buffer[j], '#');
      }
    });
    EXPECT_EQ(log, c.log) << '"' << c.input << '"';
    fclose(f);
  }
}

}  // namespace

TEST(ReadEol, LinesLimitsAndSkipping) {
  const std::string limit5 = "Max string length exceeded, 5 - read_eol()";
  // Reaching the limit uses up one more character: "abcdefgh" at 5 gives "abcde", the f is gone,
  // and the next call gives "gh". In "abcde\nnext" that character is the line end, so no empty
  // line follows. A skipping call ignores the limit and logs nothing.
  run_reader(read_eol, {
      {"hello\nworld", {{false, 10, "hello", 0}, {false, 10, "world", 1}}, {}},
      {"", {{false, 10, "", 1}}, {}},
      {"abcdefgh\nnext\n", {{false, 5, "abcde", 3}, {false, 5, "gh", 0}, {false, 5, "next", 0}},
       {limit5}},
      {"abcde\nnext", {{false, 5, "abcde", 3}, {false, 5, "next", 1}}, {limit5}},
      {"line\r\nmore", {{false, 10, "line\r", 0}}, {}},  // the carriage return stays
      {"drop this line\nkeep\nlast", {{true, 5, "", 0}, {false, 5, "keep", 0}, {true, 5, "", 1}},
       {}},
      {"abcdefgh\nnext", {{false, 3, "abc", 3}, {true, 3, "", 0}, {false, 9, "next", 1}},
       {"Max string length exceeded, 3 - read_eol()"}},
      {"\n\n", {{false, 4, "", 0}, {false, 4, "", 0}, {false, 4, "", 1}}, {}},
  });
}

TEST(ReadWord, WordsDelimitersAndLimits) {
  const std::string limit4 = "Max string length exceeded, 4 - read_word()";
  // Blanks before a word are passed over, but a line end is not: it gives an empty word with code
  // 2. At limit 4 "longword" loses its w, and "four" counts as over the limit though it fits,
  // because a character follows it; "rest" at the end of input gives 1.
  run_reader(read_word, {
      {"  alpha\tbeta\n", {{false, 10, "alpha", 0}, {false, 10, "beta", 2}, {false, 10, "", 1}},
       {}},
      {"\nx", {{false, 10, "", 2}, {false, 10, "x", 1}}, {}},
      {"   \n", {{false, 10, "", 2}}, {}},
      {"", {{false, 10, "", 1}}, {}},
      {"longword rest", {{false, 4, "long", 3}, {false, 4, "ord", 0}, {false, 4, "rest", 1}},
       {limit4}},
      {"four next", {{false, 4, "four", 3}, {false, 4, "next", 1}}, {limit4}},
      {"skipped kept\n", {{true, 2, "", 0}, {false, 10, "kept", 2}}, {}},
      {"a\r\n", {{false, 10, "a\r", 2}}, {}},
  });
}

// The block is one byte longer than the file and ends in a zero, so an empty file still gives a
// block and null is left for a file that is missing. The caller frees it with delete[].
TEST(ReadFile, WholeFilesUpTo65000Bytes) {
  TEMP_DIR t;
  for (size_t size : {0u, 999u, 1000u, 2000u, 2500u, 65000u}) {
    std::string name = t / ("f" + std::to_string(size));
    write_whole(name, bytes(size));
    unsigned char* block = read_file(name.c_str());
    ASSERT_NE(block, nullptr) << size;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(block), size), bytes(size)) << size;
    EXPECT_EQ(block[size], 0) << size;
    delete[] block;
  }
  EXPECT_EQ(read_file((t / "missing").c_str()), nullptr);
}

// One byte over the largest size taken ends the program, hence the child process. Both readers
// give the same message, which names read_file() either way.
TEST(ReadFile, AFileAbove65000BytesStopsTheProgram) {
  TEMP_DIR t;
  std::string name = t / "big.dat";
  write_whole(name, bytes(65001));
  for (int text = 0; text < 2; ++text) {
    CHILD_RESULT r = run_child([&] {
      if (text) read_textfile(name.c_str());
      else read_file(name.c_str());
    });
    // The stop ends with status 0, so the proof that it happened lies in the printed text.
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("     Program FILEUTIL, version 0.7\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Error Message: ERROR: *read_file() can only read files less than "
                         "65000b in size!\n    Filename = '" + name + "' (65001)\n\n"),
              std::string::npos)
        << r.out;
  }
}

TEST(ReadTextfile, TextIsZeroTerminated) {
  TEMP_DIR t;
  make_dirs(t / "Docs");
  write_whole(t / "Docs/Readme.Txt", "first line\r\nsecond\n");
  write_whole(t / "empty.txt", "");
  // Declared after t and so destroyed before it. The names below are relative and in DOS spelling,
  // and must find Docs/Readme.Txt whatever the case and separator.
  CWD_GUARD cwd(t.path());
  char* text = read_textfile("DOCS\\README.TXT");
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, READ_TEXT);
  delete[] text;
  text = read_textfile("EMPTY.TXT");
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "");
  delete[] text;
  EXPECT_EQ(read_textfile("MISSING.TXT"), nullptr);
}

// Returns 1 when written and 0 when not. Old content is replaced, a null text leaves an empty file
// rather than none, and a missing folder is not made.
TEST(WriteTextfile, WritesTheTextOrAnEmptyFile) {
  TEMP_DIR t;
  std::string name = t / "out.txt";
  write_whole(name, "old content");
  EXPECT_EQ(write_textfile(name.c_str(), "one\ntwo\n"), 1);
  EXPECT_EQ(read_whole(name), WRITTEN_TEXT);
  EXPECT_EQ(write_textfile(name.c_str(), nullptr), 1);
  EXPECT_TRUE(path_exists(name));
  EXPECT_EQ(read_whole(name), "");
  EXPECT_EQ(write_textfile((t / "no/dir/out.txt").c_str(), "x"), 0);
}

// The device opens but refuses the bytes. With buffered output a text this short may meet the
// error only when it is flushed or closed, and that too must give 0.
TEST(WriteTextfile, AWriteThatFailsIsReported) {
  if (!path_exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  EXPECT_EQ(write_textfile("/dev/full", "text that cannot land"), 0);
}

TEST(WriteIntegers, LittleEndianBytes) {
  struct CASE {
    int32_t value;
    bool is_long;
    // Built with explicit lengths, since a zero byte would otherwise end the text: 258 is 0x0102
    // and lies as 02 01.
    std::string bytes;
  };
  const CASE cases[] = {
      {258, false, std::string("\x02\x01", 2)},
      {-2, false, std::string("\xFE\xFF", 2)},
      {0, false, std::string("\0\0", 2)},
      {1, true, std::string("\x01\0\0\0", 4)},
      {-1, true, std::string("\xFF\xFF\xFF\xFF", 4)},
      {0x12345678, true, std::string("\x78\x56\x34\x12", 4)},
  };
  for (const CASE& c : cases) {
    FILE* f = tmpfile();
    ASSERT_NE(f, nullptr);
    int16_t ok = c.is_long ? write_long(f, c.value) : write_int(f, static_cast<int16_t>(c.value));
    EXPECT_EQ(ok, 1) << c.value;
    rewind(f);
    // Larger than the longest value, so that a byte too many shows in the count fread returns.
    char got[8] = {};
    EXPECT_EQ(fread(got, 1, sizeof got, f), c.bytes.size());
    EXPECT_EQ(std::string(got, c.bytes.size()), c.bytes) << c.value;
    fclose(f);
  }
}

TEST(WriteIntegers, AStreamThatTakesNoBytesFails) {
  TEMP_DIR t;
  std::string name = t / "read_only_stream";
  write_whole(name, "");
  // Reading needs a file that exists, so an empty one is made first; writes to this stream are
  // refused.
  FILE* f = fopen(name.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(write_int(f, 1), 0);
  EXPECT_EQ(write_long(f, 1), 0);
  fclose(f);
}
