// The built tool on a game with a palette in the way, alike on both systems:
// a palette's path that is a directory, a read-only palette (no write bit
// on POSIX, the attribute on Windows), a restore's destination that is a
// directory. Each run's output byte for byte, its status, and the whole
// tree afterwards. What only one system has in the way is its own: links,
// named pipes and folders nobody may write on POSIX (posix/test_edge_e2e),
// a file held open and the hidden and system attributes on Windows
// (win32/test_win32_e2e).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "child.h"
#include "lumentor_reference.h"
#include "tree.h"
#ifdef _WIN32
#include "win32_support.h"  // LUMENTOR_BIN is tool_path()
#endif

namespace {

namespace fs = std::filesystem;

const char LOAD_FAILED[] = "   Error loading palette '%s'       Failed to open file!\n";
const char SAVE_FAILED[] = "   Error saving palette '%s'       Failed to open file!\n";
const char COPY_FAILED[] = "   Error: Could not copy files!\n\n";

enum SETUP { DIRECTORY, READ_ONLY };

struct OBSTACLE {
  const char* name;
  bool restore;  // the restore mode from drive E, else the adjust mode by 1.5
  SETUP setup;
  const char* path;          // where, as spelt on disk under the game
  std::vector<int> failing;  // the files that fail; the restore mode stops at the first
  const char* failure;       // their line (adjust mode, %s the path) or the stop's text
};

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

  // The output and the tree the tool must leave: every file that does not
  // fail is adjusted or copied, and nothing else changes.
  void expected_run(const OBSTACLE& o, TREE& tree, std::string& out) {
    out.clear();
    for (int i = 0; i < 10; ++i) {
      const GAME_FILE& f = game_files()[i];
      const bool fails = std::find(o.failing.begin(), o.failing.end(), i) != o.failing.end();
      if (o.restore) out += copy_line(f);
      if (fails) {
        out += o.restore ? o.failure : format(o.failure, f.tool_path);
        if (o.restore) return;
        continue;
      }
      std::string& bytes = tree[f.disk_path].data;
      bytes = o.restore ? read_on_cd(cd, f) : reference_adjusted(bytes, 1.5f);
      if (!o.restore) out += saved_line(f);
    }
    if (!o.restore) out += "\n";
  }

  void run_obstacle(const OBSTACLE& o) {
    SCOPED_TRACE(o.name);
    prepare(o);
    TREE tree = snapshot_tree(game);
    std::string out;
    expected_run(o, tree, out);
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
