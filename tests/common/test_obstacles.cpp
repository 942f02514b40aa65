// The built tool on a game with a palette in the way, alike on both systems:
// a palette's path that is a directory, a read-only palette (no write bit
// on POSIX, the attribute on Windows), a restore's destination that is a
// directory. Each run's output byte for byte, its status, and the whole
// tree afterwards. What only one system has in the way is its own: links,
// named pipes and folders nobody may write on POSIX (posix/test_edge_e2e),
// a file held open and the hidden and system attributes on Windows
// (win32/test_win32_e2e).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "child.h"
#include "lumentor_reference.h"
#include "obstacle_run.h"
#include "tree.h"
#ifdef _WIN32
#include "win32_support.h"  // LUMENTOR_BIN is tool_path()
#endif

namespace {

namespace fs = std::filesystem;

const char COPY_FAILED[] = "   Error: Could not copy files!\n\n";

enum SETUP { DIRECTORY, READ_ONLY };

using OBSTACLE = OBSTACLE_CASE<SETUP>;

const OBSTACLE obstacles[] = {
    {"palette path is a directory", false, DIRECTORY, "ARENA2/MAP.PAL", {6}, LOAD_FAILED},
    {"read-only palette", false, READ_ONLY, "ARENA2/MAP.PAL", {6}, SAVE_FAILED},
    {"restore: destination is a directory", true, DIRECTORY, "ARENA2/PAL.RAW", {0}, COPY_FAILED},
};

class ObstacleTest : public ::testing::Test {
 protected:
  TEMP_DIR tmp;
  std::string game = tmp / "game";
  std::string cd = tmp / "cd";

  void prepare(const OBSTACLE& o) {
    remove_tree(game);
    make_game(game);
    make_cd(cd, 100);
    const fs::path at = fs::path(game) / o.path;
    if (o.setup == DIRECTORY) {  // with something inside, to be kept
      fs::remove(at);
      make_dirs(at.string());
      write_whole((at / "INSIDE.TXT").string(), "kept");
    } else {
      fs::permissions(at, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    }
  }

  void run_obstacle(const OBSTACLE& o) {
    SCOPED_TRACE(o.name);
    prepare(o);
    TREE tree = snapshot_tree(game);
    std::string out;
    expected_obstacle_run(o, cd, [](const GAME_FILE& f) { return std::string(f.disk_path); },
                          tree, out);
    const CHILD_RESULT r =
        run_program(LUMENTOR_BIN, {o.restore ? "/ue" : "1.5"}, game, "", {"DOSDRIVE_E=" + cd});
    EXPECT_EQ(r.out, out);
    const bool stopped = o.restore && !o.failing.empty();
    EXPECT_EQ(r.status, stopped ? 0 : 1);
    EXPECT_EQ(tree_diff(tree, without_kept(snapshot_tree(game), "")), "");
  }
};

TEST_F(ObstacleTest, ObstaclesAmongTheTen) {
  for (const OBSTACLE& o : obstacles) run_obstacle(o);
}

}  // namespace
