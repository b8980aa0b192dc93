// Random: the process-wide pseudo-random generator. It starts from state 1 and is never
// reseeded, so every run draws the same sequence (41, 18467, 6334, 26500, 19169, ...) and
// builds the same sprite clouds. Not thread-safe; not for anything that must be unpredictable.
#pragma once

#include <cstdint>

// The next value in 0..32767: state = state * 214013 + 2531011 (mod 2^32), then bits 16..30.
int Random();

// Test hook: puts the generator back to its start state.
void ResetRandomForTest();
