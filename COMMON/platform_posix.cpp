// The primitives of os.h for POSIX systems (Linux, macOS) through the table
// of platform_posix.h: the clock and heap figures, the terminal (single-key
// input, its reset, its size), paths of a case-sensitive file system,
// directory listings, files and directories opened relative to a held
// directory, ownership, permissions and extended attributes, the lock
// file, and signals: the list of those that end a program with each one's
// kind, sets of them, dispositions, the terminal's two settings (what ends
// a run over these is endings.cpp's). Besides, what only this system has: a
// mode and an access ACL's bytes read into the view of access.h and written
// back from it (the rules over the view live there).
#include "platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#if defined(__linux__) || defined(__APPLE__)
#include <sys/xattr.h>
#endif
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <utility>
#include <vector>

#include "access.h"
#include "guarded.h"
#include "os.h"
#include "platform_posix.h"
#include "sysname.h"

#if defined(__GLIBC__)
#include <malloc.h>
#elif defined(__APPLE__)
#include <malloc/malloc.h>
#endif

// ---- System calls ------------------------------------------------------------

namespace {

void* sys_alloc(size_t size) { return ::operator new[](size, std::nothrow); }
int sys_open(const char* path, int flags, unsigned mode) {
  return ::open(path, flags, static_cast<mode_t>(mode));
}
int sys_openat(int dir, const char* path, int flags, unsigned mode) {
  return ::openat(dir, path, flags, static_cast<mode_t>(mode));
}
int sys_close(int fd) { return ::close(fd); }
ptrdiff_t sys_read(int fd, void* buffer, size_t size) { return ::read(fd, buffer, size); }
ptrdiff_t sys_write(int fd, const void* buffer, size_t size) { return ::write(fd, buffer, size); }
ptrdiff_t sys_pread(int fd, void* buffer, size_t size, int64_t offset) {
  return ::pread(fd, buffer, size, static_cast<off_t>(offset));
}
int64_t sys_lseek(int fd, int64_t offset, int whence) {
  return ::lseek(fd, static_cast<off_t>(offset), whence);
}
int sys_fsync(int fd) { return ::fsync(fd); }
int sys_fstat(int fd, struct stat* st) { return ::fstat(fd, st); }
int sys_stat(const char* path, struct stat* st) { return ::stat(path, st); }
int sys_lstat(const char* path, struct stat* st) { return ::lstat(path, st); }
int sys_fstatat(int dir, const char* path, struct stat* st, int flags) {
  return ::fstatat(dir, path, st, flags);
}
int sys_fchmod(int fd, unsigned mode) { return ::fchmod(fd, static_cast<mode_t>(mode)); }
int sys_fchown(int fd, unsigned owner, unsigned group) { return ::fchown(fd, owner, group); }
#if defined(__linux__)
ptrdiff_t sys_flistxattr(int fd, char* names, size_t size) { return ::flistxattr(fd, names, size); }
ptrdiff_t sys_fgetxattr(int fd, const char* name, void* value, size_t size) {
  return ::fgetxattr(fd, name, value, size);
}
int sys_fsetxattr(int fd, const char* name, const void* value, size_t size) {
  return ::fsetxattr(fd, name, value, size, 0);
}
int sys_fremovexattr(int fd, const char* name) { return ::fremovexattr(fd, name); }
#elif defined(__APPLE__)
ptrdiff_t sys_flistxattr(int fd, char* names, size_t size) {
  return ::flistxattr(fd, names, size, 0);
}
ptrdiff_t sys_fgetxattr(int fd, const char* name, void* value, size_t size) {
  return ::fgetxattr(fd, name, value, size, 0, 0);
}
int sys_fsetxattr(int fd, const char* name, const void* value, size_t size) {
  return ::fsetxattr(fd, name, value, size, 0, 0);
}
int sys_fremovexattr(int fd, const char* name) { return ::fremovexattr(fd, name, 0); }
#else  // no extended attributes: nothing to keep
ptrdiff_t sys_flistxattr(int, char*, size_t) { return errno = ENOTSUP, -1; }
ptrdiff_t sys_fgetxattr(int, const char*, void*, size_t) { return errno = ENOTSUP, -1; }
int sys_fsetxattr(int, const char*, const void*, size_t) { return errno = ENOTSUP, -1; }
int sys_fremovexattr(int, const char*) { return errno = ENOTSUP, -1; }
#endif
int sys_renameat(int from_dir, const char* from, int to_dir, const char* to) {
  return ::renameat(from_dir, from, to_dir, to);
}
int sys_rename_noreplace(int from_dir, const char* from, int to_dir, const char* to) {
#if defined(__linux__) && defined(RENAME_NOREPLACE)
  return ::renameat2(from_dir, from, to_dir, to, RENAME_NOREPLACE);
#elif defined(__APPLE__) && defined(RENAME_EXCL)
  return ::renameatx_np(from_dir, from, to_dir, to, RENAME_EXCL);
#else
  (void)from_dir, (void)from, (void)to_dir, (void)to;
  errno = EINVAL;
  return -1;
#endif
}
int sys_linkat(int from_dir, const char* from, int to_dir, const char* to) {
  return ::linkat(from_dir, from, to_dir, to, 0);
}
int sys_mkdirat(int dir, const char* path, unsigned mode) {
  return ::mkdirat(dir, path, static_cast<mode_t>(mode));
}
int sys_unlinkat(int dir, const char* path, int flags) { return ::unlinkat(dir, path, flags); }
ptrdiff_t sys_readlinkat(int dir, const char* path, char* buffer, size_t size) {
  return ::readlinkat(dir, path, buffer, size);
}
void* sys_opendir(const char* path) { return ::opendir(path); }
void* sys_fdopendir(int fd) { return ::fdopendir(fd); }
dirent* sys_readdir(void* dir) { return ::readdir(static_cast<DIR*>(dir)); }
int sys_closedir(void* dir) { return ::closedir(static_cast<DIR*>(dir)); }
ptrdiff_t sys_getdents(int fd, void* buffer, size_t size) {
#if defined(__linux__) && defined(__GLIBC__)
  return ::getdents64(fd, buffer, size);
#else
  (void)fd, (void)buffer, (void)size;
  errno = ENOSYS;
  return -1;
#endif
}
int sys_chdir(const char* path) { return ::chdir(path); }
int sys_fchdir(int fd) { return ::fchdir(fd); }
char* sys_getcwd(char* buffer, size_t size) { return ::getcwd(buffer, size); }
// A whole-file lock without waiting, on the open file itself where the
// system has such locks (so no other descriptor's close ends it).
int sys_setlk(int fd, int type) {
  struct flock lock = {};
  lock.l_type = static_cast<short>(type);
  lock.l_whence = SEEK_SET;
#ifdef F_OFD_SETLK
  return ::fcntl(fd, F_OFD_SETLK, &lock);
#else
  return ::fcntl(fd, F_SETLK, &lock);
#endif
}
int sys_fcntl(int fd, int command, int argument) { return ::fcntl(fd, command, argument); }

// The descriptor is the stream's whole state, kept in the cookie itself, so
// a stream costs no allocation of its own.
void* fd_cookie(int fd) { return reinterpret_cast<void*>(static_cast<intptr_t>(fd)); }
int cookie_fd(void* cookie) { return static_cast<int>(reinterpret_cast<intptr_t>(cookie)); }

int cookie_close(void* cookie) { return plat_calls.close(cookie_fd(cookie)); }

#if defined(__GLIBC__)
ssize_t cookie_read(void* cookie, char* buffer, size_t size) {
  return plat_calls.read(cookie_fd(cookie), buffer, size);
}
// Writes all it can, as a file stream does. glibc takes what this returns
// for a count of bytes written and marks the stream's error when it falls
// short; a negative answer would pass for a huge count, so an error is told
// by the shortfall alone.
ssize_t cookie_write(void* cookie, const char* buffer, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ptrdiff_t n = plat_calls.write(cookie_fd(cookie), buffer + done, size - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(done);
}
int cookie_seek(void* cookie, off64_t* offset, int whence) {
  const int64_t at = plat_calls.lseek(cookie_fd(cookie), *offset, whence);
  if (at < 0) return -1;
  *offset = at;
  return 0;
}
FILE* sys_fdopen(int fd, const char* mode) {
  return fopencookie(fd_cookie(fd), mode, {cookie_read, cookie_write, cookie_seek, cookie_close});
}
#else  // the BSDs and macOS
int cookie_read(void* cookie, char* buffer, int size) {
  return static_cast<int>(plat_calls.read(cookie_fd(cookie), buffer, static_cast<size_t>(size)));
}
int cookie_write(void* cookie, const char* buffer, int size) {
  return static_cast<int>(plat_calls.write(cookie_fd(cookie), buffer, static_cast<size_t>(size)));
}
fpos_t cookie_seek(void* cookie, fpos_t offset, int whence) {
  return plat_calls.lseek(cookie_fd(cookie), offset, whence);
}
FILE* sys_fdopen(int fd, const char* mode) {
  const bool reads = mode[0] == 'r' || strchr(mode, '+');
  const bool writes = mode[0] != 'r' || strchr(mode, '+');
  return funopen(fd_cookie(fd), reads ? cookie_read : nullptr, writes ? cookie_write : nullptr,
                 cookie_seek, cookie_close);
}
#endif

int sys_isatty(int fd) { return ::isatty(fd); }
int sys_tcgetattr(int fd, struct termios* tty) { return ::tcgetattr(fd, tty); }
int sys_tcsetattr(int fd, int when, const struct termios* tty) {
  return ::tcsetattr(fd, when, tty);
}
int sys_poll(struct pollfd* fds, unsigned count, int timeout) {
  return ::poll(fds, static_cast<nfds_t>(count), timeout);
}
int sys_window_size(int fd, struct winsize* size) { return ::ioctl(fd, TIOCGWINSZ, size); }
int sys_dup2(int from, int to) { return ::dup2(from, to); }
unsigned sys_umask(unsigned mask) { return ::umask(static_cast<mode_t>(mask)); }
unsigned sys_geteuid() { return ::geteuid(); }
int sys_getpid() { return static_cast<int>(::getpid()); }
int sys_in_group(unsigned group) {
  if (::getegid() == group) return 1;
  gid_t groups[256];
  const int n = ::getgroups(256, groups);
  for (int i = 0; i < n; ++i) {
    if (groups[i] == group) return 1;
  }
  return 0;
}
int sys_sigprocmask(int how, const sigset_t* set, sigset_t* old) {
  return ::sigprocmask(how, set, old);
}
int sys_sigaction(int sig, const struct sigaction* act, struct sigaction* old) {
  return ::sigaction(sig, act, old);
}
int sys_raise(int sig) { return ::raise(sig); }
const char* sys_getenv(const char* name) { return ::getenv(name); }
int sys_clock_gettime(int clock, struct timespec* now) {
  return ::clock_gettime(static_cast<clockid_t>(clock), now);
}
struct tm* sys_localtime_r(const time_t* t, struct tm* parts) {
  return ::localtime_r(t, parts);
}

}  // namespace

#define PLAT_CALL_DEFAULT(KIND, name, result, params, args, failed, error, how) sys_##name,
constinit PLAT_CALLS plat_calls = {PLAT_POSIX_CALLS(PLAT_CALL_DEFAULT)};
#undef PLAT_CALL_DEFAULT

void* plat_alloc(size_t size) { return plat_calls.alloc(size); }

namespace {

void close_keeping_errno(int fd) {
  const int saved = errno;
  plat_calls.close(fd);
  errno = saved;
}

// A stream over fd through the table; the descriptor is closed when none
// can be had.
FILE* stream_over(int fd, const char* mode) {
  FILE* stream = plat_calls.fdopen(fd, mode);
  if (!stream) close_keeping_errno(fd);
  return stream;
}

// A handle on a directory that serves only as a place to look names up from.
#ifdef O_PATH
const int DIR_HANDLE = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
const int DIR_HANDLE = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

}  // namespace

// ---- Exit ----------------------------------------------------------------------

namespace {

// The C run-time registers the call of the program's destructor functions
// before any start-up code runs, so this runs after every atexit function.
[[gnu::destructor]] void at_final_exit() { os_final_exit(); }

}  // namespace

// ---- Clock -----------------------------------------------------------------

bool os_local_now(OS_LOCAL_TIME& now, int& hundredth) {
  struct timespec ts = {};
  struct tm parts = {};
  if (plat_calls.clock_gettime(CLOCK_REALTIME, &ts) != 0 ||
      !plat_calls.localtime_r(&ts.tv_sec, &parts)) {
    return false;
  }
  now = OS_LOCAL_TIME{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
                      parts.tm_hour,        parts.tm_min,     parts.tm_sec};
  hundredth = static_cast<int>(ts.tv_nsec / 10000000L);
  return true;
}

// ---- Heap figures ----------------------------------------------------------

// glibc's mallinfo2 (small blocks plus mmapped blocks), or the default
// malloc zone's statistics.
bool os_heap_figures(uint64_t& used, uint64_t& free) {
#if defined(__GLIBC__)
  const struct mallinfo2 info = mallinfo2();
  used = info.uordblks + info.hblkhd;
  free = info.fordblks;
  return true;
#elif defined(__APPLE__)
  malloc_statistics_t stats;
  malloc_zone_statistics(nullptr, &stats);
  used = stats.size_in_use;
  free = stats.size_allocated - stats.size_in_use;
  return true;
#else
  used = free = 0;
  return false;
#endif
}

// ---- System errors ---------------------------------------------------------

int plat_sys_nerr() {
#if defined(__linux__)
  return 134;  // EHWPOISON, 133, is the highest
#elif defined(ELAST)
  return ELAST + 1;
#else
  return 100;
#endif
}

// ---- Screen reset ---------------------------------------------------------------

void plat_screen_reset() {
  const int saved = errno;
  const int tty = plat_calls.open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC, 0);
  if (tty >= 0) {
    static const char RESET[] = "\033[0m\033[H\033[2J";  // default attributes, home, clear
    ptrdiff_t written = plat_calls.write(tty, RESET, sizeof RESET - 1);
    (void)written;
    plat_calls.close(tty);
  }
  errno = saved;
}

