// The primitives of os.h for Windows through the table of platform_win32.h:
// the clock and heap figures, the console (key events, Ctrl-C, its reset,
// the run's code page), paths through the wide API (UTF-8 inside the
// program, UTF-16 for the system) and the file system's comparison of
// names, real drives and each one's current directory, listings over
// FindFirstFileW, files and handles, security descriptors, and the lock
// file. Besides, what only this system has: an entry's DACL read into the
// view of access.h and written back from it (the rules over the view live
// there), interrupts held as one word, and the run's own console window.
// The system's name forms (drives, shares, the long form) are no part of
// this file: sysname.h parses them, and every path this file hands the
// system is in the form sysname.h gives it.
//
// The choices this layer makes where the interface leaves them to the
// platform are written beside each function.
#include "platform.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <aclapi.h>
#include <fcntl.h>
#include <io.h>
#include <malloc.h>
#include <process.h>
#include <windows.h>
// after windows.h, which it needs
#include <shellapi.h>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "access.h"
#include "guarded.h"
#include "keys.h"
#include "os.h"
#include "platform_win32.h"
#include "sysname.h"

// ---- System calls ---------------------------------------------------------------

namespace {

void* sys_alloc(size_t size) { return ::operator new[](size, std::nothrow); }
void* sys_create_file(const wchar_t* path, DWORD access, DWORD share, DWORD disposition,
                      DWORD flags) {
  return CreateFileW(path, access, share, nullptr, disposition, flags, nullptr);
}
int sys_close_handle(void* handle) { return CloseHandle(handle); }
int sys_read_file(void* handle, void* buffer, DWORD size, DWORD* done) {
  return ReadFile(handle, buffer, size, done, nullptr);
}
int sys_read_file_at(void* handle, void* buffer, DWORD size, uint64_t offset, DWORD* done) {
  OVERLAPPED at = {};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return ReadFile(handle, buffer, size, done, &at);
}
int sys_write_file(void* handle, const void* buffer, DWORD size, DWORD* done) {
  return WriteFile(handle, buffer, size, done, nullptr);
}
int sys_flush_file(void* handle) { return FlushFileBuffers(handle); }
int sys_file_info(void* handle, BY_HANDLE_FILE_INFORMATION* info) {
  return GetFileInformationByHandle(handle, info);
}
int sys_set_basic_info(void* handle, DWORD attributes, uint64_t created) {
  FILE_BASIC_INFO info = {};  // a time of 0 is left as it is
  info.CreationTime.QuadPart = static_cast<LONGLONG>(created);
  info.FileAttributes = attributes;
  return SetFileInformationByHandle(handle, FileBasicInfo, &info, sizeof info);
}
int sys_attributes(const wchar_t* path, WIN32_FILE_ATTRIBUTE_DATA* data) {
  return GetFileAttributesExW(path, GetFileExInfoStandard, data);
}
DWORD sys_final_path(void* handle, wchar_t* buffer, DWORD size) {
  return GetFinalPathNameByHandleW(handle, buffer, size, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
}
DWORD sys_file_type(void* handle) { return GetFileType(handle); }
DWORD sys_full_path(const wchar_t* path, DWORD size, wchar_t* buffer) {
  return GetFullPathNameW(path, size, buffer, nullptr);
}
unsigned sys_drive_type(const wchar_t* root) { return GetDriveTypeW(root); }
DWORD sys_get_env(const wchar_t* name, wchar_t* buffer, DWORD size) {
  return GetEnvironmentVariableW(name, buffer, size);
}
DWORD sys_get_security(void* handle, DWORD what, void** descriptor) {
  return GetSecurityInfo(handle, SE_FILE_OBJECT, what, nullptr, nullptr, nullptr, nullptr,
                         descriptor);
}
int sys_set_security(void* handle, DWORD what, void* descriptor) {
  return SetKernelObjectSecurity(handle, what, descriptor);
}
int sys_move_file(const wchar_t* from, const wchar_t* to, DWORD flags) {
  return MoveFileExW(from, to, flags);
}
int sys_delete_file(const wchar_t* path) { return DeleteFileW(path); }
int sys_create_directory(const wchar_t* path, void* descriptor) {
  SECURITY_ATTRIBUTES security = {sizeof security, descriptor, FALSE};
  return CreateDirectoryW(path, descriptor ? &security : nullptr);
}
int sys_discard_file(void* handle) {
  FILE_DISPOSITION_INFO info = {TRUE};
  return SetFileInformationByHandle(handle, FileDispositionInfo, &info, sizeof info);
}
// FileDispositionInfoEx and its flags, which the headers declare only for a
// later Windows than the one the program is built for.
const auto DISPOSITION_INFO_EX = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
const DWORD DISPOSE_DELETE = 0x1, DISPOSE_POSIX_SEMANTICS = 0x2;
int sys_unlink_file(void* handle) {
  struct {
    DWORD flags;
  } info = {DISPOSE_DELETE | DISPOSE_POSIX_SEMANTICS};
  return SetFileInformationByHandle(handle, DISPOSITION_INFO_EX, &info, sizeof info);
}
void* sys_find_first(const wchar_t* pattern, WIN32_FIND_DATAW* data) {
  return FindFirstFileExW(pattern, FindExInfoBasic, data, FindExSearchNameMatch, nullptr,
                          FIND_FIRST_EX_LARGE_FETCH);
}
int sys_find_next(void* find, WIN32_FIND_DATAW* data) { return FindNextFileW(find, data); }
int sys_find_close(void* find) { return FindClose(find); }
int sys_set_cwd(const wchar_t* path) { return SetCurrentDirectoryW(path); }
DWORD sys_get_cwd(DWORD size, wchar_t* buffer) { return GetCurrentDirectoryW(size, buffer); }
FILE* sys_open_stream(void* handle, int flags, const char* mode) {
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), flags);
  if (fd < 0) {
    CloseHandle(handle);
    return nullptr;
  }
  FILE* stream = _fdopen(fd, mode);
  if (!stream) _close(fd);
  return stream;
}
void* sys_std_descriptor(void* handle, int flags, int fd) {
  const int crt = _open_osfhandle(reinterpret_cast<intptr_t>(handle), flags);
  if (crt < 0) {
    CloseHandle(handle);
    return nullptr;
  }
  if (crt != fd) {
    _dup2(crt, fd);  // a duplicate of the handle for fd; crt's own goes
    _close(crt);
  }
  return reinterpret_cast<void*>(_get_osfhandle(fd));
}
const wchar_t* sys_command_line() { return GetCommandLineW(); }
wchar_t** sys_split_command_line(const wchar_t* line, int* count) {
  return CommandLineToArgvW(line, count);
}
void* sys_get_std_handle(DWORD which) { return GetStdHandle(which); }
int sys_set_std_handle(DWORD which, void* handle) { return SetStdHandle(which, handle); }
int sys_get_console_mode(void* console, DWORD* mode) { return GetConsoleMode(console, mode); }
int sys_set_console_mode(void* console, DWORD mode) { return SetConsoleMode(console, mode); }
int sys_read_console_input(void* console, INPUT_RECORD* records, DWORD size, DWORD* read) {
  return ReadConsoleInputW(console, records, size, read);
}
int sys_screen_buffer_info(void* console, CONSOLE_SCREEN_BUFFER_INFO* info) {
  return GetConsoleScreenBufferInfo(console, info);
}
int sys_set_text_attribute(void* console, WORD attribute) {
  return SetConsoleTextAttribute(console, attribute);
}
const COORD TOP_LEFT = {0, 0};
int sys_fill_characters(void* console, wchar_t character, DWORD cells, DWORD* done) {
  return FillConsoleOutputCharacterW(console, character, cells, TOP_LEFT, done);
}
int sys_fill_attributes(void* console, WORD attribute, DWORD cells, DWORD* done) {
  return FillConsoleOutputAttribute(console, attribute, cells, TOP_LEFT, done);
}
int sys_set_cursor(void* console, short x, short y) {
  return SetConsoleCursorPosition(console, COORD{x, y});
}
DWORD sys_console_processes(DWORD* list, DWORD size) { return GetConsoleProcessList(list, size); }
unsigned sys_get_output_cp() { return GetConsoleOutputCP(); }
int sys_set_output_cp(unsigned code_page) { return SetConsoleOutputCP(code_page); }
int sys_write_console(void* console, const wchar_t* text, DWORD size, DWORD* done) {
  return WriteConsoleW(console, text, size, done, nullptr);
}
int sys_flush_console_input(void* console) { return FlushConsoleInputBuffer(console); }
int sys_ctrl_handler(PHANDLER_ROUTINE handler, int add) {
  return SetConsoleCtrlHandler(handler, add);
}
int sys_open_process_token(DWORD access, void** token) {
  return OpenProcessToken(GetCurrentProcess(), access, token);
}
int sys_token_information(void* token, int kind, void* buffer, DWORD size, DWORD* needed) {
  return GetTokenInformation(token, static_cast<TOKEN_INFORMATION_CLASS>(kind), buffer, size,
                             needed);
}
unsigned sys_get_error_mode() { return GetErrorMode(); }
unsigned sys_set_error_mode(unsigned mode) { return SetErrorMode(mode); }
int sys_local_time(SYSTEMTIME* now) {
  GetLocalTime(now);
  return 0;
}
uint64_t sys_system_time() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  return static_cast<uint64_t>(now.dwHighDateTime) << 32 | now.dwLowDateTime;
}
int sys_local_file_time(const FILETIME* time, FILETIME* local) {
  return FileTimeToLocalFileTime(time, local);
}
void* sys_local_free(void* block) { return LocalFree(block); }
int sys_exit_process(unsigned status) { ExitProcess(status); }

}  // namespace

#define PLAT_CALL_DEFAULT(KIND, name, result, params, args, failed, error, how) sys_##name,
constinit PLAT_CALLS plat_calls = {PLAT_WIN32_CALLS(PLAT_CALL_DEFAULT)};
#undef PLAT_CALL_DEFAULT

void* plat_alloc(size_t size) { return plat_calls.alloc(size); }

// ---- Exit -----------------------------------------------------------------------

namespace {

// The library's step, then the end of the run's console (below), which may
// wait for a key: after everything else, so that all output is there.
void at_final_exit() {
  os_final_exit();
  plat_win32_console_end(true);
}

// The run-time runs exit functions last registered first. A C initializer
// (the .CRT$XI table) runs before any C++ start-up code of the program, so
// the registration made here is the first of all and its call the last. A
// destructor function would not do: MinGW registers the call of those only
// once the C++ start-up code has run, after that code's own atexit calls.
int register_final_step() { return atexit(at_final_exit) == 0 ? 0 : 1; }

}  // namespace

extern "C" {
__attribute__((section(".CRT$XIU"),
               used)) int (*plat_final_exit_hook)(void) = register_final_step;
}

// ---- Errors, handles and drives not ready -----------------------------------------

