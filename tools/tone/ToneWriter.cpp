/*
 * Samples a linear sine sweep, wraps it in a WAV file and can have the external lame program turn
 * that into an MP3. ToneValue is the single source of the signal, so expected values computed from
 * it match the written samples up to 16-bit rounding. The MP3 path first writes a temporary WAV
 * through WriteToneWav, then waits for a child process to encode it.
 */
#include "tone/ToneWriter.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

double ToneValue(const ToneSpec& tone, double t) {
  if (t < 0 || t > tone.seconds) return 0.0;
  const double sweep = (tone.endHz - tone.startHz) / tone.seconds;
  // Phase is the integral of the momentary frequency startHz + sweep * t, hence the 0.5. With the
  // defaults sweep is 3300 Hz per second, so t = 3 gives 300 + 14850 = 15150 cycles.
  const double phase = 2.0 * M_PI * (tone.startHz * t + 0.5 * sweep * t * t);
  return tone.amplitude * std::sin(phase);
}

namespace {

void PutLE(std::vector<uint8_t>& out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

bool WriteToneWav(const ToneSpec& tone, const std::string& path, std::string* error) {
  const uint64_t frames = static_cast<uint64_t>(std::llround(tone.seconds * tone.sampleRate));
  const uint64_t dataBytes = frames * static_cast<uint64_t>(tone.channels) * 2;
  // The cap keeps 36 + dataBytes within the header's 32-bit size fields.
  if (tone.channels < 1 || tone.channels > 2 || dataBytes > 0x7FFFFFF0u) {
    *error = "tone too long or bad channel count";
    return false;
  }
  std::vector<uint8_t> out;
  out.reserve(44 + dataBytes);
  out.insert(out.end(), {'R', 'I', 'F', 'F'});
  PutLE(out, static_cast<uint32_t>(36 + dataBytes), 4);
  out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  PutLE(out, 16, 4);
  PutLE(out, 1, 2);
  PutLE(out, static_cast<uint32_t>(tone.channels), 2);
  PutLE(out, static_cast<uint32_t>(tone.sampleRate), 4);
  PutLE(out, static_cast<uint32_t>(tone.sampleRate * tone.channels * 2), 4);
  PutLE(out, static_cast<uint32_t>(tone.channels * 2), 2);
  PutLE(out, 16, 2);
  out.insert(out.end(), {'d', 'a', 't', 'a'});
  PutLE(out, static_cast<uint32_t>(dataBytes), 4);
  for (uint64_t i = 0; i < frames; ++i) {
    const double v = ToneValue(tone, static_cast<double>(i) / tone.sampleRate);
    // Amplitudes up to 1 fit int16_t; 0.5 peaks at 16384.
    const int16_t s = static_cast<int16_t>(std::lround(v * 32767.0));
    for (int c = 0; c < tone.channels; ++c) PutLE(out, static_cast<uint16_t>(s), 2);
  }
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    *error = "cannot create " + path;
    return false;
  }
  const bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
  // fclose comes first so the file is closed even after a short write; it also reports errors from
  // flushing buffered data.
  if (std::fclose(f) != 0 || !ok) {
    *error = "cannot write " + path;
    return false;
  }
  return true;
}

bool WriteToneMp3(const ToneSpec& tone, const std::string& path, std::string* error) {
  const std::string wav = path + ".wav";
  if (!WriteToneWav(tone, wav, error)) return false;
  const std::string kbps = std::to_string(tone.kbps);
  const pid_t pid = fork();
  if (pid < 0) {
    *error = "fork failed";
    std::remove(wav.c_str());
    return false;
  }
  if (pid == 0) {
    execlp("lame", "lame", "--quiet", "--cbr", "-b", kbps.c_str(), "--noreplaygain", wav.c_str(),
           path.c_str(), static_cast<char*>(nullptr));
    // Reached only if execlp fails. _exit keeps the child from flushing stdio buffers copied from
    // the parent, and the parent reads 127 as "lame not found".
    _exit(127);
  }
  int status = 0;
  pid_t waited;
  // A signal can interrupt the wait, so EINTR retries.
  do waited = waitpid(pid, &status, 0);
  while (waited < 0 && errno == EINTR);
  std::remove(wav.c_str());
  if (waited < 0) {
    *error = "waitpid failed";
    return false;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    *error = WIFEXITED(status) && WEXITSTATUS(status) == 127 ? "lame not found" : "lame failed";
    return false;
  }
  return true;
}
