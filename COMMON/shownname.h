// A name from the file system as the terminal is given it: every print of
// such a name (a folder, a configuration, a picture, a kept original) goes
// through here, so that another user's file name cannot move the cursor,
// retitle the window or clear the screen.
#ifndef SHOWNNAME_H
#define SHOWNNAME_H

#include <cstddef>

#include "platform.h"

// Each control byte (below 32, and DEL) as \xNN, and the C1 controls of
// UTF-8 (U+0080 to U+009F) as their two bytes so; every other byte as it
// is. Throws std::bad_alloc when no memory is left.
PLAT_STRING shown_name(const char* name, size_t size);
inline PLAT_STRING shown_name(const char* name) {
  size_t n = 0;
  while (name[n]) ++n;
  return shown_name(name, n);
}
inline PLAT_STRING shown_name(const PLAT_STRING& name) {
  return shown_name(name.data(), name.size());
}

#endif
