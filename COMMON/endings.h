// What ends a run: the signals whose default action ends a program, and
// what this program does about them. Whatever ends it, a terminal switched
// for a key read is put back first; a held run lock loses its name (only
// while that name still leads to the file held); then the signal does what
// it would have done. During a save the signals a user or the system sends
// wait until the save is over; the faults of the program's own
// instructions never wait; a write beyond the file-size limit fails as on
// a full disk, and so does a write to a pipe whose reader has gone. All of
// it over the signal primitives of os.h, through a table a test may
// replace; a system without signals gives none, and nothing here acts.
#ifndef ENDINGS_H
#define ENDINGS_H

#include "os.h"

// The primitives the rules run over: by default the os_* ones of the same
// names.
struct ENDINGS_CALLS {
  const OS_SIGNAL* (*signals)(int& count);
  void (*signals_empty)(OS_SIGNALS& set);
  void (*signals_fill)(OS_SIGNALS& set);
  void (*signals_add)(OS_SIGNALS& set, int sig);
  bool (*signal_mask)(OS_MASK how, const OS_SIGNALS& set, OS_SIGNALS* before);
  bool (*action_make)(OS_ACTION& action, OS_SIGNAL_HANDLER handler, const OS_SIGNALS& mask,
                      bool once);
  bool (*action_is_default)(const OS_ACTION& action);
  bool (*action_same)(const OS_ACTION& a, const OS_ACTION& b);
  bool (*signal_set)(int sig, const OS_ACTION& to, OS_ACTION* before);
  bool (*signal_ignore)(int sig, OS_ACTION* before);
  void (*signal_default)(int sig);
  void (*signal_raise)(int sig);
  bool (*signal_own_write)(const void* info);
  bool (*terminal_raw)(bool raw);
  void (*lock_unname)(const OS_LOCK& lock, const char* name);
};
// The system's own primitives.
extern const ENDINGS_CALLS ENDINGS_SYSTEM;
// Runs the rules over calls from now on, everything noted under the earlier
// ones forgotten (nothing they set is undone).
void endings_use(const ENDINGS_CALLS& calls);

// The run's start, its standard streams in place: a closed pipe's signal is
// ignored, the file-size limit's caught.
void endings_run_begin();

// From the hold to the release, the signals sent wait; the file-size limit
// is ignored meanwhile where it is not caught. Holds do not nest here
// (interrupts.h counts them).
void endings_hold();
void endings_release();

// A terminal key read's start and end (os_keys_begin found a terminal): the
// terminal switched to its raw settings and back, a signal's handlers in
// place meanwhile.
void endings_terminal_begin();
void endings_terminal_end();

// From now on a signal that ends the program removes the lock's name, as
// long as name still leads to the locked file; until the lock is let go.
void endings_tidy_lock(const OS_LOCK& lock, const char* name);
void endings_let_go(const OS_LOCK& lock);

#endif
