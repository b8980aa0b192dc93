// The music commands run by the sequencer on the real demo clock, heard through SDL's disk
// driver: loading, playing, restarting, stopping, volume, freeing, the slot rules, the
// conversions of their arguments, and the box for playing an empty slot.
#include "MusicTestSupport.h"

#include <OffscreenDevice.h>
#include <SDL.h>
#include <d3d9.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "base/DemoClock.h"
#include "media/MP3Player.h"
#include "script/MusicItems.h"
#include "script/Scripter.h"

using namespace audiotest;
using namespace musictest;

namespace {

class MusicCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = temp_.path();
    ASSERT_GE(CreateOffscreenDevice9(800, 600, &device_), 0);
  }
  void TearDown() override {
    delete scripter_;
    if (device_) device_->Release();
  }
  void Write(const std::string& name, const std::string& text) {
    std::ofstream(dir_ + "/" + name, std::ios::binary) << text;
  }
  // Loads demo.qsx and runs it to its end, a frame every 2 ms, on the real clock. Notes the
  // wall-clock time (ms from the start) of the frame in which each item ran, in ranAt.
  void RunShow() {
    scripter_ = new Scripter(device_, 800, 600);
    scripter_->Load("demo.qsx", 0.0f);
    ranAt.assign(scripter_->items.size(), -1.0);
    StartDemoClock();
    Stopwatch clock;
    for (;;) {
      const unsigned before = scripter_->currentItem;
      const double t = clock.Ms();
      const bool done = scripter_->Update();
      for (unsigned i = before; i < scripter_->currentItem || (done && i < ranAt.size()); ++i) ranAt[i] = t;
      if (done) break;
      SDL_Delay(2);
    }
  }
  // Wall-clock ms between the frames that ran items a and b.
  double Between(size_t a, size_t b) const { return ranAt[b] - ranAt[a]; }
  std::vector<double> ranAt;
  TempDir temp_;
  std::string dir_;
  IDirect3DDevice9* device_ = nullptr;
  Scripter* scripter_ = nullptr;
};

TEST_F(MusicCommands, ArgumentsAreConvertedAsWritten) {
  InDirectory here(dir_);
  Write("demo.qsx",
        "LoadMusic Dir/Song.MP3 SlotA\n"
        "include part.qsx 1000\n"
        "freemusic SlotA\n"
        "stopmusic\n"
        "setvolume -5\n"
        "setvolume 300\n");
  Write("part.qsx", "PlayMusic SLOTA 1500\n");
  scripter_ = new Scripter(device_, 800, 600);
  scripter_->Load("demo.qsx", 0.0f);
  ASSERT_EQ(scripter_->items.size(), 6u);
  auto* load = dynamic_cast<LoadMusic*>(scripter_->items[0]);
  auto* play = dynamic_cast<PlayMusic*>(scripter_->items[1]);
  auto* free = dynamic_cast<FreeMusic*>(scripter_->items[2]);
  ASSERT_TRUE(load && play && free && dynamic_cast<StopMusic*>(scripter_->items[3]));
  EXPECT_STREQ(load->file, "Dir/Song.MP3");  // file names keep their case
  EXPECT_STREQ(load->slot, "slota");
  EXPECT_STREQ(play->slot, "slota");
  EXPECT_EQ(play->start, 1500);  // a start position gets no base time
  EXPECT_STREQ(free->slot, "slota");
  auto* quiet = dynamic_cast<SetVolume*>(scripter_->items[4]);
  auto* loud = dynamic_cast<SetVolume*>(scripter_->items[5]);
  ASSERT_TRUE(quiet && loud);
  EXPECT_EQ(quiet->volume, -5);  // passed on as written; the sound layer clamps
  EXPECT_EQ(loud->volume, 300);
}

