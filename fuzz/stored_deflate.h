// The fuzz build's PNG encoding, included ahead of the preview's source: a
// zlib stream of stored blocks in place of stb's deflate (STBIW_ZLIB_COMPRESS),
// and every row left unfiltered in place of stb's trial of five filters a
// row. The pictures stay valid PNGs; stb's own encoding cost a preview's
// run most of a tenth of a second under the sanitizers, spent on nothing of
// the tool's.
#ifndef FUZZ_STORED_DEFLATE_H
#define FUZZ_STORED_DEFLATE_H

#include <cstdint>
#include <cstdlib>

inline unsigned char* fuzz_stored_deflate(unsigned char* data, int size, int* out_size, int) {
  const int blocks = size / 65535 + 1;
  unsigned char* out =
      static_cast<unsigned char*>(malloc(static_cast<size_t>(size + 5 * blocks + 6)));
  if (!out) return nullptr;
  unsigned char* o = out;
  *o++ = 0x78;
  *o++ = 0x01;
  // Adler-32, its sums reduced once every 5552 bytes, the most that cannot
  // overflow them.
  uint32_t a = 1, b = 0;
  for (int at = 0; at < size;) {
    const int end = size - at < 5552 ? size : at + 5552;
    for (; at < end; ++at) {
      a += data[at];
      b += a;
    }
    a %= 65521;
    b %= 65521;
  }
  int at = 0;
  do {
    const int n = size - at < 65535 ? size - at : 65535;
    *o++ = at + n == size ? 1 : 0;  // the last block is marked final
    *o++ = static_cast<unsigned char>(n);
    *o++ = static_cast<unsigned char>(n >> 8);
    *o++ = static_cast<unsigned char>(~n);
    *o++ = static_cast<unsigned char>(~n >> 8);
    for (int i = 0; i < n; ++i) *o++ = data[at + i];
    at += n;
  } while (at < size);
  const uint32_t adler = b << 16 | a;
  for (int shift = 24; shift >= 0; shift -= 8) *o++ = static_cast<unsigned char>(adler >> shift);
  *out_size = static_cast<int>(o - out);
  return out;
}

#define STBIW_ZLIB_COMPRESS fuzz_stored_deflate
// stb keeps the row filter in a static variable that it reads at the start of
// each picture (and defines as -1, "try them all"); the encoder's read of it
// becomes a store of 0, "none", and its definition is left to another name.
#define stbi_write_force_png_filter \
  stbi_write_force_png_filter = 0;  \
  [[maybe_unused]] static int fuzz_filter_as_stb_defines_it

#endif
