#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <new>

#include "child.h"
#include "fault_state.h"
#include "faults.h"
#include "platform.h"
#include "win32_support.h"

namespace {

// The kinds' names, as the list spells its entries.
#define FAULT_NAME(KIND, name, result, params, args, failed, error, how) #name,
const char* const NAMES[FC_COUNT] = {PLAT_WIN32_CALLS(FAULT_NAME)};
#undef FAULT_NAME

template <class R>
R went(FAULT_CALL kind, R result) {
  const DWORD saved = GetLastError();
  fault_report(kind);
  SetLastError(saved);
  return result;
}

PLAT_CALLS& real() { return fault_real_calls(); }

// What a stream that cannot be had does with its handle: closes it.
void consume(void* handle, int, const char*) { CloseHandle(handle); }
void consume(void* handle, int, int) { CloseHandle(handle); }

// How a chosen call fails, after the count: the error where the system
// puts it, and what it was given released where the real call releases it.
#define FAULT_FAIL_LAST_ERROR(name, args, failed, error) \
  SetLastError(error);                                   \
  return failed;
#define FAULT_FAIL_RELEASES(name, args, failed, error) \
  real().name args;                                    \
  SetLastError(error);                                 \
  return failed;
#define FAULT_FAIL_ERRNO(name, args, failed, error) \
  errno = error;                                    \
  return failed;
#define FAULT_FAIL_STATUS(name, args, failed, error) return error;
#define FAULT_FAIL_CONSUMES(name, args, failed, error) \
  consume args;                                        \
  errno = error;                                       \
  return failed;
#define FAULT_FAIL_NEVER(name, args, failed, error)
// A NEVER call is passed on always and not counted.
#define FAULT_CAN_FAIL_LAST_ERROR true
#define FAULT_CAN_FAIL_RELEASES true
#define FAULT_CAN_FAIL_ERRNO true
#define FAULT_CAN_FAIL_STATUS true
#define FAULT_CAN_FAIL_CONSUMES true
#define FAULT_CAN_FAIL_NEVER false

// A wrapper fails its call when chosen, else passes it on and reports it.
#define FAULT_WRAPPER(KIND, name, result, params, args, failed, error, how) \
  result w_##name params {                                                  \
    if (FAULT_CAN_FAIL_##how && fault_hits(FC_##KIND)) {                    \
      FAULT_FAIL_##how(name, args, failed, error)                           \
    }                                                                       \
    return went(FC_##KIND, real().name args);                               \
  }
PLAT_WIN32_CALLS(FAULT_WRAPPER)
#undef FAULT_WRAPPER

}  // namespace

#define FAULT_WRAPPER_ENTRY(KIND, name, result, params, args, failed, error, how) w_##name,
const PLAT_CALLS FAULT_WRAPPERS = {PLAT_WIN32_CALLS(FAULT_WRAPPER_ENTRY)};
#undef FAULT_WRAPPER_ENTRY

const char* fault_name(FAULT_CALL kind) { return NAMES[kind]; }

int open_fd_count() {
  DWORD count = 0;
  GetProcessHandleCount(GetCurrentProcess(), &count);
  return static_cast<int>(count);
}

FAULT_SET removal_kinds() { return fault_set({FC_DELETE_FILE, FC_DISCARD_FILE}); }

bool handles_as_before(int before, int after) { return after <= before; }

bool strays_removed(const std::string& dir, const std::string& keep) {
  WIN32_FIND_DATAW d;
  HANDLE f = FindFirstFileW(wide(dir + "\\*").c_str(), &d);
  if (f == INVALID_HANDLE_VALUE) return false;
  bool any = false;
  do {
    const std::string name = utf8(d.cFileName);
    if (name == "." || name == ".." || name == keep) continue;
    remove_tree(dir + "\\" + name);
    any = true;
  } while (FindNextFileW(f, &d));
  FindClose(f);
  return any;
}
