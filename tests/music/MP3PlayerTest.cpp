// The music player on the sound layer, heard through SDL's disk driver: play, stop, volume
// and start positions, a file only in the archive, destroying players while they play, the
// file callbacks, and the box when a file cannot be played.
#include "MusicTestSupport.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <type_traits>
#include <vector>

#include "archive/GRZArchive.h"
#include "archive/ResourceStream.h"
#include "media/MP3Player.h"
#include "tools/archivewriter/ArchiveWriter.h"

using namespace audiotest;
using namespace musictest;

namespace {

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

class MP3PlayerTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = temp_.path(); }
  void TearDown() override {
    FSOUND_Close();
    FSOUND_File_SetCallbacks(nullptr, nullptr, nullptr, nullptr, nullptr);
    g_archive = nullptr;
    delete archive_;
  }
  // Moves the file at path into an archive (zlib entry under name) mounted as g_archive.
  void MoveIntoArchive(const std::string& path, const std::string& name) {
    ArchiveWriter w;
    ASSERT_TRUE(w.AddEntry(name, ReadFileBytes(path), 1));
    std::string error;
    ASSERT_TRUE(w.WriteFile(dir_ + "/music.grz", false, &error)) << error;
    std::remove(path.c_str());
    archive_ = new GRZArchive;
    ASSERT_EQ(archive_->Open((dir_ + "/music.grz").c_str()), 1);
    g_archive = archive_;
  }
  TempDir temp_;
  std::string dir_;
  GRZArchive* archive_ = nullptr;
};

TEST_F(MP3PlayerTest, PlaysStopsAndSetsTheVolumeFromDiskOrArchive) {
  for (bool inArchive : {false, true}) {
    SCOPED_TRACE(inArchive ? "archive entry" : "loose file");
    const ToneSpec tone;
    InDirectory here(dir_);
    ToneMp3(dir_, "music.mp3", tone);
    if (inArchive) MoveIntoArchive(dir_ + "/music.mp3", "music.mp3");
    DiskCapture capture(dir_, "player");
    StartPlayerSound();
    double firstMs = 0, secondMs = 0, loud = 0;  // wall-clock lengths of what should be heard
    {
      MP3Player player("music.mp3");
      EXPECT_FALSE(player.playing);
      player.SetVolume(10);  // not playing: ignored
      player.Play(1000);
      Stopwatch clock;
      EXPECT_TRUE(player.playing);
      SDL_Delay(200);
      player.Play(0);  // already playing: changes nothing
      SDL_Delay(100);
      firstMs = clock.Ms();
      player.Stop();
      EXPECT_FALSE(player.playing);
      player.SetVolume(10);  // ignored again
      player.Stop();         // and so is a second stop
      SDL_Delay(100);
      player.Play(2000);  // a new channel, at full volume, from the new position
      clock.Restart();
      SDL_Delay(200);
      loud = clock.Ms();
      player.SetVolume(64);
      SDL_Delay(200);
      secondMs = clock.Ms();
      player.Stop();
      SDL_Delay(100);
    }
    capture.Close();

    const std::vector<int16_t> out = capture.Left();
    const std::vector<Burst> bursts = FindBursts(out);
    ASSERT_EQ(bursts.size(), 2u);
    EXPECT_HEARD_FOR(bursts[0].Ms(), firstMs, capture);
    EXPECT_HEARD_FOR(bursts[1].Ms(), secondMs, capture);
    EXPECT_NEAR(TonePositionMs(out, bursts[0].begin, tone, 1000), 1000, 1.0);
    const size_t ms = kRate / 1000;
    EXPECT_NEAR(TonePositionMs(out, bursts[0].begin + 150 * ms, tone, 1150), 1150, 1.0);
    EXPECT_NEAR(TonePositionMs(out, bursts[1].begin, tone, 2000), 2000, 1.0);
    // One level through the first playback; the second starts as loud, then drops to 64.
    const std::vector<LevelRun> first = LevelRuns(out, bursts[0].begin, bursts[0].end);
    const std::vector<LevelRun> second = LevelRuns(out, bursts[1].begin, bursts[1].end);
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(second.size(), 2u);
    EXPECT_NEAR(second[0].rms / first[0].rms, 1.0, 0.05);
    EXPECT_NEAR(second[1].rms / second[0].rms, 64 / 255.0, 0.02);
    EXPECT_HEARD_FOR((second[0].end - second[0].begin) * 1000.0 / kRate, loud, capture);
    g_archive = nullptr;
    delete archive_;
    archive_ = nullptr;
  }
}

