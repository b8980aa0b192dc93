#include "TextNumber.h"

#include <cfloat>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <string>

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The text up to its first zero byte, without leading white space.
std::string_view Prepare(std::string_view t) {
  size_t z = t.find('\0');
  if (z != std::string_view::npos) t = t.substr(0, z);
  size_t i = 0;
  while (i < t.size() && IsSpace(t[i])) ++i;
  return t.substr(i);
}

}  // namespace

double TextToDouble(std::string_view text) {
  std::string_view t = Prepare(text);
  size_t i = 0;
  bool negative = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
  const size_t numberStart = i;
  size_t intDigits = 0, fracDigits = 0;
  while (i < t.size() && IsDigit(t[i])) ++i, ++intDigits;
  if (i < t.size() && t[i] == '.') {
    size_t j = i + 1;
    while (j < t.size() && IsDigit(t[j])) ++j, ++fracDigits;
    if (intDigits > 0 || fracDigits > 0) i = j;
  }
  if (intDigits == 0 && fracDigits == 0) return 0.0;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    size_t j = i + 1;
    if (j < t.size() && (t[j] == '+' || t[j] == '-')) ++j;
    if (j < t.size() && IsDigit(t[j])) {
      while (j < t.size() && IsDigit(t[j])) ++j;
      i = j;
    }
  }
  std::string_view number = t.substr(numberStart, i - numberStart);
  double value = 0.0;
  auto r = std::from_chars(number.data(), number.data() + number.size(), value, std::chars_format::general);
  if (r.ec == std::errc::result_out_of_range) {
    // from_chars leaves the value alone on overflow and underflow; the C locale's strtod
    // gives the IEEE answer (an infinity, or zero or a denormal).
    static locale_t cLocale = newlocale(LC_ALL_MASK, "C", nullptr);
    std::string copy(number);
    value = strtod_l(copy.c_str(), nullptr, cLocale);
  }
  return negative ? -value : value;
}

float TextToFloat(std::string_view text) {
  double d = TextToDouble(text);
  // A double past the largest float (after rounding) becomes an infinity, as the hardware
  // conversion does; the explicit test keeps the cast inside the float range.
  const double limit = 0x1.ffffffp+127;
  if (d >= limit) return INFINITY;
  if (d <= -limit) return -INFINITY;
  return static_cast<float>(d);
}

int32_t TextToInt(std::string_view text) {
  std::string_view t = Prepare(text);
  size_t i = 0;
  bool negative = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
  uint32_t v = 0;
  while (i < t.size() && IsDigit(t[i])) v = v * 10u + uint32_t(t[i++] - '0');
  if (negative) v = 0u - v;
  return static_cast<int32_t>(v);
}

uint32_t TextToHex(std::string_view text) {
  std::string_view t = Prepare(text);
  size_t i = 0;
  bool negative = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
  if (i + 1 < t.size() && t[i] == '0' && (t[i + 1] == 'x' || t[i + 1] == 'X')) i += 2;
  uint32_t v = 0;
  for (; i < t.size(); ++i) {
    char c = t[i];
    uint32_t d;
    if (IsDigit(c)) d = uint32_t(c - '0');
    else if (c >= 'a' && c <= 'f') d = uint32_t(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') d = uint32_t(c - 'A' + 10);
    else break;
    v = (v << 4) | d;
  }
  return negative ? 0u - v : v;
}