// ---- Names and drives ----------------------------------------------------------


namespace {

// The directory the program started in, which C: stands for unless a
// variable maps it. Taken before main where possible, else at first use;
// kept for the whole run, unless the run starts again elsewhere.
char* start = nullptr;

const char* start_dir() {
  if (!start) start = plat_calls.getcwd(nullptr, 0);
  return start;
}
[[maybe_unused]] const char* const start_at_load = start_dir();

void strip_trailing_slashes(PLAT_STRING& path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
}

bool entry_exists(const PLAT_STRING& path) {
  struct stat st;
  return plat_calls.lstat(path.c_str(), &st) == 0;
}

PLAT_STRING join(const PLAT_STRING& dir, const char* name) {
  PLAT_STRING path = dir;
  if (!path.empty() && path.back() != '/') path += '/';
  return path += name;
}

}  // namespace

// This system resolves "." and ".." itself, so its own names stay open.
bool os_here(OS_PLACE& place) {
  place = OS_PLACE{PLAT_STRING(), PLAT_STRING(), false};
  return true;
}

bool os_cwd(PLAT_STRING& full) {
  char* cwd = plat_calls.getcwd(nullptr, 0);
  if (!cwd) return false;
  try {
    full = cwd;
  } catch (...) {
    free(cwd);
    throw;
  }
  free(cwd);
  return true;
}

// getcwd gives the directory's own path, links resolved; one that does not
// fit the buffer is asked for again at its length.
bool os_real_cwd(PLAT_STRING& full) {
  char path[PATH_MAX];
  if (!plat_calls.getcwd(path, sizeof path)) return errno == ERANGE && os_cwd(full);
  full = path;
  return true;
}

