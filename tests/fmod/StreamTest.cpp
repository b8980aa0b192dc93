// MP3 streams on the sound layer, heard through SDL's disk driver: where playback starts,
// how seeking, volume, stopping and the end of a stream sound, channel handles, open errors
// and the threads the file callbacks run on.
#include "AudioCapture.h"

#include <fmod.h>

#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

using namespace audiotest;

namespace {

constexpr unsigned kMode = FSOUND_NORMAL | FSOUND_MPEGACCURATE;  // 0x20130, as the player opens

ToneSpec Tone3s() { return ToneSpec{}; }

// Starts the sound layer as the player does.
void StartSound() {
  ASSERT_TRUE(FSOUND_SetOutput(FSOUND_OUTPUT_DSOUND));
  ASSERT_TRUE(FSOUND_SetDriver(0));
  ASSERT_TRUE(FSOUND_SetBufferSize(150));
  ASSERT_TRUE(FSOUND_Init(44100, 32, 0)) << FSOUND_GetError();
  ASSERT_TRUE(FSOUND_Stream_SetBufferSize(2000));
}

// Plays the stream from ms for playMs of wall-clock time, as the music player does; returns
// the wall-clock time it really played.
double PlayFor(FSOUND_STREAM* stream, int ms, int playMs, int* handle = nullptr) {
  EXPECT_TRUE(FSOUND_Stream_SetTime(stream, ms));
  const int ch = FSOUND_Stream_PlayEx(FSOUND_FREE, stream, nullptr, 1);
  EXPECT_GE(ch, 0);
  const Uint64 t0 = SDL_GetPerformanceCounter();
  EXPECT_TRUE(FSOUND_SetPaused(ch, 0));
  SDL_Delay(static_cast<Uint32>(playMs));
  const double played = double(SDL_GetPerformanceCounter() - t0) * 1000.0 / double(SDL_GetPerformanceFrequency());
  if (handle) *handle = ch;
  else EXPECT_TRUE(FSOUND_StopSound(ch));
  return played;
}

class FmodStream : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = temp_.path(); }
  void TearDown() override {
    FSOUND_Close();
    FSOUND_File_SetCallbacks(nullptr, nullptr, nullptr, nullptr, nullptr);
  }
  TempDir temp_;
  std::string dir_;
};

TEST_F(FmodStream, PlaysFromTheStartAndAfterEachSeekAtThePositionAsked) {
  const ToneSpec tone = Tone3s();
  const std::string mp3 = ToneMp3(dir_, "tone.mp3", tone);
  DiskCapture capture(dir_, "seek");
  StartSound();
  FSOUND_STREAM* stream = FSOUND_Stream_Open(mp3.c_str(), kMode, 0, 0);
  ASSERT_NE(stream, nullptr) << FSOUND_GetError();
  // Each start follows a stop: the new playback starts where it is asked, not where the last
  // one stopped.
  const int starts[] = {0, 1234, 500, 2400};
  std::vector<double> played;
  for (int start : starts) {
    played.push_back(PlayFor(stream, start, 200));
    SDL_Delay(100);
  }
  EXPECT_TRUE(FSOUND_Stream_Close(stream));
  capture.Close();

  const std::vector<int16_t> out = capture.Left();
  const std::vector<Burst> bursts = FindBursts(out);
  ASSERT_EQ(bursts.size(), std::size(starts));
  for (size_t i = 0; i < bursts.size(); ++i) {
    SCOPED_TRACE("start " + std::to_string(starts[i]));
    EXPECT_HEARD_FOR(bursts[i].Ms(), played[i], capture);
    // The first sample heard is the one at the start position, and 100 ms later the tone is
    // 100 ms further on (it plays at its own speed).
    for (double later : {0.0, 100.0}) {
      double match = 0;
      const size_t at = bursts[i].begin + size_t(later * kRate / 1000);
      const double pos = TonePositionMs(out, at, tone, starts[i] + later, 60.0, &match);
      EXPECT_NEAR(pos, starts[i] + later, 1.0) << "at +" << later << " ms";
      EXPECT_GT(match, 0.7);
    }
  }
}