namespace {

using PLAT_WSTRING = std::basic_string<wchar_t, std::char_traits<wchar_t>, PLAT_ALLOCATOR<wchar_t>>;

// The C run-time's numbers for the system's errors, so that a failure of
// this layer reads in errno (and in the critical stop's report) as the same
// failure of the run-time's own open would.
int errno_of(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_PATHNAME:
    case ERROR_NO_MORE_FILES:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
    case ERROR_CURRENT_DIRECTORY:
      return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_NOT_READY:
    case ERROR_NO_MEDIA_IN_DRIVE:
      return ENODEV;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:  // a pipe whose reader has gone
    case ERROR_PIPE_NOT_CONNECTED:
      return EPIPE;
    case ERROR_INVALID_HANDLE:
      return EBADF;
    default:
      return EINVAL;
  }
}

void set_errno_from_last_error() { errno = errno_of(GetLastError()); }

HANDLE as_handle(intptr_t value) { return reinterpret_cast<HANDLE>(value); }
intptr_t as_value(HANDLE handle) { return reinterpret_cast<intptr_t>(handle); }

// A drive that is not ready (no disc, an unreadable disk) fails the call
// that touches it: no "insert a disk" box, no critical-error dialog, as a
// DOS program whose critical-error handler answers Fail. Set for the whole
// process the first time this layer names a drive or reads the current
// directory, whichever call of the layer that is (check_disk's first step
// is the current directory, then the drive).
void quiet_drive_errors() {
  static bool done = false;
  if (done) return;
  done = true;
  plat_calls.set_error_mode(plat_calls.get_error_mode() | SEM_FAILCRITICALERRORS |
                            SEM_NOOPENFILEERRORBOX);
}

// ---- UTF-8 and UTF-16 -----------------------------------------------------------

// Names are UTF-8 inside the program and UTF-16 for the system. A name that
// is no valid UTF-8 (or UTF-16 from the system that is no valid text) has no
// counterpart and is not converted.
bool to_wide(const char* text, size_t length, PLAT_WSTRING& out) {
  out.clear();
  if (length == 0) return true;
  if (length > INT_MAX) return false;
  const int n = static_cast<int>(length);
  const int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, n, nullptr, 0);
  if (size <= 0) return false;
  out.resize(static_cast<size_t>(size));
  return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, n, out.data(), size) == size;
}

bool to_wide(const char* text, PLAT_WSTRING& out) { return to_wide(text, strlen(text), out); }

bool to_utf8(const wchar_t* text, size_t length, PLAT_STRING& out) {
  out.clear();
  if (length == 0) return true;
  if (length > INT_MAX) return false;
  const int n = static_cast<int>(length);
  const int size =
      WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, n, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return false;
  out.resize(static_cast<size_t>(size));
  return WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, n, out.data(), size, nullptr,
                             nullptr) == size;
}

bool to_utf8(const PLAT_WSTRING& text, PLAT_STRING& out) {
  return to_utf8(text.data(), text.size(), out);
}

// ---- The system's paths ---------------------------------------------------------

bool to_wide(const PLAT_STRING& text, PLAT_WSTRING& out) {
  return to_wide(text.data(), text.size(), out);
}

// A path as the system is handed it (sysname.h's api form), in UTF-16.
bool api_wide(const PLAT_STRING& path, PLAT_WSTRING& out) {
  return to_wide(sys_api_form(path), out);
}

bool get_cwd(PLAT_WSTRING& cwd) {
  quiet_drive_errors();
  DWORD size = MAX_PATH;
  for (int tries = 0; tries < 4; ++tries) {
    cwd.resize(size);
    const DWORD n = plat_calls.get_cwd(size, cwd.data());
    if (n == 0) return false;
    if (n < size) {
      cwd.resize(n);
      return true;
    }
    size = n + 1;
  }
  return false;
}

// The current directory as a place: GetCurrentDirectoryW's path, split.
bool cwd_place(OS_PLACE& place) {
  PLAT_WSTRING cwd;
  PLAT_STRING full;
  return get_cwd(cwd) && to_utf8(cwd, full) && sys_split_full(full, place);
}

// ---- Attributes, file identities and places -------------------------------------

bool get_attributes(const PLAT_STRING& path, WIN32_FILE_ATTRIBUTE_DATA& data) {
  PLAT_WSTRING wide;
  return api_wide(path, wide) && plat_calls.attributes(wide.c_str(), &data) != 0;
}