TEST_F(MusicCommands, AShowOfMusicCommandsSoundsAsScripted) {
  InDirectory here(dir_);
  const ToneSpec tone;
  ToneMp3(dir_, "Music.mp3", tone);
  Write("demo.qsx",
        "setvolume 10\n"              // nothing current: nothing happens
        "loadmusic Music.mp3 Song\n"
        "playmusic song 1000\n"
        "wait 300\n"
        "setvolume 64\n"
        "wait 300\n"
        "playmusic song 2000\n"       // the current slot again: restarts, at full volume
        "wait 300\n"
        "stopmusic\n"
        "setvolume 200\n"             // nothing current
        "stopmusic\n"                 // nothing current
        "wait 200\n"
        "loadmusic Music.mp3 other\n"
        "playmusic other 0\n"
        "wait 200\n"
        "loadmusic Music.mp3 other\n"  // reloading the current slot stops it
        "wait 200\n"
        "playmusic song 500\n"
        "wait 200\n"
        "freemusic song\n"             // freeing the current slot stops it
        "freemusic nothing\n"
        "wait 200\n");
  DiskCapture capture(dir_, "show");
  RunShow();
  EXPECT_EQ(scripter_->currentMusic, nullptr);
  EXPECT_EQ(scripter_->musicSlots.size(), 1u);  // "other", loaded again and never played
  delete scripter_;  // closes the sound layer
  scripter_ = nullptr;
  capture.Close();   // notes the device's lag

  const std::vector<int16_t> out = capture.Left();
  const std::vector<Burst> bursts = FindBursts(out);
  ASSERT_EQ(bursts.size(), 3u);
  // Items: 2 playmusic song 1000, 4 setvolume 64, 6 playmusic song 2000, 8 stopmusic,
  // 13 playmusic other 0, 15 loadmusic other, 17 playmusic song 500, 19 freemusic song.
  // 1: "song" from 1000, loud, then at 64, then from 2000 loud again until stopped.
  EXPECT_HEARD_FOR(bursts[0].Ms(), Between(2, 8), capture);
  EXPECT_NEAR(TonePositionMs(out, bursts[0].begin, tone, 1000), 1000, 1.0);
  const std::vector<LevelRun> runs = LevelRuns(out, bursts[0].begin, bursts[0].end);
  ASSERT_EQ(runs.size(), 3u);
  const double full = runs[0].rms;
  EXPECT_NEAR(runs[1].rms / full, 64 / 255.0, 0.02);
  EXPECT_NEAR(runs[2].rms / full, 1.0, 0.05);
  EXPECT_HEARD_FOR((runs[0].end - runs[0].begin) * 1000.0 / kRate, Between(2, 4), capture);
  EXPECT_HEARD_FOR((runs[1].end - runs[1].begin) * 1000.0 / kRate, Between(4, 6), capture);
  // The restart is heard from its first sample at the new position.
  EXPECT_NEAR(TonePositionMs(out, runs[2].begin, tone, 2000), 2000, 1.0);
  // 2: "other" from 0 until it was loaded again.
  EXPECT_HEARD_FOR(bursts[1].Ms(), Between(13, 15), capture);
  EXPECT_NEAR(TonePositionMs(out, bursts[1].begin, tone, 0), 0, 1.0);
  // 3: "song" from 500, at full volume, until it was freed.
  EXPECT_HEARD_FOR(bursts[2].Ms(), Between(17, 19), capture);
  EXPECT_NEAR(TonePositionMs(out, bursts[2].begin, tone, 500), 500, 1.0);
  EXPECT_NEAR(Rms(out, bursts[2].begin, bursts[2].end) / full, 1.0, 0.05);
}

TEST_F(MusicCommands, EndingTheShowWhileMusicPlaysIsSafe) {
  InDirectory here(dir_);
  ToneMp3(dir_, "music.mp3", ToneSpec{1.0});
  for (int round = 0; round < 5; ++round) {
    Write("demo.qsx", "loadmusic music.mp3 a\nloadmusic music.mp3 b\nplaymusic a " + std::to_string(round * 100) +
                          "\nwait " + std::to_string(round * 10) + "\n");
    RunShow();
    EXPECT_TRUE(scripter_->currentMusic && scripter_->currentMusic->playing);
    delete scripter_;
    scripter_ = nullptr;
  }
}

TEST_F(MusicCommands, FailuresEndTheShowWithTheirBox) {
  InDirectory here(dir_);
  std::ofstream(dir_ + "/text.mp3") << std::string(4000, 't');
  const struct { const char* script; const char* line; } cases[] = {
      {"playmusic x 0\n", "PlayMusic error: Music slot x is empty! PlayMusic failed.\n"},
      {"loadmusic music.mp3 x\nfreemusic x\nplaymusic x 0\n", "PlayMusic error: Music slot x is empty! PlayMusic failed.\n"},
      {"loadmusic missing.mp3 x\n", "MP3Player Error: File not found\n"},
      {"loadmusic text.mp3 x\n", "MP3Player Error: Unknown file format\n"},
  };
  ToneMp3(dir_, "music.mp3", ToneSpec{0.5});
  for (const auto& c : cases) {
    Write("demo.qsx", c.script);
    const ChildResult r = RunFatalPath([&] { RunShow(); });
    EXPECT_EQ(r.exitCode, 0) << c.script;
    EXPECT_NE(r.stderrText.find(c.line), std::string::npos) << c.script << r.stderrText;
  }
}

}  // namespace
