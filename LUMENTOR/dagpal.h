// The game's palette record: one palette file of TES:Daggerfall in memory,
// read in either of the game's two formats, laid on a gamma curve and
// written back in the format it was read in.
#ifndef DAGPAL_H
#define DAGPAL_H

#include <cstddef>
#include <cstdint>

#include "platform.h"

// Sizes in bytes that tell the two formats apart.
const int32_t PAL_FILE_SIZE = 768;
const int32_t COL_FILE_SIZE = 776;
const int16_t COL_HEADER_SIZE = 8;
const int16_t PAL_ENTRIES = 256;

// Error code for a file of neither size; main adds its text to the table.
const uint16_t ERR_NOT_PALETTE = 150;

// The curve a COL component is laid on. By default the 64-level curve of the
// PAL format serves both formats, which darkens most of a COL palette for
// factors above 1; the full-range curve lays COL components on their own
// 256 levels instead, and so a 768-byte palette that holds a component
// above 63 (an 8-bit one). Other PAL palettes keep the 64-level curve.
enum CURVE_RANGE { CURVE_64_LEVELS, CURVE_FULL_RANGE };

// Work that goes with a save: begun once the save is open and every check
// that could refuse it has passed (false drops the save), and told at the
// end whether the save went through.
struct SAVE_STEP {
  bool (*begin)(void* context, const PLAT_SAVE& save);
  void (*end)(void* context, bool saved);
  void* context;
};

// A palette file's bytes as a load read them.
struct PALETTE_BYTES {
  unsigned char bytes[COL_FILE_SIZE];
  size_t size;
};

class DAGPAL_TYPE {
 public:
  char filename[101];
  int16_t col_format;
  unsigned char col_header[COL_HEADER_SIZE];
  uint16_t colors[PAL_ENTRIES][3];
  // The file the last load opened, so that saving under the same name
  // replaces that file and no other one put in its place meanwhile.
  PLAT_FILE_ID loaded_file;
  size_t loaded_length;  // the length of the name it was opened under
  bool loaded_known;

  // constexpr, so that the global record is built at compile time and so
  // before any start-up step of the library can run.
  constexpr DAGPAL_TYPE()
      : filename{}, col_format(0), col_header{}, colors{}, loaded_file{}, loaded_length(0),
        loaded_known(false) {}

  void change_filename(const char* filename);
  int16_t load_palette(const char* filename);
  // Takes a palette file's bytes into the record, as a load takes them:
  // size, the file's, tells the format; held of its bytes are at hand,
  // fewer than size when a read fell short. Sets err_code as a load does.
  int16_t decode(const unsigned char* bytes, size_t size, size_t held);
  int16_t decode(const unsigned char* bytes, size_t size) { return decode(bytes, size, size); }
  int16_t save_palette(const char* filename);
  // load_palette and save_palette for the file filename at its place,
  // resolved once for both; file, when given, gets the bytes read, and
  // step, when given, goes with the save.
  int16_t load_at(const PLAT_PLACE& place, const char* filename, PALETTE_BYTES* file = nullptr);
  int16_t save_at(const PLAT_PLACE& place, const char* filename, const SAVE_STEP* step = nullptr);
  // The file's bytes as a save writes them; their number.
  size_t encode(unsigned char (&bytes)[COL_FILE_SIZE]) const;
  void modify(const float factor, CURVE_RANGE range = CURVE_64_LEVELS);

 private:
  const PLAT_FILE_ID* loaded_as(const char* filename) const;
  int16_t write_palette(PLAT_SAVE& save, const PLAT_FILE_ID* loaded, const SAVE_STEP* step);
};

// The ten palette files, relative to the game's directory, as the game
// spells them in its own file tables.
extern const char* const pal_list[10];
extern int16_t num_pals;
extern DAGPAL_TYPE pal;

// Where the palette at path in the game's directory lies on the game's CD
// in drive: DATA at the CD's root, everything else under its DAGGER, as in
// E:\dagger\arena2\pal.raw. False when it does not fit in size bytes.
bool cd_palette_path(char drive, const char* path, char* out, size_t size);

#endif
