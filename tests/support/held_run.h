// Test support: a program kept running in a directory while the test looks
// on, its standard input and output on pipes the test holds: a run of the
// tool waiting at a prompt (and so holding the run lock), or one waiting
// for such a run. Each system's support starts it (held_run.cpp on POSIX,
// win32/support/child_win32.cpp on Windows).
#ifndef TEST_HELD_RUN_H
#define TEST_HELD_RUN_H

#include <memory>
#include <string>
#include <vector>

class HELD_RUN {
 public:
  // env adds or replaces variables ("NAME=value").
  HELD_RUN(const std::string& program, const std::string& dir,
           const std::vector<std::string>& args, const std::vector<std::string>& env = {});
  ~HELD_RUN();  // a run still going is ended
  HELD_RUN(const HELD_RUN&) = delete;
  HELD_RUN& operator=(const HELD_RUN&) = delete;

  // Reads until the output so far ends with text; false when the output
  // ends first, or after a few seconds.
  bool wait_for(const std::string& text);
  // Types keys and ends the input; the exit status once the run has ended
  // (-1 when it did not end by exiting).
  int finish(const std::string& keys);
  // The output so far, CR LF read as LF.
  std::string output() const;

 private:
  struct IMPL;
  std::unique_ptr<IMPL> impl_;
};

#endif
