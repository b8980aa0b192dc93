// The demo clock: milliseconds since the end of start-up, read from the performance counter.
// The entry module starts it once the script is loaded; the sequencer reads it before every
// item. Tests drive it with a TestDemoClock in place of the performance counter.
#pragma once

#include <windows.h>

#include <cstdint>

extern LONGLONG g_perfFrequency;  // performance-counter ticks per second, 0 before the start
extern uint32_t g_startTime;      // the clock origin in milliseconds (low 32 bits)

// Reads the counter frequency and sets the origin to now, so the clock reads 0 from here.
void StartDemoClock();

// Milliseconds since the origin: (counter * 1000) / frequency in signed 64-bit arithmetic,
// its low 32 bits minus the origin (wrapping), as an unsigned number converted to float.
// 0 before StartDemoClock.
float GetDemoTime();

// For tests: while an object of this class exists, the clock reads its counter (ticks at the
// performance-counter frequency) instead of the performance counter. One at a time.
class TestDemoClock {
 public:
  TestDemoClock();  // counter 0
  ~TestDemoClock();
  TestDemoClock(const TestDemoClock&) = delete;
  TestDemoClock& operator=(const TestDemoClock&) = delete;

  void SetTicks(LONGLONG ticks) { ticks_ = ticks; }
  LONGLONG Ticks() const { return ticks_; }
  // Sets or moves the counter by whole milliseconds (at the performance-counter frequency).
  void SetMs(int64_t ms);
  void AdvanceMs(int64_t ms);

 private:
  LONGLONG ticks_ = 0;
};