bool os_same_name(const char* a, size_t a_length, const char* b, size_t b_length) {
  return a_length == b_length && memcmp(a, b, a_length) == 0;
}

bool os_getenv(const char* name, PLAT_STRING& value) {
  const char* v = plat_calls.getenv(name);
  if (!v || !*v) return false;
  value = v;
  return true;
}

// A relative folder is taken from the current directory when the drive is
// named.
bool os_folder_root(const PLAT_STRING& folder, PLAT_STRING& root) {
  if (folder[0] == '/') {
    root = folder;
  } else if (!os_cwd(root)) {
    return false;
  } else {
    root = join(root, folder.c_str());
  }
  strip_trailing_slashes(root);
  return true;
}

bool os_real_drive_root(int16_t drive, PLAT_STRING& root) {
  const char* start = drive == 2 ? start_dir() : nullptr;
  if (!start || !*start) return false;
  root = start;
  strip_trailing_slashes(root);
  return true;
}

bool os_real_drive_dir(int16_t, PLAT_STRING&) { return false; }

int16_t os_start_drive() { return 2; }

const bool OS_FOLDS_CASE = false;

// Every name found here is found by its own spelling.
bool os_disk_spelling_at(const OS_DIR&, PLAT_STRING&) { return true; }

OS_LOOKUP os_as_spelt(const PLAT_STRING& dir, const PLAT_STRING& comp) {
  return entry_exists(join(dir, comp.c_str())) ? OS_LOOKUP::FOUND : OS_LOOKUP::MISSING;
}

bool os_is_directory(const PLAT_STRING& path) {
  struct stat st;
  return plat_calls.stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool os_is_file(const PLAT_STRING& path) {
  struct stat st;
  return plat_calls.stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool os_chdir(const PLAT_STRING& path) { return plat_calls.chdir(path.c_str()) == 0; }

bool plat_start_in(const char* dir) {
  if (!dir || !*dir || plat_calls.chdir(dir) != 0) return false;
  char* now = plat_calls.getcwd(nullptr, 0);
  if (now) {
    free(start);
    start = now;
  }
  return true;
}

// No handle (an unreadable directory where O_PATH is missing): the full
// path still names it.
bool os_cwd_hold(PLAT_CWD* saved) {
  saved->handle = plat_calls.open(".", DIR_HANDLE, 0);
  if (saved->handle >= 0) return true;
  return os_cwd(saved->path) && !saved->path.empty();
}

bool os_cwd_return(const PLAT_CWD* saved) {
  if (saved->handle >= 0) return plat_calls.fchdir(static_cast<int>(saved->handle)) == 0;
  return !saved->path.empty() && plat_calls.chdir(saved->path.c_str()) == 0;
}

void os_cwd_drop(PLAT_CWD* saved) {
  if (saved->handle >= 0) plat_calls.close(static_cast<int>(saved->handle));
  saved->handle = -1;
  saved->path.clear();
}

// ---- Streams --------------------------------------------------------------------

// Text and binary are one here.
bool os_open_file(const PLAT_STRING& path, const OS_OPEN& open, intptr_t& file) {
  int flags = open.how == 'r' ? O_RDONLY
              : open.how == 'w' ? O_WRONLY | O_CREAT | O_TRUNC
                                : O_WRONLY | O_CREAT | O_APPEND;
  if (open.plus) flags = (flags & ~(O_RDONLY | O_WRONLY)) | O_RDWR;
  if (open.exclusive) flags |= O_EXCL;
  file = plat_calls.open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, 0666);
  return file >= 0;
}

bool os_file_type(intptr_t file, OS_FILE_TYPE& type) {
  struct stat st;
  if (plat_calls.fstat(static_cast<int>(file), &st) != 0) return false;
  type = S_ISDIR(st.st_mode)    ? OS_FILE_TYPE::DIRECTORY
         : S_ISFIFO(st.st_mode) ? OS_FILE_TYPE::PIPE
                                : OS_FILE_TYPE::PLAIN;
  return true;
}

// Opened without waiting, read and written waiting as any stream.
FILE* os_stream_over(intptr_t file, const OS_OPEN& open) {
  const int fd = static_cast<int>(file);
  const int status = plat_calls.fcntl(fd, F_GETFL, 0);
  if (status < 0 || plat_calls.fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
    close_keeping_errno(fd);
    return nullptr;
  }
  const char mode[3] = {open.how, open.plus ? '+' : '\0', '\0'};
  return stream_over(fd, mode);
}

bool os_is_read_only(const PLAT_STRING& path) {
  struct stat st;
  return plat_calls.stat(path.c_str(), &st) == 0 && !(st.st_mode & S_IWUSR);
}

// ---- Directory search ----------------------------------------------------------

namespace {

struct LISTING {
  void* dir;         // a DIR*
  PLAT_STRING base;  // the listed directory, as a prefix for lstat
};

OS_LOCAL_TIME local_time(time_t t) {
  OS_LOCAL_TIME out;
  struct tm tm;
  if (!plat_calls.localtime_r(&t, &tm)) return out;
  out = OS_LOCAL_TIME{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                      tm.tm_hour,        tm.tm_min,     tm.tm_sec};
  return out;
}

}  // namespace

// The prefix is spelt before anything is opened, so that no memory left
// for it leaves nothing open.
int os_list_open(const PLAT_STRING& dir, void** listing) {
  PLAT_STRING base = dir.empty() ? PLAT_STRING() : join(dir, "");
  void* memory = plat_alloc(sizeof(LISTING));
  if (!memory) return ENOMEM;
  void* d = plat_calls.opendir(dir.empty() ? "." : dir.c_str());
  if (!d) {
    const int error = errno ? errno : ENOENT;
    ::operator delete[](memory);
    return error;
  }
  *listing = new (memory) LISTING{d, std::move(base)};
  return 0;
}

const char* os_list_next(void* listing) {
  dirent* e = plat_calls.readdir(static_cast<LISTING*>(listing)->dir);
  return e ? e->d_name : nullptr;
}

// Derived from lstat: a directory is 0x10; a name that begins with "." is
// hidden; an entry its owner may not write is read-only. A symbolic link is
// never a directory here.
bool os_list_entry(void* listing, const char* name, OS_FOUND& entry, bool timed) {
  const PLAT_STRING path = static_cast<LISTING*>(listing)->base + name;
  struct stat st;
  if (plat_calls.lstat(path.c_str(), &st) != 0) return false;
  entry.attrib = 0;
  if (S_ISDIR(st.st_mode)) entry.attrib |= PLAT_FA_DIREC;
  if (name[0] == '.') entry.attrib |= PLAT_FA_HIDDEN;
  if (!(st.st_mode & S_IWUSR)) entry.attrib |= PLAT_FA_RDONLY;
  struct stat target;
  entry.linked_dir = S_ISLNK(st.st_mode) && plat_calls.stat(path.c_str(), &target) == 0 &&
                     S_ISDIR(target.st_mode);
  if (timed) entry.written = local_time(st.st_mtime);
  entry.size = S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
  return true;
}

OS_LOCAL_TIME os_list_time(void* listing) {
  const LISTING* l = static_cast<LISTING*>(listing);
  struct stat st;
  const PLAT_STRING self = l->base.empty() ? PLAT_STRING(".") : l->base;
  if (plat_calls.stat(self.c_str(), &st) != 0) return OS_LOCAL_TIME();
  return local_time(st.st_mtime);
}

void os_list_close(void* listing) {
  LISTING* l = static_cast<LISTING*>(listing);
  plat_calls.closedir(l->dir);
  l->~LISTING();
  ::operator delete[](static_cast<void*>(l));
}

// ---- Small files ----------------------------------------------------------------

namespace {

OS_KIND kind_of(const struct stat& st);

// A configuration is taken from the running user's files and root's alone:
// a folder above the game may be shared (/tmp), and another user's
// configuration there would choose where a restore reads from.
void describe_small(const struct stat& st, OS_ENTRY& entry, bool& foreign) {
  entry.kind = kind_of(st);
  entry.size = static_cast<uint64_t>(st.st_size);
  foreign = st.st_uid != plat_calls.geteuid() && st.st_uid != 0;
}

}  // namespace

bool os_small_look(const PLAT_STRING& path, OS_ENTRY& entry, bool& foreign) {
  struct stat st;
  if (plat_calls.lstat(path.c_str(), &st) != 0) return false;
  describe_small(st, entry, foreign);
  return true;
}

// Without waiting, as a named pipe would wait for a writer.
bool os_small_open(const PLAT_STRING& path, intptr_t& file, bool& link) {
  const int fd = plat_calls.open(path.c_str(),
                                 O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, 0);
  link = fd < 0 && errno == ELOOP;
  file = fd;
  return fd >= 0;
}

bool os_small_describe(intptr_t file, OS_ENTRY& entry, bool& foreign) {
  struct stat st;
  if (plat_calls.fstat(static_cast<int>(file), &st) != 0) return false;
  describe_small(st, entry, foreign);
  return true;
}

void os_from_ansi(PLAT_STRING&) {}

// ---- Signals and keys -----------------------------------------------------------

namespace {

// The signals whose default action ends a program, with their kind, and the
// stop from the keyboard.
struct SIGNAL_TABLE {
  OS_SIGNAL signals[OS_MOST_SIGNALS];
  int count = 0;
  sigset_t probe;

  void add(int sig, OS_ENDING kind) {
    // The C library keeps a few real-time signals for itself; sigaddset
    // refuses those.
    if (count < OS_MOST_SIGNALS && sigaddset(&probe, sig) == 0) signals[count++] = {sig, kind};
  }
};

SIGNAL_TABLE signal_table() {
  SIGNAL_TABLE t;
  sigemptyset(&t.probe);
  const OS_ENDING SENT = OS_ENDING::SENT, FAULT = OS_ENDING::FAULT;
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM}) t.add(sig, SENT);
  t.add(SIGPIPE, OS_ENDING::PIPE);
  for (int sig : {SIGVTALRM, SIGPROF, SIGXCPU, SIGIO}) t.add(sig, SENT);
#ifdef SIGPWR
  t.add(SIGPWR, SENT);
#endif
#ifdef SIGSTKFLT
  t.add(SIGSTKFLT, SENT);
#endif
#ifdef SIGEMT
  t.add(SIGEMT, SENT);
#endif
#ifdef SIGLOST
  t.add(SIGLOST, SENT);
#endif
#ifdef SIGRTMIN
  for (int sig = SIGRTMIN, last = SIGRTMAX; sig <= last; ++sig) t.add(sig, SENT);
#endif
  for (int sig : {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS}) t.add(sig, FAULT);
  t.add(SIGXFSZ, OS_ENDING::FILE_SIZE);
  t.add(SIGTSTP, OS_ENDING::STOP);
  return t;
}

