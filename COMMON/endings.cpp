#include "endings.h"

#include <atomic>
#include <cerrno>
#include <csignal>

const ENDINGS_CALLS ENDINGS_SYSTEM = {
    os_signals,         os_signals_empty,  os_signals_fill,      os_signals_add,
    os_signal_mask,     os_action_make,    os_action_is_default, os_action_same,
    os_signal_set,      os_signal_ignore,  os_signal_default,    os_signal_raise,
    os_signal_own_write, os_terminal_raw, os_lock_unname,
};

namespace {

ENDINGS_CALLS calls = ENDINGS_SYSTEM;

// The system's signals and the sets and actions made of them, made once
// before any handler that reads them can run (handlers never make them).
struct MADE {
  bool done = false, terminal_done = false;
  const OS_SIGNAL* list = nullptr;
  int count = 0;
  int file_size = 0;     // the file-size signal's number, 0 for none
  int pipe = 0;          // the closed pipe's
  OS_SIGNALS held;       // the ones sent: they wait during a save
  OS_SIGNALS terminal;   // the terminal is put back for these
  OS_ACTION for_terminal;
  OS_ACTION for_lock;    // gone as its handler begins
  OS_ACTION for_writes;  // the file-size signal's: it stays for the next write
};
MADE made;

// What was set and noted, each where it is set, so that none is asked of
// the system again nor set twice.
bool file_size_caught = false;
bool pipe_ignored = false;
OS_SIGNALS mask_before_hold;
OS_ACTION file_size_before_hold;
bool mask_held = false, file_size_held = false;
volatile std::sig_atomic_t tty_is_raw = 0;
OS_ACTION before_terminal[OS_MOST_SIGNALS];

// The lock a signal that ends the program removes, set before the handlers
// that read it; its directory -1 for none.
static_assert(std::atomic<intptr_t>::is_always_lock_free && std::atomic<const char*>::is_always_lock_free,
              "a handler reads these");
std::atomic<intptr_t> tidy_dir{-1}, tidy_file{-1};
std::atomic<const char*> tidy_name{nullptr};

bool is_held(OS_ENDING kind) { return kind == OS_ENDING::SENT || kind == OS_ENDING::PIPE; }
// The terminal comes back for a stop too (raw mode returns when the program
// goes on); the file-size signal puts it back in the lock's handler, which
// tells a write's from one sent.
bool is_terminal(OS_ENDING kind) { return kind != OS_ENDING::FILE_SIZE; }
bool ends(OS_ENDING kind) { return kind != OS_ENDING::STOP; }

// Where sig is in the list, -1 where it is none of them.
int place_of(int sig) {
  for (int i = 0; i < made.count; ++i) {
    if (made.list[i].number == sig) return i;
  }
  return -1;
}

void on_terminal_signal(int sig, const void* info);
void on_ending_signal(int sig, const void* info);

void make() {
  if (made.done) return;
  made.done = true;
  made.list = calls.signals(made.count);
  calls.signals_empty(made.held);
  for (int i = 0; i < made.count; ++i) {
    const OS_SIGNAL s = made.list[i];
    if (is_held(s.kind)) calls.signals_add(made.held, s.number);
    if (s.kind == OS_ENDING::FILE_SIZE) made.file_size = s.number;
    if (s.kind == OS_ENDING::PIPE) made.pipe = s.number;
  }
  OS_SIGNALS none;
  calls.signals_empty(none);
  calls.action_make(made.for_lock, on_ending_signal, none, true);
  calls.action_make(made.for_writes, on_ending_signal, none, false);
}

// Only a run that reads a key from a terminal needs these.
void make_terminal() {
  make();
  if (made.terminal_done) return;
  made.terminal_done = true;
  calls.signals_empty(made.terminal);
  for (int i = 0; i < made.count; ++i) {
    if (is_terminal(made.list[i].kind)) calls.signals_add(made.terminal, made.list[i].number);
  }
  calls.action_make(made.for_terminal, on_terminal_signal, made.terminal, false);
}

// A switch of the terminal and its flag change as one: the signals whose
// handler looks at the flag wait until both are done.
void switch_tty(bool raw) {
  OS_SIGNALS before;
  const bool blocked = calls.signal_mask(OS_MASK::BLOCK, made.terminal, &before);
  if (calls.terminal_raw(raw) || !raw) tty_is_raw = raw;
  if (blocked) calls.signal_mask(OS_MASK::SET, before, nullptr);
}

void restore_tty() {
  if (tty_is_raw) switch_tty(false);
}

// Raises sig, then lets it through: where it ends the program, it ends it
// here.
void raise_unblocked(int sig, OS_SIGNALS& one) {
  calls.signals_empty(one);
  calls.signals_add(one, sig);
  calls.signal_raise(sig);
  calls.signal_mask(OS_MASK::UNBLOCK, one, nullptr);
}

// Puts the terminal back, then lets the signal do what it did before: end
// the program, stop it (raw mode returns when it goes on) or whatever the
// program had set up.
void on_terminal_signal(int sig, const void*) {
  const int at = place_of(sig);
  if (at < 0) return;
  const int saved_errno = errno;
  const bool was_raw = tty_is_raw;
  restore_tty();
  OS_ACTION mine;
  calls.signal_set(sig, before_terminal[at], &mine);
  OS_SIGNALS one;
  raise_unblocked(sig, one);
  // Still running: a stop that was continued, or a signal the program handles.
  calls.signal_mask(OS_MASK::BLOCK, one, nullptr);
  calls.signal_set(sig, mine, nullptr);
  if (was_raw) switch_tty(true);
  errno = saved_errno;
}

// Puts the terminal back and removes the lock's name, then lets the signal
// end the program as it would have. A write's file-size signal does
// nothing: the write fails (EFBIG), as on a full disk, and the program says
// so.
void on_ending_signal(int sig, const void* info) {
  if (sig == made.file_size && calls.signal_own_write(info)) return;
  restore_tty();
  OS_LOCK lock;
  lock.dir = tidy_dir;
  lock.file = tidy_file;
  if (lock.dir >= 0) calls.lock_unname(lock, tidy_name);
  calls.signal_default(sig);
  OS_SIGNALS one;
  raise_unblocked(sig, one);
}

// The lock's handler for s where s is left to its default; one ignored at
// start, or handled by the program, gets back what it had. The file-size
// signal stays caught for the writes that meet the limit again; any other
// goes back to its default as the handler begins, so that a fault within it
// still ends the program.
void catch_ending(const OS_SIGNAL& s) {
  const bool file_size = s.kind == OS_ENDING::FILE_SIZE;
  if ((file_size && file_size_caught) || (s.kind == OS_ENDING::PIPE && pipe_ignored)) return;
  const OS_ACTION& mine = file_size ? made.for_writes : made.for_lock;
  OS_ACTION before;
  if (!calls.signal_set(s.number, mine, &before)) return;
  if (!calls.action_is_default(before) && !calls.action_same(before, mine)) {
    calls.signal_set(s.number, before, nullptr);
  } else if (file_size) {
    file_size_caught = true;
  }
}

}  // namespace

