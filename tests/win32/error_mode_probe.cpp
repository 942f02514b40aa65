// A program whose first call of the library is the disk check of a drive:
// by the time the check touches the drive, the system's "insert a disk" and
// critical-error boxes must be off, or a drive without a disc would stop the
// run on a dialog. Prints the error mode before and after.
#include <windows.h>

#include <cstdio>

#include "fileutil.h"

int main() {
  const bool before = (GetErrorMode() & SEM_FAILCRITICALERRORS) != 0;
  const int ready = check_disk(23);  // X:, no such drive
  const bool after = (GetErrorMode() & SEM_FAILCRITICALERRORS) != 0;
  printf("quiet before: %d, X: ready %d, quiet after: %d\n", before, ready, after);
  return 0;
}
