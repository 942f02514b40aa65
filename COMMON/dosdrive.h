// Where each drive letter leads, above the names' rules and the DOSBox
// configurations: a DOSDRIVE_ variable, then the system's own drive (the
// one that must show the restore's marker only with it), then a drive the
// configurations beside the game mount.
#ifndef DOSDRIVE_H
#define DOSDRIVE_H

#include "platform.h"

const int16_t DOS_DRIVES = 26;

// The root a drive (0 = A) stands for, and whether it stands for a folder
// (mapped) rather than a drive of the system; false for a drive that does
// not exist. Throws std::bad_alloc when no memory is left.
bool dos_drive_root(int16_t drive, PLAT_STRING& root, bool* mapped = nullptr);
// Whether the drive is a disc image, and the image's file as a path of
// this system. Throws std::bad_alloc when no memory is left.
bool dos_drive_image(int16_t drive, PLAT_STRING& image);

#endif
