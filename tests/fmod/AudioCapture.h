// Test helpers for sound output: run the sound layer on SDL's disk driver, read back what
// was mixed, and find in it where sound starts and stops and which point of a test tone
// is playing. Shared by the sound-layer and music-player tests.
#pragma once

#include "tone/ToneWriter.h"

#include <gtest/gtest.h>

#include <fmod.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace audiotest {

constexpr int kRate = 44100;

// A fresh directory for one test's files, removed with everything in it at the end.
class TempDir {
 public:
  TempDir() {
    std::string templ = "/tmp/demo-audio-XXXXXX";
    EXPECT_NE(mkdtemp(templ.data()), nullptr);
    path_ = templ;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
 private:
  std::string path_;
};

// Wall-clock milliseconds since construction (or Restart). Durations heard in a capture are
// compared with these, not with the delays asked for: a loaded machine oversleeps.
class Stopwatch {
 public:
  Stopwatch() { Restart(); }
  void Restart() { start_ = std::chrono::steady_clock::now(); }
  double Ms() const {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start_).count();
  }
 private:
  std::chrono::steady_clock::time_point start_;
};

inline void SetEnv(const char* name, const std::string& value) { setenv(name, value.c_str(), 1); }

// Points SDL's audio at the disk driver writing to dir/name.raw; the file holds the mixed
// output (stereo, signed 16-bit, 44100 Hz) from FSOUND_Init to FSOUND_Close, paced at
// wall-clock speed. Set before FSOUND_Init.
class DiskCapture {
 public:
  DiskCapture(const std::string& dir, const std::string& name) : path_(dir + "/" + name + ".raw") {
    SetEnv("SDL_AUDIODRIVER", "disk");
    SetEnv("SDL_DISKAUDIOFILE", path_);
    std::remove(path_.c_str());
  }
  ~DiskCapture() {
    SetEnv("SDL_AUDIODRIVER", "dummy");
    unsetenv("SDL_DISKAUDIOFILE");
    std::remove(path_.c_str());
  }
  // Closes the sound layer and notes how far the device's output fell behind the wall clock
  // since this object was made (the disk driver sleeps a period after each write, so on a
  // loaded machine it writes less than real time). Durations heard may be short by that much.
  void Close() {
    FSOUND_Close();
    const double wall = clock_.Ms();
    lagMs_ = std::max(0.0, wall - double(Left().size()) * 1000.0 / kRate);
  }
  double LagMs() const { return lagMs_; }
  // The left channel of everything written (read after FSOUND_Close).
  std::vector<int16_t> Left(std::vector<int16_t>* right = nullptr) const {
    std::vector<int16_t> left;
    FILE* f = std::fopen(path_.c_str(), "rb");
    if (!f) return left;
    int16_t frame[2];
    while (std::fread(frame, sizeof frame, 1, f) == 1) {
      left.push_back(frame[0]);
      if (right) right->push_back(frame[1]);
    }
    std::fclose(f);
    return left;
  }
 private:
  std::string path_;
  Stopwatch clock_;
  double lagMs_ = 0;
};

// A duration heard against the wall-clock time it should have lasted, within 50 ms (a
// change is heard from the next 40 ms period on) plus the device's lag (a late period
// delays the changes made during it).
#define EXPECT_HEARD_FOR(heardMs, wallMs, capture) \
  EXPECT_NEAR((heardMs), (wallMs), 50.0 + (capture).LagMs())

