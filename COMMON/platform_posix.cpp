// The platform layer for POSIX systems (Linux, macOS): the clock, the heap
// figures, the screen reset, DOS names on a case-sensitive file system, drive
// letters, the current directory and drive, find-first/find-next, keys, the
// copy command, saving over a file and the run's lock.
#include "platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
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

#include "dosname.h"
#include "os.h"
#include "platform_posix.h"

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
int sys_renameat(int from_dir, const char* from, int to_dir, const char* to) {
  return ::renameat(from_dir, from, to_dir, to);
}
int sys_unlinkat(int dir, const char* path, int flags) { return ::unlinkat(dir, path, flags); }
ptrdiff_t sys_readlinkat(int dir, const char* path, char* buffer, size_t size) {
  return ::readlinkat(dir, path, buffer, size);
}
void* sys_opendir(const char* path) { return ::opendir(path); }
void* sys_fdopendir(int fd) { return ::fdopendir(fd); }
dirent* sys_readdir(void* dir) { return ::readdir(static_cast<DIR*>(dir)); }
int sys_closedir(void* dir) { return ::closedir(static_cast<DIR*>(dir)); }
int sys_chdir(const char* path) { return ::chdir(path); }
int sys_fchdir(int fd) { return ::fchdir(fd); }
char* sys_getcwd(char* buffer, size_t size) { return ::getcwd(buffer, size); }
char* sys_realpath(const char* path, char* resolved) { return ::realpath(path, resolved); }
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

void forget_stream_of(int fd);

int cookie_close(void* cookie) {
  forget_stream_of(cookie_fd(cookie));
  return plat_calls.close(cookie_fd(cookie));
}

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

}  // namespace

#define PLAT_CALL_DEFAULT(KIND, name, result, params, args, failed, error, how) sys_##name,
constinit PLAT_CALLS plat_calls = {PLAT_POSIX_CALLS(PLAT_CALL_DEFAULT)};
#undef PLAT_CALL_DEFAULT

void* plat_alloc(size_t size) { return plat_calls.alloc(size); }

namespace {

// Runs a function of the layer; a refused allocation inside it becomes the
// function's failure result, with errno ENOMEM.
template <class R, class F>
R guarded(R failure, F body) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    errno = ENOMEM;
    return failure;
  }
}

// open's flags for an fopen mode ("r", "w" or "a", then any of "+", "b",
// "x", "e"); false for any other first letter.
bool open_flags(const char* mode, int& flags) {
  switch (mode[0]) {
    case 'r': flags = O_RDONLY; break;
    case 'w': flags = O_WRONLY | O_CREAT | O_TRUNC; break;
    case 'a': flags = O_WRONLY | O_CREAT | O_APPEND; break;
    default: return false;
  }
  for (const char* m = mode + 1; *m; ++m) {
    if (*m == '+') flags = (flags & ~(O_RDONLY | O_WRONLY)) | O_RDWR;
    if (*m == 'x') flags |= O_EXCL;
    if (*m == 'e') flags |= O_CLOEXEC;
  }
  return true;
}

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

void (*final_step)() = nullptr;

// The C run-time registers the call of the program's destructor functions
// before any start-up code runs, so this runs after every atexit function.
[[gnu::destructor]] void run_final_step() {
  void (*step)() = std::exchange(final_step, nullptr);
  if (step) step();
}

}  // namespace

void plat_at_final_exit(void (*step)()) { final_step = step; }

// ---- Clock -----------------------------------------------------------------

static struct tm local_now(long* nanoseconds) {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  struct tm parts;
  localtime_r(&ts.tv_sec, &parts);
  if (nanoseconds) *nanoseconds = ts.tv_nsec;
  return parts;
}

void plat_gettime(PLAT_TIME* time) {
  long ns = 0;
  const struct tm parts = local_now(&ns);
  time->hour = static_cast<int16_t>(parts.tm_hour);
  time->minute = static_cast<int16_t>(parts.tm_min);
  time->second = static_cast<int16_t>(parts.tm_sec > 59 ? 59 : parts.tm_sec);
  time->hundredth = static_cast<int16_t>(ns / 10000000L);
}

void plat_getdate(PLAT_DATE* date) {
  const struct tm parts = local_now(nullptr);
  date->day = static_cast<int16_t>(parts.tm_mday);
  date->month = static_cast<int16_t>(parts.tm_mon + 1);
  date->year = static_cast<int16_t>(parts.tm_year + 1900);
}

// ---- Heap figures ----------------------------------------------------------

struct HEAP_FIGURES {
  bool known;
  uint64_t used, free;
};

static HEAP_FIGURES heap_figures() {
#if defined(__GLIBC__)
  const struct mallinfo2 info = mallinfo2();
  return {true, info.uordblks + info.hblkhd, info.fordblks};
#elif defined(__APPLE__)
  malloc_statistics_t stats;
  malloc_zone_statistics(nullptr, &stats);
  return {true, stats.size_in_use, stats.size_allocated - stats.size_in_use};
#else
  return {false, 0, 0};
#endif
}

int16_t plat_heap_check() { return heap_figures().known ? 2 : 1; }

