// GENSTRIN: editing, trimming, case, number text, copying, comparing,
// measuring and searching, with the err_code each operation leaves.
#include "genstrin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "generr.h"
#include "genutil.h"

namespace {

// A value no operation sets, to see whether a call touched err_code.
const uint16_t UNTOUCHED = 77;

// A buffer the size of the text and its terminator plus spare bytes that
// hold a sentinel, so that a write past the documented room shows.
struct GUARDED {
  // Sizes the buffer as text, terminator, room and eight guard bytes, all first filled with the
  // sentinel. GUARDED("bcd", 1) holds 3 + 1 + 1 + 8 = 13 bytes with limit 5, so a call may write
  // bytes 0 to 4 while bytes 5 to 12 must stay as they are.
  explicit GUARDED(const std::string& text, size_t room = 0)
      : bytes(text.size() + 1 + room + 8, '#') {
    std::copy(text.begin(), text.end(), bytes.begin());
    bytes[text.size()] = '\0';
    limit = text.size() + 1 + room;
  }
  char* s() { return bytes.data(); }
  // Reads up to the first zero byte, so a result that lost its terminator would show trailing
  // sentinels here, and text after an embedded zero is not seen.
  std::string text() const { return std::string(bytes.data()); }
  // Checks from limit on only, since the spare room before it may be written. A stray write of '#'
  // itself would go unnoticed.
  bool guard_intact() const {
    for (size_t i = limit; i < bytes.size(); ++i) {
      if (bytes[i] != '#') return false;
    }
    return true;
  }
  std::vector<char> bytes;
  size_t limit;
};

// ---- Editing single characters ---------------------------------------------

struct EDIT_CASE {
  const char* before;
  // Signed, so that the tables can hand over negative positions and expect a refusal.
  int16_t pos;
  const char* after;
  // The err_code expected afterwards: 0 for success, 9 for a position outside the string.
  uint16_t code;
};

TEST(GenstrinEdit, ChraddInsertsBeforePositionOrRefuses) {
  const EDIT_CASE cases[] = {
      {"bcd", 0, "Xbcd", 0},  {"abd", 2, "abXd", 0}, {"abc", 3, "abcX", 0},  // at len appends
      {"", 0, "X", 0},        {"abc", 4, "abc", 9},  {"abc", -1, "abc", 9},
      {"abc", INT16_MIN, "abc", 9},
  };
  for (const EDIT_CASE& c : cases) {
    // One byte of room, because an insertion lengthens the text by one: "abc" at 3 becomes "abcX"
    // and fills exactly the five bytes before the guard.
    GUARDED buf(c.before, 1);
    // Set anew for each case, so that an expected 0 proves the call cleared the code and did not
    // just leave the previous case's value.
    err_code = UNTOUCHED;
    chradd(buf.s(), c.pos, 'X');
    EXPECT_EQ(buf.text(), c.after) << c.before << " at " << c.pos;
    EXPECT_EQ(err_code, c.code) << c.before << " at " << c.pos;
    EXPECT_TRUE(buf.guard_intact());
  }
}

// The position equal to the length is a success for both calls, but here it removes nothing: "abc"
// at 3 stays with code 0, while 4 and -1 are refused with code 9.
TEST(GenstrinEdit, ChrdelRemovesAtPositionOrRefuses) {
  const EDIT_CASE cases[] = {
      {"abc", 0, "bc", 0},  {"abc", 1, "ac", 0},   {"abc", 2, "ab", 0},
      {"abc", 3, "abc", 0},  // at len: unchanged, still success
      {"", 0, "", 0},       {"abc", 4, "abc", 9},  {"abc", -1, "abc", 9},
  };
  for (const EDIT_CASE& c : cases) {
    // No room is given, since a deletion must never need more space than the text it started with.
    GUARDED buf(c.before);
    err_code = UNTOUCHED;
    chrdel(buf.s(), c.pos);
    EXPECT_EQ(buf.text(), c.after) << c.before << " at " << c.pos;
    EXPECT_EQ(err_code, c.code) << c.before << " at " << c.pos;
    EXPECT_TRUE(buf.guard_intact());
  }
}

// The steps share buf: chrcat makes "abc" out of "ab", and chrdellast then has to bring back "ab".
// Reordering them changes what each expects.
TEST(GenstrinEdit, ChrcatAndChrdellast) {
  GUARDED buf("ab", 1);
  err_code = UNTOUCHED;
  chrcat(buf.s(), 'c');
  EXPECT_EQ(buf.text(), "abc");
  EXPECT_EQ(err_code, 0);
  EXPECT_TRUE(buf.guard_intact());

  GUARDED empty("", 1);
  chrcat(empty.s(), 'z');
  EXPECT_EQ(empty.text(), "z");
  EXPECT_TRUE(empty.guard_intact());

  err_code = UNTOUCHED;
  chrdellast(buf.s());
  EXPECT_EQ(buf.text(), "ab");
  EXPECT_EQ(err_code, 0);

  // An empty string has no last character, yet this counts as success with code 0, unlike chrdel
  // at position -1, which answers 9.
  GUARDED none("");
  err_code = UNTOUCHED;
  chrdellast(none.s());
  EXPECT_EQ(none.text(), "");
  EXPECT_EQ(err_code, 0);
}

// ---- Trimming, proper case and case ----------------------------------------

TEST(GenstrinTrim, LstripSkipsOnlySpacesAndTabs) {
  const struct {
    const char* text;
    // The distance from the start of the buffer to the returned pointer. " \t abc " gives 3, and
    // "\t\vx" gives 1 because a vertical tab already ends the run.
    size_t skipped;
  } cases[] = {{"abc", 0}, {" \t abc ", 3}, {"   ", 3}, {"", 0}, {"\r\n x", 0}, {"\t\vx", 1}};
  for (const auto& c : cases) {
    GUARDED buf(c.text);
    err_code = UNTOUCHED;
    // Compares addresses, not contents: the result must point into the caller's buffer. For three
    // spaces that is the terminator at index 3.
    EXPECT_EQ(lstrip(buf.s()), buf.s() + c.skipped) << '"' << c.text << '"';
    EXPECT_EQ(buf.text(), c.text);  // the string itself is not changed
    EXPECT_EQ(err_code, 0);
  }
}

TEST(GenstrinTrim, RstripCutsTrailingSpacesAndTabs) {
  // Carriage return and line feed are not trimmed, so "abc\r\n" keeps both, and blanks inside the
  // text, as in "a b  ", survive the cut at the end.
  const struct {
    const char* text;
    const char* after;
  } cases[] = {{"abc", "abc"},      {"abc \t ", "abc"},   {"   ", ""},    {"", ""},
               {"a b  ", "a b"},    {"abc\r\n", "abc\r\n"}, {" x", " x"}, {"\t", ""}};
  for (const auto& c : cases) {
    GUARDED buf(c.text);
    err_code = UNTOUCHED;
    // The cut is made in place and the start of the same buffer comes back, even when nothing is
    // left of the text.
    EXPECT_EQ(rstrip(buf.s()), buf.s());
    EXPECT_EQ(buf.text(), c.after) << '"' << c.text << '"';
    EXPECT_EQ(err_code, 0);
  }
}

// A word starts at the beginning or after a space, not after a tab, hence "Big\tworld". Only that
// first letter is raised and the others keep their case, so "mIXed" becomes "MIXed". A first byte
// without an ASCII upper case, such as '1' or 0xE4, stays, and the letter after it is not raised
// in its place.
TEST(GenstrinTrim, StrpropCapitalisesAfterSpacesOnly) {
  const struct {
    const char* text;
    const char* after;
  } cases[] = {
      {"  hello   big\tworld", "  Hello   Big\tworld"},
      {"mIXed CASE stays", "MIXed CASE Stays"},
      {"", ""},
      {"a", "A"},
      {"trailing   ", "Trailing   "},
      {"1st place", "1st Place"},
      {"\xE4x y", "\xE4x Y"},
  };
  for (const auto& c : cases) {
    GUARDED buf(c.text);
    err_code = UNTOUCHED;
    EXPECT_EQ(strprop(buf.s()), buf.s());
    EXPECT_EQ(buf.text(), c.after) << '"' << c.text << '"';
    EXPECT_EQ(err_code, 0);
  }
}

TEST(GenstrinCase, OnlyAsciiLettersChangeAndErrCodeIsLeftAlone) {
  std::string all;
  // Starts at 1, because a zero byte would end the string and hide every byte after it from the
  // functions and from text().
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  std::string lower = all, upper = all;
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  // Two separate copies, since both functions change their argument in place and each must start
  // from the full set of bytes.
  GUARDED a(all), b(all);
  err_code = UNTOUCHED;
  EXPECT_EQ(strlwr(a.s()), a.s());
  EXPECT_EQ(strupr(b.s()), b.s());
  EXPECT_EQ(a.text(), lower);
  EXPECT_EQ(b.text(), upper);
  EXPECT_EQ(err_code, UNTOUCHED);
}

// ---- Searching for a separator ---------------------------------------------

TEST(GenstrinRpunc, FindsLastSeparator) {
  const struct {
    const char* text;
    // The index of the last separator, or -1. Space, hyphen, slash and backslash count; tab, full
    // stop and comma do not, so "a\tb.c,d" has none.
    int16_t pos;
  } cases[] = {
      {"c:\\games dagger\\arena2", 15},  // the backslash after the last space
      {"a-b c", 3},   {"a/b", 1}, {"x-", 1}, {"\\", 0}, {"a\tb.c,d", -1}, {"", -1},
  };
  for (const auto& c : cases) {
    err_code = 0;
    EXPECT_EQ(chr_rpunc(c.text), c.pos) << c.text;
  }
}

// The order matters: the miss has to clear the code first, then the failing chradd plants an 8,
// and only a hit that leaves err_code alone lets that 8 survive to the last check.
TEST(GenstrinRpunc, HitKeepsErrCodeMissClearsIt) {
  err_code = UNTOUCHED;
  EXPECT_EQ(chr_rpunc("plain"), -1);
  EXPECT_EQ(err_code, 0);
  chradd(nullptr, 0, 'x');  // a failure to be kept
  EXPECT_EQ(err_code, 8);
  EXPECT_EQ(chr_rpunc("a b"), 1);
  EXPECT_EQ(err_code, 8);
}

// ---- Number text -----------------------------------------------------------

TEST(GenstrinNumbers, UitoaWritesPlainDigitsWithinSixBytes) {
  // Values such as 1001 and 10203 have zeros between other digits: dropping leading zeros must not
  // drop these, and 0 itself still needs one digit.
  const struct {
    uint16_t value;
    const char* text;
  } cases[] = {{0, "0"},       {7, "7"},       {10, "10"},       {100, "100"},     {1001, "1001"},
               {9999, "9999"}, {10000, "10000"}, {10203, "10203"}, {65535, "65535"}};
  for (const auto& c : cases) {
    GUARDED buf("", 5);  // 6 bytes in all
    err_code = UNTOUCHED;
    // The result is the number of digits without the terminator: 5 for 65535, whose text then
    // fills all six bytes.
    EXPECT_EQ(uitoa(c.value, buf.s()), static_cast<int16_t>(strlen(c.text)));
    EXPECT_EQ(buf.text(), c.text);
    EXPECT_EQ(err_code, 0);
    EXPECT_TRUE(buf.guard_intact()) << c.value;
  }
}

// Groups after the first are padded with zeros to three digits, so 1005 reads "1,005" and 1000001
// reads "1,000,001". The first group is not padded.
TEST(GenstrinNumbers, PrintNumberGroupsByThousandsWithinFourteenBytes) {
  const struct {
    uint32_t value;
    const char* text;
  } cases[] = {
      {0, "0"},
      {999, "999"},
      {1000, "1,000"},
      {1005, "1,005"},
      {999999, "999,999"},
      {1000000, "1,000,000"},
      {1000001, "1,000,001"},
      {999999999, "999,999,999"},
      {1000000000, "1,000,000,000"},
      {1002003004, "1,002,003,004"},
      {4294967295u, "4,294,967,295"},
  };
  for (const auto& c : cases) {
    // The largest value, "4,294,967,295", takes 13 characters, and its terminator the fourteenth
    // byte.
    GUARDED buf("", 13);  // 14 bytes in all
    err_code = UNTOUCHED;
    EXPECT_EQ(print_number(c.value, buf.s()), buf.s());
    EXPECT_EQ(buf.text(), c.text);
    EXPECT_EQ(err_code, 0);
    EXPECT_TRUE(buf.guard_intact()) << c.value;
  }
}

// ---- Copying ---------------------------------------------------------------

TEST(GenstrinCopy, StrcpyBCopiesExactlyCountBytes) {
  // Holds a zero in the middle and one byte more than is copied, so that both stopping early and
  // running over by one would show in dst.
  const char src[] = {'a', '\0', 'b', 'c', 'd'};
  char dst[6];
  memset(dst, '#', sizeof dst);
  err_code = UNTOUCHED;
  EXPECT_EQ(strcpy_b(dst, src, 4), dst);
  // The lengths are given explicitly because a string built from a bare pointer would end at the
  // zero at index 1 and compare just the first byte.
  EXPECT_EQ(std::string(dst, 6), std::string("a\0bc##", 6));  // no stop at 0, no terminator
  EXPECT_EQ(err_code, 0);

  // The count is signed, and zero or less means nothing to copy, which is still a success. Turned
  // into an unsigned size, -1 would become a huge length.
  for (int16_t count : {0, -1, INT16_MIN}) {
    memset(dst, '#', sizeof dst);
    err_code = UNTOUCHED;
    EXPECT_EQ(strcpy_b(dst, src, count), dst);
    EXPECT_EQ(std::string(dst, 6), "######");
    EXPECT_EQ(err_code, 0);
  }
}

// ---- Comparing -------------------------------------------------------------

TEST(GenstrinCompare, StrnicmpFoldsAsciiLettersOnly) {
  const struct {
    const char* a;
    const char* b;
    uint16_t count;
    // The exact difference of the folded bytes, not merely its sign. 0xFF weighs -1, so against
    // 0xFE it gives -1 - 254 = -255. 'a' against '[' gives 65 - 91 = -26; folding to lower case
    // would have given 97 - 91 = 6.
    int16_t result;
  } cases[] = {
      {"HeLLo", "hEllO", 20, 0},    // differ only in case, shorter than the count
      {"abc", "abd", 2, 0},         // differs beyond the count
      {"abc", "abd", 3, 'C' - 'D'},
      {"ab", "abc", 5, 0 - 'C'},    // proper prefix compares below
      {"abc", "ab", 5, 'C'},
      {"xyz", "abc", 0, 0},         // count 0: equal whatever the strings
      {"", "", 3, 0},
      {"a", "[", 1, 'A' - '['},     // folding is to upper case
      {"\xE4", "\xC4", 1, 0xE4 - 0xC4},  // no case beyond ASCII
      {"\xFF", "", 1, -1},          // 0xFF below the terminator
      {"\xFF", "\xFE", 1, -255},
      {"\xFE", "\xFF", 1, 255},
      {"\xFF\xFF", "\xFF\xFF", 2, 0},
  };
  for (const auto& c : cases) {
    err_code = UNTOUCHED;
    EXPECT_EQ(strnicmp(c.a, c.b, c.count), c.result) << c.a << " / " << c.b << " / " << c.count;
    EXPECT_EQ(err_code, 0);
  }
}

// The names strnicmp, strlwr and strupr reach this library's functions, not
// a C library's of the same name (whose folding and err_code differ).
TEST(GenstrinCompare, RunTimeNamesReachTheLibrary) {
  err_code = UNTOUCHED;
  EXPECT_LT(strnicmp("\xFF", "a", 1), 0);  // a C library compares 0xFF above
  EXPECT_EQ(err_code, 0);
  // An array, not a pointer to a literal, because both calls write into it. strlwr works on what
  // strupr left, so the order of the two expectations is part of the test.
  char text[] = "Ab\xC4\xE4\xFFz";
  err_code = UNTOUCHED;
  EXPECT_STREQ(strupr(text), "AB\xC4\xE4\xFFZ");
  EXPECT_STREQ(strlwr(text), "ab\xC4\xE4\xFFz");
  EXPECT_EQ(strlwr(nullptr), nullptr);
  EXPECT_EQ(err_code, UNTOUCHED);  // a stand-in that knew err_code would show here
}

// ---- Measuring multi-line text ---------------------------------------------

TEST(GenstrinMeasure, LinesWidthAndHeight) {
  const struct {
    const char* text;
    // first is the length up to the first line feed, width the longest line, height the line feeds
    // plus one. "a\n\nabcd\nab" gives 1, 4 and 4. A final line feed opens one more, empty line,
    // and a carriage return counts as a character of its line.
    uint16_t first, width, height;
  } cases[] = {
      {"", 0, 0, 1},          {"ab\nabcde", 2, 5, 2}, {"abcde\nab", 5, 5, 2},
      {"abc\n", 3, 3, 2},     {"\n", 0, 0, 2},        {"a\n\nabcd\nab", 1, 4, 4},
      {"one line", 8, 8, 1},  {"a\r\nbb", 2, 2, 2},
  };
  for (const auto& c : cases) {
    err_code = UNTOUCHED;
    EXPECT_EQ(m_strlen(c.text), c.first) << c.text;
    EXPECT_EQ(err_code, 0);
    err_code = UNTOUCHED;
    EXPECT_EQ(w_strlen(c.text), c.width) << c.text;
    EXPECT_EQ(err_code, 0);
    err_code = UNTOUCHED;
    EXPECT_EQ(w_strhgt(c.text), c.height) << c.text;
    EXPECT_EQ(err_code, 0);
  }
}

// ---- Null pointers ---------------------------------------------------------

TEST(GenstrinNull, EveryOperationAnswersCodeEightWithItsResult) {
  // The destination for the null source case, whose lambda captures it by reference and also
  // checks that "abc" is still in it.
  char buf[16] = "abc";
  const struct {
    const char* name;
    // The calls without a result return true here, so for them only err_code decides. For the
    // searches the lengths are those of a text that would match at 0, so -1 can come only from the
    // null.
    std::function<bool()> call;  // true when the result is the documented one
  } cases[] = {
      {"chradd", [] { chradd(nullptr, 0, 'x'); return true; }},
      {"chrdel", [] { chrdel(nullptr, 0); return true; }},
      {"chrcat", [] { chrcat(nullptr, 'x'); return true; }},
      {"chrdellast", [] { chrdellast(nullptr); return true; }},
      {"chr_rpunc", [] { return chr_rpunc(nullptr) == -1; }},
      {"uitoa", [] { return uitoa(5, nullptr) == -1; }},
      {"lstrip", [] { return lstrip(nullptr) == nullptr; }},
      {"rstrip", [] { return rstrip(nullptr) == nullptr; }},
      {"strprop", [] { return strprop(nullptr) == nullptr; }},
      {"print_number", [] { return print_number(5, nullptr) == nullptr; }},
      {"strcpy_b dst", [] { return strcpy_b(nullptr, "abc", 3) == nullptr; }},
      {"strcpy_b src", [&] { return strcpy_b(buf, nullptr, 3) == nullptr && !strcmp(buf, "abc"); }},
      {"strstr_b buf", [] { return strstr_b(nullptr, "a", 5, 1, 0) == -1; }},
      {"strstr_b pat", [] { return strstr_b("aaaaa", nullptr, 5, 1, 0) == -1; }},
      {"strstr_bi buf", [] { return strstr_bi(nullptr, "a", 5, 1, 0) == -1; }},
      {"strstr_bi pat", [] { return strstr_bi("aaaaa", nullptr, 5, 1, 0) == -1; }},
      {"strnicmp a", [] { return strnicmp(nullptr, "a", 1) == 0; }},
      {"strnicmp b", [] { return strnicmp("a", nullptr, 1) == 0; }},
      {"m_strlen", [] { return m_strlen(nullptr) == 0; }},
      {"w_strlen", [] { return w_strlen(nullptr) == 0; }},
      {"w_strhgt", [] { return w_strhgt(nullptr) == 0; }},
  };
  for (const auto& c : cases) {
    // Cleared before each call, so that an 8 cannot be left over from the case before.
    err_code = 0;
    EXPECT_TRUE(c.call()) << c.name;
    EXPECT_EQ(err_code, 8) << c.name;
  }
  // strlwr and strupr stand outside the table because they return null without reporting it,
  // leaving err_code as it was.
  err_code = UNTOUCHED;
  EXPECT_EQ(strlwr(nullptr), nullptr);
  EXPECT_EQ(strupr(nullptr), nullptr);
  EXPECT_EQ(err_code, UNTOUCHED);
}

// ---- Searching counted buffers ---------------------------------------------

using SEARCH = int32_t (*)(const char*, const char*, uint16_t, uint16_t, uint16_t);

// Passes data and length separately, so zero bytes take part in the search. The lengths are cut to
// 16 bits: buffer and pattern must each stay below 65536 bytes.
int32_t find(SEARCH search, const std::string& buf, const std::string& pat, uint16_t start = 0) {
  return search(buf.data(), pat.data(), static_cast<uint16_t>(buf.size()),
                static_cast<uint16_t>(pat.size()), start);
}

TEST(GenstrinSearch, StrstrBFindsLowestWholeMatch) {
  using namespace std::string_literals;
  // At 0 the pattern matches "aa" and fails on the third byte. A search that went on from there
  // instead of returning to 1 would miss the match.
  EXPECT_EQ(find(strstr_b, "aaab", "aab"), 1);  // starts inside an earlier partial match
  EXPECT_EQ(find(strstr_b, "abcabc", "abc", 1), 3);  // from start, not from 0
  EXPECT_EQ(find(strstr_b, "abcabc", "abc", 3), 3);
  EXPECT_EQ(find(strstr_b, "abcab", "abc", 1), -1);  // would end at the end index
  EXPECT_EQ(find(strstr_b, "x\0y\0z"s, "\0z"s), 3);  // 0 bytes are ordinary
  EXPECT_EQ(find(strstr_b, "aAbB", "Ab"), 1);
  EXPECT_EQ(find(strstr_b, "aAbB", "ab"), -1);
  // "cd" occupies indexes 2 and 3, so an end of 3 cuts it in half and an end of 4 just admits it.
  EXPECT_EQ(strstr_b("abcdef", "cd", 3, 2, 0), -1);  // must lie wholly before end
  EXPECT_EQ(strstr_b("abcdef", "cd", 4, 2, 0), 2);
}

// Several pairs here differ only in the bit 0x20 that separates upper from lower case: '@' and
// '`', '[' and '{', 0xDF and 0xFF. Folding by that bit alone would find "`{" at 0 instead of 2.
TEST(GenstrinSearch, StrstrBiMatchesAsciiCaseOnly) {
  using namespace std::string_literals;
  EXPECT_EQ(find(strstr_bi, "xxHeLLo", "hello"), 2);
  EXPECT_EQ(find(strstr_bi, "aaAB", "aab"), 1);
  EXPECT_EQ(find(strstr_bi, "@[`{", "`{"), 2);   // neighbours of the letters do not fold
  EXPECT_EQ(find(strstr_bi, "\xE4\xC4", "\xC4"), 1);
  EXPECT_EQ(find(strstr_bi, "\xDF\xFF", "\xFF"), 1);
  // Folded, the pattern also fits at 0, so the start of 1 is what makes 2 the right answer.
  EXPECT_EQ(find(strstr_bi, "a\0A\0"s, "A\0"s, 1), 2);
}

// Both searches share one contract: a match leaves err_code alone, and a miss of whatever kind
// sets it to 0. Each miss is therefore preceded by a value that is not 0.
TEST(GenstrinSearch, ErrCodeAndLimits) {
  for (SEARCH search : {strstr_b, strstr_bi}) {
    err_code = UNTOUCHED;
    EXPECT_EQ(search("abc", "b", 3, 1, 0), 1);
    EXPECT_EQ(err_code, UNTOUCHED);  // a match leaves it
    EXPECT_EQ(search("abc", "x", 3, 1, 0), -1);
    EXPECT_EQ(err_code, 0);
    err_code = UNTOUCHED;
    EXPECT_EQ(search("abc", "a", 3, 1, 3), -1);  // start at end
    EXPECT_EQ(err_code, 0);
    err_code = UNTOUCHED;
    // With start 5 and end 2 the remaining length would be negative; taken as an unsigned number
    // it would be huge, so the order has to be tested before subtracting.
    EXPECT_EQ(search("abc", "a", 2, 1, 5), -1);  // start above end
    EXPECT_EQ(err_code, 0);
    err_code = UNTOUCHED;
    EXPECT_EQ(search("abc", "abcd", 3, 4, 0), -1);  // longer than the buffer
    EXPECT_EQ(err_code, 0);
    // Our choice for the empty pattern: found at start while start is below end.
    err_code = UNTOUCHED;
    EXPECT_EQ(search("abc", "", 3, 0, 2), 2);
    EXPECT_EQ(err_code, UNTOUCHED);
    EXPECT_EQ(search("abc", "", 3, 0, 3), -1);
    EXPECT_EQ(err_code, 0);
  }
}

// The documented steps, word for word: the reference the fast search must
// agree with on every input.
int32_t stepwise_search(const char* buf, const char* pat, uint16_t end, uint16_t patlen,
                        uint16_t start, bool folded) {
  // Widened to int so that 0xFF can become -1, a value no other byte folds to. Letters go to upper
  // case, as the strnicmp results above require.
  const auto fold = [](char c) -> int {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u == 0xFF) return -1;
    return u >= 'a' && u <= 'z' ? u - 'a' + 'A' : u;
  };
  const auto equal = [&](char a, char b) {
    return folded ? fold(a) == fold(b) : a == b;
  };
  // Here i is the buffer position and j the number of pattern bytes matched so far. patlen must be
  // at least 1, because pat[0] is read before the length is looked at.
  int32_t i = start, j = 0;
  while (i < end) {
    if (equal(buf[i], pat[j])) {
      ++j;
      // The match ends at i, so it began patlen - 1 bytes earlier: "aab" in "aaab" ends at 3 and
      // yields 3 - 3 + 1 = 1.
      if (j == patlen) return i - patlen + 1;
    } else {
      // Goes back to where the failed attempt began; the increment below then moves one further.
      // For "aab" in "aaab" the mismatch at i = 2 with j = 2 returns to 0 and the next attempt
      // starts at 1.
      i -= j;
      j = 0;
    }
    ++i;
  }
  err_code = 0;
  return -1;
}

