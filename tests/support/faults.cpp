#include "faults.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

#include "platform.h"

namespace {

struct KIND_INFO {
  const char* name;
  int error;  // what the system answers when this call fails for real
};

// Writes and file creation fail as a full disk fails them; reads, seeks and
// flushes to disk as a failing device; path look-ups as a refused
// permission; allocations and streams for lack of memory.
const KIND_INFO KINDS[FC_COUNT] = {
    {"alloc", ENOMEM},    {"open", EACCES},     {"close", EIO},      {"read", EIO},
    {"write", ENOSPC},    {"lseek", EIO},       {"fsync", EIO},      {"fstat", EIO},
    {"stat", EACCES},     {"lstat", EACCES},    {"fchmod", EPERM},   {"fchown", EPERM},
    {"mkstemp", ENOSPC},  {"rename", ENOSPC},   {"unlink", EIO},     {"opendir", EMFILE},
    {"readdir", EIO},     {"closedir", EIO},    {"chdir", EACCES},   {"fchdir", EACCES},
    {"getcwd", EACCES},   {"realpath", EACCES}, {"fdopen", ENOMEM},
};

struct STATE {
  bool active = false;
  PLAT_CALLS real{};
  FAULT_SET kinds;
  long nth = 0;
  FAULT_MODE mode = FAULT_ONCE;
  long counted = 0;
  long injected = 0;
  long calls[FC_COUNT] = {};
  long injected_kind[FC_COUNT] = {};
  std::function<void(FAULT_CALL, long)> hook;
};

STATE state;

// Counts the call; true, with errno set, when it is the one to fail.
bool fails(FAULT_CALL kind) {
  ++state.calls[kind];
  if (!state.kinds[kind] || state.nth <= 0) return false;
  ++state.counted;
  const bool hit =
      state.mode == FAULT_ONCE ? state.counted == state.nth : state.counted >= state.nth;
  if (!hit) return false;
  ++state.injected;
  ++state.injected_kind[kind];
  errno = KINDS[kind].error;
  return true;
}

template <class R>
R went(FAULT_CALL kind, R result) {
  if (state.hook) {
    const int saved = errno;
    state.hook(kind, state.calls[kind]);
    errno = saved;
  }
  return result;
}

PLAT_CALLS& real() { return state.real; }

void* w_alloc(size_t size) {
  if (fails(FC_ALLOC)) return nullptr;
  return went(FC_ALLOC, real().alloc(size));
}
int w_open(const char* path, int flags, unsigned mode) {
  if (fails(FC_OPEN)) return -1;
  return went(FC_OPEN, real().open(path, flags, mode));
}
int w_close(int fd) {
  if (fails(FC_CLOSE)) {
    real().close(fd);  // the descriptor is gone even when close reports an error
    errno = KINDS[FC_CLOSE].error;
    return -1;
  }
  return went(FC_CLOSE, real().close(fd));
}
ptrdiff_t w_read(int fd, void* buffer, size_t size) {
  if (fails(FC_READ)) return -1;
  return went(FC_READ, real().read(fd, buffer, size));
}
ptrdiff_t w_write(int fd, const void* buffer, size_t size) {
  if (fails(FC_WRITE)) return -1;
  return went(FC_WRITE, real().write(fd, buffer, size));
}
int64_t w_lseek(int fd, int64_t offset, int whence) {
  if (fails(FC_LSEEK)) return -1;
  return went(FC_LSEEK, real().lseek(fd, offset, whence));
}
int w_fsync(int fd) {
  if (fails(FC_FSYNC)) return -1;
  return went(FC_FSYNC, real().fsync(fd));
}
int w_fstat(int fd, struct stat* st) {
  if (fails(FC_FSTAT)) return -1;
  return went(FC_FSTAT, real().fstat(fd, st));
}
int w_stat(const char* path, struct stat* st) {
  if (fails(FC_STAT)) return -1;
  return went(FC_STAT, real().stat(path, st));
}
int w_lstat(const char* path, struct stat* st) {
  if (fails(FC_LSTAT)) return -1;
  return went(FC_LSTAT, real().lstat(path, st));
}
int w_fchmod(int fd, unsigned mode) {
  if (fails(FC_FCHMOD)) return -1;
  return went(FC_FCHMOD, real().fchmod(fd, mode));
}
int w_fchown(int fd, unsigned owner, unsigned group) {
  if (fails(FC_FCHOWN)) return -1;
  return went(FC_FCHOWN, real().fchown(fd, owner, group));
}
int w_mkstemp(char* pattern) {
  if (fails(FC_MKSTEMP)) return -1;
  return went(FC_MKSTEMP, real().mkstemp(pattern));
}
int w_rename(const char* from, const char* to) {
  if (fails(FC_RENAME)) return -1;
  return went(FC_RENAME, real().rename(from, to));
}
int w_unlink(const char* path) {
  if (fails(FC_UNLINK)) return -1;
  return went(FC_UNLINK, real().unlink(path));
}
void* w_opendir(const char* path) {
  if (fails(FC_OPENDIR)) return nullptr;
  return went(FC_OPENDIR, real().opendir(path));
}
struct dirent* w_readdir(void* dir) {
  if (fails(FC_READDIR)) return nullptr;
  return went(FC_READDIR, real().readdir(dir));
}
int w_closedir(void* dir) {
  if (fails(FC_CLOSEDIR)) {
    real().closedir(dir);
    errno = KINDS[FC_CLOSEDIR].error;
    return -1;
  }
  return went(FC_CLOSEDIR, real().closedir(dir));
}
int w_chdir(const char* path) {
  if (fails(FC_CHDIR)) return -1;
  return went(FC_CHDIR, real().chdir(path));
}
int w_fchdir(int fd) {
  if (fails(FC_FCHDIR)) return -1;
  return went(FC_FCHDIR, real().fchdir(fd));
}
char* w_getcwd(char* buffer, size_t size) {
  if (fails(FC_GETCWD)) return nullptr;
  return went(FC_GETCWD, real().getcwd(buffer, size));
}
char* w_realpath(const char* path, char* resolved) {
  if (fails(FC_REALPATH)) return nullptr;
  return went(FC_REALPATH, real().realpath(path, resolved));
}
FILE* w_fdopen(int fd, const char* mode) {
  if (fails(FC_FDOPEN)) return nullptr;
  return went(FC_FDOPEN, real().fdopen(fd, mode));
}

const PLAT_CALLS WRAPPERS = {
    w_alloc,   w_open,   w_close,   w_read,     w_write,   w_lseek,  w_fsync,  w_fstat,
    w_stat,    w_lstat,  w_fchmod,  w_fchown,   w_mkstemp, w_rename, w_unlink, w_opendir,
    w_readdir, w_closedir, w_chdir, w_fchdir,   w_getcwd,  w_realpath, w_fdopen};

}  // namespace