uint64_t plat_heap_used() { return heap_figures().used; }

uint64_t plat_mem_free() { return heap_figures().free; }

int16_t plat_far_heap_check() { return 1; }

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

// ---- Console ---------------------------------------------------------------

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

const char os_separator = '/';

namespace {

// The directory the program started in, which C: stands for unless a
// variable maps it. Taken before main where possible, else at first use.
const char* start_dir() {
  static char* start = nullptr;
  if (!start) start = plat_calls.getcwd(nullptr, 0);  // kept for the whole run
  return start;
}
[[maybe_unused]] const char* const start_at_load = start_dir();

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool ascii_iequal(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b) {
    if (ascii_lower(*a) != ascii_lower(*b)) return false;
  }
  return *a == *b;
}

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

// For the save and the copy: a name and the drive it lies on.
bool resolve(const char* name, PLAT_STRING& path) {
  DOS_NAME r;
  if (!dos_resolve(name, r)) return false;
  path.swap(r.path);
  return true;
}

bool is_drive_prefix(const char* name) { return dos_is_drive_prefix(name); }
int16_t drive_of(char letter) { return dos_drive_of(letter); }
bool drive_root(int16_t drive, PLAT_STRING& root) { return dos_drive_root(drive, root); }
bool within(const PLAT_STRING& path, const PLAT_STRING& root) { return os_within(path, root); }

}  // namespace

// An empty root is the current directory itself: names without a drive
// stay relative, as this system's own names.
PLAT_STRING os_path_of(const OS_PLACE& place) {
  if (place.rel.empty()) return place.root;
  if (place.root.empty()) return place.rel;
  return join(place.root, place.rel.c_str());
}

bool os_split_full(const PLAT_STRING& full, OS_PLACE& place) {
  if (full.empty() || full[0] != '/') return false;
  place = OS_PLACE{PLAT_STRING("/"), full.substr(1), false};
  strip_trailing_slashes(place.rel);
  if (place.rel == "/") place.rel.clear();
  return true;
}

bool os_share_place(const char*, OS_PLACE&) { return false; }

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

int16_t os_letter_of(const OS_PLACE&) { return -1; }

bool os_within(const PLAT_STRING& path, const PLAT_STRING& root) {
  if (path.compare(0, root.size(), root) != 0) return false;
  return path.size() == root.size() || root == "/" || path[root.size()] == '/';
}

