// The kept originals under another user's eyes: a kept tree is never more
// open than the palettes it keeps, what somebody else put at a kept name is
// never used nor written over, a refused save keeps nothing, and the kept
// tree is the tool's own. Cases that need a second account run as root in a
// scene under /tmp and skip otherwise.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "child.h"
#include "foreign.h"
#include "lumentor_reference.h"
#include "posix/acl.h"
#include "tree.h"

namespace {

namespace fs = std::filesystem;

const int RAW = 0;  // arena2\pal.raw, a PAL file
const int MAP = 6;  // ARENA2\MAP.PAL

unsigned mode_of(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? static_cast<unsigned>(st.st_mode & 07777) : 0;
}

uid_t owner_of(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? st.st_uid : static_cast<uid_t>(-1);
}

class KeepTest : public ::testing::Test {
 protected:
  FOREIGN_SCENE scene{LUMENTOR_BIN};
  std::string game = scene / "game";
  std::string cd = scene / "cd";
  std::vector<std::string> drive_e = {"DOSDRIVE_E=" + cd};
  FOREIGN_USER user;

  void SetUp() override {
    make_game(game);
    make_cd(cd, 100);
  }

  std::string at(int i) const { return game + "/" + game_files()[i].disk_path; }
  std::string kept(int i) const { return game + "/LUMENTOR.ORG/" + game_files()[i].disk_path; }
  const GAME_FILE& file(int i) const { return game_files()[i]; }

  // Skips the test unless another account can be used.
  bool other() {
    std::string why;
    if (other_user(user, why)) return true;
    std::cout << "[  SKIPPED ] " << why << "\n";
    return false;
  }

