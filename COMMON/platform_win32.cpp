// The platform layer for Windows: the clock, the heap figures, the screen
// reset through the console, DOS names through the wide API (UTF-8 inside the
// program), real drive letters and DOSDRIVE_ folders, the current directory
// of each drive, find-first/find-next over FindFirstFileW, console keys, the
// copy command and saving over a file.
//
// The choices this layer makes where the interface leaves them to the
// platform are written beside each function; platform.h's words about
// POSIX ("lstat", "umask", "symbolic link", signals) have their Windows
// counterparts here.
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
#include <sddl.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "os.h"
#include "platform_win32.h"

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
int sys_discard_file(void* handle) {
  FILE_DISPOSITION_INFO info = {TRUE};
  return SetFileInformationByHandle(handle, FileDispositionInfo, &info, sizeof info);
}
void* sys_find_first(const wchar_t* pattern, WIN32_FIND_DATAW* data) {
  return FindFirstFileExW(pattern, FindExInfoBasic, data, FindExSearchNameMatch, nullptr,
                          FIND_FIRST_EX_LARGE_FETCH);
}
int sys_find_next(void* find, WIN32_FIND_DATAW* data) { return FindNextFileW(find, data); }
int sys_find_close(void* find) { return FindClose(find); }
int sys_set_cwd(const wchar_t* path) { return SetCurrentDirectoryW(path); }
DWORD sys_get_cwd(DWORD size, wchar_t* buffer) { return GetCurrentDirectoryW(size, buffer); }
void* sys_create_mutex(void* attributes, const wchar_t* name, DWORD access) {
  return CreateMutexExW(static_cast<SECURITY_ATTRIBUTES*>(attributes), name, 0, access);
}
DWORD sys_wait(void* handle, DWORD milliseconds) {
  return WaitForSingleObject(handle, milliseconds);
}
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

}  // namespace

#define PLAT_CALL_DEFAULT(KIND, name, result, params, args, failed, error, how) sys_##name,
constinit PLAT_CALLS plat_calls = {PLAT_WIN32_CALLS(PLAT_CALL_DEFAULT)};
#undef PLAT_CALL_DEFAULT

void* plat_alloc(size_t size) { return plat_calls.alloc(size); }

// ---- Exit -----------------------------------------------------------------------

namespace {

void (*final_step)() = nullptr;

void run_final_step() {
  void (*step)() = final_step;
  final_step = nullptr;
  if (step) step();
}

// The run-time runs exit functions last registered first. A C initializer
// (the .CRT$XI table) runs before any C++ start-up code of the program, so
// the registration made here is the first of all and its call the last. A
// destructor function would not do: MinGW registers the call of those only
// once the C++ start-up code has run, after that code's own atexit calls.
int register_final_step() { return atexit(run_final_step) == 0 ? 0 : 1; }

}  // namespace

extern "C" {
__attribute__((section(".CRT$XIU"),
               used)) int (*lumentor_final_exit_hook)(void) = register_final_step;
}

void plat_at_final_exit(void (*step)()) { final_step = step; }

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
  SetErrorMode(GetErrorMode() | SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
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

// ---- Names ----------------------------------------------------------------------

bool is_sep(wchar_t c) { return c == L'\\' || c == L'/'; }

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// The drive a name begins with (0 = A), or -1.
int drive_of(const wchar_t* name) {
  wchar_t c = name[0];
  if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - 32);
  return c >= L'A' && c <= L'Z' && name[1] == L':' ? c - L'A' : -1;
}

bool same_text(const wchar_t* a, size_t a_length, const wchar_t* b, size_t b_length) {
  return CompareStringOrdinal(a, static_cast<int>(a_length), b, static_cast<int>(b_length), TRUE) ==
         CSTR_EQUAL;
}

// Whether path is dir or lies below it, without regard to case.
bool is_within(const PLAT_WSTRING& path, const PLAT_WSTRING& dir) {
  if (path.size() < dir.size() || !same_text(path.data(), dir.size(), dir.data(), dir.size())) {
    return false;
  }
  return path.size() == dir.size() || is_sep(path[dir.size()]) || is_sep(dir.back());
}

// Strips the "\\?\" of a long-form path ("\\?\UNC\srv\x" is "\\srv\x").
PLAT_WSTRING short_form(const PLAT_WSTRING& path) {
  if (path.compare(0, 8, L"\\\\?\\UNC\\") == 0) return L"\\\\" + path.substr(8);
  if (path.compare(0, 4, L"\\\\?\\") == 0) return path.substr(4);
  return path;
}

// The form handed to the system: a path too long for the classic limit
// takes the "\\?\" prefix (the path is normalised already, as that form
// needs); every other keeps its Windows meaning.
PLAT_WSTRING api_form(const PLAT_WSTRING& path) {
  if (path.size() < MAX_PATH - 12 || path.compare(0, 4, L"\\\\?\\") == 0) return path;
  if (path.compare(0, 2, L"\\\\") == 0) return L"\\\\?\\UNC\\" + path.substr(2);
  return L"\\\\?\\" + path;
}

// Appends one component, or takes one away for "..": never above the root.
void walk(PLAT_WSTRING& rel, const wchar_t* comp, size_t length) {
  if (length == 1 && comp[0] == L'.') return;
  if (length == 2 && comp[0] == L'.' && comp[1] == L'.') {
    const size_t last = rel.rfind(L'\\');
    rel.erase(last == PLAT_WSTRING::npos ? 0 : last);
    return;
  }
  if (!rel.empty()) rel += L'\\';
  rel.append(comp, length);
}

void walk_all(PLAT_WSTRING& rel, const wchar_t* p) {
  while (*p) {
    while (is_sep(*p)) ++p;
    const wchar_t* start = p;
    while (*p && !is_sep(*p)) ++p;
    if (p > start) walk(rel, start, static_cast<size_t>(p - start));
  }
}

// A full path split at its root: "C:" or "\\srv\share" (no separator after
// it) and the components below, joined by "\".
struct ROOTED {
  PLAT_WSTRING root;
  PLAT_WSTRING rel;
  PLAT_WSTRING path() const { return rel.empty() ? root + L"\\" : root + L"\\" + rel; }
};

