// The run lock where it leans on POSIX: only a user who may write the game
// directory can take it, whatever other users hold; no signal that ends a
// run leaves the file behind. The holder in these tests is a real run,
// waiting at its first prompt (runlock_game.h).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "child.h"
#include "foreign.h"
#include "live_run.h"
#include "lumentor_reference.h"
#include "posix/acl.h"
#include "runlock_game.h"
#include "tree.h"

namespace {

namespace fs = std::filesystem;


// A scene that other accounts reach, with a copy of the tool they may run.
struct SHARED_SCENE : FOREIGN_SCENE {
  SHARED_SCENE() : FOREIGN_SCENE(LUMENTOR_BIN) {}
};

using RunLockTest = RUN_LOCK_TEST<SHARED_SCENE>;

// Whatever signal that ends a program ends a run waiting at its prompt, the
// lock goes with it, and the terminal the prompt switched is put back: those
// a user sends, a file-size limit's sent by another, and the faults, which
// the run dies of as it would of a crash. (A sanitizer's own fault handlers
// are turned off, or they would end the run in their own way.)
TEST_F(RunLockTest, NoEndingSignalLeavesTheLockBehind) {
  std::vector<int> signals = {SIGINT,  SIGTERM,  SIGHUP,  SIGQUIT,   SIGUSR1, SIGUSR2,
                              SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU,  SIGIO,   SIGRTMIN,
                              SIGRTMAX, SIGXFSZ, SIGABRT, SIGSYS,    SIGTRAP, SIGBUS,
                              SIGSEGV, SIGFPE,   SIGILL};
#ifdef SIGPWR
  signals.push_back(SIGPWR);
#endif
#ifdef SIGSTKFLT
  signals.push_back(SIGSTKFLT);
#endif
  const char* asan = getenv("ASAN_OPTIONS");
  LIVE_OPTIONS options;
  options.env = {std::string("ASAN_OPTIONS=") + (asan ? asan : "") +
                 ":handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_abort=0:handle_sigill=0"
                 ":handle_sigtrap=0:disable_coredump=1"};
  for (int sig : signals) {
    SCOPED_TRACE(strsignal(sig));
    LIVE_RUN run(LUMENTOR_BIN, game, {"/p", "1.5"}, options);
    ASSERT_TRUE(run.wait_for(first_prompt()));
    ASSERT_TRUE(run.wait_for_key_mode());
    ASSERT_TRUE(fs::exists(lock));
    run.send(sig);
    EXPECT_EQ(run.finish(), -1);
    EXPECT_EQ(run.signal_number(), sig);
    EXPECT_FALSE(fs::exists(lock));
    EXPECT_TRUE(run.canonical_echo());
  }
}

// ---- Hostile neighbours --------------------------------------------------------

// Root's game, which another user may read but not write: that user can
// take no lock (the old lock on the directory was one) and cannot stop
// root's run. That user's own runs: one that writes stops, saying so; the
// preview, which only reads, still shows the palettes.
TEST_F(RunLockTest, AUserWhoMayOnlyReadCannotHoldTheLock) {
  FOREIGN_USER user;
  std::string why;
  if (geteuid() != 0 || !other_user(user, why)) GTEST_SKIP() << (why.empty() ? "not root" : why);
  fflush(nullptr);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t squatter = fork();
  ASSERT_GE(squatter, 0);
  if (squatter == 0) {  // as the other user: every lock it can get, held
    if (setgid(user.gid) != 0 || setuid(user.uid) != 0) _exit(90);
    const int dir = open(game.c_str(), O_RDONLY | O_DIRECTORY);
    const bool flocked = dir >= 0 && flock(dir, LOCK_EX) == 0;
    const bool made = open(lock.c_str(), O_RDWR | O_CREAT, 0666) >= 0;
    const char report[2] = {flocked ? 'F' : '-', made ? 'M' : '-'};
    if (write(ready[1], report, 2) != 2) _exit(91);
    pause();
    _exit(0);
  }
  close(ready[1]);
  char report[2] = {};
  ASSERT_EQ(read(ready[0], report, 2), 2);
  close(ready[0]);
  EXPECT_EQ(report[1], '-');  // no lock file of that user's making

  const TREE before = snapshot_tree(game);
  const CHILD_RESULT mine_preview = scene.run(game, {"--preview", "1.5"}, env);
  const CHILD_RESULT theirs = scene.run_as(user, game, {"1.5"}, env);
  EXPECT_EQ(theirs.out, NO_LOCK);
  EXPECT_EQ(theirs.status, 0);
  const CHILD_RESULT their_preview = scene.run_as(user, game, {"--preview", "1.5"}, env);
  EXPECT_EQ(their_preview.out, mine_preview.out);
  EXPECT_EQ(their_preview.status, 1);
  EXPECT_EQ(tree_diff(before, snapshot_tree(game)), "");

  const CHILD_RESULT mine = scene.run(game, {"1.5"}, env);
  EXPECT_EQ(mine.out, saved_all());
  EXPECT_EQ(mine.status, 1);
  kill(squatter, SIGKILL);
  waitpid(squatter, nullptr, 0);
  EXPECT_FALSE(path_exists(lock));
}

// A user who may write the game directory through its ACL alone takes over
// the lock that a killed run of an administrator left there.
TEST_F(RunLockTest, AWriterByAclTakesOverAStaleLock) {
  FOREIGN_USER user;
  std::string why;
  if (geteuid() != 0 || !other_user(user, why)) GTEST_SKIP() << (why.empty() ? "not root" : why);
  const std::string acl = acl_bytes({{USER_OBJ, 7, NONE},
                                     {USER, 7, user.uid},
                                     {GROUP_OBJ, 5, NONE},
                                     {MASK, 7, NONE},
                                     {OTHER, 5, NONE}});
  if (!set_xattr(game, ACL, acl)) GTEST_SKIP() << "no ACLs under " << scene.path();
  {
    LIVE_RUN killed(LUMENTOR_BIN, game, {"/p", "1.5"});
    ASSERT_TRUE(killed.wait_for(first_prompt()));
    killed.send(SIGKILL);
    killed.finish();
  }
  ASSERT_TRUE(path_exists(lock));
  const CHILD_RESULT r = scene.run_as(user, game, {"--undo"}, env);
  EXPECT_EQ(r.out, "   Error: No kept originals here; restore from the CD with /u<drive>.\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(path_exists(lock));
}

// A user whom only the game directory's default ACL names, who may make
// nothing there, gets nothing of the lock file either: the file takes none
// of the default ACL's entries, only the access of the directory's writers.
TEST_F(RunLockTest, ADefaultAclOpensNoLock) {
  FOREIGN_USER user;
  std::string why;
  if (geteuid() != 0 || !other_user(user, why)) GTEST_SKIP() << (why.empty() ? "not root" : why);
  chmod(game.c_str(), 0775);  // the group's write makes the file's ACL mask rw
  const std::string acl = acl_bytes({{USER_OBJ, 7, NONE},
                                     {USER, 7, user.uid},
                                     {GROUP_OBJ, 5, NONE},
                                     {MASK, 7, NONE},
                                     {OTHER, 5, NONE}});
  if (!set_xattr(game, DEFAULT_ACL, acl)) GTEST_SKIP() << "no ACLs under " << scene.path();
  HOLDER holder(game);
  EXPECT_EQ(xattr(lock, ACL), "(none)");
  struct stat st;
  ASSERT_EQ(stat(lock.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0660u);
  fflush(nullptr);
  const pid_t opener = fork();
  ASSERT_GE(opener, 0);
  if (opener == 0) {  // as the other user: the lock opened for writing
    if (setgid(user.gid) != 0 || setuid(user.uid) != 0) _exit(90);
    const int fd = open(lock.c_str(), O_WRONLY | O_NOFOLLOW);
    _exit(fd < 0 && errno == EACCES ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(opener, &status, 0), opener);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  holder.end();
  EXPECT_FALSE(path_exists(lock));
}

// A game directory its owner may write and search but not read (mode 0300)
// still has a lock: the owner's run waits for an administrator's run.
TEST_F(RunLockTest, UnreadableGameDirectoryStillHasALock) {
  FOREIGN_USER user;
  std::string why;
  if (geteuid() != 0 || !other_user(user, why)) GTEST_SKIP() << (why.empty() ? "not root" : why);
  scene.chown_tree(game, user);
  HOLDER holder(game);
  ASSERT_EQ(chmod(game.c_str(), 0300), 0);
  const CHILD_RESULT r = scene.run_as(user, game, {"1.5"}, env);
  EXPECT_EQ(r.out, std::string(LOCK_WAITING) + LOCK_GAVE_UP);
  EXPECT_EQ(r.status, 0);
  holder.end();
  chmod(game.c_str(), 0755);
  EXPECT_FALSE(path_exists(lock));
}

}  // namespace
