// The string utilities on arbitrary buffers; the fast searches against the
// plain loop of their documented steps.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "generr.h"
#include "genstrin.h"

namespace {

// Only equality of two folded bytes counts here, so 0xFF as -1 still matches nothing but another
// 0xFF.
int fold(unsigned char c) {
  if (c >= 'a' && c <= 'z') return c - 'a' + 'A';
  return c == 0xFF ? -1 : c;
}

// On a mismatch i goes back by j and then one forward, so the next try starts one byte after the
// last. For "ab" in "aab", the mismatch at i = 1 with j = 1 restarts at 1, and the match ending at
// i = 2 returns 2 - 2 + 1 = 1. Bytes from end on are never read, and a start at or past end gives
// -1. patlen must be at least 1.
int32_t reference_search(const char* buf, const char* pat, uint16_t end, uint16_t patlen,
                         uint16_t start, bool fold_case) {
  uint32_t i = start, j = 0;
  while (i < end) {
    const unsigned char a = buf[i], b = pat[j];
    if (fold_case ? fold(a) == fold(b) : a == b) {
      if (++j == patlen) return static_cast<int32_t>(i - patlen + 1);
    } else {
      i -= j;
      j = 0;
    }
    ++i;
  }
  return -1;
}

// Three control bytes come first, then the pattern of 1 to 8 bytes, then the buffer. With 14 bytes
// and data[0] = 2, the pattern takes 3 of the remaining 11 and the buffer 8.
void check_search(const uint8_t* data, size_t size) {
  if (size < 4) return;
  const uint16_t patlen = 1 + data[0] % 8;
  const size_t rest = size - 3;
  const char* bytes = reinterpret_cast<const char*>(data + 3);
  if (rest < patlen) return;
  const char* pat = bytes;
  const char* buf = bytes + patlen;
  const uint16_t buflen = static_cast<uint16_t>(rest - patlen > 60000 ? 60000 : rest - patlen);
  // Both limits run from 0 to buflen inclusive and are drawn separately, so start may lie past
  // end.
  const uint16_t end = buflen ? data[1] % (buflen + 1) : 0;
  const uint16_t start = buflen ? data[2] % (buflen + 1) : 0;
  for (bool fold_case : {false, true}) {
    const int32_t want = reference_search(buf, pat, end, patlen, start, fold_case);
    const int32_t got = fold_case ? strstr_bi(buf, pat, end, patlen, start)
                                  : strstr_b(buf, pat, end, patlen, start);
    if (got != want) abort();
  }
}

void check_editing(const uint8_t* data, size_t size) {
  if (size < 2) return;
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  text = text.substr(0, strnlen(text.c_str(), text.size()));
  const size_t len = text.size();
  std::string room = text + std::string(2, '\0');  // a byte to spare, as chradd needs
  // Taken as signed, the byte gives -128 to 127, so positions before the text and past its end are
  // tried too.
  const int16_t pos = static_cast<int16_t>(static_cast<int8_t>(data[0]));
  chradd(room.data(), pos, 'x');
  if (pos >= 0 && static_cast<size_t>(pos) <= len) {
    if (strlen(room.c_str()) != len + 1 || room[pos] != 'x') abort();
    chrdel(room.data(), pos);
  }
  // Holds on both paths: an insertion in range was deleted again, and one out of range must have
  // changed nothing.
  if (room.c_str() != text) abort();
  chrdellast(room.data());
  rstrip(room.data());
  if (lstrip(room.data()) == nullptr) abort();
  strprop(room.data());
  strupr(room.data());
  strlwr(room.data());
  w_strlen(text.c_str());
  w_strhgt(text.c_str());
  chr_rpunc(text.c_str());
}

void check_numbers(const uint8_t* data, size_t size) {
  if (size < 4) return;
  uint32_t value;
  memcpy(&value, data, 4);
  // Room for the longest value, 4,294,967,295: 13 characters and the terminator.
  char text[14];
  print_number(value, text);
  std::string digits;
  for (const char* p = text; *p; ++p) {
    if (*p != ',') digits += *p;
  }
  if (digits != std::to_string(value)) abort();
  // Five digits for 65535 and the terminator; the return value must be the text's length.
  char small[6];
  const int16_t n = uitoa(static_cast<uint16_t>(value), small);
  if (std::to_string(static_cast<uint16_t>(value)) != small || n != static_cast<int16_t>(strlen(small))) {
    abort();
  }
}

void check_compare(const uint8_t* data, size_t size) {
  if (size < 2) return;
  const size_t half = (size - 1) / 2;
  const std::string a(reinterpret_cast<const char*>(data + 1), half);
  const std::string b(reinterpret_cast<const char*>(data + 1 + half), size - 1 - half);
  const int16_t n = data[0];
  // Swapping the arguments must flip the sign, and equal must stay equal; the size of the result
  // is not compared.
  const int16_t got = strnicmp(a.c_str(), b.c_str(), n);
  const int16_t back = strnicmp(b.c_str(), a.c_str(), n);
  if ((got < 0) != (back > 0) || (got == 0) != (back == 0)) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  check_search(data, size);
  check_editing(data, size);
  check_numbers(data, size);
  check_compare(data, size);
  return 0;
}
