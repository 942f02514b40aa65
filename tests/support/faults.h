// Test support: failures put into the platform layer's table of calls, the
// way real systems fail (a full disk, an I/O error, a refused access, no
// memory), counted so that a test can fail the 1st call, then the 2nd, and
// so on. Each platform's tests have their own kinds and injector
// (faults.cpp, faults_win32.cpp) behind this one interface.
#ifndef TEST_FAULTS_H
#define TEST_FAULTS_H

#include <bitset>
#include <functional>
#include <initializer_list>
#include <string>

// FAULT_CALL: one kind per entry of the platform's PLAT_CALLS, from the
// platform's own fault_kinds.h.
#include "fault_kinds.h"

enum FAULT_MODE {
  FAULT_ONCE,          // only the chosen call fails
  FAULT_FROM_THEN_ON,  // the chosen call and every later one of the kinds fail
};

using FAULT_SET = std::bitset<FC_COUNT>;
FAULT_SET fault_set(std::initializer_list<FAULT_CALL> kinds);
// Every kind but those named.
FAULT_SET fault_set_except(std::initializer_list<FAULT_CALL> kinds);

const char* fault_name(FAULT_CALL kind);
const char* fault_mode_name(FAULT_MODE mode);

// While it lives, every entry of plat_calls is a counting wrapper over the
// entry it replaced. Among the calls of the chosen kinds, the nth (counted
// from 1) fails with the error a real system gives for it (errno, or on
// Windows the thread's last error), and in FAULT_FROM_THEN_ON every later
// one too; nth 0 fails nothing, which counts the calls of a run. A failed
// close still releases its descriptor or handle, as the system's do. One
// injector at a time; the table is put back when it goes.
class FAULT_INJECTOR {
 public:
  FAULT_INJECTOR(FAULT_SET kinds, long nth, FAULT_MODE mode);
  ~FAULT_INJECTOR();
  FAULT_INJECTOR(const FAULT_INJECTOR&) = delete;
  FAULT_INJECTOR& operator=(const FAULT_INJECTOR&) = delete;

  long counted() const;   // calls of the chosen kinds so far
  long injected() const;  // of them, those that failed
  long injected(FAULT_CALL kind) const;
  long calls(FAULT_CALL kind) const;  // calls of one kind, failed or not

  // Runs after every call that went through to the system, with its kind and
  // its number among the calls of that kind (from 1): the place where a test
  // changes a file behind the code's back.
  void after(std::function<void(FAULT_CALL kind, long number)> hook);
};

// Descriptors (on Windows: handles) open in this process.
int open_fd_count();

// Each system's part of judging a save's run (faults.cpp, faults_win32.cpp):
// the kinds whose failure may leave a temporary file behind; whether the
// descriptors or handles open are as many as before (Wine's own handles
// may go, never come); and the entries of dir other than keep, removed,
// true when there were any.
FAULT_SET removal_kinds();
// The kinds of a copy's reads and writes (the source's reads; the copy's
// writes, its flush and its rename into place): each one that fails must
// fail the copy.
FAULT_SET copy_io_kinds();
bool handles_as_before(int before, int after);
bool strays_removed(const std::string& dir, const std::string& keep);

#endif
