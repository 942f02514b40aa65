#include "foreign.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

const size_t MAX_INPUT = 4096;  // what a pipe takes before anyone reads it

// Takes on user's identity in a child: groups first, while still allowed.
bool become(const FOREIGN_USER& user) {
  if (getegid() != user.gid || geteuid() != user.uid) {
    if (setgroups(0, nullptr) != 0 || setgid(user.gid) != 0) return false;
  }
  return geteuid() == user.uid || setuid(user.uid) == 0;
}

// Whether this process can act as user: a child tries.
bool can_become(const FOREIGN_USER& user) {
  return run_child([&] { _exit(become(user) ? 0 : 1); }).status == 0;
}

// The system's accounts other than root, nobody first, then by user number.
std::vector<FOREIGN_USER> unprivileged_accounts() {
  std::vector<FOREIGN_USER> found;
  setpwent();
  while (const struct passwd* pw = getpwent()) {
    if (pw->pw_uid == 0) continue;
    const bool seen = std::any_of(found.begin(), found.end(),
                                  [&](const FOREIGN_USER& u) { return u.uid == pw->pw_uid; });
    if (!seen) found.push_back({pw->pw_uid, pw->pw_gid, pw->pw_name});
  }
  endpwent();
  std::sort(found.begin(), found.end(), [](const FOREIGN_USER& a, const FOREIGN_USER& b) {
    if ((a.name == "nobody") != (b.name == "nobody")) return a.name == "nobody";
    return a.uid < b.uid;
  });
  return found;
}

void copy_file(const std::string& from, const std::string& to, mode_t mode) {
  std::error_code ec;
  fs::copy_file(from, to, ec);
  if (ec) throw std::runtime_error("copy " + from + ": " + ec.message());
  if (chmod(to.c_str(), mode) != 0) throw std::runtime_error("chmod " + to);
}

// Ownership is only ever changed inside the scene, so that a wrong path in a
// test run as root cannot give away a file of the system: the directories on
// the way, links followed, must lie in it (the last component is never
// followed).
void check_inside(const std::string& root, const std::string& path) {
  const fs::path p = fs::absolute(path).lexically_normal();
  const std::string dir = fs::weakly_canonical(p.parent_path()).string() + "/";
  const std::string top = fs::canonical(root).string() + "/";
  if (dir.rfind(top, 0) != 0) throw std::runtime_error(path + " is outside the scene");
}

void give(const std::string& path, const FOREIGN_USER& user) {
  if (lchown(path.c_str(), user.uid, user.gid) != 0) {
    throw std::runtime_error("chown " + path + " to " + std::to_string(user.uid) + ": " +
                             strerror(errno));
  }
}

}  // namespace

FOREIGN_USER own_user() {
  const struct passwd* pw = getpwuid(geteuid());
  return {geteuid(), getegid(), pw ? pw->pw_name : ""};
}

bool other_user(FOREIGN_USER& user, std::string& why, int which) {
  if (geteuid() != 0) {
    why = "needs another account, and only root may act as one (the tests run as " +
          own_user().name + ")";
    return false;
  }
  const std::vector<FOREIGN_USER> accounts = unprivileged_accounts();
  if (which < 0 || static_cast<size_t>(which) >= accounts.size()) {
    why = "needs " + std::to_string(which + 1) + " unprivileged account(s); the system has " +
          std::to_string(accounts.size());
    return false;
  }
  user = accounts[static_cast<size_t>(which)];
  if (!can_become(user)) {
    why = "cannot act as " + user.name + " (uid " + std::to_string(user.uid) +
          "): setuid refused, as in a user namespace that does not map it";
    return false;
  }
  return true;
}

bool unprivileged_user(FOREIGN_USER& user, std::string& why) {
  if (geteuid() != 0) {
    user = own_user();
    return true;
  }
  return other_user(user, why);
}

FOREIGN_SCENE::FOREIGN_SCENE(const std::string& tool) {
  // /tmp and not TMPDIR: the scene must be reachable by every account.
  char pattern[] = "/tmp/lumentor-foreign-XXXXXX";
  if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp");
  root_ = pattern;
  if (chmod(root_.c_str(), 0755) != 0 || mkdir((root_ + "/bin").c_str(), 0755) != 0) {
    throw std::runtime_error("scene " + root_);
  }
  tool_ = root_ + "/bin/lumentor";
  copy_file(tool, tool_, 0755);
}

FOREIGN_SCENE::~FOREIGN_SCENE() { remove_tree(root_); }

CHILD_RESULT FOREIGN_SCENE::run_as(const FOREIGN_USER& user, const std::string& dir,
                                   const std::vector<std::string>& args,
                                   const std::vector<std::string>& env,
                                   const std::string& input) const {
  if (input.size() > MAX_INPUT) throw std::runtime_error("run_as: input too long");
  int in[2];
  if (pipe(in) != 0) throw std::runtime_error("pipe");
  const bool fed = write(in[1], input.data(), input.size()) == static_cast<ssize_t>(input.size());
  close(in[1]);
  if (!fed) {
    close(in[0]);
    throw std::runtime_error("run_as: input");
  }
  const CHILD_RESULT r = run_child([&] {
    if (!become(user)) _exit(95);
    if (chdir(dir.c_str()) != 0) _exit(98);
    if (dup2(in[0], STDIN_FILENO) < 0) _exit(93);
    close(in[0]);
    alarm(10);  // a tool that hangs dies of it, and the case fails instead of hanging
    for (const auto& e : env) putenv(strdup(e.c_str()));
    std::vector<char*> argv{const_cast<char*>(tool_.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(tool_.c_str(), argv.data());
    _exit(97);
  });
  close(in[0]);
  return r;
}

CHILD_RESULT FOREIGN_SCENE::run(const std::string& dir, const std::vector<std::string>& args,
                                const std::vector<std::string>& env,
                                const std::string& input) const {
  return run_as(own_user(), dir, args, env, input);
}

void FOREIGN_SCENE::chown_tree(const std::string& path, const FOREIGN_USER& user) const {
  check_inside(root_, path);
  give(path, user);
  if (!fs::is_directory(fs::symlink_status(path))) return;
  for (const auto& e : fs::recursive_directory_iterator(path)) give(e.path().string(), user);
}

void FOREIGN_SCENE::make_file(const std::string& path, const std::string& bytes,
                              const FOREIGN_USER& user, unsigned mode) const {
  check_inside(root_, path);
  write_whole(path, bytes);
  give(path, user);  // first: a change of owner clears the set-user and set-group bits
  if (chmod(path.c_str(), mode) != 0) throw std::runtime_error("chmod " + path);
}

void FOREIGN_SCENE::make_link(const std::string& target, const std::string& path,
                              const FOREIGN_USER& user) const {
  check_inside(root_, path);
  fs::create_symlink(target, path);
  give(path, user);
}