bool os_getenv(const char* name, PLAT_STRING& value) {
  const char* v = getenv(name);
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

// The exact spelling when it exists, else the first other-case match in
// byte order.
OS_LOOKUP os_lookup(const PLAT_STRING& dir, const PLAT_STRING& comp, PLAT_STRING& found) {
  if (entry_exists(join(dir, comp.c_str()))) {
    found = comp;
    return OS_LOOKUP::FOUND;
  }
  void* d = plat_calls.opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return errno == ENOENT || errno == ENOTDIR ? OS_LOOKUP::MISSING : OS_LOOKUP::UNKNOWN;
  bool any = false;
  dirent* e;
  try {
    while ((errno = 0, e = plat_calls.readdir(d)) != nullptr) {
      if (ascii_iequal(e->d_name, comp.c_str()) && (!any || found.compare(e->d_name) > 0)) {
        found = e->d_name;
        any = true;
      }
    }
  } catch (...) {
    plat_calls.closedir(d);
    throw;
  }
  const bool listed = errno == 0;
  plat_calls.closedir(d);
  if (any) return OS_LOOKUP::FOUND;
  return listed ? OS_LOOKUP::MISSING : OS_LOOKUP::UNKNOWN;
}

bool os_is_directory(const PLAT_STRING& path) {
  struct stat st;
  return plat_calls.stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool os_chdir(const PLAT_STRING& path) { return plat_calls.chdir(path.c_str()) == 0; }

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

// ---- Files ---------------------------------------------------------------------

namespace {

// The files behind the streams plat_fopen opened last, by descriptor, so a
// stream can tell which file it reads. A few suffice: a caller asks right
// after the open.
struct OPENED {
  FILE* stream;
  int fd;
  PLAT_FILE_ID id;
};
OPENED opened[8] = {};
int next_opened = 0;

void remember_stream(FILE* stream, int fd, const struct stat& st) {
  forget_stream_of(fd);
  opened[next_opened] = {stream, fd, {static_cast<uint64_t>(st.st_dev),
                                      static_cast<uint64_t>(st.st_ino)}};
  next_opened = (next_opened + 1) % 8;
}

void forget_stream_of(int fd) {
  for (OPENED& o : opened) {
    if (o.stream && o.fd == fd) o = OPENED{};
  }
}

FILE* open_stream(const char* name, const char* mode) {
  PLAT_STRING path;
  if (!resolve(name, path)) {
    errno = ENOENT;
    return nullptr;
  }
  char plain[16];
  size_t n = 0;
  for (const char* m = mode; *m && n + 1 < sizeof plain; ++m) {
    if (*m != 't') plain[n++] = *m;
  }
  plain[n] = '\0';
  int flags;
  if (!open_flags(plain, flags)) {
    errno = EINVAL;
    return nullptr;
  }
  // Without waiting: opening a named pipe would wait for a peer for ever.
  const int fd = plat_calls.open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  struct stat st;
  if (plat_calls.fstat(fd, &st) != 0) {
    close_keeping_errno(fd);
    return nullptr;
  }
  if (S_ISDIR(st.st_mode) || S_ISFIFO(st.st_mode)) {
    plat_calls.close(fd);
    errno = S_ISDIR(st.st_mode) ? EISDIR : ENXIO;
    return nullptr;
  }
  const int status = plat_calls.fcntl(fd, F_GETFL, 0);
  if (status < 0 || plat_calls.fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
    close_keeping_errno(fd);
    return nullptr;
  }
  FILE* stream = stream_over(fd, plain);
  if (stream) remember_stream(stream, fd, st);
  return stream;
}

}  // namespace

FILE* plat_fopen(const char* name, const char* mode) {
  return guarded<FILE*>(nullptr, [&] { return open_stream(name, mode); });
}

bool plat_stream_id(FILE* stream, PLAT_FILE_ID* id) {
  for (const OPENED& o : opened) {
    if (stream && o.stream == stream) {
      *id = o.id;
      return true;
    }
  }
  return false;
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
  if (!localtime_r(&t, &tm)) return out;
  out = OS_LOCAL_TIME{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                      tm.tm_hour,        tm.tm_min,     tm.tm_sec};
  return out;
}

}  // namespace

int os_list_open(const PLAT_STRING& dir, void** listing) {
  void* memory = plat_alloc(sizeof(LISTING));
  if (!memory) return ENOMEM;
  void* d = plat_calls.opendir(dir.empty() ? "." : dir.c_str());
  if (!d) {
    const int error = errno ? errno : ENOENT;
    ::operator delete[](memory);
    return error;
  }
  LISTING* l = new (memory) LISTING{d, PLAT_STRING()};
  *listing = l;
  l->base = dir.empty() ? PLAT_STRING() : join(dir, "");
  return 0;
}

const char* os_list_next(void* listing) {
  dirent* e = plat_calls.readdir(static_cast<LISTING*>(listing)->dir);
  return e ? e->d_name : nullptr;
}

// Derived from lstat: a directory is 0x10; a name that begins with "." is
// hidden; an entry its owner may not write is read-only. A symbolic link is
// never a directory here.
bool os_list_entry(void* listing, const char* name, OS_ENTRY& entry) {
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
  entry.written = local_time(st.st_mtime);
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

// ---- Keys --------------------------------------------------------------------

namespace {

const int KEY_ESC = 27;
const int ESC_WAIT_MS = 100;  // bytes closer than this to an Esc belong to it
const int SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP};
const int NUM_SIGNALS = sizeof SIGNALS / sizeof SIGNALS[0];

// The terminal as it was before the read, for the signal handlers too. The
// switches take effect at once (TCSANOW), so keys typed ahead are kept.
struct termios saved_tty;
struct termios raw_tty;
volatile sig_atomic_t tty_is_raw = 0;
struct sigaction saved_actions[NUM_SIGNALS];

// A switch of the terminal and its flag change as one: the signals whose
// handler looks at the flag wait until both are done.
void switch_tty(const struct termios& to, sig_atomic_t raw) {
  sigset_t block, old;
  sigemptyset(&block);
  for (int s : SIGNALS) sigaddset(&block, s);
  sigprocmask(SIG_BLOCK, &block, &old);
  if (tcsetattr(STDIN_FILENO, TCSANOW, &to) == 0 || !raw) tty_is_raw = raw;
  sigprocmask(SIG_SETMASK, &old, nullptr);
}

void restore_tty() {
  if (tty_is_raw) switch_tty(saved_tty, 0);
}

void set_raw_tty() { switch_tty(raw_tty, 1); }

void on_signal(int sig);

void install_handlers() {
  struct sigaction act;
  memset(&act, 0, sizeof act);
  act.sa_handler = on_signal;
  sigemptyset(&act.sa_mask);
  for (int s : SIGNALS) sigaddset(&act.sa_mask, s);
  act.sa_flags = SA_RESTART;
  for (int i = 0; i < NUM_SIGNALS; ++i) sigaction(SIGNALS[i], &act, &saved_actions[i]);
}

void remove_handlers() {
  for (int i = 0; i < NUM_SIGNALS; ++i) sigaction(SIGNALS[i], &saved_actions[i], nullptr);
}

// Puts the terminal back, then lets the signal do what it did before: end
// the program, stop it (raw mode returns when it goes on) or whatever the
// program had set up.
void on_signal(int sig) {
  const int saved_errno = errno;
  const bool was_raw = tty_is_raw;
  restore_tty();
  int i = 0;
  while (i < NUM_SIGNALS && SIGNALS[i] != sig) ++i;
  struct sigaction mine;
  sigaction(sig, &saved_actions[i], &mine);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, sig);
  raise(sig);
  sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
  // Still running: a stop that was continued, or a signal the program handles.
  sigprocmask(SIG_BLOCK, &unblock, nullptr);
  sigaction(sig, &mine, nullptr);
  if (was_raw) set_raw_tty();
  errno = saved_errno;
}

// One byte from standard input: the byte, or -1 at end of input or on error.
int read_byte() {
  unsigned char c;
  for (;;) {
    const ptrdiff_t n = plat_calls.read(STDIN_FILENO, &c, 1);
    if (n == 1) return c;
    if (n < 0 && errno == EINTR) continue;
    return -1;
  }
}

// One byte if it comes within the escape wait, else -1.
int read_byte_soon() {
  struct pollfd p = {STDIN_FILENO, POLLIN, 0};
  int r;
  while ((r = poll(&p, 1, ESC_WAIT_MS)) < 0 && errno == EINTR) {
  }
  return r > 0 ? read_byte() : -1;
}

// Swallows the rest of a sequence that began with Esc and the byte first.
void skip_sequence(int first) {
  if (first == 'O') {  // SS3: one more byte (F1 to F4, keypad)
    read_byte_soon();
  } else if (first == '[') {  // CSI: parameters, then a final byte 0x40 to 0x7E
    int b;
    while ((b = read_byte_soon()) >= 0 && !(b >= 0x40 && b <= 0x7E)) {
    }
  }
  // Any other byte after Esc is an Alt-key pair, already whole.
}

int terminal_key() {
  const int c = read_byte();
  if (c != KEY_ESC) return c;
  const int next = read_byte_soon();
  if (next < 0) return KEY_ESC;
  skip_sequence(next);
  return PLAT_KEY_UNKNOWN;
}

}  // namespace