bool is_directory(const PLAT_STRING& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  return get_attributes(path, data) && (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The file index, which with the volume's serial number names the file.
uint64_t file_index(const BY_HANDLE_FILE_INFORMATION& info) {
  return (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
}

uint64_t as_u64(const FILETIME& t) {
  return (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

}  // namespace

// ---- Names and drives ----------------------------------------------------------

bool os_here(OS_PLACE& place) { return cwd_place(place); }

bool os_cwd(PLAT_STRING& full) {
  OS_PLACE place;
  if (!cwd_place(place)) return false;
  full = sys_path_of(place);
  return true;
}

// CompareStringOrdinal, as the file system compares names.
bool os_same_name(const char* a, size_t a_length, const char* b, size_t b_length) {
  if (a_length == b_length && memcmp(a, b, a_length) == 0) return true;
  try {
    PLAT_WSTRING wa, wb;
    return to_wide(a, a_length, wa) && to_wide(b, b_length, wb) &&
           CompareStringOrdinal(wa.data(), static_cast<int>(wa.size()), wb.data(),
                                static_cast<int>(wb.size()), TRUE) == CSTR_EQUAL;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool os_getenv(const char* name, PLAT_STRING& value) {
  PLAT_WSTRING var;
  if (!to_wide(name, var)) return false;
  wchar_t small[MAX_PATH];
  const DWORD n = plat_calls.get_env(var.c_str(), small, MAX_PATH);
  if (n == 0) return false;
  if (n < MAX_PATH) return to_utf8(small, n, value);
  PLAT_WSTRING big(n, L'\0');
  const DWORD got = plat_calls.get_env(var.c_str(), big.data(), n);
  return got > 0 && got < n && to_utf8(big.data(), got, value);
}

// A relative folder is taken from the current directory when the drive is
// named (GetFullPathNameW).
bool os_folder_root(const PLAT_STRING& folder, PLAT_STRING& root) {
  quiet_drive_errors();
  PLAT_WSTRING value, full;
  if (!to_wide(folder, value)) return false;
  const DWORD size = plat_calls.full_path(value.c_str(), 0, nullptr);
  if (size == 0) return false;
  full.resize(size);
  const DWORD got = plat_calls.full_path(value.c_str(), size, full.data());
  if (got == 0 || got >= size) return false;
  full.resize(got);
  PLAT_STRING path;
  OS_PLACE at;
  if (!to_utf8(full, path) || !sys_split_full(path, at)) return false;
  root = at.rel.empty() ? at.root : sys_path_of(at);
  return true;
}

// The question asked of a real drive (GetDriveTypeW) does not touch its medium.
bool os_real_drive_root(int16_t drive, PLAT_STRING& root) {
  quiet_drive_errors();
  const wchar_t name[] = {static_cast<wchar_t>(L'A' + drive), L':', L'\\', 0};
  const UINT type = plat_calls.drive_type(name);
  if (type == DRIVE_NO_ROOT_DIR || type == DRIVE_UNKNOWN) return false;
  root.assign({static_cast<char>('A' + drive), ':'});
  return true;
}

// Where the command interpreter left the drive: its "=X:" variable.
bool os_real_drive_dir(int16_t drive, PLAT_STRING& full) {
  const wchar_t var[] = {L'=', static_cast<wchar_t>(L'A' + drive), L':', 0};
  wchar_t value[MAX_PATH];
  const DWORD n = plat_calls.get_env(var, value, MAX_PATH);
  return n > 0 && n < MAX_PATH && to_utf8(value, n, full);
}

// The drive of the directory the program started in; C: for a share.
int16_t os_start_drive() {
  OS_PLACE at;
  const int16_t letter = cwd_place(at) ? sys_drive_of(at.root) : -1;
  return letter >= 0 ? letter : 2;
}

// The file system finds a name whatever its case: every component keeps
// the spelling given, and no listing is looked through. One that is no
// valid UTF-8 names nothing.
OS_LOOKUP os_as_spelt(const PLAT_STRING&, const PLAT_STRING& comp) {
  PLAT_WSTRING wide;
  return to_wide(comp, wide) ? OS_LOOKUP::FOUND : OS_LOOKUP::UNKNOWN;
}

const bool OS_FOLDS_CASE = true;

bool os_is_directory(const PLAT_STRING& path) { return is_directory(path); }

bool os_is_file(const PLAT_STRING& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  return get_attributes(path, data) && !(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool os_chdir(const PLAT_STRING& path) {
  PLAT_WSTRING wide;
  return api_wide(path, wide) && plat_calls.set_cwd(wide.c_str()) != 0;
}

// The drive C: is the real one here: only the directory changes.
bool plat_start_in(const char* dir) {
  if (!dir || !*dir) return false;
  return guarded(false, [&] { return os_chdir(PLAT_STRING(dir)); });
}

// Windows has no handle to make current again (no fchdir): the full path is
// kept, which the system accepts whatever its length.
bool os_cwd_hold(PLAT_CWD* saved) {
  saved->handle = -1;
  PLAT_WSTRING cwd;
  return get_cwd(cwd) && to_utf8(cwd, saved->path);
}

bool os_cwd_return(const PLAT_CWD* saved) { return !saved->path.empty() && os_chdir(saved->path); }

void os_cwd_drop(PLAT_CWD* saved) {
  saved->handle = -1;
  saved->path.clear();
}

// ---- Clock -----------------------------------------------------------------

// GetLocalTime, which never fails; hundredths are its milliseconds cut to 10.
bool os_local_now(OS_LOCAL_TIME& now, int& hundredth) {
  SYSTEMTIME s;
  plat_calls.local_time(&s);
  now = OS_LOCAL_TIME{s.wYear, s.wMonth, s.wDay, s.wHour, s.wMinute, s.wSecond};
  hundredth = s.wMilliseconds / 10;
  return true;
}

// ---- Heap figures ----------------------------------------------------------

// The C run-time's own heap walk (_heapwalk; the run-time allocates from the
// process heap): entries in use and free entries summed. The figures are
// known when the walk runs to its end.
bool os_heap_figures(uint64_t& used, uint64_t& free) {
  _HEAPINFO entry;
  entry._pentry = nullptr;
  used = free = 0;
  int status;
  while ((status = _heapwalk(&entry)) == _HEAPOK) {
    if (entry._useflag == _USEDENTRY) {
      used += entry._size;
    } else {
      free += entry._size;
    }
  }
  return status == _HEAPEND;
}

// ---- System errors ---------------------------------------------------------

// The run-time's own _sys_nerr (43 for msvcrt.dll): strerror has a message
// for every number below it.
int plat_sys_nerr() { return _sys_nerr; }

// The run-time's EINVAL is its number for a system error it does not know;
// the system's error stands beside it (_doserrno).
int plat_stream_error(int error) {
  if (error != EINVAL) return error;
  const int mapped = errno_of(static_cast<DWORD>(_doserrno));
  return mapped == EINVAL ? error : mapped;
}

// ---- Screen reset ---------------------------------------------------------------

// Through the console's own screen buffer (CONOUT$), whatever standard
// output is redirected to: light grey on black, every cell blank, the
// cursor home, as text mode 3 and clrscr left the screen. Without a console
// nothing happens; standard output never receives a byte of it.
void plat_screen_reset() {
  const int saved_errno = errno;
  const DWORD saved_error = GetLastError();
  HANDLE console = plat_calls.create_file(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, 0);
  if (console != INVALID_HANDLE_VALUE) {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (plat_calls.screen_buffer_info(console, &info)) {
      const WORD plain = FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE;
      const DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
      DWORD done;
      plat_calls.set_text_attribute(console, plain);
      plat_calls.fill_characters(console, L' ', cells, &done);
      plat_calls.fill_attributes(console, plain, cells, &done);
      plat_calls.set_cursor(console, 0, 0);
    }
    plat_calls.close_handle(console);
  }
  SetLastError(saved_error);
  errno = saved_errno;
}

// ---- Streams --------------------------------------------------------------------

namespace {

// The api form of a full path of the system (a DOS name's, resolved).
bool api_path(const PLAT_STRING& path, PLAT_WSTRING& api) {
  OS_PLACE at;
  return sys_split_full(path, at) && api_wide(sys_path_of(at), api);
}

}  // namespace

// CreateFileW, shared for reading and writing as the run-time's fopen
// shares; a directory does not open as a file.
bool os_open_file(const PLAT_STRING& path, const OS_OPEN& open, intptr_t& file) {
  PLAT_WSTRING api;
  if (!api_path(path, api)) return errno = ENOENT, false;
  const DWORD access = open.how == 'r' ? GENERIC_READ | (open.plus ? GENERIC_WRITE : 0)
                                       : GENERIC_WRITE | (open.plus ? GENERIC_READ : 0);
  const DWORD disposition = open.how == 'r'   ? OPEN_EXISTING
                            : open.how == 'a' ? OPEN_ALWAYS
                            : open.exclusive  ? CREATE_NEW
                                              : CREATE_ALWAYS;
  HANDLE h = plat_calls.create_file(api.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    disposition, FILE_ATTRIBUTE_NORMAL);
  if (h == INVALID_HANDLE_VALUE) {
    set_errno_from_last_error();
    return false;
  }
  file = as_value(h);
  return true;
}

bool os_file_type(intptr_t file, OS_FILE_TYPE& type) {
  type = plat_calls.file_type(as_handle(file)) == FILE_TYPE_PIPE ? OS_FILE_TYPE::PIPE
                                                                  : OS_FILE_TYPE::PLAIN;
  return true;
}

// Without "b", text mode (CR LF on disk, LF in the program), as on DOS.
FILE* os_stream_over(intptr_t file, const OS_OPEN& open) {
  int flags = open.plus ? _O_RDWR : open.how == 'r' ? _O_RDONLY : _O_WRONLY;
  if (open.how == 'a') flags |= _O_APPEND;
  flags |= open.binary ? _O_BINARY : _O_TEXT;
  const char mode[4] = {open.how, open.plus ? '+' : (open.binary ? 'b' : 't'),
                        open.plus ? (open.binary ? 'b' : 't') : '\0', '\0'};
  FILE* stream = plat_calls.open_stream(as_handle(file), flags, mode);
  if (!stream && errno == 0) errno = EMFILE;
  return stream;
}

// The read-only attribute; the system would not refuse an administrator's
// open for writing everywhere.
bool os_is_read_only(const PLAT_STRING& path) {
  PLAT_WSTRING api;
  WIN32_FILE_ATTRIBUTE_DATA data;
  return api_path(path, api) && plat_calls.attributes(api.c_str(), &data) &&
         (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY);
}

// ---- Directory search ----------------------------------------------------------

namespace {

// FindFirstFileExW/FindNextFileW over the whole directory ("dir\*"); the
// attributes are the file system's own.
struct LISTING {
  HANDLE find = INVALID_HANDLE_VALUE;
  WIN32_FIND_DATAW data;
  bool pending = false;  // data holds an entry not yet looked at
  PLAT_STRING dir;       // the listed directory's full path, no separator at its end
  PLAT_STRING name;
};

const DWORD DOS_ATTRIBUTES = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                             FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DIRECTORY |
                             FILE_ATTRIBUTE_ARCHIVE;

OS_LOCAL_TIME local_time(const FILETIME& t) {
  FILETIME local;
  SYSTEMTIME s;
  if (!plat_calls.local_file_time(&t, &local) || !FileTimeToSystemTime(&local, &s)) return {};
  return OS_LOCAL_TIME{s.wYear, s.wMonth, s.wDay, s.wHour, s.wMinute, s.wSecond};
}

int open_listing(LISTING* l, const PLAT_STRING& dir) {
  l->dir = dir;
  while (!l->dir.empty() && os_is_separator(l->dir.back())) l->dir.pop_back();
  PLAT_WSTRING pattern;
  if (!api_wide(l->dir + "\\*", pattern)) return ENOENT;
  l->find = plat_calls.find_first(pattern.c_str(), &l->data);
  if (l->find != INVALID_HANDLE_VALUE) {
    l->pending = true;
    return 0;
  }
  const DWORD error = GetLastError();
  const bool missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
                       error == ERROR_NO_MORE_FILES;
  if (!missing) return errno_of(error);
  return is_directory(l->dir + "\\") ? 0 : ENOENT;  // an empty root lists nothing
}

}  // namespace

int os_list_open(const PLAT_STRING& dir, void** listing) {
  void* memory = plat_alloc(sizeof(LISTING));
  if (!memory) return ENOMEM;
  LISTING* l = new (memory) LISTING;
  *listing = l;
  const int error = open_listing(l, dir);
  if (error != 0) {
    os_list_close(l);
    *listing = nullptr;
  }
  return error;
}

// Names that are no valid text are passed over.
const char* os_list_next(void* listing) {
  LISTING* l = static_cast<LISTING*>(listing);
  for (;;) {
    if (!l->pending) {
      if (l->find == INVALID_HANDLE_VALUE || !plat_calls.find_next(l->find, &l->data)) {
        return nullptr;
      }
    }
    l->pending = false;
    if (to_utf8(l->data.cFileName, wcslen(l->data.cFileName), l->name)) return l->name.c_str();
  }
}

// A reparse point (a link, a junction) to a directory loses the directory
// bit: it is never a plain directory, so no search walks through it.
bool os_list_entry(void* listing, const char*, OS_FOUND& entry, bool timed) {
  const WIN32_FIND_DATAW& d = static_cast<LISTING*>(listing)->data;
  const DWORD a = d.dwFileAttributes;
  entry.attrib = static_cast<uint8_t>(a & DOS_ATTRIBUTES);
  entry.linked_dir = (a & FILE_ATTRIBUTE_REPARSE_POINT) && (a & FILE_ATTRIBUTE_DIRECTORY);
  if (entry.linked_dir) entry.attrib = static_cast<uint8_t>(entry.attrib & ~PLAT_FA_DIREC);
  if (timed) entry.written = local_time(d.ftLastWriteTime);
  const uint64_t size = (static_cast<uint64_t>(d.nFileSizeHigh) << 32) | d.nFileSizeLow;
  entry.size = (a & FILE_ATTRIBUTE_DIRECTORY) ? 0 : size;
  return true;
}

OS_LOCAL_TIME os_list_time(void* listing) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!get_attributes(static_cast<LISTING*>(listing)->dir, data)) return {};
  return local_time(data.ftLastWriteTime);
}

void os_list_close(void* listing) {
  LISTING* l = static_cast<LISTING*>(listing);
  if (l->find != INVALID_HANDLE_VALUE) plat_calls.find_close(l->find);
  l->~LISTING();
  ::operator delete[](static_cast<void*>(l));
}

// ---- Small files and the ANSI code page -----------------------------------------

namespace {

OS_KIND small_kind(DWORD attributes) {
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return OS_KIND::LINK;
  return attributes & FILE_ATTRIBUTE_DIRECTORY ? OS_KIND::DIRECTORY : OS_KIND::REGULAR;
}

uint64_t size_of(DWORD high, DWORD low) { return (static_cast<uint64_t>(high) << 32) | low; }

}  // namespace

bool os_small_look(const PLAT_STRING& path, OS_ENTRY& entry, bool& foreign) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!get_attributes(path, data)) return false;
  entry.kind = small_kind(data.dwFileAttributes);
  entry.size = size_of(data.nFileSizeHigh, data.nFileSizeLow);
  foreign = false;
  return true;
}

// Opened as the entry itself: a link or junction is not followed.
bool os_small_open(const PLAT_STRING& path, intptr_t& file, bool& link) {
  PLAT_WSTRING wide;
  link = false;
  if (!api_wide(path, wide)) return false;
  HANDLE h = plat_calls.create_file(wide.c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT);
  file = as_value(h);
  return h != INVALID_HANDLE_VALUE;
}

// A file on disk alone is a file here: a pipe or a device is OTHER.
bool os_small_describe(intptr_t file, OS_ENTRY& entry, bool& foreign) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!plat_calls.file_info(as_handle(file), &info)) return false;
  entry.kind = small_kind(info.dwFileAttributes);
  if (entry.kind == OS_KIND::REGULAR && plat_calls.file_type(as_handle(file)) != FILE_TYPE_DISK) {
    entry.kind = OS_KIND::OTHER;
  }
  entry.size = size_of(info.nFileSizeHigh, info.nFileSizeLow);
  foreign = false;
  return true;
}

// Text that is valid UTF-8 is left as it is: an ANSI code page's bytes
// beyond ASCII seldom form UTF-8 by chance.
void os_from_ansi(PLAT_STRING& text) {
  PLAT_WSTRING wide;
  if (to_wide(text, wide) || text.size() > INT_MAX) return;
  const int n = static_cast<int>(text.size());
  const int size = MultiByteToWideChar(CP_ACP, 0, text.data(), n, nullptr, 0);
  if (size <= 0) return;
  wide.resize(static_cast<size_t>(size));
  PLAT_STRING utf8;
  if (MultiByteToWideChar(CP_ACP, 0, text.data(), n, wide.data(), size) == size &&
      to_utf8(wide, utf8)) {
    text.swap(utf8);
  }
}

// ---- Console events: Ctrl-C and held interrupts ---------------------------------

namespace {

// The console's input mode as it was before a key read, for the handler too.
HANDLE console_input = nullptr;
DWORD console_mode_before = 0;
volatile LONG console_switched = 0;

// The saves under way and a Ctrl-C or Ctrl-Break that came meanwhile, in
// one word (see plat_win32_hold), so that the handler's look at the saves
// and its holding of the interrupt are one step against the end of a save.
volatile LONG interrupts = 0;

void restore_console() {
  if (InterlockedExchange(&console_switched, 0)) {
    plat_calls.set_console_mode(console_input, console_mode_before);
  }
}

void put_back_code_page();  // the run's console, below

// Runs on a thread of its own when the console sends an event. The console
// is put back first in every case, and its code page once the program is to
// end. Ctrl-C and Ctrl-Break during a save are held until the save ends (the
// file whole or the temporary file gone); closing the window, logging off or
// shutting down waits for the save (the system allows a few seconds). Then
// the system's own handling ends the program, as it would have without this
// handler.
BOOL WINAPI on_console_event(DWORD event) {
  restore_console();
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
    if (plat_win32_hold_interrupt(interrupts)) return TRUE;
  } else {
    for (int i = 0; i < 400 && interrupts >= 2; ++i) Sleep(10);
  }
  put_back_code_page();
  return FALSE;
}

void watch_console_events() {
  static bool installed = false;
  if (!installed) installed = plat_calls.ctrl_handler(on_console_event, TRUE) != 0;
}

}  // namespace

// Twice the saves under way, plus 1 while an interrupt is held; every change
// is a compare-and-swap of the whole word.
void plat_win32_hold(volatile long& state) { InterlockedExchangeAdd(&state, 2); }

bool plat_win32_hold_interrupt(volatile long& state) {
  for (LONG seen = state;;) {
    if (seen < 2) return false;
    const LONG was = InterlockedCompareExchange(&state, seen | 1, seen);
    if (was == seen) return true;
    seen = was;
  }
}

bool plat_win32_release(volatile long& state) {
  for (LONG seen = state;;) {
    const bool ends = seen - 2 == 1;  // the last save ends with an interrupt held
    const LONG was = InterlockedCompareExchange(&state, ends ? 0 : seen - 2, seen);
    if (was == seen) return ends;
    seen = was;
  }
}

bool plat_win32_console_event(unsigned long event) { return on_console_event(event); }

void os_interrupts_hold() {
  watch_console_events();
  plat_win32_hold(interrupts);
}

// An interrupt held back during the saves ends the program now, with the
// status the system gives a program ended by Ctrl-C.
void os_interrupts_release() {
  if (plat_win32_release(interrupts)) {
    fflush(nullptr);
    put_back_code_page();
    plat_calls.exit_process(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
  }
}

// No signals: the console's events above are what ends a run here.
const OS_SIGNAL* os_signals(int& count) { return count = 0, nullptr; }
void os_signals_empty(OS_SIGNALS&) {}
void os_signals_fill(OS_SIGNALS&) {}
void os_signals_add(OS_SIGNALS&, int) {}
bool os_signal_mask(OS_MASK, const OS_SIGNALS&, OS_SIGNALS*) { return false; }
bool os_action_make(OS_ACTION&, OS_SIGNAL_HANDLER, const OS_SIGNALS&, bool) { return false; }
bool os_action_is_default(const OS_ACTION&) { return true; }
bool os_action_same(const OS_ACTION&, const OS_ACTION&) { return false; }
bool os_signal_set(int, const OS_ACTION&, OS_ACTION*) { return false; }
bool os_signal_ignore(int, OS_ACTION*) { return false; }
void os_signal_default(int) {}
void os_signal_raise(int) {}
bool os_signal_own_write(const void*) { return false; }
bool os_terminal_raw(bool) { return false; }

// ---- The command line ----------------------------------------------------------

namespace {

// The words of the command line in UTF-8, in one block that lives as long as
// the program: the pointers (count of them and a null), then the texts. Null
// when there is no memory for it, or a word is no valid text.
char** utf8_words(wchar_t** words, int count) {
  const auto size_of = [](const wchar_t* word) {
    return WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, word, -1, nullptr, 0, nullptr,
                               nullptr);  // with the closing zero
  };
  size_t bytes = (static_cast<size_t>(count) + 1) * sizeof(char*);
  for (int i = 0; i < count; ++i) {
    const int size = size_of(words[i]);
    if (size <= 0) return nullptr;
    bytes += static_cast<size_t>(size);
  }
  char** block = static_cast<char**>(plat_calls.alloc(bytes));
  if (!block) return nullptr;
  char* text = reinterpret_cast<char*>(block + count + 1);
  for (int i = 0; i < count; ++i) {
    block[i] = text;
    text +=
        WideCharToMultiByte(CP_UTF8, 0, words[i], -1, text, size_of(words[i]), nullptr, nullptr);
  }
  block[count] = nullptr;
  return block;
}

}  // namespace

// The run-time's argv is the command line in the ANSI code page, which
// spells a letter outside it as the nearest it has, or as "?": the words
// come from the UTF-16 command line instead, split by the system's rules.
bool plat_utf8_args(int& argc, char**& argv) {
  const wchar_t* line = plat_calls.command_line();
  int count = 0;
  wchar_t** words = line ? plat_calls.split_command_line(line, &count) : nullptr;
  if (!words) return false;
  char** block = utf8_words(words, count);
  plat_calls.local_free(words);
  if (!block) return false;
  argc = count;
  argv = block;
  return true;
}

// ---- Keys ------------------------------------------------------------------------

namespace {

bool is_modifier(uint16_t virtual_key) {
  switch (virtual_key) {
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_CAPITAL:
    case VK_NUMLOCK:
    case VK_SCROLL:
    case VK_LSHIFT:
    case VK_RSHIFT:
    case VK_LCONTROL:
    case VK_RCONTROL:
    case VK_LMENU:
    case VK_RMENU:
    case VK_LWIN:
    case VK_RWIN:
    case VK_APPS:
      return true;
    default:
      return false;
  }
}

OS_KEY_EVENT event_of(const PLAT_KEY_EVENT& e) {
  const DWORD alt = LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED;
  const DWORD ctrl = LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED;
  return OS_KEY_EVENT{e.down, e.repeat, is_modifier(e.virtual_key),
                      (e.control_keys & alt) && !(e.control_keys & ctrl),
                      static_cast<uint16_t>(e.character)};
}

}  // namespace

int plat_win32_decode_key(const PLAT_KEY_EVENT& event) { return key_of_event(event_of(event)); }

unsigned long plat_win32_key_read_mode(unsigned long mode) {
  return (mode | ENABLE_PROCESSED_INPUT) &
         ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_VIRTUAL_TERMINAL_INPUT);
}

