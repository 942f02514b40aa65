// The preview's end-to-end fixture, shared by the tests that run on both
// systems and those of POSIX alone: the built tool run in a sample game,
// the views it should show, and what a run left changed.
#ifndef PREVIEW_GAME_H
#define PREVIEW_GAME_H

#include <filesystem>
#include <string>
#include <vector>

#include "child.h"
#include "lumentor_reference.h"
#include "preview_reference.h"
#include "tree.h"

class PreviewTest : public GAME_TEST {
 protected:
  CHILD_RESULT run(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                   const std::string& input = "") {
    return run_program(LUMENTOR_BIN, args, game, input, env);
  }

  // Each palette now and at factor, each on its own range unless full is
  // false (/c).
  EXPECTED adjusted(float factor, bool full = true) { return adjusted_view(before, factor, full); }

  // The paths that differ from the game as it was made, with the picture
  // added when one is named; empty when all is as it should be.
  std::string changes(const std::string& picture = "") {
    auto want = before;
    if (!picture.empty()) want[picture] = read_whole(game + "/" + picture);
    const auto got = snapshot(game);
    std::string out;
    for (const auto& [path, bytes] : want) {
      const auto it = got.find(path);
      if (it == got.end() || it->second != bytes) out += "changed or missing: " + path + "\n";
    }
    for (const auto& [path, bytes] : got) {
      if (!want.count(path)) out += "unexpected: " + path + "\n";
    }
    return out;
  }

  std::vector<std::string> no_failures() { return std::vector<std::string>(10); }
};

inline const char PICTURE[] = "shot.png";
inline const char WRITTEN[] = "     Preview written to 'shot.png'.\n";

#endif
