// The log file: its header, entries, closing entries, re-opening, closing at
// exit and at a critical stop.
#include <cctype>
#include <ctime>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "child.h"
#include "log_lines.h"
#include "fileutil.h"
#include "generr.h"

namespace {

// A stamped entry whose text has the shape.
bool is_entry(const std::string& line, const std::string& shape) {
  // The stamp takes the first 14 characters of a line. It is checked first, so only a stamped line
  // is cut and compared with the shape.
  return has_stamp(line) && shaped(line.substr(14), shape);
}

// Day, month and year without leading zeros, so 5 March 2024 gives 5/3/2024; tm_mon counts from 0
// and tm_year from 1900.
std::string today() {
  const time_t now = time(nullptr);
  const struct tm tm = *localtime(&now);  // the tests run on one thread
  return std::to_string(tm.tm_mday) + "/" + std::to_string(tm.tm_mon + 1) + "/" +
         std::to_string(tm.tm_year + 1900);
}

// Compared with the log character for character, as lines without a stamp. One title and four
// lines for each of five modules make 21 lines.
const char* const LISTING[] = {
    "5 Modules currently in use.",
    "     1) Program: GENUTIL",  "         Version: 1.0",  "         Date: 19 May 1998",
    "         Created By: Orvandel",
    "     2) Program: FILEUTIL", "         Version: 0.7",  "         Date: 19 May 1998",
    "         Created By: Orvandel",
    "     3) Program: GENSTRIN", "         Version: 0.2b", "         Date: 19 May 1998",
    "         Created By: Orvandel",
    "     4) Program: GENMEM",   "         Version: 0.1b", "         Date: 19 May 1998",
    "         Created By: Orvandel",
    "     5) Program: GENERR",   "         Version: 0.1b", "         Date: 19 May 1998",
    "         Created By: Orvandel",
};
// The opening line, the 21 of the listing and the two memory entries: 1 + 21 + 2 = 24. The first
// entry a test writes is therefore lines[24].
const size_t HEADER_LINES = 1 + std::size(LISTING) + 2;

// Shapes for is_entry, not literal text. The same two entries end the header and begin the
// closing, so both checks share them.
const std::string HEAP = "Heap is ~";
const std::string MEMORY = "Used/Free/Total Memory: #/#/# bytes";

// The name must be the very path given to open_log_file, since the first line repeats it. A failed
// ASSERT here leaves only this helper, so a test that indexes further lines asserts the size
// itself.
void expect_header(const std::vector<std::string>& lines, const std::string& name) {
  ASSERT_GE(lines.size(), HEADER_LINES);
  EXPECT_EQ(lines[0].substr(14), "Opened Log File " + name + " on " + today());
  EXPECT_TRUE(has_stamp(lines[0])) << lines[0];
  for (size_t i = 0; i < std::size(LISTING); ++i) EXPECT_EQ(lines[1 + i], LISTING[i]);
  EXPECT_TRUE(is_entry(lines[HEADER_LINES - 2], HEAP)) << lines[HEADER_LINES - 2];
  EXPECT_TRUE(is_entry(lines[HEADER_LINES - 1], MEMORY)) << lines[HEADER_LINES - 1];
}

// Counts back from the last line, so it fits any number of entries in between. It doesn't notice
// an earlier set of closing entries; count_closings does.
void expect_closing_at_end(const std::vector<std::string>& lines) {
  ASSERT_GE(lines.size(), 3u);
  size_t n = lines.size();
  EXPECT_TRUE(is_entry(lines[n - 3], HEAP)) << lines[n - 3];
  EXPECT_TRUE(is_entry(lines[n - 2], MEMORY)) << lines[n - 2];
  EXPECT_TRUE(is_entry(lines[n - 1], "Closing log file...")) << lines[n - 1];
}

int count_closings(const std::vector<std::string>& lines) {
  int n = 0;
  for (const auto& l : lines) n += is_entry(l, "Closing log file...");
  return n;
}

}  // namespace

TEST(LogFile, WholeLayoutLineByLine) {
  TEMP_DIR t;
  std::string name = t / "logfile.log";
  ASSERT_EQ(open_log_file(name.c_str()), 1);
  EXPECT_EQ(log_file_open, 1);
  EXPECT_NE(log_file, nullptr);
  EXPECT_EQ(err_code, 0);
  write_log_entry("Value %d and %s", 42, "text");
  // Goes through the same stream as write_log_entry, so it keeps its place between the two
  // entries, but gets no stamp.
  fputs("straight into the stream\n", log_file);
  write_log_entry("two\nlines");
  close_log_file();
  EXPECT_EQ(log_file_open, 0);
  EXPECT_EQ(log_file, nullptr);

  auto lines = lines_of(read_whole(name));
  expect_header(lines, name);
  // Three writes give four lines, because the newline inside the last one splits it: 24 + 4 + 3 =
  // 31.
  ASSERT_EQ(lines.size(), HEADER_LINES + 4 + 3);
  EXPECT_TRUE(is_entry(lines[HEADER_LINES], "Value 42 and text"));
  EXPECT_EQ(lines[HEADER_LINES + 1], "straight into the stream");
  EXPECT_TRUE(is_entry(lines[HEADER_LINES + 2], "two"));
  EXPECT_EQ(lines[HEADER_LINES + 3], "lines");  // no stamp of its own
  expect_closing_at_end(lines);
}