// A console: key events (ReadConsoleInputW), in plat_win32_key_read_mode
// for this read only; the console handler puts the mode back first on
// Ctrl-C or close. A pipe or a file: each byte is a key.
void os_keys_begin(OS_KEYS& keys) {
  HANDLE input = plat_calls.get_std_handle(STD_INPUT_HANDLE);
  keys.input = as_value(input);
  DWORD mode = 0;
  if (input && input != INVALID_HANDLE_VALUE && plat_calls.get_console_mode(input, &mode)) {
    keys.from = OS_KEYS::CONSOLE;
    watch_console_events();
    console_input = input;
    console_mode_before = mode;
    if (plat_calls.set_console_mode(input, plat_win32_key_read_mode(mode))) {
      InterlockedExchange(&console_switched, 1);
    }
  } else {
    keys.from = OS_KEYS::BYTES;
  }
}

// A pipe or a file has no wait to give: a byte comes when it comes.
int os_key_byte(const OS_KEYS& keys, int) {
  HANDLE input = as_handle(keys.input);
  unsigned char c;
  DWORD read = 0;
  if (input && input != INVALID_HANDLE_VALUE && plat_calls.read_file(input, &c, 1, &read) &&
      read == 1) {
    return c;
  }
  return -1;
}

bool os_console_event(const OS_KEYS& keys, OS_KEY_EVENT& event) {
  for (;;) {
    INPUT_RECORD record;
    DWORD read = 0;
    if (!plat_calls.read_console_input(as_handle(keys.input), &record, 1, &read) || read == 0) {
      return false;
    }
    if (record.EventType != KEY_EVENT) continue;
    const KEY_EVENT_RECORD& k = record.Event.KeyEvent;
    event = event_of({k.bKeyDown != 0, k.wRepeatCount, k.wVirtualKeyCode, k.uChar.UnicodeChar,
                      k.dwControlKeyState});
    return true;
  }
}

void os_keys_end(OS_KEYS& keys) {
  if (keys.from == OS_KEYS::CONSOLE) restore_console();
}

// ---- Saving and walking ------------------------------------------------------------

// Windows has no calls relative to a directory. A walk therefore holds every
// directory on its way open without FILE_SHARE_DELETE, from the root down:
// while held, none of them can be renamed, moved or removed, so the path
// that names the next component leads into the directory held, and a
// component is opened (never followed: FILE_FLAG_OPEN_REPARSE_POINT) by
// that path. A reparse point's owner is asked of the open reparse point
// itself, held without FILE_SHARE_WRITE or FILE_SHARE_DELETE so that it can
// be neither rewritten nor swapped while its target is read; the walk then
// goes on along that target, its final path, component by component. What
// is not guaranteed: a directory opened for the walk may be one that another
// program holds open with DELETE access, and then the walk fails.

namespace {

const DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
const DWORD SHARE_HELD = FILE_SHARE_READ | FILE_SHARE_WRITE;
const DWORD NO_FOLLOW = FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS;
// Attributes a rewritten file takes over from the one it replaces.
const DWORD KEPT_ATTRIBUTES = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                              FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                              FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
const uint64_t UNIX_EPOCH = 116444736000000000ULL;  // 1970 in FILETIME units

// The user running the program, for the owners of links and leftovers.
bool token_user(BYTE (&buffer)[256]) {
  HANDLE token;
  if (!plat_calls.open_process_token(TOKEN_QUERY, &token)) return false;
  DWORD size = 0;
  const bool ok = plat_calls.token_information(token, TokenUser, buffer, sizeof buffer, &size) != 0;
  plat_calls.close_handle(token);
  return ok;
}

// A block of the system's (LocalAlloc), freed when it goes.
struct LOCAL_BLOCK {
  void* block = nullptr;
  LOCAL_BLOCK() = default;
  LOCAL_BLOCK(const LOCAL_BLOCK&) = delete;
  LOCAL_BLOCK& operator=(const LOCAL_BLOCK&) = delete;
  ~LOCAL_BLOCK() { plat_calls.local_free(block); }
};

// An entry of dir as the system is handed it: its full path, in the long
// form where it is too long for the classic limit.
bool entry_path(const OS_DIR& dir, const PLAT_STRING& name, PLAT_WSTRING& path) {
  return api_wide(sys_entry_path(dir.path, name), path);
}

HANDLE open_entry(const OS_DIR& dir, const PLAT_STRING& name, DWORD access, DWORD share,
                  DWORD disposition, DWORD flags) {
  PLAT_WSTRING path;
  if (!entry_path(dir, name, path)) return INVALID_HANDLE_VALUE;
  return plat_calls.create_file(path.c_str(), access, share, disposition, flags);
}

bool missing(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

bool describe(HANDLE file, OS_ENTRY& entry) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!plat_calls.file_info(file, &info)) return false;
  const DWORD a = info.dwFileAttributes;
  if (a & FILE_ATTRIBUTE_REPARSE_POINT) {
    entry.kind = OS_KIND::LINK;
  } else if (a & FILE_ATTRIBUTE_DIRECTORY) {
    entry.kind = OS_KIND::DIRECTORY;
  } else {
    entry.kind = plat_calls.file_type(file) == FILE_TYPE_DISK ? OS_KIND::REGULAR : OS_KIND::OTHER;
  }
  entry.id = {info.dwVolumeSerialNumber, file_index(info)};
  entry.size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  entry.read_only = (a & FILE_ATTRIBUTE_READONLY) != 0;
  entry.modified = static_cast<int64_t>((as_u64(info.ftLastWriteTime) - UNIX_EPOCH) / 10000000);
  return true;
}

PSID user_sid(BYTE (&user)[256]) { return reinterpret_cast<TOKEN_USER*>(user)->User.Sid; }

