/*
 * Checks the text-to-number functions against tables of input and expected value. Leading blanks
 * are skipped, reading stops at the first character that does not fit, and text without a number
 * gives zero.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "TextNumber.h"

TEST(TextNumber, FloatForms) {
  struct Case {
    std::string text;
    float expected;
  } cases[] = {
      {"1.5", 1.5f},        {"  \t-2.25xyz", -2.25f}, {"+3", 3.0f},        {".5", 0.5f},
      {"5.", 5.0f},         {"1e3", 1000.0f},        {"1E-2", 0.01f},      {"2e", 2.0f},
      {"2e+", 2.0f},        {"-.", 0.0f},            {"", 0.0f},           {"abc", 0.0f},
      {"0x10", 0.0f},       {"inf", 0.0f},           {"nan", 0.0f},        {"1,5", 1.0f},
      {"0.1", 0.1f},        {"3.4028235e38", 3.4028235e38f},              {"1e-50", 0.0f},
      {std::string("7\0" "9", 3), 7.0f},
  };
  for (const Case& c : cases) EXPECT_EQ(TextToFloat(c.text), c.expected) << c.text;
  EXPECT_TRUE(std::isinf(TextToFloat("1e999")));
  EXPECT_LT(TextToFloat("-1e999"), 0.0f);
  EXPECT_TRUE(std::isinf(TextToFloat("3.5e38")));
  // Negative zero compares equal to zero, so only the sign bit can tell them apart.
  EXPECT_TRUE(std::signbit(TextToFloat("-0")));
  // Correct rounding of a long decimal that C runtimes have misread.
  EXPECT_EQ(TextToDouble("2.2250738585072011e-308"), 2.2250738585072011e-308);
}

// Values keep their low 32 bits: 4294967297 is 2^32 + 1 and gives 1, while -2147483649 wraps round
// to INT32_MAX.
TEST(TextNumber, IntegerWrapsModulo2To32) {
  struct Case {
    std::string text;
    int32_t expected;
  } cases[] = {
      {"42", 42},   {"  -17", -17},         {"+8x", 8},         {"4294967297", 1},
      {"", 0},      {"x1", 0},              {"2147483648", INT32_MIN},
      {"-2147483649", INT32_MAX},           {"1.9", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(TextToInt(c.text), c.expected) << c.text;
}

// Nine digits overflow by dropping the top one, so "123456789" becomes 0x23456789, and a minus
// sign negates modulo 2^32.
TEST(TextNumber, HexReading) {
  struct Case {
    std::string text;
    uint32_t expected;
  } cases[] = {
      {"ff", 0xFFu},          {"0xFF00ff00", 0xFF00FF00u}, {"0X1a", 0x1Au},  {"-1", 0xFFFFFFFFu},
      {"123456789", 0x23456789u}, {"", 0u},                {"g", 0u},         {" \t+10", 0x10u},
      {"0x", 0u},
  };
  for (const Case& c : cases) EXPECT_EQ(TextToHex(c.text), c.expected) << c.text;
}
