// The run lock: one lock file in the game directory, taken by the run that
// may write there, held to the program's end and removed by its holder
// before the lock ends, so that a run leaves nothing behind.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "runlock.h"

#include "endings.h"
#include "os.h"
#include "platform.h"

namespace {

// Nothing that could be opened: what stands at the name says whether it is
// another run's lock (a file, or what cannot be told) or none to take.
LOCK_TRY sorted(OS_LOCK_OPEN r, const char* name) {
  if (r == OS_LOCK_OPEN::BUSY) return LOCK_TRY::BUSY;
  if (r != OS_LOCK_OPEN::LOOK) return LOCK_TRY::REFUSED;
  const OS_LOCK_LOOK look = os_lock_look(name);
  return look == OS_LOCK_LOOK::FILE || look == OS_LOCK_LOOK::UNKNOWN ? LOCK_TRY::BUSY
                                                                      : LOCK_TRY::REFUSED;
}

// The lock file, open: made new, or the one there, made again if it went
// meanwhile. made tells which.
OS_LOCK_OPEN open_lock_file(const char* name, OS_LOCK& lock, bool& made) {
  for (;;) {
    OS_LOCK_OPEN r = os_lock_create(name, lock);
    made = r == OS_LOCK_OPEN::OPENED;
    if (r == OS_LOCK_OPEN::EXISTS) r = os_lock_open(name, lock);
    if (r != OS_LOCK_OPEN::GONE) return r;
  }
}

}  // namespace

// Only a plain file of one name is a lock: a FIFO, a device or a second
// name of some other file is left as it is. A new one that would be more
// open than the directory is none to take, and goes.
LOCK_TRY lock_try(const char* name, OS_LOCK& lock) {
  lock = OS_LOCK{};
  bool made;
  const OS_LOCK_OPEN r = open_lock_file(name, lock, made);
  if (r != OS_LOCK_OPEN::OPENED) {
    os_lock_release(lock);
    return sorted(r, name);
  }
  if (!os_lock_plain(lock)) {
    os_lock_release(lock);
    return LOCK_TRY::REFUSED;
  }
  if (made ? !os_lock_give(lock) : !os_lock_adopt(lock)) {
    if (made) {
      os_lock_drop(lock, name);
    } else {
      os_lock_release(lock);
    }
    return LOCK_TRY::REFUSED;
  }
  const OS_LOCK_HOLD hold = os_lock_hold(lock);
  if (hold == OS_LOCK_HOLD::HELD) return LOCK_TRY::TAKEN;
  os_lock_release(lock);
  return hold == OS_LOCK_HOLD::BUSY ? LOCK_TRY::BUSY : LOCK_TRY::REFUSED;
}

namespace {

const auto POLL = std::chrono::milliseconds(100);

// The lock this program holds, and the name it holds it under.
OS_LOCK held;
char held_name[64];
bool holding = false;

void drop_held() {
  if (!holding) return;
  endings_let_go(held);
  os_lock_drop(held, held_name);
  holding = false;
}

// One attempt: TAKEN only once the file locked is the one under the name. A
// holder removes the name before its lock ends, so a file locked after that
// is no longer the lock, and the attempt starts again from the name.
LOCK_TRY take(const char* name, OS_LOCK& lock) {
  for (;;) {
    const LOCK_TRY r = lock_try(name, lock);
    if (r != LOCK_TRY::TAKEN || os_lock_named(lock, name)) return r;
    os_lock_release(lock);
  }
}

}  // namespace

PLAT_LOCK_RESULT plat_lock_run(const char* name, uint32_t wait_ms, void (*waiting)()) {
  if (strlen(name) >= sizeof held_name) return PLAT_LOCK_RESULT::UNAVAILABLE;
  // A program takes one directory's lock once: a second attempt of its own
  // would wait for itself. The lock of another directory ends first.
  if (holding && strcmp(name, held_name) == 0 && os_lock_named(held, name)) {
    return PLAT_LOCK_RESULT::LOCKED;
  }
  drop_held();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  bool told = false;
  for (;;) {
    OS_LOCK lock;
    const LOCK_TRY r = take(name, lock);
    if (r == LOCK_TRY::REFUSED) return PLAT_LOCK_RESULT::UNAVAILABLE;
    if (r == LOCK_TRY::TAKEN) {
      static bool registered = false;
      if (!registered) registered = atexit(drop_held) == 0;
      if (!registered) {  // it could never be removed: not taken
        os_lock_drop(lock, name);
        return PLAT_LOCK_RESULT::UNAVAILABLE;
      }
      held = lock;
      strcpy(held_name, name);
      holding = true;
      endings_tidy_lock(held, held_name);
      return PLAT_LOCK_RESULT::LOCKED;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return PLAT_LOCK_RESULT::BUSY;
    if (!told && waiting) waiting();
    told = true;
    std::this_thread::sleep_for(
        std::min<std::chrono::steady_clock::duration>(POLL, deadline - now));
  }
}
