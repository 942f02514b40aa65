// A look at the ten palettes before anything is changed: each as it is now
// beside what a run would make of it (a factor on the curve, the CD's
// original, or the kept original), with the game's own pictures drawn in
// the palettes they belong to (gamepics.h): as colour cells or half blocks
// on a terminal, as a line of text each, and as a PNG picture. No palette
// file is written.
#ifndef PREVIEW_H
#define PREVIEW_H

#include "dagpal.h"
#include "platform.h"

struct PREVIEW_REQUEST {
  bool restore;         // beside the originals on the CD in drive, else by factor
  float factor;         // accepted by the adjust mode's rule
  CURVE_RANGE range;    // the curve: each palette on its own range, or 64 levels (/c)
  char drive;           // the CD's drive letter, as the restore mode takes it
  const char* picture;  // the PNG's name, or null for none
  bool originals;       // the factor over the kept originals (/o)
  bool undo;            // beside the kept originals (--undo), before the rest
};

// Shows the preview: on a terminal that shows colour (standard output one,
// NO_COLOR not set to a value) as colour cells, as many palettes to a row as
// its width holds (in half blocks when any of the game's pictures is shown),
// otherwise (a narrower one too) as text; then writes the picture, if one is
// asked for. A restore's preview reads the CD through cd, which the caller
// has opened on request.drive and found ready. The exit status: 1 when
// shown, 0 when the picture could not be written (nothing of it is left
// then).
int show_preview(const PREVIEW_REQUEST& request, PLAT_CD& cd);

// The picture's layout, for whoever reads it back: a title, then the
// palettes two to a row in the order of pal_list. Each has its path above
// two grids of 16 x 16 square swatches, entry 0 at the top left and a row
// of 16 entries per line: side 0 as the palette is now, side 1 after.
const int PREVIEW_SWATCH = 10;                                  // a swatch's side, in pixels
const int PREVIEW_GRID = 16 * PREVIEW_SWATCH;                   // a grid's side
const int PREVIEW_SIDE_GAP = 16;                                // between a palette's two grids
const int PREVIEW_BLOCK = 2 * PREVIEW_GRID + PREVIEW_SIDE_GAP;  // a palette's width
const int PREVIEW_MARGIN = 16;
const int PREVIEW_COLUMN_GAP = 32;
const int PREVIEW_TOP = 44;       // where the first row of palettes begins
const int PREVIEW_GRID_TOP = 32;  // a grid's top, below its palette's labels
const int PREVIEW_ROW_PITCH = PREVIEW_GRID_TOP + PREVIEW_GRID + 20;
const int PREVIEW_WIDTH = 2 * PREVIEW_MARGIN + 2 * PREVIEW_BLOCK + PREVIEW_COLUMN_GAP;
const int PREVIEW_HEIGHT =
    PREVIEW_TOP + 4 * PREVIEW_ROW_PITCH + PREVIEW_GRID_TOP + PREVIEW_GRID + PREVIEW_MARGIN;

// The top left corner of the grid of palette number entry, side 0 or 1.
constexpr int preview_grid_x(int entry, int side) {
  return PREVIEW_MARGIN + (entry % 2) * (PREVIEW_BLOCK + PREVIEW_COLUMN_GAP) +
         side * (PREVIEW_GRID + PREVIEW_SIDE_GAP);
}
constexpr int preview_grid_y(int entry) {
  return PREVIEW_TOP + (entry / 2) * PREVIEW_ROW_PITCH + PREVIEW_GRID_TOP;
}

// Below the palettes (from PREVIEW_HEIGHT down), a row for each of the
// game's pictures shown, in the order of their palettes: a label, then the
// picture now and after side by side from the left margin, each pixel a
// square of a whole scale, 1 to 4: the largest at which both fit the
// palettes' width and the picture is at most 400 pixels high. A picture too
// wide even at 1 widens the whole picture to hold it.
const int PREVIEW_PICTURE_LABEL = 36;  // from a row's top to its pictures
const int PREVIEW_PICTURE_GAP = 20;    // below a row's pictures

constexpr int preview_picture_scale(int width, int height) {
  int scale = 4;
  while (scale > 1 && (2 * width * scale + PREVIEW_SIDE_GAP > PREVIEW_WIDTH - 2 * PREVIEW_MARGIN ||
                       height * scale > 400)) {
    --scale;
  }
  return scale;
}
constexpr int preview_picture_x(int width, int scale, int side) {
  return PREVIEW_MARGIN + side * (width * scale + PREVIEW_SIDE_GAP);
}
constexpr int preview_picture_row(int height, int scale) {
  return PREVIEW_PICTURE_LABEL + height * scale + PREVIEW_PICTURE_GAP;
}

#endif
