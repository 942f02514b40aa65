#include "preview.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "cddrive.h"
#include "gamepics.h"
#include "generr.h"
#include "keep.h"
#include "platform.h"
#include "toolfiles.h"

// The PNG encoder and the labels' font are stb's, header-only: compiled in
// here, for writing into a stream of our own and never opening a file.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#define STBI_WRITE_NO_STDIO
#include <stb_easy_font.h>
#include <stb_image_write.h>

namespace {

// ---- What is shown ---------------------------------------------------------

const int MAX_PALETTES = 10;
const int TEXT_SIZE = 192;

// One side of a palette: its 256 colours at 8 bits, or, when the file could
// not be loaded, the line the adjust mode writes for it.
struct SIDE {
  bool loaded;
  uint8_t rgb[PAL_ENTRIES][3];
  char message[TEXT_SIZE];
};

struct ENTRY {
  const char* path;
  SIDE sides[2];
  bool joined;  // nothing to show on either side: one empty slot for both
};

struct VIEW {
  ENTRY entries[MAX_PALETTES];
  int count;
  bool restore;
  char drive;            // the CD's, for a restore
  const char* words[2];  // the two sides in a line of text
  char title[TEXT_SIZE];
  char captions[2][32];
  // The files read, so that the picture never takes the place of one.
  PLAT_FILE_ID read[2 * MAX_PALETTES];
  int read_count;
  GAME_PICTURES pictures;
};

// A component as a screen shows it: PAL components have 6 bits, widened so
// that 63 is 255; COL components are bytes already.
uint8_t shown(uint16_t v, bool col) {
  if (col) return static_cast<uint8_t>(v > 255 ? 255 : v);
  return static_cast<uint8_t>(v > 63 ? 255 : (v << 2) | (v >> 4));
}

void take_colours(const DAGPAL_TYPE& record, SIDE& side) {
  side.loaded = true;
  for (int i = 0; i < PAL_ENTRIES; ++i) {
    for (int k = 0; k < 3; ++k) side.rgb[i][k] = shown(record.colors[i][k], record.col_format);
  }
}

// An empty side, labelled with the line the adjust mode writes for a file
// that failed to load with code.
void fail_side(SIDE& side, const char* path, uint16_t code) {
  const char* text = error_handler.get_error(code);
  side.loaded = false;
  snprintf(side.message, sizeof side.message, "   Error loading palette '%s'       %s", path,
           text ? text : "");
}

// Loads path into record as the adjust mode would, through its place; a
// failure leaves side empty with the adjust mode's line for it.
bool load_side(VIEW& view, DAGPAL_TYPE& record, const PLAT_PLACE& place, const char* path,
               SIDE& side) {
  record.loaded_known = false;
  const bool loaded = record.load_at(place, path);
  if (record.loaded_known && view.read_count < 2 * MAX_PALETTES) {
    view.read[view.read_count++] = record.loaded_file;
  }
  if (loaded) {
    take_colours(record, side);
    return true;
  }
  fail_side(side, path, err_code);
  return false;
}

// Loads path's kept original into record; without one, or with one that
// cannot be used, side is empty with the line --undo writes for it.
// MISSING when nothing is kept.
PLAT_KEPT load_kept_side(DAGPAL_TYPE& record, PLAT_PLACE& place, const char* path, SIDE& side) {
  PLAT_KEPT_INFO info;
  const PLAT_KEPT state = place.dir != -1 ? load_kept(place, record, info) : PLAT_KEPT::MISSING;
  if (state == PLAT_KEPT::FOUND) {
    take_colours(record, side);
    return state;
  }
  side.loaded = false;
  if (state == PLAT_KEPT::MISSING || state == PLAT_KEPT::UNNAMED) {
    snprintf(side.message, sizeof side.message,
             "     Palette '%s' has no kept original; left as it is.", path);
    return PLAT_KEPT::MISSING;
  }
  kept_failure_text(info, path, LEFT_AS_IT_IS, side.message, sizeof side.message);
  return state;
}

void gather_adjusted(VIEW& view, const PREVIEW_REQUEST& request) {
  PALETTE_PLACES places;
  for (int i = 0; i < view.count; ++i) {
    ENTRY& entry = view.entries[i];
    PLAT_PLACE& place = places.open(entry.path);
    if (!load_side(view, pal, place, entry.path, entry.sides[0])) {
      entry.joined = true;
      entry.sides[1] = entry.sides[0];
      continue;
    }
    DAGPAL_TYPE after = pal;
    // A palette with nothing kept yet would be kept as it is now.
    if (request.originals) {
      DAGPAL_TYPE original;
      const PLAT_KEPT state = load_kept_side(original, place, entry.path, entry.sides[1]);
      if (state == PLAT_KEPT::FOUND) {
        take_original(after, original);
      } else if (state != PLAT_KEPT::MISSING) {
        continue;
      }
    }
    after.modify(request.factor, request.range);
    take_colours(after, entry.sides[1]);
  }
}

// A palette of the CD, read as the restore mode's copy reads it: only what a
// CD of the game holds is shown; anything else is an empty slot, as a file
// that does not open.
void load_original(VIEW& view, PLAT_CD& cd, const char* source, SIDE& side) {
  char bytes[COL_FILE_SIZE];
  size_t size = 0;
  PLAT_FILE_ID id;
  if (!plat_cd_read(cd, source, bytes, sizeof bytes, size, &id)) {
    fail_side(side, source, 1);  // as a file that does not open
    return;
  }
  if (view.read_count < 2 * MAX_PALETTES) view.read[view.read_count++] = id;
  DAGPAL_TYPE original;
  if (!original.decode(reinterpret_cast<const unsigned char*>(bytes), size)) {
    fail_side(side, source, 1);
    return;
  }
  take_colours(original, side);
}

// The CD's files where the restore mode copies them from; nothing is copied.
void gather_originals(VIEW& view, const PREVIEW_REQUEST& request, PLAT_CD& cd) {
  PALETTE_PLACES places;
  for (int i = 0; i < view.count; ++i) {
    ENTRY& entry = view.entries[i];
    char source[128];
    cd_palette_path(request.drive, entry.path, source, sizeof source);
    load_side(view, pal, places.open(entry.path), entry.path, entry.sides[0]);
    load_original(view, cd, source, entry.sides[1]);
  }
}

// The kept originals where --undo takes them from; nothing is written.
// Whether any palette has something at its kept name.
bool gather_kept(VIEW& view) {
  PALETTE_PLACES places;
  bool any = false;
  for (int i = 0; i < view.count; ++i) {
    ENTRY& entry = view.entries[i];
    DAGPAL_TYPE original;
    PLAT_PLACE& place = places.open(entry.path);
    load_side(view, pal, place, entry.path, entry.sides[0]);
    any = load_kept_side(original, place, entry.path, entry.sides[1]) != PLAT_KEPT::MISSING || any;
  }
  return any;
}

// False, nothing gathered to show, for a preview of --undo with nothing kept.
bool gather(VIEW& view, const PREVIEW_REQUEST& request, PLAT_CD& cd) {
  view.count = num_pals < MAX_PALETTES ? (num_pals > 0 ? num_pals : 0) : MAX_PALETTES;
  view.restore = request.restore;
  view.drive = request.drive;
  view.read_count = 0;
  for (int i = 0; i < view.count; ++i) {
    view.entries[i].path = pal_list[i];
    view.entries[i].joined = false;
  }
  view.words[0] = "now";
  view.words[1] = "after";
  if (request.undo) {
    snprintf(view.title, sizeof view.title,
             "   Preview of the kept originals: nothing is changed.");
    snprintf(view.captions[0], sizeof view.captions[0], "now");
    snprintf(view.captions[1], sizeof view.captions[1], "kept");
    view.words[1] = "kept";
    return gather_kept(view);
  }
  if (request.restore) {
    view.words[0] = "installed";
    view.words[1] = "on the CD";
    snprintf(view.title, sizeof view.title,
             "   Preview of the originals on the CD: nothing is copied.");
    snprintf(view.captions[0], sizeof view.captions[0], "installed");
    snprintf(view.captions[1], sizeof view.captions[1], "on the CD");
    gather_originals(view, request, cd);
    return true;
  }
  const bool levels64 = request.range == CURVE_64_LEVELS;
  const double factor = static_cast<double>(request.factor);
  const bool kept = request.originals;
  snprintf(view.title, sizeof view.title, "   Preview at %gx%s%s: nothing is changed.", factor,
           levels64 ? ", every palette on 64 levels (/c)" : "",
           kept ? ", over the kept originals (/o)" : "");
  snprintf(view.captions[0], sizeof view.captions[0], "now");
  snprintf(view.captions[1], sizeof view.captions[1], "at %gx%s%s", factor,
           levels64 ? " /c" : "",
           kept ? " /o" : "");
  gather_adjusted(view, request);
  return true;
}

// ---- Labels laid out in a width --------------------------------------------

const int MAX_LINES = 16;

// How wide a run of text is: characters on a terminal, pixels in the picture.
using MEASURE = int (*)(const char* text, size_t length);

// Breaks text into lines no wider than width, at blanks where it can and
// inside a word too wide for a line of its own; leading blanks are dropped.
// Two blanks or more always begin a new line, as between a failure's path
// and its reason. The number of lines, at most MAX_LINES.
int wrap(const char* text, int width, MEASURE measure, char (&lines)[MAX_LINES][TEXT_SIZE]) {
  int count = 0;
  const char* p = text;
  while (*p && count < MAX_LINES) {
    while (*p == ' ') ++p;
    if (!*p) break;
    size_t fit = 0, at_blank = 0;
    while (p[fit] && fit + 1 < TEXT_SIZE && measure(p, fit + 1) <= width) {
      ++fit;
      if (p[fit] == ' ' || !p[fit]) at_blank = fit;
      if (p[fit] == ' ' && p[fit + 1] == ' ') break;
    }
    if (fit == 0) fit = 1;  // not even one character fits
    const size_t take = at_blank ? at_blank : fit;
    size_t end = take;
    while (end > 0 && p[end - 1] == ' ') --end;
    memcpy(lines[count], p, end);
    lines[count++][end] = '\0';
    p += take;
  }
  return count;
}

int characters(const char*, size_t length) { return static_cast<int>(length); }

// Mean of the components as shown, as a share of the format's range.
double brightness(const SIDE& side) {
  double sum = 0;
  for (const auto& entry : side.rgb) sum += entry[0] + entry[1] + entry[2];
  return 100.0 * sum / (3.0 * PAL_ENTRIES * 255.0);
}

// ---- Text, one line per palette --------------------------------------------

// The title, for the CD where its drive led, and the pictures that are
// there and cannot be shown, or that none is there.
void show_title(const VIEW& view) {
  printf("%s\n", view.title);
  if (view.restore) say_drive_origin(view.drive);
  if (view.pictures.present == 0) {
    printf("   No pictures of the game found.\n");
  }
  for (const GAME_PICTURE& item : view.pictures.items) {
    if (item.present && !item.shown) printf("%s\n", item.message);
  }
}

void show_text(const VIEW& view) {
  show_title(view);
  for (int i = 0; i < view.count; ++i) {
    const ENTRY& entry = view.entries[i];
    if (entry.joined) {
      printf("%s\n", entry.sides[0].message);
      continue;
    }
    if (!entry.sides[0].loaded || !entry.sides[1].loaded) {
      for (const SIDE& side : entry.sides) {
        if (!side.loaded) printf("%s\n", side.message);
      }
      continue;
    }
    const double now = brightness(entry.sides[0]), after = brightness(entry.sides[1]);
    printf("     %-21s brightness %.1f%% %s, %.1f%% %s%s\n", entry.path, now, view.words[0], after,
           view.words[1], after < now ? ", darker" : "");
  }
  printf("\n");
}

// ---- Colour cells on a terminal --------------------------------------------

// Up to two palettes to a row, each 33 columns: 16 cells now, a blank, 16
// after.
const int CELLS_INDENT = 2;
const int CELLS_SIDE = 16;
const int CELLS_BLOCK = 2 * CELLS_SIDE + 1;
const int CELLS_GAP = 4;

// A line being built: blanks are held back until something follows them, so
// no line ends in blanks, and a run of coloured cells ends its colour.
struct LINE {
  char text[4096];
  size_t length = 0;
  int blanks = 0;
  bool coloured = false;
  uint8_t colour[3] = {0, 0, 0};

