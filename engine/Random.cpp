/*
 * Advances one shared 32-bit state by a linear congruential step per draw.
 */
#include "engine/Random.h"

namespace {
uint32_t state = 1;
}

int Random() {
  state = state * 214013u + 2531011u;
  // From state 1 the step gives 2745024, and shifting out 16 bits leaves 41.
  return static_cast<int>((state >> 16) & 0x7FFFu);
}

void ResetRandomForTest() { state = 1; }
