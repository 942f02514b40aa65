// DOS names and drives over the primitives of os.h, for the layer's own
// modules: what a name leads to, and where each drive stands.
#ifndef DOSNAME_H
#define DOSNAME_H

#include <cerrno>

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

// Both throw std::bad_alloc when no memory is left.
bool dos_resolve(const char* name, DOS_NAME& out);
// The root a drive (0 = A) stands for; false for a drive that does not exist.
bool dos_drive_root(int16_t drive, PLAT_STRING& root, bool* mapped = nullptr);

// The one spelling rule of every lookup: comp in the directory dir as it is
// written when an entry is spelt so, else its upper-case spelling, else the
// first other-case match in byte order; comp becomes the spelling found.
// MISSING when none matches, UNKNOWN when dir cannot be listed.
OS_LOOKUP dos_spelling(const PLAT_STRING& dir, PLAT_STRING& comp);

bool dos_is_sep(char c);
// DOS names and the words of its commands compare without regard to ASCII
// case; other bytes compare as they are.
inline char dos_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
inline bool dos_iequal(const char* a, size_t length, const char* b) {
  for (size_t i = 0; i < length; ++i) {
    if (!b[i] || dos_lower(a[i]) != dos_lower(b[i])) return false;
  }
  return !b[length];
}
inline bool dos_iequal(const PLAT_STRING& a, const char* b) {
  return dos_iequal(a.data(), a.size(), b);
}
// Whether a name begins like a drive, "X:".
bool dos_is_drive_prefix(const char* name);
int16_t dos_drive_of(char letter);

// Runs a function of the layer; a refused allocation inside it becomes the
// function's failure result, with errno ENOMEM.
template <class R, class F>
R dos_guarded(R failure, F body) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    errno = ENOMEM;
    return failure;
  }
}

#endif
