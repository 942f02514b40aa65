#include "dagpal.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "fileutil.h"
#include "generr.h"
#include "genmem.h"
#include "genstrin.h"
#include "platform.h"

const char* const pal_list[10] = {
    "arena2\\pal.raw",      "arena2\\ART_PAL.COL",  "arena2\\DANKBMAP.COL",
    "ARENA2\\FMAP_PAL.COL", "ARENA2\\NIGHTSKY.COL", "DATA\\DAGGER.COL",
    "ARENA2\\MAP.PAL",      "ARENA2\\OLDMAP.PAL",   "ARENA2\\OLDPAL.PAL",
    "ARENA2\\PAL.PAL"};

int16_t num_pals = 10;

// The CD holds the game's installation under DAGGER, and DATA beside it.
bool cd_palette_path(char drive, const char* path, char* out, size_t size) {
  const char* pattern = strnicmp(path, "data", 4) == 0 ? "%c:\\%s" : "%c:\\dagger\\%s";
  const int n = snprintf(out, size, pattern, drive, path);
  return n >= 0 && static_cast<size_t>(n) < size;
}

constinit DAGPAL_TYPE pal;

void DAGPAL_TYPE::change_filename(const char* filename) {
  strncpy(this->filename, filename, 100);
  this->filename[100] = '\0';
}

// The format a file of size bytes is in: 0 PAL, 1 COL, -1 neither.
static int16_t format_of(size_t size) {
  if (size == static_cast<size_t>(PAL_FILE_SIZE)) return 0;
  if (size == static_cast<size_t>(COL_FILE_SIZE)) return 1;
  return -1;
}

// Each field is taken as soon as the bytes for it are at hand: the format
// once the size is accepted, the header once it is whole, the colours only
// when the whole file is.
int16_t DAGPAL_TYPE::decode(const unsigned char* bytes, size_t size, size_t held) {
  const int16_t format = format_of(size);
  if (format < 0) {
    err_code = ERR_NOT_PALETTE;
    return 0;
  }
  col_format = format;
  const size_t header = col_format ? COL_HEADER_SIZE : 0;
  if (held < header) {
    err_code = 2;
    return 0;
  }
  memcpy(col_header, bytes, header);
  if (held < size) {
    err_code = 2;
    return 0;
  }
  // The entries lie in the record as in the file, red, green and blue of
  // entry 0 first: one flat run, which the compiler widens in blocks.
  const unsigned char* components = bytes + header;
  uint16_t* flat = &colors[0][0];
  for (size_t i = 0; i < 3 * PAL_ENTRIES; ++i) flat[i] = components[i];
  err_code = 0;
  return 1;
}

// A palette is read under the save's rule for links, whole, as its size
// allows; the log reads as for any file the library opens.
static bool read_for_load(const PLAT_PLACE& place, const char* filename, unsigned char* bytes,
                          uint64_t& size, size_t& held, PLAT_FILE_ID& id) {
  write_log_entry("Attempting to open file '%s' in mode '%s'", filename, "rb");
  if (plat_place_read_small(place, bytes, COL_FILE_SIZE, size, held, id)) return true;
  write_log_entry("     Failed to open file %s, Mem = %ld (Heap is %s)", filename,
                  static_cast<long>(get_memleft()), get_heapstring());
  return false;
}

int16_t DAGPAL_TYPE::load_palette(const char* filename) {
  PLAT_PLACE place;
  plat_place_open(filename, place);  // a name that leads nowhere fails to open below
  const int16_t loaded = load_at(place, filename);
  plat_place_close(place);
  return loaded;
}

int16_t DAGPAL_TYPE::load_at(const PLAT_PLACE& place, const char* filename, PALETTE_BYTES* file) {
  PALETTE_BYTES own;
  PALETTE_BYTES& read = file ? *file : own;
  uint64_t size = 0;
  size_t held = 0;
  PLAT_FILE_ID id;
  read.size = 0;
  if (!read_for_load(place, filename, read.bytes, size, held, id)) {
    err_code = 1;
    return 0;
  }
  change_filename(filename);
  loaded_file = id;
  loaded_known = true;
  loaded_length = strlen(filename);
  read.size = held;
  // A file of neither size is refused unread.
  return decode(read.bytes, size <= COL_FILE_SIZE ? static_cast<size_t>(size) : 0, held);
}

