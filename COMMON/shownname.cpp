/*
 * Copies a name in one pass, writing control bytes as hex escapes.
 */
#include "shownname.h"

namespace {

void add_escaped(PLAT_STRING& out, unsigned char byte) {
  static const char hex[] = "0123456789abcdef";
  out += "\\x";
  out += hex[byte >> 4];
  out += hex[byte & 15];
}

}  // namespace

PLAT_STRING shown_name(const char* name, size_t size) {
  PLAT_STRING out;
  for (size_t i = 0; i < size; ++i) {
    const unsigned char u = static_cast<unsigned char>(name[i]);
    // The mask accepts second bytes 0x80 to 0x9f, so c2 9b is escaped and c2 a9 copied; the bound
    // keeps a final c2 from reading past the end.
    const bool c1 =
        u == 0xc2 && i + 1 < size && (static_cast<unsigned char>(name[i + 1]) & 0xe0) == 0x80;
    if (c1) {
      add_escaped(out, u);
      add_escaped(out, static_cast<unsigned char>(name[++i]));
    } else if (u < 0x20 || u == 0x7f) {
      add_escaped(out, u);
    } else {
      out += name[i];
    }
  }
  return out;
}
