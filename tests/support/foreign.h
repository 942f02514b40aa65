// Test support: a scene for tests in which another account than the test's
// own plays a part: the tool run as somebody else, files owned by somebody
// else, links planted by somebody else.
//
// A FOREIGN_SCENE is a fresh directory under /tmp, mode 0755, holding a copy
// of the built tool (bin/lumentor, mode 0755). Another account reaches the
// scene, the tool and whatever a test makes in it, whatever the modes of the
// directories above the build tree or TMPDIR (a checkout in a 0700 home
// directory is out of that account's reach). Everything in the scene is
// removed when the scene goes, whoever owns it.
//
// Acting as another account needs root. other_user() finds one (nobody
// first, then further unprivileged accounts of the system), after checking
// that this process can become it; when it cannot (the tests do not run as
// root, or there is no such account), it says why, and the test skips:
//
//   FOREIGN_SCENE scene(LUMENTOR_BIN);
//   FOREIGN_USER other;
//   std::string why;
//   if (!other_user(other, why)) GTEST_SKIP() << why;
//   const std::string game = scene / "game";
//   make_game(game);                                    // owned by the test's user
//   scene.chown_tree(game + "/ARENA2", other);          // ... ARENA2 now other's
//   scene.make_file(game + "/X.PAL", bytes, other, 0644);
//   scene.make_link("/etc/passwd", game + "/L.PAL", other);  // a link planted by other
//   CHILD_RESULT r = scene.run_as(other, game, {"1.5"});     // the tool as other
//   CHILD_RESULT mine = scene.run(game, {"1.5"});            // as the test's own user
//
// A test that needs an account which permissions bind, and not necessarily
// another one, asks unprivileged_user(): the test's own account unless that
// is root, else other_user().
#ifndef TEST_FOREIGN_H
#define TEST_FOREIGN_H

#include <sys/types.h>

#include <string>
#include <vector>

#include "child.h"

struct FOREIGN_USER {
  uid_t uid = 0;
  gid_t gid = 0;
  std::string name;  // for messages; may be empty
};

// The account the tests run as (effective user and group).
FOREIGN_USER own_user();

// An account other than the test's own that this process can act as: the
// which-th of the system's unprivileged accounts, nobody first (0), then the
// others in the order of their user numbers, so that which 0 and 1 give two
// different accounts. False, with the reason in why, when there is none.
bool other_user(FOREIGN_USER& user, std::string& why, int which = 0);

// An account that file permissions bind: the test's own unless it is root,
// else other_user(user, why).
bool unprivileged_user(FOREIGN_USER& user, std::string& why);

class FOREIGN_SCENE {
 public:
  // Makes the scene and copies the program at tool into it.
  explicit FOREIGN_SCENE(const std::string& tool);
  ~FOREIGN_SCENE();
  FOREIGN_SCENE(const FOREIGN_SCENE&) = delete;
  FOREIGN_SCENE& operator=(const FOREIGN_SCENE&) = delete;

  const std::string& path() const { return root_; }
  std::string operator/(const std::string& rel) const { return root_ + "/" + rel; }
  // The copy of the tool, which every account may run.
  const std::string& tool() const { return tool_; }

  // The tool's copy run in dir as user (its groups: user.gid alone), with
  // args; env adds or replaces variables ("NAME=value"); input (at most
  // 4 KB) is its standard input, whose end follows. Its standard output is
  // captured; it has no controlling terminal and is killed after 10 seconds.
  CHILD_RESULT run_as(const FOREIGN_USER& user, const std::string& dir,
                      const std::vector<std::string>& args,
                      const std::vector<std::string>& env = {},
                      const std::string& input = "") const;
  // The same as the test's own user.
  CHILD_RESULT run(const std::string& dir, const std::vector<std::string>& args,
                   const std::vector<std::string>& env = {},
                   const std::string& input = "") const;

  // Gives path and everything below it to user; links themselves change
  // owner, what they point to does not.
  void chown_tree(const std::string& path, const FOREIGN_USER& user) const;
  // A file with these bytes and permission bits, owned by user.
  void make_file(const std::string& path, const std::string& bytes, const FOREIGN_USER& user,
                 unsigned mode = 0644) const;
  // A symbolic link at path to target, the link owned by user.
  void make_link(const std::string& target, const std::string& path,
                 const FOREIGN_USER& user) const;

 private:
  std::string root_;
  std::string tool_;
};

#endif
