// GENUTIL: the character classes over every byte, the powers of two, sign,
// exchange, the month tables, max_string_length and AUTORUN_TYPE.
#include "genutil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "generr.h"

namespace {

// ---- Character classes -----------------------------------------------------

bool in(const std::string& members, int byte) {
  // Looks for a single char, so byte 0 is compared like the others and the string's own terminator
  // never counts as a member.
  return members.find(static_cast<char>(byte)) != std::string::npos;
}

// Each class against its member list, for all 256 bytes; none touches err_code.
TEST(GenutilClasses, MembersOverEveryByte) {
  using namespace std::string_literals;
  const std::string comment = ";#";
  const std::string punctuation = " -/\\";
  const std::string extpunct = " !\"'(),-.:;?[]`\xFC\xFD\xFE\xFF"s;
  // Guards the list itself: a hex escape swallows any hex digits that follow it, so a careless
  // edit could merge members. There are 15 ASCII characters and four high bytes.
  ASSERT_EQ(extpunct.size(), 19u);
  err_code = 77;
  for (int b = 0; b < 256; ++b) {
    // The same byte in both forms, as the first two classes are called with char and the other two
    // with unsigned char. Where char is signed, 0xFF arrives as -1 in one and 255 in the other.
    const char c = static_cast<char>(b);
    const unsigned char u = static_cast<unsigned char>(b);
    EXPECT_EQ(iscomment(c), in(comment, b) ? 1 : 0) << b;
    EXPECT_EQ(isprintable(c), b >= 0x20 && b <= 0x7E ? 1 : 0) << b;
    EXPECT_EQ(ispunctuation(u), in(punctuation, b) ? 1 : 0) << b;
    EXPECT_EQ(isextpunct(u), in(extpunct, b) ? 1 : 0) << b;
  }
  // Checked once after the loop, which is enough because a single call that set the code would
  // leave it changed.
  EXPECT_EQ(err_code, 77);
}

TEST(GenutilClasses, BoundariesThatMatter) {
  EXPECT_EQ(isprintable('\x7F'), 0);
  EXPECT_EQ(isprintable('\x80'), 0);
  EXPECT_EQ(isprintable('~'), 1);
  EXPECT_EQ(isextpunct(0xFF), 1);
  EXPECT_EQ(isextpunct('/'), 0);    // slash and backslash belong to ispunctuation only
  EXPECT_EQ(isextpunct('\\'), 0);
  EXPECT_EQ(isextpunct(0), 0);      // the terminator is no member
  EXPECT_EQ(ispunctuation('/'), 1);
}

// ---- Numeric utilities -----------------------------------------------------

TEST(GenutilNumeric, PowersOfTwo) {
  // The exponent is valid from 0 to 31 for powl2 and from 0 to 15 for pow2; outside that the
  // answer is 0. So 16 gives 65536 and 0. A bare shift by a negative count or by 32 would be
  // undefined.
  const struct {
    int16_t n;
    uint32_t wide;
    uint16_t narrow;
  } cases[] = {
      {0, 1, 1},
      {1, 2, 2},
      {15, 32768, 32768},
      {16, 65536, 0},
      {31, UINT32_C(0x80000000), 0},
      {32, 0, 0},
      {-1, 0, 0},
      {INT16_MIN, 0, 0},
      {INT16_MAX, 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(powl2(c.n), c.wide) << c.n;
    EXPECT_EQ(pow2(c.n), c.narrow) << c.n;
  }
}

TEST(GenutilNumeric, SignOfExtremes) {
  const struct {
    int16_t x, sign;
  } cases[] = {{INT16_MIN, -1}, {-1, -1}, {0, 0}, {1, 1}, {INT16_MAX, 1}};
  for (const auto& c : cases) EXPECT_EQ(sign(c.x), c.sign) << c.x;
}

TEST(GenutilNumeric, SwapExchanges) {
  const struct {
    int16_t a, b;
  } cases[] = {{3, 5}, {0, -1}, {INT16_MIN, INT16_MAX}, {7, 7}};
  // Works on copies because the table is const, and compares against the table afterwards. The
  // pair 7, 7 covers equal values, and the extremes cover the full 16-bit range.
  for (const auto& c : cases) {
    int16_t a = c.a, b = c.b;
    swap(a, b);
    EXPECT_EQ(a, c.b);
    EXPECT_EQ(b, c.a);
  }
}

// ---- Month names and globals -------------------------------------------------

TEST(GenutilMonths, BothTablesJanuaryFirst) {
  // The short names are not all three letters: June, July and Sept have four, so code that lays
  // them out cannot count on a fixed width. Index 0 is January.
  const char* const abr[12] = {"Jan", "Feb", "Mar",  "Apr", "May", "June",
                               "July", "Aug", "Sept", "Oct", "Nov", "Dec"};
  const char* const full[12] = {"January", "February", "March",     "April",
                                "May",     "June",     "July",      "August",
                                "September", "October", "November", "December"};
  for (int m = 0; m < 12; ++m) {
    EXPECT_STREQ(month_abr[m], abr[m]) << m;
    EXPECT_STREQ(months[m], full[m]) << m;
  }
  EXPECT_EQ(max_string_length, 101);
}

// ---- AUTORUN_TYPE --------------------------------------------------------------

int autorun_calls = 0;
// The counter has a constant initialiser, so it is 0 before any global's constructor runs and the
// call made at start-up is not wiped out.
void count_call() { ++autorun_calls; }

// A global one runs its function before main.
AUTORUN_TYPE counted_at_startup(count_call);

// The counter is never reset, so the first check relies on this test running once per process and
// on no other AUTORUN_TYPE using count_call before it.
TEST(GenutilAutorun, RunsItsFunctionOnceAndNullNothing) {
  EXPECT_EQ(autorun_calls, 1);  // the global above
  AUTORUN_TYPE once(count_call);
  EXPECT_EQ(autorun_calls, 2);
  AUTORUN_TYPE none(nullptr);
  EXPECT_EQ(autorun_calls, 2);
}

}  // namespace
