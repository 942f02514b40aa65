// The prompts as a player meets them: the tool on a real pseudo-terminal,
// keys typed one at a time without Enter.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

#include "child.h"
#include "lumentor_reference.h"

#ifdef LUMENTOR_BIN

namespace {

using namespace std::chrono_literals;

// The tool running on a pseudo-terminal in a game directory. The test holds
// both ends: the master to type and read, the slave to look at the
// terminal's settings.
class PTY_RUN {
 public:
  PTY_RUN(const std::string& dir, const std::vector<std::string>& args) {
    if (openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) throw std::runtime_error("pty");
    fflush(nullptr);
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) {
      close(master_);
      if (login_tty(dup(slave_)) != 0) _exit(96);
      close(slave_);
      if (chdir(dir.c_str()) != 0) _exit(98);
      std::vector<char*> argv{const_cast<char*>(LUMENTOR_BIN)};
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(LUMENTOR_BIN, argv.data());
      _exit(97);
    }
  }
  ~PTY_RUN() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(master_);
    close(slave_);
  }

  // Reads until the output so far ends with text, or a few seconds pass.
  bool wait_for(const std::string& text) {
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (!ends_with(text)) {
      if (std::chrono::steady_clock::now() > end || !read_some(100)) {
        if (std::chrono::steady_clock::now() > end) return false;
      }
    }
    return true;
  }

  // Sends sig to the tool and waits for its end, as finish does.
  int finish_with(int sig) {
    kill(pid_, sig);
    return finish();
  }

  void type(const std::string& keys) {
    if (write(master_, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) {
      throw std::runtime_error("write");
    }
  }

  // Exit status once the tool ends; output read to its end. -1 for a
  // signal, -2 when it does not end.
  int finish() {
    int st = 0;
    const auto end = std::chrono::steady_clock::now() + 5s;
    for (;;) {
      read_some(20);
      const pid_t r = waitpid(pid_, &st, WNOHANG);
      if (r == pid_) break;
      if (std::chrono::steady_clock::now() > end) return -2;
    }
    pid_ = -1;
    while (read_some(50)) {
    }
    if (WIFSIGNALED(st)) signal_ = WTERMSIG(st);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }

  // Output with the terminal's CR LF line ends as plain LF.
  std::string output() const {
    std::string out;
    for (size_t i = 0; i < raw_.size(); ++i) {
      if (!(raw_[i] == '\r' && i + 1 < raw_.size() && raw_[i + 1] == '\n')) out += raw_[i];
    }
    return out;
  }

  // A prompt line reaches the terminal just before the tool switches it to
  // reading one key; a key typed in between would be echoed. Waits for the
  // switch (a few seconds at most).
  bool wait_for_key_mode() const {
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (canonical_echo()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }

  bool canonical_echo() const {
    struct termios t;
    if (tcgetattr(slave_, &t) != 0) return false;
    return (t.c_lflag & ICANON) && (t.c_lflag & ECHO);
  }

  int signal_number() const { return signal_; }

 private:
  bool ends_with(const std::string& text) const {
    const std::string out = output();
    return out.size() >= text.size() &&
           out.compare(out.size() - text.size(), text.size(), text) == 0;
  }
  bool read_some(int ms) {
    struct pollfd p = {master_, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0 || !(p.revents & POLLIN)) return false;
    char buf[4096];
    const ssize_t n = read(master_, buf, sizeof buf);
    if (n <= 0) return false;
    raw_.append(buf, static_cast<size_t>(n));
    return true;
  }

  int master_ = -1, slave_ = -1;
  pid_t pid_ = -1;
  int signal_ = 0;
  std::string raw_;
};

std::string adjust_prompt(int i) {
  return "  Modify palette file '" + std::string(game_files()[i].tool_path) +
         "' by 1.500000x (Y/N/A/Q)?\n";
}
std::string saved_line(int i) {
  return "     Palette '" + std::string(game_files()[i].tool_path) + "' modified and saved.\n";
}

class PromptTest : public ::testing::Test {
 protected:
  TEMP_DIR tmp;
  std::string game = tmp / "game";
  std::map<std::string, std::string> before;

  void SetUp() override {  // also called again by a test for a fresh game
    std::filesystem::remove_all(game);
    make_game(game);
    for (const GAME_FILE& f : game_files()) {
      before[f.disk_path] = read_whole(game + "/" + f.disk_path);
    }
  }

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
    PTY_RUN run(game, {"/p", "1.5"});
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
    PTY_RUN run(game, {"/p", "1.5"});
    ASSERT_TRUE(run.wait_for(adjust_prompt(0)));
    ASSERT_TRUE(run.wait_for_key_mode());
    run.type("y");
    ASSERT_TRUE(run.wait_for(adjust_prompt(0) + saved_line(0) + adjust_prompt(1)));
    ASSERT_TRUE(run.wait_for_key_mode());
    if (c.sig) {
      ASSERT_EQ(run.finish_with(c.sig), -1);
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

#endif
