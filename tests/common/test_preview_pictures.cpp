// The game's own pictures in the preview, end to end on both systems
// (lumentor.exe under Wine): found whatever their letter case, in the PNG
// each drawn pixel for pixel in its palette's colours now and after, any
// picture that cannot be shown named with its reason, and the text view's
// word for a palette the run darkens. The terminal's half blocks are
// POSIX's own (posix/test_preview_terminal_pictures).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "child.h"
#include "lumentor_reference.h"
#include "picture_files.h"
#include "preview.h"
#include "preview_reference.h"
#ifdef _WIN32
#include "win32_support.h"  // LUMENTOR_BIN is tool_path()
#endif
#include "picture_game.h"

namespace {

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

// Pictures that cannot be shown: a line each, which file and why; an absent
// one none; the rest of the preview as ever. None of the five there: one line.
TEST_F(PicturePreview, PicturesNotShownAreNamed) {
  write_whole(arena2 + "/texture.119", texture_rle(64, 64, 1).substr(0, 300));
#ifndef _WIN32  // a link as any user makes one on POSIX
  std::filesystem::remove(arena2 + "/Nite00i0.img");
  ASSERT_EQ(symlink("TMAP00I0.IMG", (arena2 + "/NITE00I0.IMG").c_str()), 0);
#endif
  std::filesystem::remove(arena2 + "/DANK02I0.IMG");
  std::filesystem::create_directory(arena2 + "/DANK02I0.IMG");
  std::filesystem::resize_file(arena2 + "/TMAP00I0.IMG", (16 << 20) + 1);
  std::filesystem::remove(arena2 + "/FMAP0I01.IMG");
  std::filesystem::remove(arena2 + "/FMAPAI00.IMG");
  before = snapshot(game);
  const CHILD_RESULT r = run({"--preview", "2"});
  EXPECT_EQ(r.status, 1);
  const std::string lines =
      "   Picture 'ARENA2\\TEXTURE.119' not shown: the file is cut short.\n"
      "   Picture 'ARENA2\\DANK02I0.IMG' not shown: it is not a plain file.\n"
      "   Picture 'ARENA2\\FMAP*.IMG' not shown: none of its 1 files decodes.\n"
#ifndef _WIN32
      "   Picture 'ARENA2\\NITE00I0.IMG' not shown: it is a symbolic link.\n"
#endif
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
