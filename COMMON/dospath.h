// The rules of a DOS name that every other rule module builds on: what
// separates components, how names compare, what a drive prefix is, how "."
// and ".." move within a place, and which spelling a component finds.
#ifndef DOSPATH_H
#define DOSPATH_H

#include "os.h"
#include "platform.h"

inline bool dos_is_sep(char c) { return c == '\\' || c == '/'; }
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
// Whether a name begins like a drive, "X:" (either case), and its drive
// (0 = A).
bool dos_is_drive_prefix(const char* name);
int16_t dos_drive_of(char letter);

// One component taken into the components rel below a root, joined by
// OS_SEPARATOR: "." stays, ".." takes the last one away and never leads
// above the root, any other is appended.
void dos_step(PLAT_STRING& rel, const PLAT_STRING& comp);
// The last component taken away (nothing at the root).
void dos_take_parent(PLAT_STRING& rel);

// Each component of path, "\\" and "/" both separating, "." left out, to f
// until f returns false.
template <class F>
void dos_each_component(const PLAT_STRING& path, F f) {
  for (size_t p = 0; p < path.size();) {
    while (p < path.size() && dos_is_sep(path[p])) ++p;
    size_t end = p;
    while (end < path.size() && !dos_is_sep(path[end])) ++end;
    if (end == p) break;
    const PLAT_STRING comp = path.substr(p, end - p);
    p = end;
    if (comp != "." && !f(comp)) return;
  }
}

// The one spelling rule of every lookup: comp in the directory dir as it is
// written when an entry is spelt so, else its upper-case spelling, else the
// first other-case match in byte order; comp becomes the spelling found.
// MISSING when none matches, UNKNOWN when dir cannot be listed. Throws
// std::bad_alloc when no memory is left.
OS_LOOKUP dos_spelling(const PLAT_STRING& dir, PLAT_STRING& comp);
// The same rule in a directory held open, asked by entry (the listing
// only where neither the spelling given nor its upper case is there): entry
// describes what the spelling found is, a link not followed. UNKNOWN when
// dir cannot be asked or its listing read through.
OS_LOOKUP dos_spelling_at(const OS_DIR& dir, PLAT_STRING& comp, OS_ENTRY& entry);
// Where path leads from place: each component taken by dos_step, each name
// found by the spelling rule. False at the first name that is not there.
// Throws std::bad_alloc when no memory is left.
bool dos_walk(OS_PLACE& place, const PLAT_STRING& path);

#endif
