#include "DemoClock.h"

LONGLONG g_perfFrequency = 0;
uint32_t g_startTime = 0;

namespace {
TestDemoClock* g_testClock = nullptr;

LONGLONG Counter() {
  if (g_testClock) return g_testClock->Ticks();
  LARGE_INTEGER c{};
  QueryPerformanceCounter(&c);
  return c.QuadPart;
}

LONGLONG Frequency() {
  LARGE_INTEGER f{};
  QueryPerformanceFrequency(&f);
  return f.QuadPart;
}

uint32_t NowMs() {
  // Multiplied without overflow trap: the counter in 100-ns ticks keeps c * 1000 in range for
  // decades of uptime, and a test counter past that wraps instead of being undefined.
  int64_t scaled = int64_t(uint64_t(Counter()) * 1000u);
  return uint32_t(uint64_t(scaled / g_perfFrequency));
}
}  // namespace

void StartDemoClock() {
  g_perfFrequency = Frequency();
  g_startTime = NowMs();
}

float GetDemoTime() {
  if (g_perfFrequency <= 0) return 0.0f;
  uint32_t d = NowMs() - g_startTime;
  return float(d);
}

TestDemoClock::TestDemoClock() { g_testClock = this; }
TestDemoClock::~TestDemoClock() {
  if (g_testClock == this) g_testClock = nullptr;
}

void TestDemoClock::SetMs(int64_t ms) { ticks_ = ms * (Frequency() / 1000); }
void TestDemoClock::AdvanceMs(int64_t ms) { ticks_ += ms * (Frequency() / 1000); }