int plat_getch() {
  int key;
  if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved_tty) == 0) {
    raw_tty = saved_tty;
    raw_tty.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw_tty.c_cc[VMIN] = 1;
    raw_tty.c_cc[VTIME] = 0;
    install_handlers();
    // No echo before the prompt shows, so a key pressed at once is not echoed.
    set_raw_tty();
    fflush(stdout);
    key = terminal_key();
    restore_tty();
    remove_handlers();
  } else {
    fflush(stdout);
    key = read_byte();
  }
  return key < 0 ? 'Q' : key;
}

// ---- Walking to a file without being led astray ---------------------------------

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

const int MAX_LINKS = 40;  // as Linux allows on one path

// Which symbolic links a walk follows: for a save, those of the user running
// the program or of root (as Linux's protected_symlinks does in shared
// directories); on a CD, every link, but none leads above the drive's root.
enum LINK_RULE { LINKS_OWNED, LINKS_INSIDE };

bool link_allowed(const struct stat& st, LINK_RULE rule) {
  return rule == LINKS_INSIDE || st.st_uid == geteuid() || st.st_uid == 0;
}

bool read_link(int dir, const PLAT_STRING& name, PLAT_STRING& target) {
  char buf[PATH_MAX];
  const ptrdiff_t n = plat_calls.readlinkat(dir, name.c_str(), buf, sizeof buf);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof buf) return false;
  target.assign(buf, static_cast<size_t>(n));
  return true;
}

// The first component of rest, taken off it with its separators.
PLAT_STRING take_component(PLAT_STRING& rest) {
  const size_t begin = rest.find_first_not_of('/');
  if (begin == PLAT_STRING::npos) {
    rest.clear();
    return PLAT_STRING();
  }
  const size_t end = rest.find('/', begin);
  PLAT_STRING comp = rest.substr(begin, end == PLAT_STRING::npos ? PLAT_STRING::npos : end - begin);
  rest.erase(0, end == PLAT_STRING::npos ? rest.size() : end);
  return comp;
}

// The directories a walk has entered, each held open, so that ".." goes
// back to the one it came from whatever is renamed meanwhile.
class DIR_STACK {
 public:
  ~DIR_STACK() {
    while (!fds_.empty()) pop();
  }
  bool push(int fd) {
    if (fd < 0) return false;
    try {
      fds_.push_back(fd);
    } catch (...) {
      close_keeping_errno(fd);
      throw;
    }
    return true;
  }
  void pop() {
    close_keeping_errno(fds_.back());
    fds_.pop_back();
  }
  int top() const { return fds_.back(); }
  size_t depth() const { return fds_.size() - 1; }
  int release_top() {
    const int fd = fds_.back();
    fds_.pop_back();
    return fd;
  }

 private:
  std::vector<int, PLAT_ALLOCATOR<int>> fds_;
};