// Checks one buffer and pattern at every start and end against the steps;
// the buffer is copied to an exact-size block for each end and the pattern
// lives in one, so a read past either shows under AddressSanitizer.
void check_all_ranges(const std::string& buf, const std::string& pat, int* failures) {
  const uint16_t patlen = static_cast<uint16_t>(pat.size());
  const std::unique_ptr<char[]> exact_pat(new char[pat.size()]);
  memcpy(exact_pat.get(), pat.data(), pat.size());
  for (size_t end = 0; end <= buf.size(); ++end) {
    const std::unique_ptr<char[]> exact_buf(new char[end]);  // never null, even for 0
    memcpy(exact_buf.get(), buf.data(), end);
    // Runs one beyond end, so that start equal to end and start above end are both compared too.
    for (size_t start = 0; start <= end + 1; ++start) {
      for (bool folded : {false, true}) {
        const SEARCH fast = folded ? strstr_bi : strstr_b;
        err_code = UNTOUCHED;
        const int32_t want = stepwise_search(exact_buf.get(), exact_pat.get(), end, patlen,
                                             start, folded);
        // Saved before the reset, since the reference and the fast search report through the same
        // err_code.
        const uint16_t want_code = err_code;
        err_code = UNTOUCHED;
        const int32_t got = fast(exact_buf.get(), exact_pat.get(), end, patlen, start);
        if (got != want || err_code != want_code) {
          // Every disagreement is counted but just the first ten are printed. The counter belongs
          // to the caller, so this limit holds over all its buffers and patterns together.
          if (++*failures <= 10) {
            ADD_FAILURE() << (folded ? "strstr_bi" : "strstr_b") << " buf=\"" << buf
                          << "\" pat=\"" << pat << "\" start=" << start << " end=" << end
                          << ": got " << got << " (code " << err_code << "), want " << want
                          << " (code " << want_code << ")";
          }
        }
      }
    }
  }
}