  // What a run prints when the files of refused get the kept line for
  // reason (or the lines refuse gives) and the others done(file).
  template <class DONE>
  static std::string output_but(const std::vector<int>& refused, const std::string& reason,
                                DONE done) {
    return lines_but(refused, [&](const GAME_FILE& f) { return kept_line(f, reason); }, done);
  }
  template <class REFUSE, class DONE>
  static std::string lines_but(const std::vector<int>& refused, REFUSE refuse, DONE done) {
    std::string out;
    for (int k = 0; k < 10; ++k) {
      const bool refuses = std::find(refused.begin(), refused.end(), k) != refused.end();
      out += refuses ? refuse(game_files()[k]) : done(game_files()[k]);
    }
    return out + "\n";
  }
  static std::string adjusted_but(const std::vector<int>& refused, const std::string& reason) {
    return output_but(refused, reason, saved_line);
  }
  // An adjust run whose palettes of refused are not saved, their originals
  // not kept for why.
  static std::string not_kept_but(const std::vector<int>& refused, const std::string& why) {
    return lines_but(
        refused, [&](const GAME_FILE& f) { return not_kept_lines(f, OPEN_FAILED, why); },
        saved_line);
  }
  static std::string undone_but(const std::vector<int>& refused, const std::string& reason) {
    return output_but(refused, reason, [](const GAME_FILE& f) {
      return format("     Palette '%s' restored from the kept original.\n", f.tool_path);
    });
  }
};

// A palette only root may read stays so in the kept tree: each kept folder
// has the mode of the folder it mirrors and each kept file its palette's,
// less write for the group and others, and an ACL that denies a user keeps
// denying; so for a keep by the adjust run and by the restore.
TEST_F(KeepTest, NeverWiderThanThePalette) {
  for (const bool restore : {false, true}) {
    SCOPED_TRACE(restore ? "restore" : "adjust");
    remove_tree(game);
    make_game(game);
    chmod(game.c_str(), 02775);
    chmod((game + "/ARENA2").c_str(), 0700);
    chmod(at(RAW).c_str(), 0600);
    const std::string denied = acl_bytes({{USER_OBJ, 6, NONE},
                                          {USER, 0, 65534},
                                          {GROUP_OBJ, 4, NONE},
                                          {MASK, 6, NONE},
                                          {OTHER, 4, NONE}});
    const bool acls = set_xattr(at(MAP), ACL, denied);
    const CHILD_RESULT r = scene.run(game, {restore ? "/ue" : "1.5"}, drive_e);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_EQ(mode_of(game + "/LUMENTOR.ORG"), 02755u);
    EXPECT_EQ(mode_of(game + "/LUMENTOR.ORG/ARENA2"), 0700u);
    EXPECT_EQ(mode_of(kept(RAW)), 0600u);
    if (acls) {
      const std::string narrowed = acl_bytes({{USER_OBJ, 6, NONE},
                                              {USER, 0, 65534},
                                              {GROUP_OBJ, 4, NONE},
                                              {MASK, 4, NONE},
                                              {OTHER, 4, NONE}});
      EXPECT_EQ(xattr(kept(MAP), ACL), narrowed);
    }
  }
}

// Whatever somebody else put at a kept name decides nothing: the palette is
// not changed, with a line that says why, and --undo and /o pass it over.
TEST_F(KeepTest, WhatOthersPutAtAKeptNameIsRefused) {
  if (!other()) GTEST_SKIP();
  struct CASE {
    const char* what;
    std::function<void()> plant;
    std::string reason;  // why a kept original cannot be used (/o, --undo)
    std::vector<int> refused;
    std::string why = "";  // why the adjust run cannot keep one: the reason, or as given
  };
  const std::vector<int> one = {RAW}, arena2 = {0, 1, 2, 3, 4, 6, 7, 8, 9};
  const std::string folder = game + "/LUMENTOR.ORG";
  const std::string hers = kept_dos_name(file(RAW).disk_path);
  const CASE cases[] = {
      {"her file in her folders",
       [&] {
         fs::create_directories(folder + "/ARENA2");
         scene.chown_tree(folder, user);
         scene.make_file(kept(RAW), std::string(768, 'H'), user, 0644);
       },
       "cannot be used: 'LUMENTOR.ORG' belongs to another user", ALL_TEN},
      {"her file in root's folders",
       [&] {
         fs::create_directories(folder + "/ARENA2");
         scene.make_file(kept(RAW), std::string(768, 'H'), user, 0644);
       },
       "cannot be used: '" + hers + "' belongs to another user", one},
      {"a folder others may write",
       [&] {
         fs::create_directories(folder + "/ARENA2");
         chmod((folder + "/ARENA2").c_str(), 02775);
         write_whole(kept(RAW), std::string(768, 'K'));
       },
       "cannot be used: others may write 'LUMENTOR.ORG\\ARENA2'", arena2},
      {"a link to a file of root's",
       [&] {
         fs::create_directories(folder + "/ARENA2");
         fs::create_symlink("/etc/hostname", kept(RAW));
       },
       "cannot be used: '" + hers + "' is a link", one},
      {"a link to a device",
       [&] {
         fs::create_directories(folder + "/ARENA2");
         fs::create_symlink("/dev/ptmx", kept(RAW));
       },
       "cannot be used: '" + hers + "' is a link", one},
      {"a folder at the file's name", [&] { fs::create_directories(kept(RAW)); },
       "cannot be used: '" + hers + "' is not a plain folder or file", one},
      {"a file of another size",
       [&] {
         fs::create_directories(folder + "/ARENA2");
         write_whole(kept(RAW), std::string(100, 'K'));
       },
       "cannot be used: it is not of the palette's size", one,
       "'" + hers + "' is not of the palette's size"},
      {"a COL file kept for a PAL file",
       [&] {
         fs::create_directories(folder + "/ARENA2");
         write_whole(kept(RAW), std::string(776, 'K'));
       },
       "cannot be used: it is not of the palette's size", one,
       "'" + hers + "' is not of the palette's size"},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    remove_tree(game);
    make_game(game);
    chmod(game.c_str(), 01777);
    c.plant();
    const std::string palette = read_whole(at(RAW));
    for (const bool originals : {false, true}) {
      const CHILD_RESULT r = scene.run(game, originals ? std::vector<std::string>{"1.5", "/o"}
                                                       : std::vector<std::string>{"1.5"});
      const std::string used = "cannot be used: ";
      const std::string why = c.why.empty() ? c.reason.substr(used.size()) : c.why;
      // Kept first: the save does not go ahead. Laid on the kept one: it cannot be used.
      EXPECT_EQ(r.out, originals ? adjusted_but(c.refused, c.reason) : not_kept_but(c.refused, why))
          << originals;
      EXPECT_EQ(read_whole(at(RAW)), palette) << originals;
    }
    const CHILD_RESULT u = scene.run(game, {"--undo"});
    EXPECT_EQ(u.out, undone_but(c.refused, c.reason));
    EXPECT_EQ(read_whole(at(RAW)), palette);
  }
}

// A kept original that is there but cannot be read is said to be so, not
// taken for one that is missing.
TEST_F(KeepTest, AnUnreadableKeptOriginalIsSaidSo) {
  std::string why;
  if (!unprivileged_user(user, why)) GTEST_SKIP() << why;
  scene.chown_tree(game, user);
  EXPECT_EQ(scene.run_as(user, game, {"1.5"}).status, 1);
  chmod(kept(MAP).c_str(), 0);
  const CHILD_RESULT u = scene.run_as(user, game, {"--undo"});
  EXPECT_EQ(u.out, undone_but({MAP}, "cannot be read: '" + kept_dos_name(file(MAP).disk_path) +
                                         "' does not open"));
}

// No preview is written through a link into the kept tree. The kept tree's
// names themselves are the same on both systems (common/test_kept_tree).
TEST_F(KeepTest, NoPreviewThroughALinkIntoTheKeptTree) {
  ASSERT_EQ(scene.run(game, {"1.5"}).status, 1);
  const TREE before = snapshot_tree(game);
  fs::create_symlink("LUMENTOR.ORG/ARENA2", game + "/shortcut");
  EXPECT_EQ(scene.run(game, {"--preview=shortcut/x.png", "1.5"}).status, 0);
  fs::remove(game + "/shortcut");
  EXPECT_EQ(tree_diff(before, snapshot_tree(game)), "");
}

// A killed keep's temporary file in a kept folder goes in a later run of
// its user, though that run writes nothing there.
TEST_F(KeepTest, LeftoversInTheKeptTreeGo) {
  ASSERT_EQ(scene.run(game, {"1.5"}).status, 1);
  const std::string leftover = game + "/LUMENTOR.ORG/ARENA2/.lumentor-AbC123";
  write_whole(leftover, "half");
  const struct timeval old[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(utimes(leftover.c_str(), old), 0);
  EXPECT_EQ(scene.run(game, {"1.5"}).status, 1);
  EXPECT_FALSE(fs::exists(leftover));
}

// The kept files of root's keep belong to their palette's owner, and root's
// later runs trust them as its own.
TEST_F(KeepTest, KeptFilesAreThePalettesOwners) {
  if (!other()) GTEST_SKIP();
  scene.chown_tree(game + "/ARENA2", user);
  const std::string bytes = read_whole(at(MAP));
  ASSERT_EQ(scene.run(game, {"1.5"}).status, 1);
  EXPECT_EQ(owner_of(kept(MAP)), user.uid);
  EXPECT_EQ(owner_of(game + "/LUMENTOR.ORG/ARENA2"), user.uid);
  const CHILD_RESULT u = scene.run(game, {"--undo"});
  EXPECT_EQ(u.status, 1);
  EXPECT_EQ(read_whole(at(MAP)), bytes);
}

}  // namespace