TEST_F(FmodStream, VolumeScalesTheLevelAndIsClamped) {
  const ToneSpec tone = Tone3s();
  const std::string mp3 = ToneMp3(dir_, "tone.mp3", tone);
  DiskCapture capture(dir_, "volume");
  StartSound();
  FSOUND_STREAM* stream = FSOUND_Stream_Open(mp3.c_str(), kMode, 0, 0);
  ASSERT_NE(stream, nullptr);
  int ch = -1;
  PlayFor(stream, 0, 0, &ch);
  // Each step holds its volume for 300 ms; levels are compared inside each step, away from
  // its edges (a change is heard from the next audio period on).
  const int volumes[] = {255, 64, 300, 128, -5};
  const double expected[] = {1.0, 64 / 255.0, 1.0, 128 / 255.0, 0.0};
  std::vector<double> at;
  Stopwatch clock;
  for (int v : volumes) {
    at.push_back(clock.Ms());
    EXPECT_TRUE(FSOUND_SetVolume(ch, v));
    SDL_Delay(300);
  }
  capture.Close();

  const std::vector<int16_t> out = capture.Left();
  const std::vector<Burst> bursts = FindBursts(out);
  ASSERT_EQ(bursts.size(), 1u);  // volume 0 (from -5) is silence
  const std::vector<LevelRun> runs = LevelRuns(out, bursts[0].begin, bursts[0].end);
  ASSERT_EQ(runs.size(), 4u);
  const double full = runs[0].rms;
  EXPECT_NEAR(full, tone.amplitude * 32767 / std::sqrt(2.0), 0.05 * full);
  for (size_t i = 0; i < runs.size(); ++i) {
    EXPECT_NEAR(runs[i].rms / full, expected[i], 0.02) << "volume " << volumes[i];
    EXPECT_HEARD_FOR((runs[i].end - runs[i].begin) * 1000.0 / kRate, at[i + 1] - at[i], capture);
  }
}

TEST_F(FmodStream, EndOfTheStreamIsSilenceAndFreesTheChannel) {
  const ToneSpec tone = Tone3s();
  const std::string mp3 = ToneMp3(dir_, "tone.mp3", tone);
  DiskCapture capture(dir_, "end");
  StartSound();
  FSOUND_STREAM* stream = FSOUND_Stream_Open(mp3.c_str(), kMode, 0, 0);
  ASSERT_NE(stream, nullptr);
  int ch = -1;
  PlayFor(stream, 2850, 400, &ch);  // 150 ms of tone left, then the end
  // The playback is over, so its handle is stale.
  EXPECT_FALSE(FSOUND_SetVolume(ch, 100));
  EXPECT_EQ(FSOUND_GetError(), FMOD_ERR_INVALID_PARAM);
  // A position past the end plays nothing; a seek back plays again.
  PlayFor(stream, 5000, 100, &ch);
  EXPECT_FALSE(FSOUND_StopSound(ch));
  PlayFor(stream, 1000, 200);
  FSOUND_Close();

  const std::vector<int16_t> out = capture.Left();
  const std::vector<Burst> bursts = FindBursts(out);
  ASSERT_EQ(bursts.size(), 2u);
  EXPECT_NEAR(bursts[0].Ms(), 150.0, 2.0);  // the last 150 ms of the tone, to the sample
  EXPECT_NEAR(TonePositionMs(out, bursts[1].begin, tone, 1000), 1000, 1.0);
}

TEST_F(FmodStream, AStaleHandleNeverTouchesALaterPlayback) {
  const ToneSpec tone = Tone3s();
  const std::string mp3 = ToneMp3(dir_, "tone.mp3", tone);
  DiskCapture capture(dir_, "stale");
  StartSound();
  FSOUND_STREAM* stream = FSOUND_Stream_Open(mp3.c_str(), kMode, 0, 0);
  ASSERT_NE(stream, nullptr);
  int first = -1, second = -1;
  PlayFor(stream, 0, 100, &first);
  EXPECT_TRUE(FSOUND_StopSound(first));
  SDL_Delay(100);
  PlayFor(stream, 1000, 0, &second);
  Stopwatch clock;
  EXPECT_NE(first, second);  // same channel, a later generation
  const struct { const char* call; signed char ok; } stale[] = {
      {"SetVolume", FSOUND_SetVolume(first, 0)},
      {"SetPaused", FSOUND_SetPaused(first, 1)},
      {"StopSound", FSOUND_StopSound(first)},
  };
  for (const auto& c : stale) EXPECT_FALSE(c.ok) << c.call;
  EXPECT_EQ(FSOUND_GetError(), FMOD_ERR_INVALID_PARAM);
  SDL_Delay(300);
  const double played = clock.Ms();
  EXPECT_TRUE(FSOUND_StopSound(second));
  SDL_Delay(100);
  capture.Close();

  const std::vector<int16_t> out = capture.Left();
  const std::vector<Burst> bursts = FindBursts(out);
  ASSERT_EQ(bursts.size(), 2u);
  // The second playback ran its full 300 ms at full level, unpaused.
  EXPECT_HEARD_FOR(bursts[1].Ms(), played, capture);
  EXPECT_NEAR(Rms(out, bursts[1].begin, bursts[1].end), Rms(out, bursts[0].begin, bursts[0].end),
              0.05 * Rms(out, bursts[0].begin, bursts[0].end));
}

