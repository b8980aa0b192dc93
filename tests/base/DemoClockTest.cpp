#include <gtest/gtest.h>

#include <base/DemoClock.h>

#include <cmath>

namespace {

constexpr int64_t kTicksPerMs = 10000;  // the performance counter runs at 10 MHz

TEST(DemoClock, ReadsMillisecondsSinceTheStart) {
  TestDemoClock clock;
  clock.SetTicks(123456789 * kTicksPerMs);
  StartDemoClock();
  EXPECT_EQ(g_perfFrequency, 10000000);
  EXPECT_EQ(GetDemoTime(), 0.0f);
  clock.AdvanceMs(1500);
  EXPECT_EQ(GetDemoTime(), 1500.0f);
  clock.SetTicks(clock.Ticks() + kTicksPerMs - 1);  // whole milliseconds only
  EXPECT_EQ(GetDemoTime(), 1500.0f);
  clock.SetTicks(clock.Ticks() + 1);
  EXPECT_EQ(GetDemoTime(), 1501.0f);
}

TEST(DemoClock, MillisecondCountWrapsIn32Bits) {
  TestDemoClock clock;
  // The millisecond count passes 2^32 after the start: the difference wraps back to small.
  clock.SetMs((int64_t(1) << 32) - 100);
  StartDemoClock();
  EXPECT_EQ(g_startTime, 0xFFFFFF9Cu);
  clock.AdvanceMs(250);
  EXPECT_EQ(GetDemoTime(), 250.0f);
  // A clock read before its origin is a huge unsigned count, never negative.
  clock.SetMs((int64_t(1) << 32) - 101);
  EXPECT_EQ(GetDemoTime(), 4294967295.0f);
  EXPECT_GT(GetDemoTime(), 0.0f);
}

TEST(DemoClock, RealCounterStartsAtZeroAndMoves) {
  StartDemoClock();
  float t = GetDemoTime();
  EXPECT_GE(t, 0.0f);
  EXPECT_LT(t, 1000.0f);
  EXPECT_FALSE(std::isnan(t));
}

}  // namespace