FAULT_SET fault_set(std::initializer_list<FAULT_CALL> kinds) {
  FAULT_SET set;
  for (FAULT_CALL k : kinds) set.set(k);
  return set;
}

FAULT_SET fault_set_except(std::initializer_list<FAULT_CALL> kinds) {
  return ~fault_set(kinds);
}

const char* fault_name(FAULT_CALL kind) { return KINDS[kind].name; }

const char* fault_mode_name(FAULT_MODE mode) {
  return mode == FAULT_ONCE ? "once" : "from then on";
}

FAULT_INJECTOR::FAULT_INJECTOR(FAULT_SET kinds, long nth, FAULT_MODE mode) {
  if (state.active) abort();  // one at a time: the wrappers keep one state
  state = STATE();
  state.active = true;
  state.real = plat_calls;
  state.kinds = kinds;
  state.nth = nth;
  state.mode = mode;
  plat_calls = WRAPPERS;
}

FAULT_INJECTOR::~FAULT_INJECTOR() {
  plat_calls = state.real;
  state.hook = nullptr;
  state.active = false;
}

long FAULT_INJECTOR::counted() const { return state.counted; }
long FAULT_INJECTOR::injected() const { return state.injected; }
long FAULT_INJECTOR::injected(FAULT_CALL kind) const { return state.injected_kind[kind]; }
long FAULT_INJECTOR::calls(FAULT_CALL kind) const { return state.calls[kind]; }

void FAULT_INJECTOR::after(std::function<void(FAULT_CALL, long)> hook) {
  state.hook = std::move(hook);
}

int open_fd_count() {
  struct rlimit limit;
  long top = getrlimit(RLIMIT_NOFILE, &limit) == 0 ? static_cast<long>(limit.rlim_cur) : 1024;
  if (top > 4096) top = 4096;
  int count = 0;
  for (int fd = 0; fd < top; ++fd) {
    if (fcntl(fd, F_GETFD) != -1) ++count;
  }
  return count;
}
