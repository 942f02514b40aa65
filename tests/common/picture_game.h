// The preview's fixture for the game's own pictures, shared by the tests
// that run on both systems and those of POSIX alone: synthetic files in the
// game's formats in a temporary game directory, some named in lower case,
// and what each should show.
#ifndef PICTURE_GAME_H
#define PICTURE_GAME_H

#include <string>
#include <vector>

#include "child.h"
#include "lumentor_reference.h"
#include "picture_files.h"
#include "preview_reference.h"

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
};

#endif
