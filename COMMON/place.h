// A file's place, for the layer's own modules: its directory as the
// primitives take it, and a second handle of a directory held already.
#ifndef PLACE_H
#define PLACE_H

#include "os.h"
#include "platform.h"
#include "walk.h"

// The place's directory, which the place keeps open.
inline OS_DIR place_dir(const PLAT_PLACE& place) {
  OS_DIR dir;
  dir.handle = place.dir;
  dir.path = place.dir_path;
  return dir;
}

// A second handle of the directory held as handle, walked to as path.
bool reopen_dir(intptr_t handle, const PLAT_STRING& path, HELD_DIR& out);

// Reads file into buffer until size bytes, its end or a failed read: the
// bytes read.
size_t read_up_to(intptr_t file, void* buffer, size_t size);

#endif