// The alphabet must not be empty, or size() - 1 would wrap around. A length of 0 gives an empty
// text.
std::string random_text(std::mt19937& rng, const std::string& alphabet, size_t length) {
  std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
  std::string text;
  for (size_t i = 0; i < length; ++i) text += alphabet[pick(rng)];
  return text;
}

TEST(GenstrinSearch, FastSearchAgreesWithTheStepsOnGeneratedInputs) {
  using namespace std::string_literals;
  // Tiny alphabets make partial and overlapping matches frequent. The s suffix keeps the leading
  // zero bytes, which a plain literal conversion would take for the end.
  const std::string alphabets[] = {"a", "ab", "aA", "abc", "aAbB", "\0a"s, "\0\xFF"s, "\xFF\xDF"s,
                                   "@`aA"};
  // A fixed seed, so a failure comes back on the next run with the same standard library.
  std::mt19937 rng(19980519);
  std::uniform_int_distribution<size_t> buf_len(0, 28), pat_len(1, 8);
  int failures = 0;
  for (const std::string& alphabet : alphabets) {
    for (int round = 0; round < 40; ++round) {
      const std::string buf = random_text(rng, alphabet, buf_len(rng));
      for (int k = 0; k < 6; ++k) {
        const size_t len = pat_len(rng);
        std::string pat = random_text(rng, alphabet, len);
        // Every other pattern is cut from the buffer, because random ones of up to eight bytes
        // often do not occur and would mostly test misses. A buffer shorter than the pattern keeps
        // the random one.
        if (k % 2 == 0 && buf.size() >= len) {  // a piece of the buffer: sure to occur
          std::uniform_int_distribution<size_t> from(0, buf.size() - len);
          pat = buf.substr(from(rng), len);
        }
        check_all_ranges(buf, pat, &failures);
      }
    }
  }
  EXPECT_EQ(failures, 0);
}

