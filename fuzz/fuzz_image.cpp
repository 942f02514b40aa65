// The disc image and cue sheet readers, driven from bytes alone: the input
// read as a cue sheet, and as an image in each layout (and as the track a
// sheet places in it), its directories walked a few levels down and every
// plain file read whole.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "discimage.h"

namespace {

struct INPUT {
  const uint8_t* data;
  size_t size;
};

bool read_input(void* context, uint64_t offset, void* bytes, size_t size) {
  const INPUT& in = *static_cast<const INPUT*>(context);
  if (offset > in.size || size > in.size - offset) return false;
  memcpy(bytes, in.data + offset, size);
  return true;
}

// A listing's names lie within its text, and every file it lists is read
// or refused without reading past the input.
void walk(const DISC_VOLUME& volume, const DISC_ENTRY& dir, int depth) {
  DISC_LISTING listing;
  if (disc_list(volume, dir, listing) != DISC_FAULT::NONE) return;
  disc_index(listing);
  for (const DISC_LISTED& listed : listing.entries) {
    if (listed.at + 33 + listed.name_size > listing.size || listed.name_size == 0) abort();
    DISC_ENTRY found;
    if (!disc_find(listing, disc_name(listing, listed), listed.name_size, found)) abort();
    const DISC_ENTRY e = disc_entry(listing, listed);
    if (e.directory) {
      if (depth < 3) walk(volume, e, depth + 1);
    } else if (e.plain && e.size <= (1u << 20) && disc_placed(volume, e) == DISC_FAULT::NONE) {
      std::vector<char> bytes(e.size);
      disc_read(volume, e, bytes.data());
    }
  }
}

void read_volume(const DISC_FILE& file, const DISC_TRACK& track) {
  DISC_VOLUME volume;
  if (disc_open(file, track, volume) != DISC_FAULT::NONE) return;
  walk(volume, volume.root, 0);
  DISC_LISTING listing;
  bool missing = false;
  disc_walk(volume, "DAGGER\\ARENA2", listing, missing);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  INPUT in{data, size};
  const DISC_FILE file{read_input, &in, size};
  CUE_DATA cue;
  if (cue_read(reinterpret_cast<const char*>(data), size, cue) == CUE_READ::SHEET) {
    if (cue.track.sector != 2048 && cue.track.sector != 2352 && cue.track.sector != 2336) abort();
    read_volume(file, cue.track);
  }
  DISC_TRACK track;
  if (disc_tell_layout(file, track)) read_volume(file, track);
  for (uint32_t sector : {2048u, 2352u}) {  // layouts the descriptor would not tell
    DISC_TRACK forced;
    forced.sector = sector;
    forced.data = sector == 2048 ? 0 : 16;
    read_volume(file, forced);
  }
  return 0;
}
