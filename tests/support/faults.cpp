#include "faults.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

#include "fault_state.h"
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
    {"alloc", ENOMEM},    {"open", EACCES},    {"openat", ENOSPC},    {"close", EIO},
    {"read", EIO},        {"write", ENOSPC},   {"lseek", EIO},        {"fsync", EIO},
    {"fstat", EIO},       {"stat", EACCES},    {"lstat", EACCES},     {"fstatat", EACCES},
    {"fchmod", EPERM},    {"fchown", EPERM},   {"renameat", ENOSPC},  {"unlinkat", EIO},
    {"readlinkat", EIO},  {"opendir", EMFILE}, {"fdopendir", ENOMEM}, {"readdir", EIO},
    {"closedir", EIO},    {"chdir", EACCES},   {"fchdir", EACCES},    {"getcwd", EACCES},
    {"realpath", EACCES}, {"flock", ENOLCK},   {"fdopen", ENOMEM},
};

// Counts the call; true, with errno set, when it is the one to fail.
bool fails(FAULT_CALL kind) {
  if (!fault_hits(kind)) return false;
  errno = KINDS[kind].error;
  return true;
}

template <class R>
R went(FAULT_CALL kind, R result) {
  const int saved = errno;
  fault_report(kind);
  errno = saved;
  return result;
}

PLAT_CALLS& real() { return fault_real_calls(); }

// A wrapper fails its call when chosen, else passes it on and reports it.
#define WRAP(KIND, RET, NAME, FAILED, PARAMS, ARGS) \
  RET w_##NAME PARAMS {                             \
    if (fails(KIND)) return FAILED;                 \
    return went(KIND, real().NAME ARGS);            \
  }

WRAP(FC_ALLOC, void*, alloc, nullptr, (size_t size), (size))
WRAP(FC_OPEN, int, open, -1, (const char* path, int flags, unsigned mode), (path, flags, mode))
WRAP(FC_OPENAT, int, openat, -1, (int dir, const char* path, int flags, unsigned mode),
     (dir, path, flags, mode))
WRAP(FC_READ, ptrdiff_t, read, -1, (int fd, void* buffer, size_t size), (fd, buffer, size))
WRAP(FC_WRITE, ptrdiff_t, write, -1, (int fd, const void* buffer, size_t size), (fd, buffer, size))
WRAP(FC_LSEEK, int64_t, lseek, -1, (int fd, int64_t offset, int whence), (fd, offset, whence))
WRAP(FC_FSYNC, int, fsync, -1, (int fd), (fd))
WRAP(FC_FSTAT, int, fstat, -1, (int fd, struct stat* st), (fd, st))
WRAP(FC_STAT, int, stat, -1, (const char* path, struct stat* st), (path, st))
WRAP(FC_LSTAT, int, lstat, -1, (const char* path, struct stat* st), (path, st))
WRAP(FC_FSTATAT, int, fstatat, -1, (int dir, const char* path, struct stat* st, int flags),
     (dir, path, st, flags))
WRAP(FC_FCHMOD, int, fchmod, -1, (int fd, unsigned mode), (fd, mode))
WRAP(FC_FCHOWN, int, fchown, -1, (int fd, unsigned owner, unsigned group), (fd, owner, group))
WRAP(FC_RENAMEAT, int, renameat, -1, (int from_dir, const char* from, int to_dir, const char* to),
     (from_dir, from, to_dir, to))
WRAP(FC_UNLINKAT, int, unlinkat, -1, (int dir, const char* path, int flags), (dir, path, flags))
WRAP(FC_READLINKAT, ptrdiff_t, readlinkat, -1,
     (int dir, const char* path, char* buffer, size_t size), (dir, path, buffer, size))
WRAP(FC_OPENDIR, void*, opendir, nullptr, (const char* path), (path))
WRAP(FC_FDOPENDIR, void*, fdopendir, nullptr, (int fd), (fd))
WRAP(FC_READDIR, struct dirent*, readdir, nullptr, (void* dir), (dir))
WRAP(FC_CHDIR, int, chdir, -1, (const char* path), (path))
WRAP(FC_FCHDIR, int, fchdir, -1, (int fd), (fd))
WRAP(FC_GETCWD, char*, getcwd, nullptr, (char* buffer, size_t size), (buffer, size))
WRAP(FC_REALPATH, char*, realpath, nullptr, (const char* path, char* resolved), (path, resolved))
WRAP(FC_FLOCK, int, flock, -1, (int fd, int operation), (fd, operation))
WRAP(FC_FDOPEN, FILE*, fdopen, nullptr, (int fd, const char* mode), (fd, mode))
#undef WRAP

// A failed close still releases what it closes, as the system's does.
int w_close(int fd) {
  if (fails(FC_CLOSE)) {
    real().close(fd);
    errno = KINDS[FC_CLOSE].error;
    return -1;
  }
  return went(FC_CLOSE, real().close(fd));
}
int w_closedir(void* dir) {
  if (fails(FC_CLOSEDIR)) {
    real().closedir(dir);
    errno = KINDS[FC_CLOSEDIR].error;
    return -1;
  }
  return went(FC_CLOSEDIR, real().closedir(dir));
}

}  // namespace

const PLAT_CALLS FAULT_WRAPPERS = {
    w_alloc,    w_open,     w_openat,     w_close,    w_read,      w_write,   w_lseek,
    w_fsync,    w_fstat,    w_stat,       w_lstat,    w_fstatat,   w_fchmod,  w_fchown,
    w_renameat, w_unlinkat, w_readlinkat, w_opendir,  w_fdopendir, w_readdir, w_closedir,
    w_chdir,    w_fchdir,   w_getcwd,     w_realpath, w_flock,     w_fdopen};

const char* fault_name(FAULT_CALL kind) { return KINDS[kind].name; }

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
