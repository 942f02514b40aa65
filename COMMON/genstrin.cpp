#include "genstrin.h"

#include <cstddef>
#include <cstdio>

#include "generr.h"
#include "genutil.h"

// Every operation here works on what it is handed: no allocation, no log,
// no capacity test. A null pointer is answered with code 8 before anything
// is read.

// True, with code 8, for a null pointer.
static bool is_null(const void* p) {
  if (p) return false;
  err_code = 8;
  return true;
}

static bool is_blank(char c) { return c == ' ' || c == '\t'; }

static char to_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

static char to_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// ---- Editing single characters ----------------------------------------------

void chradd(char* s, int16_t pos, char c) {
  if (is_null(s)) return;
  const size_t len = strlen(s);
  if (pos < 0 || static_cast<size_t>(pos) > len) {
    err_code = 9;
    return;
  }
  const size_t at = static_cast<size_t>(pos);
  memmove(s + at + 1, s + at, len - at + 1);
  s[at] = c;
  err_code = 0;
}

void chrcat(char* s, char c) {
  if (is_null(s)) return;
  const size_t len = strlen(s);
  s[len] = c;
  s[len + 1] = '\0';
  err_code = 0;
}

void chrdel(char* s, int16_t pos) {
  if (is_null(s)) return;
  const size_t len = strlen(s);
  if (pos < 0 || static_cast<size_t>(pos) > len) {
    err_code = 9;
    return;
  }
  const size_t at = static_cast<size_t>(pos);
  memmove(s + at, s + at + 1, len - at);  // at == len moves nothing
  err_code = 0;
}

void chrdellast(char* s) {
  if (is_null(s)) return;
  const size_t len = strlen(s);
  if (len > 0) s[len - 1] = '\0';
  err_code = 0;
}

// ---- Searching for a separator ------------------------------------------------

int16_t chr_rpunc(const char* s) {
  if (is_null(s)) return -1;
  for (size_t i = strlen(s); i > 0; --i) {
    // A hit keeps err_code: callers read the code of the last failure.
    if (ispunctuation(static_cast<unsigned char>(s[i - 1]))) return static_cast<int16_t>(i - 1);
  }
  err_code = 0;
  return -1;
}

// ---- Number text --------------------------------------------------------------

int16_t uitoa(uint16_t value, char* buffer) {
  if (is_null(buffer)) return -1;
  static const uint16_t places[] = {10000, 1000, 100, 10};
  uint16_t v = value;
  int16_t digits = 0;
  for (uint16_t place : places) {
    if (v >= place) {
      buffer[digits++] = static_cast<char>('0' + v / place);
      v = static_cast<uint16_t>(v % place);
    } else if (digits > 0) {
      buffer[digits++] = '0';
    }
  }
  buffer[digits++] = static_cast<char>('0' + v);
  buffer[digits] = '\0';
  err_code = 0;
  return digits;
}

// The caller's buffer holds 14 bytes: "4,294,967,295" and its terminator.
static const size_t PRINT_NUMBER_SIZE = 14;

char* print_number(uint32_t value, char* buffer) {
  if (is_null(buffer)) return nullptr;
  // Every group is below 1000, so each fits the 16-bit integer it is passed as.
  const auto group = [](uint32_t g) { return static_cast<int>(static_cast<int16_t>(g)); };
  if (value < 1000UL) {
    snprintf(buffer, PRINT_NUMBER_SIZE, "%ld", static_cast<long>(value));
  } else if (value < 1000000UL) {
    snprintf(buffer, PRINT_NUMBER_SIZE, "%d,%03d", group(value / 1000), group(value % 1000));
  } else if (value < 1000000000UL) {
    snprintf(buffer, PRINT_NUMBER_SIZE, "%d,%03d,%03d", group(value / 1000000),
             group(value % 1000000 / 1000), group(value % 1000));
  } else {
    snprintf(buffer, PRINT_NUMBER_SIZE, "%d,%03d,%03d,%03d", group(value / 1000000000),
             group(value % 1000000000 / 1000000), group(value % 1000000 / 1000),
             group(value % 1000));
  }
  err_code = 0;
  return buffer;
}

// ---- Trimming and case ------------------------------------------------------

