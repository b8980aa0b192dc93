// Music benchmark: on a 5-minute MP3 (a tone sweep made with lame), the cost of opening the
// stream as the music player does (full scan for exact seeking), of seeking to random
// positions, and the decoding speed as a multiple of real time (one mixing period at a
// time, as the audio thread decodes). Prints its figures.
#include <fmod.h>

#include "SoundSystem.h"  // DecodeStream: the audio thread's decoding step, timed on its own
#include "media/FmodFileCallbacks.h"
#include "tone/ToneWriter.h"

#include <chrono>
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

  // Decode the whole file one 40 ms period (1764 frames) at a time, as the mixer does.
  FSOUND_Stream_SetTime(stream, 0);
  size_t frames = 0;
  t = std::chrono::steady_clock::now();
  for (;;) {
    const size_t got = DecodeStream(*stream, period.data(), 1764);
    frames += got;
    if (got < 1764) break;
  }
  const double decodeSeconds = Seconds(t);
  const double audioSeconds = double(frames) / 44100.0;
  std::printf("BENCH music: decode | %.0fx real time | %.1f s of audio in %.3f s; %.3f ms per 40 ms period\n",
              audioSeconds / decodeSeconds, audioSeconds, decodeSeconds,
              decodeSeconds * 1000.0 / (double(frames) / 1764.0));
  FSOUND_Stream_Close(stream);
  FSOUND_Close();
  std::remove(mp3.c_str());
  rmdir(dirTemplate);
  return 0;
}
