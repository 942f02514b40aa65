// The game's pictures, decoded from a file's bytes: an IMG file whole, or one
// frame of one record of a TEXTURE file. Only decoding: no file is opened
// here, and no input, however made, is read outside its bytes.
#ifndef PICTURE_H
#define PICTURE_H

#include <cstddef>
#include <cstdint>
#include <vector>

// The largest width or height a picture may have, and the largest file a
// picture is read from.
const int16_t PICTURE_MAX_SIDE = 1024;
const size_t PICTURE_FILE_LIMIT = 16u << 20;

struct PICTURE {
  int16_t width = 0;
  int16_t height = 0;
  std::vector<uint8_t> pixels;  // palette indices, width to a row, the top row first
};

// Each fills picture and gives null, or gives why the bytes hold no picture
// it can show, worded to follow "not shown: " and leaves picture empty.
// Throws std::bad_alloc when no memory is left for the pixels.
const char* decode_img(const uint8_t* bytes, size_t size, PICTURE& picture);
const char* decode_texture(const uint8_t* bytes, size_t size, int16_t record, int16_t frame,
                           PICTURE& picture);

#endif
