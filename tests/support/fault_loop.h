// Test support: the loop that fails a platform call in turn (the 1st, then
// the 2nd, and so on until a run goes through untouched), with its tally
// written to standard output and to the test's record.
#ifndef TEST_FAULT_LOOP_H
#define TEST_FAULT_LOOP_H

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <string>

#include "child.h"
#include "faults.h"
#include "generr.h"

inline const FAULT_MODE MODES[] = {FAULT_ONCE, FAULT_FROM_THEN_ON};

struct TALLY {
  long runs = 0;      // runs with at least one fault injected
  long injected = 0;  // faults injected over all runs
  long survived = 0;  // faults injected in runs after which every check held
};

// The figures of one loop, on standard output and in the test's record.
inline void report(const std::string& operation, FAULT_MODE mode, const TALLY& t) {
  printf("[faults] %-34s %-12s runs %3ld  injected %4ld  survived %4ld\n", operation.c_str(),
         fault_mode_name(mode), t.runs, t.injected, t.survived);
  std::string key = operation + (mode == FAULT_ONCE ? "_once" : "_from_then_on");
  for (char& c : key) {
    if (!isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  ::testing::Test::RecordProperty(key + "_injected", std::to_string(t.injected));
  ::testing::Test::RecordProperty(key + "_survived", std::to_string(t.survived));
}

inline bool check(bool held, const std::string& what) {
  if (!held) ADD_FAILURE() << what;
  return held;
}

// A run's outcome: how many faults went in, and whether its checks held.
struct RUN {
  long injected;
  bool held;
};

// Fails the nth call for n = 1, 2, ... until a run injects nothing. The
// last, untouched run must hold as well.
template <class BODY>
TALLY fault_loop(const std::string& operation, FAULT_MODE mode, BODY body) {
  TALLY t;
  for (long n = 1;; ++n) {
    const RUN r = body(n);
    if (r.injected == 0) {
      check(r.held, operation + ": the run without a fault");
      break;
    }
    ++t.runs;
    t.injected += r.injected;
    if (check(r.held, operation + ": fault at call " + std::to_string(n))) t.survived += r.injected;
    if (n > 5000) {
      ADD_FAILURE() << operation << " never ran through";
      break;
    }
  }
  report(operation, mode, t);
  return t;
}

// One run of a save or a copy with faults put in: its result, the faults
// that went in, the target afterwards, and whether the run left nothing
// behind (no handle open, no temporary file but one whose removal failed).
struct SAVE_RUN {
  int result;
  long injected;
  std::string now;
  bool clean;
};

// One run of a save or a copy onto dir/name (which holds original first)
// with the nth call of kinds failing. It is clean when no descriptor or
// handle is left open and nothing is left beside the file, but a temporary
// file whose removal was one of the failed calls.
template <class OPERATION>
SAVE_RUN save_run(const std::string& dir, const std::string& name, const std::string& original,
                  FAULT_SET kinds, long n, FAULT_MODE mode, OPERATION operation) {
  const std::string target = dir + "/" + name;
  write_whole(target, original);
  const int handles = open_fd_count();
  SAVE_RUN r{};
  long removals_failed = 0;
  {
    FAULT_INJECTOR faults(kinds, n, mode);
    r.result = operation();
    r.injected = faults.injected();
    const FAULT_SET removals = removal_kinds();
    for (int k = 0; k < FC_COUNT; ++k) {
      if (removals[k]) removals_failed += faults.injected(static_cast<FAULT_CALL>(k));
    }
  }
  r.now = read_whole(target);
  const bool left = strays_removed(dir, name);
  r.clean = check(handles_as_before(handles, open_fd_count()), "handles left open") &&
            check(!left || removals_failed > 0, "temporary file left");
  return r;
}

// A palette save's run holds when it left nothing behind and either wrote
// the whole new file (code 0) or failed with code 1 or 3 and left the
// original; with strict, every fault put in fails the save, with code 3.
inline bool save_held(const SAVE_RUN& r, const std::string& modified, const std::string& original,
                      bool strict) {
  bool held = r.clean;
  if (r.result == 1) {
    held = check(err_code == 0 && r.now == modified, "a save that succeeded") && held;
    held = check(!(strict && r.injected > 0), "a failed write taken for success") && held;
  } else {
    held = check(err_code == 1 || err_code == 3, "code " + std::to_string(err_code)) &&
           check(r.now == original, "the original changed") && held;
    held = check(!strict || err_code == 3, "a failed write gives code 3") && held;
  }
  return held;
}

#endif
