// A palette's place with something in the way, and what a run must then
// print and leave, shared by the obstacle tests of both systems and those of
// POSIX alone; each names its own kinds of obstacle (SETUP).
#ifndef OBSTACLE_RUN_H
#define OBSTACLE_RUN_H

#include <algorithm>
#include <string>
#include <vector>

#include "lumentor_reference.h"
#include "tree.h"

inline const char LOAD_FAILED[] = "   Error loading palette '%s'       Failed to open file!\n";
inline const char SAVE_FAILED[] = "   Error saving palette '%s'       Failed to open file!\n";

template <class SETUP>
struct OBSTACLE_CASE {
  const char* name;
  bool restore;  // the restore mode from drive E, else the adjust mode by 1.5
  SETUP setup;
  const char* path;          // where, as spelt on disk under the game
  std::vector<int> failing;  // the files that fail; the restore mode stops at the first
  const char* failure;       // their line (adjust mode, %s the path) or the stop's text
};

// The output and the tree the tool must leave: every file that does not
// fail is adjusted, or copied from the CD at cd, in the tree's entry where(f)
// names, and nothing else changes.
template <class CASE, class WHERE>
void expected_obstacle_run(const CASE& o, const std::string& cd, WHERE where, TREE& tree,
                           std::string& out) {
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
    std::string& bytes = tree[where(f)].data;
    bytes = o.restore ? read_on_cd(cd, f) : reference_adjusted(bytes, 1.5f);
    if (!o.restore) out += saved_line(f);
  }
  if (!o.restore) out += "\n";
}

#endif
