// What ends a run, over a fake system of five signals, one of each kind:
// what a save holds, which dispositions the run lock takes over and which it
// leaves, and what each handler does, in order. The real signals are the
// end-to-end tests' (tests/posix).
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "endings.h"

namespace {

const int SENT = 2, FAULT = 11, PIPE = 13, STOP = 20, FILE_SIZE = 25;
const OS_SIGNAL LIST[] = {{SENT, OS_ENDING::SENT},
                          {PIPE, OS_ENDING::PIPE},
                          {FAULT, OS_ENDING::FAULT},
                          {FILE_SIZE, OS_ENDING::FILE_SIZE},
                          {STOP, OS_ENDING::STOP}};

// A set is its bits; an action what it is and does.
uint64_t bits(const OS_SIGNALS& set) {
  uint64_t b;
  memcpy(&b, set.record, sizeof b);
  return b;
}
void put_bits(OS_SIGNALS& set, uint64_t b) { memcpy(set.record, &b, sizeof b); }

enum KIND { DEFAULT, IGNORED, FOREIGN, HANDLER };
struct ACTION {
  KIND kind = DEFAULT;
  OS_SIGNAL_HANDLER handler = nullptr;
  uint64_t mask = 0;
  bool once = false;
};
ACTION action(const OS_ACTION& a) {
  ACTION x;
  memcpy(&x, a.record, sizeof x);
  return x;
}
void put_action(OS_ACTION& a, const ACTION& x) { memcpy(a.record, &x, sizeof x); }
static_assert(sizeof(ACTION) <= sizeof(OS_ACTION::record));

std::string set_text(uint64_t b) {
  std::string s;
  for (int sig = 1; sig < 64; ++sig) {
    if (b >> sig & 1) s += (s.empty() ? "" : ",") + std::to_string(sig);
  }
  return "{" + s + "}";
}

std::string action_text(const ACTION& a) {
  switch (a.kind) {
    case DEFAULT: return "default";
    case IGNORED: return "ignored";
    case FOREIGN: return "foreign";
    case HANDLER: break;
  }
  return std::string("handler") + (a.once ? " once" : "") + (a.mask ? " " + set_text(a.mask) : "");
}

// The fake system: its dispositions, its blocked set, its terminal, and a
// log of what was done to them.
struct FAKE {
  std::map<int, ACTION> actions;
  uint64_t blocked = 0;
  bool refuse_masks = false, refuse_terminal = false;
  bool raw = false;
  std::vector<std::string> log;
};
FAKE fake;

void note(const std::string& line) { fake.log.push_back(line); }

const OS_SIGNAL* f_signals(int& count) {
  count = static_cast<int>(std::size(LIST));
  return LIST;
}
void f_empty(OS_SIGNALS& set) { put_bits(set, 0); }
void f_fill(OS_SIGNALS& set) { put_bits(set, ~uint64_t{0} << 1); }
void f_add(OS_SIGNALS& set, int sig) { put_bits(set, bits(set) | uint64_t{1} << sig); }
bool f_mask(OS_MASK how, const OS_SIGNALS& set, OS_SIGNALS* before) {
  if (fake.refuse_masks) return false;
  if (before) put_bits(*before, fake.blocked);
  const uint64_t b = bits(set);
  const char* const WORD[] = {"block ", "unblock ", "mask "};
  note(WORD[static_cast<int>(how)] + set_text(b));
  if (how == OS_MASK::BLOCK) fake.blocked |= b;
  if (how == OS_MASK::UNBLOCK) fake.blocked &= ~b;
  if (how == OS_MASK::SET) fake.blocked = b;
  return true;
}
bool f_make(OS_ACTION& a, OS_SIGNAL_HANDLER handler, const OS_SIGNALS& mask, bool once) {
  put_action(a, {HANDLER, handler, bits(mask), once});
  return true;
}
bool f_is_default(const OS_ACTION& a) { return action(a).kind == DEFAULT; }
bool f_same(const OS_ACTION& a, const OS_ACTION& b) {
  return action(a).kind == action(b).kind && action(a).handler == action(b).handler;
}
bool f_set(int sig, const OS_ACTION& to, OS_ACTION* before) {
  if (before) put_action(*before, fake.actions[sig]);
  fake.actions[sig] = action(to);
  note("set " + std::to_string(sig) + " " + action_text(action(to)));
  return true;
}
bool f_ignore(int sig, OS_ACTION* before) {
  if (before) put_action(*before, fake.actions[sig]);
  fake.actions[sig] = {IGNORED};
  note("ignore " + std::to_string(sig));
  return true;
}
void f_default(int sig) {
  fake.actions[sig] = {};
  note("default " + std::to_string(sig));
}
void f_raise(int sig) { note("raise " + std::to_string(sig)); }
bool f_own_write(const void* info) { return info && *static_cast<const bool*>(info); }
bool f_terminal(bool raw) {
  note(raw ? "terminal raw" : "terminal back");
  if (fake.refuse_terminal) return false;
  fake.raw = raw;
  return true;
}
void f_unname(const OS_LOCK& lock, const char* name) {
  note("unname " + std::string(name) + " " + std::to_string(lock.dir) + "/" +
       std::to_string(lock.file));
}

const ENDINGS_CALLS FAKE_CALLS = {f_signals, f_empty,   f_fill,     f_add,       f_mask,
                                  f_make,    f_is_default, f_same,  f_set,       f_ignore,
                                  f_default, f_raise,   f_own_write, f_terminal, f_unname};

// Whatever the kernel would do with sig now: the handler it has, gone first
// where it goes as it begins.
void deliver(int sig, bool own_write = false) {
  ACTION& a = fake.actions[sig];
  ASSERT_EQ(a.kind, HANDLER) << sig;
  const ACTION now = a;
  if (now.once) a = {};
  now.handler(sig, &own_write);
}

using LOG = std::vector<std::string>;

class EndingsTest : public ::testing::Test {
 protected:
  void SetUp() override { fresh(); }
  static void fresh() {
    fake = FAKE{};
    endings_use(FAKE_CALLS);
  }
  void TearDown() override { endings_use(ENDINGS_SYSTEM); }

