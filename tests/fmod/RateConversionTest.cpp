// MP3 files at other rates than the mixing rate (48000, 32000 and 22050 Hz, encoded by lame)
// converted to 44100 Hz, and cut files whose encoder tag promises more than they hold: what
// comes out is measured from the mixed samples. The disk driver runs faster than real time
// here (a short pause per period), so whole files play in a fraction of their length.
#include "AudioCapture.h"

#include <fmod.h>

#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace audiotest;

namespace {

constexpr unsigned kMode = FSOUND_NORMAL | FSOUND_MPEGACCURATE;

// The disk driver of a capture, pausing 1 ms after each 40 ms period instead of 40 ms.
class FastCapture {
 public:
  FastCapture(const std::string& dir, const std::string& name) : capture_(dir, name) {
    SetEnv("SDL_DISKAUDIODELAY", "1");
    EXPECT_TRUE(FSOUND_SetBufferSize(150));
    EXPECT_TRUE(FSOUND_Init(kRate, 32, 0)) << FSOUND_GetError();
  }
  ~FastCapture() { unsetenv("SDL_DISKAUDIODELAY"); }
  DiskCapture& capture() { return capture_; }
 private:
  DiskCapture capture_;
};

// Plays the stream from ms until it ends by itself.
void PlayToTheEnd(FSOUND_STREAM* stream, int ms) {
  ASSERT_TRUE(FSOUND_Stream_SetTime(stream, ms));
  const int ch = FSOUND_Stream_PlayEx(FSOUND_FREE, stream, nullptr, 0);
  ASSERT_GE(ch, 0);
  // The handle goes stale when the stream has ended and freed its channel.
  for (int i = 0; i < 20000 && FSOUND_SetPaused(ch, 0); ++i) SDL_Delay(1);
  EXPECT_FALSE(FSOUND_SetPaused(ch, 0)) << "still playing";
  SDL_Delay(20);
}

// One playback in a capture: its first sound and where its sound ends.
struct Playback {
  long begin = 0;    // capture index of the position it was started at
  size_t end = 0;
  double firstMs = 0;  // the tone's position at the first sample heard
};

// The playbacks of a capture, each a burst of sound; startMs[i] is where the tone of the
// i-th was started. begin is found from the first sample heard and the tone's position
// there, so that a first sample that happens to be zero does not shift it.
std::vector<Playback> FindPlaybacks(const std::vector<int16_t>& x, const ToneSpec& tone,
                                    const std::vector<double>& startMs) {
  std::vector<Playback> found;
  const std::vector<Burst> bursts = FindBursts(x);
  for (size_t i = 0; i < bursts.size() && i < startMs.size(); ++i) {
    const double pos = TonePositionMs(x, bursts[i].begin, tone, startMs[i], 30.0);
    found.push_back({long(bursts[i].begin) - std::lround((pos - startMs[i]) * kRate / 1000.0), bursts[i].end, pos});
  }
  return found;
}

constexpr double kHalfSampleMs = 0.5 * 1000.0 / kRate;

// Where a seek to ms lands: the frame it falls in.
double FrameMs(double ms) { return std::floor(ms * kRate / 1000.0) * 1000.0 / kRate; }

// Power of frequency hz in x[begin, end), Hann-windowed.
double Power(const std::vector<int16_t>& x, size_t begin, size_t end, double hz) {
  double re = 0, im = 0;
  const double n = double(end - begin);
  for (size_t i = begin; i < end; ++i) {
    const double w = 0.5 - 0.5 * std::cos(2 * M_PI * double(i - begin) / n);
    const double a = 2 * M_PI * hz * double(i) / kRate;
    re += w * x[i] * std::cos(a);
    im += w * x[i] * std::sin(a);
  }
  return re * re + im * im;
}

// The frequency of a steady tone in x[begin, end) from its rising zero crossings.
double ToneHz(const std::vector<int16_t>& x, size_t begin, size_t end) {
  double first = -1, last = -1;
  int cycles = -1;
  for (size_t i = begin + 1; i < end; ++i)
    if (x[i - 1] < 0 && x[i] >= 0) {
      const double t = double(i - 1) + double(-x[i - 1]) / double(x[i] - x[i - 1]);
      if (first < 0) first = t;
      last = t;
      ++cycles;
    }
  return cycles > 0 ? cycles * kRate / (last - first) : 0.0;
}

struct RateCase {
  int rate;
  int kbps;
  double sweepEndHz;  // within the encoder's band at that rate
};
const RateCase kRates[] = {{48000, 192, 10000}, {32000, 160, 8000}, {22050, 64, 4000}};

class RateConversion : public ::testing::Test {
 protected:
  void TearDown() override { FSOUND_Close(); }
  TempDir temp_;
};

}  // namespace

