// The platform layer for POSIX systems (Linux, macOS): the clock, the heap
// figures, the screen reset, DOS names on a case-sensitive file system, drive
// letters, the current directory and drive, find-first/find-next, keys, the
// copy command and saving over a file.
#include "platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <strings.h>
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
#include <string>
#include <vector>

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
int sys_fchmod(int fd, unsigned mode) { return ::fchmod(fd, static_cast<mode_t>(mode)); }
int sys_fchown(int fd, unsigned owner, unsigned group) { return ::fchown(fd, owner, group); }
int sys_mkstemp(char* pattern) { return ::mkstemp(pattern); }
int sys_rename(const char* from, const char* to) { return ::rename(from, to); }
int sys_unlink(const char* path) { return ::unlink(path); }
void* sys_opendir(const char* path) { return ::opendir(path); }
dirent* sys_readdir(void* dir) { return ::readdir(static_cast<DIR*>(dir)); }
int sys_closedir(void* dir) { return ::closedir(static_cast<DIR*>(dir)); }
int sys_chdir(const char* path) { return ::chdir(path); }
int sys_fchdir(int fd) { return ::fchdir(fd); }
char* sys_getcwd(char* buffer, size_t size) { return ::getcwd(buffer, size); }
char* sys_realpath(const char* path, char* resolved) { return ::realpath(path, resolved); }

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
FILE* table_fdopen(int fd, const char* mode) {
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
FILE* table_fdopen(int fd, const char* mode) {
  const bool reads = mode[0] == 'r' || strchr(mode, '+');
  const bool writes = mode[0] != 'r' || strchr(mode, '+');
  return funopen(fd_cookie(fd), reads ? cookie_read : nullptr, writes ? cookie_write : nullptr,
                 cookie_seek, cookie_close);
}
#endif

}  // namespace

constinit PLAT_CALLS plat_calls = {
    sys_alloc,  sys_open,    sys_close,    sys_read,    sys_write,    sys_lseek,
    sys_fsync,  sys_fstat,   sys_stat,     sys_lstat,   sys_fchmod,   sys_fchown,
    sys_mkstemp, sys_rename, sys_unlink,   sys_opendir, sys_readdir,  sys_closedir,
    sys_chdir,  sys_fchdir,  sys_getcwd,   sys_realpath, table_fdopen};

namespace {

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

// A stream over fd through the table; the descriptor is closed when none
// can be had.
FILE* stream_over(int fd, const char* mode) {
  FILE* stream = plat_calls.fdopen(fd, mode);
  if (!stream) {
    const int saved = errno;
    plat_calls.close(fd);
    errno = saved;
  }
  return stream;
}

}  // namespace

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

// The directory a drive letter stands for; false for a drive that does not
// exist here (no variable, or an empty one).
bool drive_dir(char letter, std::string& dir) {
  char var[] = "DOSDRIVE_X";
  var[9] = static_cast<char>(ascii_lower(letter) - 32);
  const char* value = getenv(var);
  if (!value || !*value) return false;
  dir = value;
  return true;
}

std::string join(const std::string& dir, const std::string& comp) {
  if (dir.empty()) return comp;
  if (dir.back() == '/') return dir + comp;
  return dir + "/" + comp;
}

bool entry_exists(const std::string& path) {
  struct stat st;
  return plat_calls.lstat(path.c_str(), &st) == 0;
}

enum LOOKUP { LOOKUP_FOUND, LOOKUP_MISSING, LOOKUP_UNKNOWN };

