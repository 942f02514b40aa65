// The preview end to end where POSIX has its own: the built tool in a
// temporary game directory, its picture read back by stb's decoder
// (support/png_read.h) and compared swatch by swatch with colours worked out
// here; the terminal view through a real pseudo-terminal; the previews of a
// restore. The picture and the text view of both curves, broken palettes,
// refused runs and pictures that cannot be written are tested on both
// systems (common/test_preview_e2e).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "child.h"
#include "live_run.h"
#include "lumentor_reference.h"
#include "preview.h"
#include "preview_game.h"
#include "preview_reference.h"
#include "tree.h"

namespace {

// ---- The terminal view ------------------------------------------------------------

// A line of the terminal's output: the colours of its cells (blanks on a
// 24-bit background), in order, and how many columns it takes.
struct CELLS {
  std::vector<RGB> cells;
  int columns = 0;
};

CELLS read_cells(const std::string& line) {
  CELLS out;
  bool coloured = false;
  RGB colour{};
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\x1b' && i + 1 < line.size() && line[i + 1] == '[') {
      const size_t end = line.find('m', i);
      const std::string params = line.substr(i + 2, end - i - 2);
      unsigned r, g, b;
      if (sscanf(params.c_str(), "48;2;%u;%u;%u", &r, &g, &b) == 3) {
        coloured = true;
        colour = {r, g, b};
      } else {
        EXPECT_EQ(params, "0") << "an escape other than a colour or its end";
        coloured = false;
      }
      i = end;
      continue;
    }
    ++out.columns;
    if (coloured) {
      EXPECT_EQ(line[i], ' ');
      out.cells.push_back(colour);
    }
  }
  return out;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class PreviewTerminalTest : public PreviewTest {
 protected:
  void SetUp() override {
    PreviewTest::SetUp();
    unsetenv("NO_COLOR");  // the terminal's programs inherit the test's variables
    setenv("TERM", "xterm-256color", 1);
  }

  std::string on_terminal(const std::vector<std::string>& args,
                          const std::vector<std::string>& env = {}, unsigned short columns = 0) {
    LIVE_OPTIONS options;
    options.env = env;
    options.columns = columns;
    LIVE_RUN run(LUMENTOR_BIN, game, args, options);
    EXPECT_EQ(run.finish(), 1);
    return run.output();
  }
};

// The title and the line that no picture is there; then two palettes to a
// row: a line with both paths, one with the captions, then sixteen lines of
// cells, each 16 now, 16 after, for both; a blank line.
TEST_F(PreviewTerminalTest, ColourCellsWithinEightyColumns) {
  const std::string out = on_terminal({"--preview", "2", "/f"});  // the default, named
  EXPECT_NE(out.find("\x1b[48;2;"), std::string::npos);
  const std::vector<std::string> lines = lines_of(out);
  ASSERT_EQ(lines.size(), 3u + 5 * 19);
  EXPECT_EQ(lines[0], "   Preview at 2x: nothing is changed.");
  for (const std::string& line : lines) EXPECT_LE(read_cells(line).columns, 80) << line;
  const EXPECTED expected = adjusted(2.0f, true);
  for (int pair = 0; pair < 5; ++pair) {
    const int first = 3 + pair * 19;
    const GAME_FILE& left = game_files()[2 * pair];
    const GAME_FILE& right = game_files()[2 * pair + 1];
    EXPECT_EQ(lines[first].find(left.tool_path), 2u);
    EXPECT_NE(lines[first].find(right.tool_path), std::string::npos);
    for (int row = 0; row < 16; ++row) {
      std::vector<RGB> want;
      for (int p = 2 * pair; p < 2 * pair + 2; ++p) {
        for (int side = 0; side < 2; ++side) {
          for (int k = 0; k < 16; ++k) want.push_back(expected[p][side].grid[row * 16 + k]);
        }
      }
      EXPECT_EQ(read_cells(lines[first + 2 + row]).cells, want)
          << "pair " << pair << " row " << row;
    }
  }
  EXPECT_EQ(changes(), "");
}

// NO_COLOR set to a value, a terminal that shows no colour (TERM unset,
// empty or dumb) and a pipe give the text view: no escape. NO_COLOR set to
// nothing asks for nothing.
TEST_F(PreviewTerminalTest, NoColourAsked) {
  const std::string text =
      text_view("   Preview at 2x: nothing is changed.", adjusted(2.0f), no_failures(), false);
  EXPECT_EQ(on_terminal({"--preview", "2"}, {"NO_COLOR=1"}), text);
  EXPECT_NE(on_terminal({"--preview", "2"}, {"NO_COLOR="}).find("\x1b[48;2;"), std::string::npos);
  for (const char* term : {"dumb", ""}) {
    EXPECT_EQ(on_terminal({"--preview", "2"}, {std::string("TERM=") + term}), text) << term;
  }
  unsetenv("TERM");
  EXPECT_EQ(on_terminal({"--preview", "2"}), text);
  EXPECT_EQ(run({"--preview", "2"}).out, text);
  EXPECT_EQ(changes(), "");
}

// The terminal's width: as many palettes to a row as it holds (two need 72
// columns, one 35), every line within it, and the text view where not even
// one fits. The rows hold the palettes in their order.
TEST_F(PreviewTerminalTest, RowsFollowTheTerminalsWidth) {
  const std::string text =
      text_view("   Preview at 2x: nothing is changed.", adjusted(2.0f), no_failures(), false);
  const struct {
    unsigned short columns;
    int per_row;  // 0: the text view
  } cases[] = {{200, 2}, {72, 2}, {71, 1}, {35, 1}, {34, 0}, {20, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.columns);
    const std::string out = on_terminal({"--preview", "2"}, {}, c.columns);
    if (c.per_row == 0) {
      EXPECT_EQ(out, text);
      continue;
    }
    const std::vector<std::string> lines = lines_of(out);
    const int rows = (10 + c.per_row - 1) / c.per_row;
    ASSERT_EQ(lines.size(), 3u + rows * 19);
    for (size_t i = 1; i < lines.size(); ++i) {
      EXPECT_LE(read_cells(lines[i]).columns, c.columns) << lines[i];
    }
    for (int row = 0; row < rows; ++row) {
      const std::string& heading = lines[3 + row * 19];
      EXPECT_EQ(heading.find(game_files()[row * c.per_row].tool_path), 2u) << heading;
      EXPECT_EQ(read_cells(lines[5 + row * 19]).cells.size(), 32u * c.per_row);
    }
  }
  EXPECT_EQ(changes(), "");
}

// A broken palette in the terminal: its slot spans both sides, holding the
// adjust mode's line, wrapped.
TEST_F(PreviewTerminalTest, BrokenPaletteOnTheTerminal) {
  std::filesystem::remove(game + "/ARENA2/ART_PAL.COL");
  const std::vector<std::string> lines = lines_of(on_terminal({"--preview", "2"}));
  ASSERT_GE(lines.size(), 21u);
  EXPECT_EQ(read_cells(lines[5]).cells.size(), 32u);  // the first palette's cells alone
  std::string slot;
  for (int row = 5; row < 21; ++row) {
    const std::string& line = lines[row];
    const size_t at = line.rfind("\x1b[0m");
    slot += (at == std::string::npos ? line : line.substr(at + 4)) + " ";
  }
  for (const char* word :
       {"Error", "loading", "palette", "'arena2\\ART_PAL.COL'", "Failed", "open"}) {
    EXPECT_NE(slot.find(word), std::string::npos) << word << " in " << slot;
  }
}

// ---- Beside the CD's originals ------------------------------------------------------

class PreviewRestoreTest : public PreviewTest {
 protected:
  std::string cd = tmp / "cd";
  std::vector<std::string> drive_e = {"DOSDRIVE_E=" + cd};

