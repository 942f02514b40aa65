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
#include <sys/file.h>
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
int sys_flock(int fd, int operation) { return ::flock(fd, operation); }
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

// ---- Drives and DOS names ------------------------------------------------------

namespace {

bool is_sep(char c) { return c == '\\' || c == '/'; }

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool ascii_iequal(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b) {
    if (ascii_lower(*a) != ascii_lower(*b)) return false;
  }
  return *a == *b;
}

bool is_drive_prefix(const char* name) {
  char c = ascii_lower(name[0]);
  return c >= 'a' && c <= 'z' && name[1] == ':';
}

int16_t drive_of(char letter) { return static_cast<int16_t>(ascii_lower(letter) - 'a'); }

const int16_t START_DRIVE = 2;  // C:

// The directory the program started in, which C: stands for unless a
// variable maps it. Taken before main where possible, else at first use.
const char* start_dir() {
  static char* start = nullptr;
  if (!start) start = plat_calls.getcwd(nullptr, 0);  // kept for the whole run
  return start;
}
[[maybe_unused]] const char* const start_at_load = start_dir();

// The directory a drive stands for, with no separator at its end (but for
// the system's root); false for a drive that does not exist here.
bool drive_root(int16_t drive, PLAT_STRING& root, bool* mapped = nullptr) {
  char var[] = "DOSDRIVE_X";
  var[9] = static_cast<char>('A' + drive);
  const char* value = getenv(var);
  const bool by_variable = value && *value;
  if (!by_variable) value = drive == START_DRIVE ? start_dir() : nullptr;
  if (mapped) *mapped = by_variable;
  if (!value || !*value) return false;
  root = value;
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return true;
}

// The current drive, and whether the current directory lies on a drive's
// own folder (set there by plat_setdisk): then names without a drive are on
// that drive too and cannot leave it. On the start drive without a mapping
// the program is on this system's own file system, as it started.
int16_t current_drive = START_DRIVE;
bool on_drive_folder = false;
// Every other drive's current directory, as a path of this system; empty
// for its root.
PLAT_STRING drive_cwd[26];

PLAT_STRING current_dir_path() {
  char* cwd = plat_calls.getcwd(nullptr, 0);
  if (!cwd) return PLAT_STRING();
  PLAT_STRING path(cwd);
  free(cwd);
  return path;
}

// Whether path is root or lies below it.
bool within(const PLAT_STRING& path, const PLAT_STRING& root) {
  if (path.compare(0, root.size(), root) != 0) return false;
  return path.size() == root.size() || root == "/" || path[root.size()] == '/';
}

// A drive's current directory: within its root on a mapped drive; on the
// start drive without a mapping, wherever the program went on this system.
PLAT_STRING drive_current(int16_t drive, const PLAT_STRING& root, bool mapped) {
  PLAT_STRING dir = drive == current_drive ? current_dir_path() : drive_cwd[drive];
  return !dir.empty() && (!mapped || within(dir, root)) ? dir : root;
}

PLAT_STRING join(const PLAT_STRING& dir, const PLAT_STRING& comp) {
  if (dir.empty()) return comp;
  if (dir.back() == '/') return dir + comp;
  return dir + "/" + comp;
}

bool entry_exists(const PLAT_STRING& path) {
  struct stat st;
  return plat_calls.lstat(path.c_str(), &st) == 0;
}

enum LOOKUP { LOOKUP_FOUND, LOOKUP_MISSING, LOOKUP_UNKNOWN };

// The on-disk spelling of comp in dir: the exact one when it exists, else
// the first other-case match in byte order, else missing. A directory that
// exists but cannot be listed whole leaves it unknown: taking the name as
// missing there could make a second file beside one spelt in another case.
LOOKUP find_component(const PLAT_STRING& dir, const PLAT_STRING& comp, PLAT_STRING& found) {
  if (entry_exists(join(dir, comp))) {
    found = comp;
    return LOOKUP_FOUND;
  }
  void* d = plat_calls.opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return errno == ENOENT || errno == ENOTDIR ? LOOKUP_MISSING : LOOKUP_UNKNOWN;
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
  if (any) return LOOKUP_FOUND;
  return listed ? LOOKUP_MISSING : LOOKUP_UNKNOWN;
}

// Where a name starts: the path its first component is looked up in and,
// on a drive, the drive's root, below which ".." never goes (floor is its
// length; npos for a name on this system's own file system).
struct NAME_START {
  PLAT_STRING path;
  size_t floor = PLAT_STRING::npos;
};

