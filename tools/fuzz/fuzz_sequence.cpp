// libFuzzer target: a frame-sequence text through ParseFrameSequence and SequencePeriod, then
// the frame step walked through the frames at a few script times (inside, past and before
// the loop, NaN and infinities).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

#include "media/FrameSequence.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::vector<SequenceEntry> entries = ParseFrameSequence(text);
  if (entries.empty()) return 0;
  const float period = SequencePeriod(entries);
  std::vector<float> times;
  for (const SequenceEntry& e : entries) times.push_back(e.time);
  const float inf = std::numeric_limits<float>::infinity();
  const float probes[] = {0.0f, 1.0f, 40.0f, 999.0f, 1.0e6f, -1.0f, -inf, inf, std::nanf(""),
                          entries.back().time, period};
  size_t current = 0;
  for (float t : probes) {
    for (int step = 0; step < 4; ++step) {
      current = SequenceFrameStep(times, current, period, t);
      if (current >= times.size()) __builtin_trap();  // a frame that does not exist
    }
  }
  return 0;
}
