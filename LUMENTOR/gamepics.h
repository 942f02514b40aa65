// The game's own pictures that the preview shows, each with the palette it
// is drawn with: read from the game directory's ARENA2 as the palettes are
// found (whatever the letter case), plain files only, never through a link.
// Only previews read them.
#ifndef GAMEPICS_H
#define GAMEPICS_H

#include <cstdint>

#include "picture.h"

const int GAME_PICTURE_COUNT = 5;

struct GAME_PICTURE {
  int16_t palette;   // its palette's index in pal_list
  char file[64];     // the file as named, or as found for a pattern
  bool present;      // a file of that name is there
  bool shown;        // and it decoded
  PICTURE picture;
  char message[192];  // when present and not shown: the line that says why
};

struct GAME_PICTURES {
  GAME_PICTURE items[GAME_PICTURE_COUNT];
  int16_t present;  // how many of them are there
};

// Reads each of the pictures; never fails as a whole.
void read_game_pictures(GAME_PICTURES& pictures);
// The picture drawn with palette index, or null.
const GAME_PICTURE* picture_of(const GAME_PICTURES& pictures, int16_t palette);

#endif