// A palette is written beside its file and renamed over it once whole, so a
// save that fails part way leaves the file as it was. The log reads as for
// any file the library opens.
static PLAT_SAVE_RESULT open_for_save(const PLAT_PLACE& place, const char* filename,
                                      PLAT_SAVE& save, const PLAT_FILE_ID* loaded) {
  write_log_entry("Attempting to open file '%s' in mode '%s'", filename, "wb");
  const PLAT_SAVE_RESULT opened = plat_place_save(place, save, loaded);
  if (opened == PLAT_SAVE_RESULT::OPEN) return opened;
  write_log_entry("     Failed to open file %s, Mem = %ld (Heap is %s)", filename,
                  static_cast<long>(get_memleft()), get_heapstring());
  return opened;
}

// The file loaded last, when filename is the name it was loaded under.
const PLAT_FILE_ID* DAGPAL_TYPE::loaded_as(const char* filename) const {
  const bool same = loaded_known && strlen(filename) == loaded_length &&
                    strncmp(filename, this->filename, 100) == 0;
  return same ? &loaded_file : nullptr;
}

size_t DAGPAL_TYPE::encode(unsigned char (&bytes)[COL_FILE_SIZE]) const {
  const size_t header = col_format ? COL_HEADER_SIZE : 0;
  memcpy(bytes, col_header, header);
  const uint16_t* flat = &colors[0][0];
  unsigned char* components = bytes + header;
  for (size_t i = 0; i < 3 * PAL_ENTRIES; ++i) components[i] = static_cast<unsigned char>(flat[i]);
  return header + PAL_FILE_SIZE;
}

int16_t DAGPAL_TYPE::save_palette(const char* filename) {
  PLAT_PLACE place;
  plat_place_open(filename, place);
  const int16_t saved = save_at(place, filename);
  plat_place_close(place);
  return saved;
}

int16_t DAGPAL_TYPE::save_at(const PLAT_PLACE& place, const char* filename,
                             const SAVE_STEP* step) {
  PLAT_SAVE save;
  // Saved under the name it was loaded under, the record stands for the
  // new file from then on.
  const PLAT_FILE_ID* loaded = loaded_as(filename);
  switch (open_for_save(place, filename, save, loaded)) {
    case PLAT_SAVE_RESULT::OPEN: break;
    case PLAT_SAVE_RESULT::REFUSED: err_code = 1; return 0;
    // Another file stands under the name now: it is not overwritten.
    case PLAT_SAVE_RESULT::MOVED: err_code = 3; return 0;
  }
  return write_palette(save, loaded, step);
}

int16_t DAGPAL_TYPE::write_palette(PLAT_SAVE& save, const PLAT_FILE_ID* loaded,
                                   const SAVE_STEP* step) {
  if (step && !step->begin(step->context, save)) {
    plat_save_discard(save);
    err_code = 1;
    return 0;
  }
  unsigned char bytes[COL_FILE_SIZE];
  const size_t size = encode(bytes);
  // Until the rename the old file stands; a failure here is a failed write.
  const bool saved = plat_save_write(save, bytes, size) &&
                     plat_save_commit(save, loaded ? &loaded_file : nullptr);
  if (!saved) plat_save_discard(save);
  if (step) step->end(step->context, saved);
  err_code = saved ? 0 : 3;
  return saved ? 1 : 0;
}

// One level of the curve, truncated and held to the format's top level.
// The comparisons come before any conversion, so an out-of-range product
// never reaches an integer. A product that is not a number only arises for
// factors so small that 64^e overflows: the scale is then 0, as it already
// is through single-precision underflow for every factor below about 0.038,
// and the level is 0 like theirs.
static uint16_t curve_level(double value, uint16_t top) {
  if (std::isnan(value)) return 0;
  if (value >= top) return top;
  return static_cast<uint16_t>(value);
}