// NT SERVICE\TrustedInstaller, which owns the system's own files; laid out
// as a SID is.
struct SERVICE_SID {
  BYTE revision, count;
  SID_IDENTIFIER_AUTHORITY authority;
  DWORD sub[6];
};
const SERVICE_SID TRUSTED_INSTALLER = {
    SID_REVISION, 6, SECURITY_NT_AUTHORITY,
    {80, 956008885, 3418522649, 1831038044, 1853292631, 2271478464}};

// The Administrators group, the system and TrustedInstaller.
bool is_admin(PSID sid) {
  return IsWellKnownSid(sid, WinBuiltinAdministratorsSid) ||
         IsWellKnownSid(sid, WinLocalSystemSid) ||
         EqualSid(sid, const_cast<SERVICE_SID*>(&TRUSTED_INSTALLER));
}

// The parts what of an open file's security descriptor, its owner always
// among them, and that owner.
bool security_of(HANDLE file, DWORD what, LOCAL_BLOCK& descriptor, PSID& owner) {
  BOOL defaulted = FALSE;
  owner = nullptr;
  return plat_calls.get_security(file, what | OWNER_SECURITY_INFORMATION, &descriptor.block) == 0 &&
         GetSecurityDescriptorOwner(descriptor.block, &owner, &defaulted) && owner;
}

OS_OWNER owner_class(PSID sid) {
  alignas(8) BYTE user[256];
  if (token_user(user) && EqualSid(sid, user_sid(user))) return OS_OWNER::SELF;
  return is_admin(sid) ? OS_OWNER::ADMIN : OS_OWNER::OTHER;
}

// The owner of an open file: the user running the program, the
// administrators (the system included), or another.
bool owner_of(HANDLE file, OS_OWNER& owner) {
  LOCAL_BLOCK descriptor;
  PSID sid;
  if (!security_of(file, 0, descriptor, sid)) return false;
  owner = owner_class(sid);
  return true;
}

// The open file's own path, links followed (GetFinalPathNameByHandleW),
// without the long form's prefix.
bool final_path_of(HANDLE file, PLAT_STRING& path) {
  PLAT_WSTRING wide;
  DWORD size = MAX_PATH;
  for (int tries = 0; tries < 4; ++tries) {
    wide.resize(size);
    const DWORD n = plat_calls.final_path(file, wide.data(), size);
    if (n == 0) return false;
    if (n < size) {
      wide.resize(n);
      if (!to_utf8(wide, path)) return false;
      path = sys_short_form(path);
      return true;
    }
    size = n + 1;
  }
  return false;
}

// Every right that changes an entry, its permissions or its owner, or
// removes it or what it holds: FILE_GENERIC_WRITE but for READ_CONTROL and
// SYNCHRONIZE, the deleting rights, and the generic rights that write.
const DWORD WRITE_RIGHTS = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA |
                           FILE_WRITE_ATTRIBUTES | FILE_DELETE_CHILD | DELETE | WRITE_DAC |
                           WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;
// Room for a DACL made here, in DWORDs as an ACL is aligned.
using ACL_ROOM = std::vector<DWORD, PLAT_ALLOCATOR<DWORD>>;
// What one entry for one SID takes at most, and the largest ACL there is.
const DWORD ACE_SIZE = sizeof(ACCESS_ALLOWED_ACE) + SECURITY_MAX_SID_SIZE;
const DWORD MAX_ACL_SIZE = 0xFFFC;

// The DACL of a descriptor, or null.
PACL dacl_in(void* descriptor) {
  BOOL present = FALSE, defaulted = FALSE;
  PACL acl = nullptr;
  return GetSecurityDescriptorDacl(descriptor, &present, &acl, &defaulted) && present ? acl
                                                                                      : nullptr;
}

// An entry that grants access (null for one that denies), and whom it
// grants it to: null for the object kinds, whose trustee stands elsewhere
// and which name nobody here.
ACCESS_ALLOWED_ACE* grant_of(void* ace, PSID& trustee) {
  auto* grant = static_cast<ACCESS_ALLOWED_ACE*>(ace);
  trustee = nullptr;
  switch (grant->Header.AceType) {
    case ACCESS_ALLOWED_ACE_TYPE:
    case ACCESS_ALLOWED_CALLBACK_ACE_TYPE:
      trustee = &grant->SidStart;
      return grant;
    case ACCESS_ALLOWED_OBJECT_ACE_TYPE:
    case ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE:
      return grant;
    default:
      return nullptr;
  }
}

// Whom an entry's trustee stands for, counted from owner (null: no owner
// asked): OWNER RIGHTS is whoever owns, CREATOR OWNER what is made inside
// gives its owner, and the administrators as owner_of counts them.
ACCESS_FOR whom_of(PSID trustee, PSID owner) {
  if (!trustee) return ACCESS_FOR::NOBODY;
  if ((owner && EqualSid(trustee, owner)) || IsWellKnownSid(trustee, WinCreatorOwnerRightsSid)) {
    return ACCESS_FOR::OWNER;
  }
  if (IsWellKnownSid(trustee, WinCreatorOwnerSid)) return ACCESS_FOR::CREATOR;
  if (is_admin(trustee)) return ACCESS_FOR::ADMINS;
  return IsWellKnownSid(trustee, WinWorldSid) ? ACCESS_FOR::EVERYONE : ACCESS_FOR::SOMEONE;
}

const GENERIC_MAPPING FILE_MAPPING = {FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE,
                                      FILE_ALL_ACCESS};

// One entry of a DACL as the view has it. Generic rights count as the file
// rights they stand for; every right but writing counts as reading.
ACCESS_ENTRY entry_of(void* ace, PSID owner) {
  const auto* header = static_cast<ACE_HEADER*>(ace);
  ACCESS_ENTRY e;
  PSID trustee = nullptr;
  if (grant_of(ace, trustee)) {
    e.does = ACCESS_DOES::GRANT;
  } else if (header->AceType == ACCESS_DENIED_ACE_TYPE) {
    e.does = ACCESS_DOES::DENY;
    trustee = &static_cast<ACCESS_DENIED_ACE*>(ace)->SidStart;
  } else {
    e.does = ACCESS_DOES::OTHER;
  }
  e.whom = whom_of(trustee, owner);
  e.inherited = (header->AceFlags & INHERITED_ACE) != 0;
  e.inherit_only = (header->AceFlags & INHERIT_ONLY_ACE) != 0;
  e.passed_on = (header->AceFlags & (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE)) != 0;
  if (e.does != ACCESS_DOES::OTHER) {  // the allowing and denying kinds hold the mask alike
    ACCESS_MASK mask = static_cast<ACCESS_ALLOWED_ACE*>(ace)->Mask;
    e.writes = (mask & WRITE_RIGHTS) != 0;
    MapGenericMask(&mask, const_cast<GENERIC_MAPPING*>(&FILE_MAPPING));
    e.reads = (mask & ~WRITE_RIGHTS) != 0;
  }
  return e;
}

// The descriptor's DACL as an access list, whom counted from owner; false
// when it cannot be read whole.
bool read_dacl(void* descriptor, PSID owner, ACCESS_LIST& list) {
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  if (!GetSecurityDescriptorControl(descriptor, &control, &revision)) return false;
  const PACL acl = dacl_in(descriptor);
  list.present = acl != nullptr;
  list.is_protected = (control & SE_DACL_PROTECTED) != 0;
  list.entries.clear();
  for (DWORD i = 0; acl && i < acl->AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(acl, i, &ace)) return false;
    list.entries.push_back(entry_of(ace, owner));
    list.entries.back().source = static_cast<int32_t>(i);
  }
  return true;
}

// An entry a rule made, for owner (everyone for EVERYONE), with all the
// file rights it names.
bool add_made(PACL acl, const ACCESS_ENTRY& e, PSID owner) {
  BYTE world[SECURITY_MAX_SID_SIZE];
  DWORD world_size = sizeof world;
  PSID trustee = owner;
  if (e.whom == ACCESS_FOR::EVERYONE) {
    if (!CreateWellKnownSid(WinWorldSid, nullptr, world, &world_size)) return false;
    trustee = world;
  }
  alignas(DWORD) BYTE entry[ACE_SIZE];
  auto* grant = reinterpret_cast<ACCESS_ALLOWED_ACE*>(entry);
  const DWORD sid_size = GetLengthSid(trustee);
  grant->Header.AceType = ACCESS_ALLOWED_ACE_TYPE;
  grant->Header.AceFlags = e.passed_on ? OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE : 0;
  grant->Header.AceSize = static_cast<WORD>(offsetof(ACCESS_ALLOWED_ACE, SidStart) + sid_size);
  grant->Mask = (e.reads || e.runs ? FILE_ALL_ACCESS & ~WRITE_RIGHTS : 0) |
                (e.writes ? FILE_ALL_ACCESS & WRITE_RIGHTS : 0);
  return CopySid(sid_size, &grant->SidStart, trustee) &&
         AddAce(acl, acl->AclRevision, MAXDWORD, grant, grant->Header.AceSize);
}

// The list as a DACL in room: an entry read from the DACL from is copied,
// less its write where the list took it; one a rule made is built.
PACL dacl_of(const ACCESS_LIST& list, PACL from, PSID owner, ACL_ROOM& room) {
  DWORD size = from ? from->AclSize : sizeof(ACL);
  for (const ACCESS_ENTRY& e : list.entries) size += e.source < 0 ? ACE_SIZE : 0;
  if (size > MAX_ACL_SIZE) size = MAX_ACL_SIZE;  // an entry with no room fails to be added
  room.assign((size + sizeof(DWORD) - 1) / sizeof(DWORD), 0);
  const PACL acl = reinterpret_cast<PACL>(room.data());
  if (!InitializeAcl(acl, size, from ? from->AclRevision : ACL_REVISION)) return nullptr;
  for (const ACCESS_ENTRY& e : list.entries) {
    if (e.source < 0) {
      if (!add_made(acl, e, owner)) return nullptr;
      continue;
    }
    void* ace = nullptr;
    void* copied = nullptr;
    if (!from || !GetAce(from, static_cast<DWORD>(e.source), &ace) ||
        !AddAce(acl, acl->AclRevision, MAXDWORD, ace, static_cast<ACE_HEADER*>(ace)->AceSize) ||
        !GetAce(acl, acl->AceCount - 1, &copied)) {
      return nullptr;
    }
    ACCESS_MASK& mask = static_cast<ACCESS_ALLOWED_ACE*>(copied)->Mask;
    if (e.does != ACCESS_DOES::OTHER && !e.writes && (mask & WRITE_RIGHTS)) {
      MapGenericMask(&mask, const_cast<GENERIC_MAPPING*>(&FILE_MAPPING));
      mask &= ~WRITE_RIGHTS;
    }
  }
  return acl;
}

}  // namespace

const char OS_SEPARATOR = '\\';
bool os_is_separator(char c) { return c == '\\' || c == '/'; }

int64_t os_now() {
  return static_cast<int64_t>((plat_calls.system_time() - UNIX_EPOCH) / 10000000);
}

const SYS_FORM OS_FORM = SYS_FORM::WINDOWS;

// A root that names none opens nothing.
bool os_open_start(const PLAT_STRING& path, OS_DIR& dir) {
  return guarded(false, [&] {
    const SYS_ROOT root = sys_root(path);
    if (root.length > 0) return !root.name.empty() && os_open_dir(path.substr(0, root.length), dir);
    PLAT_WSTRING cwd;
    PLAT_STRING here;
    return get_cwd(cwd) && to_utf8(cwd, here) && os_open_dir(here, dir);
  });
}

