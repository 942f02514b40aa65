// Test support: a program kept running while the test talks to it, either
// on a pseudo-terminal of its own (as a player at a console meets it) or
// with its standard input and output on pipes. The test holds both ends of
// the terminal: the master to type and read, the slave to look at the
// terminal's settings.
//
// Header only, and on the POSIX pseudo-terminal calls of the C library
// itself (no libutil); named so that it does not hide the system's <pty.h>.
#ifndef TEST_LIVE_RUN_H
#define TEST_LIVE_RUN_H

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

struct LIVE_OPTIONS {
  std::vector<std::string> env;              // added or replaced variables, "NAME=value"
  bool piped = false;                        // standard input and output on pipes, no terminal
  const struct termios* settings = nullptr;  // the terminal's settings before the start
  std::vector<int> ignored;  // signals the program starts with ignored (as under nohup)
  unsigned short columns = 0;  // the terminal's width as it reports it (0: none given)
};

class LIVE_RUN {
 public:
  LIVE_RUN(const std::string& program, const std::string& dir, const std::vector<std::string>& args,
           const LIVE_OPTIONS& options = {})
      : piped_(options.piped) {
    int child_in = -1, child_out = -1;
    if (piped_) {
      int in[2], out[2];
      if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("pipe");
      child_in = in[0];
      input_ = in[1];
      output_ = out[0];
      child_out = out[1];
      // The program must hold no end but its own, or closing ours ends nothing.
      for (int fd : {in[0], in[1], out[0], out[1]}) fcntl(fd, F_SETFD, FD_CLOEXEC);
      signal(SIGPIPE, SIG_IGN);  // a key typed after the program ended must not end the test
    } else {
      open_terminal();
      if (options.settings && tcsetattr(slave_, TCSANOW, options.settings) != 0) {
        throw std::runtime_error("tcsetattr");
      }
      struct winsize size = {};
      size.ws_row = 24;
      size.ws_col = options.columns;
      if (options.columns && ioctl(slave_, TIOCSWINSZ, &size) != 0) {
        throw std::runtime_error("TIOCSWINSZ");
      }
      child_in = child_out = slave_;
    }
    fflush(nullptr);
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) start_child(program, dir, args, options, child_in, child_out);
    if (piped_) {
      close(child_in);
      close(child_out);
    }
  }

  ~LIVE_RUN() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (output_ >= 0 && output_ != input_) close(output_);
    if (input_ >= 0) close(input_);
    if (slave_ >= 0) close(slave_);
  }

  LIVE_RUN(const LIVE_RUN&) = delete;
  LIVE_RUN& operator=(const LIVE_RUN&) = delete;

  // Reads until the output so far ends with text; false when a few seconds
  // pass first.
  bool wait_for(const std::string& text) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!ends_with(text)) {
      read_some(100);
      if (std::chrono::steady_clock::now() > end) return false;
    }
    return true;
  }

  // A prompt reaches the terminal just before the program switches it to
  // reading one key without echo; a key typed in between would be echoed.
  // Waits for the switch (a few seconds at most). Pipes have no such mode.
  bool wait_for_key_mode() const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!piped_ && canonical_echo()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  // Waits until the program sleeps, as it does inside its wait for a key,
  // so that what the test does next finds it there and not on its way in.
  // Reads the state from /proc where there is one, else allows a moment.
  bool wait_for_sleep() const {
    const std::string stat = "/proc/" + std::to_string(pid_) + "/stat";
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
      FILE* f = fopen(stat.c_str(), "r");
      if (!f) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return true;
      }
      char line[512] = "";
      const bool read = fgets(line, sizeof line, f) != nullptr;
      fclose(f);
      const char* state = read ? strrchr(line, ')') : nullptr;  // after "pid (name)"
      if (state && state[1] == ' ' && state[2] == 'S') return true;
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  void type(const std::string& keys) {
    if (write(input_, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) {
      throw std::runtime_error("write");
    }
  }

  // Ends the program's input: the pipe's writing end, or the terminal's
  // master, which hangs the terminal up. The output is not read after this.
  void close_input() {
    if (input_ < 0) return;
    close(input_);
    if (input_ == output_) output_ = -1;
    input_ = -1;
  }

  void send(int sig) { kill(pid_, sig); }

  // Not yet ended (an ended program is left for finish to collect).
  bool running() const {
    siginfo_t info;
    info.si_pid = 0;
    return pid_ > 0 &&
           waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == 0;
  }

  // Waits for the program's end, reading its output to the end. The exit
  // status; -1 when a signal ended it (signal_number tells which), -2 when
  // it does not end within a few seconds.
  int finish() {
    int st = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
      if (output_ < 0 || !read_some(20)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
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

  int signal_number() const { return signal_; }

  // The output, with a terminal's CR LF line ends as plain LF.
  std::string output() const {
    if (piped_) return raw_;
    std::string out;
    for (size_t i = 0; i < raw_.size(); ++i) {
      if (!(raw_[i] == '\r' && i + 1 < raw_.size() && raw_[i + 1] == '\n')) out += raw_[i];
    }
    return out;
  }

  // The terminal's settings as they are now; false without a terminal, or
  // once it has been hung up.
  bool settings(struct termios& t) const { return slave_ >= 0 && tcgetattr(slave_, &t) == 0; }

  // Lines are edited and echoed: the terminal is not in key mode.
  bool canonical_echo() const {
    struct termios t;
    return settings(t) && (t.c_lflag & ICANON) && (t.c_lflag & ECHO);
  }

 private:
  void open_terminal() {
    const int m = posix_openpt(O_RDWR | O_NOCTTY);
    if (m < 0 || grantpt(m) != 0 || unlockpt(m) != 0) throw std::runtime_error("pty");
    const char* name = ptsname(m);
    if (!name) throw std::runtime_error("ptsname");
    slave_ = open(name, O_RDWR | O_NOCTTY);
    if (slave_ < 0) throw std::runtime_error("open slave");
    fcntl(m, F_SETFD, FD_CLOEXEC);
    fcntl(slave_, F_SETFD, FD_CLOEXEC);
    input_ = output_ = m;
  }

  // In the child: a session of its own (the terminal, when there is one, as
  // its controlling terminal), the signals as a shell would hand them over,
  // no core file in the test's directories, then the program.
  [[noreturn]] void start_child(const std::string& program, const std::string& dir,
                                const std::vector<std::string>& args, const LIVE_OPTIONS& options,
                                int in, int out) {
    setsid();
    if (!piped_ && ioctl(in, TIOCSCTTY, 0) != 0) _exit(96);
    if (dup2(in, STDIN_FILENO) < 0 || dup2(out, STDOUT_FILENO) < 0) _exit(95);
    if (!piped_) dup2(out, STDERR_FILENO);
    const struct rlimit no_core = {0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGTSTP, SIGPIPE}) signal(sig, SIG_DFL);
    for (int sig : options.ignored) signal(sig, SIG_IGN);
    if (!dir.empty() && chdir(dir.c_str()) != 0) _exit(98);
    for (const auto& e : options.env) putenv(strdup(e.c_str()));
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(97);
  }

  bool ends_with(const std::string& text) const {
    const std::string out = output();
    return out.size() >= text.size() &&
           out.compare(out.size() - text.size(), text.size(), text) == 0;
  }

  bool read_some(int ms) {
    if (output_ < 0) return false;
    struct pollfd p = {output_, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0 || !(p.revents & POLLIN)) return false;
    char buf[4096];
    const ssize_t n = read(output_, buf, sizeof buf);
    if (n <= 0) return false;
    raw_.append(buf, static_cast<size_t>(n));
    return true;
  }

  bool piped_;
  int input_ = -1, output_ = -1;  // the same descriptor (the master) on a terminal
  int slave_ = -1;
  pid_t pid_ = -1;
  int signal_ = 0;
  std::string raw_;
};

#endif
