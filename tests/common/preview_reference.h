// What the tests expect of the preview, worked out apart from the tool's
// code: each palette's colours as a screen shows them, the picture's
// swatches and the text view's lines. The picture is read back with stb's
// decoder (support/png_read.h) on both systems.
#ifndef PREVIEW_REFERENCE_H
#define PREVIEW_REFERENCE_H

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "lumentor_reference.h"
#include "png_read.h"
#include "preview.h"

using RGB = std::array<unsigned, 3>;
using GRID = std::vector<RGB>;  // 256 colours, entry 0 first

// A component as a screen shows it: 6-bit PAL values widened to 8 bits.
inline unsigned shown(unsigned v, bool col) {
  if (col) return v;
  return v > 63 ? 255 : (v << 2) | (v >> 4);
}

inline GRID colours(const std::string& file) {
  const bool col = file.size() == 776;
  GRID grid(256);
  for (size_t i = 0; i < 768; ++i) {
    grid[i / 3][i % 3] = shown(static_cast<unsigned char>(file[(col ? 8 : 0) + i]), col);
  }
  return grid;
}

// One side of a palette in the view: its colours, or an empty slot.
struct SIDE {
  bool shown;
  GRID grid;
};
using EXPECTED = std::vector<std::array<SIDE, 2>>;  // by palette, in the order of pal_list

inline const SIDE EMPTY = {false, {}};

// A file's colours as the view shows them, or an empty slot for a file
// that is missing or of neither palette size.
inline SIDE side_of(const std::string& file) {
  if (file.size() != 768 && file.size() != 776) return EMPTY;
  return {true, colours(file)};
}

// ---- The picture, read back ---------------------------------------------------

struct SPOT {
  int x, y;
};

// The picture's size and the colour at each point inside it; a picture that
// cannot be read fails the test.
inline std::vector<RGB> read_picture(const std::string& path, const std::vector<SPOT>& points,
                                     int& width, int& height) {
  const PNG_PICTURE picture = read_png(path);
  EXPECT_EQ(picture.error, "") << "the PNG reader failed on " << path;
  width = picture.width;
  height = picture.height;
  std::vector<RGB> colours(points.size());
  for (size_t i = 0; i < points.size(); ++i) {
    const SPOT& p = points[i];
    if (p.x < 0 || p.y < 0 || p.x >= width || p.y >= height) continue;
    const unsigned char* at = &picture.rgb[3 * (static_cast<size_t>(p.y) * width + p.x)];
    colours[i] = {at[0], at[1], at[2]};
  }
  return colours;
}

inline SPOT swatch_centre(int palette, int side, int entry) {
  return {preview_grid_x(palette, side) + (entry % 16) * PREVIEW_SWATCH + PREVIEW_SWATCH / 2,
          preview_grid_y(palette) + (entry / 16) * PREVIEW_SWATCH + PREVIEW_SWATCH / 2};
}

// Every swatch's centre holds its colour; an empty slot shows the
// background (the picture's bottom left corner) where its swatches would be,
// below the lines of its message.
inline void expect_picture(const std::string& path, const EXPECTED& expected) {
  std::vector<SPOT> points = {{0, PREVIEW_HEIGHT - 1}};
  for (size_t p = 0; p < expected.size(); ++p) {
    for (int side = 0; side < 2; ++side) {
      for (int e = 0; e < 256; ++e) points.push_back(swatch_centre(static_cast<int>(p), side, e));
    }
  }
  int width, height;
  const std::vector<RGB> got = read_picture(path, points, width, height);
  ASSERT_EQ(width, PREVIEW_WIDTH);
  ASSERT_EQ(height, PREVIEW_HEIGHT);
  const RGB background = got[0];
  size_t at = 1;
  for (size_t p = 0; p < expected.size(); ++p) {
    for (int side = 0; side < 2; ++side) {
      const SIDE& want = expected[p][side];
      for (int e = 0; e < 256; ++e, ++at) {
        if (want.shown) {
          ASSERT_EQ(got[at], want.grid[e]) << "palette " << p << " side " << side << " entry " << e;
        } else if (e >= 128) {
          ASSERT_EQ(got[at], background) << "palette " << p << " side " << side << " entry " << e;
        }
      }
    }
  }
}

// ---- The text view --------------------------------------------------------------

inline double brightness(const GRID& grid) {
  double sum = 0;
  for (const RGB& c : grid) sum += c[0] + c[1] + c[2];
  return 100.0 * sum / (3 * 256 * 255.0);
}

inline std::string load_error(const std::string& path, const char* reason) {
  return "   Error loading palette '" + path + "'       " + reason + "\n";
}

// What the preview says in a game without any of its pictures.
inline const char NO_PICTURES[] =
    "   No pictures of the game found.\n";

// title, what is said of the game's pictures (by default that none is
// there), one line per palette (failures as the adjust mode words them,
// "darker" where the run brings a palette down), and an empty line.
inline std::string text_view(const std::string& title, const EXPECTED& expected,
                             const std::vector<std::string>& failures, bool restore,
                             const std::string& pictures = NO_PICTURES) {
  std::string out = title + "\n" + pictures;
  for (size_t p = 0; p < expected.size(); ++p) {
    if (!failures[p].empty()) {
      out += failures[p];
      continue;
    }
    char line[160];
    const double now = brightness(expected[p][0].grid), after = brightness(expected[p][1].grid);
    snprintf(line, sizeof line, "     %-21s brightness %.1f%% %s, %.1f%% %s%s\n",
             game_files()[p].tool_path, now, restore ? "installed" : "now", after,
             restore ? "on the CD" : "after", after < now ? ", darker" : "");
    out += line;
  }
  return out + "\n";
}

// Each palette of a game whose files were before, now and at factor (each
// on its own range with full, the default; else on 64 levels); a file
// missing or of neither size is an empty slot on both sides.
inline EXPECTED adjusted_view(const std::map<std::string, std::string>& before, float factor,
                              bool full = true) {
  EXPECTED view;
  for (const GAME_FILE& f : game_files()) {
    const auto file = before.find(f.disk_path);
    const std::string bytes = file == before.end() ? "" : file->second;
    const SIDE now = side_of(bytes);
    view.push_back({now, now.shown ? side_of(reference_adjusted(bytes, factor, full)) : EMPTY});
  }
  return view;
}

#endif