// The on-disk spelling of comp in dir: the exact one when it exists, else
// the first other-case match in byte order, else missing. A directory that
// exists but cannot be listed whole leaves it unknown: taking the name as
// missing there could make a second file beside one spelt in another case.
LOOKUP find_component(const std::string& dir, const std::string& comp, std::string& found) {
  if (entry_exists(join(dir, comp))) {
    found = comp;
    return LOOKUP_FOUND;
  }
  void* d = plat_calls.opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return errno == ENOENT || errno == ENOTDIR ? LOOKUP_MISSING : LOOKUP_UNKNOWN;
  bool any = false;
  dirent* e;
  while ((errno = 0, e = plat_calls.readdir(d)) != nullptr) {
    if (ascii_iequal(e->d_name, comp.c_str()) && (!any || found.compare(e->d_name) > 0)) {
      found = e->d_name;
      any = true;
    }
  }
  const bool listed = errno == 0;
  plat_calls.closedir(d);
  if (any) return LOOKUP_FOUND;
  return listed ? LOOKUP_MISSING : LOOKUP_UNKNOWN;
}

}  // namespace

bool plat_resolve_path(const char* name, std::string& path) {
  path.clear();
  if (is_drive_prefix(name)) {
    if (!drive_dir(name[0], path)) return false;
    name += 2;
  } else if (is_sep(*name)) {
    path = "/";
  }
  bool looking = true;  // once a component is missing, the rest keep their spelling
  const char* p = name;
  while (*p) {
    while (is_sep(*p)) ++p;
    const char* start = p;
    while (*p && !is_sep(*p)) ++p;
    if (p == start) break;
    std::string comp(start, p);
    std::string found;
    if (looking && comp != "." && comp != "..") {
      switch (find_component(path, comp, found)) {
        case LOOKUP_FOUND: comp = found; break;
        case LOOKUP_MISSING: looking = false; break;
        case LOOKUP_UNKNOWN: return false;
      }
    }
    path = join(path, comp);
  }
  size_t len = strlen(name);
  if (len > 0 && is_sep(name[len - 1]) && !path.empty() && path.back() != '/') path += '/';
  return true;
}

