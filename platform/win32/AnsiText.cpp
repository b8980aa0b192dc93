/*
 * Converts single-byte Windows-1252 text to UTF-8: each byte becomes a code point, through the
 * table for 0x80 to 0x9F, and is then written as one to three bytes.
 */
#include "AnsiText.h"

namespace win32 {

namespace {
// 0x80..0x9F; the rest of the code page equals Latin-1.
constexpr char16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};
}  // namespace

char32_t AnsiToCodePoint(unsigned char byte) {
  if (byte >= 0x80 && byte < 0xA0) return kHigh[byte - 0x80];
  return byte;
}

std::string AnsiToUtf8(std::string_view ansi) {
  std::string out;
  // A minimum only, since bytes from 0x80 up take two or three.
  out.reserve(ansi.size());
  for (char c : ansi) {
    char32_t cp = AnsiToCodePoint(static_cast<unsigned char>(c));
    if (cp < 0x80) {
      out += char(cp);
    } else if (cp < 0x800) {
      // 0xE9 gives C3 A9.
      out += char(0xC0 | (cp >> 6));
      out += char(0x80 | (cp & 0x3F));
    } else {
      // Only table values reach this, all below 0x10000, so three bytes suffice: 0x80 maps to
      // 0x20AC, written E2 82 AC.
      out += char(0xE0 | (cp >> 12));
      out += char(0x80 | ((cp >> 6) & 0x3F));
      out += char(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

}  // namespace win32