// The curve for one factor, for every byte a component can hold, held to
// each format's top: first the PAL format's 63, then the COL format's 255.
// The PAL levels are those of the 64-level curve held to 63, since a
// truncated value at or above 63 is held to 63 either way; the COL levels
// come from the same curve or, on the full range, from 256 levels laid onto
// 0 to 255. The ten files of a run share their factor and range, so the
// powers are worked out once per run.
struct CURVE {
  bool known;
  float factor;  // compared as bits: -0 and +0 give different curves
  CURVE_RANGE range;
  float e;         // the exponent, for a component beyond a byte
  float scale[2];  // the scale of each format's levels, likewise
  uint8_t levels[2][256];
};

static CURVE curve_cache;

// The scale top / (top + 1)^e, rounded to single precision as the curve
// holds it: 63 / 64^e for 64 levels, 255 / 256^e for 256.
static float curve_scale(float top, float e) {
  return static_cast<float>(top / pow(top + 1.0f, static_cast<double>(e)));
}

static double curve_value(uint16_t c, float e, float scale) {
  return pow(static_cast<double>(c + 1), static_cast<double>(e)) * static_cast<double>(scale);
}

static const CURVE& curve_for(float factor, CURVE_RANGE range) {
  CURVE& curve = curve_cache;
  if (curve.known && curve.range == range && memcmp(&curve.factor, &factor, sizeof factor) == 0) {
    return curve;
  }
  curve.e = 1.0f / factor;
  curve.scale[0] = curve_scale(63.0f, curve.e);
  curve.scale[1] = range == CURVE_FULL_RANGE ? curve_scale(255.0f, curve.e) : curve.scale[0];
  // On the full range the 64 levels serve only palettes whose components are
  // all 63 or less: the rest of their table is never read, and is not
  // worked out (held to the top, as any level above 63 would be).
  const int16_t pal_levels = range == CURVE_FULL_RANGE ? 64 : 256;
  for (int16_t c = 0; c < 256; ++c) {
    const uint16_t level =
        c < pal_levels ? curve_level(curve_value(c, curve.e, curve.scale[0]), 255) : 63;
    curve.levels[0][c] = static_cast<uint8_t>(level < 63 ? level : 63);
    curve.levels[1][c] = static_cast<uint8_t>(
        range == CURVE_FULL_RANGE ? curve_level(curve_value(c, curve.e, curve.scale[1]), 255)
                                  : level);
  }
  // 256^e times its single-precision scale falls just short of 255 for about
  // half of all factors (1.1, 1.25, 1.75 ...), which would take the top level
  // down by one; on the full range the top stays the top, as it does on the
  // curve itself, so no factor above 1 darkens a COL component.
  if (range == CURVE_FULL_RANGE) curve.levels[1][255] = 255;
  curve.factor = factor;
  curve.range = range;
  curve.known = true;
  return curve;
}

// Every component OR-ed together, in one flat run the compiler widens:
// below 256 when each holds a byte, as after any load (the table alone
// serves them then), and above 63 when any lies above the PAL format's top
// level (a 768-byte palette of 8-bit components).
static uint16_t components_or(const uint16_t (&colors)[PAL_ENTRIES][3]) {
  const uint16_t* flat = &colors[0][0];
  uint16_t any = 0;
#pragma GCC unroll 4
  for (size_t i = 0; i < 3 * PAL_ENTRIES; ++i) any = static_cast<uint16_t>(any | flat[i]);
  return any;
}

void DAGPAL_TYPE::modify(const float factor, CURVE_RANGE range) {
  const CURVE& curve = curve_for(factor, range);
  // On the full range an 8-bit PAL palette is laid as a COL body is.
  const uint16_t any = components_or(colors);
  const bool bytes = col_format || (range == CURVE_FULL_RANGE && any > 63);
  const uint8_t* levels = curve.levels[bytes ? 1 : 0];
  if (any < 256) {
    // One flat run, a few components a turn: the step of the loop was a
    // fifth of the cost of each.
    uint16_t* flat = &colors[0][0];
#pragma GCC unroll 8
    for (size_t i = 0; i < 3 * PAL_ENTRIES; ++i) flat[i] = levels[flat[i]];
    return;
  }
  // Only a record filled by hand holds more than a byte.
  const uint16_t top = bytes ? 255 : 63;
  const float scale = curve.scale[bytes ? 1 : 0];
  for (auto& entry : colors) {
    for (uint16_t& c : entry) {
      c = c < 256 ? levels[c] : curve_level(curve_value(c, curve.e, scale), top);
    }
  }
}
