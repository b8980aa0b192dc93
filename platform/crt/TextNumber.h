// Number conversions for every text the player reads (scripts, frame-sequence files, node
// property text). They read numbers as the original C runtime did for the decimal forms
// that content uses, but without its platform-dependent extras: no hexadecimal floats, no
// "inf"/"nan", no locale, and a 32-bit integer range on every platform.
//
// None of them needs a terminating zero: a view is read up to its end, or its first zero.
#pragma once

#include <cstdint>
#include <string_view>

// Leading white space (blank, \t, \n, \v, \f, \r) is skipped, then the longest prefix of the
// form [+-] (digits [. [digits]] | . digits) [(e|E) [+-] digits] is converted, correctly
// rounded, to double and then to float (overflow gives an infinity, underflow zero).
// No digits gives 0.0.
float TextToFloat(std::string_view text);
double TextToDouble(std::string_view text);

// Leading white space, [+-], decimal digits accumulated modulo 2^32, negated for '-'.
int32_t TextToInt(std::string_view text);

// The "%x" reading: leading white space, [+-], optional 0x or 0X, hexadecimal digits
// accumulated modulo 2^32 (only the low 32 bits of a longer number stay), negated modulo
// 2^32 for '-'. No digit gives 0.
uint32_t TextToHex(std::string_view text);