bool name_start(const char*& name, NAME_START& start) {
  int16_t drive = current_drive;
  const bool named = is_drive_prefix(name);
  if (named) {
    drive = drive_of(name[0]);
    name += 2;
  } else if (!on_drive_folder) {
    if (is_sep(*name)) start.path = "/";
    return true;
  }
  PLAT_STRING root;
  bool mapped = false;
  if (!drive_root(drive, root, &mapped)) return false;
  start.path = is_sep(*name) ? root : drive_current(drive, root, mapped);
  // The start drive's current directory may lie anywhere on this system;
  // from there the name goes as this system's names go.
  if (within(start.path, root)) start.floor = root.size();
  return true;
}

bool resolve(const char* name, PLAT_STRING& path, bool* at_drive_root = nullptr) {
  NAME_START start;
  const char* whole = name;
  if (!name_start(name, start)) return false;
  path = start.path;
  const bool on_drive = start.floor != PLAT_STRING::npos;
  bool looking = true;  // once a component is missing, the rest keep their spelling
  const char* p = name;
  while (*p) {
    while (is_sep(*p)) ++p;
    const char* begin = p;
    while (*p && !is_sep(*p)) ++p;
    if (p == begin) break;
    PLAT_STRING comp(begin, p);
    if (on_drive && (comp == "." || comp == "..")) {
      if (comp == ".." && path.size() > start.floor) {
        const size_t slash = path.rfind('/');
        path.erase(slash < start.floor ? start.floor : slash);
      }
      continue;
    }
    PLAT_STRING found;
    if (looking && comp != "." && comp != "..") {
      switch (find_component(path, comp, found)) {
        case LOOKUP_FOUND: comp = found; break;
        case LOOKUP_MISSING: looking = false; break;
        case LOOKUP_UNKNOWN: return false;
      }
    }
    path = join(path, comp);
  }
  if (at_drive_root) *at_drive_root = on_drive && path.size() == start.floor;
  const size_t len = strlen(whole);
  if (len > 0 && is_sep(whole[len - 1]) && !path.empty() && path.back() != '/') path += '/';
  return true;
}

}  // namespace

