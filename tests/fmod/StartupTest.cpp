// Start-up and shut-down of the sound layer: set-up calls, opening the output device, the
// error codes of each failure.
#include "AudioCapture.h"

#include <fmod.h>

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

class ScopedAudioDriver {
 public:
  explicit ScopedAudioDriver(const char* driver) {
    const char* old = std::getenv("SDL_AUDIODRIVER");
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv("SDL_AUDIODRIVER", driver, 1);
  }
  ~ScopedAudioDriver() {
    if (had_) setenv("SDL_AUDIODRIVER", old_.c_str(), 1);
    else unsetenv("SDL_AUDIODRIVER");
  }
 private:
  bool had_ = false;
  std::string old_;
};

TEST(FmodStartup, VersionIsAtLeastTheOneThePlayerNeeds) {
  EXPECT_GE(FSOUND_GetVersion(), 3.73f);
}

TEST(FmodStartup, PlayerSequenceStartsAndStops) {
  ScopedAudioDriver driver("dummy");
  EXPECT_TRUE(FSOUND_SetOutput(FSOUND_OUTPUT_DSOUND));
  EXPECT_TRUE(FSOUND_SetDriver(0));
  EXPECT_TRUE(FSOUND_SetBufferSize(150));
  ASSERT_TRUE(FSOUND_Init(44100, 32, 0)) << FSOUND_GetError();
  EXPECT_EQ(FSOUND_GetError(), FMOD_ERR_NONE);
  EXPECT_TRUE(FSOUND_Stream_SetBufferSize(2000));
  FSOUND_File_SetCallbacks(nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(FSOUND_GetError(), FMOD_ERR_NONE);

  // Set-up calls and a second start are refused while the system runs.
  struct { const char* call; signed char (*run)(); } busy[] = {
      {"SetOutput", [] { return FSOUND_SetOutput(FSOUND_OUTPUT_DSOUND); }},
      {"SetDriver", [] { return FSOUND_SetDriver(0); }},
      {"SetBufferSize", [] { return FSOUND_SetBufferSize(150); }},
      {"Init", [] { return FSOUND_Init(44100, 32, 0); }},
  };
  for (const auto& b : busy) {
    EXPECT_FALSE(b.run()) << b.call;
    EXPECT_EQ(FSOUND_GetError(), FMOD_ERR_BUSY) << b.call;
  }

  FSOUND_Close();
  FSOUND_Close();  // a second close does nothing
  // Closed, the system starts again.
  ASSERT_TRUE(FSOUND_Init(44100, 32, 0));
  FSOUND_Close();
}

TEST(FmodStartup, NoOutputDeviceFailsWithInitError) {
  ScopedAudioDriver driver("no-such-audio-driver");
  EXPECT_FALSE(FSOUND_Init(44100, 32, 0));
  EXPECT_EQ(FSOUND_GetError(), FMOD_ERR_INIT);
  FSOUND_Close();
  // The failure left nothing behind: a later start with a working driver succeeds.
  ScopedAudioDriver working("dummy");
  ASSERT_TRUE(FSOUND_Init(44100, 32, 0));
  FSOUND_Close();
}

TEST(FmodStartup, ArgumentsOutOfRangeAreRefused) {
  ScopedAudioDriver driver("dummy");
  struct { int rate, channels; } bad[] = {{0, 32}, {44100, 0}, {44100, -1}, {1000000, 32}, {44100, 5000}};
  for (const auto& b : bad) {
    EXPECT_FALSE(FSOUND_Init(b.rate, b.channels, 0)) << b.rate << " " << b.channels;
    EXPECT_EQ(FSOUND_GetError(), FMOD_ERR_INVALID_PARAM);
  }
  EXPECT_FALSE(FSOUND_SetBufferSize(0));
  EXPECT_EQ(FSOUND_GetError(), FMOD_ERR_INVALID_PARAM);
  EXPECT_FALSE(FSOUND_SetDriver(3));
  EXPECT_EQ(FSOUND_GetError(), FMOD_ERR_INVALID_PARAM);
  // A successful call clears the error of the one before.
  EXPECT_TRUE(FSOUND_SetDriver(0));
  EXPECT_EQ(FSOUND_GetError(), FMOD_ERR_NONE);
}

TEST(FmodStartup, StreamCallsBeforeInitAreRefused) {
  EXPECT_EQ(FSOUND_Stream_Open("any.mp3", 0x20130, 0, 0), nullptr);
  EXPECT_EQ(FSOUND_GetError(), FMOD_ERR_UNINITIALIZED);
  EXPECT_FALSE(FSOUND_StopSound(0));
  EXPECT_EQ(FSOUND_GetError(), FMOD_ERR_INVALID_PARAM);
}

}  // namespace

namespace {

// The mixing period is a quarter of the buffer in whole 10 ms, so the device writes whole
// periods of that many frames (a whole number of ms, which SDL's disk and dummy drivers
// need to keep pace).
TEST(FmodStartup, DeviceRunsInWholeMillisecondPeriods) {
  const struct { int bufferMs; size_t frames; } cases[] = {{150, 1764}, {100, 1323}, {2000, 22050}, {25, 441}};
  const audiotest::TempDir temp;
  const std::string& dir = temp.path();
  for (const auto& c : cases) {
    audiotest::DiskCapture capture(dir, "period");
    ASSERT_TRUE(FSOUND_SetBufferSize(c.bufferMs));
    ASSERT_TRUE(FSOUND_Init(44100, 32, 0));
    SDL_Delay(Uint32(c.frames * 1000 / 44100) * 2 + 50);
    capture.Close();
    const size_t frames = capture.Left().size();
    EXPECT_GT(frames, 0u) << c.bufferMs;
    EXPECT_EQ(frames % c.frames, 0u) << c.bufferMs << " ms: " << frames << " frames";
  }
  FSOUND_SetBufferSize(150);
}

}  // namespace