namespace {

// What a held directory is open for: its listing, and what os_guard asks.
const DWORD HELD_ACCESS = FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | READ_CONTROL;

// The directory at path, held without FILE_SHARE_DELETE; flags say whether a
// reparse point there is followed. False, nothing held, for anything that
// is not a directory or (when allowed) a link.
bool hold_dir(const PLAT_STRING& path, DWORD flags, bool link_allowed, OS_DIR& dir) {
  PLAT_WSTRING wide;
  if (!api_wide(path, wide)) return false;
  HANDLE h = plat_calls.create_file(wide.c_str(), HELD_ACCESS, SHARE_HELD,
                                    OPEN_EXISTING, flags);
  if (h == INVALID_HANDLE_VALUE) return false;
  dir.handle = as_value(h);
  OS_ENTRY e;
  const bool kept = describe(h, e) && (e.kind == OS_KIND::DIRECTORY ||
                                       (link_allowed && e.kind != OS_KIND::REGULAR &&
                                        e.kind != OS_KIND::OTHER));
  if (!kept) os_close_dir(dir);
  return kept;
}

}  // namespace

bool os_open_dir(const PLAT_STRING& path, OS_DIR& dir) {
  return guarded(false, [&] {
    if (!hold_dir(path, FILE_FLAG_BACKUP_SEMANTICS, true, dir)) return false;
    dir.path = sys_trimmed(path);
    return true;
  });
}

bool os_open_dir_at(const OS_DIR& dir, const PLAT_STRING& name, OS_DIR& out) {
  return guarded(false, [&] {
    PLAT_STRING path = sys_entry_path(dir.path, name);
    if (!hold_dir(path, NO_FOLLOW, false, out)) return false;
    out.path.swap(path);
    return true;
  });
}

// The current directory's path names junctions as they were entered; the
// directory held open names where it really lies.
bool os_real_cwd(PLAT_STRING& full) {
  return guarded(false, [&] {
    OS_DIR here;
    if (!os_open_dir(".", here)) return false;
    const bool ok = final_path_of(reinterpret_cast<HANDLE>(here.handle), full);
    os_close_dir(here);
    return ok;
  });
}

void os_close_dir(OS_DIR& dir) {
  if (dir.handle != -1) plat_calls.close_handle(as_handle(dir.handle));
  dir.handle = -1;
}

bool os_entry_at(const OS_DIR& dir, const PLAT_STRING& name, OS_ENTRY& entry) {
  return guarded(false, [&] {
    entry = OS_ENTRY();
    HANDLE h = open_entry(dir, name, FILE_READ_ATTRIBUTES, SHARE_ALL, OPEN_EXISTING, NO_FOLLOW);
    if (h == INVALID_HANDLE_VALUE) return missing(GetLastError());
    const bool ok = describe(h, entry);
    plat_calls.close_handle(h);
    return ok;
  });
}

bool os_owner_at(const OS_DIR& dir, const PLAT_STRING& name, OS_OWNER& owner) {
  return guarded(false, [&] {
    HANDLE h = open_entry(dir, name, READ_CONTROL, SHARE_ALL, OPEN_EXISTING, NO_FOLLOW);
    if (h == INVALID_HANDLE_VALUE) return false;
    const bool ok = owner_of(h, owner);
    plat_calls.close_handle(h);
    return ok;
  });
}

bool os_read_link(const OS_DIR& dir, const PLAT_STRING& name, OS_OWNER& owner,
                  PLAT_STRING& target) {
  return guarded(false, [&] {
    HANDLE link = open_entry(dir, name, READ_CONTROL | FILE_READ_ATTRIBUTES, FILE_SHARE_READ,
                             OPEN_EXISTING, NO_FOLLOW);
    if (link == INVALID_HANDLE_VALUE) return false;
    bool ok = owner_of(link, owner);
    HANDLE through = INVALID_HANDLE_VALUE;
    if (ok) {
      through = open_entry(dir, name, FILE_READ_ATTRIBUTES, SHARE_ALL, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS);
      ok = through != INVALID_HANDLE_VALUE;
    }
    try {
      ok = ok && final_path_of(through, target);
    } catch (const std::bad_alloc&) {
      ok = false;
    }
    if (through != INVALID_HANDLE_VALUE) plat_calls.close_handle(through);
    plat_calls.close_handle(link);
    return ok;
  });
}

bool os_each_name(const OS_DIR& dir, const char* prefix,
                  void (*visit)(void* context, const char* name), void* context) {
  return guarded(false, [&] {
    PLAT_WSTRING pattern;
    if (!entry_path(dir, "*", pattern)) return false;
    WIN32_FIND_DATAW data;
    HANDLE find = plat_calls.find_first(pattern.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return false;
    bool whole = true;
    try {
      do {
        PLAT_STRING name;
        if (to_utf8(data.cFileName, wcslen(data.cFileName), name) &&
            name.compare(0, strlen(prefix), prefix) == 0) {
          visit(context, name.c_str());
        }
      } while (plat_calls.find_next(find, &data));
      whole = GetLastError() == ERROR_NO_MORE_FILES;
    } catch (const std::bad_alloc&) {  // the listing is closed all the same
      whole = false;
    }
    plat_calls.find_close(find);
    return whole;
  });
}

// The one entry of that name, found without a listing; a name with a
// wildcard is no name of an entry.
bool os_disk_spelling_at(const OS_DIR& dir, PLAT_STRING& comp) {
  return guarded(false, [&] {
    if (comp.find_first_of("*?") != PLAT_STRING::npos) return false;
    PLAT_WSTRING path;
    WIN32_FIND_DATAW data;
    if (!entry_path(dir, comp, path)) return false;
    void* find = plat_calls.find_first(path.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return false;
    plat_calls.find_close(find);
    PLAT_STRING spelt;
    if (!to_utf8(data.cFileName, wcslen(data.cFileName), spelt)) return false;
    comp.swap(spelt);
    return true;
  });
}

// "May write in place" is an open for writing of the file itself, which
// also fails while another program holds the file open against writers.
bool os_open_in_place(const OS_DIR& dir, const PLAT_STRING& name, intptr_t& file,
                      OS_ENTRY& entry) {
  return guarded(false, [&] {
    HANDLE h = open_entry(dir, name, GENERIC_WRITE | READ_CONTROL, SHARE_ALL, OPEN_EXISTING,
                          FILE_FLAG_OPEN_REPARSE_POINT);
    if (h == INVALID_HANDLE_VALUE) return false;
    if (!describe(h, entry)) {
      plat_calls.close_handle(h);
      return false;
    }
    file = as_value(h);
    return true;
  });
}

bool os_open_read(const OS_DIR& dir, const PLAT_STRING& name, intptr_t& file, OS_ENTRY& entry) {
  return guarded(false, [&] {
    // Shared as the run-time's fopen shares: a file another program holds
    // open for writing still reads, as before the link rule.
    HANDLE h = open_entry(dir, name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                          OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN);
    if (h == INVALID_HANDLE_VALUE) return false;
    if (!describe(h, entry)) {
      plat_calls.close_handle(h);
      return false;
    }
    file = as_value(h);
    return true;
  });
}

// Hidden while it exists; it has its directory's inherited permissions
// until os_take_over.
OS_CREATE os_create_temp(const OS_DIR& dir, const PLAT_STRING& name, intptr_t& file) {
  return guarded(OS_CREATE::FAILED, [&] {
    HANDLE h = open_entry(dir, name, GENERIC_WRITE | READ_CONTROL | WRITE_DAC | DELETE, 0,
                          CREATE_NEW, FILE_ATTRIBUTE_HIDDEN);
    if (h != INVALID_HANDLE_VALUE) {
      file = as_value(h);
      return OS_CREATE::CREATED;
    }
    const DWORD error = GetLastError();
    return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? OS_CREATE::TAKEN
                                                                       : OS_CREATE::FAILED;
  });
}

// Whether the new file has that DACL already, as a system that derives
// permissions from a file's mode (Wine) gives every new file beside.
bool same_dacl(void* a, void* b) {
  const PACL x = dacl_in(a), y = dacl_in(b);
  return x && y && x->AclSize == y->AclSize && memcmp(x, y, x->AclSize) == 0;
}

// The permissions kept are the file's DACL where it has one of its own;
// one all inherited is left to the new file's own inheritance. The owner
// stays that of the new file (the user running the program): Windows lets
// only a backup operator give a file away.
bool os_take_over(intptr_t file, intptr_t original) {
  if (original == -1) return true;
  LOCAL_BLOCK dacl, now;
  const DWORD what = DACL_SECURITY_INFORMATION;
  if (plat_calls.get_security(as_handle(original), what, &dacl.block) != 0) return false;
  ACCESS_LIST list;
  if (guarded(false, [&] { return read_dacl(dacl.block, nullptr, list); }) &&
      !access_is_own(list)) {
    return true;
  }
  if (plat_calls.get_security(as_handle(file), what, &now.block) != 0) return false;
  return same_dacl(dacl.block, now.block) ||
         plat_calls.set_security(as_handle(file), what, dacl.block);
}

bool os_keep_attributes(intptr_t file, intptr_t original) {
  DWORD attributes = FILE_ATTRIBUTE_ARCHIVE;
  uint64_t created = 0;
  if (original != -1) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!plat_calls.file_info(as_handle(original), &info)) return false;
    attributes = info.dwFileAttributes & KEPT_ATTRIBUTES;
    if (attributes == 0) attributes = FILE_ATTRIBUTE_NORMAL;
    created = as_u64(info.ftCreationTime);
  }
  return plat_calls.set_basic_info(as_handle(file), attributes, created);
}

bool os_write(intptr_t file, const void* bytes, size_t size, size_t& done) {
  DWORD n = 0;
  const DWORD part = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
  const bool ok = plat_calls.write_file(as_handle(file), bytes, part, &n);
  done = ok ? n : 0;
  return ok;
}

bool os_read(intptr_t file, void* bytes, size_t size, size_t& done) {
  DWORD n = 0;
  const DWORD part = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
  const bool ok = plat_calls.read_file(as_handle(file), bytes, part, &n);
  done = ok ? n : 0;
  return ok;
}

// Past the file's end ReadFile fails with ERROR_HANDLE_EOF: no bytes, as
// POSIX's pread gives none there.
bool os_read_at(intptr_t file, uint64_t offset, void* bytes, size_t size, size_t& done) {
  DWORD n = 0;
  const DWORD part = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
  const bool ok = plat_calls.read_file_at(as_handle(file), bytes, part, offset, &n);
  done = ok ? n : 0;
  return ok || GetLastError() == ERROR_HANDLE_EOF;
}

bool os_flush(intptr_t file) { return plat_calls.flush_file(as_handle(file)); }

bool os_file_id(intptr_t file, PLAT_FILE_ID& id) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!plat_calls.file_info(as_handle(file), &info)) return false;
  id = {info.dwVolumeSerialNumber, file_index(info)};
  return true;
}

bool os_close(intptr_t file) { return plat_calls.close_handle(as_handle(file)); }