bool plat_resolve_path(const char* name, PLAT_STRING& path) {
  return guarded(false, [&] { return resolve(name, path); });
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

// ---- Current directory and drive ---------------------------------------------

namespace {

bool is_directory(const PLAT_STRING& path) {
  struct stat st;
  return plat_calls.stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool change_dir(const char* name) {
  PLAT_STRING path;
  if (!resolve(name, path) || path.empty()) return false;
  if (is_drive_prefix(name) && drive_of(name[0]) != current_drive) {
    // Another drive's current directory changes; this one's stays.
    if (!is_directory(path)) return false;
    drive_cwd[drive_of(name[0])] = path;
    return true;
  }
  return plat_calls.chdir(path.c_str()) == 0;
}

bool set_disk(int16_t drive) {
  if (drive < 0 || drive > 25) return false;
  PLAT_STRING root;
  bool mapped = false;
  if (!drive_root(drive, root, &mapped)) return false;
  if (drive == current_drive) return true;
  PLAT_STRING dir = drive_current(drive, root, mapped);
  PLAT_STRING left = current_dir_path();
  if (plat_calls.chdir(dir.c_str()) != 0) {
    // Its current directory has gone: the drive's root, as DOS fell back.
    if (dir == root || plat_calls.chdir(root.c_str()) != 0) return false;
  }
  drive_cwd[current_drive].swap(left);
  drive_cwd[drive].clear();
  current_drive = drive;
  on_drive_folder = mapped;
  return true;
}

}  // namespace

bool plat_chdir(const char* name) {
  return guarded(false, [&] { return change_dir(name); });
}

bool plat_cwd_save(PLAT_CWD* saved) {
  return guarded(false, [&] {
    saved->drive = current_drive;
    saved->on_drive = on_drive_folder;
    saved->path.clear();
    saved->handle = plat_calls.open(".", DIR_HANDLE, 0);
    if (saved->handle >= 0) return true;
    // No handle (an unreadable directory where O_PATH is missing): the full
    // path still names it.
    saved->path = current_dir_path();
    return !saved->path.empty();
  });
}

bool plat_cwd_restore(const PLAT_CWD* saved) {
  return guarded(false, [&] {
    if (saved->drive != current_drive) {
      PLAT_STRING left = current_dir_path();
      drive_cwd[current_drive].swap(left);
    }
    current_drive = saved->drive;
    on_drive_folder = saved->on_drive;
    if (saved->handle >= 0) return plat_calls.fchdir(static_cast<int>(saved->handle)) == 0;
    return !saved->path.empty() && plat_calls.chdir(saved->path.c_str()) == 0;
  });
}

void plat_cwd_release(PLAT_CWD* saved) {
  if (saved->handle >= 0) plat_calls.close(static_cast<int>(saved->handle));
  saved->handle = -1;
  saved->path.clear();
}

int16_t plat_getdisk() { return current_drive; }

bool plat_setdisk(int16_t drive) {
  return guarded(false, [&] { return set_disk(drive); });
}

// ---- Directory search ----------------------------------------------------------

namespace {

struct FIND_STATE {
  void* dir;         // a DIR*
  PLAT_STRING base;  // the listed directory, as a prefix for lstat
  PLAT_STRING wild;
  uint8_t set;
  int stage;  // 0: ".", 1: "..", 2: the listing
};

uint8_t derive_attrib(const char* name, const struct stat& st) {
  uint8_t a = 0;
  if (S_ISDIR(st.st_mode)) a |= PLAT_FA_DIREC;
  if (name[0] == '.' && strcmp(name, ".") != 0 && strcmp(name, "..") != 0) a |= PLAT_FA_HIDDEN;
  if (!(st.st_mode & S_IWUSR)) a |= PLAT_FA_RDONLY;
  return a;
}

void pack_time(time_t t, PLAT_FFBLK* block) {
  struct tm tm;
  block->time = 0;
  block->date = 0;
  if (!localtime_r(&t, &tm) || tm.tm_year < 80) return;
  block->time = static_cast<uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
  block->date =
      static_cast<uint16_t>(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
}

// Whether the entry is one the search returns, and if so fills the record.
bool take_entry(FIND_STATE* s, const char* name, PLAT_FFBLK* block) {
  if (strchr(name, '\\') || is_drive_prefix(name)) return false;
  if (strlen(name) >= sizeof block->name || !plat_wildmatch(s->wild.c_str(), name)) return false;
  const PLAT_STRING path = s->base + name;
  struct stat st;
  if (plat_calls.lstat(path.c_str(), &st) != 0) return false;
  uint8_t attrib = derive_attrib(name, st);
  if ((attrib & ~(PLAT_FA_RDONLY | PLAT_FA_ARCH)) & ~s->set) return false;
  struct stat target;
  if (S_ISLNK(st.st_mode) && plat_calls.stat(path.c_str(), &target) == 0 &&
      S_ISDIR(target.st_mode) && !(s->set & PLAT_FA_DIREC)) {
    return false;
  }
  strcpy(block->name, name);
  block->attrib = attrib;
  pack_time(st.st_mtime, block);
  bool sized = S_ISREG(st.st_mode);
  block->size = !sized ? 0 : st.st_size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(st.st_size);
  return true;
}

int16_t next_entry(PLAT_FFBLK* block) {
  FIND_STATE* s = static_cast<FIND_STATE*>(block->handle);
  while (s->stage < 2) {
    const char* dot = s->stage++ == 0 ? "." : "..";
    if (take_entry(s, dot, block)) return 0;
  }
  while (dirent* e = plat_calls.readdir(s->dir)) {
    if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
    if (take_entry(s, e->d_name, block)) return 0;
  }
  plat_findclose(block);
  return ENOENT;
}

int16_t find_first(const char* pattern, PLAT_FFBLK* block, uint8_t attrib) {
  const char* last = nullptr;
  for (const char* p = pattern; *p; ++p) {
    if (is_sep(*p)) last = p;
  }
  PLAT_STRING dir_part;
  const char* wild = pattern;
  if (last) {
    dir_part.assign(pattern, last + 1);
    wild = last + 1;
  } else if (is_drive_prefix(pattern)) {
    dir_part.assign(pattern, 2);
    wild = pattern + 2;
  }
  PLAT_STRING dir;
  bool at_root = false;
  // On a drive's folder even the current directory is looked up as a name
  // of that drive, to know whether it is the drive's root.
  if ((!dir_part.empty() || on_drive_folder) && !resolve(dir_part.c_str(), dir, &at_root)) {
    return ENODEV;
  }
  void* d = plat_calls.opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return static_cast<int16_t>(errno ? errno : ENOENT);
  if (!dir.empty() && dir.back() != '/') dir += '/';
  void* memory = plat_alloc(sizeof(FIND_STATE));
  if (!memory) {
    plat_calls.closedir(d);
    return ENOMEM;
  }
  FIND_STATE* s = new (memory) FIND_STATE{d, PLAT_STRING(), PLAT_STRING(), attrib, at_root ? 2 : 0};
  block->handle = s;
  s->base.swap(dir);
  s->wild = wild;
  return next_entry(block);
}

}  // namespace

int16_t plat_findfirst(const char* pattern, PLAT_FFBLK* block, uint8_t attrib) {
  block->handle = nullptr;
  return guarded<int16_t>(ENOMEM, [&] { return find_first(pattern, block, attrib); });
}

int16_t plat_findnext(PLAT_FFBLK* block) {
  if (!block->handle) return ENOENT;
  return guarded<int16_t>(ENOMEM, [&] { return next_entry(block); });
}

void plat_findclose(PLAT_FFBLK* block) {
  FIND_STATE* s = static_cast<FIND_STATE*>(block->handle);
  if (!s) return;
  plat_calls.closedir(s->dir);
  s->~FIND_STATE();
  ::operator delete[](static_cast<void*>(s));
  block->handle = nullptr;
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
  if (S_ISREG(st.st_mode)) return OS_KIND::FILE;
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
  if (st.st_uid == geteuid()) return OS_OWNER::SELF;
  return st.st_uid == 0 ? OS_OWNER::ADMIN : OS_OWNER::OTHER;
}

mode_t new_file_mode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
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

const char OS_SEPARATOR = '/';
bool os_is_separator(char c) { return c == '/'; }
int64_t os_now() { return static_cast<int64_t>(time(nullptr)); }

size_t os_root_length(const PLAT_STRING& path) { return !path.empty() && path[0] == '/'; }

bool os_open_start(const PLAT_STRING& path, OS_DIR& dir) {
  return os_open_dir(os_root_length(path) ? "/" : ".", dir);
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

bool os_path_within(const PLAT_STRING& path, const PLAT_STRING& dir, size_t& skip) {
  if (path.compare(0, dir.size(), dir) != 0) return false;
  if (path.size() != dir.size() && path[dir.size()] != '/' && dir.back() != '/') return false;
  skip = dir.size();
  return true;
}

void os_each_name(const OS_DIR& dir, void (*visit)(void* context, const char* name),
                  void* context) {
  const int fd = plat_calls.openat(fd_of(dir), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return;
  void* listing = plat_calls.fdopendir(fd);
  if (!listing) {
    plat_calls.close(fd);
    return;
  }
  while (dirent* e = plat_calls.readdir(listing)) visit(context, e->d_name);
  plat_calls.closedir(listing);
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

// The owner first, since changing it clears the set-ID bits. Keeping the
// owner is best effort: only an administrator may give a file away.
bool os_take_over(intptr_t file, intptr_t original) {
  struct stat st;
  if (original == -1) return plat_calls.fchmod(fd_of(file), new_file_mode()) == 0;
  if (plat_calls.fstat(fd_of(original), &st) != 0) return false;
  if (st.st_uid != geteuid() && plat_calls.fchown(fd_of(file), st.st_uid, st.st_gid) != 0) {
  }
  return plat_calls.fchmod(fd_of(file), st.st_mode & 07777) == 0;
}

bool os_keep_attributes(intptr_t, intptr_t) { return true; }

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

bool os_flush(intptr_t file) { return plat_calls.fsync(fd_of(file)) == 0; }

bool os_file_id(intptr_t file, PLAT_FILE_ID& id) {
  struct stat st;
  if (plat_calls.fstat(fd_of(file), &st) != 0) return false;
  id = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  return true;
}

bool os_close(intptr_t file) { return plat_calls.close(fd_of(file)) == 0; }

// renameat replaces whatever stands under the name; the save has checked
// just before that it is what the open found there.
bool os_commit_temp(const OS_DIR& dir, intptr_t& file, const PLAT_STRING& from,
                    const PLAT_STRING& to, bool) {
  bool ok = plat_calls.close(fd_of(std::exchange(file, -1))) == 0;
  ok = ok && plat_calls.renameat(fd_of(dir), from.c_str(), fd_of(dir), to.c_str()) == 0;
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

// ---- The run as a whole ----------------------------------------------------------

namespace {

int run_lock = -1;  // the locked directory, held open until the end

bool same_directory(int a, int b) {
  struct stat sa, sb;
  return plat_calls.fstat(a, &sa) == 0 && plat_calls.fstat(b, &sb) == 0 &&
         sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace

bool plat_lock_run() {
  FD dir(plat_calls.open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
  if (!dir.ok()) return false;
  // A program locks once per directory: a second lock of its own would wait
  // for the first for ever.
  if (run_lock >= 0 && same_directory(run_lock, dir.get())) return true;
  int r;
  while ((r = plat_calls.flock(dir.get(), LOCK_EX)) != 0 && errno == EINTR) {
  }
  if (r != 0) return false;
  if (run_lock >= 0) plat_calls.close(run_lock);  // the lock of another directory ends
  run_lock = dir.release();
  return true;
}

bool plat_stdout_is_terminal() { return isatty(STDOUT_FILENO) == 1; }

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
