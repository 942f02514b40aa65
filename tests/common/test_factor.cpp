// The factor's reading: the leading decimal number of an argument, the same
// on every system, and the value atof gives wherever the C libraries agree.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

#include "factor.h"

namespace {

const float INF = std::numeric_limits<float>::infinity();

// Bit for bit, so that -0 is not 0.
uint32_t bits(float f) { return std::bit_cast<uint32_t>(f); }

struct CASE {
  std::string text;
  float factor;
  bool decimal;  // atof reads the same number everywhere
};

const std::string ZEROS(400, '0');

const CASE CASES[] = {
    {"1.5", 1.5f, true},
    {".5", 0.5f, true},
    {"5.", 5.0f, true},
    {"1e1", 10.0f, true},
    {"2.5E-1", 0.25f, true},
    {"1e+2", 100.0f, true},
    {"1e", 1.0f, true},  // an exponent without digits is not part of the number
    {"1e+", 1.0f, true},
    {"1e-x", 1.0f, true},
    {"-2", -2.0f, true},
    {"+1.5", 1.5f, true},
    {" 1.5", 1.5f, true},
    {"\t\n\v\f\r 1.5", 1.5f, true},
    {"1.5abc", 1.5f, true},
    {"1.5.5", 1.5f, true},
    {"1e1.5", 10.0f, true},
    {"0.1", 0.1f, true},
    {"1.2", 1.2f, true},
    {"3.14159265358979323846264338327950288", 3.14159265f, true},
    {"1.7976931348623157e308", INF, true},
    {"abc", 0.0f, true},
    {"", 0.0f, true},
    {".", 0.0f, true},
    {".e1", 0.0f, true},
    {"-", 0.0f, true},
    {"+-1", 0.0f, true},
    {"- 1", 0.0f, true},
    {"-0", -0.0f, true},
    {"1e99", INF, true},  // beyond single precision
    {"1e-50", 0.0f, true},
    {"1e400", INF, true},  // beyond double precision
    {"-1e400", -INF, true},
    {"1e-400", 0.0f, true},
    {"-1e-400", -0.0f, true},
    {"1e99999999999999999999999999999", INF, true},
    {"1e-99999999999999999999999999999", 0.0f, true},
    {"0e99999999999999999999999999999", 0.0f, true},
    {"1" + ZEROS + "e-400", 1.0f, true},
    {"0." + ZEROS + "1e401", 1.0f, true},
    {std::string(5000, '7'), INF, true},
    {"0." + std::string(5000, '0') + "1", 0.0f, true},
    {"1." + std::string(5000, '9'), 2.0f, true},
    // What glibc's atof reads besides, and msvcrt's does not.
    {"0x2", 0.0f, false},
    {"0X1p3", 0.0f, false},
    {"inf", 0.0f, false},
    {"-inf", 0.0f, false},
    {"infinity", 0.0f, false},
    {"nan", 0.0f, false},
    {"-nan", 0.0f, false},
    {"nan(1)", 0.0f, false},
};

TEST(ParseFactor, LeadingDecimalNumber) {
  for (const CASE& c : CASES) {
    SCOPED_TRACE(c.text.substr(0, 40));
    EXPECT_EQ(bits(parse_factor(c.text.c_str())), bits(c.factor)) << parse_factor(c.text.c_str());
  }
}

TEST(ParseFactor, AsAtofWhereTheLibrariesAgree) {
  for (const CASE& c : CASES) {
    if (!c.decimal) continue;
    SCOPED_TRACE(c.text.substr(0, 40));
    EXPECT_EQ(bits(parse_factor(c.text.c_str())), bits(static_cast<float>(atof(c.text.c_str()))));
  }
}

// A comma between two digits is the number's point, as many write it; any
// other comma ends the number, as any other character does.
TEST(ParseFactor, ADecimalComma) {
  const struct {
    const char* text;
    float factor;
  } cases[] = {
      {"1,5", 1.5f},     {"2,25x", 2.25f},  {" -0,5", -0.5f},   {"+1,5", 1.5f},
      {"1,5e1", 15.0f},  {"12,5", 12.5f},   {"1,5,5", 1.5f},    {"1,000,000", 1.0f},
      {"1.5,3", 1.5f},   {",5", 0.0f},      {"1,", 1.0f},       {"1,x5", 1.0f},
      {"1,,5", 1.0f},    {"1 ,5", 1.0f},    {"1, 5", 1.0f},     {"1,.5", 1.0f},
      {"1e1,5", 10.0f},  {"-,5", 0.0f},     {".5,5", 0.5f},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(bits(parse_factor(c.text)), bits(c.factor)) << "'" << c.text << "'";
  }
  double value = 0;
  EXPECT_FALSE(parse_decimal("1,5", value));  // the lock's wait takes a point only
}

// A whole text that is one such number, blanks around it allowed, as the
// lock's wait is read.
TEST(ParseDecimal, OneNumberAndNothingElse) {
  struct DECIMAL {
    const char* text;
    bool number;
    double value;
  };
  const DECIMAL cases[] = {
      {"1", true, 1},     {" 1", true, 1},    {"1 ", true, 1},  {"\t2.5\n", true, 2.5},
      {"-3", true, -3},   {"1e1", true, 10},  {"0x2", false, 0}, {"1s", false, 0},
      {"", false, 0},     {" ", false, 0},    {"-", false, 0},   {"inf", false, 0},
      {"nan", false, 0},  {"1 2", false, 0},
  };
  for (const DECIMAL& c : cases) {
    double value = -1;
    EXPECT_EQ(parse_decimal(c.text, value), c.number) << "'" << c.text << "'";
    if (c.number) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
}

}  // namespace