TEST_F(FmodStream, PausedChannelHoldsItsPlace) {
  const ToneSpec tone = Tone3s();
  const std::string mp3 = ToneMp3(dir_, "tone.mp3", tone);
  DiskCapture capture(dir_, "pause");
  StartSound();
  FSOUND_STREAM* stream = FSOUND_Stream_Open(mp3.c_str(), kMode, 0, 0);
  ASSERT_NE(stream, nullptr);
  ASSERT_TRUE(FSOUND_Stream_SetTime(stream, 500));
  const int ch = FSOUND_Stream_PlayEx(FSOUND_FREE, stream, nullptr, 1);
  SDL_Delay(200);  // started paused: nothing yet
  EXPECT_TRUE(FSOUND_SetPaused(ch, 0));
  SDL_Delay(200);
  EXPECT_TRUE(FSOUND_SetPaused(ch, 1));
  SDL_Delay(200);
  EXPECT_TRUE(FSOUND_SetPaused(ch, 0));
  SDL_Delay(200);
  FSOUND_Close();

  const std::vector<int16_t> out = capture.Left();
  const std::vector<Burst> bursts = FindBursts(out);
  ASSERT_EQ(bursts.size(), 2u);
  EXPECT_NEAR(TonePositionMs(out, bursts[0].begin, tone, 500), 500, 1.0);
  // After the pause the tone goes on from where it was held.
  EXPECT_NEAR(TonePositionMs(out, bursts[1].begin, tone, 500 + bursts[0].Ms()), 500 + bursts[0].Ms(), 1.0);
}

TEST_F(FmodStream, NoFreeChannelFailsWithChannelAllocError) {
  const std::string mp3 = ToneMp3(dir_, "tone.mp3", ToneSpec{0.5});
  ASSERT_TRUE(FSOUND_Init(44100, 2, 0));
  FSOUND_STREAM* s[3];
  for (auto& stream : s) ASSERT_NE(stream = FSOUND_Stream_Open(mp3.c_str(), kMode, 0, 0), nullptr);
  const int a = FSOUND_Stream_PlayEx(FSOUND_FREE, s[0], nullptr, 1);
  const int b = FSOUND_Stream_PlayEx(FSOUND_FREE, s[1], nullptr, 1);
  EXPECT_GE(a, 0);
  EXPECT_GE(b, 0);
  EXPECT_EQ(FSOUND_Stream_PlayEx(FSOUND_FREE, s[2], nullptr, 1), -1);
  EXPECT_EQ(FSOUND_GetError(), FMOD_ERR_CHANNEL_ALLOC);
  // Playing a stream again moves it to a new playback rather than taking a second channel.
  const int again = FSOUND_Stream_PlayEx(FSOUND_FREE, s[1], nullptr, 1);
  EXPECT_GE(again, 0);
  EXPECT_FALSE(FSOUND_SetPaused(b, 0));
  // A stopped channel is free again.
  EXPECT_TRUE(FSOUND_StopSound(a));
  EXPECT_GE(FSOUND_Stream_PlayEx(FSOUND_FREE, s[2], nullptr, 1), 0);
  // Closing a playing stream ends its playback.
  EXPECT_TRUE(FSOUND_Stream_Close(s[1]));
  EXPECT_FALSE(FSOUND_SetVolume(again, 10));
  EXPECT_GE(FSOUND_Stream_PlayEx(FSOUND_FREE, s[0], nullptr, 1), 0);
}

