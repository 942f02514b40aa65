// Test support: run code in a child process with its standard output
// captured, temporary directories, and files read and written whole.
#ifndef TEST_CHILD_H
#define TEST_CHILD_H

#include <functional>
#include <string>
#include <vector>

struct CHILD_RESULT {
  std::string out;  // everything the child wrote to standard output
  int status;       // exit status, or -1 when it did not exit normally
};

// Runs body in a forked child without a controlling terminal, standard
// output going into a pipe. A body that returns ends the child with 99.
CHILD_RESULT run_child(const std::function<void()>& body);

// Runs a program with arguments in dir, feeding input to its standard input
// (a pipe, closed after input) and capturing its standard output. env adds
// or replaces variables ("NAME=value").
CHILD_RESULT run_program(const std::string& path,
                         const std::vector<std::string>& args,
                         const std::string& dir = "",
                         const std::string& input = "",
                         const std::vector<std::string>& env = {});

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class TEMP_DIR {
 public:
  TEMP_DIR();
  ~TEMP_DIR();
  TEMP_DIR(const TEMP_DIR&) = delete;
  TEMP_DIR& operator=(const TEMP_DIR&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

 private:
  std::string path_;
};

// Makes dir current for its lifetime, then restores the directory before.
class CWD_GUARD {
 public:
  explicit CWD_GUARD(const std::string& dir);
  ~CWD_GUARD();
  CWD_GUARD(const CWD_GUARD&) = delete;
  CWD_GUARD& operator=(const CWD_GUARD&) = delete;

 private:
  int fd_;
};

std::string read_whole(const std::string& path);  // empty when missing
void write_whole(const std::string& path, const std::string& bytes);
void make_dirs(const std::string& path);  // mkdir -p
// Removes path and everything below it, read-only entries included.
void remove_tree(const std::string& path);
bool path_exists(const std::string& path);
std::string current_dir();

// A path as this system writes it: "/" becomes "\\" on Windows.
inline std::string sys(std::string path) {
#ifdef _WIN32
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
#endif
  return path;
}

#endif