TEST_F(RateConversion, ASweepPlaysWholeToTheSampleWithoutDrift) {
  for (const RateCase& r : kRates) {
    SCOPED_TRACE(std::to_string(r.rate) + " Hz");
    const ToneSpec sweep{6.0, r.rate, 1, 100.0, r.sweepEndHz, 0.5, r.kbps};
    const std::string mp3 = ToneMp3(temp_.path(), "sweep.mp3", sweep);
    FastCapture fast(temp_.path(), "sweep");
    FSOUND_STREAM* stream = FSOUND_Stream_Open(mp3.c_str(), kMode, 0, 0);
    ASSERT_NE(stream, nullptr) << FSOUND_GetError();
    const std::vector<double> starts = {250.0, 0.0, 3217.0};
    // The sweep is clearly off zero where the seeks land, so that the first sample is heard.
    for (double s : {starts[0], starts[2]}) ASSERT_GT(std::fabs(ToneValue(sweep, s / 1000.0)), 0.1) << s;
    for (double s : starts) PlayToTheEnd(stream, int(s));
    fast.capture().Close();
    const std::vector<int16_t> out = fast.capture().Left();
    std::vector<double> landed;
    for (double s : starts) landed.push_back(FrameMs(s));
    const std::vector<Playback> plays = FindPlaybacks(out, sweep, landed);
    ASSERT_EQ(plays.size(), starts.size());
    const long total = std::lround(sweep.seconds * kRate);  // 6 s at 44100 Hz
    for (size_t i = 0; i < plays.size(); ++i) {
      SCOPED_TRACE("from " + std::to_string(starts[i]) + " ms");
      const long startFrame = long(std::floor(starts[i] * kRate / 1000.0));
      // The first sample heard is the one at the position asked (the first of the file, or
      // the one after it when that is silent).
      EXPECT_NEAR(plays[i].firstMs, FrameMs(starts[i]), starts[i] > 0 ? kHalfSampleMs : 3 * kHalfSampleMs);
      // Each playback ends with the file's last sample: as many frames as 6 s make at 44100 Hz.
      EXPECT_NEAR(double(plays[i].end) - double(plays[i].begin), double(total - startFrame), 1.0);
      // The sweep is where it should be to the sample at the start, the middle and the end.
      for (double at : {landed[i], FrameMs(0.5 * (starts[i] + 6000.0)), FrameMs(5800.0)}) {
        const size_t index = size_t(plays[i].begin + std::lround((at - landed[i]) * kRate / 1000.0));
        double match = 0;
        EXPECT_NEAR(TonePositionMs(out, index, sweep, at, 5.0, &match), at, kHalfSampleMs) << "at " << at;
        EXPECT_GT(match, 0.95);
      }
    }
    // A playback from a seek gives the samples of the playback from the start.
    int worst = 0;
    for (long k = 0; k < 20000; ++k) {
      const long offset = long(std::floor(starts[2] * kRate / 1000.0)) + k;
      worst = std::max(worst, std::abs(out[size_t(plays[2].begin + k)] - out[size_t(plays[1].begin + offset)]));
    }
    EXPECT_LE(worst, 1);
  }
}

