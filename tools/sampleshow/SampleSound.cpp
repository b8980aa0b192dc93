/*
 * Makes a tune and a tiny Flash movie without any input files. The tune is mixed as floats, with
 * the voices adding into one shared buffer, then stored as a 16-bit mono WAV file that the lame
 * program, run as a child process, turns into the MP3. The movie is assembled as a byte string and
 * returned to the caller. Both formats are little-endian and share one helper for their numbers.
 */
#include "tools/sampleshow/SampleSound.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include "tools/sampleshow/SampleImages.h"

namespace sampleshow {

namespace {

constexpr int kRate = 44100;

// Low byte first. bytes may be at most 4, as a shift by 32 bits or more is undefined.
void PutLE(std::string& out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(char(uint8_t(v >> (8 * i))));
}

// Note 69 is 440 Hz and twelve notes double the pitch, so 57 gives 220 Hz.
double Midi(int note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); }

// Adds a decaying tone of `hz` from `start` seconds for `length` seconds.
void Pluck(std::vector<float>& mix, double start, double length, double hz, double gain, double decay, bool bright) {
  const size_t first = size_t(start * kRate), count = size_t(length * kRate);
  for (size_t i = 0; i < count && first + i < mix.size(); ++i) {
    const double t = double(i) / kRate;
    // Rises over the first 2.5 ms, and the last factor of env falls over the final 20 ms, so that
    // a note neither starts nor stops with a click.
    const double attack = std::fmin(1.0, t * 400.0);
    const double env = attack * std::exp(-t * decay) * std::fmin(1.0, (length - t) * 50.0);
    double s = std::sin(2 * M_PI * hz * t);
    if (bright) s += 0.35 * std::sin(4 * M_PI * hz * t) + 0.15 * std::sin(6 * M_PI * hz * t);
    mix[first + i] += float(gain * env * s);
  }
}

void Kick(std::vector<float>& mix, double start, double gain) {
  const size_t first = size_t(start * kRate);
  double phase = 0;
  for (size_t i = 0; i < size_t(0.3 * kRate) && first + i < mix.size(); ++i) {
    const double t = double(i) / kRate;
    // The pitch drops from 135 towards 45 Hz, so the phase is summed sample by sample; computing
    // it as frequency times t would bend the pitch wrongly.
    phase += 2 * M_PI * (45.0 + 90.0 * std::exp(-t * 30.0)) / kRate;
    mix[first + i] += float(gain * std::exp(-t * 12.0) * std::sin(phase));
  }
}

std::vector<float> Synthesize(double seconds) {
  std::vector<float> mix(size_t(seconds * kRate), 0.0f);
  const double beat = 0.5;  // 120 beats a minute
  const int roots[4] = {57, 53, 48, 55};  // A minor, F, C, G
  const bool minor[4] = {true, false, false, false};
  const int beats = int(seconds / beat);
  for (int b = 0; b < beats; ++b) {
    // A chord lasts four beats and the four chords repeat after sixteen, which is 8 s.
    const int bar = b / 4, chord = bar % 4;
    const int root = roots[chord];
    const int third = root + (minor[chord] ? 3 : 4), fifth = root + 7;
    const double t = b * beat;
    Pluck(mix, t, beat * 0.95, Midi(root - 12), 0.30, 3.0, true);
    // The drum joins at beat 8 (4 s) and the arpeggio at beat 16 (8 s).
    if (b >= 8) Kick(mix, t, 0.45);
    if (b >= 16) {
      const int arp[4] = {root + 12, third + 12, fifth + 12, third + 12};
      for (int k = 0; k < 4; ++k) Pluck(mix, t + k * beat / 4, beat / 4, Midi(arp[(b * 4 + k) % 4]), 0.12, 9.0, false);
    }
  }
  // Fade the last two seconds out.
  for (size_t i = 0; i < mix.size(); ++i) {
    const double left = seconds - double(i) / kRate;
    if (left < 2.0) mix[i] *= float(left / 2.0);
  }
  return mix;
}

}  // namespace

void WriteSampleTune(const std::string& path, double seconds) {
  const std::vector<float> mix = Synthesize(seconds);
  std::string wav = "RIFF";
  const uint32_t dataBytes = uint32_t(mix.size() * 2);
  // The RIFF size leaves out its own first 8 bytes: the 44-byte header counts as 36.
  PutLE(wav, 36 + dataBytes, 4);
  wav += "WAVEfmt ";
  PutLE(wav, 16, 4);
  PutLE(wav, 1, 2);  // PCM
  PutLE(wav, 1, 2);  // mono
  PutLE(wav, kRate, 4);
  PutLE(wav, kRate * 2, 4);
  PutLE(wav, 2, 2);
  PutLE(wav, 16, 2);
  wav += "data";
  PutLE(wav, dataBytes, 4);
  // Voices add up and can pass 1, so samples are clamped before scaling, or the 16-bit value could
  // wrap. The casts keep the bit pattern of negative values.
  for (float s : mix) PutLE(wav, uint32_t(uint16_t(int16_t(std::lround(std::fmax(-1.0f, std::fmin(1.0f, s)) * 32000)))), 2);
  const std::string wavPath = path + ".wav";
  WriteBytes(wavPath, wav);

  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // execlp returns only on failure. _exit then skips the parent's buffered output, and code 127
    // is what the check below reports as a missing program.
    execlp("lame", "lame", "--quiet", "--cbr", "-b", "128", "--noreplaygain", wavPath.c_str(), path.c_str(),
           static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  pid_t waited;
  // A signal can interrupt the wait, which is then simply repeated.
  do waited = waitpid(pid, &status, 0);
  while (waited < 0 && errno == EINTR);
  // Removed before the result is checked, so the WAV file goes away on failure too.
  std::remove(wavPath.c_str());
  if (waited < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error(WIFEXITED(status) && WEXITSTATUS(status) == 127 ? "lame not found" : "lame failed");
}

std::string SampleFlashMovie() {
  // The frame rectangle 0..16000 by 0..12000 twips (800 by 600 pixels), 16 bits a value.
  std::vector<bool> bits;
  auto put = [&](uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) bits.push_back((v >> i) & 1);
  };
  // The first 5 bits tell how wide the four values are. With 4 times 16 bits that makes 69 bits,
  // padded with zeros to 9 bytes.
  put(16, 5);
  for (uint32_t v : {0u, 16000u, 0u, 12000u}) put(v, 16);
  std::string body;
  for (size_t i = 0; i < bits.size(); i += 8) {
    uint8_t b = 0;
    for (size_t k = 0; k < 8; ++k) b = uint8_t(b << 1 | (i + k < bits.size() && bits[i + k]));
    body.push_back(char(b));
  }
  PutLE(body, 12 << 8, 2);  // 12 frames a second, 8.8 fixed point
  PutLE(body, 1, 2);        // one frame
  // A short tag header holds the tag code above the low 6 bits and the body length in them, here 3
  // colour bytes.
  PutLE(body, (9 << 6) | 3, 2);  // SetBackgroundColor
  body += std::string("\x10\x18\x40", 3);
  PutLE(body, 1 << 6, 2);  // ShowFrame
  PutLE(body, 0, 2);       // End
  std::string movie = "FWS";
  movie.push_back(char(6));
  // The length covers the whole file, including the 8 bytes of signature, version and length.
  PutLE(movie, uint32_t(8 + body.size()), 4);
  return movie + body;
}

}  // namespace sampleshow