// File callbacks that record what is asked of them and on which thread.
struct CallbackLog {
  std::mutex mutex;
  std::thread::id main;
  std::vector<std::string> opened;
  int closed = 0;
  std::set<std::string> calls;  // "open@main", "read@audio", ...
  void Note(const char* what) {
    std::lock_guard<std::mutex> lock(mutex);
    calls.insert(std::string(what) + (std::this_thread::get_id() == main ? "@main" : "@audio"));
  }
} g_log;

void* LogOpen(const char* name) {
  g_log.Note("open");
  { std::lock_guard<std::mutex> lock(g_log.mutex); g_log.opened.push_back(name); }
  FILE* f = std::fopen(name, "rb");
  return f;
}
void LogClose(void* h) { g_log.Note("close"); ++g_log.closed; std::fclose(static_cast<FILE*>(h)); }
int LogRead(void* buf, int size, void* h) {
  g_log.Note("read");
  return int(std::fread(buf, 1, size_t(size), static_cast<FILE*>(h)));
}
int LogSeek(void* h, int pos, signed char mode) {
  g_log.Note("seek");
  return std::fseek(static_cast<FILE*>(h), pos, mode == 0 ? SEEK_SET : mode == 1 ? SEEK_CUR : SEEK_END) ? -1 : 0;
}
int LogTell(void* h) { g_log.Note("tell"); return int(std::ftell(static_cast<FILE*>(h))); }

TEST_F(FmodStream, FileAccessGoesThroughTheCallbacksOnTheThreadsPromised) {
  const std::string mp3 = ToneMp3(dir_, "tone.mp3", ToneSpec{1.0});
  g_log.main = std::this_thread::get_id();
  ASSERT_TRUE(FSOUND_Init(44100, 32, 0));
  FSOUND_File_SetCallbacks(LogOpen, LogClose, LogRead, LogSeek, LogTell);
  FSOUND_STREAM* stream = FSOUND_Stream_Open(mp3.c_str(), kMode, 0, 0);
  ASSERT_NE(stream, nullptr);
  ASSERT_EQ(g_log.opened, std::vector<std::string>{mp3});
  {
    std::lock_guard<std::mutex> lock(g_log.mutex);
    g_log.calls.erase("read@main");
    g_log.calls.erase("seek@main");
    g_log.calls.erase("tell@main");
    EXPECT_EQ(g_log.calls, (std::set<std::string>{"open@main"}));
    g_log.calls.clear();
  }
  const int ch = FSOUND_Stream_PlayEx(FSOUND_FREE, stream, nullptr, 0);
  ASSERT_GE(ch, 0);
  SDL_Delay(200);
  EXPECT_TRUE(FSOUND_Stream_Close(stream));
  EXPECT_EQ(g_log.closed, 1);
  EXPECT_FALSE(FSOUND_Stream_Close(stream));  // closed once only
  EXPECT_EQ(FSOUND_GetError(), FMOD_ERR_INVALID_PARAM);
  EXPECT_EQ(g_log.closed, 1);
  std::lock_guard<std::mutex> lock(g_log.mutex);
  // Decoding during playback read on the audio thread; open and close stayed on this one.
  EXPECT_TRUE(g_log.calls.count("read@audio"));
  EXPECT_FALSE(g_log.calls.count("close@audio"));
  EXPECT_FALSE(g_log.calls.count("open@audio"));
  EXPECT_TRUE(g_log.calls.count("close@main"));
}