static_assert(sizeof(sigset_t) <= sizeof(OS_SIGNALS::record) &&
              alignof(sigset_t) <= alignof(OS_SIGNALS));
static_assert(sizeof(struct sigaction) <= sizeof(OS_ACTION::record) &&
              alignof(struct sigaction) <= alignof(OS_ACTION));
sigset_t* set_of(OS_SIGNALS& set) { return std::launder(reinterpret_cast<sigset_t*>(set.record)); }
const sigset_t* set_of(const OS_SIGNALS& set) {
  return std::launder(reinterpret_cast<const sigset_t*>(set.record));
}
struct sigaction* act_of(OS_ACTION* action) {
  return action ? std::launder(reinterpret_cast<struct sigaction*>(action->record)) : nullptr;
}
const struct sigaction* act_of(const OS_ACTION& action) {
  return std::launder(reinterpret_cast<const struct sigaction*>(action.record));
}

// The handlers os_action_make gives, each run by a function of the
// system's form.
OS_SIGNAL_HANDLER handlers[2];
template <int SLOT>
void on_signal(int sig, siginfo_t* info, void*) {
  handlers[SLOT](sig, info);
}
void (*const ON_SIGNAL[])(int, siginfo_t*, void*) = {on_signal<0>, on_signal<1>};

bool set_action(int sig, const struct sigaction& to, OS_ACTION* before) {
  return plat_calls.sigaction(sig, &to, act_of(before)) == 0;
}

struct sigaction plain_action(void (*handler)(int)) {
  struct sigaction act;
  memset(&act, 0, sizeof act);
  act.sa_handler = handler;
  sigemptyset(&act.sa_mask);
  return act;
}

// The terminal as it was before the read, and as a key read has it. The
// switches take effect at once (TCSANOW), so keys typed ahead are kept.
struct termios saved_tty;
struct termios raw_tty;

}  // namespace

const OS_SIGNAL* os_signals(int& count) {
  static const SIGNAL_TABLE table = signal_table();
  count = table.count;
  return table.signals;
}

void os_signals_empty(OS_SIGNALS& set) { sigemptyset(set_of(set)); }
void os_signals_fill(OS_SIGNALS& set) { sigfillset(set_of(set)); }
void os_signals_add(OS_SIGNALS& set, int sig) { sigaddset(set_of(set), sig); }

bool os_signal_mask(OS_MASK how, const OS_SIGNALS& set, OS_SIGNALS* before) {
  const int HOW[] = {SIG_BLOCK, SIG_UNBLOCK, SIG_SETMASK};
  sigset_t* old = before ? set_of(*before) : nullptr;
  return plat_calls.sigprocmask(HOW[static_cast<int>(how)], set_of(set), old) == 0;
}

bool os_action_make(OS_ACTION& action, OS_SIGNAL_HANDLER handler, const OS_SIGNALS& mask,
                    bool once) {
  int slot = 0;
  while (handlers[slot] && handlers[slot] != handler) {
    if (++slot == 2) return false;
  }
  handlers[slot] = handler;
  struct sigaction* act = act_of(&action);
  memset(act, 0, sizeof *act);
  act->sa_sigaction = ON_SIGNAL[slot];
  act->sa_mask = *set_of(mask);
  act->sa_flags = SA_SIGINFO | SA_RESTART | (once ? SA_RESETHAND : 0);
  return true;
}

bool os_action_is_default(const OS_ACTION& action) {
  const struct sigaction* act = act_of(action);
  return !(act->sa_flags & SA_SIGINFO) && act->sa_handler == SIG_DFL;
}

bool os_action_same(const OS_ACTION& a, const OS_ACTION& b) {
  const struct sigaction *x = act_of(a), *y = act_of(b);
  if ((x->sa_flags & SA_SIGINFO) != (y->sa_flags & SA_SIGINFO)) return false;
  return x->sa_flags & SA_SIGINFO ? x->sa_sigaction == y->sa_sigaction
                                  : x->sa_handler == y->sa_handler;
}

bool os_signal_set(int sig, const OS_ACTION& to, OS_ACTION* before) {
  return set_action(sig, *act_of(to), before);
}

bool os_signal_ignore(int sig, OS_ACTION* before) {
  return set_action(sig, plain_action(SIG_IGN), before);
}

void os_signal_default(int sig) { set_action(sig, plain_action(SIG_DFL), nullptr); }

void os_signal_raise(int sig) { plat_calls.raise(sig); }

// The system's own (a code above 0), or, as Linux sends it, from the
// process itself. Another's is sent, as a kill is.
bool os_signal_own_write(const void* info) {
  const siginfo_t* i = static_cast<const siginfo_t*>(info);
  return i && (i->si_code > 0 || i->si_pid == static_cast<pid_t>(plat_calls.getpid()));
}

bool os_terminal_raw(bool raw) {
  return plat_calls.tcsetattr(STDIN_FILENO, TCSANOW, raw ? &raw_tty : &saved_tty) == 0;
}