char* lstrip(char* s) {
  if (is_null(s)) return nullptr;
  while (is_blank(*s)) ++s;
  err_code = 0;
  return s;
}

char* rstrip(char* s) {
  if (is_null(s)) return nullptr;
  size_t len = strlen(s);
  while (len > 0 && is_blank(s[len - 1])) --len;
  s[len] = '\0';
  err_code = 0;
  return s;
}

char* strprop(char* s) {
  if (is_null(s)) return nullptr;
  // Only the space starts a new word; a tab does not.
  char* p = s;
  for (;;) {
    *p = to_upper(*p);
    if (*p == '\0') break;
    p = strchr(p, ' ');
    if (!p) break;
    while (*p == ' ') ++p;
  }
  err_code = 0;
  return s;
}

// The two case conversions leave err_code alone: they stand in for the
// run-time functions, which know nothing of it.
char* strlwr(char* s) {
  if (!s) return nullptr;
  for (char* p = s; *p; ++p) *p = to_lower(*p);
  return s;
}

char* strupr(char* s) {
  if (!s) return nullptr;
  for (char* p = s; *p; ++p) *p = to_upper(*p);
  return s;
}

// ---- Copying ------------------------------------------------------------------

// Copies forwards one byte at a time, so between overlapping buffers a
// destination before the source gets the source's bytes, and one behind it
// gets the leading bytes repeated.
char* strcpy_b(char* dst, const char* src, int16_t count) {
  if (is_null(dst) || is_null(src)) return nullptr;
  for (int16_t i = 0; i < count; ++i) dst[i] = src[i];
  err_code = 0;
  return dst;
}

// ---- Folding and comparing ------------------------------------------------------

// a to z fold to A to Z and 0xFF to -1, so that 0xFF sorts below every
// other byte, the terminator included; every other byte is its own value.
static int fold(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  if (u == 0xFF) return -1;
  if (u >= 'a' && u <= 'z') return u - 32;
  return u;
}

int16_t strnicmp(const char* a, const char* b, uint16_t count) {
  if (is_null(a) || is_null(b)) return 0;
  err_code = 0;
  for (uint16_t i = 0; i < count; ++i) {
    const int fa = fold(a[i]), fb = fold(b[i]);
    if (fa != fb) return static_cast<int16_t>(fa - fb);
    if (a[i] == '\0') return 0;  // both end here
  }
  return 0;
}

// ---- Searching counted buffers --------------------------------------------------
//
// The result is the lowest index at or above start at which the whole
// pattern lies before end, which is what stepping through every start
// position in turn would find. The search is the two-way algorithm
// (Crochemore and Perrin): time linear in the buffer and the pattern (no
// more than about twice the buffer's length in byte comparisons after a
// pass over the pattern) and no table, so it still allocates nothing and
// any pattern length fits. Bytes are compared by their class: the byte
// itself for the exact form, its fold for the other; the order of the
// classes only steers the split of the pattern, never the result.

struct EXACT_CLASS {
  static int of(char c) { return static_cast<unsigned char>(c); }
};

struct FOLDED_CLASS {
  static int of(char c) { return fold(c); }
};

// Start of the maximal suffix of pat in the order of the classes (reversed
// when reverse is set), minus one; period receives that suffix's period.
template <class CLASS>
static int32_t maximal_suffix(const char* pat, int32_t len, bool reverse, int32_t& period) {
  int32_t before = -1, j = 0, k = 1, p = 1;
  while (j + k < len) {
    int a = CLASS::of(pat[j + k]), b = CLASS::of(pat[before + k]);
    if (reverse) {
      const int t = a;
      a = b;
      b = t;
    }
    if (a < b) {  // the candidate suffix is smaller: the period grows
      j += k;
      k = 1;
      p = j - before;
    } else if (a == b) {  // one more step through the current period
      if (k != p) {
        ++k;
      } else {
        j += p;
        k = 1;
      }
    } else {  // a larger suffix begins here
      before = j++;
      k = p = 1;
    }
  }
  period = p;
  return before;
}

template <class CLASS>
static bool same(const char* a, const char* b, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    if (CLASS::of(a[i]) != CLASS::of(b[i])) return false;
  }
  return true;
}