  // The log from here on.
  LOG since() {
    LOG out;
    out.swap(fake.log);
    return out;
  }
};

// A run's start ignores the closed pipe's signal and catches the file-size
// limit's for good; a save then holds the signals sent and that one (the
// handler tells a write's), never a fault or a stop, and its release brings
// back the mask as it was, a signal blocked before included.
TEST_F(EndingsTest, RunBeginAndTheSavesHold) {
  endings_run_begin();
  EXPECT_EQ(since(), (LOG{"ignore 13", "set 25 handler"}));
  fake.blocked = uint64_t{1} << 30;
  endings_hold();
  endings_release();
  EXPECT_EQ(since(), (LOG{"block {2,13,25}", "mask {30}"}));
}

// Where the file-size signal is not this program's (it had a handler of its
// own, or the run never began), a save ignores it meanwhile, so that a write
// beyond the limit fails all the same, and gives back what it had.
TEST_F(EndingsTest, FileSizeNotCaughtIsIgnoredDuringASave) {
  fake.actions[FILE_SIZE] = {FOREIGN};
  endings_run_begin();
  EXPECT_EQ(since(), (LOG{"ignore 13", "set 25 handler", "set 25 foreign"}));
  endings_hold();
  EXPECT_EQ(fake.actions[FILE_SIZE].kind, IGNORED);
  endings_release();
  EXPECT_EQ(since(), (LOG{"block {2,13}", "ignore 25", "set 25 foreign", "mask {}"}));
}

// A mask the system refused is nothing to put back.
TEST_F(EndingsTest, RefusedHoldSetsNoMaskAtTheRelease) {
  endings_run_begin();
  since();
  fake.refuse_masks = true;
  endings_hold();
  fake.refuse_masks = false;
  endings_release();
  EXPECT_EQ(since(), LOG{});
}

// The lock takes over every signal that ends the program and is left to its
// default, with all blocked meanwhile; an ignored or handled one gets its
// own back, the run's ignored pipe is not asked again, the stop is not the
// lock's. Only the file-size handler stays for the next write.
TEST_F(EndingsTest, TheLockTakesOverOnlyDefaults) {
  struct CASE {
    KIND before;
    bool run_begun;
    std::map<int, std::string> after;
    long sets;  // the dispositions set, each a system call
  } const cases[] = {
      {DEFAULT, false,
       {{SENT, "handler once"}, {PIPE, "handler once"}, {FAULT, "handler once"},
        {FILE_SIZE, "handler"}, {STOP, "default"}},
       4},
      {IGNORED, false,
       {{SENT, "ignored"}, {PIPE, "ignored"}, {FAULT, "ignored"}, {FILE_SIZE, "ignored"},
        {STOP, "ignored"}},
       8},
      {FOREIGN, true,
       {{SENT, "foreign"}, {PIPE, "ignored"}, {FAULT, "foreign"}, {FILE_SIZE, "foreign"},
        {STOP, "foreign"}},
       6},
      {DEFAULT, true,
       {{SENT, "handler once"}, {PIPE, "ignored"}, {FAULT, "handler once"},
        {FILE_SIZE, "handler"}, {STOP, "default"}},
       2},
  };
  for (const CASE& c : cases) {
    fresh();
    for (const OS_SIGNAL& s : LIST) fake.actions[s.number] = {c.before};
    if (c.run_begun) endings_run_begin();
    since();
    endings_tidy_lock(OS_LOCK{7, 5}, "LOCK");
    std::map<int, std::string> after;
    for (const OS_SIGNAL& s : LIST) after[s.number] = action_text(fake.actions[s.number]);
    EXPECT_EQ(after, c.after) << c.before << " " << c.run_begun;
    const LOG log = since();
    EXPECT_EQ(log.front(), "block " + set_text(~uint64_t{0} << 1));
    EXPECT_EQ(log.back(), "mask {}");
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& line) {
                return line.rfind("set ", 0) == 0;
              }),
              c.sets);
  }
}

