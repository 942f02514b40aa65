// The DOSBox configurations and the folders they mount, as another account
// may plant or change them: only what no other user may write is read, and
// every name of theirs reaches the terminal with its control bytes escaped.
// Each case runs the tool's preview of a restore from D: in a game of a
// store layout (shared/inst holding the configuration, the game
// shared/inst/DAGGER), in a scene that the other account can reach; shared
// is a sticky folder that every user may write, as /tmp is.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "acl.h"
#include "child.h"
#include "foreign.h"
#include "lumentor_reference.h"

namespace {

const std::string A = "[autoexec]\n";

class ConfTrust : public ::testing::Test {
 protected:
  FOREIGN_SCENE scene{LUMENTOR_BIN};
  FOREIGN_USER other;
  std::string why;
  std::string shared = scene / "shared";
  std::string inst = shared + "/inst";
  std::string game = inst + "/DAGGER";

  void SetUp() override {
    make_dirs(game);
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    make_game(game);
  }

  std::string preview() { return scene.run(game, {"--preview", "/ud"}).out; }
};

bool has(const std::string& out, const std::string& line) {
  return out.find(line) != std::string::npos;
}

// The trusted case first, so that the others show what alone refuses them.
TEST_F(ConfTrust, ThisUsersConfigurationIsRead) {
  make_cd(inst + "/DFCD", 100);
  write_whole(inst + "/dosbox.conf", A + "mount d ../DFCD\n");
  EXPECT_TRUE(has(preview(), "   Drive D: is '" + inst + "/DFCD', mounted by line 2 of '" + inst +
                                 "/dosbox.conf'.\n"));
}

TEST_F(ConfTrust, OthersMayWriteTheConfiguration) {
  make_cd(inst + "/DFCD", 100);
  write_whole(inst + "/dosbox.conf", A + "mount d ../DFCD\n");
  ASSERT_EQ(chmod((inst + "/dosbox.conf").c_str(), 0666), 0);
  const std::string out = preview();
  EXPECT_TRUE(
      has(out, "   Passed over: '" + inst + "/dosbox.conf' may be written by other users.\n"))
      << out;
  EXPECT_FALSE(has(out, "mounted by")) << out;
}

// Mode 0644, but an ACL entry lets another user write: passed over too.
TEST_F(ConfTrust, AnAclLetsAnotherUserWrite) {
  make_cd(inst + "/DFCD", 100);
  const std::string conf = inst + "/dosbox.conf";
  write_whole(conf, A + "mount d ../DFCD\n");
  if (!set_xattr(conf, ACL,
                 acl_bytes({{USER_OBJ, 6, NONE},
                            {USER, 6, 65534},
                            {GROUP_OBJ, 4, NONE},
                            {MASK, 6, NONE},
                            {OTHER, 4, NONE}}))) {
    GTEST_SKIP() << "the file system keeps no ACLs";
  }
  const std::string out = preview();
  EXPECT_TRUE(has(out, "   Passed over: '" + conf + "' may be written by other users.\n")) << out;
}

TEST_F(ConfTrust, AnotherUsersConfigurationOrFolder) {
  if (!other_user(other, why)) GTEST_SKIP() << why;
  make_cd(inst + "/DFCD", 100);
  scene.make_file(inst + "/dosbox.conf", A + "mount d ../DFCD\n", other, 0644);
  std::string out = preview();
  EXPECT_TRUE(has(out, "   Passed over: '" + inst + "/dosbox.conf' is another user's.\n")) << out;

  // This user's file in a folder of another user's, who may swap it at will.
  remove_tree(inst + "/dosbox.conf");
  write_whole(inst + "/dosbox.conf", A + "mount d ../DFCD\n");
  ASSERT_EQ(chown(inst.c_str(), other.uid, other.gid), 0);
  out = preview();
  EXPECT_TRUE(
      has(out, "   Passed over: '" + inst + "/dosbox.conf' lies in a folder of another user's.\n"))
      << out;
  EXPECT_FALSE(has(out, "mounted by")) << out;
}

// Another user's link in the shared folder, to a tree only root may read:
// never followed, so none of its bytes reach the game's palettes.
TEST_F(ConfTrust, AnotherUsersLinkOnTheMountPath) {
  if (!other_user(other, why)) GTEST_SKIP() << why;
  const std::string secret = scene / "secret";
  make_cd(secret, 300);
  ASSERT_EQ(chmod(secret.c_str(), 0700), 0);
  scene.make_link(secret, shared + "/DFCD", other);
  write_whole(inst + "/dosbox.conf", A + "mount d ../../DFCD\nmount d ../DFCD\n");
  const std::string out = preview();
  EXPECT_TRUE(has(
      out, "   Passed over: '" + shared + "/DFCD' is reached through a link of another user's.\n"))
      << out;
  EXPECT_FALSE(has(out, "mounted by")) << out;  // the letter stays taken, as in DOSBox
  const CHILD_RESULT r = scene.run(game, {"/ud"});
  EXPECT_EQ(r.status, 0);
  for (const GAME_FILE& f : game_files()) {
    EXPECT_NE(read_whole(game + "/" + f.disk_path), read_on_cd(secret, f)) << f.disk_path;
  }
}

// Another user's folder beside the install, in the shared folder.
TEST_F(ConfTrust, AnotherUsersMountedFolder) {
  if (!other_user(other, why)) GTEST_SKIP() << why;
  make_cd(shared + "/DFCD", 300);
  scene.chown_tree(shared + "/DFCD", other);
  write_whole(inst + "/dosbox.conf", A + "mount d ../../DFCD\n");
  const std::string out = preview();
  EXPECT_TRUE(has(out, "   Passed over: '" + shared + "/DFCD' may be written by other users.\n"))
      << out;
}

// A name of another user's: its escape sequences reach the terminal as text.
TEST_F(ConfTrust, ControlBytesOfNamesEscaped) {
  const std::string name =
      "a\x1b]0;owned\x07\x1b[2J\xc2\x9b"
      "1m.conf";
  write_whole(inst + "/" + name, A + "mount d ../DFCD\n");
  ASSERT_EQ(chmod((inst + "/" + name).c_str(), 0666), 0);
  const std::string out = preview();
  EXPECT_TRUE(has(
      out, "   Passed over: '" + inst +
               "/a\\x1b]0;owned\\x07\\x1b[2J\\xc2\\x9b1m.conf' may be written by other users.\n"))
      << out;
  EXPECT_EQ(out.find('\x1b'), std::string::npos);
  EXPECT_EQ(out.find('\x07'), std::string::npos);
}

// A game deeper than the system's path limit still has its configurations
// read, found through the folders held on the way (made and entered a part
// at a time: the whole path is too long for the system).
TEST_F(ConfTrust, DepthDoesNotMatter) {
  const std::string cd = scene / "cd";
  make_dirs(cd);
  const std::string part(200, 'x'), tool = scene.tool();
  const std::string conf = A + "mount d " + cd + "\n";
  const CHILD_RESULT r = run_child([&] {
    if (chdir(inst.c_str()) != 0) _exit(90);
    for (int i = 0; i < 22; ++i) {
      if (mkdir(part.c_str(), 0755) != 0 || chdir(part.c_str()) != 0) _exit(91);
    }
    FILE* f = fopen("dosbox.conf", "w");
    if (!f || fputs(conf.c_str(), f) < 0 || fclose(f) != 0) _exit(92);
    if (mkdir("DAGGER", 0755) != 0 || chdir("DAGGER") != 0) _exit(93);
    execl(tool.c_str(), tool.c_str(), "--preview", "/ud", static_cast<char*>(nullptr));
    _exit(94);
  });
  EXPECT_TRUE(has(r.out, "   Drive D: is '" + cd + "', mounted by line 2 of '"))
      << r.out.substr(0, 300);
}

}  // namespace
