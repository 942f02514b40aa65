// The picture readers on synthetic files in the game's formats: each kind
// decoded pixel for pixel, and files cut short, too large, of absurd sizes
// or pointing outside themselves refused with their reason, never read
// beyond their bytes.
#include <gtest/gtest.h>

#include <string>

#include "picture.h"
#include "picture_files.h"

namespace {

// Turns byte strings built by the picture_files helpers into decoder input and compares what comes
// back. The small wrappers hand a string's bytes and length to decode_img or decode_texture, which
// fill a PICTURE and return null on success or the reason for refusing. Two tables drive the
// tests: one of files that must decode to known pixels, one of files built whole and then cut or
// patched in a single place, so that each case has one cause of refusal.
std::string pixels(const PICTURE& p) { return std::string(p.pixels.begin(), p.pixels.end()); }

// Borrows the string's storage without copying, so the string must outlive the call. No terminator
// marks the end, as pixel bytes may be zero: callers pass size() beside it.
const uint8_t* bytes_of(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

const char* img(const std::string& file, PICTURE& p) { return decode_img(bytes_of(file), file.size(), p); }
// Reads record 0 in each case; only the frame varies, and the refusal cases leave it at 0.
const char* texture(const std::string& file, PICTURE& p, int16_t frame = 0) {
  return decode_texture(bytes_of(file), file.size(), 0, frame, p);
}

// Frames are told apart by their seed, which rises by one per frame: frame 2 of the RLE texture
// seeded 6 must equal rle_pixels with seed 8, so decoding the wrong frame fails the comparison.
TEST(Picture, EachKindDecodedExactly) {
  struct CASE {
    const char* what;
    std::string file;
    bool is_img;
    // Used for textures alone; an IMG case passes 0 and it is ignored.
    int16_t frame;
    int w, h;
    std::string want;
  } cases[] = {
      {"headered IMG", img_file(37, 5, 1), true, 0, 37, 5, pixels_of(37, 5, 1)},
      {"IMG of 64000 bytes", headerless_img(2, false), true, 0, 320, 200, pixels_of(320, 200, 2)},
      {"IMG of 64768 bytes", headerless_img(3, true), true, 0, 320, 200, pixels_of(320, 200, 3)},
      {"IMG of 20480 bytes", pixels_of(320, 64, 4), true, 0, 320, 64, pixels_of(320, 64, 4)},
      {"uncompressed texture", texture_plain(64, 64, 5), false, 0, 64, 64, pixels_of(64, 64, 5)},
      {"RLE texture", texture_rle(40, 9, 6), false, 0, 40, 9, rle_pixels(40, 9, 6)},
      {"RLE texture, frame 2", texture_rle(8, 4, 6, 3), false, 2, 8, 4, rle_pixels(8, 4, 8)},
      {"texture of frames", texture_frames(16, 6, 7, 3), false, 0, 16, 6, frames_pixels(16, 6, 7)},
      {"texture of frames, frame 1", texture_frames(16, 6, 7, 3), false, 1, 16, 6,
       frames_pixels(16, 6, 8)},
  };
  for (const CASE& c : cases) {
    PICTURE p;
    const char* why = c.is_img ? img(c.file, p) : texture(c.file, p, c.frame);
    // The message is built only when the check fails, and why is then not null, so streaming it is
    // sound.
    EXPECT_EQ(why, nullptr) << c.what << ": " << why;
    EXPECT_EQ(p.width, c.w) << c.what;
    EXPECT_EQ(p.height, c.h) << c.what;
    EXPECT_EQ(pixels(p), c.want) << c.what;
  }
}

// Every way of holding no picture, with its reason; none reads outside the
// bytes (the sanitizers watch).
TEST(Picture, RefusedWithTheirReason) {
  const std::string plain = texture_plain(64, 64, 1), rle = texture_rle(16, 8, 1);
  // Takes the string by value and returns the patched copy, so plain and rle stay whole for the
  // cases after it.
  auto with16 = [](std::string s, size_t at, int v) { set16(s, at, v); return s; };
  auto with32 = [](std::string s, size_t at, int64_t v) { set32(s, at, v); return s; };
  const size_t rec = TEXTURE_RECORD;
  // Each entry takes four bytes, so the table of eight rows fills 32 and the first row's own data
  // starts at rec + 60, where one case writes 15 over the width of 16.
  const size_t first_row = rec + 28;  // the row table of rle's first frame
  // Cuts sit right at a limit where they can: a 40 by 40 IMG is 12 bytes of header and 1600 of
  // pixels, so 1611 bytes lack just the last one, and 1025 is the first width above 1024.
  const struct {
    const char* what;
    std::string file;
    bool is_img;
    const char* why;
  } cases[] = {
      {"empty IMG", "", true, "the file is cut short"},
      {"IMG header cut", img_file(4, 4, 0).substr(0, 11), true, "the file is cut short"},
      {"IMG pixels cut", img_file(40, 40, 0).substr(0, 1611), true, "the file is cut short"},
      {"IMG 0 wide", img_file(0, 4, 0), true, "its width or height is 0 or above 1024"},
      {"IMG -1 high", with16(img_file(4, 4, 0), 6, -1), true,
       "its width or height is 0 or above 1024"},
      {"IMG 1025 wide", with16(img_file(4, 4, 0), 4, 1025), true,
       "its width or height is 0 or above 1024"},
      {"IMG compressed", img_file(4, 4, 0, 2), true,
       "it is compressed in a way Lumentor does not read"},
      {"texture cut in its header", plain.substr(0, 25), false, "the file is cut short"},
      {"texture without records", with16(plain, 0, 0), false, "it holds no such record"},
      {"texture entry cut", plain.substr(0, 40), false, "the file is cut short"},
      {"record beyond the end", with32(plain, 28, 1 << 30), false, "it points outside itself"},
      {"record before the start", with32(plain, 28, -5), false, "it points outside itself"},
      {"record header cut", plain.substr(0, rec + 20), false, "it points outside itself"},
      {"texture 2000 high", with16(plain, rec + 6, 2000), false,
       "its width or height is 0 or above 1024"},
      {"no frames", with16(plain, rec + 20, 0), false, "it holds no such frame"},
      {"data beyond the end", with32(plain, rec + 14, 1 << 30), false, "it points outside itself"},
      {"last row cut", plain.substr(0, plain.size() - 200), false, "the file is cut short"},
      {"unknown compression", with16(plain, rec + 8, 2), false,
       "it is compressed in a way Lumentor does not read"},
      {"row before the record", with16(rle, first_row, -4), false, "it points outside itself"},
      {"row beyond the end", with16(rle, first_row, 30000), false, "it points outside itself"},
      {"row of another width", with16(rle, rec + 28 + 4 * 8, 15), false,
       "its rows do not add up to its width"},
      {"row cut", rle.substr(0, rle.size() - 3), false, "the file is cut short"},
      {"row table cut", rle.substr(0, first_row + 10), false, "the file is cut short"},
      {"frames' offset outside", with32(texture_frames(8, 2, 0, 2), rec + 28, 1 << 30), false,
       "it points outside itself"},
      {"frame 0 wide", with16(texture_frames(8, 2, 0, 2), rec + 36, 0), false,
       "its width or height is 0 or above 1024"},
      {"frame row too long", with16(texture_frames(8, 2, 0, 2), rec + 36, 5), false,
       "its rows do not add up to its width"},
  };
  for (const auto& c : cases) {
    // A new picture for each case, so pixels found below can only come from this refusal.
    PICTURE p;
    const char* why = c.is_img ? img(c.file, p) : texture(c.file, p);
    // Ends the whole test at the first file wrongly accepted, as there is then no reason to
    // compare.
    ASSERT_NE(why, nullptr) << c.what;
    EXPECT_STREQ(why, c.why) << c.what;
    EXPECT_TRUE(p.pixels.empty()) << c.what;
  }
}

}  // namespace
