// The run lock's fixture, shared by the tests that run on both systems and
// those of POSIX alone: a game and a CD in a scene of SCENE's kind (a
// temporary directory, or on POSIX one that other accounts reach), a wait
// of a fraction of a second, and a holder: a real run of the tool waiting
// at its first prompt, which holds the lock until it is answered Q.
#ifndef RUNLOCK_GAME_H
#define RUNLOCK_GAME_H

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "child.h"
#include "held_run.h"
#include "lumentor_reference.h"
#include "tree.h"

inline std::string first_prompt() {
  return format("  Modify palette file '%s' by 1.500000x (Y/N/A/Q)?\n", game_files()[0].tool_path);
}

template <class SCENE>
class RUN_LOCK_TEST : public ::testing::Test {
 protected:
  SCENE scene;
  std::string game = scene / "game";
  std::string cd = scene / "cd";
  std::string lock = game + "/.lumentor-lock";
  // A wait of a fraction of a second: the modes each wait it out in turn.
  std::vector<std::string> env = {"LUMENTOR_LOCK_WAIT=0.2", "DOSDRIVE_E=" + cd};

  void SetUp() override {
    make_game(game);
    make_cd(cd, 100);
  }

  CHILD_RESULT run(const std::vector<std::string>& args) {
    return run_program(LUMENTOR_BIN, args, game, "", env);
  }

  struct HOLDER {
    HELD_RUN run;
    explicit HOLDER(const std::string& game) : run(LUMENTOR_BIN, game, {"/p", "1.5"}) {
      if (!run.wait_for(first_prompt())) throw std::runtime_error("no prompt: " + run.output());
    }
    int end() { return run.finish("q"); }
  };
};

#endif
