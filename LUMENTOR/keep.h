// The kept originals: before the tool first changes a palette it keeps the
// palette's bytes in the folder LUMENTOR.ORG of the game directory, under
// the palette's own path as it is spelt on disk, and never replaces them.
// --undo writes them back; /o lays the factor on them.
#ifndef KEEP_H
#define KEEP_H

#include <cstddef>
#include <cstdint>

#include "dagpal.h"

extern const char KEEP_FOLDER[];  // "LUMENTOR.ORG"

// The name path's original is kept under: LUMENTOR.ORG\ARENA2\PAL.RAW for
// arena2\pal.raw. A component that is not on disk keeps its spelling.
// False when it does not fit in size bytes.
bool kept_name(const char* path, char* out, size_t size);

// Whether an original of path is kept.
bool has_kept(const char* path);
// Whether any of the ten palettes has a kept original.
bool any_kept();

// Keeps record, loaded from path, as path's original unless one is kept
// already. 1 when one is kept now; 0 with err_code set as for a save
// when it cannot be.
int16_t keep_original(const char* path, DAGPAL_TYPE& record);

// Loads path's kept original into record (err_code as for a load).
int16_t load_kept(const char* path, DAGPAL_TYPE& record);

// Puts the colours of original in record; record still stands for the
// file it was loaded from, so saving it replaces that file and no other.
void take_original(DAGPAL_TYPE& record, const DAGPAL_TYPE& original);

#endif