void endings_use(const ENDINGS_CALLS& with) {
  calls = with;
  made = MADE{};
  file_size_caught = pipe_ignored = mask_held = file_size_held = false;
  tty_is_raw = 0;
  tidy_dir = -1;
  tidy_file = -1;
  tidy_name = nullptr;
}

void endings_run_begin() {
  make();
  if (made.pipe) pipe_ignored = calls.signal_ignore(made.pipe, nullptr);
  if (made.file_size) catch_ending({made.file_size, OS_ENDING::FILE_SIZE});
}

// The file-size signal waits too where the lock's handler tells a write's
// from one sent (the write fails at once, EFBIG, as on a full disk);
// elsewhere it is ignored instead, so that such a write fails all the same,
// and its disposition comes back at the release. What a failed call leaves
// in its old set or action is nothing to go back to.
void endings_hold() {
  make();
  OS_SIGNALS held = made.held;
  if (file_size_caught) calls.signals_add(held, made.file_size);
  mask_held = calls.signal_mask(OS_MASK::BLOCK, held, &mask_before_hold);
  file_size_held = made.file_size && !file_size_caught &&
                   calls.signal_ignore(made.file_size, &file_size_before_hold);
}

void endings_release() {
  if (file_size_held) calls.signal_set(made.file_size, file_size_before_hold, nullptr);
  if (mask_held) calls.signal_mask(OS_MASK::SET, mask_before_hold, nullptr);
  file_size_held = mask_held = false;
}

void endings_terminal_begin() {
  make_terminal();
  for (int i = 0; i < made.count; ++i) {
    const OS_SIGNAL& s = made.list[i];
    if (is_terminal(s.kind)) calls.signal_set(s.number, made.for_terminal, &before_terminal[i]);
  }
  switch_tty(true);
}

void endings_terminal_end() {
  restore_tty();
  for (int i = 0; i < made.count; ++i) {
    const OS_SIGNAL& s = made.list[i];
    if (is_terminal(s.kind)) calls.signal_set(s.number, before_terminal[i], nullptr);
  }
}

// Every signal that ends the program waits meanwhile, so that one ignored
// before is never taken for ours.
void endings_tidy_lock(const OS_LOCK& lock, const char* name) {
  make();
  tidy_name = name;
  tidy_file = lock.file;
  tidy_dir = lock.dir;
  OS_SIGNALS all, before;
  calls.signals_fill(all);
  const bool held = calls.signal_mask(OS_MASK::BLOCK, all, &before);
  for (int i = 0; i < made.count; ++i) {
    if (ends(made.list[i].kind)) catch_ending(made.list[i]);
  }
  if (held) calls.signal_mask(OS_MASK::SET, before, nullptr);
}

void endings_let_go(const OS_LOCK& lock) {
  if (lock.file != tidy_file) return;
  tidy_dir = -1;
  tidy_file = -1;
}
