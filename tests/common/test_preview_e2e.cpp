// The preview end to end on both systems: the built tool in a temporary
// game directory (lumentor.exe under Wine), its picture read back by stb's
// decoder (support/png_read.h) and compared swatch by swatch with colours
// worked out here, its text view through a pipe; broken palettes, refused
// runs and pictures that cannot be written. The terminal views are each
// system's own (posix/test_preview, win32/test_win32_preview).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "child.h"
#include "lumentor_reference.h"
#include "preview_reference.h"
#include "tree.h"
#ifdef _WIN32
#include "win32_support.h"  // LUMENTOR_BIN is tool_path()
#endif
#include "preview_game.h"  // after LUMENTOR_BIN

namespace {

namespace fs = std::filesystem;


// Both curves at 2, every swatch of both sides of all ten palettes; and the
// documented numbers: at 2 a PAL 0 becomes 7, shown as 28, on either curve,
// and on the curve of 64 levels a COL 255 becomes 126.
TEST_F(PreviewTest, PictureShowsEachPaletteNowAndAfter) {
  const std::string pal_raw = before["ARENA2/PAL.RAW"];
  const std::string art_pal = before["ARENA2/ART_PAL.COL"];
  ASSERT_EQ(pal_raw[0], 0);
  const size_t top = art_pal.find('\xff', 8) - 8;  // a COL component of 255
  ASSERT_NE(top + 8, std::string::npos);
  struct CASE {
    std::vector<std::string> args;
    std::string title;
    bool full;
  } cases[] = {
      {{"--preview=shot.png", "2"}, "   Preview at 2x: nothing is changed.", true},
      {{"2", "/c", "--preview=shot.png"},
       "   Preview at 2x, every palette on 64 levels (/c): nothing is changed.",
       false},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.title);
    const CHILD_RESULT r = run(c.args);
    EXPECT_EQ(r.out, text_view(c.title, adjusted(2.0f, c.full), no_failures(), false) + WRITTEN);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(changes(PICTURE), "");  // the palettes byte for byte
    int width, height;
    const std::vector<RGB> got = read_picture(game + "/" + PICTURE,
                                              {swatch_centre(0, 0, 0), swatch_centre(0, 1, 0),
                                               swatch_centre(1, 1, static_cast<int>(top / 3))},
                                              width, height);
    EXPECT_EQ(got[0][0], 0u);
    EXPECT_EQ(got[1][0], 28u);
    if (!c.full) {
      EXPECT_EQ(got[2][top % 3], 126u);
    }
    expect_picture(game + "/" + PICTURE, adjusted(2.0f, c.full));
  }
}

// Through a pipe the view is text alone, without a colour or an escape,
// and nothing is written.
TEST_F(PreviewTest, TextViewThroughAPipe) {
  const CHILD_RESULT r = run({"--preview", "2"});
  EXPECT_EQ(r.out, text_view("   Preview at 2x: nothing is changed.", adjusted(2.0f),
                             no_failures(), false));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("brightness"), std::string::npos);
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
  EXPECT_EQ(changes(), "");
}

// /c, the curve of 64 levels for every palette, and /f after it, each
// palette on its own range again.
TEST_F(PreviewTest, PictureOfTheCurveOfSixtyFourLevels) {
  CHILD_RESULT r = run({"1.5", "--preview", "/C", "--preview=shot.png"});
  EXPECT_EQ(r.out, text_view("   Preview at 1.5x, every palette on 64 levels (/c): nothing is changed.",
                             adjusted(1.5f, false), no_failures(), false) +
                       WRITTEN);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(changes(PICTURE), "");
  expect_picture(game + "/" + PICTURE, adjusted(1.5f, false));
  r = run({"1.5", "/c", "/f", "--preview"});
  EXPECT_EQ(r.out, text_view("   Preview at 1.5x: nothing is changed.", adjusted(1.5f),
                             no_failures(), false));
}

// A palette that cannot be loaded is an empty slot with the adjust mode's
// line; the others are shown as ever. /p asks nothing in a preview.
TEST_F(PreviewTest, BrokenPalettesAreEmptySlots) {
  write_whole(game + "/ARENA2/DANKBMAP.COL", std::string(700, '\x10'));
  fs::remove(game + "/ARENA2/MAP.PAL");
  before = snapshot(game);
  const EXPECTED expected = adjusted(2.0f);  // the two as empty slots
  std::vector<std::string> failures = no_failures();
  failures[2] = load_error("arena2\\DANKBMAP.COL", "File is not a known COL or PAL format!");
  failures[6] = load_error("ARENA2\\MAP.PAL", "Failed to open file!");

  const CHILD_RESULT r = run({"/p", "--preview=shot.png", "2"}, {}, "yyyy");
  EXPECT_EQ(r.out, text_view("   Preview at 2x: nothing is changed.", expected, failures, false) +
                       WRITTEN);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(changes(PICTURE), "");
  expect_picture(game + "/" + PICTURE, expected);
}

// Refused as the run it previews would be: nothing shown, nothing written.
TEST_F(PreviewTest, RefusalsShowAndWriteNothing) {
  const char* refused = "   The factor of %s is not valid, aborting!\n";
  struct CASE {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"--preview=shot.png", "0"}, format(refused, "0.000000")},
      {{"--preview=shot.png", "-1"}, format(refused, "-1.000000")},
      {{"--preview=shot.png", "nan"}, format(refused, "0.000000")},
      {{"--preview=shot.png", "/f", "-1e400"}, format(refused, "-inf")},
      {{"--preview=shot.png", "/pp"}, format(refused, "0.000000")},
      {{"--preview=shot.png", "/u"}, "   Error: You must specify the CD-ROM path (ex: /ud)\n"},
      {{"/ue", "--preview=shot.png"},  // no drive E
       "  Error: File 'e:\\dagger\\arena2\\pal.raw' not found!\n"
       "     Make sure you specify the correct CD-ROM path and that the Daggerfall\n"
       "     CD is in the drive.\n\n"},
  };
  const TREE tree = snapshot_tree(game);
  for (const CASE& c : cases) {
    const CHILD_RESULT r = run(c.args);
    EXPECT_EQ(r.out, c.out) << c.args[1];
    EXPECT_EQ(r.status, 0) << c.args[1];
  }
  EXPECT_EQ(tree_diff(tree, snapshot_tree(game)), "");
}

// The view is shown; the picture is not, and nothing of it is left: no
// directory for it, a directory in its place, a read-only file, a palette.
TEST_F(PreviewTest, PictureThatCannotBeWritten) {
  make_dirs(game + "/taken");
  write_whole(game + "/locked.png", "old");
  fs::permissions(game + "/locked.png",
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const TREE tree = snapshot_tree(game);
  const std::string view =
      text_view("   Preview at 1.5x: nothing is changed.", adjusted(1.5f), no_failures(), false);
  for (const std::string name : {"missing/shot.png", "missing\\shot.png", "taken", "locked.png",
                                 "arena2\\pal.raw", "DATA/dagger.col", ""}) {
    const CHILD_RESULT r = run({"1.5", "--preview=" + name});
    EXPECT_EQ(r.out, view + "   Error: Could not write preview '" + name + "'!\n") << name;
    EXPECT_EQ(r.status, 0) << name;
    EXPECT_EQ(tree_diff(tree, snapshot_tree(game)), "") << name;
  }
}

}  // namespace
