// The game's own pictures in the preview, end to end: synthetic files in
// the game's formats in a temporary game directory, found whatever their
// letter case; in the PNG each drawn pixel for pixel in its palette's colours
// now and after, on the terminal in half blocks within 80 x 48, and any
// picture that cannot be shown named with its reason.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "child.h"
#include "live_run.h"
#include "lumentor_reference.h"
#include "picture_files.h"
#include "preview.h"
#include "preview_reference.h"

namespace {

struct SHOWN {
  int palette;  // in pal_list
  int w, h;
  std::string pixels;
};

class PicturePreview : public GAME_TEST {
 protected:
  std::string arena2 = game + "/ARENA2";

  // The five pictures, some named in lower case; of the travel maps the
  // first by the byte order of names holds none (compressed), so the second
  // is shown.
  void SetUp() override {
    GAME_TEST::SetUp();
    write_whole(arena2 + "/texture.119", texture_rle(64, 64, 1));
    write_whole(arena2 + "/DANK02I0.IMG", img_file(100, 60, 2));
    write_whole(arena2 + "/FMAP0I00.IMG", img_file(10, 10, 0, 2));
    write_whole(arena2 + "/FMAP0I01.IMG", std::string(112128, '\x05'));
    write_whole(arena2 + "/FMAPAI00.IMG", img_file(10, 10, 9));
    write_whole(arena2 + "/Nite00i0.img", headerless_img(4, true));
    write_whole(arena2 + "/TMAP00I0.IMG", headerless_img(5, false));
    before = snapshot(game);
  }

  std::vector<SHOWN> shown() {
    return {{1, 64, 64, rle_pixels(64, 64, 1)},
            {2, 100, 60, pixels_of(100, 60, 2)},
            {3, 512, 219, std::string(112128, '\x05')},
            {4, 320, 200, pixels_of(320, 200, 4)},
            {6, 320, 200, pixels_of(320, 200, 5)}};
  }

  CHILD_RESULT run(const std::vector<std::string>& args) {
    return run_program(LUMENTOR_BIN, args, game, "");
  }

  std::string terminal(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    LIVE_OPTIONS options;
    options.env = env;
    options.columns = 80;
    LIVE_RUN live(LUMENTOR_BIN, game, args, options);
    EXPECT_EQ(live.finish(), 1);
    return live.output();
  }
};

// Every pixel of every picture, both sides, in its palette's colours as the
// swatches show them; the picture as wide as the widest needs.
TEST_F(PicturePreview, PngDrawsEachPicturePixelForPixel) {
  const CHILD_RESULT r = run({"--preview=shot.png", "1.5"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, text_view("   Preview at 1.5x: nothing is changed.",
                             adjusted_view(before, 1.5f), std::vector<std::string>(10), false, "") +
                       "     Preview written to 'shot.png'.\n");
  const EXPECTED expected = adjusted_view(before, 1.5f);
  std::vector<SPOT> spots;
  std::vector<RGB> want;
  int top = PREVIEW_HEIGHT, width = PREVIEW_WIDTH;
  for (const SHOWN& s : shown()) {
    const int scale = preview_picture_scale(s.w, s.h);
    width = std::max(width, preview_picture_x(s.w, scale, 1) + s.w * scale + PREVIEW_MARGIN);
    for (int side = 0; side < 2; ++side) {
      for (int y = 0; y < s.h; ++y) {
        for (int x = 0; x < s.w; ++x) {
          const int sx = preview_picture_x(s.w, scale, side) + x * scale;
          const int sy = top + PREVIEW_PICTURE_LABEL + y * scale;
          const auto index = static_cast<unsigned char>(s.pixels[y * s.w + x]);
          spots.push_back({sx, sy});
          spots.push_back({sx + scale - 1, sy + scale - 1});
          want.push_back(expected[s.palette][side].grid[index]);
          want.push_back(expected[s.palette][side].grid[index]);
        }
      }
    }
    top += preview_picture_row(s.h, scale);
  }
  EXPECT_EQ(preview_picture_scale(64, 64), 4);
  EXPECT_EQ(preview_picture_scale(320, 200), 1);
  int w, h;
  const std::vector<RGB> got = read_picture(game + "/shot.png", spots, w, h);
  EXPECT_EQ(w, width);
  EXPECT_EQ(h, top);
  for (size_t i = 0; i < got.size(); ++i) {
    ASSERT_EQ(got[i], want[i]) << "at " << spots[i].x << ", " << spots[i].y;
  }
  std::filesystem::remove(game + "/shot.png");
  EXPECT_EQ(snapshot(game), before);
}

// The columns a line takes on the terminal: escapes take none, a character
// of several bytes one.
int columns_of(const std::string& line) {
  int n = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\x1b') {
      i = line.find('m', i);
      continue;
    }
    if ((static_cast<unsigned char>(line[i]) & 0xc0) != 0x80) ++n;
  }
  return n;
}

// The half blocks of a line, in 24-bit colour: upper and lower colours.
std::vector<std::pair<RGB, RGB>> half_blocks(const std::string& line) {
  std::vector<std::pair<RGB, RGB>> out;
  for (size_t at = line.find("\x1b[38;2;"); at != std::string::npos;
       at = line.find("\x1b[38;2;", at + 1)) {
    unsigned c[6];
    if (sscanf(line.c_str() + at, "\x1b[38;2;%u;%u;%u;48;2;%u;%u;%um", &c[0], &c[1], &c[2], &c[3],
               &c[4], &c[5]) == 6) {
      out.push_back({{c[0], c[1], c[2]}, {c[3], c[4], c[5]}});
    }
  }
  return out;
}