  void put(const char* s, size_t n) {
    if (length + n < sizeof text) {
      memcpy(text + length, s, n);
      length += n;
    }
  }
  void plain() {
    if (coloured) put("\x1b[0m", 4);
    coloured = false;
  }
  void flush_blanks() {
    for (; blanks > 0; --blanks) put(" ", 1);
  }
  void gap(int n) {
    plain();
    blanks += n;
  }
  // Text in a field of width columns, cut to it.
  void field(const char* s, int width) {
    plain();
    const size_t n = strnlen(s, static_cast<size_t>(width));
    if (n > 0) {
      flush_blanks();
      put(s, n);
    }
    blanks += width - static_cast<int>(n);
  }
  void cell(const uint8_t (&rgb)[3]) {
    flush_blanks();
    if (!coloured || memcmp(colour, rgb, 3) != 0) {
      char escape[32];
      const int n = snprintf(escape, sizeof escape, "\x1b[48;2;%u;%u;%um", rgb[0], rgb[1], rgb[2]);
      put(escape, static_cast<size_t>(n));
      memcpy(colour, rgb, 3);
      coloured = true;
    }
    put(" ", 1);
  }
  // A half block: the upper half of the cell in top, the lower in bottom
  // (the terminal's own background where there is none), in 24-bit colour
  // or the nearest of the 256-colour cube.
  void half(const uint8_t* top, const uint8_t* bottom, bool true_colour) {
    flush_blanks();
    char escape[64];
    int n = true_colour ? snprintf(escape, sizeof escape, "\x1b[38;2;%u;%u;%u", top[0], top[1], top[2])
                        : snprintf(escape, sizeof escape, "\x1b[38;5;%d", cube(top));
    if (bottom && true_colour) {
      n += snprintf(escape + n, sizeof escape - n, ";48;2;%u;%u;%um", bottom[0], bottom[1], bottom[2]);
    } else if (bottom) {
      n += snprintf(escape + n, sizeof escape - n, ";48;5;%dm", cube(bottom));
    } else {
      n += snprintf(escape + n, sizeof escape - n, ";49m");
    }
    put(escape, static_cast<size_t>(n));
    put("\xe2\x96\x80", 3);  // U+2580, the upper half block
    coloured = true;  // a line of half blocks has no full cells: colour is not compared
  }
  void end() {
    plain();
    put("\n", 1);
    fwrite(text, 1, length, stdout);
  }
  // The colour of the cube nearest to rgb: each component on the cube's six
  // levels 0, 95, 135, 175, 215, 255.
  static int cube(const uint8_t* rgb) {
    int index = 0;
    for (int k = 0; k < 3; ++k) {
      const int v = rgb[k];
      const int level = v < 48 ? 0 : v < 115 ? 1 : (v - 35) / 40;
      index = index * 6 + level;
    }
    return 16 + index;
  }
};

// Row r of one side of a palette: its cells, or that row of its message.
void side_row(LINE& line, const SIDE& side, int r, int width) {
  if (side.loaded) {
    for (int k = 0; k < CELLS_SIDE; ++k) line.cell(side.rgb[r * CELLS_SIDE + k]);
    return;
  }
  char lines[MAX_LINES][TEXT_SIZE];
  const int n = wrap(side.message, width, characters, lines);
  line.field(r < n ? lines[r] : "", width);
}

void block_row(LINE& line, const ENTRY& entry, int r) {
  if (entry.joined) {
    side_row(line, entry.sides[0], r, CELLS_BLOCK);
    return;
  }
  side_row(line, entry.sides[0], r, CELLS_SIDE);
  line.gap(1);
  side_row(line, entry.sides[1], r, CELLS_SIDE);
}

// The columns a row of n palettes takes.
constexpr int cells_row_width(int n) {
  return CELLS_INDENT + n * CELLS_BLOCK + (n - 1) * CELLS_GAP;
}

// As many palettes to a row as the terminal's width holds, two at most; two
// where the width is not known; 0 where not even one fits.
int palettes_per_row() {
  const int columns = plat_stdout_columns();
  if (columns <= 0) return 2;
  int n = 2;
  while (n > 0 && cells_row_width(n) > columns) --n;
  return n;
}

void show_cells(const VIEW& view, int per_row) {
  show_title(view);
  printf("\n");
  for (int first = 0; first < view.count; first += per_row) {
    const int last = first + per_row <= view.count ? first + per_row - 1 : view.count - 1;
    LINE heading, captions;
    heading.gap(CELLS_INDENT);
    captions.gap(CELLS_INDENT);
    for (int i = first; i <= last; ++i) {
      if (i > first) {
        heading.gap(CELLS_GAP);
        captions.gap(CELLS_GAP);
      }
      heading.field(view.entries[i].path, CELLS_BLOCK);
      const bool labelled = !view.entries[i].joined;
      captions.field(labelled ? view.captions[0] : "", CELLS_SIDE + 1);
      captions.field(labelled ? view.captions[1] : "", CELLS_SIDE);
    }
    heading.end();
    captions.end();
    for (int r = 0; r < CELLS_SIDE; ++r) {
      LINE line;
      line.gap(CELLS_INDENT);
      for (int i = first; i <= last; ++i) {
        if (i > first) line.gap(CELLS_GAP);
        block_row(line, view.entries[i], r);
      }
      line.end();
    }
    printf("\n");
  }
}

// ---- Half blocks, with the game's pictures --------------------------------------

// Each side of a palette in 16 columns and 8 lines: its swatches two rows of
// entries to a line, or its picture scaled down to fit 16 x 16 pixels; one
// line of captions for the whole view and one heading a row of palettes,
// so that ten palettes two to a row take 47 lines.
const int HALF_LINES = 8;
const int HALF_PIXELS = 2 * HALF_LINES;

bool true_colour_wanted() {
  const char* colour_term = getenv("COLORTERM");
  return colour_term && (strcmp(colour_term, "truecolor") == 0 || strcmp(colour_term, "24bit") == 0);
}

// A picture drawn with one side's colours, scaled down to fit width x
// height pixels, each pixel the mean colour of the pixels it stands for.
struct SMALL_PICTURE {
  int width = 0, height = 0;
  uint8_t rgb[HALF_PIXELS][CELLS_SIDE][3];
};

void shrink(const PICTURE& picture, const SIDE& side, SMALL_PICTURE& out) {
  const int w = picture.width, h = picture.height;
  // The larger of the two shares decides, so that the whole picture fits.
  if (w * HALF_PIXELS >= h * CELLS_SIDE) {
    out.width = w < CELLS_SIDE ? w : CELLS_SIDE;
    out.height = (h * out.width + w / 2) / w;
  } else {
    out.height = h < HALF_PIXELS ? h : HALF_PIXELS;
    out.width = (w * out.height + h / 2) / h;
  }
  if (out.width < 1) out.width = 1;
  if (out.height < 1) out.height = 1;
  for (int y = 0; y < out.height; ++y) {
    const int y0 = y * h / out.height, y1 = (y + 1) * h / out.height;
    for (int x = 0; x < out.width; ++x) {
      const int x0 = x * w / out.width, x1 = (x + 1) * w / out.width;
      uint32_t sum[3] = {0, 0, 0}, count = 0;
      for (int sy = y0; sy < y1; ++sy) {
        for (int sx = x0; sx < x1; ++sx) {
          const uint8_t* c = side.rgb[picture.pixels[static_cast<size_t>(sy) * w + sx]];
          for (int k = 0; k < 3; ++k) sum[k] += c[k];
          ++count;
        }
      }
      for (int k = 0; k < 3; ++k) out.rgb[y][x][k] = static_cast<uint8_t>(sum[k] / count);
    }
  }
}

struct HALF_SIDE {
  const SIDE* side;
  bool pictured;
  SMALL_PICTURE small;
};

// Line l of one side: two rows of swatches or of the picture, or that line
// of its message.
void half_row(LINE& line, const HALF_SIDE& half, int l, int width, bool true_colour) {
  const SIDE& side = *half.side;
  if (!side.loaded) {
    char lines[MAX_LINES][TEXT_SIZE];
    const int n = wrap(side.message, width, characters, lines);
    line.field(l < n ? lines[l] : "", width);
    return;
  }
  if (!half.pictured) {
    for (int k = 0; k < CELLS_SIDE; ++k) {
      line.half(side.rgb[2 * l * CELLS_SIDE + k], side.rgb[(2 * l + 1) * CELLS_SIDE + k],
                true_colour);
    }
    return;
  }
  const SMALL_PICTURE& small = half.small;
  const int top = 2 * l;
  int drawn = 0;
  if (top < small.height) {
    for (; drawn < small.width; ++drawn) {
      line.half(small.rgb[top][drawn], top + 1 < small.height ? small.rgb[top + 1][drawn] : nullptr,
                true_colour);
    }
  }
  line.gap(width - drawn);
}

void show_half_blocks(const VIEW& view, int per_row) {
  const bool true_colour = true_colour_wanted();
  show_title(view);
  LINE captions;
  captions.gap(CELLS_INDENT);
  for (int i = 0; i < per_row; ++i) {
    if (i > 0) captions.gap(CELLS_GAP);
    captions.field(view.captions[0], CELLS_SIDE + 1);
    captions.field(view.captions[1], CELLS_SIDE);
  }
  captions.end();
  static HALF_SIDE halves[MAX_PALETTES][2];
  for (int i = 0; i < view.count; ++i) {
    const GAME_PICTURE* item = picture_of(view.pictures, static_cast<int16_t>(i));
    for (int s = 0; s < 2; ++s) {
      HALF_SIDE& half = halves[i][s];
      half.side = &view.entries[i].sides[s];
      half.pictured = item && half.side->loaded;
      if (half.pictured) shrink(item->picture, *half.side, half.small);
    }
  }
  for (int first = 0; first < view.count; first += per_row) {
    const int last = first + per_row <= view.count ? first + per_row - 1 : view.count - 1;
    LINE heading;
    heading.gap(CELLS_INDENT);
    for (int i = first; i <= last; ++i) {
      if (i > first) heading.gap(CELLS_GAP);
      // A palette with its picture names the picture's file beside it.
      const GAME_PICTURE* item = picture_of(view.pictures, static_cast<int16_t>(i));
      char text[TEXT_SIZE];
      const char* file = item ? strrchr(item->file, '\\') : nullptr;
      snprintf(text, sizeof text, "%s%s%s", view.entries[i].path, file ? " " : "",
               file ? file + 1 : "");
      heading.field(text, CELLS_BLOCK);
    }
    heading.end();
    for (int l = 0; l < HALF_LINES; ++l) {
      LINE line;
      line.gap(CELLS_INDENT);
      for (int i = first; i <= last; ++i) {
        if (i > first) line.gap(CELLS_GAP);
        if (view.entries[i].joined) {
          half_row(line, halves[i][0], l, CELLS_BLOCK, true_colour);
          continue;
        }
        half_row(line, halves[i][0], l, CELLS_SIDE, true_colour);
        line.gap(1);
        half_row(line, halves[i][1], l, CELLS_SIDE, true_colour);
      }
      line.end();
    }
  }
}

bool any_picture_shown(const VIEW& view) {
  for (const GAME_PICTURE& item : view.pictures.items) {
    if (item.shown) return true;
  }
  return false;
}

// NO_COLOR set to anything but nothing asks for no colour at all.
bool colour_wanted() {
  const char* no_colour = getenv("NO_COLOR");
  return plat_stdout_is_terminal() && !(no_colour && *no_colour);
}

// ---- The picture -----------------------------------------------------------

struct RGB {
  uint8_t r, g, b;
};
const RGB BACKGROUND = {28, 28, 32};
const RGB TITLE = {250, 250, 250};
const RGB HEADING = {230, 230, 230};
const RGB CAPTION = {160, 160, 168};
const RGB MESSAGE = {235, 150, 120};
const RGB BORDER = {96, 96, 104};

struct CANVAS {
  uint8_t* pixels = nullptr;  // width x height, 3 bytes each
  int width = PREVIEW_WIDTH, height = PREVIEW_HEIGHT;
  ~CANVAS() { delete[] pixels; }
};

void fill(CANVAS& canvas, int x, int y, int w, int h, RGB colour) {
  const int x0 = x < 0 ? 0 : x, y0 = y < 0 ? 0 : y;
  const int x1 = x + w > canvas.width ? canvas.width : x + w;
  const int y1 = y + h > canvas.height ? canvas.height : y + h;
  for (int py = y0; py < y1; ++py) {
    uint8_t* p = canvas.pixels + (static_cast<size_t>(py) * canvas.width + x0) * 3;
    for (int px = x0; px < x1; ++px, p += 3) {
      p[0] = colour.r;
      p[1] = colour.g;
      p[2] = colour.b;
    }
  }
}

// The font knows the printable ASCII characters; any other byte is drawn
// as a question mark.
void font_text(const char* text, size_t length, char (&out)[TEXT_SIZE]) {
  size_t n = 0;
  for (; n < length && text[n] && n + 1 < TEXT_SIZE; ++n) {
    const unsigned char c = static_cast<unsigned char>(text[n]);
    out[n] = c >= 32 && c < 127 ? static_cast<char>(c) : '?';
  }
  out[n] = '\0';
}

int pixels_wide(const char* text, size_t length) {
  char plain[TEXT_SIZE];
  font_text(text, length, plain);
  return stb_easy_font_width(plain);
}

// One line of text, its top left at x, y, each of the font's pixels drawn
// as scale x scale.
void draw_text(CANVAS& canvas, int x, int y, const char* text, RGB colour, int scale = 1) {
  char plain[TEXT_SIZE];
  font_text(text, strlen(text), plain);
  static char quads[TEXT_SIZE * 300];  // about 270 bytes a character
  const int count = stb_easy_font_print(0, 0, plain, nullptr, quads, sizeof quads);
  for (int q = 0; q < count; ++q) {
    float corner[4];  // x and y of a quad's first and third vertex
    memcpy(&corner[0], quads + q * 64, 2 * sizeof(float));
    memcpy(&corner[2], quads + q * 64 + 32, 2 * sizeof(float));
    const int x0 = static_cast<int>(corner[0]), y0 = static_cast<int>(corner[1]);
    const int x1 = static_cast<int>(corner[2]), y1 = static_cast<int>(corner[3]);
    fill(canvas, x + x0 * scale, y + y0 * scale, (x1 - x0) * scale, (y1 - y0) * scale, colour);
  }
}

void draw_grid(CANVAS& canvas, int x, int y, const SIDE& side) {
  for (int i = 0; i < PAL_ENTRIES; ++i) {
    const RGB colour = {side.rgb[i][0], side.rgb[i][1], side.rgb[i][2]};
    fill(canvas, x + (i % 16) * PREVIEW_SWATCH, y + (i / 16) * PREVIEW_SWATCH, PREVIEW_SWATCH,
         PREVIEW_SWATCH, colour);
  }
}

// An empty slot: its outline, and the message inside.
void draw_slot(CANVAS& canvas, int x, int y, int width, const char* message) {
  fill(canvas, x, y, width, 1, BORDER);
  fill(canvas, x, y + PREVIEW_GRID - 1, width, 1, BORDER);
  fill(canvas, x, y, 1, PREVIEW_GRID, BORDER);
  fill(canvas, x + width - 1, y, 1, PREVIEW_GRID, BORDER);
  char lines[MAX_LINES][TEXT_SIZE];
  const int n = wrap(message, width - 16, pixels_wide, lines);
  for (int i = 0; i < n && 8 + 12 * (i + 1) <= PREVIEW_GRID; ++i) {
    draw_text(canvas, x + 8, y + 8 + 12 * i, lines[i], MESSAGE);
  }
}

void draw_side(CANVAS& canvas, int x, int y, int width, const SIDE& side) {
  if (side.loaded) {
    draw_grid(canvas, x, y, side);
  } else {
    draw_slot(canvas, x, y, width, side.message);
  }
}

void draw_entry(CANVAS& canvas, const VIEW& view, int i) {
  const ENTRY& entry = view.entries[i];
  const int x = preview_grid_x(i, 0), y = preview_grid_y(i);
  draw_text(canvas, x, y - PREVIEW_GRID_TOP, entry.path, HEADING, 2);
  if (entry.joined) {
    draw_slot(canvas, x, y, PREVIEW_BLOCK, entry.sides[0].message);
    return;
  }
  for (int side = 0; side < 2; ++side) {
    const int sx = preview_grid_x(i, side);
    draw_text(canvas, sx, y - 12, view.captions[side], CAPTION);
    draw_side(canvas, sx, y, PREVIEW_GRID, entry.sides[side]);
  }
}

// A picture pixel for pixel, each pixel scale x scale, in the colours of
// side as its swatches show them.
void draw_picture(CANVAS& canvas, int x, int y, int scale, const PICTURE& picture,
                  const SIDE& side) {
  for (int py = 0; py < picture.height; ++py) {
    for (int px = 0; px < picture.width; ++px) {
      const uint8_t* c = side.rgb[picture.pixels[static_cast<size_t>(py) * picture.width + px]];
      fill(canvas, x + px * scale, y + py * scale, scale, scale, {c[0], c[1], c[2]});
    }
  }
}

// Below the palettes, a row for each picture shown, in the order of their
// palettes: its file and palette, then the picture now and after.
void draw_pictures(CANVAS& canvas, const VIEW& view) {
  int top = PREVIEW_HEIGHT;
  for (int i = 0; i < view.count; ++i) {
    const GAME_PICTURE* item = picture_of(view.pictures, static_cast<int16_t>(i));
    if (!item) continue;
    const PICTURE& picture = item->picture;
    const int scale = preview_picture_scale(picture.width, picture.height);
    char label[TEXT_SIZE];
    snprintf(label, sizeof label, "%s with %s", item->file, view.entries[i].path);
    draw_text(canvas, PREVIEW_MARGIN, top, label, HEADING, 2);
    for (int side = 0; side < 2; ++side) {
      const int x = preview_picture_x(picture.width, scale, side);
      draw_text(canvas, x, top + PREVIEW_PICTURE_LABEL - 12, view.captions[side], CAPTION);
      if (view.entries[i].sides[side].loaded) {
        draw_picture(canvas, x, top + PREVIEW_PICTURE_LABEL, scale, picture,
                     view.entries[i].sides[side]);
      }
    }
    top += preview_picture_row(picture.height, scale);
  }
}

// The canvas grows to hold the pictures below the palettes.
void size_canvas(CANVAS& canvas, const VIEW& view) {
  for (int i = 0; i < view.count; ++i) {
    const GAME_PICTURE* item = picture_of(view.pictures, static_cast<int16_t>(i));
    if (!item) continue;
    const int w = item->picture.width, h = item->picture.height;
    const int scale = preview_picture_scale(w, h);
    const int right = preview_picture_x(w, scale, 1) + w * scale + PREVIEW_MARGIN;
    if (right > canvas.width) canvas.width = right;
    canvas.height += preview_picture_row(h, scale);
  }
}

bool draw(CANVAS& canvas, const VIEW& view) {
  size_canvas(canvas, view);
  canvas.pixels =
      new (std::nothrow) uint8_t[static_cast<size_t>(canvas.width) * canvas.height * 3];
  if (!canvas.pixels) return false;
  fill(canvas, 0, 0, canvas.width, canvas.height, BACKGROUND);
  const char* title = view.title;
  while (*title == ' ') ++title;
  // Large where it fits; a long factor (1e+30) gets the small letters.
  const bool large = 2 * pixels_wide(title, strlen(title)) <= PREVIEW_WIDTH - 2 * PREVIEW_MARGIN;
  draw_text(canvas, PREVIEW_MARGIN, large ? 12 : 18, title, TITLE, large ? 2 : 1);
  for (int i = 0; i < view.count; ++i) draw_entry(canvas, view, i);
  draw_pictures(canvas, view);
  return true;
}

// The encoder's bytes go straight to the save; after a failed write the
// save takes no more, and its commit fails.
void png_write(void* context, void* data, int size) {
  plat_save_write(*static_cast<PLAT_SAVE*>(context), data, static_cast<size_t>(size));
}

bool read_by_preview(const VIEW& view, const PLAT_FILE_ID& id) {
  for (int i = 0; i < view.read_count; ++i) {
    if (view.read[i] == id) return true;
  }
  return false;
}

// Written like every file the tool writes: beside its place, renamed over it
// when whole. A palette the preview read is never replaced by the picture,
// nor the kept originals or the run lock.
bool write_picture(const VIEW& view, const PLAT_PLACE& place) {
  CANVAS canvas;
  if (plat_place_reserved(place, LOCK_NAME) || !draw(canvas, view)) return false;
  PLAT_SAVE save;
  if (plat_place_save(place, save) != PLAT_SAVE_RESULT::OPEN) return false;
  if ((save.exists && read_by_preview(view, save.replaced)) ||
      !stbi_write_png_to_func(png_write, &save, canvas.width, canvas.height, 3, canvas.pixels,
                              canvas.width * 3) ||
      save.failed) {
    plat_save_discard(save);
    return false;
  }
  return plat_save_commit(save);
}

}  // namespace

int show_preview(const PREVIEW_REQUEST& request, PLAT_CD& cd) {
  static VIEW view;  // some 16 KB, more than a stack frame needs to hold
  if (!gather(view, request, cd)) {
    say_nothing_kept();
    return 0;
  }
  read_game_pictures(view.pictures);
  const int per_row = colour_wanted() ? palettes_per_row() : 0;
  if (per_row > 0 && any_picture_shown(view)) {
    show_half_blocks(view, per_row);
  } else if (per_row > 0) {
    show_cells(view, per_row);
  } else {
    show_text(view);
  }
  if (!request.picture) return 1;
  PLAT_PLACE place;
  const bool written =
      plat_place_open(request.picture, place) && write_picture(view, place);
  plat_place_close(place);
  if (!written) {
    printf("   Error: Could not write preview '%s'!\n", request.picture);
    return 0;
  }
  printf("     Preview written to '%s'.\n", request.picture);
  return 1;
}
