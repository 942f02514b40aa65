// DOS wildcards, the same on every system: no system call, so both platform
// layers' searches and any caller match names alike. On Windows the match
// is made here rather than by the system, whose own wildcards also match the
// short 8.3 names ("*.PAL" would find LONGNAME.PALETTE through LONGNA~1.PAL).
#include <cstring>

#include "dospath.h"
#include "platform.h"

namespace {


// Plain glob with one-star backtracking over the pattern up to end: linear
// in practice, never exponential.
bool glob_match(const char* p, const char* end, const char* n) {
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*n) {
    if (p < end && *p == '*') {
      star = p++;
      resume = n;
    } else if (p < end && (*p == '?' || dos_lower(*p) == dos_lower(*n))) {
      ++p;
      ++n;
    } else if (star) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < end && *p == '*') ++p;
  return p == end;
}

}  // namespace

bool plat_wildmatch(const char* pattern, const char* name) {
  const size_t len = strlen(pattern);
  if (glob_match(pattern, pattern + len, name)) return true;
  // "X.*" also matches X without an extension.
  return len >= 2 && pattern[len - 2] == '.' && pattern[len - 1] == '*' && !strchr(name, '.') &&
         glob_match(pattern, pattern + len - 2, name);
}
