#include "RateConverter.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

constexpr size_t kChunkFrames = 1024;
// Output frames converted ahead of a restart's position: far more than the sinc filter
// reaches (under a hundred input frames at any of MP3's rates), so that the filter holds the
// same input as in a conversion from the start when the first kept frame is computed.
constexpr int64_t kRestartLeadFrames = 2048;

int16_t ToSample(float v) {
  const float scaled = std::nearbyint(v * 32768.0f);
  return static_cast<int16_t>(std::clamp(scaled, -32768.0f, 32767.0f));
}

}  // namespace

RateConverter::~RateConverter() {
  if (state_) src_delete(state_);
}

bool RateConverter::Init(long fromRate, long toRate) {
  if (fromRate <= 0 || toRate <= 0) return false;
  const long g = std::gcd(fromRate, toRate);
  outPeriod_ = toRate / g;
  inPeriod_ = fromRate / g;
  ratio_ = static_cast<double>(toRate) / static_cast<double>(fromRate);
  if (src_is_valid_ratio(ratio_) == 0) return false;
  int error = 0;
  state_ = src_new(SRC_SINC_MEDIUM_QUALITY, 2, &error);
  if (!state_) return false;
  input_.assign(kChunkFrames * 2, 0.0f);
  output_.assign(kChunkFrames * 2, 0.0f);
  return true;
}

int64_t RateConverter::OutputFrames(int64_t inputFrames) const {
  return (inputFrames * outPeriod_ * 2 + inPeriod_) / (2 * inPeriod_);
}

int64_t RateConverter::Restart(int64_t outFrame) {
  src_reset(state_);
  // Start at an output frame that falls on an input frame (a whole number of periods of the
  // two rates), so that every later frame is taken at the same point between input frames
  // as in a conversion from the start.
  const int64_t start = std::max<int64_t>(0, outFrame - kRestartLeadFrames) / outPeriod_ * outPeriod_;
  drop_ = outFrame - start;
  inputStart_ = inputEnd_ = 0;
  inputEnded_ = false;
  return start / outPeriod_ * inPeriod_;
}

size_t RateConverter::Produce(int16_t* out, size_t frames, Source source, void* context) {
  size_t done = 0;
  while (done < frames) {
    if (inputStart_ == inputEnd_ && !inputEnded_) {
      inputStart_ = 0;
      inputEnd_ = source(context, input_.data(), kChunkFrames);
      inputEnded_ = inputEnd_ == 0;
    }
    SRC_DATA d{};
    d.data_in = input_.data() + 2 * inputStart_;
    d.input_frames = static_cast<long>(inputEnd_ - inputStart_);
    d.end_of_input = inputEnded_ ? 1 : 0;
    d.data_out = output_.data();
    const int64_t want = drop_ > 0 ? drop_ : static_cast<int64_t>(frames - done);
    d.output_frames = static_cast<long>(std::min<int64_t>(want, kChunkFrames));
    d.src_ratio = ratio_;
    if (src_process(state_, &d) != 0) break;
    inputStart_ += static_cast<size_t>(d.input_frames_used);
    const size_t got = static_cast<size_t>(d.output_frames_gen);
    if (got == 0 && (inputEnded_ || (d.input_frames_used == 0 && d.input_frames > 0))) break;  // the end
    if (drop_ > 0) {
      drop_ -= static_cast<int64_t>(got);
      continue;
    }
    for (size_t i = 0; i < got * 2; ++i) out[done * 2 + i] = ToSample(output_[i]);
    done += got;
  }
  return done;
}
