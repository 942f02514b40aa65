// The preview of lumentor.exe: the same views and the same picture as on
// POSIX, the picture read back by stb's decoder as there; the text view
// through a pipe; the game's pictures; names beyond ASCII. What a preview
// does alike on both systems is tested on both (common/test_preview_e2e).
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "child.h"
#include "lumentor_reference.h"
#include "picture_files.h"
#include "preview_reference.h"
#include "win32_support.h"

namespace {

const char WRITTEN[] = "     Preview written to 'shot.png'.\n";

class Win32Preview : public GAME_TEST {
 protected:
  CHILD_RESULT run(const std::vector<std::string>& args) {
    return run_program(tool_path(), args, game, "", {});
  }

  EXPECTED adjusted(float factor, bool full = true) { return adjusted_view(before, factor, full); }

  // Nothing but the picture (when named) added; every palette as it was.
  void expect_unchanged(const std::string& picture = "") {
    auto want = before;
    if (!picture.empty()) want[picture] = read_whole(game + "/" + picture);
    EXPECT_EQ(snapshot(game), want);
  }
};

TEST_F(Win32Preview, PictureAndTextAsOnEverySystem) {
  const std::vector<std::string> none(10);
  struct CASE {
    std::vector<std::string> args;
    std::string title;
    float factor;
    bool full;
  } cases[] = {
      {{"--preview=shot.png", "2"}, "   Preview at 2x: nothing is changed.", 2.0f, true},
      {{"1.5", "/c", "--preview=shot.png"},
       "   Preview at 1.5x, every palette on 64 levels (/c): nothing is changed.",
       1.5f,
       false},
  };
  for (const CASE& c : cases) {
    SetUp();
    const CHILD_RESULT r = run(c.args);
    EXPECT_EQ(r.out, text_view(c.title, adjusted(c.factor, c.full), none, false) + WRITTEN);
    EXPECT_EQ(r.status, 1);
    expect_unchanged("shot.png");
    expect_picture(game + "/shot.png", adjusted(c.factor, c.full));
  }
  // The documented numbers: at 2 a PAL 0 is shown as 28.
  SetUp();
  run({"2", "--preview=shot.png"});
  int width, height;
  const std::vector<RGB> got =
      read_picture(game + "/shot.png", {swatch_centre(0, 1, 0)}, width, height);
  ASSERT_EQ(before["ARENA2/PAL.RAW"][0], 0);
  EXPECT_EQ(got[0][0], 28u);
}

// Without a picture, through a pipe: the text view, nothing written.
TEST_F(Win32Preview, TextViewThroughAPipe) {
  const CHILD_RESULT r = run({"--preview", "2"});
  EXPECT_EQ(r.out, text_view("   Preview at 2x: nothing is changed.", adjusted(2.0f),
                             std::vector<std::string>(10), false));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("brightness"), std::string::npos);
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
  expect_unchanged();
}

// The game's pictures as on POSIX: found whatever their case, drawn pixel
// for pixel in the PNG; one that cannot be read named with its reason.
TEST_F(Win32Preview, TheGamesPictures) {
  write_whole(game + "/ARENA2/texture.119", texture_plain(64, 64, 3));
  write_whole(game + "/ARENA2/Tmap00i0.img", img_file(40, 40, 4).substr(0, 600));
  before = snapshot(game);
  const CHILD_RESULT r = run({"--preview=shot.png", "1.5"});
  EXPECT_EQ(r.out, text_view("   Preview at 1.5x: nothing is changed.", adjusted(1.5f),
                             std::vector<std::string>(10), false,
                             "   Picture 'ARENA2\\TMAP00I0.IMG' not shown: the file is cut short.\n") +
                       WRITTEN);
  EXPECT_EQ(r.status, 1);
  expect_unchanged("shot.png");
  const int scale = preview_picture_scale(64, 64);
  const EXPECTED expected = adjusted(1.5f);
  std::vector<SPOT> spots;
  std::vector<RGB> want;
  for (int side = 0; side < 2; ++side) {
    for (int y = 0; y < 64; y += 7) {
      for (int x = 0; x < 64; x += 5) {
        spots.push_back({preview_picture_x(64, scale, side) + x * scale,
                         PREVIEW_HEIGHT + PREVIEW_PICTURE_LABEL + y * scale});
        want.push_back(expected[1][side].grid[index_at(x, y, 3)]);
      }
    }
  }
  int width, height;
  EXPECT_EQ(read_picture(game + "/shot.png", spots, width, height), want);
  EXPECT_EQ(height, PREVIEW_HEIGHT + preview_picture_row(64, scale));
}

// A picture named beyond ASCII on the command line (a Greek letter no ANSI
// code page of the West spells): written where it was named, the same bytes
// as a picture named in ASCII.
TEST_F(Win32Preview, APictureNamedBeyondAscii) {
  const std::string folder = tmp / "Bilder \xCE\xA9 J\xC3\xB6rg";
  make_dirs(folder);
  const std::string name = folder + "\\bild.png";
  const CHILD_RESULT r = run({"--preview=" + name, "1.5"});
  const std::string view = text_view("   Preview at 1.5x: nothing is changed.", adjusted(1.5f),
                                     std::vector<std::string>(10), false);
  EXPECT_EQ(r.out, view + "     Preview written to '" + name + "'.\n");
  EXPECT_EQ(r.status, 1);
  expect_unchanged();
  run({"--preview=shot.png", "1.5"});
  EXPECT_EQ(read_whole(name), read_whole(game + "/shot.png"));
  EXPECT_FALSE(read_whole(name).empty());
}

// A name beyond ASCII reaches a pipe or a file as the bytes the program
// holds it in (UTF-8), every line ending in CR LF, as always: only a
// console is shown the text otherwise.
TEST_F(Win32Preview, ANameBeyondAsciiKeepsItsBytesWhenRedirected) {
  const std::string name = "n\xC3\xB6 \xCE\xA9.png";
  std::string want;
  for (char c : text_view("   Preview at 1.5x: nothing is changed.", adjusted(1.5f),
                          std::vector<std::string>(10), false) +
                    "     Preview written to '" + name + "'.\n") {
    want += c == '\n' ? std::string("\r\n") : std::string(1, c);
  }
  for (const std::string& file : {std::string(), tmp / "out.txt"}) {
    EXPECT_EQ(run_for_bytes(tool_path(), {"1.5", "--preview=" + name}, game, file), want)
        << (file.empty() ? "pipe" : "file");
    EXPECT_EQ(last_exit_code(), 1u);
  }
  expect_unchanged(name);
}

}  // namespace
