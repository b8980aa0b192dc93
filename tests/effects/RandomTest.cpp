// The process-wide generator: its known start of sequence and its range.
#include <gtest/gtest.h>

#include "engine/Random.h"

TEST(RandomTest, KnownSequenceFromStateOne) {
  ResetRandomForTest();
  const int first[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358, 26962, 24464};
  for (int expected : first) EXPECT_EQ(Random(), expected);
  // The state wraps modulo 2^32 and every draw stays in 0..32767.
  for (int i = 0; i < 100000; ++i) {
    int r = Random();
    ASSERT_GE(r, 0);
    ASSERT_LE(r, 32767);
  }
  ResetRandomForTest();
  EXPECT_EQ(Random(), 41);
}
