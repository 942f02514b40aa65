#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <new>

#include "fault_state.h"
#include "faults.h"
#include "platform.h"

namespace {

struct KIND_INFO {
  const char* name;
  DWORD error;  // what the system answers when this call fails for real
};

// Writes, flushes and new files fail as a full disk fails them; opens,
// renames, removals and look-ups as a refused access; allocations, pipes
// and threads for lack of memory.
const KIND_INFO KINDS[FC_COUNT] = {
    {"alloc", ERROR_NOT_ENOUGH_MEMORY},       {"create_file", ERROR_ACCESS_DENIED},
    {"close_handle", ERROR_INVALID_HANDLE},   {"read_file", ERROR_READ_FAULT},
    {"write_file", ERROR_DISK_FULL},          {"flush_file", ERROR_DISK_FULL},
    {"file_info", ERROR_ACCESS_DENIED},       {"set_basic_info", ERROR_ACCESS_DENIED},
    {"attributes", ERROR_ACCESS_DENIED},      {"final_path", ERROR_NOT_ENOUGH_MEMORY},
    {"get_security", ERROR_ACCESS_DENIED},    {"set_security", ERROR_ACCESS_DENIED},
    {"move_file", ERROR_ACCESS_DENIED},       {"delete_file", ERROR_ACCESS_DENIED},
    {"discard_file", ERROR_ACCESS_DENIED},    {"find_first", ERROR_ACCESS_DENIED},
    {"find_next", ERROR_NOT_READY},           {"find_close", ERROR_INVALID_HANDLE},
    {"set_cwd", ERROR_ACCESS_DENIED},         {"get_cwd", ERROR_NOT_ENOUGH_MEMORY},
    {"create_pipe", ERROR_NOT_ENOUGH_MEMORY}, {"start_thread", ERROR_NOT_ENOUGH_MEMORY},
    {"open_stream", ERROR_NOT_ENOUGH_MEMORY},
};

// Counts the call; true, with the last error set, when it is the one to fail.
bool fails(FAULT_CALL kind) {
  if (!fault_hits(kind)) return false;
  SetLastError(KINDS[kind].error);
  return true;
}

template <class R>
R went(FAULT_CALL kind, R result) {
  const DWORD saved = GetLastError();
  fault_report(kind);
  SetLastError(saved);
  return result;
}

PLAT_CALLS& real() { return fault_real_calls(); }

#define WRAP(KIND, RET, NAME, FAILED, PARAMS, ARGS) \
  RET w_##NAME PARAMS {                             \
    if (fails(KIND)) return FAILED;                 \
    return went(KIND, real().NAME ARGS);            \
  }

void* const NO_HANDLE = INVALID_HANDLE_VALUE;

WRAP(FC_CREATE_FILE, void*, create_file, NO_HANDLE,
     (const wchar_t* path, unsigned long access, unsigned long share, unsigned long disposition,
      unsigned long flags),
     (path, access, share, disposition, flags))
WRAP(FC_READ_FILE, int, read_file, 0,
     (void* handle, void* buffer, unsigned long size, unsigned long* done),
     (handle, buffer, size, done))
WRAP(FC_WRITE_FILE, int, write_file, 0,
     (void* handle, const void* buffer, unsigned long size, unsigned long* done),
     (handle, buffer, size, done))
WRAP(FC_FLUSH_FILE, int, flush_file, 0, (void* handle), (handle))
WRAP(FC_FILE_INFO, int, file_info, 0, (void* handle, BY_HANDLE_FILE_INFORMATION* info),
     (handle, info))
WRAP(FC_SET_BASIC_INFO, int, set_basic_info, 0,
     (void* handle, unsigned long attributes, uint64_t created), (handle, attributes, created))
WRAP(FC_ATTRIBUTES, int, attributes, 0, (const wchar_t* path, WIN32_FILE_ATTRIBUTE_DATA* data),
     (path, data))
WRAP(FC_FINAL_PATH, unsigned long, final_path, 0,
     (void* handle, wchar_t* buffer, unsigned long size), (handle, buffer, size))
WRAP(FC_SET_SECURITY, int, set_security, 0, (void* handle, unsigned long what, void* descriptor),
     (handle, what, descriptor))
WRAP(FC_MOVE_FILE, int, move_file, 0, (const wchar_t* from, const wchar_t* to, unsigned long flags),
     (from, to, flags))
WRAP(FC_DELETE_FILE, int, delete_file, 0, (const wchar_t* path), (path))
WRAP(FC_DISCARD_FILE, int, discard_file, 0, (void* handle), (handle))
WRAP(FC_FIND_FIRST, void*, find_first, NO_HANDLE, (const wchar_t* pattern, WIN32_FIND_DATAW* data),
     (pattern, data))
WRAP(FC_FIND_NEXT, int, find_next, 0, (void* find, WIN32_FIND_DATAW* data), (find, data))
WRAP(FC_SET_CWD, int, set_cwd, 0, (const wchar_t* path), (path))
WRAP(FC_GET_CWD, unsigned long, get_cwd, 0, (unsigned long size, wchar_t* buffer), (size, buffer))
WRAP(FC_CREATE_PIPE, int, create_pipe, 0, (void** read_end, void** write_end, unsigned long size),
     (read_end, write_end, size))
WRAP(FC_START_THREAD, void*, start_thread, nullptr, (unsigned (*body)(void*), void* arg),
     (body, arg))
#undef WRAP

void* w_alloc(size_t size) {
  if (fails(FC_ALLOC)) {
    errno = ENOMEM;
    return nullptr;
  }
  return went(FC_ALLOC, real().alloc(size));
}

unsigned long w_get_security(void* handle, unsigned long what, void** descriptor) {
  if (fails(FC_GET_SECURITY)) return KINDS[FC_GET_SECURITY].error;
  return went(FC_GET_SECURITY, real().get_security(handle, what, descriptor));
}

// The releasing calls release also when they fail, as the system's do.
int w_close_handle(void* handle) {
  if (fails(FC_CLOSE_HANDLE)) {
    real().close_handle(handle);
    SetLastError(KINDS[FC_CLOSE_HANDLE].error);
    return 0;
  }
  return went(FC_CLOSE_HANDLE, real().close_handle(handle));
}

int w_find_close(void* find) {
  if (fails(FC_FIND_CLOSE)) {
    real().find_close(find);
    SetLastError(KINDS[FC_FIND_CLOSE].error);
    return 0;
  }
  return went(FC_FIND_CLOSE, real().find_close(find));
}

FILE* w_open_stream(void* handle, int flags, const char* mode) {
  if (fails(FC_OPEN_STREAM)) {
    CloseHandle(handle);
    errno = ENOMEM;
    return nullptr;
  }
  return went(FC_OPEN_STREAM, real().open_stream(handle, flags, mode));
}

}  // namespace

const PLAT_CALLS FAULT_WRAPPERS = {
    w_alloc,     w_create_file,    w_close_handle, w_read_file,    w_write_file,   w_flush_file,
    w_file_info, w_set_basic_info, w_attributes,   w_final_path,   w_get_security, w_set_security,
    w_move_file, w_delete_file,    w_discard_file, w_find_first,   w_find_next,    w_find_close,
    w_set_cwd,   w_get_cwd,        w_create_pipe,  w_start_thread, w_open_stream};

const char* fault_name(FAULT_CALL kind) { return KINDS[kind].name; }

int open_fd_count() {
  DWORD count = 0;
  GetProcessHandleCount(GetCurrentProcess(), &count);
  return static_cast<int>(count);
}
