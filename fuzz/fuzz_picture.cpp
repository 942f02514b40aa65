// The picture readers on arbitrary bytes: an IMG whole and a TEXTURE's
// record and frame chosen by the first byte; a picture decoded is of
// sensible sides and holds exactly its pixels, a refusal leaves nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include "picture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int16_t record = static_cast<int16_t>(data[0] & 3);
  const int16_t frame = static_cast<int16_t>((data[0] >> 2) & 3);
  PICTURE img, texture;
  const char* why_img = decode_img(data + 1, size - 1, img);
  const char* why_texture = decode_texture(data + 1, size - 1, record, frame, texture);
  for (const auto& [why, picture] : {std::pair{why_img, &img}, std::pair{why_texture, &texture}}) {
    if (why) {
      if (!picture->pixels.empty() || picture->width || picture->height) abort();
      continue;
    }
    if (picture->width < 1 || picture->height < 1 || picture->width > PICTURE_MAX_SIDE ||
        picture->height > PICTURE_MAX_SIDE) {
      abort();
    }
    if (picture->pixels.size() != static_cast<size_t>(picture->width) * picture->height) abort();
  }
  return 0;
}
