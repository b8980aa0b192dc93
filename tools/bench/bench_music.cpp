// Music benchmark: on a 5-minute MP3 (a tone sweep made with lame), the cost of opening the
// stream as the music player does (full scan for exact seeking), of seeking to random
// positions, and the decoding speed as a multiple of real time (one mixing period at a
// time, as the audio thread decodes); then, for files at 48000 and 22050 Hz, decoding with
// the conversion to 44100 Hz, and the conversion alone. Prints its figures.
#include <fmod.h>

#include "SoundSystem.h"  // DecodeStream: the audio thread's decoding step, timed on its own
#include "media/FmodFileCallbacks.h"
#include "tone/ToneWriter.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <random>
#include <string>
#include <vector>

namespace {

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Decodes the stream from its start to its end one 40 ms period (1764 frames) at a time, as
// the mixer does; returns the seconds of audio and sets *seconds to the time it took.
double DecodeWhole(FSOUND_STREAM* stream, double* seconds) {
  std::vector<int16_t> period(1764 * 2);
  FSOUND_Stream_SetTime(stream, 0);
  size_t frames = 0;
  const auto t = std::chrono::steady_clock::now();
  for (;;) {
    const size_t got = DecodeStream(*stream, period.data(), 1764);
    frames += got;
    if (got < 1764) break;
  }
  *seconds = Seconds(t);
  return double(frames) / 44100.0;
}

// A source of silence-free stereo input for the converter alone: a looping sine.
struct SineSource {
  std::vector<float> loop;
  size_t at = 0;
  size_t left = 0;  // frames still to give
  static size_t Pull(void* self, float* out, size_t frames) {
    auto* s = static_cast<SineSource*>(self);
    const size_t n = std::min(frames, s->left);
    for (size_t i = 0; i < n; ++i, s->at = (s->at + 1) % (s->loop.size() / 2)) {
      out[2 * i] = s->loop[2 * s->at];
      out[2 * i + 1] = s->loop[2 * s->at + 1];
    }
    s->left -= n;
    return n;
  }
};

void MeasureRate(int rate, const std::string& dir) {
  ToneSpec tone;
  tone.seconds = 60.0;
  tone.sampleRate = rate;
  tone.channels = 2;
  tone.kbps = rate > 32000 ? 192 : 64;
  tone.endHz = rate / 2.5;
  const std::string mp3 = dir + "/rate.mp3";
  std::string error;
  if (!WriteToneMp3(tone, mp3, &error)) {
    std::fprintf(stderr, "bench_music: %s\n", error.c_str());
    return;
  }
  FSOUND_STREAM* stream = FSOUND_Stream_Open(mp3.c_str(), 0x20130, 0, 0);
  if (!stream) return;
  double seconds = 0;
  const double audio = DecodeWhole(stream, &seconds);
  std::printf("BENCH music: decode a %d Hz file and convert to 44100 Hz | %.0fx real time | %.1f s of audio in %.3f s\n",
              rate, audio / seconds, audio, seconds);
  FSOUND_Stream_Close(stream);
  std::remove(mp3.c_str());

  RateConverter converter;
  if (!converter.Init(rate, 44100)) return;
  SineSource source;
  for (int i = 0; i < rate; ++i) {
    const float v = 0.5f * float(std::sin(2 * M_PI * 997.0 * i / rate));
    source.loop.insert(source.loop.end(), {v, v});
  }
  source.left = size_t(60 * rate);
  std::vector<int16_t> period(1764 * 2);
  size_t frames = 0;
  const auto t = std::chrono::steady_clock::now();
  for (size_t got = 1764; got == 1764; frames += got)
    got = converter.Produce(period.data(), 1764, SineSource::Pull, &source);
  const double took = Seconds(t);
  std::printf("BENCH music: convert %d Hz stereo to 44100 Hz | %.0fx real time | %.1f s of audio in %.3f s\n",
              rate, double(frames) / 44100.0 / took, double(frames) / 44100.0, took);
}

}  // namespace

int main() {
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  char dirTemplate[] = "/tmp/bench-music-XXXXXX";
  if (!mkdtemp(dirTemplate)) return 1;
  const std::string mp3 = std::string(dirTemplate) + "/five-minutes.mp3";
  ToneSpec tone;
  tone.seconds = 300.0;
  tone.channels = 2;
  tone.kbps = 192;
  std::string error;
  auto t = std::chrono::steady_clock::now();
  if (!WriteToneMp3(tone, mp3, &error)) {
    std::fprintf(stderr, "bench_music: %s\n", error.c_str());
    return 1;
  }
  std::printf("made a %.0f s, %d kbps stereo MP3 in %.1f s\n", tone.seconds, tone.kbps, Seconds(t));

  if (!FSOUND_SetBufferSize(150) || !FSOUND_Init(44100, 32, 0)) {
    std::fprintf(stderr, "bench_music: no sound output (error %d)\n", FSOUND_GetError());
    return 1;
  }
  FSOUND_File_SetCallbacks(FmodFileOpen, FmodFileClose, FmodFileRead, FmodFileSeek, FmodFileTell);

  const int opens = 5;
  t = std::chrono::steady_clock::now();
  for (int i = 0; i < opens; ++i) {
    FSOUND_STREAM* s = FSOUND_Stream_Open(mp3.c_str(), 0x20130, 0, 0);
    if (!s) {
      std::fprintf(stderr, "bench_music: open failed (error %d)\n", FSOUND_GetError());
      return 1;
    }
    FSOUND_Stream_Close(s);
  }
  std::printf("BENCH music: open a 5-minute MP3 (read whole, scan) | %.2f ms |\n", Seconds(t) * 1000.0 / opens);

  FSOUND_STREAM* stream = FSOUND_Stream_Open(mp3.c_str(), 0x20130, 0, 0);
  std::vector<int16_t> period(1764 * 2);
  std::mt19937 random(1);
  std::uniform_int_distribution<int> position(0, 299000);
  const int seeks = 2000;
  t = std::chrono::steady_clock::now();
  for (int i = 0; i < seeks; ++i) FSOUND_Stream_SetTime(stream, position(random));
  std::printf("BENCH music: seek to a random position | %.1f us |\n", Seconds(t) * 1e6 / seeks);
  // The decoder finishes a seek lazily (it decodes the frames before the target on the next
  // read), so this is what a start at a new position really costs.
  t = std::chrono::steady_clock::now();
  for (int i = 0; i < seeks; ++i) {
    FSOUND_Stream_SetTime(stream, position(random));
    DecodeStream(*stream, period.data(), 1764);
  }
  std::printf("BENCH music: seek and decode the first 40 ms | %.1f us |\n", Seconds(t) * 1e6 / seeks);

  double decodeSeconds = 0;
  const double audioSeconds = DecodeWhole(stream, &decodeSeconds);
  std::printf("BENCH music: decode | %.0fx real time | %.1f s of audio in %.3f s; %.3f ms per 40 ms period\n",
              audioSeconds / decodeSeconds, audioSeconds, decodeSeconds,
              decodeSeconds * 1000.0 / (audioSeconds * 44100.0 / 1764.0));
  FSOUND_Stream_Close(stream);
  for (int rate : {48000, 22050}) MeasureRate(rate, dirTemplate);
  FSOUND_Close();
  std::remove(mp3.c_str());
  rmdir(dirTemplate);
  return 0;
}
