#include "dagpal.h"

#include <cmath>
#include <cstring>

#include "fileutil.h"
#include "generr.h"
#include "genmem.h"
#include "platform.h"

const char* const pal_list[10] = {
    "arena2\\pal.raw",      "arena2\\ART_PAL.COL",  "arena2\\DANKBMAP.COL",
    "ARENA2\\FMAP_PAL.COL", "ARENA2\\NIGHTSKY.COL", "DATA\\DAGGER.COL",
    "ARENA2\\MAP.PAL",      "ARENA2\\OLDMAP.PAL",   "ARENA2\\OLDPAL.PAL",
    "ARENA2\\PAL.PAL"};

int16_t num_pals = 10;

constinit DAGPAL_TYPE pal;

void DAGPAL_TYPE::change_filename(const char* filename) {
  strncpy(this->filename, filename, 100);
  this->filename[100] = '\0';
}

// Closes the stream and hands back the failure code of a load.
static int16_t fail_load(FILE* stream, uint16_t code) {
  fclose(stream);
  err_code = code;
  return 0;
}

int16_t DAGPAL_TYPE::load_palette(const char* filename) {
  FILE* stream = openfile(filename, "rb", 0);
  if (!stream) {
    err_code = 1;
    return 0;
  }
  change_filename(filename);
  const int32_t size = get_filesize(stream);
  if (size == PAL_FILE_SIZE) {
    col_format = 0;
  } else if (size == COL_FILE_SIZE) {
    col_format = 1;
  } else {
    return fail_load(stream, ERR_NOT_PALETTE);
  }
  if (col_format && fread(col_header, 1, COL_HEADER_SIZE, stream) != COL_HEADER_SIZE) {
    return fail_load(stream, 2);
  }
  unsigned char buffer[PAL_FILE_SIZE];
  if (fread(buffer, 1, sizeof buffer, stream) != sizeof buffer) return fail_load(stream, 2);
  for (int16_t i = 0; i < PAL_ENTRIES; ++i) {
    for (int16_t k = 0; k < 3; ++k) colors[i][k] = buffer[3 * i + k];
  }
  fclose(stream);
  err_code = 0;
  return 1;
}

// A palette is written beside its file and renamed over it once whole, so a
// save that fails part way leaves the file as it was. The log reads as for
// any file the library opens.
static bool open_for_save(const char* filename, PLAT_SAVE& save) {
  write_log_entry("Attempting to open file '%s' in mode '%s'", filename, "wb");
  if (plat_save_open(filename, save)) return true;
  write_log_entry("     Failed to open file %s, Mem = %ld (Heap is %s)", filename,
                  static_cast<long>(get_memleft()), get_heapstring());
  return false;
}

static int16_t fail_save(PLAT_SAVE& save) {
  plat_save_discard(save);
  err_code = 3;
  return 0;
}

int16_t DAGPAL_TYPE::save_palette(const char* filename) {
  PLAT_SAVE save;
  if (!open_for_save(filename, save)) {
    err_code = 1;
    return 0;
  }
  if (col_format &&
      fwrite(col_header, 1, COL_HEADER_SIZE, save.stream) != COL_HEADER_SIZE) {
    return fail_save(save);
  }
  unsigned char buffer[PAL_FILE_SIZE];
  for (int16_t i = 0; i < PAL_ENTRIES; ++i) {
    for (int16_t k = 0; k < 3; ++k) buffer[3 * i + k] = static_cast<unsigned char>(colors[i][k]);
  }
  if (fwrite(buffer, 1, sizeof buffer, save.stream) != sizeof buffer) return fail_save(save);
  // Until the rename the old file stands; a failure here is a failed write.
  if (!plat_save_commit(save)) {
    err_code = 3;
    return 0;
  }
  err_code = 0;
  return 1;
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

void DAGPAL_TYPE::modify(const float factor) {
  const float e = 1.0f / factor;
  const float s = static_cast<float>(63.0f / pow(64.0f, static_cast<double>(e)));
  const uint16_t top = col_format ? 255 : 63;
  // Components are bytes, so 256 powers serve every entry of the palette.
  uint16_t levels[256];
  for (int16_t c = 0; c < 256; ++c) {
    levels[c] = curve_level(pow(static_cast<double>(c + 1), static_cast<double>(e)) *
                                static_cast<double>(s),
                            top);
  }
  for (int16_t i = 0; i < PAL_ENTRIES; ++i) {
    for (int16_t k = 0; k < 3; ++k) {
      const uint16_t c = colors[i][k];
      colors[i][k] = c < 256 ? levels[c] : curve_level(pow(c + 1.0, e) * s, top);
    }
  }
}
