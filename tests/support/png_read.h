// Test support: a PNG picture read back by stb's decoder (stb_image.h), the
// one PNG reader of both systems' tests. The decoder skips the chunks'
// CRCs; they are checked here, as a strict reader checks them.
#ifndef TEST_PNG_READ_H
#define TEST_PNG_READ_H

#include <string>
#include <vector>

struct PNG_PICTURE {
  std::string error;  // empty when the picture was read whole
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;  // 3 bytes a pixel, row by row from the top
};

PNG_PICTURE read_png(const std::string& path);

#endif