FILE* plat_fopen(const char* name, const char* mode) {
  std::string path;
  if (!plat_resolve_path(name, path)) {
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
  const int fd = plat_calls.open(path.c_str(), flags | O_NONBLOCK, 0666);
  if (fd < 0) return nullptr;
  struct stat st;
  if (plat_calls.fstat(fd, &st) == 0 && (S_ISDIR(st.st_mode) || S_ISFIFO(st.st_mode))) {
    plat_calls.close(fd);
    errno = S_ISDIR(st.st_mode) ? EISDIR : ENXIO;
    return nullptr;
  }
  const int status = fcntl(fd, F_GETFL);
  if (status < 0 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
    plat_calls.close(fd);
    return nullptr;
  }
  return stream_over(fd, plain);
}

bool plat_chdir(const char* name) {
  std::string path;
  if (!plat_resolve_path(name, path) || path.empty()) return false;
  return plat_calls.chdir(path.c_str()) == 0;
}

// ---- Current directory and drive ---------------------------------------------

static int16_t current_drive = 2;

bool plat_cwd_save(PLAT_CWD* saved) {
#ifdef O_PATH
  const int flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
  const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif
  saved->drive = current_drive;
  saved->path.clear();
  saved->handle = plat_calls.open(".", flags, 0);
  if (saved->handle >= 0) return true;
  // No handle (an unreadable directory where O_PATH is missing): the full
  // path still names it.
  char* cwd = plat_calls.getcwd(nullptr, 0);
  if (!cwd) return false;
  saved->path = cwd;
  free(cwd);
  return true;
}

bool plat_cwd_restore(const PLAT_CWD* saved) {
  current_drive = saved->drive;
  if (saved->handle >= 0) return plat_calls.fchdir(saved->handle) == 0;
  return !saved->path.empty() && plat_calls.chdir(saved->path.c_str()) == 0;
}

void plat_cwd_release(PLAT_CWD* saved) {
  if (saved->handle >= 0) plat_calls.close(saved->handle);
  saved->handle = -1;
  saved->path.clear();
}

int16_t plat_getdisk() { return current_drive; }

bool plat_setdisk(int16_t drive) {
  if (drive < 0 || drive > 25) return false;
  std::string dir;
  if (!drive_dir(static_cast<char>('A' + drive), dir) || plat_calls.chdir(dir.c_str()) != 0) {
    return false;
  }
  current_drive = drive;
  return true;
}

// ---- Wildcards and directory search -------------------------------------------

namespace {

// Plain glob with one-star backtracking: linear in practice, never
// exponential.
bool glob_match(const char* p, const char* n) {
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*n) {
    if (*p == '*') {
      star = p++;
      resume = n;
    } else if (*p && (*p == '?' || ascii_lower(*p) == ascii_lower(*n))) {
      ++p;
      ++n;
    } else if (star) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (*p == '*') ++p;
  return *p == '\0';
}

struct FIND_STATE {
  void* dir;  // a DIR*
  std::string base;  // the listed directory, as a prefix for lstat
  std::string wild;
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
  std::string path = s->base + name;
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

}  // namespace

bool plat_wildmatch(const char* pattern, const char* name) {
  if (glob_match(pattern, name)) return true;
  size_t len = strlen(pattern);
  if (len < 2 || pattern[len - 2] != '.' || pattern[len - 1] != '*' || strchr(name, '.')) {
    return false;
  }
  std::string stem(pattern, len - 2);
  return glob_match(stem.c_str(), name);
}

int16_t plat_findfirst(const char* pattern, PLAT_FFBLK* block, uint8_t attrib) {
  block->handle = nullptr;
  const char* last = nullptr;
  for (const char* p = pattern; *p; ++p) {
    if (is_sep(*p)) last = p;
  }
  std::string dir_part;
  const char* wild = pattern;
  if (last) {
    dir_part.assign(pattern, last + 1);
    wild = last + 1;
  } else if (is_drive_prefix(pattern)) {
    dir_part.assign(pattern, 2);
    wild = pattern + 2;
  }
  std::string dir;
  if (!dir_part.empty() && !plat_resolve_path(dir_part.c_str(), dir)) return ENODEV;
  void* d = plat_calls.opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return static_cast<int16_t>(errno ? errno : ENOENT);
  if (!dir.empty() && dir.back() != '/') dir += '/';
  block->handle = new FIND_STATE{d, dir, wild, attrib, 0};
  return next_entry(block);
}

int16_t plat_findnext(PLAT_FFBLK* block) {
  if (!block->handle) return ENOENT;
  return next_entry(block);
}

void plat_findclose(PLAT_FFBLK* block) {
  FIND_STATE* s = static_cast<FIND_STATE*>(block->handle);
  if (!s) return;
  plat_calls.closedir(s->dir);
  delete s;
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

// ---- Saving over a file --------------------------------------------------------

namespace {

std::string directory_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

mode_t new_file_mode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

}  // namespace

namespace {

// While a save is under way, the signals that end a program from the
// keyboard or from outside wait: one that came meanwhile takes effect once
// the file is whole or the temporary file gone, never between.
int saves_under_way = 0;
sigset_t mask_before_saves;

void hold_end_signals() {
  if (saves_under_way++ > 0) return;
  sigset_t held;
  sigemptyset(&held);
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&held, s);
  sigprocmask(SIG_BLOCK, &held, &mask_before_saves);
}

void release_end_signals() {
  if (saves_under_way > 0 && --saves_under_way == 0) {
    sigprocmask(SIG_SETMASK, &mask_before_saves, nullptr);
  }
}

}  // namespace

bool plat_save_open(const char* name, PLAT_SAVE& save) {
  save = PLAT_SAVE();
  std::string path;
  if (!plat_resolve_path(name, path) || path.empty()) return false;
  // Through a symbolic link the file it names is rewritten, and the link stays.
  char* real = plat_calls.realpath(path.c_str(), nullptr);
  if (real) {
    path = real;
    free(real);
  }
  struct stat st;
  mode_t mode;
  bool exists = plat_calls.stat(path.c_str(), &st) == 0;
  if (exists) {
    if (!S_ISREG(st.st_mode) || !(st.st_mode & S_IWUSR)) return false;
    mode = st.st_mode & 07777;
  } else {
    if (errno != ENOENT) return false;
    mode = new_file_mode();
  }
  std::string temp = directory_of(path) + "/.lumentor-XXXXXX";
  std::vector<char> buf(temp.begin(), temp.end());
  buf.push_back('\0');
  hold_end_signals();
  const int fd = plat_calls.mkstemp(buf.data());
  if (fd < 0) {
    release_end_signals();
    return false;
  }
  temp = buf.data();
  FILE* stream = plat_calls.fdopen(fd, "wb");
  if (!stream || plat_calls.fchmod(fd, mode) != 0) {
    if (stream) fclose(stream); else plat_calls.close(fd);
    plat_calls.unlink(temp.c_str());
    release_end_signals();
    return false;
  }
  if (exists && st.st_uid != geteuid()) {
    // Best effort: keep the owner when an administrator rewrites the file.
    if (plat_calls.fchown(fd, st.st_uid, st.st_gid) != 0) {
    }
  }
  save.stream = stream;
  save.fd = fd;
  save.temp = temp;
  save.target = path;
  return true;
}

bool plat_save_commit(PLAT_SAVE& save) {
  if (!save.stream) return false;
  bool ok = fflush(save.stream) == 0;
  ok = plat_calls.fsync(save.fd) == 0 && ok;
  ok = fclose(save.stream) == 0 && ok;
  save.stream = nullptr;
  save.fd = -1;
  ok = ok && plat_calls.rename(save.temp.c_str(), save.target.c_str()) == 0;
  if (!ok) plat_calls.unlink(save.temp.c_str());
  save.temp.clear();
  release_end_signals();
  return ok;
}

void plat_save_discard(PLAT_SAVE& save) {
  const bool under_way = !save.temp.empty();
  if (save.stream) fclose(save.stream);
  save.stream = nullptr;
  save.fd = -1;
  if (under_way) plat_calls.unlink(save.temp.c_str());
  save.temp.clear();
  if (under_way) release_end_signals();
}

// ---- Command interpreter ------------------------------------------------------

namespace {

std::vector<std::string> split_blanks(const char* text) {
  std::vector<std::string> words;
  std::string word;
  for (const char* p = text;; ++p) {
    if (*p == ' ' || *p == '\0') {
      if (!word.empty()) words.push_back(word);
      word.clear();
      if (*p == '\0') break;
    } else {
      word += *p;
    }
  }
  return words;
}

bool same_word(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

// The source must be a regular file that can be read; the copy goes through a
// save over the destination, so a failure leaves the destination as it was.
int copy_file(const char* source, const char* destination) {
  std::string from;
  struct stat st;
  if (!plat_resolve_path(source, from) || plat_calls.stat(from.c_str(), &st) != 0 ||
      !S_ISREG(st.st_mode)) {
    return 1;
  }
  const int fd = plat_calls.open(from.c_str(), O_RDONLY, 0);
  if (fd < 0) return 1;
  FILE* in = stream_over(fd, "rb");
  if (!in) return 1;
  PLAT_SAVE save;
  if (!plat_save_open(destination, save)) {
    fclose(in);
    return 1;
  }
  char buf[8192];
  size_t n;
  bool ok = true;
  while (ok && (n = fread(buf, 1, sizeof buf, in)) > 0) ok = fwrite(buf, 1, n, save.stream) == n;
  ok = ok && !ferror(in);
  fclose(in);
  if (!ok) {
    plat_save_discard(save);
    return 1;
  }
  return plat_save_commit(save) ? 0 : 1;
}

}  // namespace

int plat_system(const char* command) {
  if (!command) return 1;
  const std::vector<std::string> w = split_blanks(command);
  if (w.size() != 6 || !same_word(w[0], "copy") || !same_word(w[3], "/Y") || w[4] != ">" ||
      !same_word(w[5], "NUL")) {
    return 1;
  }
  return copy_file(w[1].c_str(), w[2].c_str());
}