// A terminal's settings are noted, and the ones of a key read made of
// them: non-canonical input without echo. Anything else is read byte by
// byte.
void os_keys_begin(OS_KEYS& keys) {
  const int in = STDIN_FILENO;
  keys.from = OS_KEYS::BYTES;
  if (!plat_calls.isatty(in) || plat_calls.tcgetattr(in, &saved_tty) != 0) return;
  raw_tty = saved_tty;
  raw_tty.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  raw_tty.c_cc[VMIN] = 1;
  raw_tty.c_cc[VTIME] = 0;
  keys.from = OS_KEYS::TERMINAL;
}

// A byte within the wait is one poll away; a read that a signal broke off
// is made again.
int os_key_byte(const OS_KEYS&, int wait_ms) {
  if (wait_ms >= 0) {
    struct pollfd p = {STDIN_FILENO, POLLIN, 0};
    int r;
    while ((r = plat_calls.poll(&p, 1, wait_ms)) < 0 && errno == EINTR) {
    }
    if (r <= 0) return -1;
  }
  unsigned char c;
  for (;;) {
    const ptrdiff_t n = plat_calls.read(STDIN_FILENO, &c, 1);
    if (n == 1) return c;
    if (n < 0 && errno == EINTR) continue;
    return -1;
  }
}

bool os_console_event(const OS_KEYS&, OS_KEY_EVENT&) { return false; }

void os_keys_end(OS_KEYS&) {}

// ---- Saving and walking ------------------------------------------------------------

namespace {

// A descriptor closed when it goes, also when an allocation fails midway.
class FD {
 public:
  explicit FD(int fd = -1) : fd_(fd) {}
  ~FD() { reset(); }
  FD(const FD&) = delete;
  FD& operator=(const FD&) = delete;
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }
  void reset(int fd = -1) {
    if (fd_ >= 0) close_keeping_errno(fd_);
    fd_ = fd;
  }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

int fd_of(intptr_t handle) { return static_cast<int>(handle); }
int fd_of(const OS_DIR& dir) { return static_cast<int>(dir.handle); }

OS_KIND kind_of(const struct stat& st) {
  if (S_ISREG(st.st_mode)) return OS_KIND::REGULAR;
  if (S_ISDIR(st.st_mode)) return OS_KIND::DIRECTORY;
  if (S_ISLNK(st.st_mode)) return OS_KIND::LINK;
  return OS_KIND::OTHER;
}

void describe(const struct stat& st, OS_ENTRY& entry) {
  entry.kind = kind_of(st);
  entry.id = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  entry.size = static_cast<uint64_t>(st.st_size);
  entry.read_only = !(st.st_mode & S_IWUSR);
  entry.modified = static_cast<int64_t>(st.st_mtime);
}

OS_OWNER owner_of(const struct stat& st) {
  if (st.st_uid == plat_calls.geteuid()) return OS_OWNER::SELF;
  return st.st_uid == 0 ? OS_OWNER::ADMIN : OS_OWNER::OTHER;
}

mode_t new_file_mode() {
  const unsigned mask = plat_calls.umask(0);
  plat_calls.umask(mask);
  return static_cast<mode_t>(0666 & ~mask);
}

bool open_at(const OS_DIR& dir, const PLAT_STRING& name, int flags, intptr_t& file,
             OS_ENTRY& entry) {
  FD fd(plat_calls.openat(fd_of(dir), name.c_str(), flags, 0));
  struct stat st;
  if (!fd.ok() || plat_calls.fstat(fd.get(), &st) != 0) return false;
  describe(st, entry);
  file = fd.release();
  return true;
}

const int NO_WAIT = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

}  // namespace

void os_interrupts_hold() {}
void os_interrupts_release() {}

const char OS_SEPARATOR = '/';
bool os_is_separator(char c) { return c == '/'; }
int64_t os_now() {
  struct timespec now;
  if (plat_calls.clock_gettime(CLOCK_REALTIME, &now) != 0) return -1;
  return static_cast<int64_t>(now.tv_sec);
}

const SYS_FORM OS_FORM = SYS_FORM::POSIX;

bool os_open_start(const PLAT_STRING& path, OS_DIR& dir) {
  return os_open_dir(sys_root_length(path) ? "/" : ".", dir);
}

bool os_open_dir(const PLAT_STRING& path, OS_DIR& dir) {
  dir.handle = plat_calls.open(path.c_str(), DIR_HANDLE, 0);
  return dir.handle != -1;
}

bool os_open_dir_at(const OS_DIR& dir, const PLAT_STRING& name, OS_DIR& out) {
  const int flags = name == ".." ? DIR_HANDLE : DIR_HANDLE | O_NOFOLLOW;
  out.handle = plat_calls.openat(fd_of(dir), name.c_str(), flags, 0);
  return out.handle != -1;
}

void os_close_dir(OS_DIR& dir) {
  if (dir.handle != -1) close_keeping_errno(fd_of(dir));
  dir.handle = -1;
}

