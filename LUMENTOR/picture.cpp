#include "picture.h"

#include <cstring>

namespace {

const char CUT_SHORT[] = "the file is cut short";
const char BAD_SIDES[] = "its width or height is 0 or above 1024";
const char OUTSIDE[] = "it points outside itself";
const char COMPRESSED[] = "it is compressed in a way Lumentor does not read";
const char NO_RECORD[] = "it holds no such record";
const char NO_FRAME[] = "it holds no such frame";
const char BAD_ROWS[] = "its rows do not add up to its width";

// The file's bytes, read little-endian; every read is checked against the
// end, with positions wide enough that no sum of fields overflows.
struct BYTES {
  const uint8_t* data;
  uint64_t size;

  bool has(uint64_t at, uint64_t count) const { return at <= size && count <= size - at; }
  bool u8(uint64_t at, uint8_t& v) const {
    if (!has(at, 1)) return false;
    v = data[at];
    return true;
  }
  bool u16(uint64_t at, uint16_t& v) const {
    if (!has(at, 2)) return false;
    v = static_cast<uint16_t>(data[at] | data[at + 1] << 8);
    return true;
  }
  bool i16(uint64_t at, int16_t& v) const {
    uint16_t u;
    if (!u16(at, u)) return false;
    v = static_cast<int16_t>(u);
    return true;
  }
  bool i32(uint64_t at, int32_t& v) const {
    if (!has(at, 4)) return false;
    const uint32_t u = static_cast<uint32_t>(data[at]) | static_cast<uint32_t>(data[at + 1]) << 8 |
                       static_cast<uint32_t>(data[at + 2]) << 16 |
                       static_cast<uint32_t>(data[at + 3]) << 24;
    v = static_cast<int32_t>(u);
    return true;
  }
};

bool sides_fit(int16_t width, int16_t height) {
  return width > 0 && height > 0 && width <= PICTURE_MAX_SIDE && height <= PICTURE_MAX_SIDE;
}

void begin(PICTURE& picture, int16_t width, int16_t height) {
  picture.width = width;
  picture.height = height;
  picture.pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
}

// A failure leaves no half-made picture behind.
const char* fail(PICTURE& picture, const char* why) {
  picture = PICTURE();
  return why;
}

// Files of these sizes have no header: their pixels alone (the 64768-byte
// kind has a palette of its own after them, which is not used here).
struct HEADERLESS {
  uint64_t size;
  int16_t width, height;
};
const HEADERLESS HEADERLESS_SIZES[] = {
    {64000, 320, 200}, {64768, 320, 200}, {112128, 512, 219}, {68800, 320, 215}, {20480, 320, 64}};

const uint64_t IMG_HEADER = 12;

// ---- TEXTURE files ---------------------------------------------------------------

const uint64_t TEXTURE_NAME_END = 26;  // the record count and the file's 24-byte name
const uint64_t RECORD_ENTRY = 20;      // one per record, from TEXTURE_NAME_END
const uint64_t RECORD_HEADER = 28;     // at the record's position
const uint64_t UNCOMPRESSED_PITCH = 256;
const uint16_t IMAGE_RLE = 0x0108;
const uint16_t RECORD_RLE = 0x1108;
const uint16_t RLE_ROW = 0x8000;

struct RECORD {
  uint64_t position;
  int16_t width, height;
  uint16_t compression;
  uint64_t data;  // where its frames begin
  int16_t frames;
};

const char* read_record(const BYTES& in, int16_t index, RECORD& record) {
  int16_t count;
  if (!in.i16(0, count) || !in.has(0, TEXTURE_NAME_END)) return CUT_SHORT;
  if (index < 0 || index >= count) return NO_RECORD;
  const uint64_t entry = TEXTURE_NAME_END + RECORD_ENTRY * static_cast<uint64_t>(index);
  int32_t position;
  if (!in.has(entry, RECORD_ENTRY) || !in.i32(entry + 2, position)) return CUT_SHORT;
  if (position < 0 || !in.has(static_cast<uint64_t>(position), RECORD_HEADER)) return OUTSIDE;
  record.position = static_cast<uint64_t>(position);
  int32_t data;
  in.i16(record.position + 4, record.width);
  in.i16(record.position + 6, record.height);
  in.u16(record.position + 8, record.compression);
  in.i32(record.position + 14, data);
  in.i16(record.position + 20, record.frames);
  if (!sides_fit(record.width, record.height)) return BAD_SIDES;
  if (data < 0 || !in.has(record.position + static_cast<uint64_t>(data), 0)) return OUTSIDE;
  record.data = record.position + static_cast<uint64_t>(data);
  return nullptr;
}

// One frame: its rows one pitch apart from the record's data.
const char* single_frame(const BYTES& in, const RECORD& record, PICTURE& picture) {
  const uint64_t last = record.data + UNCOMPRESSED_PITCH * static_cast<uint64_t>(record.height - 1);
  if (!in.has(last, static_cast<uint64_t>(record.width))) return CUT_SHORT;
  begin(picture, record.width, record.height);
  for (int16_t y = 0; y < record.height; ++y) {
    memcpy(&picture.pixels[static_cast<size_t>(y) * record.width],
           in.data + record.data + UNCOMPRESSED_PITCH * static_cast<uint64_t>(y),
           static_cast<size_t>(record.width));
  }
  return nullptr;
}

// Several frames: a table of their offsets from the record's data, then at
// each its own width and height and its rows, each a run of skip and copy
// pairs (pixels skipped are index 0).
const char* one_of_frames(const BYTES& in, const RECORD& record, int16_t frame,
                          PICTURE& picture) {
  int32_t offset;
  if (!in.i32(record.data + 4 * static_cast<uint64_t>(frame), offset)) return CUT_SHORT;
  if (offset < 0 || !in.has(record.data + static_cast<uint64_t>(offset), 4)) return OUTSIDE;
  uint64_t at = record.data + static_cast<uint64_t>(offset);
  int16_t width, height;
  in.i16(at, width);
  in.i16(at + 2, height);
  if (!sides_fit(width, height)) return BAD_SIDES;
  at += 4;
  begin(picture, width, height);
  for (int16_t y = 0; y < height; ++y) {
    uint8_t* row = &picture.pixels[static_cast<size_t>(y) * width];
    for (int x = 0; x < width;) {
      uint8_t skip, count;
      if (!in.u8(at, skip) || !in.u8(at + 1, count)) return fail(picture, CUT_SHORT);
      at += 2;
      // A pair that adds nothing would never end the row.
      if (skip + count == 0 || x + skip + count > width) return fail(picture, BAD_ROWS);
      x += skip;
      if (!in.has(at, count)) return fail(picture, CUT_SHORT);
      memcpy(row + x, in.data + at, count);
      x += count;
      at += count;
    }
  }
  return nullptr;
}

// One row of a run-length record: its own width, then codes until the row
// is whole: -n repeats the next byte n times, n copies the next n bytes.
const char* rle_row(const BYTES& in, uint64_t at, int16_t width, uint8_t* row) {
  uint16_t stored;
  if (!in.u16(at, stored)) return CUT_SHORT;
  if (stored != static_cast<uint16_t>(width)) return BAD_ROWS;
  at += 2;
  for (int x = 0; x < width;) {
    int16_t code;
    if (!in.i16(at, code)) return CUT_SHORT;
    at += 2;
    const int n = code < 0 ? -code : code;
    if (n == 0 || x + n > width) return BAD_ROWS;
    if (code < 0) {
      uint8_t value;
      if (!in.u8(at, value)) return CUT_SHORT;
      memset(row + x, value, static_cast<size_t>(n));
      at += 1;
    } else {
      if (!in.has(at, static_cast<uint64_t>(n))) return CUT_SHORT;
      memcpy(row + x, in.data + at, static_cast<size_t>(n));
      at += static_cast<uint64_t>(n);
    }
    x += n;
  }
  return nullptr;
}

// A run-length record: for each frame a table of its rows (offset from the
// record's position, and whether the row is run-length coded or plain).
const char* rle_frame(const BYTES& in, const RECORD& record, int16_t frame, PICTURE& picture) {
  const uint64_t table =
      record.data + 4 * static_cast<uint64_t>(record.height) * static_cast<uint64_t>(frame);
  if (!in.has(table, 4 * static_cast<uint64_t>(record.height))) return CUT_SHORT;
  begin(picture, record.width, record.height);
  for (int16_t y = 0; y < record.height; ++y) {
    int16_t offset;
    uint16_t flag;
    in.i16(table + 4 * static_cast<uint64_t>(y), offset);
    in.u16(table + 4 * static_cast<uint64_t>(y) + 2, flag);
    if (offset < 0 || !in.has(record.position + static_cast<uint64_t>(offset), 0)) {
      return fail(picture, OUTSIDE);
    }
    const uint64_t at = record.position + static_cast<uint64_t>(offset);
    uint8_t* row = &picture.pixels[static_cast<size_t>(y) * record.width];
    if (flag & RLE_ROW) {
      const char* why = rle_row(in, at, record.width, row);
      if (why) return fail(picture, why);
    } else if (in.has(at, static_cast<uint64_t>(record.width))) {
      memcpy(row, in.data + at, static_cast<size_t>(record.width));
    } else {
      return fail(picture, CUT_SHORT);
    }
  }
  return nullptr;
}

}  // namespace

