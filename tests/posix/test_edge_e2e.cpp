// The built tool on game directories that are not what it expects, where
// POSIX has its own: a palette that is a link or a named pipe, a directory
// that cannot be written. Each run's output byte for byte, its status, and
// the whole tree afterwards.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "child.h"
#include "foreign.h"
#include "lumentor_reference.h"
#include "obstacle_run.h"
#include "tree.h"

namespace {

namespace fs = std::filesystem;

// Where a path of the tree leads, relative to the tree's root: through links,
// to the file a save rewrites.
std::string leads_to(const std::string& root, const std::string& rel) {
  return fs::relative(fs::canonical(root + "/" + rel), fs::canonical(root)).string();
}

// A game, a fake CD built as the real one is laid out (DAGGER\ARENA2\... and
// DATA\DAGGER.COL at its root) and a place elsewhere for links to point to,
// all in a scene that another account can reach, should a case run as one.
class EdgeTest : public ::testing::Test {
 public:  // the cases' set-up steps work on the scene
  FOREIGN_SCENE scene{LUMENTOR_BIN};
  std::string root = scene / "tree";
  std::string game = root + "/game";
  std::string cd = root + "/cd";
  std::string store = root + "/store";
  std::vector<std::string> drive_e = {"DOSDRIVE_E=" + cd};

  void SetUp() override {  // also called again by a test for a fresh scene
    for (const std::string& d : {game, cd, store}) remove_tree(d);
    make_game(game);
    make_cd(cd, 100);
    make_dirs(store);
  }
};

// ---- Palette files and directories in the way -----------------------------

// What a case puts in the way, at a path of the game.
enum SETUP { LINK_TO_NOTHING, LINK_ELSEWHERE, UNWRITABLE, NAMED_PIPE };

using OBSTACLE = OBSTACLE_CASE<SETUP>;

void prepare(EdgeTest& t, const OBSTACLE& o) {
  const fs::path at = t.game + "/" + o.path;
  switch (o.setup) {
    case UNWRITABLE:
      chmod(at.c_str(), 0555);
      break;
    case LINK_TO_NOTHING:
      fs::remove(at);
      fs::create_symlink("GONE.PAL", at);
      break;
    case LINK_ELSEWHERE: {  // moved to the store, a relative link left behind
      const fs::path moved = t.store + "/" + at.filename().string();
      fs::rename(at, moved);
      fs::create_symlink(fs::relative(moved, at.parent_path()), at);
      break;
    }
    case NAMED_PIPE:
      fs::remove(at);
      if (mkfifo(at.c_str(), 0644) != 0) throw std::runtime_error("mkfifo");
      break;
  }
}

// A directory or a read-only file in a palette's place is the same on both
// systems (common/test_obstacles); links are POSIX's own.
const OBSTACLE obstacles[] = {
    {"link to nothing", false, LINK_TO_NOTHING, "ARENA2/MAP.PAL", {6}, LOAD_FAILED},
    {"palette is a link", false, LINK_ELSEWHERE, "ARENA2/PAL.PAL", {}, ""},
    {"ARENA2 is a link", false, LINK_ELSEWHERE, "ARENA2", {}, ""},
    {"restore: destination is a link", true, LINK_ELSEWHERE, "ARENA2/OLDPAL.PAL", {}, ""},
};

// Runs one case in a fresh scene, the tool run by user, and checks its
// output, status and tree.
void run_obstacle(EdgeTest& t, const OBSTACLE& o, const FOREIGN_USER& user = own_user()) {
  SCOPED_TRACE(o.name);
  t.SetUp();
  prepare(t, o);
  if (user.uid != geteuid()) t.scene.chown_tree(t.root, user);
  const TREE before = snapshot_tree(t.root);
  // Each file is adjusted or copied where its path leads, links stay links,
  // and nothing else changes (no temporary file, no permission bit).
  std::string out;
  TREE tree = before;
  expected_obstacle_run(
      o, t.cd,
      [&](const GAME_FILE& f) { return leads_to(t.root, std::string("game/") + f.disk_path); },
      tree, out);
  const std::vector<std::string> args =
      o.restore ? std::vector<std::string>{"/ue"} : std::vector<std::string>{"1.5"};
  const CHILD_RESULT r = t.scene.run_as(user, t.game, args, t.drive_e);
  EXPECT_EQ(r.out, out);
  const bool stopped = o.restore && !o.failing.empty();
  EXPECT_EQ(r.status, stopped ? 0 : 1);
  EXPECT_EQ(tree_diff(tree, without_kept(snapshot_tree(t.root), "game/")), "");
}

TEST_F(EdgeTest, ObstaclesAmongTheTen) {
  for (const OBSTACLE& o : obstacles) run_obstacle(*this, o);
}

// Permissions bind no administrator: run as root, these cases are run by an
// unprivileged account, which owns the scene's tree for them.
TEST_F(EdgeTest, DirectoryNotWritable) {
  FOREIGN_USER user;
  std::string why;
  if (!unprivileged_user(user, why)) GTEST_SKIP() << why;
  const OBSTACLE cases[] = {
      {"ARENA2 not writable", false, UNWRITABLE, "ARENA2", {0, 1, 2, 3, 4, 6, 7, 8, 9},
       SAVE_FAILED},
    };
  for (const OBSTACLE& o : cases) run_obstacle(*this, o, user);
}

// Opening a named pipe for reading waits for a writer, so the tool would
// wait for ever; refused as a directory is, it is one more failed file.
TEST_F(EdgeTest, PalettePathIsANamedPipe) {
  run_obstacle(
      *this,
      {"palette path is a named pipe", false, NAMED_PIPE, "ARENA2/MAP.PAL", {6}, LOAD_FAILED});
}

}  // namespace
