/*
 * Checks how a frame sequence text becomes a list of times and file names, how long one loop
 * lasts, and which frame a draw shows. Times are in milliseconds, and most are compared for exact
 * float equality. The stepping test feeds each returned frame index into the next call, so its
 * expected values depend on the order of the draws.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "media/FrameSequence.h"

namespace {

struct ParseCase {
  const char* name;
  std::string text;
  std::vector<SequenceEntry> frames;
};

}  // namespace

TEST(FrameSequence, ParsesBothForms) {
  const float step25 = 1000.0f / 25.0f;
  // The first non-empty line picks the form. A lone CR counts as such a line, so the "fps = 25"
  // after it is read as a timed entry: "fps" gives time 0 and "=" becomes the file name. In "fps =
  // 20 = 5" the rate is 20, hence the 50 ms step.
  const ParseCase cases[] = {
      {"fps form", "fps = 25\na.png\nb.png\nc.png\n", {{0.0f, "a.png"}, {step25, "b.png"}, {step25 + step25, "c.png"}}},
      {"upper case, no spaces", "FPS=10\r\nx.png\r\ny.png", {{0.0f, "x.png"}, {100.0f, "y.png"}}},
      {"fps name keeps spaces", "fps=10\nintro 01.png\n", {{0.0f, "intro 01.png"}}},
      {"rate ends at a second =", "fps = 20 = 5\na\nb", {{0.0f, "a"}, {50.0f, "b"}}},
      {"timed form", "0 a.png\n100\tb.png extra\n", {{0.0f, "a.png"}, {100.0f, "b.png"}}},
      {"timed time only", "250\n", {{250.0f, ""}}},
      {"comments and LF runs", "\n\n# remark\n0 a\n\n\n# x\n10 b\n", {{0.0f, "a"}, {10.0f, "b"}}},
      {"leading LFs keep the fps form", "\n\nfps=10\na\nb", {{0.0f, "a"}, {100.0f, "b"}}},
      {"CR LF blank first line makes a timed file", "\r\nfps = 25\n0 a\n",
       {{0.0f, "="}, {0.0f, "a"}}},
      {"comment first line makes a timed file", "# hi\nfps=25\n", {{0.0f, ""}}},
      {"tabs are kept by the line trim", "\t5\tname\n", {{5.0f, "name"}}},
      {"only separators is skipped", "0 a\n \t \n", {{0.0f, "a"}}},
      {"text ends at a zero byte", std::string("0 a\n10 b\0" "\n20 c\n", 16), {{0.0f, "a"}, {10.0f, "b"}}},
      {"empty", "", {}},
      {"fps without frames", "fps=25\n", {}},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<SequenceEntry> got = ParseFrameSequence(c.text);
    // The loop indexes both lists, so a wrong count has to stop the test first.
    ASSERT_EQ(got.size(), c.frames.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].time, c.frames[i].time) << i;
      EXPECT_EQ(got[i].file, c.frames[i].file) << i;
    }
  }
}

TEST(FrameSequence, FpsTimesAreRepeatedSinglePrecisionSums) {
  std::string text = "fps=30\n";
  for (int i = 0; i < 40; ++i) text += "f.png\n";
  std::vector<SequenceEntry> got = ParseFrameSequence(text);
  ASSERT_EQ(got.size(), 40u);
  float t = 0.0f;
  for (int i = 0; i < 40; ++i) {
    EXPECT_EQ(got[size_t(i)].time, t);
    // Rounding errors build up with each addition, so computing i * step instead would not match
    // bit for bit.
    t = t + 1000.0f / 30.0f;
  }
}

TEST(FrameSequence, FpsWithoutEqualsPutsLaterFramesAtInfinity) {
  std::vector<SequenceEntry> got = ParseFrameSequence("fps 10\na\nb\n");
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].time, 0.0f);
  // With no rate after "=" the step is infinite: the first frame keeps time 0, the second never
  // comes due, and the period is infinite too.
  EXPECT_TRUE(std::isinf(got[1].time));
  EXPECT_TRUE(std::isinf(SequencePeriod(got)));
}

// The period is the last time multiplied by (n + 1) / n: three frames ending at 80 give 80 * 4 /
// 3, two ending at 100 give 150. The last line counts even when an earlier one has a larger time,
// as with 300 before 100.
TEST(FrameSequence, PeriodUsesTheLastLineTime) {
  EXPECT_FLOAT_EQ(SequencePeriod({{0, "a"}, {40, "b"}, {80, "c"}}), 80.0f * 4.0f / 3.0f);
  EXPECT_EQ(SequencePeriod({{0, "a"}, {100, "b"}}), 150.0f);
  EXPECT_EQ(SequencePeriod({{300, "a"}, {100, "b"}}), 150.0f);
  EXPECT_EQ(SequencePeriod({}), 0.0f);
}

// Walks the step through a list of draw times and returns the frame shown after each.
static std::vector<size_t> Walk(const std::vector<float>& times, float period, const std::vector<float>& draws) {
  std::vector<size_t> shown;
  // Starts on the first frame and carries the index from draw to draw.
  size_t current = 0;
  for (float t : draws) {
    current = SequenceFrameStep(times, current, period, t);
    shown.push_back(current);
  }
  return shown;
}

// The result depends on the previous frame as well as on the time. In the first case, 250 and 400
// both reduce to 100 with period 150, yet the first moves from frame 0 to 1 and the second from
// frame 1 back to 0.
TEST(FrameSequence, FrameStepRules) {
  struct Case {
    const char* name;
    std::vector<float> times;
    float period;
    std::vector<float> draws;
    std::vector<size_t> shown;
  } cases[] = {
      {"two timed frames loop", {0, 100}, 150, {0, 99, 100, 149, 150, 249, 250, 400}, {0, 0, 1, 1, 0, 0, 1, 0}},
      {"fps three frames", {0, 40, 80}, 80.0f * 4 / 3, {10, 40, 79, 80, 106, 107, 120}, {0, 1, 1, 2, 2, 0, 0}},
      {"one step per draw catches up", {0, 10, 20, 30}, 40, {35, 35, 35, 35}, {1, 2, 3, 3}},
      {"zero period never steps", {0}, 0, {0, 5, 1e9f}, {0, 0, 0}},
      {"negative period never steps", {0, 10}, -5, {20, 30}, {0, 0}},
      {"NaN period never steps", {0, 10}, NAN, {20, 30}, {0, 0}},
      {"infinite period shows the first frame", {0, INFINITY}, INFINITY, {10, 1e30f}, {0, 0}},
      {"huge time is reduced exactly", {0, 100}, 150, {150.0f * 1e6f + 120.0f}, {1}},
      // Where subtracting the period no longer changes the time: the exact remainders of
      // 1e20f and 1e21f by 0.0015f are 0.0013922 (past 0.001f) and 0.0004222 (not past it).
      {"time past float steps", {0, 0.001f}, 0.0015f, {1e20f, 1e21f}, {1, 0}},
      {"NaN time changes nothing", {0, 10}, 20, {NAN}, {0}},
      {"times out of order", {50, 10}, 15, {12, 12, 0}, {1, 1, 1}},
  };
  // A call moves at most one frame, so four draws at 35 show 1, 2, 3, 3. In the huge time case,
  // floats near 1.5e8 are 16 apart and the sum rounds to 150000128; its remainder by 150 is 128,
  // past the second frame's start at 100.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Walk(c.times, c.period, c.draws), c.shown);
  }
}
