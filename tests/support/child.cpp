/*
 * Runs test code or a program in a forked child and hands back its output and exit status, with
 * helpers for scratch directories and files. Both runners work in one order: make the pipes, fork,
 * close the parent's copies of the child's ends, read until end of file, then reap. Reading comes
 * before waiting because a child that fills the pipe blocks until someone empties it.
 */
#include "child.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

// End of file comes only once every copy of the write end is closed, so callers close their own
// first. A read error other than an interruption also ends the loop, keeping what arrived.
std::string drain(int fd) {
  std::string out;
  char buf[4096];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  return out;
}

int wait_status(pid_t pid) {
  int st = 0;
  while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
  }
  // A child that exits with 3 gives 3; one killed by a signal gives -1.
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

}  // namespace

CHILD_RESULT run_child(const std::function<void()>& body) {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe");
  // Text still buffered at the fork would be copied into the child and could be written twice.
  fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    close(fds[0]);
    setsid();  // no controlling terminal: the screen reset finds none
    dup2(fds[1], STDOUT_FILENO);
    close(fds[1]);
    body();
    fflush(stdout);
    // Skips the exit handlers and static destructors inherited from the test process; stdio is not
    // flushed either, hence the fflush before.
    _exit(99);
  }
  close(fds[1]);
  CHILD_RESULT r;
  r.out = drain(fds[0]);
  close(fds[0]);
  r.status = wait_status(pid);
  return r;
}

CHILD_RESULT run_program(const std::string& path,
                         const std::vector<std::string>& args,
                         const std::string& dir, const std::string& input,
                         const std::vector<std::string>& env) {
  int out[2], in[2];
  if (pipe(out) != 0 || pipe(in) != 0) throw std::runtime_error("pipe");
  fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    setsid();
    dup2(out[1], STDOUT_FILENO);
    dup2(in[0], STDIN_FILENO);
    close(out[0]);
    close(out[1]);
    close(in[0]);
    // Were this copy of the write end left open, the child would never see end of file on its own
    // standard input.
    close(in[1]);
    if (!dir.empty() && chdir(dir.c_str()) != 0) _exit(98);
    for (const auto& e : env) putenv(strdup(e.c_str()));
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(path.c_str(), argv.data());
    _exit(97);
  }
  close(out[1]);
  close(in[0]);
  // A child that exits without reading its input then makes write fail, which ends the loop,
  // instead of killing the test process.
  signal(SIGPIPE, SIG_IGN);
  size_t off = 0;
  while (off < input.size()) {
    ssize_t n = write(in[1], input.data() + off, input.size() - off);
    if (n <= 0) break;
    off += static_cast<size_t>(n);
  }
  close(in[1]);
  CHILD_RESULT r;
  r.out = drain(out[0]);
  close(out[0]);
  r.status = wait_status(pid);
  return r;
}

TEMP_DIR::TEMP_DIR() {
  const char* base = getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/lumentor-test-XXXXXX";
  // mkdtemp replaces the X's in place, so it needs a writable, terminated buffer.
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp");
  path_ = buf.data();
}

TEMP_DIR::~TEMP_DIR() { remove_tree(path_); }

void remove_tree(const std::string& path) {
  std::error_code ec;
  // Tests leave read-only entries behind; make them removable first.
  for (auto it = std::filesystem::recursive_directory_iterator(
           path, std::filesystem::directory_options::none, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // chmod follows links, so a symlink is skipped to spare its target. A directory gets its mode
    // before the iterator steps into it.
    if (!it->is_symlink(ec)) chmod(it->path().c_str(), 0700);
  }
  std::filesystem::remove_all(path, ec);
}

CWD_GUARD::CWD_GUARD(const std::string& dir) : fd_(open(".", O_RDONLY | O_DIRECTORY)) {
  if (fd_ < 0 || chdir(dir.c_str()) != 0) throw std::runtime_error("chdir " + dir);
}

CWD_GUARD::~CWD_GUARD() {
  if (fd_ >= 0) {
    if (fchdir(fd_) != 0) std::abort();
    close(fd_);
  }
}

std::string read_whole(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

void write_whole(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!f) throw std::runtime_error("write " + path);
}

void make_dirs(const std::string& path) { std::filesystem::create_directories(path); }

bool path_exists(const std::string& path) {
  // lstat does not follow links, so a dangling symlink counts as existing.
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

std::string current_dir() {
  char* p = getcwd(nullptr, 0);
  std::string s = p ? p : "";
  free(p);
  return s;
}
