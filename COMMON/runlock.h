// The run lock's one attempt, the same on every system over the lock
// primitives of os.h; plat_lock_run (platform.h) waits and holds on it.
#ifndef RUNLOCK_H
#define RUNLOCK_H

#include "os.h"

enum class LOCK_TRY {
  TAKEN,    // the file under name is open and locked
  BUSY,     // another holds it, or it is another user's that this one may not open
  REFUSED,  // it cannot be had here: the directory may not be written, or
            // something else than a plain file of its own stands at the name
};
// Opens the file name of the current directory for writing, never through a
// link, making it when it is missing (then given to exactly those who may
// write the directory), and locks it without waiting.
LOCK_TRY lock_try(const char* name, OS_LOCK& lock);

#endif
