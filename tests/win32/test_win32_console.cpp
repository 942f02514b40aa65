// The Windows layer's console events and command line: a Ctrl-C during a
// save ends the program at that save's end and one outside a save is the
// system's at once, whatever the order in which the two threads meet; a
// close waits for the save; the arguments come as UTF-8, or as the run-time
// gave them when there is no memory for them; the run's console shows UTF-8
// and asks for a key at the end only when the console is the program's own.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "child.h"
#include "fake_console.h"
#include "faults.h"
#include "interrupts.h"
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
      hold_interrupts();
      hold_interrupts();
      printf("held %d\n", plat_win32_console_event(event));
      release_interrupts();
      printf("inner save ended\n");
      release_interrupts();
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
  hold_interrupts();
  release_interrupts();
  EXPECT_FALSE(plat_win32_console_event(CTRL_C_EVENT));
}

// Closing the console window waits for the save under way, then leaves the
// end to the system.
TEST(Win32Interrupts, ACloseWaitsForTheSave) {
  hold_interrupts();
  volatile LONG released = 0;
  std::thread save([&] {
    Sleep(100);
    InterlockedExchange(&released, 1);
    release_interrupts();
  });
  const bool held = plat_win32_console_event(CTRL_CLOSE_EVENT);
  const LONG seen = released;
  save.join();
  EXPECT_FALSE(held);
  EXPECT_EQ(seen, 1);
}

// ---- The run's console -------------------------------------------------------------

const char QUESTION[] = "\r\nPress any key to close this window.";

// The question comes only in a console of the program's own (its process
// list this process alone) that standard input and output both are; the
// console shows UTF-8 from the start to the end whenever standard output or
// error is a console, and has its own code page back after.
TEST(Win32Console, AKeyOnlyInAConsoleOfItsOwnAndUtf8WhereAConsoleShows) {
  struct CASE {
    const char* what;
    FAKE_CONSOLE::SETUP setup;
    bool asks;
    unsigned code_page;  // during the run
  } cases[] = {
      {"started from Explorer", {true, true, true, 1}, true, CP_UTF8},
      {"started from a prompt", {true, true, true, 2}, false, CP_UTF8},
      {"output redirected", {true, false, true, 1}, false, CP_UTF8},
      {"input redirected", {false, true, true, 1}, false, CP_UTF8},
      {"output and error redirected", {true, false, false, 1}, false, 437},
      {"no console", {false, false, false, 0}, false, 437},
  };
  for (const CASE& c : cases) {
    FAKE_CONSOLE console(c.setup);
    console.type(true, 'Q', L'q');
    console.answer(true, 'X', L'x');
    plat_win32_console_begin();
    EXPECT_EQ(console.code_page(), c.code_page) << c.what;
    EXPECT_EQ(console.written(), "") << c.what;
    plat_win32_console_end(true);
    EXPECT_EQ(console.written(), c.asks ? QUESTION : "") << c.what;
    EXPECT_EQ(console.unread(), c.asks ? 0u : 1u) << c.what;
    EXPECT_EQ(console.code_page(), 437u) << c.what;
    plat_win32_console_end(true);  // once only
    EXPECT_EQ(console.written(), c.asks ? QUESTION : "") << c.what;
  }
}

// The question waits for a key press: a release, Shift alone or a key typed
// before it do not answer it; Ctrl-C does, as a key (the run is over), read
// without the console's processing, whose mode is put back after.
TEST(Win32Console, TheQuestionWaitsForAKeyPress) {
  for (const bool ctrl_c : {false, true}) {
    FAKE_CONSOLE console({true, true, true, 1});
    console.type(true, 'Q', L'q');  // typed during the run
    console.answer(false, VK_RETURN, L'\r');
    console.answer(true, VK_SHIFT, 0, SHIFT_PRESSED);
    if (ctrl_c) {
      console.answer(true, 'C', 3, LEFT_CTRL_PRESSED);
    } else {
      console.answer(true, VK_F1, 0);
    }
    console.answer(true, 'Y', L'y');
    plat_win32_console_begin();
    plat_win32_console_end(true);
    EXPECT_EQ(console.unread(), 1u) << ctrl_c;  // the 'y' after the answer
    EXPECT_EQ(console.modes(), (std::vector<DWORD>{0, FAKE_CONSOLE::COOKED})) << ctrl_c;
  }
}

// A Ctrl-C or a close that ends the program gives the console its code page
// back; one held during a save does so at the save's end, where the program
// ends; a run that ends so asks nothing.
TEST(Win32Console, ACtrlCOrACloseThatEndsTheProgramPutsTheCodePageBack) {
  for (DWORD event : {CTRL_C_EVENT, CTRL_CLOSE_EVENT}) {
    FAKE_CONSOLE console({true, true, true, 1});
    plat_win32_console_begin();
    EXPECT_FALSE(plat_win32_console_event(event)) << event;
    EXPECT_EQ(console.code_page(), 437u) << event;
    plat_win32_console_end(false);
    EXPECT_EQ(console.written(), "") << event;
  }
  const CHILD_RESULT r = run_child([] {
    FAKE_CONSOLE console({true, true, true, 1});
    plat_calls.exit_process = [](unsigned status) {
      printf("ends, code page %u\n", plat_calls.get_output_cp());
      fflush(stdout);
      ExitProcess(status);
      return 0;
    };
    plat_win32_console_begin();
    hold_interrupts();
    printf("held %d, code page %u\n", plat_win32_console_event(CTRL_C_EVENT),
           plat_calls.get_output_cp());
    release_interrupts();
  });
  EXPECT_EQ(r.out, "held 1, code page 65001\nends, code page 437\n");
  EXPECT_EQ(last_exit_code(), static_cast<uint32_t>(STATUS_CONTROL_C_EXIT));
}

// A line typed into the console comes as UTF-8: a letter beyond ASCII and
// one beyond 16 bits (two halves), a key held down as often as it came;
// releases, Alt with a key and an arrow type nothing. Echoed as typed.
TEST(Win32Console, ALineInUtf8) {
  const CHILD_RESULT r = run_child([] {
    FAKE_CONSOLE console({true, true, true, 1});
    console.type(true, 'A', L'a', 0, 3);
    console.type(false, 'A', L'a');
    console.type(true, 0, L'\xF6');
    console.type(true, 0, 0xD83D);
    console.type(true, 0, 0xDE00);
    console.type(true, 'X', L'x', LEFT_ALT_PRESSED);
    console.type(true, VK_LEFT, 0);
    console.type(true, VK_BACK, L'\b');
    console.type(true, 0, L'\xE9');
    console.type(true, VK_RETURN, L'\r');
    char line[64];
    const PLAT_LINE kind = plat_read_line(line, sizeof line);
    printf("|%s|%d", line, static_cast<int>(kind));
    fflush(stdout);
    _exit(0);
  });
  EXPECT_EQ(r.out, "aaa\xC3\xB6\xF0\x9F\x98\x80\b \b\xC3\xA9\n|aaa\xC3\xB6\xC3\xA9|0");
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