// Offset of the first match of pat (len >= 1) in hay (size bytes), or -1.
template <class CLASS>
static int32_t two_way(const char* hay, int32_t size, const char* pat, int32_t len) {
  int32_t period, period_rev;
  const int32_t before = maximal_suffix<CLASS>(pat, len, false, period);
  const int32_t before_rev = maximal_suffix<CLASS>(pat, len, true, period_rev);
  // The critical split: the later of the two suffix starts.
  int32_t split = before + 1;
  if (before_rev > before) {
    split = before_rev + 1;
    period = period_rev;
  }
  const auto eq = [&](int32_t i, int32_t at) {
    return CLASS::of(pat[i]) == CLASS::of(hay[at + i]);
  };

  if (same<CLASS>(pat, pat + period, split)) {
    // Periodic pattern: after a full right half matched, the bytes of the
    // next period are known to match and are not compared again.
    int32_t memory = 0;
    for (int32_t at = 0; at + len <= size;) {
      int32_t i = split > memory ? split : memory;
      while (i < len && eq(i, at)) ++i;
      if (i < len) {
        at += i - split + 1;
        memory = 0;
        continue;
      }
      i = split - 1;
      while (i >= memory && eq(i, at)) --i;
      if (i < memory) return at;
      at += period;
      memory = len - period;
    }
  } else {
    // The halves differ: any mismatch allows the largest shift.
    const int32_t shift = (split > len - split ? split : len - split) + 1;
    for (int32_t at = 0; at + len <= size;) {
      int32_t i = split;
      while (i < len && eq(i, at)) ++i;
      if (i < len) {
        at += i - split + 1;
        continue;
      }
      i = split - 1;
      while (i >= 0 && eq(i, at)) --i;
      if (i < 0) return at;
      at += shift;
    }
  }
  return -1;
}

// A pattern of length 0 lies at every index; the lowest at or above start is
// start itself, so it is found there whenever start is below end.
template <class CLASS>
static int32_t search(const char* buf, const char* pat, uint16_t end, uint16_t patlen,
                      uint16_t start) {
  if (is_null(buf) || is_null(pat)) return -1;
  if (start < end) {
    if (patlen == 0) return start;
    if (patlen <= end - start) {  // else it cannot fit: spare the pattern's analysis
      const int32_t at = two_way<CLASS>(buf + start, end - start, pat, patlen);
      if (at >= 0) return start + at;  // a match keeps err_code
    }
  }
  err_code = 0;
  return -1;
}

int32_t strstr_b(const char* buf, const char* pat, uint16_t end, uint16_t patlen,
                 uint16_t start) {
  return search<EXACT_CLASS>(buf, pat, end, patlen, start);
}

int32_t strstr_bi(const char* buf, const char* pat, uint16_t end, uint16_t patlen,
                  uint16_t start) {
  return search<FOLDED_CLASS>(buf, pat, end, patlen, start);
}

// ---- Measuring multi-line text ------------------------------------------------
// A line feed separates lines and belongs to none of them.

uint16_t m_strlen(const char* s) {
  if (is_null(s)) return 0;
  size_t len = 0;
  while (s[len] != '\0' && s[len] != '\n') ++len;
  err_code = 0;
  return static_cast<uint16_t>(len);
}

uint16_t w_strlen(const char* s) {
  if (is_null(s)) return 0;
  size_t longest = 0, current = 0;
  for (const char* p = s; *p; ++p) {
    if (*p == '\n') {
      if (current > longest) longest = current;
      current = 0;
    } else {
      ++current;
    }
  }
  err_code = 0;
  return static_cast<uint16_t>(current > longest ? current : longest);
}

uint16_t w_strhgt(const char* s) {
  if (is_null(s)) return 0;
  size_t lines = 1;
  for (const char* p = s; *p; ++p) {
    if (*p == '\n') ++lines;
  }
  err_code = 0;
  return static_cast<uint16_t>(lines);
}

// ---- Start-up -------------------------------------------------------------------

static int16_t module_registered;

void genstrin_startup() {
  module_registered = registry.add_program("GENSTRIN", "0.2b", "Orvandel", "19 May 1998");
}
