// Test support: reading back what the library wrote into a log.
#ifndef TEST_LOG_LINES_H
#define TEST_LOG_LINES_H

#include <functional>
#include <string>
#include <vector>

using LINES = std::vector<std::string>;

LINES lines_of(const std::string& text);

// Whether the line begins with the "%2d:%02d:%02d.%02d - " time stamp.
bool has_stamp(const std::string& line);

// Whether text has the shape: in it "#" stands for a run of digits and "~"
// for a run of letters, every other character for itself.
bool shaped(const std::string& text, const std::string& shape);

// The entries that body writes into a fresh log, between its header and its
// closing entries, stamps removed ("unstamped: " before a line without one).
LINES logged(const std::function<void()>& body);
// The same without openfile's "Attempting to open" entries.
LINES logged_without_attempts(const std::function<void()>& body);

#endif
