// DOS names and drives over the primitives of os.h, for the layer's own
// modules: what a name leads to, and where each drive stands.
#ifndef DOSNAME_H
#define DOSNAME_H

#include "dosdrive.h"
#include "dospath.h"
#include "os.h"
#include "platform.h"

// A DOS name resolved to a place of this system.
struct DOS_NAME {
  int16_t drive = -1;  // the drive it lies on, -1 for none
  bool named = false;  // the name began with its drive ("X:")
  OS_PLACE place;      // where it leads, "." and ".." taken apart on a closed place
  PLAT_STRING path;    // the place's path, with the trailing separator the name had
  // Where the name's own components begin in place.rel, for a name that
  // starts at the current directory and never leaves it; npos otherwise.
  size_t below = PLAT_STRING::npos;
  bool at_drive_root() const { return place.closed && place.rel.empty(); }
};

// Without spell, every component keeps the spelling given: where the name
// leads is walked afterwards, from a directory held open. Throws
// std::bad_alloc when no memory is left.
bool dos_resolve(const char* name, DOS_NAME& out, bool spell = true);

#endif