TEST_F(FmodStream, OpenFailuresReportTheirCodes) {
  const std::string mp3 = ToneMp3(dir_, "tone.mp3", ToneSpec{0.5});
  auto write = [&](const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ + "/" + name, std::ios::binary) << bytes;
    return dir_ + "/" + name;
  };
  std::string whole;
  { std::ifstream in(mp3, std::ios::binary); whole.assign(std::istreambuf_iterator<char>(in), {}); }
  std::string wav(44, '\0');
  wav.replace(0, 4, "RIFF");
  wav += std::string(20000, '\x11');
  ASSERT_TRUE(FSOUND_Init(44100, 32, 0));
  const struct { const char* what; std::string path; int error; } cases[] = {
      {"missing file", dir_ + "/missing.mp3", FMOD_ERR_FILE_NOTFOUND},
      {"a directory", dir_, FMOD_ERR_FILE_NOTFOUND},
      {"empty file", write("empty.mp3", ""), FMOD_ERR_FILE_FORMAT},
      {"text file", write("text.mp3", std::string(5000, 'x') + "\nnot music at all\n"), FMOD_ERR_FILE_FORMAT},
      {"zeros", write("zeros.mp3", std::string(20000, '\0')), FMOD_ERR_FILE_FORMAT},
      {"PCM wave", write("pcm.mp3", wav), FMOD_ERR_FILE_FORMAT},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FSOUND_Stream_Open(c.path.c_str(), kMode, 0, 0), nullptr) << c.what;
    EXPECT_EQ(FSOUND_GetError(), c.error) << c.what;
  }
  // A cut MP3 still opens and plays what it holds.
  for (size_t cut : {whole.size() / 2, size_t(3000)}) {
    FSOUND_STREAM* s = FSOUND_Stream_Open(write("cut.mp3", whole.substr(0, cut)).c_str(), kMode, 0, 0);
    EXPECT_NE(s, nullptr) << cut;
    if (s) {
      EXPECT_TRUE(FSOUND_Stream_SetTime(s, 100));
      EXPECT_TRUE(FSOUND_Stream_Close(s));
    }
  }
  // Arguments the layer does not take.
  EXPECT_EQ(FSOUND_Stream_Open(mp3.c_str(), kMode, 100, 0), nullptr);
  EXPECT_EQ(FSOUND_GetError(), FMOD_ERR_INVALID_PARAM);
  EXPECT_EQ(FSOUND_Stream_Open(nullptr, kMode, 0, 0), nullptr);
  EXPECT_EQ(FSOUND_GetError(), FMOD_ERR_INVALID_PARAM);
}

TEST_F(FmodStream, OtherRatesAndStereoPlayAtTheirOwnSpeed) {
  const ToneSpec tones[] = {
      {1.5, 22050, 1, 100.0, 4000.0, 0.5, 64},
      {1.5, 48000, 2, 100.0, 10000.0, 0.5, 192},
  };
  for (const ToneSpec& tone : tones) {
    SCOPED_TRACE(std::to_string(tone.sampleRate) + " Hz, " + std::to_string(tone.channels) + " ch");
    const std::string mp3 = ToneMp3(dir_, "rate.mp3", tone);
    DiskCapture capture(dir_, "rate");
    StartSound();
    FSOUND_STREAM* stream = FSOUND_Stream_Open(mp3.c_str(), kMode, 0, 0);
    ASSERT_NE(stream, nullptr) << FSOUND_GetError();
    PlayFor(stream, 700, 300);
    FSOUND_Close();
    std::vector<int16_t> right;
    const std::vector<int16_t> out = capture.Left(&right);
    const std::vector<Burst> bursts = FindBursts(out);
    ASSERT_EQ(bursts.size(), 1u);
    EXPECT_NEAR(TonePositionMs(out, bursts[0].begin, tone, 700), 700, 1.0);
    EXPECT_NEAR(TonePositionMs(out, bursts[0].begin + kRate / 10, tone, 800), 800, 1.0);
    EXPECT_NEAR(TonePositionMs(right, bursts[0].begin + kRate / 10, tone, 800), 800, 1.0);
  }
}

TEST_F(FmodStream, ClosingWhilePlayingIsSafe) {
  const std::string mp3 = ToneMp3(dir_, "tone.mp3", ToneSpec{1.0});
  for (int round = 0; round < 3; ++round) {
    StartSound();
    for (int i = 0; i < 20; ++i) {
      FSOUND_STREAM* stream = FSOUND_Stream_Open(mp3.c_str(), kMode, 0, 0);
      ASSERT_NE(stream, nullptr);
      ASSERT_TRUE(FSOUND_Stream_SetTime(stream, 10 * i));
      const int ch = FSOUND_Stream_PlayEx(FSOUND_FREE, stream, nullptr, 0);
      SDL_Delay(Uint32(i % 4) * 7);
      if (i % 3 == 0) FSOUND_StopSound(ch);
      ASSERT_TRUE(FSOUND_Stream_Close(stream));
    }
    // Shut down with streams still playing: each is closed, and closing it again later
    // touches nothing.
    FSOUND_STREAM* left = FSOUND_Stream_Open(mp3.c_str(), kMode, 0, 0);
    ASSERT_NE(left, nullptr);
    FSOUND_Stream_PlayEx(FSOUND_FREE, left, nullptr, 0);
    SDL_Delay(30);
    FSOUND_Close();
    EXPECT_FALSE(FSOUND_Stream_Close(left));
  }
}

}  // namespace