// Walks path from the directory start, one component at a time, never
// letting the system follow a link by itself: a link is followed only as the
// rule allows. On success dir holds the directory of the last component and
// base its name (which may not exist, and is never a link). A path that ends
// in a directory has the base ".".
bool walk(int start, PLAT_STRING rest, LINK_RULE rule, FD& dir, PLAT_STRING& base) {
  DIR_STACK dirs;
  if (!dirs.push(plat_calls.openat(start, ".", DIR_HANDLE, 0))) return false;
  int links = 0;
  for (;;) {
    PLAT_STRING comp = take_component(rest);
    const bool last = rest.find_first_not_of('/') == PLAT_STRING::npos;
    if (comp.empty()) comp = ".";
    if (!last && comp == ".") continue;
    if (!last && comp == "..") {
      if (dirs.depth() > 0) {
        dirs.pop();
      } else if (rule == LINKS_OWNED) {
        const int up = plat_calls.openat(dirs.top(), "..", DIR_HANDLE, 0);
        if (up < 0) return false;
        dirs.pop();
        dirs.push(up);
      }
      continue;
    }
    struct stat st;
    if (plat_calls.fstatat(dirs.top(), comp.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (!last || errno != ENOENT) return false;
    } else if (S_ISLNK(st.st_mode)) {
      PLAT_STRING target;
      if (!link_allowed(st, rule) || ++links > MAX_LINKS || !read_link(dirs.top(), comp, target)) {
        errno = EACCES;
        return false;
      }
      if (target[0] == '/') {
        if (rule == LINKS_INSIDE) {
          errno = EACCES;
          return false;
        }
        while (dirs.depth() > 0) dirs.pop();
        const int root = plat_calls.open("/", DIR_HANDLE, 0);
        if (root < 0) return false;
        dirs.pop();
        dirs.push(root);
      }
      rest = last ? target : target + "/" + rest;
      continue;
    }
    if (last) {
      base.swap(comp);
      dir.reset(dirs.release_top());
      return true;
    }
    if (!dirs.push(plat_calls.openat(dirs.top(), comp.c_str(), DIR_HANDLE | O_NOFOLLOW, 0))) {
      return false;
    }
  }
}

// A handle on the directory a path of this system starts from.
int start_of(const PLAT_STRING& path) {
  return plat_calls.open(!path.empty() && path[0] == '/' ? "/" : ".", DIR_HANDLE, 0);
}

PLAT_FILE_ID id_of(const struct stat& st) {
  return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

}  // namespace

// ---- Saving over a file --------------------------------------------------------

namespace {

mode_t new_file_mode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// While a save is under way, the signals that end a program from the
// keyboard or from outside wait: one that came meanwhile takes effect once
// the file is whole or the temporary file gone, never between.
int saves_under_way = 0;
sigset_t mask_before_saves;

}  // namespace

void os_hold_interrupts() {
  if (saves_under_way++ > 0) return;
  sigset_t held;
  sigemptyset(&held);
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&held, s);
  sigprocmask(SIG_BLOCK, &held, &mask_before_saves);
}

void os_release_interrupts() {
  if (saves_under_way > 0 && --saves_under_way == 0) {
    sigprocmask(SIG_SETMASK, &mask_before_saves, nullptr);
  }
}

