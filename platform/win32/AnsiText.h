// Windows-1252 (the ANSI code page of the player's texts) to UTF-8 and to wide characters,
// for the layer's message boxes, debug output and MultiByteToWideChar. Internal to the
// platform layers; the player itself only ever sees the bytes.
#pragma once

#include <string>
#include <string_view>

namespace win32 {

// Every byte maps to one code point; the five bytes Windows-1252 leaves undefined (0x81,
// 0x8D, 0x8F, 0x90, 0x9D) map to the C1 controls of the same value, as Windows does.
char32_t AnsiToCodePoint(unsigned char byte);
std::string AnsiToUtf8(std::string_view ansi);

}  // namespace win32
