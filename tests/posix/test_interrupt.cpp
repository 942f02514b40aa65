// A prompt cut short: Ctrl-C and the other signals that end a program, a
// terminal hung up, a pipe of answers that runs dry. Whatever ends the run,
// the terminal is left as it was found, every palette holds either its old
// or its new bytes whole, and no temporary file is left behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "child.h"
#include "faults.h"
#include "live_run.h"
#include "lumentor_reference.h"
#include "platform.h"
#include "tree.h"

namespace {


// A fresh pseudo-terminal's settings, made a little unusual so that only
// putting back what was there passes, not resetting to common defaults.
struct termios starting_settings() {
  struct termios t;
  const int m = posix_openpt(O_RDWR | O_NOCTTY);
  if (m < 0 || grantpt(m) != 0 || unlockpt(m) != 0) throw std::runtime_error("pty");
  const int s = open(ptsname(m), O_RDWR | O_NOCTTY);
  if (s < 0 || tcgetattr(s, &t) != 0) throw std::runtime_error("tcgetattr");
  close(s);
  close(m);
  t.c_lflag &= ~static_cast<tcflag_t>(ECHOCTL | ECHOKE);
  t.c_cc[VERASE] = 0x08;
  t.c_cc[VMIN] = 4;  // beside canonical mode's VEOF; a key read must not keep it
  return t;
}

// Empty when the two settings agree in every field a program can change.
std::string settings_diff(const struct termios& want, const struct termios& got) {
  std::string out;
  auto flags = [&out](const char* name, tcflag_t a, tcflag_t b) {
    if (a != b) out += std::string(name) + " differs; ";
  };
  flags("c_iflag", want.c_iflag, got.c_iflag);
  flags("c_oflag", want.c_oflag, got.c_oflag);
  flags("c_cflag", want.c_cflag, got.c_cflag);
  flags("c_lflag", want.c_lflag, got.c_lflag);
  for (int i = 0; i < NCCS; ++i) {
    if (want.c_cc[i] != got.c_cc[i]) out += "c_cc[" + std::to_string(i) + "] differs; ";
  }
  if (cfgetispeed(&want) != cfgetispeed(&got) || cfgetospeed(&want) != cfgetospeed(&got)) {
    out += "speed differs; ";
  }
  return out;
}

// How a case ends the run while the tool waits at the second prompt.
struct INTERRUPT {
  const char* name;
  bool piped;     // answers through pipes instead of the terminal
  int key;        // a control character of the terminal typed (VINTR, VQUIT), or -1
  int sig;        // a signal sent to the tool, or 0
  bool hang_up;   // the input closed: the pipe, or the terminal's master
  bool survives;  // the tool goes on waiting (a signal it started with ignored, as
                  // under nohup, or a key that is no answer); Q then ends it
  int killed_by;  // the signal the tool dies of; 0 when it ends as at Q, status 0
};

const INTERRUPT cases[] = {
    {"Ctrl-C typed", false, VINTR, 0, false, false, SIGINT},
    {"Ctrl-\\ typed", false, VQUIT, 0, false, false, SIGQUIT},
    {"SIGINT sent", false, -1, SIGINT, false, false, SIGINT},
    {"SIGTERM sent", false, -1, SIGTERM, false, false, SIGTERM},
    {"SIGHUP sent", false, -1, SIGHUP, false, false, SIGHUP},
    {"SIGHUP ignored", false, -1, SIGHUP, false, true, 0},
    {"Ctrl-D typed", false, VEOF, 0, false, true, 0},  // no end of input for a key read
    // Closing the master hangs the terminal up: the kernel sends the tool
    // SIGHUP and ends its read at once, so it dies of the signal or, should
    // the read's end win the race, aborts as at the end of input.
    {"terminal hung up", false, -1, 0, true, false, SIGHUP},
    {"pipe closed", true, -1, 0, true, false, 0},
    {"SIGINT on a pipe", true, -1, SIGINT, false, false, SIGINT},
};

struct MODE {
  const char* name;
  bool restore;
  std::vector<std::string> args;
};

const MODE modes[] = {{"adjust", false, {"/p", "1.5"}}, {"restore", true, {"/p", "/ue"}}};

// A game and a fake CD in the spelling of the real one: DAGGER\ARENA2\...
// for the game's ARENA2 files and DATA\DAGGER.COL at its root.
struct SCENE {
  TEMP_DIR tmp;
  std::string game = tmp / "game";
  std::string cd = tmp / "cd";
  SCENE() {
    make_game(game);
    make_game(cd + "/DAGGER", 100);
    std::filesystem::rename(cd + "/DAGGER/DATA", cd + "/DATA");
  }
};

std::string prompt(const MODE& m, int i) {
  const std::string path = game_files()[i].tool_path;
  return m.restore ? "  Replace palette file '" + path + "' (Y/N/A/Q)?\n"
                   : "  Modify palette file '" + path + "' by 1.500000x (Y/N/A/Q)?\n";
}

std::string done_line(const MODE& m, int i) {
  const std::string path = game_files()[i].tool_path;
  return m.restore ? "     Copying file " + path + "\n"
                   : "     Palette '" + path + "' modified and saved.\n";
}

// The tree once the first file is done: adjusted or copied from the CD,
// everything else as before.
TREE first_file_done(const MODE& m, TREE tree) {
  const std::string disk = game_files()[0].disk_path;
  std::string& bytes = tree["game/" + disk].data;
  bytes = m.restore ? tree["cd/DAGGER/" + disk].data : reference_adjusted(bytes, 1.5f);
  return tree;
}

// Ends the run as the case says, once the tool waits for a key.
void interrupt(const INTERRUPT& c, LIVE_RUN& run, const struct termios& settings) {
  if (c.key >= 0) run.type(std::string(1, static_cast<char>(settings.c_cc[c.key])));
  if (c.sig) run.send(c.sig);
  if (c.hang_up) run.close_input();
  if (c.survives) {
    // Give the signal or key time to arrive; the tool must then still wait, in key mode.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(run.running());
    EXPECT_TRUE(run.wait_for_key_mode());
    run.type("q");
  }
}

// One run to the second prompt, ended there as the case says. at_once: the
// instant the terminal shows key mode, else once the tool sleeps in its read.
void interrupted_run(const MODE& m, const INTERRUPT& c, const struct termios& before,
                     bool at_once) {
  SCOPED_TRACE(std::string(m.name) + ": " + c.name);
  SCENE scene;
  const TREE tree = snapshot_tree(scene.tmp.path());
  LIVE_OPTIONS options;
  options.env = {"DOSDRIVE_E=" + scene.cd};
  options.piped = c.piped;
  options.settings = &before;
  if (c.survives && c.sig) options.ignored = {c.sig};
  LIVE_RUN run(LUMENTOR_BIN, scene.game, m.args, options);

  const std::string shown = prompt(m, 0) + done_line(m, 0) + prompt(m, 1);
  ASSERT_TRUE(run.wait_for(prompt(m, 0))) << run.output();
  ASSERT_TRUE(run.wait_for_key_mode());
  run.type("y");
  ASSERT_TRUE(run.wait_for(shown)) << run.output();
  ASSERT_TRUE(run.wait_for_key_mode());
  if (!at_once) {
    ASSERT_TRUE(run.wait_for_sleep());
  }
  interrupt(c, run, before);
  const int status = run.finish();

  if (c.hang_up && !c.piped) {
    EXPECT_TRUE(status == -1 ? run.signal_number() == SIGHUP : status == 0) << status;
  } else if (c.killed_by) {
    EXPECT_EQ(status, -1);
    EXPECT_EQ(run.signal_number(), c.killed_by);
    EXPECT_EQ(run.output(), shown);
  } else {
    EXPECT_EQ(status, 0);
    EXPECT_EQ(run.output(), shown + ABORTING);
  }
  struct termios after;
  if (!c.piped && !c.hang_up) {  // a hung-up terminal has no settings left to read
    ASSERT_TRUE(run.settings(after));
    EXPECT_EQ(settings_diff(before, after), "");
  }
  EXPECT_EQ(
      tree_diff(first_file_done(m, tree), without_kept(snapshot_tree(scene.tmp.path()), "game/")),
      "");
}

TEST(InterruptTest, PromptInterrupted) {
  const struct termios before = starting_settings();
  for (const MODE& m : modes) {
    for (const INTERRUPT& c : cases) interrupted_run(m, c, before, false);
  }
}

// A pseudo-terminal with the given settings, both ends open while it lives.
struct PSEUDO_TERMINAL {
  int master = -1, slave = -1;
  explicit PSEUDO_TERMINAL(const struct termios& settings) {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) throw std::runtime_error("pty");
    slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    if (slave < 0 || tcsetattr(slave, TCSANOW, &settings) != 0) throw std::runtime_error("pty");
  }
  ~PSEUDO_TERMINAL() {
    close(slave);
    close(master);
  }
  PSEUDO_TERMINAL(const PSEUDO_TERMINAL&) = delete;
  PSEUDO_TERMINAL& operator=(const PSEUDO_TERMINAL&) = delete;
};

