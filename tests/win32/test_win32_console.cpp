// The Windows layer's console events and command line: a Ctrl-C during a
// save ends the program at that save's end and one outside a save is the
// system's at once, whatever the order in which the two threads meet; a
// close waits for the save; the arguments come as UTF-8, or as the run-time
// gave them when there is no memory for them.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "child.h"
#include "faults.h"
#include "os.h"
#include "platform.h"
#include "platform_win32.h"
#include "win32_support.h"

namespace {

// ---- The held interrupts' word --------------------------------------------------

// Steps on one word: h holds, e is an interrupt, r releases. What each e and
// r answers: 1 held or ends the program, 0 not; h answers nothing ('-').
std::string answers(const std::string& steps, volatile long& word) {
  std::string out;
  for (char step : steps) {
    if (step == 'h') plat_win32_hold(word);
    const bool answer = step == 'e'   ? plat_win32_hold_interrupt(word)
                        : step == 'r' ? plat_win32_release(word)
                                      : false;
    out += step == 'h' ? '-' : answer ? '1' : '0';
  }
  return out;
}

TEST(Win32Interrupts, HeldOnlyDuringASaveAndEndingAtItsEnd) {
  struct CASE {
    const char* steps;
    const char* answers;
  } cases[] = {
      {"e", "0"},              // no save: the system's own handling
      {"her", "-11"},          // ends at the save's end
      {"hr", "-0"},            // a save without one goes on
      {"hre", "-00"},          // after the save: not held
      {"hherr", "--101"},      // nested: at the outer save's end
      {"hherhrr", "--10-01"},  // a save begun meanwhile counts too
      {"heer", "-111"},        // two interrupts, one end
      {"herhr", "-11-0"},      // nothing held into the next save
      {"hhrer", "--011"},      // held by the outer save alone
  };
  for (const CASE& c : cases) {
    volatile long word = 0;
    EXPECT_EQ(answers(c.steps, word), c.answers) << c.steps;
    EXPECT_EQ(word, 0) << c.steps;
  }
}

// One thread saving over and over, another interrupting over and over: in
// every order they meet, an interrupt was held only when some save's end
// ended the program, and nothing is left held once the saves are over.
TEST(Win32Interrupts, TwoThreadsInEveryOrder) {
  for (int round = 0; round < 20; ++round) {
    volatile long word = 0;
    long ends = 0, held = 0;
    std::thread saver([&] {
      for (int i = 0; i < 20000; ++i) {
        const bool nested = i % 3 == 0;
        plat_win32_hold(word);
        if (nested) plat_win32_hold(word);
        if (nested) ends += plat_win32_release(word);
        ends += plat_win32_release(word);
      }
    });
    std::thread interrupter([&] {
      for (int i = 0; i < 20000; ++i) held += plat_win32_hold_interrupt(word);
    });
    saver.join();
    interrupter.join();
    EXPECT_EQ(word, 0) << "round " << round;
    EXPECT_LE(ends, held) << "round " << round;
    EXPECT_EQ(ends > 0, held > 0) << "round " << round;
  }
}

// ---- The console handler ---------------------------------------------------------

TEST(Win32Interrupts, CtrlCDuringASaveEndsTheProgramAtItsEnd) {
  for (DWORD event : {CTRL_C_EVENT, CTRL_BREAK_EVENT}) {
    const CHILD_RESULT r = run_child([event] {
      os_hold_interrupts();
      os_hold_interrupts();
      printf("held %d\n", plat_win32_console_event(event));
      os_release_interrupts();
      printf("inner save ended\n");
      os_release_interrupts();
      printf("outer save ended\n");
    });
    EXPECT_EQ(r.out, "held 1\ninner save ended\n") << event;
    EXPECT_EQ(last_exit_code(), static_cast<uint32_t>(STATUS_CONTROL_C_EXIT)) << event;
  }
}

TEST(Win32Interrupts, CtrlCOutsideASaveIsTheSystems) {
  for (DWORD event : {CTRL_C_EVENT, CTRL_BREAK_EVENT, CTRL_CLOSE_EVENT}) {
    EXPECT_FALSE(plat_win32_console_event(event)) << event;
  }
  os_hold_interrupts();
  os_release_interrupts();
  EXPECT_FALSE(plat_win32_console_event(CTRL_C_EVENT));
}

// Closing the console window waits for the save under way, then leaves the
// end to the system.
TEST(Win32Interrupts, ACloseWaitsForTheSave) {
  os_hold_interrupts();
  volatile LONG released = 0;
  std::thread save([&] {
    Sleep(100);
    InterlockedExchange(&released, 1);
    os_release_interrupts();
  });
  const bool held = plat_win32_console_event(CTRL_CLOSE_EVENT);
  const LONG seen = released;
  save.join();
  EXPECT_FALSE(held);
  EXPECT_EQ(seen, 1);
}

// ---- The command line ------------------------------------------------------------

TEST(Win32Args, TheCommandLineInUtf8) {
  int argc = 0;
  char** argv = nullptr;
  ASSERT_TRUE(plat_utf8_args(argc, argv));
  ASSERT_GE(argc, 1);
  EXPECT_EQ(argv[argc], nullptr);
  const std::string self = argv[0];
  EXPECT_EQ(self.substr(self.size() - 4), ".exe");
}

// Without memory for the words, or without the words, the arguments stay
// as the run-time gave them.
TEST(Win32Args, WithoutMemoryTheArgumentsStay) {
  char first[] = "lumentor", second[] = "1.5";
  char* given[] = {first, second, nullptr};
  for (FAULT_CALL kind : {FC_COMMAND_LINE, FC_SPLIT_COMMAND_LINE, FC_ALLOC}) {
    int argc = 2;
    char** argv = given;
    FAULT_INJECTOR faults(fault_set({kind}), 1, FAULT_ONCE);
    EXPECT_FALSE(plat_utf8_args(argc, argv)) << fault_name(kind);
    EXPECT_EQ(faults.injected(), 1) << fault_name(kind);
    EXPECT_EQ(argc, 2);
    EXPECT_EQ(argv, given);
  }
}

}  // namespace
