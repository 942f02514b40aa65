// The kinds of calls in the POSIX layer's table (platform_posix.h), for
// faults.h: one per entry, in the table's order.
#ifndef TEST_FAULT_KINDS_H
#define TEST_FAULT_KINDS_H

enum FAULT_CALL {
  FC_ALLOC,
  FC_OPEN,
  FC_OPENAT,
  FC_CLOSE,
  FC_READ,
  FC_WRITE,
  FC_LSEEK,
  FC_FSYNC,
  FC_FSTAT,
  FC_STAT,
  FC_LSTAT,
  FC_FSTATAT,
  FC_FCHMOD,
  FC_FCHOWN,
  FC_RENAMEAT,
  FC_UNLINKAT,
  FC_READLINKAT,
  FC_OPENDIR,
  FC_FDOPENDIR,
  FC_READDIR,
  FC_CLOSEDIR,
  FC_CHDIR,
  FC_FCHDIR,
  FC_GETCWD,
  FC_REALPATH,
  FC_FLOCK,
  FC_FDOPEN,
  FC_COUNT
};

#endif
