// The POSIX platform layer's table of system calls. Every allocation of the
// library's blocks and every file-system call of platform_posix.cpp goes
// through it, so that a test can put a failing call in the place of any of
// them. The defaults are the system's own calls, one each. Only the POSIX
// layer and the tests of it include this header.
#ifndef PLATFORM_POSIX_H
#define PLATFORM_POSIX_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct stat;
struct dirent;

struct PLAT_CALLS {
  // Blocks that are released with delete[]: ::operator new[] without throwing.
  void* (*alloc)(size_t size);
  int (*open)(const char* path, int flags, unsigned mode);
  int (*openat)(int dir, const char* path, int flags, unsigned mode);
  int (*close)(int fd);
  ptrdiff_t (*read)(int fd, void* buffer, size_t size);
  ptrdiff_t (*write)(int fd, const void* buffer, size_t size);
  int64_t (*lseek)(int fd, int64_t offset, int whence);
  int (*fsync)(int fd);
  int (*fstat)(int fd, struct stat* st);
  int (*stat)(const char* path, struct stat* st);
  int (*lstat)(const char* path, struct stat* st);
  int (*fstatat)(int dir, const char* path, struct stat* st, int flags);
  int (*fchmod)(int fd, unsigned mode);
  int (*fchown)(int fd, unsigned owner, unsigned group);
  int (*renameat)(int from_dir, const char* from, int to_dir, const char* to);
  int (*unlinkat)(int dir, const char* path, int flags);
  ptrdiff_t (*readlinkat)(int dir, const char* path, char* buffer, size_t size);
  void* (*opendir)(const char* path);  // a DIR*
  void* (*fdopendir)(int fd);          // a DIR* that owns fd from then on
  struct dirent* (*readdir)(void* dir);
  int (*closedir)(void* dir);
  int (*chdir)(const char* path);
  int (*fchdir)(int fd);
  char* (*getcwd)(char* buffer, size_t size);
  char* (*realpath)(const char* path, char* resolved);
  int (*flock)(int fd, int operation);
  // A stream over an open descriptor (it owns it from then on) whose reads,
  // writes, seeks and close go through this table; null, the descriptor
  // left open, when no stream can be had.
  FILE* (*fdopen)(int fd, const char* mode);
};

extern PLAT_CALLS plat_calls;

#endif