bool os_entry_at(const OS_DIR& dir, const PLAT_STRING& name, OS_ENTRY& entry) {
  struct stat st;
  if (plat_calls.fstatat(fd_of(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    describe(st, entry);
    return true;
  }
  entry = OS_ENTRY();
  return errno == ENOENT;
}

bool os_owner_at(const OS_DIR& dir, const PLAT_STRING& name, OS_OWNER& owner) {
  struct stat st;
  if (plat_calls.fstatat(fd_of(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  owner = owner_of(st);
  return true;
}

// A link is never changed, only replaced: asked by name twice, the owner
// and the target are of one link unless it was replaced in between, which
// takes a user who may write the directory.
bool os_read_link(const OS_DIR& dir, const PLAT_STRING& name, OS_OWNER& owner,
                  PLAT_STRING& target) {
  struct stat st;
  char buf[PATH_MAX];
  if (plat_calls.fstatat(fd_of(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISLNK(st.st_mode)) {
    return false;
  }
  const ptrdiff_t n = plat_calls.readlinkat(fd_of(dir), name.c_str(), buf, sizeof buf);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof buf) return false;
  owner = owner_of(st);
  target.assign(buf, static_cast<size_t>(n));
  return true;
}

namespace {

bool has_prefix(const char* name, const char* prefix, size_t length) {
  return length == 0 || (name[0] == prefix[0] && strncmp(name, prefix, length) == 0);
}

// The names of the listing fd in blocks of entries, each looked at where it
// lies: a directory of thousands of names costs a few instructions a name.
// False, nothing visited, where the system has no such call; whole tells
// whether the listing was read to its end.
bool each_name_in_blocks(int fd, const char* prefix, size_t length,
                         void (*visit)(void* context, const char* name), void* context,
                         bool& whole) {
#if defined(__linux__) && defined(__GLIBC__)
  // Room after the system's records for one more, whose name begins as
  // the prefix does: the walk then tests one byte a name and no end, and
  // stops at that record.
  const size_t SIZE = 16384;
  alignas(struct dirent64) char block[SIZE + sizeof(struct dirent64)];
  const char first = prefix[0];
  ptrdiff_t n = plat_calls.getdents(fd, block, SIZE);
  if (n < 0 && errno == ENOSYS) return false;
  for (; n > 0; n = plat_calls.getdents(fd, block, SIZE)) {
    const char* const end = block + n;
    auto* stop = reinterpret_cast<struct dirent64*>(block + n);
    stop->d_reclen = 0;
    stop->d_name[0] = first;
    for (const char* at = block;;) {
      const auto* e = reinterpret_cast<const struct dirent64*>(at);
      if (e->d_name[0] == first || length == 0) {
        if (at == end) break;
        if (has_prefix(e->d_name, prefix, length)) visit(context, e->d_name);
      }
      at += e->d_reclen;
    }
  }
  whole = n == 0;
  return true;
#else
  (void)fd, (void)prefix, (void)length, (void)visit, (void)context, (void)whole;
  return false;
#endif
}

}  // namespace

bool os_each_name(const OS_DIR& dir, const char* prefix,
                  void (*visit)(void* context, const char* name), void* context) {
  const size_t length = strlen(prefix);
  const int fd = plat_calls.openat(fd_of(dir), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return false;
  bool whole = false;
  if (each_name_in_blocks(fd, prefix, length, visit, context, whole)) {
    plat_calls.close(fd);
    return whole;
  }
  void* listing = plat_calls.fdopendir(fd);
  if (!listing) {
    plat_calls.close(fd);
    return false;
  }
  errno = 0;
  while (dirent* e = plat_calls.readdir(listing)) {
    if (has_prefix(e->d_name, prefix, length)) visit(context, e->d_name);
    errno = 0;
  }
  whole = errno == 0;
  plat_calls.closedir(listing);
  return whole;
}

// Opening for writing asks the system the question a write in place would:
// nothing is truncated or written.
bool os_open_in_place(const OS_DIR& dir, const PLAT_STRING& name, intptr_t& file,
                      OS_ENTRY& entry) {
  return open_at(dir, name, O_WRONLY | NO_WAIT, file, entry);
}

bool os_open_read(const OS_DIR& dir, const PLAT_STRING& name, intptr_t& file, OS_ENTRY& entry) {
  return open_at(dir, name, O_RDONLY | NO_WAIT, file, entry);
}

OS_CREATE os_create_temp(const OS_DIR& dir, const PLAT_STRING& name, intptr_t& file) {
  file = plat_calls.openat(fd_of(dir), name.c_str(),
                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (file != -1) return OS_CREATE::CREATED;
  return errno == EEXIST ? OS_CREATE::TAKEN : OS_CREATE::FAILED;
}

namespace {

// The original's owner and group on fd: both where this user may give them
// (root), else the group alone (a member of it may). Whether both are kept.
bool keep_owner(int fd, const struct stat& want) {
  struct stat now;
  if (plat_calls.fstat(fd, &now) != 0) return false;
  if (now.st_uid == want.st_uid && now.st_gid == want.st_gid) return true;
  const unsigned uid = now.st_uid == want.st_uid ? static_cast<unsigned>(-1) : want.st_uid;
  if (plat_calls.fchown(fd, uid, want.st_gid) != 0 && now.st_gid != want.st_gid) {
    plat_calls.fchown(fd, static_cast<unsigned>(-1), want.st_gid);
  }
  return plat_calls.fstat(fd, &now) == 0 && now.st_uid == want.st_uid && now.st_gid == want.st_gid;
}

// The names of fd's extended attributes, each ended by a null; none where
// the file system has none.
bool xattr_names(int fd, PLAT_STRING& names) {
  names.clear();
  for (;;) {
    const ptrdiff_t size = plat_calls.flistxattr(fd, nullptr, 0);
    if (size < 0) return errno == ENOTSUP;
    names.resize(static_cast<size_t>(size));
    if (size == 0) return true;
    const ptrdiff_t got = plat_calls.flistxattr(fd, names.data(), names.size());
    if (got >= 0) {
      names.resize(static_cast<size_t>(got));
      return true;
    }
    if (errno != ERANGE) return false;  // grown meanwhile: asked again
  }
}

bool has_name(const PLAT_STRING& names, const char* name) {
  for (size_t at = 0; at < names.size(); at += strlen(names.c_str() + at) + 1) {
    if (strcmp(names.c_str() + at, name) == 0) return true;
  }
  return false;
}

// One attribute's value; false when it cannot be read.
bool xattr_value(int fd, const char* name, PLAT_STRING& value) {
  for (;;) {
    const ptrdiff_t size = plat_calls.fgetxattr(fd, name, nullptr, 0);
    if (size < 0) return false;
    value.resize(static_cast<size_t>(size));
    const ptrdiff_t got = plat_calls.fgetxattr(fd, name, value.data(), value.size());
    if (got >= 0) {
      value.resize(static_cast<size_t>(got));
      return true;
    }
    if (errno != ERANGE) return false;
  }
}

// Every extended attribute of from on to, with the same value, and none
// that from lacks (an ACL inherited from the directory): the access ACL
// travels as one (system.posix_acl_access on Linux), after the mode, so
// its mask stays the mask. False when any cannot be kept.
bool keep_xattrs(int to, int from) {
  PLAT_STRING wanted, present, value, now;
  if (!xattr_names(from, wanted) || !xattr_names(to, present)) return false;
  for (size_t at = 0; at < present.size(); at += strlen(present.c_str() + at) + 1) {
    const char* name = present.c_str() + at;
    if (!has_name(wanted, name) && plat_calls.fremovexattr(to, name) != 0) return false;
  }
  for (size_t at = 0; at < wanted.size(); at += strlen(wanted.c_str() + at) + 1) {
    const char* name = wanted.c_str() + at;
    if (!xattr_value(from, name, value)) return false;
    if (has_name(present, name) && xattr_value(to, name, now) && now == value) continue;
    if (plat_calls.fsetxattr(to, name, value.data(), value.size()) != 0) return false;
  }
  return true;
}

// Whether this user may give a new file the owner and group of st, as the
// replace will: root any, another user only their own, and a group they
// are in. Known before a byte is written, so that a file that could not
// keep them is refused at the open.
bool may_give(const struct stat& st) {
  const unsigned self = plat_calls.geteuid();
  if (self == 0) return true;
  return st.st_uid == self && plat_calls.in_group(st.st_gid) == 1;
}

}  // namespace

// The permission bits, then the access ACL and the extended attributes,
// while the contents are written, so that a file whose attributes cannot be
// kept is refused at the open. The set-ID bits wait for the owner and group,
// which the file gets only at the replace, so that a temporary file left by
// a killed run stays this user's to remove.
bool os_take_over(intptr_t file, intptr_t original) {
  struct stat st;
  if (original == -1) return plat_calls.fchmod(fd_of(file), new_file_mode()) == 0;
  if (plat_calls.fstat(fd_of(original), &st) != 0 || !may_give(st)) return false;
  return plat_calls.fchmod(fd_of(file), st.st_mode & 01777) == 0 &&
         keep_xattrs(fd_of(file), fd_of(original));
}

// Owner and group first, since a change of either clears the set-ID bits.
// A file whose owner and group cannot both be given back is refused: a user
// who may write another's file through its group or an ACL would otherwise
// become its owner, free to change who else may use it. The mode's group
// bits are the ACL's mask where there is one, so the mode leaves the ACL as
// it was; the attributes are asked again, as a change of owner may drop
// some.
bool os_keep_attributes(intptr_t file, intptr_t original) {
  if (original == -1) return true;
  struct stat st;
  if (plat_calls.fstat(fd_of(original), &st) != 0 || !keep_owner(fd_of(file), st)) return false;
  return plat_calls.fchmod(fd_of(file), st.st_mode & 07777) == 0 &&
         keep_xattrs(fd_of(file), fd_of(original));
}

bool os_write(intptr_t file, const void* bytes, size_t size, size_t& done) {
  ptrdiff_t n;
  while ((n = plat_calls.write(fd_of(file), bytes, size)) < 0 && errno == EINTR) {
  }
  done = n > 0 ? static_cast<size_t>(n) : 0;
  return n >= 0;
}

bool os_read(intptr_t file, void* bytes, size_t size, size_t& done) {
  ptrdiff_t n;
  while ((n = plat_calls.read(fd_of(file), bytes, size)) < 0 && errno == EINTR) {
  }
  done = n > 0 ? static_cast<size_t>(n) : 0;
  return n >= 0;
}

bool os_read_at(intptr_t file, uint64_t offset, void* bytes, size_t size, size_t& done) {
  ptrdiff_t n;
  while ((n = plat_calls.pread(fd_of(file), bytes, size, static_cast<int64_t>(offset))) < 0 &&
         errno == EINTR) {
  }
  done = n > 0 ? static_cast<size_t>(n) : 0;
  return n >= 0;
}

bool os_flush(intptr_t file) { return plat_calls.fsync(fd_of(file)) == 0; }

bool os_file_id(intptr_t file, PLAT_FILE_ID& id) {
  struct stat st;
  if (plat_calls.fstat(fd_of(file), &st) != 0) return false;
  id = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  return true;
}

bool os_close(intptr_t file) { return plat_calls.close(fd_of(file)) == 0; }

namespace {

// A file system without a rename that refuses to replace gets a link under
// the new name, which refuses as well, and the old name removed.
bool rename_new(const OS_DIR& dir, const PLAT_STRING& from, const PLAT_STRING& to) {
  const int d = fd_of(dir);
  if (plat_calls.rename_noreplace(d, from.c_str(), d, to.c_str()) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return false;
  if (plat_calls.linkat(d, from.c_str(), d, to.c_str()) == 0) {
    plat_calls.unlinkat(d, from.c_str(), 0);
    return true;
  }
  // Our own file in our own directory: EPERM means no links here at all.
  if (errno == EPERM || errno == EOPNOTSUPP || errno == ENOSYS) errno = ENOTSUP;
  return false;
}

}  // namespace

// renameat replaces whatever stands under the name; the save has checked
// just before that it is what the open found there. Where nothing stood
// there, nothing that came meanwhile is replaced.
bool os_commit_temp(const OS_DIR& dir, intptr_t& file, const PLAT_STRING& from,
                    const PLAT_STRING& to, bool replace) {
  bool ok = plat_calls.close(fd_of(std::exchange(file, -1))) == 0;
  ok = ok && (replace ? plat_calls.renameat(fd_of(dir), from.c_str(), fd_of(dir), to.c_str()) == 0
                      : rename_new(dir, from, to));
  if (!ok) plat_calls.unlinkat(fd_of(dir), from.c_str(), 0);
  return ok;
}

void os_remove_at(const OS_DIR& dir, const PLAT_STRING& name) {
  plat_calls.unlinkat(fd_of(dir), name.c_str(), 0);
}

void os_discard_temp(const OS_DIR& dir, const PLAT_STRING& name, intptr_t& file) {
  if (file != -1) plat_calls.close(fd_of(file));
  file = -1;
  os_remove_at(dir, name);
}

// ---- Keeping ---------------------------------------------------------------------

namespace {

// A mode's owner, group and others as an access list, and the permission
// bits a list gives (none for a class it has no entry for). The group, as
// an ACL's mask bounds every named entry by it, is someone else.
const ACCESS_FOR MODE_CLASSES[] = {ACCESS_FOR::OWNER, ACCESS_FOR::SOMEONE, ACCESS_FOR::EVERYONE};

unsigned bits_of(const ACCESS_ENTRY& e) {
  return (e.reads ? 4u : 0u) | (e.writes ? 2u : 0u) | (e.runs ? 1u : 0u);
}

void set_bits(ACCESS_ENTRY& e, unsigned bits) {
  e.reads = (bits & 4) != 0;
  e.writes = (bits & 2) != 0;
  e.runs = (bits & 1) != 0;
}

ACCESS_LIST list_of_mode(unsigned mode) {
  ACCESS_LIST list;
  for (int c = 0; c < 3; ++c) {
    ACCESS_ENTRY e;
    e.whom = MODE_CLASSES[c];
    e.source = c;
    set_bits(e, mode >> (6 - 3 * c));
    list.entries.push_back(e);
  }
  return list;
}

unsigned mode_of_list(const ACCESS_LIST& list) {
  unsigned mode = 0;
  for (const ACCESS_ENTRY& e : list.entries) {
    for (int c = 0; c < 3; ++c) {
      if (e.whom == MODE_CLASSES[c]) mode |= bits_of(e) << (6 - 3 * c);
    }
  }
  return mode;
}

// The mode with its permission bits as the rule gives them, its set-ID and
// sticky bits kept.
template <class RULE>
unsigned mode_by(unsigned mode, RULE rule) {
  ACCESS_LIST list = list_of_mode(mode);
  rule(list);
  return (mode & 07000) | mode_of_list(list);
}

}  // namespace

bool os_guard(intptr_t handle, OS_OWNER& owner, bool& shared) {
  struct stat st;
  if (plat_calls.fstat(fd_of(handle), &st) != 0) return false;
  owner = owner_of(st);
  return guarded(false, [&] {
    shared = access_others_write(list_of_mode(st.st_mode));
    return true;
  });
}

bool os_same_owner(intptr_t a, intptr_t b) {
  struct stat sa, sb;
  return plat_calls.fstat(fd_of(a), &sa) == 0 && plat_calls.fstat(fd_of(b), &sb) == 0 &&
         sa.st_uid == sb.st_uid;
}

bool os_make_private_dir(const OS_DIR& dir, const PLAT_STRING& name, OS_DIR& made) {
  if (plat_calls.mkdirat(fd_of(dir), name.c_str(), 0700) != 0) return false;
  made.handle = plat_calls.openat(fd_of(dir), name.c_str(),
                                  O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
  return made.handle != -1;
}

bool os_dir_empty(const OS_DIR& dir) {
  const int listed = plat_calls.openat(fd_of(dir), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (listed < 0) return false;
  void* listing = plat_calls.fdopendir(listed);
  if (!listing) {
    plat_calls.close(listed);
    return false;
  }
  bool empty = true;
  while (dirent* e = plat_calls.readdir(listing)) {
    if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) empty = false;
  }
  plat_calls.closedir(listing);
  return empty;
}

// Owner and group both where this user may give them (root), else the group
// alone (a member of it may).
bool os_give_like(const OS_DIR& made, const OS_DIR& like) {
  struct stat want;
  if (plat_calls.fstat(fd_of(like), &want) != 0) return false;
  if (plat_calls.fchown(fd_of(made), want.st_uid, want.st_gid) != 0) {
    plat_calls.fchown(fd_of(made), static_cast<unsigned>(-1), want.st_gid);
  }
  return guarded(false, [&] {
    // The mode's owner bits are whoever owns the folder's.
    const unsigned mode = mode_by(want.st_mode, [](ACCESS_LIST& l) { access_like(l, true); });
    return plat_calls.fchmod(fd_of(made), mode) == 0;
  });
}

bool os_narrow(intptr_t file) {
  struct stat st;
  if (plat_calls.fstat(fd_of(file), &st) != 0) return false;
  return guarded(false, [&] {
    return !access_others_write(list_of_mode(st.st_mode)) ||
           plat_calls.fchmod(fd_of(file), mode_by(st.st_mode, access_narrow)) == 0;
  });
}

void os_remove_dir_at(const OS_DIR& dir, const PLAT_STRING& name, const PLAT_FILE_ID* id) {
  OS_ENTRY e;
  if (id && !(os_entry_at(dir, name, e) && e.kind == OS_KIND::DIRECTORY && e.id == *id)) return;
  plat_calls.unlinkat(fd_of(dir), name.c_str(), AT_REMOVEDIR);
}

// ---- The run lock --------------------------------------------------------------

namespace {

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

#if defined(__linux__)
// An access ACL's bytes (system.posix_acl_access): a header of 4, then
// entries of 8, each a tag, its permissions and an id, little-endian.
const size_t ACL_HEADER = 4, ACL_ENTRY = 8;

// The ACL's entries as an access list: the owner's, the mask's (it names
// nobody), the others' and the rest, someone else's each; false for bytes
// of no ACL.
bool list_of_acl(const char* bytes, size_t n, ACCESS_LIST& list) {
  if (n < ACL_HEADER || (n - ACL_HEADER) % ACL_ENTRY != 0) return false;
  for (size_t at = ACL_HEADER; at < n; at += ACL_ENTRY) {
    const unsigned tag =
        static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8;
    ACCESS_ENTRY e;
    e.whom = tag == 0x01   ? ACCESS_FOR::OWNER
             : tag == 0x10 ? ACCESS_FOR::NOBODY
             : tag == 0x20 ? ACCESS_FOR::EVERYONE
                           : ACCESS_FOR::SOMEONE;
    e.source = static_cast<int32_t>((at - ACL_HEADER) / ACL_ENTRY);
    set_bits(e, static_cast<unsigned char>(bytes[at + 2]));
    list.entries.push_back(e);
  }
  return true;
}

// The list written over the bytes it was read from, its entries in its
// order with their new permissions; false for an entry no ACL entry was.
bool acl_of_list(const ACCESS_LIST& list, char* bytes, size_t& n) {
  size_t at = ACL_HEADER;
  for (const ACCESS_ENTRY& e : list.entries) {
    if (e.source < 0) return false;
    memmove(bytes + at, bytes + ACL_HEADER + static_cast<size_t>(e.source) * ACL_ENTRY, ACL_ENTRY);
    bytes[at + 2] = static_cast<char>(bits_of(e));
    bytes[at + 3] = 0;
    at += ACL_ENTRY;
  }
  n = at;
  return true;
}
#endif

// Read and write for exactly the classes that may write the directory.
unsigned lock_mode(const struct stat& dir) {
  return mode_by(static_cast<unsigned>(dir.st_mode) & 0777, access_writers_only);
}

// Those whom the directory's access ACL lets write it may write the lock
// file too, and no one else: each entry gives read and write exactly where
// it gives write on the directory (its mask likewise). So a user who may
// write the game directory through an ACL alone can take over the lock a
// killed run of another left. The ACL the file got from the directory's
// default ACL at its making goes: whom that names may make nothing here.
// Where the directory's ACL cannot be read (a directory its owner may not
// read), the file has none, and its mode says it all. False when the
// file's access cannot be made so.
bool give_directory_acl(int dir, int fd, const struct stat& dir_st) {
#if defined(__linux__)
  const char* const name = "system.posix_acl_access";
  static char acl[65536];  // the most an attribute holds
  const int here = plat_calls.openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  const ptrdiff_t n = here >= 0 ? plat_calls.fgetxattr(here, name, acl, sizeof acl) : -1;
  if (here >= 0) plat_calls.close(here);
  ACCESS_LIST list;
  if (n >= 0 && list_of_acl(acl, static_cast<size_t>(n), list)) {
    access_writers_only(list);
    size_t size = 0;
    return acl_of_list(list, acl, size) && plat_calls.fsetxattr(fd, name, acl, size) == 0;
  }
  if (plat_calls.fremovexattr(fd, name) != 0 && errno != ENODATA && errno != ENOTSUP) return false;
#endif
  return plat_calls.fchmod(fd, lock_mode(dir_st)) == 0;
}

// A new lock file belongs to the directory's owner and group, as its bits
// are the directory's: so a run of the directory's owner can take over one
// that an administrator's killed run left. Where the owner cannot be given
// (an ordinary user's run), the file stays the runner's. False when its
// access cannot be the directory's writers'.
bool give_to_directory(int dir, int fd, const struct stat& dir_st) {
  const unsigned keep = static_cast<unsigned>(-1);
  plat_calls.fchown(fd, keep, dir_st.st_gid);  // a group member may give the group
  plat_calls.fchown(fd, dir_st.st_uid, keep);
  return guarded(false, [&] {
    return plat_calls.fchmod(fd, lock_mode(dir_st)) == 0 && give_directory_acl(dir, fd, dir_st);
  });
}

const int LOCK_FLAGS = O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

void close_lock(OS_LOCK& lock) {
  if (lock.file >= 0) plat_calls.close(static_cast<int>(lock.file));
  if (lock.dir >= 0) plat_calls.close(static_cast<int>(lock.dir));
  lock = OS_LOCK{};
}

}  // namespace

OS_LOCK_OPEN os_lock_create(const char* name, OS_LOCK& lock) {
  if (lock.dir < 0) lock.dir = plat_calls.open(".", DIR_HANDLE, 0);
  if (lock.dir < 0) return OS_LOCK_OPEN::FAILED;
  lock.file = plat_calls.openat(static_cast<int>(lock.dir), name, LOCK_FLAGS | O_CREAT | O_EXCL, 0600);
  if (lock.file >= 0) return OS_LOCK_OPEN::OPENED;
  return errno == EEXIST ? OS_LOCK_OPEN::EXISTS : OS_LOCK_OPEN::FAILED;
}

// Another user's lock file that gives this one no write is that user's run;
// a link or anything else at the name is no lock to take.
OS_LOCK_OPEN os_lock_open(const char* name, OS_LOCK& lock) {
  lock.file = plat_calls.openat(static_cast<int>(lock.dir), name, LOCK_FLAGS, 0);
  if (lock.file >= 0) return OS_LOCK_OPEN::OPENED;
  if (errno == ENOENT) return OS_LOCK_OPEN::GONE;
  return errno == EACCES ? OS_LOCK_OPEN::BUSY : OS_LOCK_OPEN::FAILED;
}

OS_LOCK_LOOK os_lock_look(const char* name) {
  struct stat st;
  if (plat_calls.lstat(name, &st) != 0) {
    return errno == ENOENT ? OS_LOCK_LOOK::MISSING : OS_LOCK_LOOK::UNKNOWN;
  }
  return S_ISREG(st.st_mode) ? OS_LOCK_LOOK::FILE : OS_LOCK_LOOK::OTHER;
}

bool os_lock_plain(const OS_LOCK& lock) {
  struct stat st;
  return plat_calls.fstat(static_cast<int>(lock.file), &st) == 0 && S_ISREG(st.st_mode) &&
         st.st_nlink == 1;
}

bool os_lock_give(const OS_LOCK& lock) {
  struct stat dir;
  return plat_calls.fstat(static_cast<int>(lock.dir), &dir) == 0 &&
         give_to_directory(static_cast<int>(lock.dir), static_cast<int>(lock.file), dir);
}

bool os_lock_adopt(const OS_LOCK&) { return true; }

OS_LOCK_HOLD os_lock_hold(const OS_LOCK& lock) {
  if (plat_calls.setlk(static_cast<int>(lock.file), F_WRLCK) == 0) return OS_LOCK_HOLD::HELD;
  return errno == EAGAIN || errno == EACCES ? OS_LOCK_HOLD::BUSY : OS_LOCK_HOLD::FAILED;
}

bool os_lock_named(const OS_LOCK& lock, const char* name) {
  struct stat held, named;
  return plat_calls.fstat(static_cast<int>(lock.file), &held) == 0 &&
         plat_calls.fstatat(static_cast<int>(lock.dir), name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         same_file(held, named);
}

void os_lock_release(OS_LOCK& lock) { close_lock(lock); }

void os_lock_unname(const OS_LOCK& lock, const char* name) {
  if (os_lock_named(lock, name)) plat_calls.unlinkat(static_cast<int>(lock.dir), name, 0);
}

void os_lock_drop(OS_LOCK& lock, const char* name) {
  os_lock_unname(lock, name);
  close_lock(lock);
}

// ---- Standard streams and the terminal's output ---------------------------------

bool plat_stdout_is_terminal() {
  if (plat_calls.isatty(STDOUT_FILENO) != 1) return false;
  PLAT_STRING term;
  return guarded(false, [&] { return os_getenv("TERM", term) && term != "dumb"; });
}

int plat_stdout_columns() {
  struct winsize size;
  if (plat_calls.window_size(STDOUT_FILENO, &size) != 0) return 0;
  return size.ws_col;
}

bool os_std_open(int fd) { return plat_calls.fcntl(fd, F_GETFD, 0) != -1 || errno != EBADF; }

// Asked from 0 up, so the lowest free number is this one, the ones below
// being open.
void os_std_to_null(int fd) {
  const int null = plat_calls.open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  if (null >= 0 && null != fd) {
    plat_calls.dup2(null, fd);
    plat_calls.close(null);
  }
}

void os_run_begin() {}

bool plat_utf8_args(int&, char**&) { return true; }

// A terminal's window belongs to whoever opened it, never to this program.
bool plat_console_of_its_own() { return false; }

int plat_stream_error(int error) { return error; }
