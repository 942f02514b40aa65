#include "factor.h"

#include <charconv>
#include <cmath>
#include <string>
#include <system_error>

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The "C" locale's white space, which atof skips there.
bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

const char* skip_digits(const char* p) {
  while (is_digit(*p)) ++p;
  return p;
}

// The end of the unsigned decimal number at text, or text when none begins
// there. An exponent without digits is left off, as strtod leaves it.
const char* number_end(const char* text) {
  const char* p = skip_digits(text);
  bool has_digits = p != text;
  if (*p == '.') {
    const char* fraction = p + 1;
    p = skip_digits(fraction);
    has_digits = has_digits || p != fraction;
  }
  if (!has_digits) return text;
  if (*p == 'e' || *p == 'E') {
    const char* q = p + 1;
    if (*q == '+' || *q == '-') ++q;
    if (is_digit(*q)) p = skip_digits(q);
  }
  return p;
}

// The exponent's value, held within a bound far beyond any that double can
// reach, so that no digit string overflows it.
long long exponent_value(const char* p) {
  const bool negative = *p == '-';
  if (*p == '+' || *p == '-') ++p;
  long long value = 0;
  for (; is_digit(*p); ++p)
    if (value < 1000000000) value = value * 10 + (*p - '0');
  return negative ? -value : value;
}

// Whether a number that double cannot hold is too large rather than too
// small: its decimal order of magnitude, about 309 or beyond either way.
bool too_large(const char* number, const char* end) {
  const char* p = number;
  while (*p == '0') ++p;
  const char* integer_end = skip_digits(p);
  long long order = integer_end - p;
  p = integer_end;
  if (*p == '.') {
    const char* fraction = p + 1;
    p = fraction;
    while (*p == '0') ++p;
    if (order == 0) order = -(p - fraction);  // 0.00ddd lies below 1
    p = skip_digits(p);
  }
  if (p < end) order += exponent_value(p + 1);  // past the e
  return order > 0;
}

// The number text begins with, after white space; the end of it in end
// (text itself when none begins there).
double leading_number(const char* text, const char*& end) {
  while (is_space(*text)) ++text;
  const bool negative = *text == '-';
  if (*text == '+' || *text == '-') ++text;
  end = number_end(text);
  if (end == text) return 0.0;
  double value = 0.0;
  const std::from_chars_result result =
      std::from_chars(text, end, value, std::chars_format::general);
  if (result.ec == std::errc::result_out_of_range) value = too_large(text, end) ? HUGE_VAL : 0.0;
  return negative ? -value : value;
}

// The comma that stands where the number at text would have its point,
// between a digit and a digit ("1,5"), or null: many write the point so.
const char* decimal_comma(const char* text) {
  while (is_space(*text)) ++text;
  if (*text == '+' || *text == '-') ++text;
  const char* p = skip_digits(text);
  return p != text && *p == ',' && is_digit(p[1]) ? p : nullptr;
}

}  // namespace

float parse_factor(const char* text) {
  const char* end;
  const char* comma = decimal_comma(text);
  if (!comma) return static_cast<float>(leading_number(text, end));
  std::string pointed(text);
  pointed[static_cast<size_t>(comma - text)] = '.';
  return static_cast<float>(leading_number(pointed.c_str(), end));
}

bool parse_decimal(const char* text, double& value) {
  const char* end;
  value = leading_number(text, end);
  const char* digits = text;
  while (is_space(*digits)) ++digits;
  if (*digits == '+' || *digits == '-') ++digits;
  if (end == digits) return false;
  while (is_space(*end)) ++end;
  return *end == '\0';
}
