// Internal to platform/fmod: converts a stream decoded at its file's own rate to the mixing
// rate with libsamplerate's band-limited sinc converter. The converted stream is a fixed
// function of the decoded one: output frame k is the input's value at time k / toRate, so a
// file of n frames gives n * toRate / fromRate frames (rounded), with no drift, and a restart
// for a seek (Restart) goes on exactly as if the stream had been converted from its start.
#pragma once

#include <samplerate.h>

#include <cstddef>
#include <cstdint>
#include <vector>

class RateConverter {
 public:
  // Pulls up to frames stereo float frames of input into out; returns how many, 0 at the end.
  using Source = size_t (*)(void* context, float* out, size_t frames);

  RateConverter() = default;
  ~RateConverter();
  RateConverter(const RateConverter&) = delete;
  RateConverter& operator=(const RateConverter&) = delete;

  // False when libsamplerate cannot convert between the two rates.
  bool Init(long fromRate, long toRate);

  // Output frames for an input of inputFrames frames.
  int64_t OutputFrames(int64_t inputFrames) const;

  // Prepares output from frame outFrame on: returns the input frame the source must be
  // positioned at next. The frames before outFrame are computed (to fill the filter) and
  // dropped by the following Produce calls.
  int64_t Restart(int64_t outFrame);

  // Converts up to frames stereo frames into out (signed 16-bit, interleaved), pulling input
  // from source; returns the number produced, fewer only at the end of the input.
  size_t Produce(int16_t* out, size_t frames, Source source, void* context);

 private:
  SRC_STATE* state_ = nullptr;
  double ratio_ = 1.0;
  int64_t outPeriod_ = 1, inPeriod_ = 1;  // toRate and fromRate over their greatest common divisor
  std::vector<float> input_, output_;
  size_t inputStart_ = 0, inputEnd_ = 0;  // unconsumed frames of input_
  bool inputEnded_ = false;
  int64_t drop_ = 0;
};