// Within 80 x 48 however the colours are told; a palette without its
// picture as half blocks of its swatches, two rows of entries to a line.
TEST_F(PicturePreview, TerminalViewWithinEightyByFortyEight) {
  for (const char* colour_term : {"truecolor", "24bit", ""}) {
    SCOPED_TRACE(colour_term);
    const std::string out =
        terminal({"--preview", "2"}, {"TERM=xterm-256color", std::string("COLORTERM=") + colour_term});
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    EXPECT_LE(lines.size(), 48u);
    EXPECT_EQ(lines[0], "   Preview at 2x: nothing is changed.");
    for (const std::string& line : lines) EXPECT_LE(columns_of(line), 80) << line;
    EXPECT_NE(out.find("\xe2\x96\x80"), std::string::npos);  // half blocks
    const bool true_colour = *colour_term != '\0';
    EXPECT_EQ(out.find("\x1b[38;2;") != std::string::npos, true_colour);
    EXPECT_EQ(out.find("\x1b[38;5;") != std::string::npos, !true_colour);
    if (!true_colour) continue;
    // Line 3 (after the title, the captions and the first heading): entries
    // 0 to 15 over 16 to 31 of arena2\pal.raw, now then at 2.
    const EXPECTED expected = adjusted_view(before, 2.0f);
    const auto cells = half_blocks(lines[3]);
    ASSERT_GE(cells.size(), 32u);
    for (int side = 0; side < 2; ++side) {
      for (int k = 0; k < 16; ++k) {
        EXPECT_EQ(cells[side * 16 + k].first, expected[0][side].grid[k]) << side << " " << k;
        EXPECT_EQ(cells[side * 16 + k].second, expected[0][side].grid[16 + k]) << side << " " << k;
      }
    }
    EXPECT_NE(lines[2].find("arena2\\ART_PAL.COL TEXTURE.119"), std::string::npos) << lines[2];
  }
  EXPECT_EQ(snapshot(game), before);
}

// Pictures that cannot be shown: a line each, which file and why; an absent
// one none; the rest of the preview as ever. None of the five there: one line.
TEST_F(PicturePreview, PicturesNotShownAreNamed) {
  write_whole(arena2 + "/texture.119", texture_rle(64, 64, 1).substr(0, 300));
  std::filesystem::remove(arena2 + "/Nite00i0.img");
  ASSERT_EQ(symlink("TMAP00I0.IMG", (arena2 + "/NITE00I0.IMG").c_str()), 0);
  std::filesystem::remove(arena2 + "/DANK02I0.IMG");
  std::filesystem::create_directory(arena2 + "/DANK02I0.IMG");
  std::filesystem::remove(arena2 + "/TMAP00I0.IMG");
  ASSERT_EQ(truncate((arena2 + "/TMAP00I0.IMG").c_str(), 0), -1);
  write_whole(arena2 + "/TMAP00I0.IMG", "");
  ASSERT_EQ(truncate((arena2 + "/TMAP00I0.IMG").c_str(), (16 << 20) + 1), 0);
  std::filesystem::remove(arena2 + "/FMAP0I01.IMG");
  std::filesystem::remove(arena2 + "/FMAPAI00.IMG");
  before = snapshot(game);
  const CHILD_RESULT r = run({"--preview", "2"});
  EXPECT_EQ(r.status, 1);
  const std::string lines =
      "   Picture 'ARENA2\\TEXTURE.119' not shown: the file is cut short.\n"
      "   Picture 'ARENA2\\DANK02I0.IMG' not shown: it is not a plain file.\n"
      "   Picture 'ARENA2\\FMAP*.IMG' not shown: none of its 1 files decodes.\n"
      "   Picture 'ARENA2\\NITE00I0.IMG' not shown: it is a symbolic link.\n"
      "   Picture 'ARENA2\\TMAP00I0.IMG' not shown: it is larger than 16 MiB.\n";
  EXPECT_EQ(r.out, text_view("   Preview at 2x: nothing is changed.", adjusted_view(before, 2.0f),
                             std::vector<std::string>(10), false, lines));
  EXPECT_EQ(snapshot(game), before);

  for (const char* name : {"texture.119", "NITE00I0.IMG", "TMAP00I0.IMG", "FMAP0I00.IMG"}) {
    std::filesystem::remove(arena2 + "/" + name);
  }
  std::filesystem::remove(arena2 + "/DANK02I0.IMG");
  EXPECT_EQ(run({"--preview", "2"}).out,
            text_view("   Preview at 2x: nothing is changed.", adjusted_view(before, 2.0f),
                      std::vector<std::string>(10), false));
}

// The text view says which palettes the run brings down.
TEST_F(PicturePreview, DarkerWhereTheRunBringsItDown) {
  const CHILD_RESULT r = run({"--preview", "0.5"});
  EXPECT_NE(r.out.find("ARENA2\\FMAP_PAL.COL   brightness 50.0% now, "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" after, darker\n"), std::string::npos);
  EXPECT_EQ(run({"--preview", "1.5"}).out.find("darker"), std::string::npos);
}

}  // namespace
