// The prompts as a player meets them: the tool on a real pseudo-terminal,
// keys typed one at a time without Enter.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

#include "child.h"
#include "live_run.h"
#include "lumentor_reference.h"

namespace {

using namespace std::chrono_literals;

std::string adjust_prompt(int i) {
  return "  Modify palette file '" + std::string(game_files()[i].tool_path) +
         "' by 1.500000x (Y/N/A/Q)?\n";
}
std::string saved_line(int i) { return saved_line(game_files()[i]); }

class PromptTest : public GAME_TEST {
 protected:
  void expect_adjusted(const std::vector<int>& done) {
    for (int i = 0; i < 10; ++i) {
      const GAME_FILE& f = game_files()[i];
      const bool changed = std::find(done.begin(), done.end(), i) != done.end();
      EXPECT_EQ(read_whole(game + "/" + f.disk_path),
                changed ? reference_adjusted(before[f.disk_path], 1.5f) : before[f.disk_path])
          << f.disk_path;
    }
  }
};

// The keys typed at one prompt, each string one write, and the answer they
// come to: the last key is the answer, the others are to be ignored.
struct PROMPT {
  std::vector<std::string> writes;
  char answer;  // Y, N, A or Q (Esc answers as Q)
};

struct DIALOGUE {
  const char* name;
  std::vector<PROMPT> prompts;  // from the first; later prompts are answered N
};

TEST_F(PromptTest, AnswersTypedWithoutEnter) {
  const DIALOGUE dialogues[] = {
      {"keys in either case",
       {{{"y"}, 'Y'}, {{"N"}, 'N'}, {{"n"}, 'N'}, {{"Y"}, 'Y'}, {{"y"}, 'Y'}}},
      {"ignored keys, then A", {{{"n"}, 'N'}, {{"x", " ", "\r", "1", "a"}, 'A'}}},
      {"arrow and function keys ignored", {{{"\x1b[A", "\x1bOP", "\x1b[15~", "y"}, 'Y'}}},
      {"Q at the fourth prompt", {{{"y"}, 'Y'}, {{"y"}, 'Y'}, {{"Y"}, 'Y'}, {{"q"}, 'Q'}}},
      {"Esc", {{{"y"}, 'Y'}, {{"\x1b"}, 'Q'}}},
      {"Q", {{{"Q"}, 'Q'}}},
  };
  for (const DIALOGUE& d : dialogues) {
    SCOPED_TRACE(d.name);
    SetUp();
    LIVE_RUN run(LUMENTOR_BIN, game, {"/p", "1.5"});
    std::string expected;
    std::vector<int> done;
    bool aborted = false;
    bool all = false;
    for (int file = 0; file < 10 && !aborted; ++file) {
      const bool scripted = file < static_cast<int>(d.prompts.size());
      const PROMPT prompt = scripted ? d.prompts[file] : PROMPT{{"n"}, 'N'};
      if (!all) {
        expected += adjust_prompt(file);
        ASSERT_TRUE(run.wait_for(expected)) << run.output();
        ASSERT_TRUE(run.wait_for_key_mode());  // waiting for one key, no echo
        for (size_t w = 0; w < prompt.writes.size(); ++w) {
          // Each write is read on its own, as separate key presses are.
          if (w > 0) std::this_thread::sleep_for(150ms);
          run.type(prompt.writes[w]);
        }
      }
      const char answer = all ? 'Y' : prompt.answer;
      if (answer == 'Q') {
        aborted = true;
      } else if (answer != 'N') {
        expected += saved_line(file);
        done.push_back(file);
        all = all || answer == 'A';
      }
    }
    expected += aborted ? "      Aborting...\n\n" : "\n";
    const int status = run.finish();
    EXPECT_EQ(run.output(), expected);
    EXPECT_EQ(status, aborted ? 0 : 1);
    EXPECT_TRUE(run.canonical_echo());
    expect_adjusted(done);
  }
}

// Ending the tool while it waits for a key leaves the terminal as it was.
TEST_F(PromptTest, TerminalRestoredWhenInterrupted) {
  struct CASE {
    const char* name;
    int sig;  // sent to the tool; 0 types Ctrl-C instead
  } cases[] = {{"Ctrl-C", 0}, {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}};
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    LIVE_RUN run(LUMENTOR_BIN, game, {"/p", "1.5"});
    ASSERT_TRUE(run.wait_for(adjust_prompt(0)));
    ASSERT_TRUE(run.wait_for_key_mode());
    run.type("y");
    ASSERT_TRUE(run.wait_for(adjust_prompt(0) + saved_line(0) + adjust_prompt(1)));
    ASSERT_TRUE(run.wait_for_key_mode());
    // Inside the read, not on the way in: a signal just as the terminal
    // switches is a separate case (test_interrupt).
    ASSERT_TRUE(run.wait_for_sleep());
    if (c.sig) {
      run.send(c.sig);
      ASSERT_EQ(run.finish(), -1);
    } else {
      run.type("\x03");
      EXPECT_EQ(run.finish(), -1);
    }
    EXPECT_EQ(run.signal_number(), c.sig ? c.sig : SIGINT);
    EXPECT_TRUE(run.canonical_echo());
    expect_adjusted({0});
  }
}

}  // namespace
