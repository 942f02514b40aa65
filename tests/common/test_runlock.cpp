// The run lock on every system: runs on one game take turns; a run that
// finds the lock held says so, waits a bounded time (here a fraction of a
// second) and gives up changing nothing, or goes on once the holder ends;
// what else stands at the lock's name stops a run that writes. The holder
// is a real run, waiting at its first prompt (runlock_game.h).
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "child.h"
#include "held_run.h"
#include "lumentor_reference.h"
#include "tree.h"
#ifdef _WIN32
#include "win32_support.h"  // LUMENTOR_BIN is tool_path()
#endif
#include "runlock_game.h"  // after LUMENTOR_BIN

namespace {

namespace fs = std::filesystem;

const char WRITTEN[] = "     Preview written to 'shot.png'.\n";

using RunLockTest = RUN_LOCK_TEST<TEMP_DIR>;

// Every mode that writes finds the lock held, says so once, waits and gives
// up with nothing changed, before it looks at anything (here --undo, which
// finds nothing kept, and a restore without a CD would say so only once they
// hold the lock); a preview neither takes nor waits on it. Once the holder
// ends no lock file is left.
TEST_F(RunLockTest, HeldLockMakesEveryWritingModeWaitThenGiveUp) {
  const std::string preview = run({"--preview", "1.5"}).out;
  const TREE before = snapshot_tree(scene.path());
  HOLDER holder(game);
  const TREE held = snapshot_tree(scene.path());
  EXPECT_EQ(held.count("game/.lumentor-lock"), 1u);
  for (const std::vector<std::string>& args : {std::vector<std::string>{"1.5"},
                                               {"/ue"},
                                               {"/uq"},
                                               {"--undo"}}) {
    SCOPED_TRACE(args[0]);
    const auto start = std::chrono::steady_clock::now();
    const CHILD_RESULT r = run(args);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
    EXPECT_EQ(r.out, std::string(LOCK_WAITING) + LOCK_GAVE_UP);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(tree_diff(held, snapshot_tree(scene.path())), "");
  }
  CHILD_RESULT r = run({"--preview", "1.5"});
  EXPECT_EQ(r.out, preview);
  EXPECT_EQ(r.status, 1);
  r = run({"--preview=shot.png", "1.5"});
  EXPECT_EQ(r.out, preview + WRITTEN);
  EXPECT_EQ(r.status, 1);
  std::remove((game + "/shot.png").c_str());
  EXPECT_EQ(tree_diff(held, snapshot_tree(scene.path())), "");
  EXPECT_EQ(holder.end(), 0);
  EXPECT_EQ(tree_diff(before, snapshot_tree(scene.path())), "");
}

// Runs started together on one game take turns: each file is brightened
// once per run, each run prints its whole output (after the line that it
// waits, where it did), and no lock is left.
TEST_F(RunLockTest, RunsOnOneGameTakeTurns) {
#ifdef _WIN32
  const int RUNS = 6;  // each starts slowly under Wine
#else
  const int RUNS = 20;
#endif
  const auto before = snapshot(game);
  std::vector<std::unique_ptr<HELD_RUN>> runs;
  for (int i = 0; i < RUNS; ++i) {
    runs.push_back(std::make_unique<HELD_RUN>(LUMENTOR_BIN, game, std::vector<std::string>{"1.5"}));
  }
  const std::string waited = LOCK_WAITING;
  for (int i = 0; i < RUNS; ++i) {
    EXPECT_EQ(runs[i]->finish(""), 1) << i;
    const std::string out = runs[i]->output();
    EXPECT_EQ(out.rfind(waited, 0) == 0 ? out.substr(waited.size()) : out, saved_all()) << i;
  }
  for (const GAME_FILE& f : game_files()) {
    std::string expected = before.at(f.disk_path);
    for (int i = 0; i < RUNS; ++i) expected = reference_adjusted(expected, 1.5f);
    EXPECT_EQ(read_whole(game + "/" + f.disk_path), expected) << f.disk_path;
  }
  EXPECT_FALSE(path_exists(lock));
}

// A run that waits goes on as soon as the holder ends.
TEST_F(RunLockTest, WaitingRunGoesOnWhenTheHolderEnds) {
  HOLDER holder(game);
  HELD_RUN second(LUMENTOR_BIN, game, {"1.5"}, {"LUMENTOR_LOCK_WAIT=20"});
  ASSERT_TRUE(second.wait_for(LOCK_WAITING)) << second.output();
  EXPECT_EQ(holder.end(), 0);
  EXPECT_EQ(second.finish(""), 1);
  EXPECT_EQ(second.output(), LOCK_WAITING + saved_all());
  EXPECT_FALSE(path_exists(lock));
}

// What may stand at the lock's name. A run killed midway leaves the file:
// the next takes it over and removes it. Anything else is no lock: a run
// that writes stops before changing anything and leaves it as it is; the
// preview, which writes no palette, still shows them.
TEST_F(RunLockTest, WhatStandsAtTheLocksName) {
  struct CASE {
    const char* name;
    void (*make)(const std::string& lock, const std::string& game);
    bool taken_over;
  } cases[] = {
      {"a run killed midway left it",
       [](const std::string& l, const std::string&) { write_whole(l, ""); }, true},
      {"a directory", [](const std::string& l, const std::string&) { make_dirs(l); }, false},
      {"a second name of a palette",
       [](const std::string& l, const std::string& g) {
         fs::create_hard_link(g + "/ARENA2/MAP.PAL", l);
       },
       false},
#ifndef _WIN32  // links and named pipes as any user makes them on POSIX
      {"a link to a palette",
       [](const std::string& l, const std::string&) { fs::create_symlink("ARENA2/PAL.PAL", l); },
       false},
      {"a link to nothing",
       [](const std::string& l, const std::string&) { fs::create_symlink("GONE", l); }, false},
      {"a named pipe",
       [](const std::string& l, const std::string&) { ASSERT_EQ(mkfifo(l.c_str(), 0666), 0); },
       false},
#endif
  };
  const std::string preview = run({"--preview", "1.5"}).out;
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    remove_tree(game);
    make_game(game);
    c.make(lock, game);
    const TREE before = snapshot_tree(game);
    const CHILD_RESULT r = run({"1.5"});
    EXPECT_EQ(r.out, c.taken_over ? saved_all() : NO_LOCK);
    EXPECT_EQ(r.status, c.taken_over ? 1 : 0);
    if (c.taken_over) {
      EXPECT_FALSE(path_exists(lock));
      continue;
    }
    EXPECT_EQ(tree_diff(before, snapshot_tree(game)), "");
    const CHILD_RESULT p = run({"--preview", "1.5"});
    EXPECT_EQ(p.out, preview);
    EXPECT_EQ(tree_diff(before, snapshot_tree(game)), "");
  }
}

}  // namespace