// A signal that comes just as the terminal switches, between the switch and
// the flag that tells the handlers to put it back, must find it put back
// too. The key read runs in a child on a pseudo-terminal, its calls through
// the layer's table; the child sends itself SIGTERM from inside the switch
// (once the call that switches has returned, before the read goes on): as
// the read begins (the first switch) and as it ends (the second).
TEST(InterruptTest, SignalAtTheTerminalsSwitch) {
  const struct termios before = starting_settings();
  const struct {
    const char* name;
    long switch_number;
  } cases[] = {{"as the key read begins", 1}, {"as the key read ends", 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PSEUDO_TERMINAL tty(before);
    ASSERT_EQ(write(tty.master, "y", 1), 1);  // typed ahead, for the read that ends
    fflush(nullptr);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      setsid();
      alarm(10);  // a read that never ends fails the case instead of hanging it
      dup2(tty.slave, STDIN_FILENO);
      FAULT_INJECTOR calls(FAULT_SET(), 0, FAULT_ONCE);
      calls.after([&c](FAULT_CALL kind, long number) {
        if (kind == FC_TCSETATTR && number == c.switch_number) kill(getpid(), SIGTERM);
      });
      plat_getch();
      _exit(0);  // not reached: the signal ends the child
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WIFSIGNALED(status) ? WTERMSIG(status) : 0, SIGTERM);
    struct termios after;
    ASSERT_EQ(tcgetattr(tty.slave, &after), 0);
    EXPECT_EQ(settings_diff(before, after), "");
  }
}

}  // namespace
