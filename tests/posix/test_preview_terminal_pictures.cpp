// The game's own pictures on a terminal: half blocks within 80 x 48, in
// 24-bit colour or the 256-colour cube, through a real pseudo-terminal.
#include <gtest/gtest.h>

#include <sstream>

#include "child.h"
#include "live_run.h"
#include "lumentor_reference.h"
#include "picture_game.h"
#include "preview.h"
#include "preview_reference.h"

namespace {

class TerminalPictures : public PicturePreview {
 protected:
  std::string terminal(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    LIVE_OPTIONS options;
    options.env = env;
    options.columns = 80;
    LIVE_RUN live(LUMENTOR_BIN, game, args, options);
    EXPECT_EQ(live.finish(), 1);
    return live.output();
  }
};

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
TEST_F(TerminalPictures, WithinEightyByFortyEight) {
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

}  // namespace
