// The game CD's place when its drive is a disc image: the image's file (or
// a cue sheet's BINARY file) opened under the palettes' link rule and read
// through the image decoder, nothing mounted. Part of the CD's place
// (cdplace.cpp), over the primitives of os.h.
#ifndef CDIMAGE_H
#define CDIMAGE_H

#include "platform.h"

// Whether a file of size bytes is one a CD of the game holds and fits in
// capacity bytes (cdplace.cpp: one rule for folders and images).
bool cd_file_size(uint64_t size, size_t capacity);

// Opens the image at path (a path of this system) for cd; false, the
// fault in cd, when it cannot be read. Throws std::bad_alloc when no memory
// is left.
bool cd_image_open(const PLAT_STRING& path, PLAT_CD& cd);
void cd_image_close(PLAT_CD& cd);
// A file below the image's root: folder and last as the CD's place splits a
// DOS name, read as a folder's file is read (a plain file of one of the
// tool's CD sizes that fits); a fault met on the way becomes the CD's.
bool cd_image_read(PLAT_CD& cd, const PLAT_STRING& folder, const PLAT_STRING& last, void* buffer,
                   size_t capacity, size_t& size, PLAT_FILE_ID* id);
// The same for a DOS name found before, as it was given then (known): a
// restore reads each file ahead and again for its copy.
bool cd_image_read_again(PLAT_CD& cd, const char* source, void* buffer, size_t capacity,
                         size_t& size, PLAT_FILE_ID* id, bool& known);
// Remembers what source, read just now, was found to be.
void cd_image_remember(PLAT_CD& cd, const char* source);

#endif