// One rename, written through: the target is the old file or the whole new
// one. A rename keeps a file's index, so the identity read before stands.
bool os_commit_temp(const OS_DIR& dir, intptr_t& file, const PLAT_STRING& from,
                    const PLAT_STRING& to, bool replace) {
  PLAT_WSTRING a, b;
  if (!guarded(false, [&] { return entry_path(dir, from, a) && entry_path(dir, to, b); })) {
    os_discard_temp(dir, from, file);
    return false;
  }
  bool ok = plat_calls.close_handle(as_handle(std::exchange(file, -1)));
  const DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
  ok = ok && plat_calls.move_file(a.c_str(), b.c_str(), flags);
  if (!ok) plat_calls.delete_file(a.c_str());
  return ok;
}

void os_remove_at(const OS_DIR& dir, const PLAT_STRING& name) {
  guarded(false, [&] {
    PLAT_WSTRING path;
    return entry_path(dir, name, path) && plat_calls.delete_file(path.c_str());
  });
}

// Through the handle no name need be spelt, so the file goes also when no
// memory is left.
void os_discard_temp(const OS_DIR& dir, const PLAT_STRING& name, intptr_t& file) {
  bool gone = false;
  if (file != -1) {
    gone = plat_calls.discard_file(as_handle(file));
    plat_calls.close_handle(as_handle(file));
    file = -1;
  }
  if (!gone) os_remove_at(dir, name);
}

// ---- Keeping ---------------------------------------------------------------------

namespace {

// Gives the open entry acl as its DACL, protected from inheritance or not
// as the descriptor it comes from.
bool set_dacl(HANDLE file, PACL acl, void* from) {
  const SECURITY_DESCRIPTOR_CONTROL kept = SE_DACL_PROTECTED | SE_DACL_AUTO_INHERITED;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  SECURITY_DESCRIPTOR descriptor;
  return GetSecurityDescriptorControl(from, &control, &revision) &&
         InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) &&
         SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE) &&
         SetSecurityDescriptorControl(&descriptor, kept, control & kept) &&
         plat_calls.set_security(file, DACL_SECURITY_INFORMATION, &descriptor);
}

// Gives the open entry list as its DACL, the entries it keeps read from
// the descriptor from, protected or not as that descriptor.
bool set_list(HANDLE file, const ACCESS_LIST& list, void* from, PSID owner) {
  ACL_ROOM room;
  const PACL acl = dacl_of(list, dacl_in(from), owner, room);
  return acl && set_dacl(file, acl, from);
}

// What a new folder is made with: this user its owner and the only one who
// may use it, nothing taken from its parent.
struct PRIVATE_DESCRIPTOR {
  SECURITY_DESCRIPTOR descriptor;
  alignas(DWORD) BYTE acl[sizeof(ACL) + ACE_SIZE];
  bool make(PSID user) {
    PACL a = reinterpret_cast<PACL>(acl);
    return InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) &&
           InitializeAcl(a, sizeof acl, ACL_REVISION) &&
           AddAccessAllowedAce(a, ACL_REVISION, FILE_ALL_ACCESS, user) &&
           SetSecurityDescriptorDacl(&descriptor, TRUE, a, FALSE) &&
           SetSecurityDescriptorOwner(&descriptor, user, FALSE) &&
           SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
  }
};

// What a new folder is held open for: as any held directory, and to give
// it its permissions and owner.
const DWORD MADE_ACCESS = HELD_ACCESS | WRITE_DAC | WRITE_OWNER;

