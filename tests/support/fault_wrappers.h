// Test support: the wrappers of faults.h over a system's table of calls,
// written once. A system's injector (faults.cpp, faults_win32.cpp) includes
// this once, having defined before it:
//   FAULT_CALL_LIST(X)       its table's list (PLAT_POSIX_CALLS, PLAT_WIN32_CALLS);
//   FAULT_CAN_FAIL_<how>     true or false, for each way a call of the list fails;
//   FAULT_FAIL_<how>(name, args, failed, error)
//                            what a chosen call does in place of the call: set
//                            the error where the system puts it, release what
//                            the real call would release, return failed;
//   fault_last_error(), fault_set_last_error(e)
//                            the error a call leaves (errno, the thread's last
//                            error), kept across the test's hook.
// It defines FAULT_WRAPPERS and fault_name.
#ifndef TEST_FAULT_WRAPPERS_H
#define TEST_FAULT_WRAPPERS_H

#include "fault_state.h"

namespace {

// The kinds' names, as the list spells its entries.
#define FAULT_NAME(KIND, name, result, params, args, failed, error, how) #name,
const char* const NAMES[FC_COUNT] = {FAULT_CALL_LIST(FAULT_NAME)};
#undef FAULT_NAME

// A call that went through: the test's hook runs, the call's error kept.
template <class R>
R went(FAULT_CALL kind, R result) {
  const auto saved = fault_last_error();
  fault_report(kind);
  fault_set_last_error(saved);
  return result;
}

PLAT_CALLS& real() { return fault_real_calls(); }

// A wrapper fails its call when chosen, else passes it on and reports it.
#define FAULT_WRAPPER(KIND, name, result, params, args, failed, error, how) \
  result w_##name params {                                                  \
    if (FAULT_CAN_FAIL_##how && fault_hits(FC_##KIND)) {                    \
      FAULT_FAIL_##how(name, args, failed, error)                           \
    }                                                                       \
    return went(FC_##KIND, real().name args);                               \
  }
FAULT_CALL_LIST(FAULT_WRAPPER)
#undef FAULT_WRAPPER

}  // namespace

#define FAULT_WRAPPER_ENTRY(KIND, name, result, params, args, failed, error, how) w_##name,
const PLAT_CALLS FAULT_WRAPPERS = {FAULT_CALL_LIST(FAULT_WRAPPER_ENTRY)};
#undef FAULT_WRAPPER_ENTRY

const char* fault_name(FAULT_CALL kind) { return NAMES[kind]; }

#endif