// Longer periodic patterns with a twist, in buffers made of their repeats
// with scattered changes: the inputs where a shift can skip a match.
TEST(GenstrinSearch, FastSearchAgreesOnLongPeriodicPatterns) {
  std::mt19937 rng(1998);
  const std::string words[] = {"a", "ab", "aab", "abaab", "aAb"};
  int failures = 0;
  for (const std::string& word : words) {
    for (int round = 0; round < 12; ++round) {
      std::string pat;
      while (pat.size() < 20 + static_cast<size_t>(round)) pat += word;
      // Two rounds in three put a 'b' at round places before the last byte. For "a" in round 1
      // that is 21 letters with index 19 changed, so the repeats match for long before they fail.
      if (round % 3) pat[pat.size() - 1 - static_cast<size_t>(round) % pat.size()] = 'b';
      std::string buf;
      while (buf.size() < 90) buf += word;
      std::uniform_int_distribution<size_t> at(0, buf.size() - 1);
      // Changes none to three bytes, depending on the round. The third is 'B', which equals 'b'
      // for the folded search only.
      for (int k = 0; k < round % 4; ++k) buf[at(rng)] = "abB"[k % 3];
      check_all_ranges(buf, pat, &failures);
    }
  }
  EXPECT_EQ(failures, 0);
}

