// The music commands run by the sequencer on the real demo clock, heard through SDL's disk
// driver: loading, playing, restarting, stopping, volume, freeing, the slot rules, the
// conversions of their arguments, and the box for playing an empty slot.
#include "MusicTestSupport.h"

#include <SDL.h>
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
  void SetUp() override { dir_ = MakeTempDir(); }
  void TearDown() override { delete scripter_; }
  void Write(const std::string& name, const std::string& text) {
    std::ofstream(dir_ + "/" + name, std::ios::binary) << text;
  }
  // Loads demo.qsx and runs it to its end, a frame every 2 ms, on the real clock.
  void RunShow() {
    scripter_ = new Scripter(nullptr, 800, 600);
    scripter_->Load("demo.qsx", 0.0f);
    StartDemoClock();
    while (!scripter_->Update()) SDL_Delay(2);
  }
  std::string dir_;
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
  scripter_ = new Scripter(nullptr, 800, 600);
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
  delete scripter_;
  scripter_ = nullptr;

  const std::vector<int16_t> out = capture.Left();
  const std::vector<Burst> bursts = FindBursts(out);
  ASSERT_EQ(bursts.size(), 3u);
  const size_t ms = kRate / 1000;
  // 1: "song" from 1000, 300 ms loud, 300 ms at 64, then from 2000 loud again for 300 ms.
  EXPECT_NEAR(bursts[0].Ms(), 900, 50);
  EXPECT_NEAR(TonePositionMs(out, bursts[0].begin, tone, 1000), 1000, 1.0);
  const double full = Rms(out, bursts[0].begin + 100 * ms, bursts[0].begin + 200 * ms);
  EXPECT_NEAR(Rms(out, bursts[0].begin + 400 * ms, bursts[0].begin + 500 * ms) / full, 64 / 255.0, 0.02);
  EXPECT_NEAR(Rms(out, bursts[0].begin + 700 * ms, bursts[0].begin + 800 * ms) / full, 1.0, 0.05);
  EXPECT_NEAR(TonePositionMs(out, bursts[0].begin + 700 * ms, tone, 2100, 100), 2100, 50);
  // 2: "other" from 0 until it was loaded again.
  EXPECT_NEAR(bursts[1].Ms(), 200, 50);
  EXPECT_NEAR(TonePositionMs(out, bursts[1].begin, tone, 0), 0, 1.0);
  // 3: "song" from 500, at full volume, until it was freed.
  EXPECT_NEAR(bursts[2].Ms(), 200, 50);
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