// The device writes whole periods of 1764 frames (40 ms), and every change made by a call
// (start, stop, volume) takes effect at a period's start. Runs of periods at one level.
constexpr size_t kPeriod = 1764;
struct LevelRun {
  size_t begin, end;  // samples
  double rms;
};
// The runs of equal level (within 5 %) among the whole periods of [begin, end).
inline std::vector<LevelRun> LevelRuns(const std::vector<int16_t>& x, size_t begin, size_t end) {
  std::vector<LevelRun> runs;
  for (size_t p = (begin + kPeriod - 1) / kPeriod * kPeriod; p + kPeriod <= end; p += kPeriod) {
    double sum = 0;
    for (size_t i = p; i < p + kPeriod; ++i) sum += double(x[i]) * x[i];
    const double rms = std::sqrt(sum / kPeriod);
    if (!runs.empty() && std::fabs(rms - runs.back().rms) <= 0.05 * runs.back().rms) {
      const double n = double(runs.back().end - runs.back().begin) / kPeriod;
      runs.back().rms = (runs.back().rms * n + rms) / (n + 1);
      runs.back().end = p + kPeriod;
    } else {
      runs.push_back({p, p + kPeriod, rms});
    }
  }
  return runs;
}

// A stretch of sound: [begin, end) in samples, bounded by at least gap exact zeros (or the
// ends of the capture). Mixed silence is exact zero; a decoded tone never holds 10 ms of it.
struct Burst {
  size_t begin, end;
  double Ms() const { return (end - begin) * 1000.0 / kRate; }
};
inline std::vector<Burst> FindBursts(const std::vector<int16_t>& x, size_t gap = kRate / 100) {
  std::vector<Burst> bursts;
  size_t i = 0;
  while (i < x.size()) {
    while (i < x.size() && x[i] == 0) ++i;
    if (i == x.size()) break;
    const size_t begin = i;
    size_t zeros = 0, end = i;
    for (; i < x.size() && zeros < gap; ++i) {
      if (x[i] != 0) { zeros = 0; end = i + 1; }
      else ++zeros;
    }
    bursts.push_back({begin, end});
  }
  return bursts;
}

inline double Rms(const std::vector<int16_t>& x, size_t begin, size_t end) {
  double sum = 0;
  for (size_t i = begin; i < end && i < x.size(); ++i) sum += double(x[i]) * x[i];
  return end > begin ? std::sqrt(sum / double(end - begin)) : 0.0;
}

// Which point of the tone (in ms) the captured samples from index on play: the offset,
// searched within +-searchMs of expectedMs in whole samples, where a window of the capture
// matches the tone best (normalised correlation). The sweep makes the best match unique.
inline double TonePositionMs(const std::vector<int16_t>& x, size_t index, const ToneSpec& tone,
                             double expectedMs, double searchMs = 60.0, double* match = nullptr) {
  const size_t window = 4096;
  if (index + window > x.size()) return -1e9;
  const long center = std::lround(expectedMs * kRate / 1000.0);
  const long span = std::lround(searchMs * kRate / 1000.0);
  double xx = 0;
  for (size_t i = 0; i < window; ++i) xx += double(x[index + i]) * x[index + i];
  const long first = center - span;
  std::vector<double> y(size_t(2 * span + 1) + window);
  for (size_t k = 0; k < y.size(); ++k) y[k] = ToneValue(tone, double(first + long(k)) / kRate);
  double yy = 0;
  for (size_t i = 0; i < window; ++i) yy += y[i] * y[i];
  double best = -2;
  long bestLag = center;
  for (size_t k = 0; k <= size_t(2 * span); ++k) {
    if (k > 0) yy += y[k + window - 1] * y[k + window - 1] - y[k - 1] * y[k - 1];
    double xy = 0;
    for (size_t i = 0; i < window; ++i) xy += x[index + i] * y[k + i];
    const double c = xx > 0 && yy > 1e-9 ? xy / std::sqrt(xx * yy) : 0;
    if (c > best) { best = c; bestLag = first + long(k); }
  }
  if (match) *match = best;
  return bestLag * 1000.0 / kRate;
}

// The tone file for a test, made once per process in dir.
inline std::string ToneMp3(const std::string& dir, const std::string& name, const ToneSpec& tone) {
  const std::string path = dir + "/" + name;
  std::string error;
  EXPECT_TRUE(WriteToneMp3(tone, path, &error)) << error;
  return path;
}

}  // namespace audiotest
