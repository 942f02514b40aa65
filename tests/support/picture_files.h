// Synthetic pictures in the game's formats, written by the tests: IMG files
// with and without a header, and TEXTURE files of one record, uncompressed,
// run-length coded or of several frames. Pixel (x, y) of a made picture
// holds index_at(x, y, seed).
#ifndef PICTURE_FILES_H
#define PICTURE_FILES_H

#include <cstdint>
#include <string>
#include <vector>

inline uint8_t index_at(int x, int y, int seed) {
  return static_cast<uint8_t>((x * 7 + y * 13 + seed * 29) & 0xff);
}

inline void put16(std::string& out, int v) {
  out += static_cast<char>(v & 0xff);
  out += static_cast<char>((v >> 8) & 0xff);
}
inline void put32(std::string& out, int64_t v) {
  for (int k = 0; k < 4; ++k) out += static_cast<char>((v >> (8 * k)) & 0xff);
}
inline void set16(std::string& out, size_t at, int v) {
  out[at] = static_cast<char>(v & 0xff);
  out[at + 1] = static_cast<char>((v >> 8) & 0xff);
}
inline void set32(std::string& out, size_t at, int64_t v) {
  for (int k = 0; k < 4; ++k) out[at + k] = static_cast<char>((v >> (8 * k)) & 0xff);
}

inline std::string pixels_of(int w, int h, int seed) {
  std::string out;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) out += static_cast<char>(index_at(x, y, seed));
  return out;
}

// An IMG with its 12-byte header.
inline std::string img_file(int w, int h, int seed, int compression = 0) {
  std::string out;
  put16(out, 3);
  put16(out, 4);
  put16(out, w);
  put16(out, h);
  put16(out, compression);
  put16(out, (w * h) & 0xffff);
  return out + pixels_of(w, h, seed);
}

// A headerless IMG: 320 x 200 pixels, with a palette of its own after them
// when with_palette (64768 bytes, else 64000).
inline std::string headerless_img(int seed, bool with_palette) {
  std::string out = pixels_of(320, 200, seed);
  if (with_palette) out += std::string(768, '\x3f');
  return out;
}

// A TEXTURE file's header and one record entry, the record at 26 + 20.
const size_t TEXTURE_RECORD = 46;

inline std::string texture_head(int16_t w, int16_t h, int compression, int32_t data_offset,
                                int16_t frames) {
  std::string out;
  put16(out, 1);
  out += std::string(24, '\0');
  out.replace(2, 9, "Test wall");
  put16(out, 0);
  put32(out, TEXTURE_RECORD);
  put16(out, 0);
  put32(out, 0);
  put32(out, 0);
  put32(out, 0);
  // the record's header: offsets, size, compression, its size, data offset,
  // is-normal, frames, unknown, scale
  put16(out, 0);
  put16(out, 0);
  put16(out, w);
  put16(out, h);
  put16(out, compression);
  put32(out, 0);
  put32(out, data_offset);
  put16(out, 0);
  put16(out, frames);
  put16(out, 0);
  put16(out, 0);
  put16(out, 0);
  return out;
}

// One uncompressed frame, its rows 256 bytes apart.
inline std::string texture_plain(int w, int h, int seed) {
  std::string out = texture_head(static_cast<int16_t>(w), static_cast<int16_t>(h), 0, 28, 1);
  for (int y = 0; y < h; ++y) {
    std::string row(256, '\0');
    for (int x = 0; x < w; ++x) row[x] = static_cast<char>(index_at(x, y, seed));
    out += row;
  }
  return out;
}

// Run-length coded (0x1108), frames frames: even rows coded in runs of
// equal bytes and copies, odd rows plain. Pixels of frame f use seed + f;
// the first half of every coded row is one repeated byte.
inline std::string texture_rle(int w, int h, int seed, int frames = 1) {
  std::string out = texture_head(static_cast<int16_t>(w), static_cast<int16_t>(h), 0x1108, 28,
                                 static_cast<int16_t>(frames));
  const size_t table = out.size();
  out += std::string(static_cast<size_t>(4 * h * frames), '\0');
  for (int f = 0; f < frames; ++f) {
    for (int y = 0; y < h; ++y) {
      const size_t entry = table + 4 * (static_cast<size_t>(f) * h + y);
      set16(out, entry, static_cast<int>(out.size() - TEXTURE_RECORD));
      if (y % 2) {
        set16(out, entry + 2, 0);
        for (int x = 0; x < w; ++x) out += static_cast<char>(index_at(x, y, seed + f));
        continue;
      }
      set16(out, entry + 2, 0x8000);
      put16(out, w);
      const int half = w / 2;
      if (half > 0) {
        put16(out, -half);
        out += static_cast<char>(index_at(0, y, seed + f));
      }
      put16(out, w - half);
      for (int x = half; x < w; ++x) out += static_cast<char>(index_at(x, y, seed + f));
    }
  }
  return out;
}

// What texture_rle's frame holds.
inline std::string rle_pixels(int w, int h, int seed) {
  std::string out = pixels_of(w, h, seed);
  for (int y = 0; y < h; y += 2)
    for (int x = 0; x < w / 2; ++x) out[y * w + x] = static_cast<char>(index_at(0, y, seed));
  return out;
}

// Several uncompressed frames: offsets, then each frame's width, height and
// rows of (skip, count, bytes); each row skips its first 2 pixels (index 0).
inline std::string texture_frames(int w, int h, int seed, int frames) {
  std::string out = texture_head(static_cast<int16_t>(w), static_cast<int16_t>(h), 0, 28,
                                 static_cast<int16_t>(frames));
  const size_t data = out.size();
  out += std::string(static_cast<size_t>(4 * frames), '\0');
  for (int f = 0; f < frames; ++f) {
    set32(out, data + 4 * f, static_cast<int64_t>(out.size() - data));
    put16(out, w);
    put16(out, h);
    for (int y = 0; y < h; ++y) {
      out += static_cast<char>(2);
      out += static_cast<char>(w - 2);
      for (int x = 2; x < w; ++x) out += static_cast<char>(index_at(x, y, seed + f));
    }
  }
  return out;
}

inline std::string frames_pixels(int w, int h, int seed) {
  std::string out = pixels_of(w, h, seed);
  for (int y = 0; y < h; ++y) out[y * w] = out[y * w + 1] = '\0';
  return out;
}

#endif