// Most attempts of the plain steps would match 29999 letters before failing on the 'b', about 900
// million comparisons for one miss. With a 'b' at 45000 the match must start at 45000 - 29999 =
// 15001, so a start of 15002 finds nothing.
TEST(GenstrinSearch, WorstCaseOfTheStepsAtFullSize) {
  const std::string pat = std::string(29999, 'a') + 'b';
  std::string buf(60000, 'a');
  EXPECT_EQ(find(strstr_b, buf, pat), -1);
  std::string upper(60000, 'A');
  EXPECT_EQ(find(strstr_bi, upper, pat), -1);
  buf[45000] = 'b';
  upper[45000] = 'B';
  EXPECT_EQ(find(strstr_b, buf, pat), 15001);
  EXPECT_EQ(find(strstr_bi, upper, pat), 15001);
  EXPECT_EQ(find(strstr_b, upper, pat), -1);
  EXPECT_EQ(find(strstr_b, buf, pat, 15002), -1);
}

// ---- Start-up ----------------------------------------------------------------

TEST(GenstrinStartup, ModuleIsRegistered) {
  // Nothing in this test registers the module, so its record has to be in the registry already
  // when the tests run.
  bool found = false;
  for (uint16_t i = 0; i < registry.num_programs; ++i) {
    const REG_PROGRAM* record = registry.get_program(i);
    // A missing record or name is skipped, as strcmp must not be given a null pointer.
    if (record && record->name && !strcmp(record->name, "GENSTRIN")) {
      found = true;
      EXPECT_STREQ(record->version, "0.2b");
    }
  }
  EXPECT_TRUE(found);
}

}  // namespace