// Splits a full path of the system (as GetCurrentDirectoryW or
// GetFinalPathNameByHandleW give it). False for one of neither form.
bool split_full(const PLAT_WSTRING& full, ROOTED& out) {
  const PLAT_WSTRING path = short_form(full);
  const wchar_t* p = path.c_str();
  if (drive_of(p) >= 0) {
    out.root.assign(p, 2);
    p += 2;
  } else if (is_sep(p[0]) && is_sep(p[1])) {
    const wchar_t* server = p + 2;
    const wchar_t* end = server;
    while (*end && !is_sep(*end)) ++end;
    if (end == server || !*end) return false;
    const wchar_t* share_end = end + 1;
    while (*share_end && !is_sep(*share_end)) ++share_end;
    if (share_end == end + 1) return false;
    out.root.assign(L"\\\\");
    out.root.append(server, static_cast<size_t>(end - server));
    out.root += L'\\';
    out.root.append(end + 1, static_cast<size_t>(share_end - end - 1));
    p = share_end;
  } else {
    return false;
  }
  out.rel.clear();
  walk_all(out.rel, p);
  return true;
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

// ---- Drives ---------------------------------------------------------------------

// A drive letter is the real drive, unless DOSDRIVE_<LETTER> names a folder:
// then the folder stands for it, read afresh whenever the drive is named (a
// relative folder is taken from the current directory then). A variable
// that is set but empty counts as unset: Windows' "set X=" removes it.
// What the layer keeps of a drive is its own current directory.
struct DRIVE {
  bool dir_known = false;
  PLAT_WSTRING root;  // the root the directory was set on: another starts anew
  PLAT_WSTRING dir;   // below the root
};

union DRIVE_TABLE {
  DRIVE drive[26];
  constexpr DRIVE_TABLE() : drive() {}
  ~DRIVE_TABLE() {}  // never torn down: exit functions may still name a drive
};
constinit DRIVE_TABLE drives;

bool read_mapping(int d, PLAT_WSTRING& folder) {
  wchar_t var[] = L"DOSDRIVE_X";
  var[9] = static_cast<wchar_t>(L'A' + d);
  wchar_t small[MAX_PATH];
  DWORD n = plat_calls.get_env(var, small, MAX_PATH);
  if (n == 0) return false;
  PLAT_WSTRING value;
  if (n < MAX_PATH) {
    value.assign(small, n);
  } else {
    value.resize(n);
    const DWORD got = plat_calls.get_env(var, value.data(), n);
    if (got == 0 || got >= n) return false;
    value.resize(got);
  }
  const DWORD full = plat_calls.full_path(value.c_str(), 0, nullptr);
  if (full == 0) return false;
  folder.resize(full);
  const DWORD got = plat_calls.full_path(value.c_str(), full, folder.data());
  if (got == 0 || got >= full) return false;
  folder.resize(got);
  ROOTED split;
  if (!split_full(folder, split)) return false;
  folder = split.rel.empty() ? split.root : split.root + L"\\" + split.rel;
  return true;
}

// The root of drive d (0 = A); false for a drive that does not exist: no
// folder set for it and no such drive on the system. The question asked of a
// real drive (GetDriveTypeW) does not touch its medium.
bool drive_root(int d, PLAT_WSTRING& root, bool* mapped = nullptr) {
  quiet_drive_errors();
  if (d < 0 || d > 25) return false;
  const bool folder = read_mapping(d, root);
  if (!folder) {
    const wchar_t name[] = {static_cast<wchar_t>(L'A' + d), L':', L'\\', 0};
    const UINT type = plat_calls.drive_type(name);
    if (type == DRIVE_NO_ROOT_DIR || type == DRIVE_UNKNOWN) return false;
    root.assign(name, 2);
  }
  if (mapped) *mapped = folder;
  return true;
}

// The current directory of a drive that is not the current one, below its
// root. A real drive starts where the command interpreter left it (its
// "=X:" variable), every other at its root; so does a drive that stands
// for another folder than when its directory was set.
PLAT_WSTRING drive_dir(int d) {
  DRIVE& drive = drives.drive[d];
  PLAT_WSTRING root;
  bool mapped = true;
  if (!drive_root(d, root, &mapped)) return PLAT_WSTRING();
  if (drive.dir_known && drive.root == root) return drive.dir;
  drive.dir.clear();
  const wchar_t var[] = {L'=', static_cast<wchar_t>(L'A' + d), L':', 0};
  wchar_t value[MAX_PATH];
  const DWORD n = plat_calls.get_env(var, value, MAX_PATH);
  ROOTED split;
  if (!mapped && n > 0 && n < MAX_PATH && split_full(PLAT_WSTRING(value, n), split) &&
      drive_of(split.root.c_str()) == d) {
    drive.dir = split.rel;
  }
  drive.root = root;
  drive.dir_known = true;
  return drive.dir;
}

void set_drive_dir(int d, const PLAT_WSTRING& root, const PLAT_WSTRING& dir) {
  drives.drive[d].root = root;
  drives.drive[d].dir = dir;
  drives.drive[d].dir_known = true;
}

// The drive this layer counts as current: at first the drive of the
// directory the program started in (2, C:, when that has no letter).
int16_t current_drive = -1;

// Where the program is: the current drive with its root, and the current
// directory below it. The directory is the process's own, so that a change
// made around this layer is seen; a mapped current drive holds as long as
// that directory lies in its folder, else the drive is the letter of the
// directory itself.
struct PLACE {
  int16_t drive;  // -1 for a directory on a share without a letter
  ROOTED at;
};

bool current_place(PLACE& place) {
  PLAT_WSTRING cwd;
  ROOTED split;
  if (!get_cwd(cwd) || !split_full(cwd, split)) return false;
  const int letter = drive_of(split.root.c_str());
  if (current_drive < 0) current_drive = static_cast<int16_t>(letter >= 0 ? letter : 2);
  PLAT_WSTRING root;
  bool mapped = false;
  const PLAT_WSTRING full = split.path();
  if (drive_root(current_drive, root, &mapped) && mapped && is_within(full, root)) {
    place.drive = current_drive;
    place.at.root = root;
    place.at.rel.clear();
    walk_all(place.at.rel, full.c_str() + root.size());
    return true;
  }
  place.drive = static_cast<int16_t>(letter);
  place.at = split;
  return true;
}

// A DOS name made a full path of the system: "\" and "/" separate; "X:" is
// drive X's root ("X:\...") or its current directory ("X:..."); a leading
// separator is the current drive's root, two begin a share (\\srv\share);
// anything else is below the current directory. "." and ".." are taken
// apart here, never above the root, so no name leaves its drive.
struct RESOLVED {
  int16_t drive;  // -1 for a share without a letter
  ROOTED at;
  PLAT_WSTRING path() const { return at.path(); }
  PLAT_WSTRING api() const { return api_form(at.path()); }
};

bool resolve(const char* name, RESOLVED& out) {
  quiet_drive_errors();
  PLAT_WSTRING wide;
  if (!to_wide(name, wide)) return false;
  const wchar_t* p = wide.c_str();
  const int d = drive_of(p);
  if (d >= 0) {
    if (!drive_root(d, out.at.root)) return false;
    out.drive = static_cast<int16_t>(d);
    p += 2;
    out.at.rel.clear();
    if (!is_sep(*p)) {
      PLACE here;
      if (!current_place(here)) return false;
      out.at.rel = here.drive == d ? here.at.rel : drive_dir(d);
    }
  } else if (is_sep(p[0]) && is_sep(p[1])) {
    if (!split_full(wide, out.at)) return false;
    out.drive = -1;
    return true;
  } else {
    PLACE here;
    if (!current_place(here)) return false;
    out.drive = here.drive;
    out.at.root = here.at.root;
    out.at.rel.clear();
    if (!is_sep(*p)) out.at.rel = here.at.rel;
  }
  walk_all(out.at.rel, p);
  return true;
}

bool get_attributes(const PLAT_WSTRING& path, WIN32_FILE_ATTRIBUTE_DATA& data) {
  return plat_calls.attributes(api_form(path).c_str(), &data) != 0;
}

bool is_directory(const PLAT_WSTRING& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  return get_attributes(path, data) && (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

uint64_t file_id(const BY_HANDLE_FILE_INFORMATION& info) {
  return (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
}

uint64_t as_u64(const FILETIME& t) {
  return (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

}  // namespace

// ---- Clock -----------------------------------------------------------------

// Local time from GetLocalTime; hundredths are its milliseconds cut to 10.
void plat_gettime(PLAT_TIME* time) {
  SYSTEMTIME now;
  GetLocalTime(&now);
  time->hour = static_cast<int16_t>(now.wHour);
  time->minute = static_cast<int16_t>(now.wMinute);
  time->second = static_cast<int16_t>(now.wSecond);
  time->hundredth = static_cast<int16_t>(now.wMilliseconds / 10);
}

void plat_getdate(PLAT_DATE* date) {
  SYSTEMTIME now;
  GetLocalTime(&now);
  date->day = static_cast<int16_t>(now.wDay);
  date->month = static_cast<int16_t>(now.wMonth);
  date->year = static_cast<int16_t>(now.wYear);
}

// ---- Heap figures ----------------------------------------------------------

// The C run-time's own heap walk (_heapwalk; the run-time allocates from the
// process heap): entries in use and free entries summed. The walk is known
// when it runs to its end; a heap it cannot walk leaves the figures unknown.
namespace {

struct HEAP_FIGURES {
  bool known;
  uint64_t used, free;
};

HEAP_FIGURES heap_figures() {
  _HEAPINFO entry;
  entry._pentry = nullptr;
  uint64_t used = 0, free = 0;
  int status;
  while ((status = _heapwalk(&entry)) == _HEAPOK) {
    if (entry._useflag == _USEDENTRY) {
      used += entry._size;
    } else {
      free += entry._size;
    }
  }
  return {status == _HEAPEND, used, free};
}

}  // namespace

// 2 (sound) when the walk runs to its end, else 1 (no figures).
int16_t plat_heap_check() { return heap_figures().known ? 2 : 1; }

uint64_t plat_heap_used() { return heap_figures().used; }

uint64_t plat_mem_free() { return heap_figures().free; }

// There is no far heap here either: always empty (1).
int16_t plat_far_heap_check() { return 1; }

// ---- System errors ---------------------------------------------------------

// The run-time's own _sys_nerr (43 for msvcrt.dll): strerror has a message
// for every number below it.
int plat_sys_nerr() { return _sys_nerr; }

// ---- Console ---------------------------------------------------------------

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
    if (GetConsoleScreenBufferInfo(console, &info)) {
      const WORD plain = FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE;
      const DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
      const COORD home = {0, 0};
      DWORD done;
      SetConsoleTextAttribute(console, plain);
      FillConsoleOutputCharacterW(console, L' ', cells, home, &done);
      FillConsoleOutputAttribute(console, plain, cells, home, &done);
      SetConsoleCursorPosition(console, home);
    }
    plat_calls.close_handle(console);
  }
  SetLastError(saved_error);
  errno = saved_errno;
}

// ---- Paths, files and directory search ------------------------------------------

// The full path of the name (UTF-8, "\" between components): the file
// system finds a name whatever its case, so every component keeps the
// spelling given. A trailing separator given is kept. False for a drive that
// does not exist, a name that is no valid UTF-8, a current directory that
// cannot be read, and when no memory is left.
bool plat_resolve_path(const char* name, PLAT_STRING& path) {
  try {
    RESOLVED r;
    if (!resolve(name, r) || !to_utf8(r.path(), path)) return false;
    const size_t length = strlen(name);
    if (length > 0 && (name[length - 1] == '\\' || name[length - 1] == '/') &&
        path.back() != '\\') {
      path += '\\';
    }
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

namespace {

// What a stream's mode asks of CreateFileW and of the run-time. "t" and no
// letter are text mode (CR LF on disk, LF in the program), as on DOS; "b"
// is binary.
struct OPEN_MODE {
  DWORD access, disposition;
  int flags;    // _open_osfhandle's
  char crt[4];  // _fdopen's
  bool writes;
};

bool open_mode(const char* mode, OPEN_MODE& m) {
  const bool plus = strchr(mode, '+') != nullptr;
  const bool binary = strchr(mode, 'b') != nullptr;
  switch (mode[0]) {
    case 'r':
      m.access = GENERIC_READ | (plus ? GENERIC_WRITE : 0);
      m.disposition = OPEN_EXISTING;
      m.flags = plus ? _O_RDWR : _O_RDONLY;
      break;
    case 'w':
      m.access = GENERIC_WRITE | (plus ? GENERIC_READ : 0);
      m.disposition = strchr(mode, 'x') ? CREATE_NEW : CREATE_ALWAYS;
      m.flags = plus ? _O_RDWR : _O_WRONLY;
      break;
    case 'a':
      m.access = GENERIC_WRITE | (plus ? GENERIC_READ : 0);
      m.disposition = OPEN_ALWAYS;
      m.flags = (plus ? _O_RDWR : _O_WRONLY) | _O_APPEND;
      break;
    default:
      return false;
  }
  m.writes = mode[0] != 'r' || plus;
  m.flags |= binary ? _O_BINARY : _O_TEXT;
  size_t n = 0;
  m.crt[n++] = mode[0];
  if (plus) m.crt[n++] = '+';
  m.crt[n++] = binary ? 'b' : 't';
  m.crt[n] = '\0';
  return true;
}

}  // namespace

// CreateFileW on the resolved name, shared for reading and writing as the
// run-time's fopen shares, then a run-time stream over it. Null when the
// name does not resolve or does not open; also for a directory, for a pipe
// (DOS never opened either as a file), and, for writing, for a file with
// the read-only attribute, whoever runs the program (an administrator's
// open would not be refused by the system everywhere).
FILE* plat_fopen(const char* name, const char* mode) {
  try {
    RESOLVED r;
    if (!resolve(name, r)) {
      errno = ENOENT;
      return nullptr;
    }
    OPEN_MODE m;
    if (!open_mode(mode, m)) {
      errno = EINVAL;
      return nullptr;
    }
    const PLAT_WSTRING path = r.api();
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (m.writes && plat_calls.attributes(path.c_str(), &data) &&
        (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY)) {
      errno = EACCES;
      return nullptr;
    }
    HANDLE file = plat_calls.create_file(path.c_str(), m.access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                         m.disposition, FILE_ATTRIBUTE_NORMAL);
    if (file == INVALID_HANDLE_VALUE) {
      set_errno_from_last_error();
      return nullptr;
    }
    if (plat_calls.file_type(file) == FILE_TYPE_PIPE) {
      plat_calls.close_handle(file);
      errno = ENXIO;
      return nullptr;
    }
    FILE* stream = plat_calls.open_stream(file, m.flags, m.crt);
    if (!stream && errno == 0) errno = EMFILE;
    return stream;
  } catch (const std::bad_alloc&) {
    errno = ENOMEM;
    return nullptr;
  }
}

// The volume's serial number and the file's index (GetFileInformationByHandle).
bool plat_stream_id(FILE* stream, PLAT_FILE_ID* id) {
  if (!stream) return false;
  const intptr_t handle = _get_osfhandle(_fileno(stream));
  if (handle == -1 || handle == -2) return false;
  BY_HANDLE_FILE_INFORMATION info;
  if (!plat_calls.file_info(as_handle(handle), &info)) return false;
  id->device = info.dwVolumeSerialNumber;
  id->file = file_id(info);
  return true;
}

// The current drive's directory is the process's own (SetCurrentDirectoryW);
// a name on another drive sets that drive's directory, kept by this layer.
bool plat_chdir(const char* name) {
  try {
    RESOLVED r;
    if (!resolve(name, r) || !is_directory(r.path())) return false;
    PLACE here;
    if (!current_place(here)) return false;
    if (r.drive >= 0 && r.drive != here.drive) {
      set_drive_dir(r.drive, r.at.root, r.at.rel);
      return true;
    }
    return plat_calls.set_cwd(r.api().c_str()) != 0;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// ---- Current directory and drive ------------------------------------------------

// Windows has no handle to make current again (no fchdir): the full path is
// kept, which the system accepts whatever its length.
bool plat_cwd_save(PLAT_CWD* saved) {
  try {
    saved->handle = -1;
    saved->path.clear();
    saved->drive = plat_getdisk();
    saved->on_drive = false;
    PLACE here;
    PLAT_WSTRING root;
    bool mapped = false;
    if (current_place(here) && here.drive >= 0 && drive_root(here.drive, root, &mapped)) {
      saved->on_drive = mapped;
    }
    PLAT_WSTRING cwd;
    return get_cwd(cwd) && to_utf8(cwd, saved->path);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool plat_cwd_restore(const PLAT_CWD* saved) {
  try {
    PLAT_WSTRING path;
    if (saved->path.empty() || !to_wide(saved->path.c_str(), path)) return false;
    if (!plat_calls.set_cwd(api_form(path).c_str())) return false;
    current_drive = saved->drive;
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

void plat_cwd_release(PLAT_CWD* saved) {
  saved->handle = -1;
  saved->path.clear();
}

// Before any change, the drive of the directory the program started in (2,
// C:, for a start on a share without a letter).
int16_t plat_getdisk() {
  try {
    PLACE here;
    if (current_place(here)) return here.drive >= 0 ? here.drive : 2;
  } catch (const std::bad_alloc&) {
  }
  return current_drive >= 0 ? current_drive : 2;
}

// Makes the drive's own current directory the process's (its root when
// that directory has gone); the drive left keeps its directory. A drive that
// does not exist, or whose directory cannot be entered (no disc, not ready,
// a folder that is gone), is not ready: false, nothing changes, no dialog.
bool plat_setdisk(int16_t drive) {
  try {
    PLAT_WSTRING root;
    if (!drive_root(drive, root)) return false;
    PLACE here;
    if (!current_place(here)) return false;
    if (here.drive == drive) {
      current_drive = drive;
      return true;
    }
    ROOTED target{root, drive_dir(drive)};
    if (!target.rel.empty() && !is_directory(target.path())) target.rel.clear();
    if (!plat_calls.set_cwd(api_form(target.path()).c_str())) return false;
    if (here.drive >= 0) set_drive_dir(here.drive, here.at.root, here.at.rel);
    set_drive_dir(drive, root, target.rel);
    current_drive = drive;
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// ---- Directory search ----------------------------------------------------------

namespace {

struct FIND_STATE {
  HANDLE find = INVALID_HANDLE_VALUE;
  WIN32_FIND_DATAW data;
  bool pending = false;  // data holds an entry not yet looked at
  PLAT_WSTRING dir;      // the listed directory's full path
  PLAT_STRING wild;
  uint8_t set = 0;
  int stage = 0;  // 0: ".", 1: "..", 2: the listing
  bool root = false;
};

const DWORD DOS_ATTRIBUTES = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                             FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DIRECTORY |
                             FILE_ATTRIBUTE_ARCHIVE;

// The real attribute byte. A reparse point (a link, a junction) to a
// directory loses the directory bit: it is returned only to a search that
// asks for directories, and is never a plain directory, so no search walks
// through it.
bool take(FIND_STATE* s, const wchar_t* name, DWORD attributes, const FILETIME& written,
          uint64_t size, PLAT_FFBLK* block) {
  PLAT_STRING utf8;
  if (!to_utf8(name, wcslen(name), utf8) || utf8.size() >= sizeof block->name) return false;
  if (!plat_wildmatch(s->wild.c_str(), utf8.c_str())) return false;
  uint8_t attrib = static_cast<uint8_t>(attributes & DOS_ATTRIBUTES);
  const bool linked_dir =
      (attributes & FILE_ATTRIBUTE_REPARSE_POINT) && (attributes & FILE_ATTRIBUTE_DIRECTORY);
  if (linked_dir) attrib = static_cast<uint8_t>(attrib & ~PLAT_FA_DIREC);
  if ((attrib & ~(PLAT_FA_RDONLY | PLAT_FA_ARCH)) & ~s->set) return false;
  if (linked_dir && !(s->set & PLAT_FA_DIREC)) return false;
  memcpy(block->name, utf8.c_str(), utf8.size() + 1);
  block->attrib = attrib;
  FILETIME local;
  WORD date = 0, time = 0;
  if (!FileTimeToLocalFileTime(&written, &local) || !FileTimeToDosDateTime(&local, &date, &time)) {
    date = time = 0;
  }
  block->date = date;
  block->time = time;
  const bool sized = !(attributes & FILE_ATTRIBUTE_DIRECTORY);
  block->size = !sized ? 0 : size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(size);
  return true;
}

// "." and ".." as DOS returns them, first; a drive's root has neither.
// Their attribute byte is that of a FAT directory's own entries, 0x10 and
// nothing else, whatever the directories' attributes (the root of a real
// drive, the parent of a first-level directory, is hidden and system on
// Windows); their time is the listed directory's.
bool take_dot(FIND_STATE* s, bool parent, PLAT_FFBLK* block) {
  if (s->root) return false;
  WIN32_FILE_ATTRIBUTE_DATA data;
  FILETIME written = {0, 0};
  if (get_attributes(s->dir, data)) written = data.ftLastWriteTime;
  return take(s, parent ? L".." : L".", FILE_ATTRIBUTE_DIRECTORY, written, 0, block);
}

bool is_dot_name(const wchar_t* name) {
  return (name[0] == L'.' && name[1] == 0) || (name[0] == L'.' && name[1] == L'.' && name[2] == 0);
}

void release(FIND_STATE* s) {
  if (s->find != INVALID_HANDLE_VALUE) plat_calls.find_close(s->find);
  s->~FIND_STATE();
  ::operator delete[](static_cast<void*>(s));
}

int16_t next_entry(PLAT_FFBLK* block) {
  FIND_STATE* s = static_cast<FIND_STATE*>(block->handle);
  try {
    while (s->stage < 2) {
      if (take_dot(s, s->stage++ == 1, block)) return 0;
    }
    for (;;) {
      if (!s->pending) {
        if (s->find == INVALID_HANDLE_VALUE || !plat_calls.find_next(s->find, &s->data)) break;
      }
      s->pending = false;
      const WIN32_FIND_DATAW& d = s->data;
      if (is_dot_name(d.cFileName)) continue;
      const uint64_t size = (static_cast<uint64_t>(d.nFileSizeHigh) << 32) | d.nFileSizeLow;
      if (take(s, d.cFileName, d.dwFileAttributes, d.ftLastWriteTime, size, block)) return 0;
    }
  } catch (const std::bad_alloc&) {
    plat_findclose(block);
    return ENOMEM;
  }
  plat_findclose(block);
  return ENOENT;
}

}  // namespace

// FindFirstFileExW/FindNextFileW over the whole directory ("dir\*"), each
// name matched with plat_wildmatch; the attributes are the file system's
// own. 0 when an entry was found, else a positive error number: ENOENT when
// none matches or the directory does not exist, ENODEV for a drive that is
// not ready, ENOMEM when no memory is left.
int16_t plat_findfirst(const char* pattern, PLAT_FFBLK* block, uint8_t attrib) {
  block->handle = nullptr;
  try {
    const char* last = nullptr;
    for (const char* p = pattern; *p; ++p) {
      if (*p == '\\' || *p == '/') last = p;
    }
    PLAT_STRING dir_part;
    const char* wild = pattern;
    if (last) {
      dir_part.assign(pattern, static_cast<size_t>(last + 1 - pattern));
      wild = last + 1;
    } else if (pattern[0] && pattern[1] == ':') {
      dir_part.assign(pattern, 2);
      wild = pattern + 2;
    }
    RESOLVED r;
    if (!resolve(dir_part.c_str(), r)) return ENODEV;
    void* memory = plat_alloc(sizeof(FIND_STATE));
    if (!memory) return ENOMEM;
    FIND_STATE* s = new (memory) FIND_STATE;
    block->handle = s;
    s->set = attrib;
    s->wild = wild;
    s->root = r.at.rel.empty();
    s->dir = r.path();
    if (s->root) s->dir.pop_back();  // "C:" or the folder, "\..." appended to it
    const PLAT_WSTRING listing = api_form(s->dir + L"\\*");
    s->find = plat_calls.find_first(listing.c_str(), &s->data);
    if (s->find == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      const bool missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
                           error == ERROR_NO_MORE_FILES;
      if (!missing) {
        plat_findclose(block);
        return static_cast<int16_t>(errno_of(error));
      }
      if (!is_directory(s->dir + L"\\")) {
        plat_findclose(block);
        return ENOENT;
      }
    } else {
      s->pending = true;
    }
    return next_entry(block);
  } catch (const std::bad_alloc&) {
    plat_findclose(block);
    return ENOMEM;
  }
}

int16_t plat_findnext(PLAT_FFBLK* block) {
  if (!block->handle) return ENOENT;
  return next_entry(block);
}

void plat_findclose(PLAT_FFBLK* block) {
  FIND_STATE* s = static_cast<FIND_STATE*>(block->handle);
  if (!s) return;
  block->handle = nullptr;
  release(s);
}

// ---- Console events: keys, Ctrl-C, and saves under way --------------------------

namespace {

// The console's input mode as it was before a key read, for the handler too.
HANDLE console_input = nullptr;
DWORD console_mode_before = 0;
volatile LONG console_switched = 0;

// Saves under way, and a Ctrl-C or Ctrl-Break that came meanwhile.
volatile LONG saves_under_way = 0;
volatile LONG interrupt_held = 0;

void restore_console() {
  if (InterlockedExchange(&console_switched, 0)) {
    SetConsoleMode(console_input, console_mode_before);
  }
}

// Runs on a thread of its own when the console sends an event. The console
// is put back first in every case. Ctrl-C and Ctrl-Break during a save are
// held until the save ends (the file whole or the temporary file gone);
// closing the window, logging off or shutting down waits for the save (the
// system allows a few seconds). Then the system's own handling ends the
// program, as it would have without this handler.
BOOL WINAPI on_console_event(DWORD event) {
  restore_console();
  if (saves_under_way > 0) {
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
      InterlockedExchange(&interrupt_held, 1);
      return TRUE;
    }
    for (int i = 0; i < 400 && saves_under_way > 0; ++i) Sleep(10);
  }
  return FALSE;
}

void watch_console_events() {
  static bool installed = false;
  if (!installed) installed = SetConsoleCtrlHandler(on_console_event, TRUE) != 0;
}

}  // namespace

void os_hold_interrupts() {
  watch_console_events();
  InterlockedIncrement(&saves_under_way);
}

// An interrupt held back during the saves ends the program now, with the
// status the system gives a program ended by Ctrl-C.
void os_release_interrupts() {
  if (InterlockedDecrement(&saves_under_way) == 0 && InterlockedExchange(&interrupt_held, 0)) {
    fflush(nullptr);
    ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
  }
}

namespace {

const int KEY_NONE = -1;

// A key typed more than once while held down comes back once per getch.
int pending_key = KEY_NONE;
int pending_count = 0;

int console_key(HANDLE input) {
  for (;;) {
    INPUT_RECORD record;
    DWORD read = 0;
    if (!ReadConsoleInputW(input, &record, 1, &read) || read == 0) return KEY_NONE;
    if (record.EventType != KEY_EVENT) continue;
    const KEY_EVENT_RECORD& k = record.Event.KeyEvent;
    const PLAT_KEY_EVENT event = {k.bKeyDown != 0, k.wRepeatCount, k.wVirtualKeyCode,
                                  k.uChar.UnicodeChar, k.dwControlKeyState};
    const int key = plat_win32_decode_key(event);
    if (key == KEY_NONE) continue;
    if (event.repeat > 1) {
      pending_key = key;
      pending_count = event.repeat - 1;
    }
    return key;
  }
}

}  // namespace

int plat_win32_decode_key(const PLAT_KEY_EVENT& event) {
  if (!event.down) return KEY_NONE;
  switch (event.virtual_key) {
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
      return KEY_NONE;
    default:
      break;
  }
  const DWORD alt = LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED;
  const DWORD ctrl = LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED;
  if ((event.control_keys & alt) && !(event.control_keys & ctrl)) return PLAT_KEY_UNKNOWN;
  if (event.character == 0 || event.character >= 128) return PLAT_KEY_UNKNOWN;
  return event.character;
}

unsigned long plat_win32_key_read_mode(unsigned long mode) {
  return (mode | ENABLE_PROCESSED_INPUT) &
         ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_VIRTUAL_TERMINAL_INPUT);
}

// A console: key events (ReadConsoleInputW), in plat_win32_key_read_mode for
// this read only; the console handler puts the mode back first on Ctrl-C or
// close. A pipe or a file: each byte is a key. End of input, or a read that
// fails, answers 'Q'.
int plat_getch() {
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  int key = KEY_NONE;
  if (pending_count > 0) {
    fflush(stdout);
    --pending_count;
    key = pending_key;
  } else if (input && input != INVALID_HANDLE_VALUE && GetConsoleMode(input, &mode)) {
    watch_console_events();
    console_input = input;
    console_mode_before = mode;
    // No echo before the prompt shows, so a key pressed at once is not echoed.
    if (SetConsoleMode(input, plat_win32_key_read_mode(mode))) {
      InterlockedExchange(&console_switched, 1);
    }
    fflush(stdout);
    key = console_key(input);
    restore_console();
  } else {
    fflush(stdout);
    unsigned char c;
    DWORD read = 0;
    if (input && input != INVALID_HANDLE_VALUE && plat_calls.read_file(input, &c, 1, &read) &&
        read == 1) {
      key = c;
    }
  }
  return key < 0 ? 'Q' : key;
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
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  DWORD size = 0;
  const bool ok = GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size) != 0;
  CloseHandle(token);
  return ok;
}

// A block of the system's (LocalAlloc), freed when it goes.
struct LOCAL_BLOCK {
  void* block = nullptr;
  LOCAL_BLOCK() = default;
  LOCAL_BLOCK(const LOCAL_BLOCK&) = delete;
  LOCAL_BLOCK& operator=(const LOCAL_BLOCK&) = delete;
  ~LOCAL_BLOCK() { LocalFree(block); }
};

// An entry of dir as the system is handed it: its full path, in the long
// form where it is too long for the classic limit.
bool entry_path(const OS_DIR& dir, const PLAT_STRING& name, PLAT_WSTRING& path) {
  PLAT_STRING full = dir.path;
  if (name != ".") {
    if (!full.empty() && !is_sep(static_cast<wchar_t>(full.back()))) full += '\\';
    full += name;
  }
  if (!to_wide(full.c_str(), path)) return false;
  path = api_form(path);
  return true;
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
    entry.kind = plat_calls.file_type(file) == FILE_TYPE_DISK ? OS_KIND::FILE : OS_KIND::OTHER;
  }
  entry.id = {info.dwVolumeSerialNumber, file_id(info)};
  entry.size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  entry.read_only = (a & FILE_ATTRIBUTE_READONLY) != 0;
  entry.modified = static_cast<int64_t>((as_u64(info.ftLastWriteTime) - UNIX_EPOCH) / 10000000);
  return true;
}

// The owner of an open file: the user running the program, the
// Administrators group or the system, or another.
bool owner_of(HANDLE file, OS_OWNER& owner) {
  LOCAL_BLOCK descriptor;
  if (plat_calls.get_security(file, OWNER_SECURITY_INFORMATION, &descriptor.block) != 0) {
    return false;
  }
  PSID sid = nullptr;
  BOOL defaulted = FALSE;
  alignas(8) BYTE user[256];
  if (!GetSecurityDescriptorOwner(descriptor.block, &sid, &defaulted) || !sid) return false;
  if (token_user(user) && EqualSid(sid, reinterpret_cast<TOKEN_USER*>(user)->User.Sid)) {
    owner = OS_OWNER::SELF;
  } else if (IsWellKnownSid(sid, WinBuiltinAdministratorsSid) ||
             IsWellKnownSid(sid, WinLocalSystemSid)) {
    owner = OS_OWNER::ADMIN;
  } else {
    owner = OS_OWNER::OTHER;
  }
  return true;
}

// The open file's own path, links followed (GetFinalPathNameByHandleW),
// without the long form's prefix.
bool final_path_of(HANDLE file, PLAT_WSTRING& path) {
  DWORD size = MAX_PATH;
  for (int tries = 0; tries < 4; ++tries) {
    path.resize(size);
    const DWORD n = plat_calls.final_path(file, path.data(), size);
    if (n == 0) return false;
    if (n < size) {
      path.resize(n);
      path = short_form(path);
      return true;
    }
    size = n + 1;
  }
  return false;
}

// Whether the DACL holds anything of the file's own: protected from
// inheritance, or with an entry that was not inherited. A DACL that is all
// inherited is left to the new file's own inheritance.
bool dacl_is_own(void* descriptor) {
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  BOOL present = FALSE, defaulted = FALSE;
  PACL acl = nullptr;
  if (!GetSecurityDescriptorControl(descriptor, &control, &revision) ||
      !GetSecurityDescriptorDacl(descriptor, &present, &acl, &defaulted)) {
    return true;
  }
  if ((control & SE_DACL_PROTECTED) || !present || !acl) return true;
  for (DWORD i = 0; i < acl->AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(acl, i, &ace)) return true;
    if (!(static_cast<ACE_HEADER*>(ace)->AceFlags & INHERITED_ACE)) return true;
  }
  return false;
}

// Runs a primitive; a refused allocation inside it is its failure.
template <class R, class F>
R no_throw(R failure, F body) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    errno = ENOMEM;
    return failure;
  }
}

}  // namespace

const char OS_SEPARATOR = '\\';
bool os_is_separator(char c) { return c == '\\' || c == '/'; }

int64_t os_now() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  return static_cast<int64_t>((as_u64(now) - UNIX_EPOCH) / 10000000);
}

size_t os_root_length(const PLAT_STRING& path) {
  const char* p = path.c_str();
  const char c = static_cast<char>(ascii_lower(p[0]));
  if (c >= 'a' && c <= 'z' && p[1] == ':') return os_is_separator(p[2]) ? 3 : 2;
  if (!os_is_separator(p[0]) || !os_is_separator(p[1])) return 0;
  size_t end = 2;
  for (int part = 0; part < 2; ++part) {  // the server, then the share
    while (end < path.size() && !os_is_separator(path[end])) ++end;
    if (end < path.size()) ++end;
  }
  return end;
}

bool os_open_start(const PLAT_STRING& path, OS_DIR& dir) {
  return no_throw(false, [&] {
    const size_t root = os_root_length(path);
    if (root > 0) return os_open_dir(path.substr(0, root), dir);
    PLAT_WSTRING cwd;
    PLAT_STRING here;
    return get_cwd(cwd) && to_utf8(cwd, here) && os_open_dir(here, dir);
  });
}

bool os_open_dir(const PLAT_STRING& path, OS_DIR& dir) {
  return no_throw(false, [&] {
    PLAT_WSTRING wide;
    if (!to_wide(path.c_str(), wide)) return false;
    HANDLE h = plat_calls.create_file(api_form(wide).c_str(), FILE_LIST_DIRECTORY, SHARE_HELD,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    if (h == INVALID_HANDLE_VALUE) return false;
    dir.handle = as_value(h);
    OS_ENTRY e;
    if (!describe(h, e) || e.kind == OS_KIND::FILE || e.kind == OS_KIND::OTHER) {
      os_close_dir(dir);
      return false;
    }
    dir.path = path;
    while (dir.path.size() > os_root_length(dir.path) && os_is_separator(dir.path.back())) {
      dir.path.pop_back();
    }
    return true;
  });
}

bool os_open_dir_at(const OS_DIR& dir, const PLAT_STRING& name, OS_DIR& out) {
  return no_throw(false, [&] {
    PLAT_STRING path = dir.path;
    if (name == "..") {
      const size_t root = os_root_length(path);
      while (path.size() > root && !os_is_separator(path.back())) path.pop_back();
      while (path.size() > root && os_is_separator(path.back())) path.pop_back();
    } else {
      if (!os_is_separator(path.back())) path += '\\';
      path += name;
    }
    PLAT_WSTRING wide;
    if (!to_wide(path.c_str(), wide)) return false;
    HANDLE h = plat_calls.create_file(api_form(wide).c_str(), FILE_LIST_DIRECTORY, SHARE_HELD,
                                      OPEN_EXISTING, NO_FOLLOW);
    if (h == INVALID_HANDLE_VALUE) return false;
    out.handle = as_value(h);
    OS_ENTRY e;
    if (!describe(h, e) || e.kind != OS_KIND::DIRECTORY) {
      os_close_dir(out);
      return false;
    }
    out.path.swap(path);
    return true;
  });
}

void os_close_dir(OS_DIR& dir) {
  if (dir.handle != -1) plat_calls.close_handle(as_handle(dir.handle));
  dir.handle = -1;
}

bool os_entry_at(const OS_DIR& dir, const PLAT_STRING& name, OS_ENTRY& entry) {
  return no_throw(false, [&] {
    entry = OS_ENTRY();
    HANDLE h = open_entry(dir, name, FILE_READ_ATTRIBUTES, SHARE_ALL, OPEN_EXISTING, NO_FOLLOW);
    if (h == INVALID_HANDLE_VALUE) return missing(GetLastError());
    const bool ok = describe(h, entry);
    plat_calls.close_handle(h);
    return ok;
  });
}

bool os_owner_at(const OS_DIR& dir, const PLAT_STRING& name, OS_OWNER& owner) {
  return no_throw(false, [&] {
    HANDLE h = open_entry(dir, name, READ_CONTROL, SHARE_ALL, OPEN_EXISTING, NO_FOLLOW);
    if (h == INVALID_HANDLE_VALUE) return false;
    const bool ok = owner_of(h, owner);
    plat_calls.close_handle(h);
    return ok;
  });
}

bool os_read_link(const OS_DIR& dir, const PLAT_STRING& name, OS_OWNER& owner,
                  PLAT_STRING& target) {
  return no_throw(false, [&] {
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
    PLAT_WSTRING final;
    try {
      ok = ok && final_path_of(through, final) && to_utf8(final, target);
    } catch (const std::bad_alloc&) {
      ok = false;
    }
    if (through != INVALID_HANDLE_VALUE) plat_calls.close_handle(through);
    plat_calls.close_handle(link);
    return ok;
  });
}

bool os_path_within(const PLAT_STRING& path, const PLAT_STRING& dir, size_t& skip) {
  return no_throw(false, [&] {
    PLAT_WSTRING head, wdir;
    if (path.size() < dir.size() || !to_wide(path.substr(0, dir.size()).c_str(), head) ||
        !to_wide(dir.c_str(), wdir) || !same_text(head.data(), head.size(), wdir.data(), wdir.size())) {
      return false;
    }
    if (path.size() != dir.size() && !os_is_separator(path[dir.size()]) &&
        !os_is_separator(dir.back())) {
      return false;
    }
    skip = dir.size();
    return true;
  });
}

void os_each_name(const OS_DIR& dir, void (*visit)(void* context, const char* name),
                  void* context) {
  no_throw(false, [&] {
    PLAT_WSTRING pattern;
    if (!entry_path(dir, "*", pattern)) return false;
    WIN32_FIND_DATAW data;
    HANDLE find = plat_calls.find_first(pattern.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return false;
    try {
      do {
        PLAT_STRING name;
        if (to_utf8(data.cFileName, wcslen(data.cFileName), name)) visit(context, name.c_str());
      } while (plat_calls.find_next(find, &data));
    } catch (const std::bad_alloc&) {  // the listing is closed all the same
    }
    plat_calls.find_close(find);
    return true;
  });
}

// "May write in place" is an open for writing of the file itself, which
// also fails while another program holds the file open against writers.
bool os_open_in_place(const OS_DIR& dir, const PLAT_STRING& name, intptr_t& file,
                      OS_ENTRY& entry) {
  return no_throw(false, [&] {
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
  return no_throw(false, [&] {
    HANDLE h = open_entry(dir, name, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING,
                          FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN);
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
  return no_throw(OS_CREATE::FAILED, [&] {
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

// The DACL of a descriptor, or null.
PACL dacl_in(void* descriptor) {
  BOOL present = FALSE, defaulted = FALSE;
  PACL acl = nullptr;
  return GetSecurityDescriptorDacl(descriptor, &present, &acl, &defaulted) && present ? acl
                                                                                     : nullptr;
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
  if (!dacl_is_own(dacl.block)) return true;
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

bool os_flush(intptr_t file) { return plat_calls.flush_file(as_handle(file)); }

bool os_file_id(intptr_t file, PLAT_FILE_ID& id) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!plat_calls.file_info(as_handle(file), &info)) return false;
  id = {info.dwVolumeSerialNumber, file_id(info)};
  return true;
}

bool os_close(intptr_t file) { return plat_calls.close_handle(as_handle(file)); }

// One rename, written through: the target is the old file or the whole new
// one. A rename keeps a file's index, so the identity read before stands.
bool os_commit_temp(const OS_DIR& dir, intptr_t& file, const PLAT_STRING& from,
                    const PLAT_STRING& to, bool replace) {
  PLAT_WSTRING a, b;
  if (!no_throw(false, [&] { return entry_path(dir, from, a) && entry_path(dir, to, b); })) {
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
  no_throw(false, [&] {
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

// ---- The run as a whole ---------------------------------------------------------

namespace {

// Every user's run may wait on the lock and hold it, and nothing more.
const DWORD LOCK_ACCESS = SYNCHRONIZE | MUTEX_MODIFY_STATE;

// The mutex of that name, made if there is none, opened with LOCK_ACCESS
// alone: so the one another user's run made is one to wait for too. Null
// when this user may not wait on it, or the name is another kind of object.
HANDLE open_lock(const wchar_t* name) {
  PSECURITY_DESCRIPTOR everyone = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(A;;0x00100001;;;WD)",
                                                            SDDL_REVISION_1, &everyone, nullptr)) {
    return nullptr;
  }
  SECURITY_ATTRIBUTES sa = {sizeof sa, everyone, FALSE};
  HANDLE lock = plat_calls.create_mutex(&sa, name, LOCK_ACCESS);
  LocalFree(everyone);
  return lock;
}

// The user's own lock name: the shared name with the user's SID appended.
bool own_lock_name(wchar_t* name, size_t size) {
  alignas(8) BYTE user[256];
  wchar_t* sid = nullptr;
  if (!token_user(user) ||
      !ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user)->User.Sid, &sid)) {
    return false;
  }
  const size_t used = wcslen(name);
  const bool ok = swprintf(name + used, size - used, L"-%ls", sid) > 0;
  LocalFree(sid);
  return ok;
}

}  // namespace

// A named mutex for the current directory's identity (volume serial number
// and file index, so that every spelling of it and every link to it agree),
// in the session's namespace (Local\), which only processes of the
// session reach; a Global\ name would let any user of the machine take it
// first. Runs of one session on one game directory take turns, whoever runs
// them; runs in other sessions do not. It is held until the program ends;
// a run that was killed leaves it abandoned, and the next run goes on.
// A mutex of that name that this user may not wait on (made by another user
// to keep the runs apart) does not let the run go on unlocked: the user's
// own name (the SID appended) is taken instead, so that this user's runs
// still take turns. A program that holds the lock and never ends keeps the
// next run waiting, as a lock held on POSIX does.
bool plat_lock_run() {
  HANDLE dir = plat_calls.create_file(L".", FILE_READ_ATTRIBUTES, SHARE_ALL, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS);
  if (dir == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  const bool known = plat_calls.file_info(dir, &info) != 0;
  plat_calls.close_handle(dir);
  if (!known) return false;
  wchar_t name[256];
  swprintf(name, sizeof name / sizeof name[0], L"Local\\Lumentor-%08lx-%08lx%08lx",
           info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow);
  HANDLE lock = open_lock(name);
  if (!lock && own_lock_name(name, sizeof name / sizeof name[0])) lock = open_lock(name);
  if (!lock) return false;
  const DWORD waited = plat_calls.wait(lock, INFINITE);
  return waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
}

namespace {

// The console's output mode before colour escapes were switched on, put
// back at exit so that the shell's console is left as it was found.
DWORD console_output_mode = 0;
HANDLE console_output = nullptr;

void restore_output_mode() { SetConsoleMode(console_output, console_output_mode); }

bool std_handle_open(DWORD which) {
  HANDLE h = GetStdHandle(which);
  if (!h || h == INVALID_HANDLE_VALUE) return false;
  SetLastError(NO_ERROR);  // a handle of no known type leaves the last error as it was
  return plat_calls.file_type(h) != FILE_TYPE_UNKNOWN || GetLastError() == NO_ERROR;
}

}  // namespace

// A standard handle the program was started without (or a closed one) gets
// the null device, as the handle and as the run-time's descriptor 0, 1 or 2,
// so that no stream the program opens later is taken for it.
bool plat_guard_std_streams() {
  const DWORD which[3] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  bool output_open = true;
  for (int fd = 0; fd < 3; ++fd) {
    if (std_handle_open(which[fd])) continue;
    if (fd == 1) output_open = false;
    HANDLE nul =
        CreateFileW(L"NUL", fd == 0 ? GENERIC_READ : GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (nul == INVALID_HANDLE_VALUE) continue;
    const int crt = _open_osfhandle(reinterpret_cast<intptr_t>(nul),
                                    fd == 0 ? _O_RDONLY | _O_TEXT : _O_WRONLY | _O_TEXT);
    if (crt < 0) {
      CloseHandle(nul);
      continue;
    }
    if (crt != fd) {
      _dup2(crt, fd);  // a duplicate of the handle for fd; crt's own goes
      _close(crt);
    }
    SetStdHandle(which[fd], reinterpret_cast<HANDLE>(_get_osfhandle(fd)));
  }
  return output_open;
}

// A console shows colour escapes once its virtual-terminal processing is on
// (Windows 10 and later); a file, a pipe or an older console is no terminal.
bool plat_stdout_is_terminal() {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (!out || out == INVALID_HANDLE_VALUE || !GetConsoleMode(out, &mode)) return false;
  if (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) return true;
  if (!SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) return false;
  if (!console_output) {
    console_output = out;
    console_output_mode = mode;
    atexit(restore_output_mode);
  }
  return true;
}