namespace {

// Temporary files are ".lumentor-" and six letters or digits.
const char TEMP_PREFIX[] = ".lumentor-";
const size_t TEMP_PREFIX_LENGTH = sizeof TEMP_PREFIX - 1;
const size_t TEMP_SUFFIX_LENGTH = 6;
const time_t STALE_SECONDS = 60;

bool is_temp_name(const char* name) {
  if (strncmp(name, TEMP_PREFIX, TEMP_PREFIX_LENGTH) != 0) return false;
  const char* suffix = name + TEMP_PREFIX_LENGTH;
  if (strlen(suffix) != TEMP_SUFFIX_LENGTH) return false;
  for (const char* c = suffix; *c; ++c) {
    if (!((*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9'))) {
      return false;
    }
  }
  return true;
}

// Removes what killed runs of this user left in dir: regular files of the
// temporary files' naming, untouched for a minute. Nothing else.
void remove_stale_temps(int dir) {
  const int fd = plat_calls.openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return;
  void* listing = plat_calls.fdopendir(fd);
  if (!listing) {
    plat_calls.close(fd);
    return;
  }
  const time_t now = time(nullptr);
  while (dirent* e = plat_calls.readdir(listing)) {
    struct stat st;
    if (is_temp_name(e->d_name) &&
        plat_calls.fstatat(dir, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(st.st_mode) && st.st_uid == geteuid() && st.st_mtime + STALE_SECONDS < now) {
      plat_calls.unlinkat(dir, e->d_name, 0);
    }
  }
  plat_calls.closedir(listing);
}

// A new temporary file in dir, readable and writable by its owner alone
// until its mode is set; its name in name.
int create_temp(int dir, PLAT_STRING& name) {
  static const char LETTERS[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  static unsigned long counter = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    unsigned long v = static_cast<unsigned long>(ts.tv_nsec) ^
                      (static_cast<unsigned long>(getpid()) << 16) ^ (++counter * 2654435761UL);
    name = TEMP_PREFIX;
    for (size_t i = 0; i < TEMP_SUFFIX_LENGTH; ++i, v /= 62) name += LETTERS[v % 62];
    const int fd = plat_calls.openat(dir, name.c_str(),
                                     O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// The file a save would replace, if any: it must be a regular file whose
// owner may write it, and that this user may open for writing in place.
PLAT_SAVE_RESULT check_target(int dir, const PLAT_STRING& base, const PLAT_FILE_ID* loaded,
                              PLAT_SAVE& save, struct stat& st) {
  if (plat_calls.fstatat(dir, base.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) return PLAT_SAVE_RESULT::REFUSED;
    return loaded ? PLAT_SAVE_RESULT::MOVED : PLAT_SAVE_RESULT::OPEN;
  }
  if (!S_ISREG(st.st_mode) || !(st.st_mode & S_IWUSR)) return PLAT_SAVE_RESULT::REFUSED;
  // Opening for writing asks the system the question a write in place would:
  // nothing is truncated or written.
  // It stays open until the save ends.
  FD original(plat_calls.openat(dir, base.c_str(),
                                O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0));
  if (!original.ok() || plat_calls.fstat(original.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return PLAT_SAVE_RESULT::REFUSED;
  }
  save.exists = true;
  save.replaced = id_of(st);
  if (loaded && !(save.replaced == *loaded)) return PLAT_SAVE_RESULT::MOVED;
  save.original = original.release();
  return PLAT_SAVE_RESULT::OPEN;
}

// The temporary file's owner and mode are those of the file it replaces: the
// owner first, since changing it clears the set-ID bits.
bool take_over_mode(int fd, bool exists, const struct stat& st) {
  if (exists && st.st_uid != geteuid()) {
    // Best effort: keeps the owner when an administrator rewrites the file.
    if (plat_calls.fchown(fd, st.st_uid, st.st_gid) != 0) {
    }
  }
  return plat_calls.fchmod(fd, exists ? st.st_mode & 07777 : new_file_mode()) == 0;
}

PLAT_SAVE_RESULT open_save(const char* name, PLAT_SAVE& save, const PLAT_FILE_ID* loaded) {
  PLAT_STRING path;
  if (!resolve(name, path) || path.empty()) return PLAT_SAVE_RESULT::REFUSED;
  FD start(start_of(path));
  FD dir;
  PLAT_STRING base;
  if (!start.ok() || !walk(start.get(), path, LINKS_OWNED, dir, base)) {
    return PLAT_SAVE_RESULT::REFUSED;
  }
  struct stat st;
  const PLAT_SAVE_RESULT target = check_target(dir.get(), base, loaded, save, st);
  if (target != PLAT_SAVE_RESULT::OPEN) return target;
  FD original(static_cast<int>(save.original));  // closed here should anything below throw
  save.original = -1;
  remove_stale_temps(dir.get());
  PLAT_STRING temp;
  os_hold_interrupts();
  FD file(create_temp(dir.get(), temp));
  FILE* stream = nullptr;
  if (file.ok() && take_over_mode(file.get(), save.exists, st)) {
    stream = plat_calls.fdopen(file.get(), "wb");
  }
  if (!stream) {
    if (file.ok()) plat_calls.unlinkat(dir.get(), temp.c_str(), 0);
      os_release_interrupts();
    return PLAT_SAVE_RESULT::REFUSED;
  }
  save.stream = stream;
  save.file = file.release();
  save.dir = dir.release();
  save.original = original.release();
  save.temp.swap(temp);
  save.target.swap(base);
  return PLAT_SAVE_RESULT::OPEN;
}

// Whether the target is still what the open found there.
bool target_unchanged(const PLAT_SAVE& save) {
  struct stat st;
  if (plat_calls.fstatat(static_cast<int>(save.dir), save.target.c_str(), &st,
                         AT_SYMLINK_NOFOLLOW) != 0) {
    return !save.exists && errno == ENOENT;
  }
  return save.exists && S_ISREG(st.st_mode) && id_of(st) == save.replaced;
}

// Closes the directory and the file replaced, and forgets the save; the
// signals go free.
void end_save(PLAT_SAVE& save) {
  for (intptr_t fd : {save.original, save.dir}) {
    if (fd >= 0) plat_calls.close(static_cast<int>(fd));
  }
  save = PLAT_SAVE();
  os_release_interrupts();
}

}  // namespace

PLAT_SAVE_RESULT plat_save_open(const char* name, PLAT_SAVE& save, const PLAT_FILE_ID* loaded) {
  save = PLAT_SAVE();
  return guarded(PLAT_SAVE_RESULT::REFUSED, [&] { return open_save(name, save, loaded); });
}

bool plat_save_commit(PLAT_SAVE& save, PLAT_FILE_ID* written) {
  if (!save.stream) return false;
  bool ok = fflush(save.stream) == 0;
  const int file = static_cast<int>(save.file);
  ok = plat_calls.fsync(file) == 0 && ok;
  struct stat st;
  ok = plat_calls.fstat(file, &st) == 0 && ok;
  ok = fclose(save.stream) == 0 && ok;
  save.stream = nullptr;
  const int dir = static_cast<int>(save.dir);
  ok = ok && target_unchanged(save);
  if (save.original >= 0) ok = plat_calls.close(static_cast<int>(save.original)) == 0 && ok;
  save.original = -1;
  ok = ok && plat_calls.renameat(dir, save.temp.c_str(), dir, save.target.c_str()) == 0;
  if (!ok) plat_calls.unlinkat(dir, save.temp.c_str(), 0);
  // Once renamed the new file stands, whatever closing the directory says.
  end_save(save);
  if (ok && written) *written = id_of(st);
  return ok;
}

void plat_save_discard(PLAT_SAVE& save) {
  if (save.dir < 0) return;
  if (save.stream) fclose(save.stream);
  save.stream = nullptr;
  plat_calls.unlinkat(static_cast<int>(save.dir), save.temp.c_str(), 0);
  end_save(save);
}

// ---- Command interpreter ------------------------------------------------------

namespace {

// The command's words, split at blanks; false when there are not exactly
// the six of the copy form.
const int COPY_WORDS = 6;
bool split_blanks(const char* text, PLAT_STRING (&words)[COPY_WORDS]) {
  int count = 0;
  for (const char* p = text; *p;) {
    while (*p == ' ') ++p;
    if (!*p) break;
    const char* begin = p;
    while (*p && *p != ' ') ++p;
    if (count == COPY_WORDS) return false;
    words[count++].assign(begin, p);
  }
  return count == COPY_WORDS;
}

bool same_word(const PLAT_STRING& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

// A palette as a CD of the game holds it: a regular file of a palette's
// size, found on its drive without leaving the drive's directory. Its bytes
// in buffer, their number in size; false before anything is read otherwise.
const size_t PALETTE_SIZES[] = {768, 776};
const size_t LARGEST_PALETTE = PLAT_CD_PALETTE_MAX;

bool read_cd_file(const char* source, char (&buffer)[LARGEST_PALETTE], size_t& size,
                  PLAT_FILE_ID* id = nullptr) {
  PLAT_STRING root, from;
  if (!is_drive_prefix(source) || !drive_root(drive_of(source[0]), root) ||
      !resolve(source, from) || !within(from, root)) {
    return false;
  }
  FD top(plat_calls.open(root.c_str(), DIR_HANDLE, 0));
  FD dir;
  PLAT_STRING base;
  if (!top.ok() || !walk(top.get(), from.substr(root.size()), LINKS_INSIDE, dir, base)) {
    return false;
  }
  FD in(plat_calls.openat(dir.get(), base.c_str(),
                          O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0));
  struct stat st;
  if (!in.ok() || plat_calls.fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const size_t expected = static_cast<size_t>(st.st_size);
  if (expected != PALETTE_SIZES[0] && expected != PALETTE_SIZES[1]) return false;
  if (id) *id = id_of(st);
  size = 0;
  while (size < expected) {
    const ptrdiff_t n = plat_calls.read(in.get(), buffer + size, expected - size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    size += static_cast<size_t>(n);
  }
  return true;
}

// The copy goes through a save over the destination, so a failure leaves
// the destination as it was.
int copy_file(const char* source, const char* destination) {
  char buffer[LARGEST_PALETTE];
  size_t size = 0;
  if (!read_cd_file(source, buffer, size)) return 1;
  PLAT_SAVE save;
  if (open_save(destination, save, nullptr) != PLAT_SAVE_RESULT::OPEN) return 1;
  if (fwrite(buffer, 1, size, save.stream) != size) {
    plat_save_discard(save);
    return 1;
  }
  return plat_save_commit(save) ? 0 : 1;
}

int run_command(const char* command) {
  PLAT_STRING w[COPY_WORDS];
  if (!split_blanks(command, w) || !same_word(w[0], "copy") || !same_word(w[3], "/Y") ||
      w[4] != ">" || !same_word(w[5], "NUL")) {
    return 1;
  }
  return copy_file(w[1].c_str(), w[2].c_str());
}

}  // namespace

int plat_system(const char* command) {
  if (!command) return 1;
  return guarded(1, [&] { return run_command(command); });
}

bool plat_read_cd_palette(const char* source, char (&buffer)[PLAT_CD_PALETTE_MAX], size_t& size,
                          PLAT_FILE_ID* id) {
  size = 0;
  return guarded(false, [&] { return read_cd_file(source, buffer, size, id); });
}

// ---- The run lock --------------------------------------------------------------

namespace {

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Read and write for exactly the classes that may write the directory.
unsigned lock_mode(const struct stat& dir) {
  const unsigned write = static_cast<unsigned>(dir.st_mode) & 0222;
  return write | write << 1;
}

// A new lock file belongs to the directory's owner and group, as its bits
// are the directory's: so a run of the directory's owner can take over one
// that an administrator's killed run left. Where the owner cannot be given
// (an ordinary user's run), the file stays the runner's.
void give_to_directory(int fd, const struct stat& dir) {
  const unsigned keep = static_cast<unsigned>(-1);
  plat_calls.fchown(fd, keep, dir.st_gid);  // a group member may give the group
  plat_calls.fchown(fd, dir.st_uid, keep);
  plat_calls.fchmod(fd, lock_mode(dir));
}

// The lock file, open for writing: made new, or the one there. -1 and errno
// when neither; existing tells whether a file stood at the name.
int open_lock_file(int dir, const char* name, bool& made, bool& existing) {
  const int flags = O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  for (;;) {
    made = existing = false;
    int fd = plat_calls.openat(dir, name, flags | O_CREAT | O_EXCL, 0600);
    if (fd >= 0 || errno != EEXIST) {
      made = fd >= 0;
      return fd;
    }
    existing = true;
    fd = plat_calls.openat(dir, name, flags, 0);
    if (fd >= 0 || errno != ENOENT) return fd;  // gone meanwhile: made again
  }
}

// The lock a signal that ends the program removes: its directory (-1 for
// none), file and name, set before the handlers that read them.
volatile sig_atomic_t tidy_dir = -1;
volatile sig_atomic_t tidy_file = -1;
const char* volatile tidy_name = nullptr;

// The signals that end a program by default and that a user or the system
// sends a running one; those ignored at start stay ignored.
const int ENDING_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE};

bool same_file(const struct stat& a, const struct stat& b);

// Removes the lock's name, then lets the signal end the program as it would
// have (the handler was reset to the default on entry).
void on_ending_signal(int sig) {
  const int dir = tidy_dir, file = tidy_file;
  struct stat held, named;
  if (dir >= 0 && plat_calls.fstat(file, &held) == 0 &&
      plat_calls.fstatat(dir, tidy_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
      same_file(held, named)) {
    plat_calls.unlinkat(dir, tidy_name, 0);
  }
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, sig);
  raise(sig);
  sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
}

void close_lock(OS_LOCK& lock) {
  if (lock.file == tidy_file) {
    tidy_dir = -1;
    tidy_file = -1;
  }
  if (lock.file >= 0) plat_calls.close(static_cast<int>(lock.file));
  if (lock.dir >= 0) plat_calls.close(static_cast<int>(lock.dir));
  lock = OS_LOCK{};
}

}  // namespace

OS_LOCK_TRY os_lock_try(const char* name, OS_LOCK& lock) {
  lock = OS_LOCK{};
  lock.dir = plat_calls.open(".", DIR_HANDLE, 0);
  struct stat dir;
  if (lock.dir < 0 || plat_calls.fstat(static_cast<int>(lock.dir), &dir) != 0) {
    close_lock(lock);
    return OS_LOCK_TRY::REFUSED;
  }
  bool made, existing;
  lock.file = open_lock_file(static_cast<int>(lock.dir), name, made, existing);
  if (lock.file < 0) {
    // Another user's lock file that gives this one no write is that user's
    // run; a missing one that cannot be made, a directory that may not be
    // written; a link or anything else at the name is no lock to take.
    const bool busy = existing && errno == EACCES;
    close_lock(lock);
    return busy ? OS_LOCK_TRY::BUSY : OS_LOCK_TRY::REFUSED;
  }
  const int fd = static_cast<int>(lock.file);
  struct stat st;
  // Only a plain file of one name is a lock: a FIFO, a device or a second
  // name of some other file is left as it is.
  if (plat_calls.fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) {
    close_lock(lock);
    return OS_LOCK_TRY::REFUSED;
  }
  if (made) give_to_directory(fd, dir);
  if (plat_calls.setlk(fd, F_WRLCK) != 0) {
    const bool busy = errno == EAGAIN || errno == EACCES;
    close_lock(lock);
    return busy ? OS_LOCK_TRY::BUSY : OS_LOCK_TRY::REFUSED;
  }
  return OS_LOCK_TRY::TAKEN;
}

bool os_lock_named(const OS_LOCK& lock, const char* name) {
  struct stat held, named;
  return plat_calls.fstat(static_cast<int>(lock.file), &held) == 0 &&
         plat_calls.fstatat(static_cast<int>(lock.dir), name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         same_file(held, named);
}

void os_lock_release(OS_LOCK& lock) { close_lock(lock); }

void os_lock_tidy_at_end(const OS_LOCK& lock, const char* name) {
  tidy_name = name;
  tidy_file = static_cast<sig_atomic_t>(lock.file);
  tidy_dir = static_cast<sig_atomic_t>(lock.dir);
  for (int sig : ENDING_SIGNALS) {
    struct sigaction now;
    if (sigaction(sig, nullptr, &now) != 0 || now.sa_handler != SIG_DFL) continue;
    struct sigaction act;
    memset(&act, 0, sizeof act);
    act.sa_handler = on_ending_signal;
    sigemptyset(&act.sa_mask);
    act.sa_flags = SA_RESETHAND;
    sigaction(sig, &act, nullptr);
  }
}

void os_lock_drop(OS_LOCK& lock, const char* name) {
  if (os_lock_named(lock, name)) plat_calls.unlinkat(static_cast<int>(lock.dir), name, 0);
  close_lock(lock);
}

// ---- The run as a whole ----------------------------------------------------------

bool plat_stdout_is_terminal() {
  if (isatty(STDOUT_FILENO) != 1) return false;
  PLAT_STRING term;
  return guarded(false, [&] { return os_getenv("TERM", term) && term != "dumb"; });
}

int plat_stdout_columns() {
  struct winsize size;
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

bool plat_guard_std_streams() {
  bool out_open = true;
  for (int fd = 0; fd <= 2; ++fd) {
    if (plat_calls.fcntl(fd, F_GETFD, 0) != -1 || errno != EBADF) continue;
    if (fd == 1) out_open = false;
    // The lowest free number is this one, the ones below being open.
    const int null = plat_calls.open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    if (null >= 0 && null != fd) {
      dup2(null, fd);
      plat_calls.close(null);
    }
  }
  return out_open;
}

bool plat_utf8_args(int&, char**&) { return true; }
