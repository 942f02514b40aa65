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

DWORD fault_last_error() { return GetLastError(); }
void fault_set_last_error(DWORD e) { SetLastError(e); }

// What a stream that cannot be had does with its handle: closes it.
void consume(void* handle, int, const char*) { CloseHandle(handle); }
void consume(void* handle, int, int) { CloseHandle(handle); }

}  // namespace

// How a chosen call fails, after the count: the error where the system
// puts it, and what it was given released where the real call releases it.
// A NEVER call is passed on always and not counted.
#define FAULT_CALL_LIST PLAT_WIN32_CALLS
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
#define FAULT_CAN_FAIL_LAST_ERROR true
#define FAULT_CAN_FAIL_RELEASES true
#define FAULT_CAN_FAIL_ERRNO true
#define FAULT_CAN_FAIL_STATUS true
#define FAULT_CAN_FAIL_CONSUMES true
#define FAULT_CAN_FAIL_NEVER false
#include "fault_wrappers.h"


int open_fd_count() {
  DWORD count = 0;
  GetProcessHandleCount(GetCurrentProcess(), &count);
  return static_cast<int>(count);
}

FAULT_SET removal_kinds() { return fault_set({FC_DELETE_FILE, FC_DISCARD_FILE}); }

FAULT_SET copy_io_kinds() {
  return fault_set({FC_READ_FILE, FC_WRITE_FILE, FC_FLUSH_FILE, FC_MOVE_FILE});
}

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
