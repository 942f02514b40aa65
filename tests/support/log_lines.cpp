/*
 * Runs a test's code with a fresh log file open, then reads the file back as entries without their
 * time stamps. Both public collectors share one routine and differ only in whether lines starting
 * "Attempting to open" are kept. The remaining helpers split text into lines and match a line
 * against a stamp or a simple pattern.
 */
#include "log_lines.h"

#include <gtest/gtest.h>

#include <cctype>
#include <sstream>

#include "child.h"
#include "fileutil.h"
#ifdef _WIN32
#include "win32_support.h"
#endif

LINES lines_of(const std::string& text) {
  LINES out;
#ifdef _WIN32
  std::istringstream in(lf_lines(text));  // a text file: CR LF on disk
#else
  std::istringstream in(text);
#endif
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Fits " 9:05:07.42 - ", 14 characters; an hour below ten is padded with a space, so "09" is
// refused.
bool has_stamp(const std::string& line) {
  if (line.size() < 14) return false;
  auto digit = [&](size_t i, char top) { return line[i] >= '0' && line[i] <= top; };
  bool hour = (line[0] == ' ' && digit(1, '9')) || (line[0] == '1' && digit(1, '9')) ||
              (line[0] == '2' && digit(1, '3'));
  return hour && line[2] == ':' && digit(3, '5') && digit(4, '9') && line[5] == ':' &&
         digit(6, '5') && digit(7, '9') && line[8] == '.' && digit(9, '9') && digit(10, '9') &&
         line.compare(11, 3, " - ") == 0;
}

// '#' takes a run of digits and '~' a run of letters, at least one each, without backtracking: "#
// ~" fits "12 files", but "#5" cannot fit "15".
bool shaped(const std::string& text, const std::string& shape) {
  size_t t = 0;
  for (char s : shape) {
    size_t start = t;
    if (s == '#') {
      while (t < text.size() && isdigit(static_cast<unsigned char>(text[t]))) ++t;
    } else if (s == '~') {
      while (t < text.size() && isalpha(static_cast<unsigned char>(text[t]))) ++t;
    } else if (t < text.size() && text[t] == s) {
      ++t;
    }
    if (t == start) return false;
  }
  return t == text.size();
}

static LINES entries(const std::function<void()>& body, bool attempts) {
  TEMP_DIR t;
  std::string name = t / "logfile.log";
  EXPECT_EQ(open_log_file(name.c_str()), 1);
  body();
  close_log_file();
  const LINES lines = lines_of(read_whole(name));
  size_t first = 0;
  while (first < lines.size() && lines[first].find("Used/Free/Total") == std::string::npos) ++first;
  LINES out;
  // Skips through the "Used/Free/Total" line and drops the last three: with it at index 2 of 10
  // lines, 3 to 6 remain.
  for (size_t i = first + 1; i + 3 < lines.size(); ++i) {
    std::string entry = has_stamp(lines[i]) ? lines[i].substr(14) : "unstamped: " + lines[i];
    if (attempts || entry.rfind("Attempting to open", 0) != 0) out.push_back(entry);
  }
  return out;
}

LINES logged(const std::function<void()>& body) { return entries(body, true); }

LINES logged_without_attempts(const std::function<void()>& body) { return entries(body, false); }
