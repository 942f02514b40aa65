// The drives a DOSBox configuration mounts, for the letters that neither a
// variable nor the system maps: store editions copy the CD into a folder
// of the install and mount it in their configuration's [autoexec].
#ifndef DOSBOXCONF_H
#define DOSBOXCONF_H

#include <cstddef>

#include "os.h"
#include "platform.h"

// A line that mounts a drive: its letter in upper case, whether it mounts
// a disc image (imgmount), and the folder or image as the line writes it,
// without its quotes.
struct CONF_MOUNT {
  char letter = 0;
  bool image = false;
  PLAT_STRING path;
};

// Whether one line (without its line end) is a "mount" of a folder or an
// "imgmount". Throws std::bad_alloc when no memory is left.
bool conf_parse_mount(const char* line, size_t length, CONF_MOUNT& mount);

// What the configurations around the game directory (the current
// directory) make of a drive (0 = A): a folder that exists, as a drive's
// root, or an image, as written. False when none of them mounts it. Throws
// std::bad_alloc when no memory is left.
struct CONF_DRIVE {
  bool image = false;
  PLAT_STRING path;
};
bool conf_find_drive(int16_t drive, CONF_DRIVE& out);

#endif