  void SetUp() override {
    PreviewTest::SetUp();
    make_cd(cd, 100);
  }
};

// The heading says where the drive led.
const std::string CD_TITLE =
    "   Preview of the originals on the CD: nothing is copied.\n   Drive E: is '";

// Each installed palette beside the CD's; nothing is copied. A file missing
// on the CD is an empty slot on its side alone.
TEST_F(PreviewRestoreTest, InstalledBesideTheOriginals) {
  std::filesystem::remove(cd + "/DAGGER/ARENA2/OLDPAL.PAL");
  EXPECTED expected;
  for (const GAME_FILE& f : game_files()) {
    expected.push_back({side_of(before[f.disk_path]), side_of(read_on_cd(cd, f))});
  }
  std::vector<std::string> failures = no_failures();
  failures[8] = load_error("e:\\dagger\\ARENA2\\OLDPAL.PAL", "Failed to open file!");
  const TREE cd_tree = snapshot_tree(cd);

  const CHILD_RESULT r = run({"--preview=shot.png", "/p", "/ue"}, drive_e);
  EXPECT_EQ(r.out, text_view(CD_TITLE + cd + "', set by DOSDRIVE_E.", expected, failures, true) +
                       WRITTEN);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(changes(PICTURE), "");
  EXPECT_EQ(tree_diff(cd_tree, snapshot_tree(cd)), "");
  expect_picture(game + "/" + PICTURE, expected);
}

// The CD is read as the restore mode's copy reads it: a link out of the
// CD's folder (to a file of a palette's size) and a file of no palette's
// size are empty slots, as files that do not open, and nothing of the
// linked file is shown.
TEST_F(PreviewRestoreTest, OnlyWhatACdHoldsIsShown) {
  const std::string secret = tmp / "secret.pal";
  write_whole(secret, sample_palette(false, 77));
  std::filesystem::remove(cd + "/DAGGER/ARENA2/OLDPAL.PAL");
  std::filesystem::create_symlink(secret, cd + "/DAGGER/ARENA2/OLDPAL.PAL");
  write_whole(cd + "/DAGGER/ARENA2/MAP.PAL", std::string(5000, 'x'));
  EXPECTED expected;
  for (const GAME_FILE& f : game_files()) {
    expected.push_back({side_of(before[f.disk_path]), side_of(read_on_cd(cd, f))});
  }
  expected[8][1] = EMPTY;  // the link's target is a palette, but not the CD's
  std::vector<std::string> failures = no_failures();
  failures[6] = load_error("e:\\dagger\\ARENA2\\MAP.PAL", "Failed to open file!");
  failures[8] = load_error("e:\\dagger\\ARENA2\\OLDPAL.PAL", "Failed to open file!");

  const CHILD_RESULT r = run({"--preview=shot.png", "/ue"}, drive_e);
  EXPECT_EQ(r.out, text_view(CD_TITLE + cd + "', set by DOSDRIVE_E.", expected, failures, true) +
                       WRITTEN);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(changes(PICTURE), "");
  expect_picture(game + "/" + PICTURE, expected);
}

// The picture never takes the place of a palette the preview read, the
// CD's included.
TEST_F(PreviewRestoreTest, PictureNeverReplacesACdPalette) {
  const std::string target = cd + "/DAGGER/ARENA2/PAL.PAL";
  const std::string original = read_whole(target);
  const CHILD_RESULT r = run({"/ue", "--preview=e:\\dagger\\arena2\\pal.pal"}, drive_e);
  EXPECT_NE(r.out.find("   Error: Could not write preview 'e:\\dagger\\arena2\\pal.pal'!\n"),
            std::string::npos);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read_whole(target), original);
}

}  // namespace