// Whether the directory at path lists nothing but "." and "..".
bool is_empty_dir(const PLAT_WSTRING& path) {
  WIN32_FIND_DATAW data;
  HANDLE find = plat_calls.find_first((path + L"\\*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return false;
  bool empty = true;
  do {
    const wchar_t* name = data.cFileName;
    empty = wcscmp(name, L".") == 0 || wcscmp(name, L"..") == 0;
  } while (empty && plat_calls.find_next(find, &data));
  empty = empty && GetLastError() == ERROR_NO_MORE_FILES;
  plat_calls.find_close(find);
  return empty;
}

// like's owner where this user may give it (the system refuses any other
// for one who is no administrator), then like's DACL less others' write,
// counted from the owner the folder has now. An owner who is not like's
// gets everything in place of like's owner, as on a system of file modes
// the owner's bits pass to whoever owns the copy (an owner may give itself
// any right anyway).
bool give_like(HANDLE made, void* like, PSID like_owner) {
  plat_calls.set_security(made, OWNER_SECURITY_INFORMATION, like);
  LOCAL_BLOCK now;
  PSID owner;
  ACCESS_LIST list;
  if (!security_of(made, 0, now, owner) || !read_dacl(like, owner, list)) return false;
  access_like(list, EqualSid(owner, like_owner) != 0);
  return set_list(made, list, like, owner);
}

// Removes the empty directory at path through a handle of its own, and only
// a plain directory (the one of that identity, when given): a link, a file
// or a folder with something in it stays.
bool remove_dir(const PLAT_WSTRING& path, const PLAT_FILE_ID* id) {
  HANDLE h = plat_calls.create_file(path.c_str(), DELETE | FILE_READ_ATTRIBUTES, SHARE_ALL,
                                    OPEN_EXISTING, NO_FOLLOW);
  if (h == INVALID_HANDLE_VALUE) return false;
  OS_ENTRY e;
  const bool gone = describe(h, e) && e.kind == OS_KIND::DIRECTORY && (!id || e.id == *id) &&
                    plat_calls.discard_file(h);
  plat_calls.close_handle(h);
  return gone;
}

}  // namespace

bool os_guard(intptr_t handle, OS_OWNER& owner, bool& shared) {
  LOCAL_BLOCK descriptor;
  PSID sid;
  if (!security_of(as_handle(handle), DACL_SECURITY_INFORMATION, descriptor, sid)) return false;
  owner = owner_class(sid);
  ACCESS_LIST list;
  shared = !guarded(false, [&] { return read_dacl(descriptor.block, sid, list); }) ||
           access_others_write(list);
  return true;
}

bool os_same_owner(intptr_t a, intptr_t b) {
  LOCAL_BLOCK x, y;
  PSID p, q;
  return security_of(as_handle(a), 0, x, p) && security_of(as_handle(b), 0, y, q) && EqualSid(p, q);
}

// Made with a protected DACL of this user's alone, held so that it can be
// neither renamed nor removed while it is checked and given its
// permissions; anything but a directory at the name is let go.
bool os_make_private_dir(const OS_DIR& dir, const PLAT_STRING& name, OS_DIR& made) {
  return guarded(false, [&] {
    alignas(8) BYTE user[256];
    PRIVATE_DESCRIPTOR first;
    PLAT_WSTRING path;
    PLAT_STRING made_path = dir.path;
    if (!os_is_separator(made_path.back())) made_path += '\\';
    made_path += name;
    if (!token_user(user) || !first.make(user_sid(user)) || !entry_path(dir, name, path) ||
        !plat_calls.create_directory(path.c_str(), &first.descriptor)) {
      return false;
    }
    HANDLE h =
        plat_calls.create_file(path.c_str(), MADE_ACCESS, SHARE_HELD, OPEN_EXISTING, NO_FOLLOW);
    if (h == INVALID_HANDLE_VALUE) return false;
    OS_ENTRY e;
    if (!describe(h, e) || e.kind != OS_KIND::DIRECTORY) {
      plat_calls.close_handle(h);
      return false;
    }
    made.handle = as_value(h);
    made.path.swap(made_path);
    return true;
  });
}

bool os_dir_empty(const OS_DIR& dir) {
  return guarded(false, [&] {
    PLAT_WSTRING path;
    return entry_path(dir, ".", path) && is_empty_dir(path);
  });
}

bool os_give_like(const OS_DIR& made, const OS_DIR& like) {
  return guarded(false, [&] {
    LOCAL_BLOCK want;
    PSID want_owner;
    return security_of(as_handle(like.handle), DACL_SECURITY_INFORMATION, want, want_owner) &&
           give_like(as_handle(made.handle), want.block, want_owner);
  });
}

// Nothing is set when nobody else may write already.
bool os_narrow(intptr_t file) {
  return guarded(false, [&] {
    LOCAL_BLOCK descriptor;
    PSID owner;
    ACCESS_LIST list;
    if (!security_of(as_handle(file), DACL_SECURITY_INFORMATION, descriptor, owner) ||
        !read_dacl(descriptor.block, owner, list)) {
      return false;
    }
    if (!access_others_write(list)) return true;
    access_narrow(list);
    return set_list(as_handle(file), list, descriptor.block, owner);
  });
}

void os_remove_dir_at(const OS_DIR& dir, const PLAT_STRING& name, const PLAT_FILE_ID* id) {
  guarded(false, [&] {
    PLAT_WSTRING path;
    return entry_path(dir, name, path) && remove_dir(path, id);
  });
}

// ---- The run lock --------------------------------------------------------------

namespace {

// A lock file is open with no sharing at all: no other run opens it, and
// nobody renames or removes it, while it is held. It goes when its handle
// closes, also when the program is killed. One who opens it only to look at
// its attributes (which no sharing bars) would keep it there, pending
// deletion, past its holder's end, and every later run waiting for it:
// where the system has POSIX semantics, the name goes at once instead.
const DWORD LOCK_ACCESS = GENERIC_READ | GENERIC_WRITE | DELETE;
const DWORD LOOK_SHARE = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
const DWORD NOT_A_LOCK = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;

// Marks an open lock file to go with this handle: its name the moment the
// handle closes, whoever else holds the file open, where the system has
// POSIX semantics; else once the last handle to it closes.
bool mark_to_go(HANDLE file) {
  return plat_calls.unlink_file(file) || plat_calls.discard_file(file);
}

bool file_information(HANDLE file, BY_HANDLE_FILE_INFORMATION& info) {
  return plat_calls.file_info(file, &info) != 0;
}

bool lock_name(const char* name, PLAT_WSTRING& wide) {
  try {
    return to_wide(name, wide);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace

// The lock file is made with the folder's inherited permissions, so those who
// may add files to the folder may open it; one who may only read cannot make
// it, nor open it for writing. A file on its way out refuses to be made or
// opened as a folder that may not be written does: what stands there tells.
OS_LOCK_OPEN os_lock_create(const char* name, OS_LOCK& lock) {
  PLAT_WSTRING wide;
  if (!lock_name(name, wide)) return OS_LOCK_OPEN::FAILED;
  HANDLE file = plat_calls.create_file(wide.c_str(), LOCK_ACCESS, 0, CREATE_NEW,
                                       FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE);
  if (file != INVALID_HANDLE_VALUE) {
    lock.file = as_value(file);
    return OS_LOCK_OPEN::OPENED;
  }
  const DWORD error = GetLastError();
  if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) return OS_LOCK_OPEN::EXISTS;
  return error == ERROR_ACCESS_DENIED ? OS_LOCK_OPEN::LOOK : OS_LOCK_OPEN::FAILED;
}

OS_LOCK_OPEN os_lock_open(const char* name, OS_LOCK& lock) {
  PLAT_WSTRING wide;
  if (!lock_name(name, wide)) return OS_LOCK_OPEN::FAILED;
  HANDLE file = plat_calls.create_file(wide.c_str(), LOCK_ACCESS, 0, OPEN_EXISTING,
                                       FILE_FLAG_OPEN_REPARSE_POINT);
  if (file != INVALID_HANDLE_VALUE) {
    lock.file = as_value(file);
    return OS_LOCK_OPEN::OPENED;
  }
  switch (GetLastError()) {
    case ERROR_SHARING_VIOLATION: return OS_LOCK_OPEN::BUSY;
    case ERROR_ACCESS_DENIED: return OS_LOCK_OPEN::LOOK;
    case ERROR_FILE_NOT_FOUND: return OS_LOCK_OPEN::GONE;
    default: return OS_LOCK_OPEN::FAILED;
  }
}

OS_LOCK_LOOK os_lock_look(const char* name) {
  PLAT_WSTRING wide;
  if (!lock_name(name, wide)) return OS_LOCK_LOOK::UNKNOWN;
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (plat_calls.attributes(wide.c_str(), &data)) {
    return data.dwFileAttributes & NOT_A_LOCK ? OS_LOCK_LOOK::OTHER : OS_LOCK_LOOK::FILE;
  }
  const DWORD error = GetLastError();
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? OS_LOCK_LOOK::MISSING
                                                                        : OS_LOCK_LOOK::UNKNOWN;
}

bool os_lock_plain(const OS_LOCK& lock) {
  BY_HANDLE_FILE_INFORMATION info;
  return file_information(as_handle(lock.file), info) && !(info.dwFileAttributes & NOT_A_LOCK) &&
         info.nNumberOfLinks == 1;
}

// A new file has the folder's permissions already, and is marked to go.
bool os_lock_give(const OS_LOCK&) { return true; }

// A lock file an earlier run left (Windows removes its own).
bool os_lock_adopt(const OS_LOCK& lock) { return mark_to_go(as_handle(lock.file)); }

// No sharing at all is the lock itself.
OS_LOCK_HOLD os_lock_hold(const OS_LOCK&) { return OS_LOCK_HOLD::HELD; }

// Looking needs no access to the file's data, which its sharing does not bar.
bool os_lock_named(const OS_LOCK& lock, const char* name) {
  PLAT_WSTRING wide;
  if (!lock_name(name, wide)) return false;
  HANDLE named = plat_calls.create_file(wide.c_str(), FILE_READ_ATTRIBUTES, LOOK_SHARE,
                                        OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT);
  if (named == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION a, b;
  const bool same = file_information(reinterpret_cast<HANDLE>(lock.file), a) &&
                    file_information(named, b) &&
                    a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
                    a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
  plat_calls.close_handle(named);
  return same;
}

void os_lock_release(OS_LOCK& lock) {
  if (lock.file != -1) plat_calls.close_handle(reinterpret_cast<HANDLE>(lock.file));
  lock = OS_LOCK{};
}

// The file was marked to go with its handle: its name and its lock end as
// one. Where the system has POSIX semantics the name goes as the handle
// closes, whoever else holds the file open; where it refuses them, the file
// goes as it was marked when taken, once the last handle to it closes.
void os_lock_drop(OS_LOCK& lock, const char*) {
  if (lock.file != -1) plat_calls.unlink_file(reinterpret_cast<HANDLE>(lock.file));
  os_lock_release(lock);
}

// The system closes the handle of a program that ends in any way, and the
// file goes with it (for a program killed before its drop, once no other
// handle to the file is open).
void os_lock_unname(const OS_LOCK&, const char*) {}

// ---- Standard streams and the terminal's output ---------------------------------

namespace {

// The console's output mode before colour escapes were switched on, put
// back at exit so that the shell's console is left as it was found.
DWORD console_output_mode = 0;
HANDLE console_output = nullptr;

void restore_output_mode() { plat_calls.set_console_mode(console_output, console_output_mode); }

const DWORD STD_HANDLES[3] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};

bool std_handle_open(DWORD which) {
  HANDLE h = plat_calls.get_std_handle(which);
  if (!h || h == INVALID_HANDLE_VALUE) return false;
  SetLastError(NO_ERROR);  // a handle of no known type leaves the last error as it was
  return plat_calls.file_type(h) != FILE_TYPE_UNKNOWN || GetLastError() == NO_ERROR;
}

}  // namespace

bool os_std_open(int fd) { return std_handle_open(STD_HANDLES[fd]); }

// The null device as the handle and as the run-time's descriptor.
void os_std_to_null(int fd) {
  HANDLE nul = plat_calls.create_file(L"NUL", fd == 0 ? GENERIC_READ : GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, 0);
  if (nul == INVALID_HANDLE_VALUE) return;
  HANDLE now =
      plat_calls.std_descriptor(nul, fd == 0 ? _O_RDONLY | _O_TEXT : _O_WRONLY | _O_TEXT, fd);
  if (now) plat_calls.set_std_handle(STD_HANDLES[fd], now);
}

// The run's console (below), with every standard handle in place.
void os_run_begin() { plat_win32_console_begin(); }

// A console shows colour escapes once its virtual-terminal processing is on
// (Windows 10 and later); a file, a pipe or an older console is no terminal.
bool plat_stdout_is_terminal() {
  HANDLE out = plat_calls.get_std_handle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (!out || out == INVALID_HANDLE_VALUE || !plat_calls.get_console_mode(out, &mode)) {
    return false;
  }
  if (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) return true;
  if (!plat_calls.set_console_mode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) return false;
  if (!console_output) {
    console_output = out;
    console_output_mode = mode;
    atexit(restore_output_mode);
  }
  return true;
}

int plat_stdout_columns() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!plat_calls.screen_buffer_info(plat_calls.get_std_handle(STD_OUTPUT_HANDLE), &info)) {
    return 0;
  }
  return info.srWindow.Right - info.srWindow.Left + 1;
}

// ---- The run's console ------------------------------------------------------------

// The program's text is UTF-8, and it reaches a console through the C
// run-time's streams, whose writes never pass through this layer: turning
// each of them into UTF-16 for WriteConsoleW would need a pipe and a thread
// between the program and its console. The console converts instead: its
// output code page is UTF-8 for the run, and its streams are in binary mode,
// because in text mode the run-time may convert a console's text itself from
// its own locale's code page (Wine's msvcrt does: each byte one character).
// A console starts a new line at a line feed alone as at CR LF, so the text
// looks as before.
//
// The console converts each write on its own, and a character cut between
// two writes shows as two replacement characters where the console does not
// join the halves (Wine's). Unbuffered, as the run-time leaves a console
// stream, a printf goes out one byte at a time (MinGW's printf puts each
// character), cutting every character beyond ASCII. A console stream
// therefore gets a buffer of 64 KB, which goes out whole at each flush: the
// program flushes before every wait (a key, the run lock) as it does for a
// pipe, and no run writes that much between two flushes.
//
// The code page belongs to the console, which the shell that started the
// program shares: it is put back at the run's end, on a Ctrl-C or close that
// ends the program (the console handler, which writes out what is buffered
// first) and at the end that a held Ctrl-C makes at a save's end. Only a
// program killed outright leaves it changed. A redirected stream is left as
// it was, in text mode and with the run-time's own buffering: its bytes are
// as they always were.

namespace {

const wchar_t CLOSE_QUESTION[] = L"\r\nPress any key to close this window.";

volatile LONG console_begun = 0;
// The output code page the run replaced, 0 for none; the handler's thread
// takes it too, so it is exchanged.
volatile LONG code_page_before = 0;
bool binary_fd[3] = {};  // the standard streams the run put in binary mode
bool ask_at_end = false;
HANDLE console_in = nullptr;
HANDLE console_out = nullptr;

HANDLE std_handle(DWORD which) {
  HANDLE h = plat_calls.get_std_handle(which);
  return h == INVALID_HANDLE_VALUE ? nullptr : h;
}

bool is_console(HANDLE handle) {
  DWORD mode = 0;
  return handle && plat_calls.get_console_mode(handle, &mode);
}

// The console's process list holds this process alone: the system opened
// the console for it (from Explorer or a shortcut) and closes its window
// when it ends. A prompt's console also lists the shell.
bool console_of_its_own() {
  DWORD list[2];
  return plat_calls.console_processes(list, 2) == 1;
}

// True when the console shows UTF-8 from now on.
bool show_utf8() {
  const UINT before = plat_calls.get_output_cp();
  if (before == CP_UTF8) return true;
  if (before == 0 || !plat_calls.set_output_cp(CP_UTF8)) return false;
  InterlockedExchange(&code_page_before, static_cast<LONG>(before));
  return true;
}

const size_t CONSOLE_BUFFER = 64 * 1024;

void to_console_stream(int fd) {
  FILE* stream = fd == 1 ? stdout : stderr;
  fflush(stream);
  binary_fd[fd] = _setmode(fd, _O_BINARY) == _O_TEXT;
  setvbuf(stream, nullptr, _IOFBF, CONSOLE_BUFFER);
}

// The question on the console alone, then one key from its input: a key
// typed before the question does not answer it. The read has no line
// input, no echo and no processing, so Ctrl-C too is a key here: the run is
// over, and its exit status stays.
void ask_for_key() {
  DWORD done = 0;
  plat_calls.write_console(console_out, CLOSE_QUESTION, wcslen(CLOSE_QUESTION), &done);
  plat_calls.flush_console_input(console_in);
  DWORD mode = 0;
  const bool switched = plat_calls.get_console_mode(console_in, &mode) &&
                        plat_calls.set_console_mode(
                            console_in, mode & ~static_cast<DWORD>(
                                                   ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT |
                                                   ENABLE_PROCESSED_INPUT |
                                                   ENABLE_VIRTUAL_TERMINAL_INPUT));
  // Any key but Shift, Ctrl, Alt or a lock key alone, as getch counts keys.
  OS_KEYS keys;
  keys.from = OS_KEYS::CONSOLE;
  keys.input = as_value(console_in);
  OS_KEY_EVENT event;
  while (os_console_event(keys, event) && key_of_event(event) == KEY_NONE) {
  }
  if (switched) plat_calls.set_console_mode(console_in, mode);
}

void put_back_code_page() {
  if (!code_page_before) return;
  fflush(stdout);
  fflush(stderr);
  const UINT before = static_cast<UINT>(InterlockedExchange(&code_page_before, 0));
  if (before) plat_calls.set_output_cp(before);
}

}  // namespace

void plat_win32_console_begin() {
  if (InterlockedExchange(&console_begun, 1)) return;
  console_in = std_handle(STD_INPUT_HANDLE);
  console_out = std_handle(STD_OUTPUT_HANDLE);
  const bool out_console = is_console(console_out);
  const bool err_console = is_console(std_handle(STD_ERROR_HANDLE));
  if ((out_console || err_console) && show_utf8()) {
    watch_console_events();  // a Ctrl-C or a close puts the code page back
    if (out_console) to_console_stream(1);
    if (err_console) to_console_stream(2);
  }
  ask_at_end = out_console && is_console(console_in) && console_of_its_own();
}

void plat_win32_console_end(bool ask) {
  if (!InterlockedExchange(&console_begun, 0)) return;
  fflush(stdout);
  fflush(stderr);
  if (ask && ask_at_end) ask_for_key();
  put_back_code_page();
  for (int fd = 1; fd <= 2; ++fd) {
    if (binary_fd[fd]) _setmode(fd, _O_TEXT);
    binary_fd[fd] = false;
  }
  ask_at_end = false;
}

bool plat_console_of_its_own() { return ask_at_end; }