// Each handler, in order: the terminal back where a key read had it raw,
// the lock's name removed (while the lock is held), then the signal's own
// default, raised and let through. A write's own file-size signal does
// nothing at all: the write fails instead.
TEST_F(EndingsTest, WhatTheLocksHandlerDoes) {
  struct CASE {
    int sig;
    bool own_write, raw, let_go;
    LOG log;
  } const cases[] = {
      {SENT, false, false, false, {"unname LOCK 7/5", "default 2", "raise 2", "unblock {2}"}},
      {FAULT, false, false, true, {"default 11", "raise 11", "unblock {11}"}},
      {FILE_SIZE, true, true, false, {}},
      {FILE_SIZE, false, true, false,
       {"block {2,11,13,20}", "terminal back", "mask {}", "unname LOCK 7/5", "default 25",
        "raise 25", "unblock {25}"}},
  };
  for (const CASE& c : cases) {
    fresh();
    endings_tidy_lock(OS_LOCK{5, 7}, "LOCK");
    if (c.raw) endings_terminal_begin();
    if (c.let_go) endings_let_go(OS_LOCK{5, 7});
    since();
    deliver(c.sig, c.own_write);
    EXPECT_EQ(since(), c.log) << c.sig;
  }
}

// A key read's handlers: the terminal's own set blocked while it switches;
// on a signal the terminal back, the signal's earlier action back and
// raised, and, should the program go on (a stop continued, a handler of its
// own), this handler and the raw terminal again, errno as it was.
TEST_F(EndingsTest, TheTerminalComesBackOnEverySignalButTheFileSizes) {
  fake.actions[SENT] = {FOREIGN};
  endings_terminal_begin();
  LOG log = since();
  EXPECT_EQ(action_text(fake.actions[FILE_SIZE]), "default");
  for (int sig : {SENT, PIPE, FAULT, STOP}) {
    EXPECT_EQ(action_text(fake.actions[sig]), "handler {2,11,13,20}") << sig;
  }
  EXPECT_EQ(LOG(log.end() - 3, log.end()),
            (LOG{"block {2,11,13,20}", "terminal raw", "mask {}"}));
  errno = EDOM;
  deliver(SENT);
  EXPECT_EQ(errno, EDOM);
  EXPECT_EQ(since(), (LOG{"block {2,11,13,20}", "terminal back", "mask {}", "set 2 foreign",
                          "raise 2", "unblock {2}", "block {2}", "set 2 handler {2,11,13,20}",
                          "block {2,11,13,20}", "terminal raw", "mask {2}"}));
  fake.blocked = 0;  // the handler's return
  endings_terminal_end();
  log = since();
  EXPECT_EQ(LOG(log.begin(), log.begin() + 4),
            (LOG{"block {2,11,13,20}", "terminal back", "mask {}", "set 2 foreign"}));
  EXPECT_EQ(action_text(fake.actions[FAULT]), "default");
  EXPECT_FALSE(fake.raw);
}

// A terminal that refused its raw settings is not switched back: at the end
// or on a signal, nothing is done to it.
TEST_F(EndingsTest, RefusedRawTerminalIsLeftAlone) {
  fake.refuse_terminal = true;
  endings_terminal_begin();
  since();
  deliver(STOP);
  LOG log = since();
  EXPECT_EQ(std::count(log.begin(), log.end(), "terminal back"), 0);
  EXPECT_EQ(std::count(log.begin(), log.end(), "terminal raw"), 0);
  endings_terminal_end();
  log = since();
  EXPECT_EQ(std::count(log.begin(), log.end(), "terminal back"), 0);
}

}  // namespace