TEST_F(MP3PlayerTest, DestroyingPlayingPlayersIsSafe) {
  InDirectory here(dir_);
  ToneMp3(dir_, "music.mp3", ToneSpec{1.0});
  StartPlayerSound();
  for (int i = 0; i < 40; ++i) {
    MP3Player* player = new MP3Player("music.mp3");
    player->Play(i * 20);
    SDL_Delay(Uint32(i % 4) * 6);
    player->SetVolume(200);
    delete player;
  }
  // At the end of the show the players are destroyed first, still playing, then the sound
  // layer is closed.
  MP3Player* a = new MP3Player("music.mp3");
  MP3Player* b = new MP3Player("music.mp3");
  a->Play(0);
  b->Play(500);
  SDL_Delay(50);
  delete a;
  delete b;
  FSOUND_Close();
}

TEST_F(MP3PlayerTest, FileCallbacksReadTheResourceStream) {
  InDirectory here(dir_);
  std::ofstream("data.bin", std::ios::binary) << "0123456789";
  EXPECT_EQ(FmodFileOpen("missing.bin"), nullptr);
  void* h = FmodFileOpen("data.bin");
  ASSERT_NE(h, nullptr);
  char buf[8] = {};
  EXPECT_EQ(FmodFileRead(buf, 4, h), 4);
  EXPECT_EQ(std::string(buf, 4), "0123");
  EXPECT_EQ(FmodFileTell(h), 4);
  EXPECT_EQ(FmodFileRead(buf, 8, h), 6);  // fewer at the end
  EXPECT_EQ(FmodFileRead(buf, 8, h), 0);  // then none
  const struct { int pos; signed char mode; int expect; } seeks[] = {
      {3, 0, 3}, {2, 1, 5}, {-1, 2, 9}, {100, 0, 10}, {-100, 1, 0}, {50, 2, 10},
  };
  for (const auto& s : seeks) {
    EXPECT_EQ(FmodFileSeek(h, s.pos, s.mode), 0) << s.pos << " " << int(s.mode);  // clamped, success
    EXPECT_EQ(FmodFileTell(h), s.expect) << s.pos << " " << int(s.mode);
  }
  // The handle is the stream pointer itself, at full width: the callbacks have exactly the
  // sound layer's pointer-sized signatures.
  static_assert(std::is_same_v<decltype(&FmodFileOpen), FSOUND_OPENCALLBACK>);
  static_assert(std::is_same_v<decltype(&FmodFileRead), FSOUND_READCALLBACK>);
  EXPECT_EQ(static_cast<ResHandle*>(h)->size, 10);
  FmodFileClose(h);
}

TEST_F(MP3PlayerTest, AFileThatCannotBePlayedEndsTheProgramWithItsBox) {
  InDirectory here(dir_);
  std::ofstream("notes.mp3", std::ios::binary) << std::string(3000, 'x') << "\nnot music\n";
  const struct { const char* file; const char* line; } cases[] = {
      {"missing.mp3", "MP3Player Error: File not found\n"},
      {"notes.mp3", "MP3Player Error: Unknown file format\n"},
  };
  for (const auto& c : cases) {
    const ChildResult r = RunFatalPath([&] {
      StartPlayerSound();
      MP3Player player(c.file);
    });
    EXPECT_EQ(r.exitCode, 0) << c.file;
    EXPECT_NE(r.stderrText.find(c.line), std::string::npos) << c.file << ": " << r.stderrText;
  }
}

}  // namespace