TEST_F(RateConversion, AToneKeepsItsFrequencyAndNoAliasOfItIsHeard) {
  for (const RateCase& r : kRates) {
    SCOPED_TRACE(std::to_string(r.rate) + " Hz");
    const double hz = 1000.0;
    const ToneSpec tone{3.0, r.rate, 1, hz, hz, 0.5, r.kbps};
    const std::string mp3 = ToneMp3(temp_.path(), "tone.mp3", tone);
    FastCapture fast(temp_.path(), "tone");
    FSOUND_STREAM* stream = FSOUND_Stream_Open(mp3.c_str(), kMode, 0, 0);
    ASSERT_NE(stream, nullptr) << FSOUND_GetError();
    PlayToTheEnd(stream, 0);
    fast.capture().Close();
    const std::vector<int16_t> out = fast.capture().Left();
    const std::vector<Burst> bursts = FindBursts(out);
    ASSERT_EQ(bursts.size(), 1u);
    // Two seconds from the middle, away from the ends.
    const size_t begin = bursts[0].begin + kRate / 2, end = begin + 2 * kRate;
    ASSERT_LE(end, bursts[0].end);
    EXPECT_NEAR(ToneHz(out, begin, end), hz, 0.01);
    // The level is the tone's (within what the encoder changes).
    EXPECT_NEAR(Rms(out, begin, end), tone.amplitude * 32767 / std::sqrt(2.0), 0.06 * tone.amplitude * 32767);
    // A converter images the tone at n times the file's rate, plus and minus the tone, folded
    // into the band of 44100 Hz; every such image lies at least 60 dB below the tone.
    const double signal = Power(out, begin, end, hz);
    for (int n = 1; n <= 2; ++n)
      for (int sign : {-1, 1}) {
        double image = std::fmod(n * r.rate + sign * hz, double(kRate));
        if (image > kRate / 2.0) image = kRate - image;
        if (std::fabs(image - hz) < 100) continue;
        const double db = 10 * std::log10(Power(out, begin, end, image) / signal);
        EXPECT_LT(db, -60.0) << "image at " << image << " Hz";
      }
  }
}

TEST_F(RateConversion, ACutFileLinesUpWithTheWholeFile) {
  // The encoder's tag in the cut file still gives the whole file's length.
  for (int rate : {44100, 48000}) {
    SCOPED_TRACE(std::to_string(rate) + " Hz");
    const ToneSpec sweep{3.0, rate, 1, 200.0, 8000.0, 0.5, 192};
    const std::string whole = ToneMp3(temp_.path(), "whole.mp3", sweep);
    std::string bytes;
    {
      std::ifstream in(whole, std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    const std::string cut = temp_.path() + "/cut.mp3";
    std::ofstream(cut, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    FastCapture fast(temp_.path(), "cut");
    FSOUND_STREAM* a = FSOUND_Stream_Open(whole.c_str(), kMode, 0, 0);
    FSOUND_STREAM* b = FSOUND_Stream_Open(cut.c_str(), kMode, 0, 0);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    PlayToTheEnd(a, 0);
    PlayToTheEnd(b, 0);
    ASSERT_GT(std::fabs(ToneValue(sweep, 0.71)), 0.1);
    PlayToTheEnd(b, 710);
    fast.capture().Close();
    const std::vector<int16_t> out = fast.capture().Left();
    const std::vector<Burst> bursts = FindBursts(out);
    ASSERT_EQ(bursts.size(), 3u);
    // Both start with the sweep's first sample (or the next, where that is silent) and give
    // the same samples.
    for (size_t i = 0; i < 2; ++i)
      EXPECT_NEAR(TonePositionMs(out, bursts[i].begin, sweep, 0.0, 40.0), 0.0, 3 * kHalfSampleMs) << i;
    int worst = 0;
    for (size_t k = 0; k < 30000; ++k) worst = std::max(worst, std::abs(out[bursts[0].begin + k] - out[bursts[1].begin + k]));
    EXPECT_LE(worst, 1);
    // The cut file plays about half the sweep, and a seek in it lands where it should.
    EXPECT_NEAR(bursts[1].Ms(), 1500.0, 60.0);
    EXPECT_NEAR(TonePositionMs(out, bursts[2].begin, sweep, 710.0, 40.0), FrameMs(710.0), kHalfSampleMs);
  }
}
