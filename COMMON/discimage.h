// A CD's disc image read as bytes: where its sectors' data lie (ISO 9660's
// 2048-byte sectors, raw sectors of 2352 bytes in mode 1 or mode 2, or mode
// 2's 2336), its ISO 9660 directories, and the cue sheet that names the
// file holding its first data track. Pure decoding over a read at an
// offset: no file is opened here, and nothing any image holds is trusted.
#ifndef DISCIMAGE_H
#define DISCIMAGE_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform.h"

// The image's file: size bytes, read whole at an offset (false when any of
// the bytes asked for cannot be had).
struct DISC_FILE {
  bool (*read_at)(void* context, uint64_t offset, void* bytes, size_t size) = nullptr;
  void* context = nullptr;
  uint64_t size = 0;
};

enum class DISC_FAULT {
  NONE,
  NOT_IMAGE,   // no volume descriptor where a CD's lies
  CUT_SHORT,   // the file holds fewer sectors than its volume says
  PAST_END,    // a directory or file said to lie beyond the image's end
  LOOP,        // a directory leading back to itself or one above it
  DAMAGED,     // a directory record that cannot be one
  UNREADABLE,  // the file's bytes could not be read
};

// Where the data track's sectors lie in the file: the first sector's
// offset, the bytes of a sector, the offset of its 2048 bytes of data in
// it, and the end of the track (the file's end when 0).
struct DISC_TRACK {
  uint64_t start = 0;
  uint32_t sector = 2048;
  uint32_t data = 0;
  uint64_t end = 0;
};

// The layout whose sector 16 holds ISO 9660's primary volume descriptor,
// tried as DOSBox tries them: 2048 bytes, 2352 in mode 1 (data at 16), 2336
// in mode 2 (data at 8), 2352 in mode 2 (data at 24). False for none.
bool disc_tell_layout(const DISC_FILE& file, DISC_TRACK& track);

// A file or directory of the volume: its first sector and its size.
struct DISC_ENTRY {
  uint32_t extent = 0;
  uint32_t size = 0;
  bool directory = false;
  bool plain = true;  // in one extent, not interleaved: a file read whole
};

struct DISC_VOLUME {
  DISC_FILE file;
  DISC_TRACK track;
  uint32_t sectors = 0;  // the volume's, as its descriptor says
  uint32_t held = 0;     // the sectors the file holds
  DISC_ENTRY root;
};

// The volume of a track: its descriptor read, the image held to its size.
DISC_FAULT disc_open(const DISC_FILE& file, const DISC_TRACK& track, DISC_VOLUME& volume);

// One directory's entries, every record checked to fit: "." and ".." and
// associated files left out,
// each name without its ";" version and a "." that ends it. The listing
// holds the directory's bytes; an entry is its record's place in them.
struct DISC_LISTED {
  uint32_t at = 0;         // the record
  uint32_t name_size = 0;  // its name's, as DOS sees it (at + 33 on)
  uint32_t next = 0;       // the next entry in its bucket, counted from 1; 0 for none
};
// The names are looked up by buckets of their length and letters (ASCII
// case aside): a folder of the game's CD holds some 1,500 of them.
struct DISC_LISTING {
  std::unique_ptr<unsigned char[]> bytes;  // a block of plat_alloc's
  uint32_t size = 0;
  std::vector<DISC_LISTED, PLAT_ALLOCATOR<DISC_LISTED>> entries;
  std::vector<uint32_t, PLAT_ALLOCATOR<uint32_t>> buckets;  // first entry, from 1
  bool indexed = false;  // entries and buckets made (when first needed)
};
// An entry's name and what its record says.
inline const char* disc_name(const DISC_LISTING& listing, const DISC_LISTED& listed) {
  return reinterpret_cast<const char*>(listing.bytes.get() + listed.at + 33);
}
DISC_ENTRY disc_entry(const DISC_LISTING& listing, const DISC_LISTED& listed);
// Directories larger than this are no CD's: refused as damaged.
const uint32_t DISC_DIRECTORY_LIMIT = 4u << 20;
// Throws std::bad_alloc when no memory is left.
DISC_FAULT disc_list(const DISC_VOLUME& volume, const DISC_ENTRY& dir, DISC_LISTING& listing);
// Lists every entry, once; a find does it when the records' order does
// not lead to the name. Throws std::bad_alloc when no memory is left.
void disc_index(DISC_LISTING& listing);
// The entry named name (ASCII case aside); false when none is. Throws
// std::bad_alloc when no memory is left.
bool disc_find(DISC_LISTING& listing, const char* name, size_t size, DISC_ENTRY& found);
// The directory that the components of path (each a name, "\\" or "/"
// between them; none for the root) lead to, listed; missing when a name on
// the way is not there or no directory. A directory that leads back to one
// on the way is a LOOP. Throws std::bad_alloc when no memory is left.
DISC_FAULT disc_walk(const DISC_VOLUME& volume, const PLAT_STRING& path, DISC_LISTING& listing,
                     bool& missing);
// Whether an entry's sectors lie within the image: NONE or PAST_END.
DISC_FAULT disc_placed(const DISC_VOLUME& volume, const DISC_ENTRY& entry);
// A plain file's bytes, all of them, into buffer (file.size bytes).
DISC_FAULT disc_read(const DISC_VOLUME& volume, const DISC_ENTRY& file, void* buffer);

// ---- Cue sheets ---------------------------------------------------------------

// What a cue sheet says of its first data track: the file named before it,
// which must be BINARY, and where in that file the track lies (its end 0
// when it runs to the file's end).
struct CUE_DATA {
  PLAT_STRING file;
  DISC_TRACK track;
};
enum class CUE_READ { SHEET, NOT_SHEET, NO_DATA_TRACK };
// Cue sheets larger than this are taken for no sheet.
const size_t CUE_LIMIT = 65536;
// Read as DOSBox reads one: a command it does not know, a track mode it
// does not know or a line over 512 bytes make the text no cue sheet.
// Throws std::bad_alloc when no memory is left.
CUE_READ cue_read(const char* text, size_t size, CUE_DATA& data);

#endif
