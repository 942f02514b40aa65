/*
 * Reads a PNG in two stages: the raw bytes are walked chunk by chunk for signature, lengths and
 * CRCs, and a file that passes goes to the stb decoder. A failure in either stage leaves its
 * message in error and width and height at zero, so callers look at error before they use the
 * pixels.
 */
#include "png_read.h"

#include <cstdint>
#include <cstring>

#include "child.h"

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#include <stb_image.h>

namespace {

uint32_t crc32_of(const unsigned char* p, size_t n) {
  uint32_t crc = 0xFFFFFFFFu;
  while (n--) {
    crc ^= *p++;
    // The term 0u - (crc & 1u) is all ones for a set low bit and zero otherwise, which applies the
    // polynomial without a branch.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

uint32_t be32(const unsigned char* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// Empty when the signature is there and every chunk up to IEND is whole
// with its CRC right.
std::string chunks_error(const std::string& file) {
  static const unsigned char SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  const auto* data = reinterpret_cast<const unsigned char*>(file.data());
  if (file.size() < 8 || memcmp(data, SIGNATURE, 8) != 0) return "not a PNG";
  for (size_t at = 8; at + 12 <= file.size();) {
    const size_t length = be32(data + at);
    // The loop condition keeps at + 12 within the file, so this subtraction cannot wrap.
    if (length > file.size() - at - 12) return "chunk cut short";
    const std::string kind(file, at + 4, 4);
    if (crc32_of(data + at + 4, length + 4) != be32(data + at + 8 + length)) {
      return "bad CRC in " + kind;
    }
    if (kind == "IEND") return "";
    at += 12 + length;
  }
  return "no IEND";
}

}  // namespace

PNG_PICTURE read_png(const std::string& path) {
  PNG_PICTURE picture;
  const std::string file = read_whole(path);
  picture.error = chunks_error(file);
  if (!picture.error.empty()) return picture;
  int channels = 0;
  // The last argument makes the decoder deliver three channels, whatever the file holds.
  unsigned char* pixels = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(file.data()),
                                                static_cast<int>(file.size()), &picture.width,
                                                &picture.height, &channels, 3);
  if (!pixels) {
    picture.error = stbi_failure_reason();
    picture.width = picture.height = 0;
    return picture;
  }
  picture.rgb.assign(pixels, pixels + 3 * static_cast<size_t>(picture.width) * picture.height);
  stbi_image_free(pixels);
  return picture;
}
