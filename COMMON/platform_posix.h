// The POSIX platform layer's table of system calls. Every allocation of the
// library's blocks and every file-system call of platform_posix.cpp goes
// through it, so that a test can put a failing call in the place of any of
// them. The defaults are the system's own calls, one each. Only the POSIX
// layer and the tests of it include this header.
#ifndef PLATFORM_POSIX_H
#define PLATFORM_POSIX_H

#include <signal.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>

struct stat;
struct dirent;
struct termios;
struct pollfd;
struct winsize;

// The one list of the table. Each entry gives the kind's name for the tests
// (FC_<KIND>), the entry's name, its result and parameters, the arguments
// that pass them on, what it returns when it fails, the error a real system
// gives then, and how it fails: PLAIN sets errno and returns the failure,
// RELEASES also releases what it was given, as a failed close still closes;
// UNSET returns the failure and leaves errno alone, as getenv does; NEVER is
// a call the system never fails, which a test may replace but no fault fails.
// The table, its defaults (sys_<name> in platform_posix.cpp), the tests'
// kinds, their names and their wrappers all come from this list.
#define PLAT_POSIX_CALLS(X)                                                                       \
  /* Blocks that are released with delete[]: ::operator new[] without throwing. */                \
  X(ALLOC, alloc, void*, (size_t size), (size), nullptr, ENOMEM, PLAIN)                           \
  X(OPEN, open, int, (const char* path, int flags, unsigned mode), (path, flags, mode), -1,       \
    EACCES, PLAIN)                                                                                \
  X(OPENAT, openat, int, (int dir, const char* path, int flags, unsigned mode),                   \
    (dir, path, flags, mode), -1, ENOSPC, PLAIN)                                                  \
  X(CLOSE, close, int, (int fd), (fd), -1, EIO, RELEASES)                                         \
  X(READ, read, ptrdiff_t, (int fd, void* buffer, size_t size), (fd, buffer, size), -1, EIO,      \
    PLAIN)                                                                                        \
  X(WRITE, write, ptrdiff_t, (int fd, const void* buffer, size_t size), (fd, buffer, size), -1,   \
    ENOSPC, PLAIN)                                                                                \
  /* A read at an offset, the file's own position left as it was. */                             \
  X(PREAD, pread, ptrdiff_t, (int fd, void* buffer, size_t size, int64_t offset),                 \
    (fd, buffer, size, offset), -1, EIO, PLAIN)                                                   \
  X(LSEEK, lseek, int64_t, (int fd, int64_t offset, int whence), (fd, offset, whence), -1, EIO,   \
    PLAIN)                                                                                        \
  X(FSYNC, fsync, int, (int fd), (fd), -1, EIO, PLAIN)                                            \
  X(FSTAT, fstat, int, (int fd, struct stat* st), (fd, st), -1, EIO, PLAIN)                       \
  X(STAT, stat, int, (const char* path, struct stat* st), (path, st), -1, EACCES, PLAIN)          \
  X(LSTAT, lstat, int, (const char* path, struct stat* st), (path, st), -1, EACCES, PLAIN)        \
  X(FSTATAT, fstatat, int, (int dir, const char* path, struct stat* st, int flags),               \
    (dir, path, st, flags), -1, EACCES, PLAIN)                                                    \
  X(FCHMOD, fchmod, int, (int fd, unsigned mode), (fd, mode), -1, EPERM, PLAIN)                   \
  X(FCHOWN, fchown, int, (int fd, unsigned owner, unsigned group), (fd, owner, group), -1, EPERM, \
    PLAIN)                                                                                        \
  /* Extended attributes of an open file (the access ACL among them on Linux); */                 \
  /* ENOTSUP where the system or the file system has none. */                                     \
  X(FLISTXATTR, flistxattr, ptrdiff_t, (int fd, char* names, size_t size), (fd, names, size), -1, \
    EIO, PLAIN)                                                                                   \
  X(FGETXATTR, fgetxattr, ptrdiff_t, (int fd, const char* name, void* value, size_t size),        \
    (fd, name, value, size), -1, EIO, PLAIN)                                                      \
  X(FSETXATTR, fsetxattr, int, (int fd, const char* name, const void* value, size_t size),        \
    (fd, name, value, size), -1, EPERM, PLAIN)                                                    \
  X(FREMOVEXATTR, fremovexattr, int, (int fd, const char* name), (fd, name), -1, EPERM, PLAIN)    \
  X(RENAMEAT, renameat, int, (int from_dir, const char* from, int to_dir, const char* to),        \
    (from_dir, from, to_dir, to), -1, ENOSPC, PLAIN)                                              \
  /* renameat that never replaces an entry under to (renameat2 RENAME_NOREPLACE); */              \
  /* EINVAL where the system or the file system has no such rename. */                            \
  X(RENAME_NOREPLACE, rename_noreplace, int,                                                      \
    (int from_dir, const char* from, int to_dir, const char* to), (from_dir, from, to_dir, to),   \
    -1, ENOSPC, PLAIN)                                                                            \
  X(LINKAT, linkat, int, (int from_dir, const char* from, int to_dir, const char* to),            \
    (from_dir, from, to_dir, to), -1, ENOSPC, PLAIN)                                              \
  X(MKDIRAT, mkdirat, int, (int dir, const char* path, unsigned mode), (dir, path, mode), -1,     \
    ENOSPC, PLAIN)                                                                                \
  X(UNLINKAT, unlinkat, int, (int dir, const char* path, int flags), (dir, path, flags), -1, EIO, \
    PLAIN)                                                                                        \
  X(READLINKAT, readlinkat, ptrdiff_t, (int dir, const char* path, char* buffer, size_t size),    \
    (dir, path, buffer, size), -1, EIO, PLAIN)                                                    \
  /* A DIR*. */                                                                                   \
  X(OPENDIR, opendir, void*, (const char* path), (path), nullptr, EMFILE, PLAIN)                  \
  /* A DIR* that owns fd from then on. */                                                         \
  X(FDOPENDIR, fdopendir, void*, (int fd), (fd), nullptr, ENOMEM, PLAIN)                          \
  X(READDIR, readdir, struct dirent*, (void* dir), (dir), nullptr, EIO, PLAIN)                    \
  X(CLOSEDIR, closedir, int, (void* dir), (dir), -1, EIO, RELEASES)                               \
  /* Linux's getdents64: a block of entries at once (ENOSYS elsewhere). */                         \
  X(GETDENTS, getdents, ptrdiff_t, (int fd, void* buffer, size_t size), (fd, buffer, size), -1,   \
    EIO, PLAIN)                                                                                   \
  X(CHDIR, chdir, int, (const char* path), (path), -1, EACCES, PLAIN)                             \
  X(FCHDIR, fchdir, int, (int fd), (fd), -1, EACCES, PLAIN)                                       \
  X(GETCWD, getcwd, char*, (char* buffer, size_t size), (buffer, size), nullptr, EACCES, PLAIN)   \
  /* A lock of the whole file (type F_WRLCK, or F_UNLCK), not waiting. */                         \
  X(SETLK, setlk, int, (int fd, int type), (fd, type), -1, EAGAIN, PLAIN)                         \
  /* fcntl with an integer argument (F_GETFD, F_GETFL, F_SETFL). */                               \
  X(FCNTL, fcntl, int, (int fd, int command, int argument), (fd, command, argument), -1, EBADF,   \
    PLAIN)                                                                                        \
  /* A stream over an open descriptor (it owns it from then on) whose reads, */                   \
  /* writes, seeks and close go through this table; null, the descriptor */                       \
  /* left open, when no stream can be had. */                                                     \
  X(FDOPEN, fdopen, FILE*, (int fd, const char* mode), (fd, mode), nullptr, ENOMEM, PLAIN)        \
  X(ISATTY, isatty, int, (int fd), (fd), 0, ENOTTY, PLAIN)                                        \
  X(TCGETATTR, tcgetattr, int, (int fd, struct termios* tty), (fd, tty), -1, ENOTTY, PLAIN)       \
  X(TCSETATTR, tcsetattr, int, (int fd, int when, const struct termios* tty), (fd, when, tty),    \
    -1, EIO, PLAIN)                                                                               \
  X(POLL, poll, int, (struct pollfd* fds, unsigned count, int timeout), (fds, count, timeout),    \
    -1, ENOMEM, PLAIN)                                                                            \
  /* ioctl(TIOCGWINSZ): the terminal's size. */                                                   \
  X(WINDOW_SIZE, window_size, int, (int fd, struct winsize* size), (fd, size), -1, ENOTTY, PLAIN) \
  X(DUP2, dup2, int, (int from, int to), (from, to), -1, EBUSY, PLAIN)                            \
  X(UMASK, umask, unsigned, (unsigned mask), (mask), 0, 0, NEVER)                                 \
  X(GETEUID, geteuid, unsigned, (), (), 0, 0, NEVER)                                              \
  X(GETPID, getpid, int, (), (), 0, 0, NEVER)                                                    \
  /* Whether the process is in the group: its own, or one of its others. */                        \
  X(IN_GROUP, in_group, int, (unsigned group), (group), 0, 0, NEVER)                              \
  X(SIGPROCMASK, sigprocmask, int, (int how, const sigset_t* set, sigset_t* old),                 \
    (how, set, old), -1, EINVAL, PLAIN)                                                           \
  X(SIGACTION, sigaction, int, (int sig, const struct sigaction* act, struct sigaction* old),     \
    (sig, act, old), -1, EINVAL, PLAIN)                                                           \
  X(RAISE, raise, int, (int sig), (sig), -1, EINVAL, PLAIN)                                       \
  /* Null for a variable that is not set. */                                                      \
  X(GETENV, getenv, const char*, (const char* name), (name), nullptr, 0, UNSET)                   \
  X(CLOCK_GETTIME, clock_gettime, int, (int clock, struct timespec* now), (clock, now), -1,       \
    EINVAL, PLAIN)                                                                                \
  /* localtime_r: the time zone's rules come from the file system. */                             \
  X(LOCALTIME_R, localtime_r, struct tm*, (const time_t* t, struct tm* parts), (t, parts),        \
    nullptr, EOVERFLOW, PLAIN)

struct PLAT_CALLS {
#define PLAT_CALL_ENTRY(KIND, name, result, params, args, failed, error, how) result(*name) params;
  PLAT_POSIX_CALLS(PLAT_CALL_ENTRY)
#undef PLAT_CALL_ENTRY
};

extern PLAT_CALLS plat_calls;

#endif