const char* decode_img(const uint8_t* bytes, size_t size, PICTURE& picture) {
  picture = PICTURE();
  const BYTES in{bytes, size};
  for (const HEADERLESS& kind : HEADERLESS_SIZES) {
    if (in.size != kind.size) continue;
    begin(picture, kind.width, kind.height);
    memcpy(picture.pixels.data(), bytes, picture.pixels.size());
    return nullptr;
  }
  int16_t width, height;
  uint16_t compression;
  if (!in.has(0, IMG_HEADER)) return CUT_SHORT;
  in.i16(4, width);
  in.i16(6, height);
  in.u16(8, compression);
  if (!sides_fit(width, height)) return BAD_SIDES;
  if (compression != 0) return COMPRESSED;
  // The header's own length of the pixels is not relied on: it cannot
  // hold the size of a large picture.
  const uint64_t count = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  if (!in.has(IMG_HEADER, count)) return CUT_SHORT;
  begin(picture, width, height);
  memcpy(picture.pixels.data(), bytes + IMG_HEADER, picture.pixels.size());
  return nullptr;
}

const char* decode_texture(const uint8_t* bytes, size_t size, int16_t record, int16_t frame,
                           PICTURE& picture) {
  picture = PICTURE();
  const BYTES in{bytes, size};
  RECORD r;
  if (const char* why = read_record(in, record, r)) return why;
  if (frame < 0 || frame >= r.frames) return NO_FRAME;
  if (r.compression == IMAGE_RLE || r.compression == RECORD_RLE) {
    return rle_frame(in, r, frame, picture);
  }
  if (r.compression != 0) return COMPRESSED;
  return r.frames == 1 ? single_frame(in, r, picture) : one_of_frames(in, r, frame, picture);
}