TEST(LogFile, EntriesWithoutAnOpenLogOrFormatWriteNothing) {
  TEMP_DIR t;
  std::string name = t / "logfile.log";
  write_log_entry("before any log");  // no stream to write to: must not crash
  ASSERT_EQ(open_log_file(name.c_str()), 1);
  write_log_entry(nullptr);
  // Further arguments beyond the conversions are ignored.
  const char* plain = "plain text, no conversions";
  write_log_entry(plain, 1, 2);
  close_log_file();
  // The whole text is kept, so the comparison after the late entry would show even one added byte.
  std::string closed = read_whole(name);
  write_log_entry("after the close");
  EXPECT_EQ(read_whole(name), closed);

  auto lines = lines_of(closed);
  // One entry between header and closing: the null format left no line, not even an empty one.
  ASSERT_EQ(lines.size(), HEADER_LINES + 1 + 3);
  EXPECT_TRUE(is_entry(lines[HEADER_LINES], "plain text, no conversions"));
}

TEST(LogFile, ReopeningClosesTheFirstLog) {
  TEMP_DIR t;
  std::string first = t / "first.log", second = t / "second.log";
  ASSERT_EQ(open_log_file(first.c_str()), 1);
  write_log_entry("in the first");
  // No close comes before this, so the closing entries checked in the first file must come from
  // this second open.
  ASSERT_EQ(open_log_file(second.c_str()), 1);
  write_log_entry("in the second");
  close_log_file();

  auto a = lines_of(read_whole(first));
  expect_header(a, first);
  ASSERT_EQ(a.size(), HEADER_LINES + 1 + 3);
  expect_closing_at_end(a);
  auto b = lines_of(read_whole(second));
  expect_header(b, second);
  ASSERT_EQ(b.size(), HEADER_LINES + 1 + 3);
  EXPECT_TRUE(is_entry(b[HEADER_LINES], "in the second"));

  // The same name again starts an empty file with a new header.
  ASSERT_EQ(open_log_file(second.c_str()), 1);
  close_log_file();
  auto c = lines_of(read_whole(second));
  expect_header(c, second);
  // 24 + 3 = 27 lines; had the earlier content been kept, there would be more.
  EXPECT_EQ(c.size(), HEADER_LINES + 3);
}

TEST(LogFile, ClosingTwiceWritesOneSetOfClosingEntries) {
  TEMP_DIR t;
  std::string name = t / "logfile.log";
  ASSERT_EQ(open_log_file(name.c_str()), 1);
  close_log_file();
  close_log_file();
  auto lines = lines_of(read_whole(name));
  EXPECT_EQ(lines.size(), HEADER_LINES + 3);
  EXPECT_EQ(count_closings(lines), 1);
}

TEST(LogFile, FailedOpenClosesTheOldLogAndLeavesNone) {
  TEMP_DIR t;
  std::string name = t / "logfile.log";
  ASSERT_EQ(open_log_file(name.c_str()), 1);
  // The folder missing/dir is never made, so the file can't be created.
  std::string bad = t / "missing/dir/logfile.log";
  EXPECT_EQ(open_log_file(bad.c_str()), 0);
  EXPECT_EQ(log_file_open, 0);
  EXPECT_EQ(log_file, nullptr);
  auto lines = lines_of(read_whole(name));
  EXPECT_EQ(lines.size(), HEADER_LINES + 3);
  expect_closing_at_end(lines);
}

TEST(LogFile, ExitClosesTheLogOnceWhateverTheRegistrations) {
  TEMP_DIR t;
  std::string name = t / "logfile.log";
  // exit ends the whole process, so it runs in a child and the parent reads the file afterwards.
  CHILD_RESULT r = run_child([&] {
    open_log_file(name.c_str());
    // The same name empties the file again, so one header is expected in the end.
    open_log_file(name.c_str());  // two registrations for the exit
    write_log_entry("last words");
    // The log is still open here; its closing entries can come only from what runs at exit.
    exit(0);
  });
  EXPECT_EQ(r.status, 0);
  auto lines = lines_of(read_whole(name));
  expect_header(lines, name);
  EXPECT_EQ(lines.size(), HEADER_LINES + 1 + 3);
  EXPECT_EQ(count_closings(lines), 1);
  expect_closing_at_end(lines);
}

TEST(LogFile, CriticalStopLeavesAClosedLog) {
  TEMP_DIR t;
  std::string name = t / "logfile.log";
  CHILD_RESULT r = run_child([&] {
    open_log_file(name.c_str());
    write_log_entry("before the stop");
    bug("Something broke", "detail %d", 7);
  });
  // Even a critical stop is expected to end with status 0.
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("Error Message: Something broke\n    detail 7\n"), std::string::npos)
      << r.out;
  auto lines = lines_of(read_whole(name));
  expect_header(lines, name);
  // The stop adds no entry of its own: the message goes to the child's output, and the log gains
  // only the three closing lines.
  ASSERT_EQ(lines.size(), HEADER_LINES + 1 + 3);
  EXPECT_TRUE(is_entry(lines[HEADER_LINES], "before the stop"));
  expect_closing_at_end(lines);
}
