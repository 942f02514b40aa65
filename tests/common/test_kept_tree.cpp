// The kept tree is the tool's own, alike on both systems: no preview is
// written into it nor over the run lock, whatever the case of the name or
// its separators, and no run goes on inside it. The spellings only one
// system has are its own: a link into the tree on POSIX
// (posix/test_keep), a trailing dot or blank, a short name or a drive
// standing for the game on Windows (win32/test_win32_e2e).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "child.h"
#include "lumentor_reference.h"
#include "tree.h"
#ifdef _WIN32
#include "win32_support.h"  // LUMENTOR_BIN is tool_path()
#endif

namespace {

const char INSIDE[] =
    "   Error: This directory lies within LUMENTOR.ORG, where Lumentor keeps the originals;\n"
    "     run it in the game's directory. Nothing was changed.\n";

TEST(KeptTree, TheKeptTreeIsTheToolsOwn) {
  TEMP_DIR tmp;
  const std::string game = tmp / "game";
  make_game(game);
  ASSERT_EQ(run_program(LUMENTOR_BIN, {"1.5"}, game).status, 1);
  const TREE before = snapshot_tree(game);
  const std::string view = run_program(LUMENTOR_BIN, {"--preview", "1.5"}, game).out;
  for (const char* target : {"LUMENTOR.ORG/ARENA2/PAL.RAW", "lumentor.org/arena2/pal.raw",
                             "LUMENTOR.ORG\\ARENA2\\NEW.PNG", "LUMENTOR.ORG", "Lumentor.Org\\x.png",
                             "Lumentor.Org/Data\\new.png", ".lumentor-lock", ".LUMENTOR-LOCK",
                             "ARENA2/../LUMENTOR.ORG/DATA/x.png"}) {
    const CHILD_RESULT r =
        run_program(LUMENTOR_BIN, {std::string("--preview=") + target, "1.5"}, game);
    EXPECT_EQ(r.out, view + "   Error: Could not write preview '" + target + "'!\n") << target;
    EXPECT_EQ(r.status, 0) << target;
  }
  for (const char* inside : {"LUMENTOR.ORG", "LUMENTOR.ORG/ARENA2", "LUMENTOR.ORG/DATA"}) {
    for (const auto& args : {std::vector<std::string>{"1.5"}, {"--undo"}, {"--preview=x.png"}}) {
      const std::string folder = game + "/" + inside;
      const CHILD_RESULT r = run_program(LUMENTOR_BIN, args, folder);
      EXPECT_EQ(r.out, INSIDE) << inside << " " << args[0];
      EXPECT_EQ(r.status, 0) << inside << " " << args[0];
    }
  }
  EXPECT_EQ(tree_diff(before, snapshot_tree(game)), "");
}

}  // namespace
