// Damaged MP3 files on the sound layer: each either fails to open with a file error or opens
// and decodes to an end, seeking anywhere, without reading or writing out of bounds and
// without hanging; at the mixing rate and at rates that are converted to it. Decoding runs
// here through the mixer's own decoding step, as fast as it goes. Run under the sanitizers.
#include "AudioCapture.h"
#include "SoundSystem.h"  // DecodeStream: the audio thread's decoding step

#include <fmod.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>

using namespace audiotest;

namespace {

class CorruptStream : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = temp_.path();
    ASSERT_TRUE(FSOUND_Init(44100, 32, 0)) << FSOUND_GetError();
    for (int rate : {44100, 48000, 22050}) {
      const std::string mp3 = ToneMp3(dir_, "tone.mp3", ToneSpec{0.5, rate, 2, 100, 5000, 0.5, 128});
      std::ifstream in(mp3, std::ios::binary);
      goods_.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      ASSERT_GT(goods_.back().size(), 2000u);
    }
  }
  void TearDown() override { FSOUND_Close(); }

  // Opens bytes as a stream; when it opens, decodes it whole from several start positions.
  // Returns the open error (0 when it opened).
  int Play(const std::string& bytes) {
    const std::string path = dir_ + "/bad.mp3";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    FSOUND_STREAM* s = FSOUND_Stream_Open(path.c_str(), FSOUND_NORMAL | FSOUND_MPEGACCURATE, 0, 0);
    if (!s) return FSOUND_GetError();
    std::vector<int16_t> period(kPeriod * 2);
    for (int start : {0, 123, 400, 5000}) {
      FSOUND_Stream_SetTime(s, start);
      size_t total = 0;
      for (;;) {
        const size_t got = DecodeStream(*s, period.data(), kPeriod);
        total += got;
        if (got < kPeriod) break;
        // Far more than the file could hold: the decoder is looping.
        if (total > size_t(kRate) * 600) { ADD_FAILURE() << "no end"; break; }
      }
    }
    EXPECT_TRUE(FSOUND_Stream_Close(s));
    return 0;
  }

  TempDir temp_;
  std::string dir_;
  std::vector<std::string> goods_;  // one tone file at each rate
};

TEST_F(CorruptStream, TruncatedAtAnyLengthOpensOrFailsCleanly) {
  for (const std::string& good : goods_) {
    EXPECT_EQ(Play(good), 0);
    for (size_t cut = 0; cut < good.size(); cut += good.size() / 37 + 1) {
      const int error = Play(good.substr(0, cut));
      EXPECT_TRUE(error == 0 || error == FMOD_ERR_FILE_FORMAT || error == FMOD_ERR_FILE_BAD) << cut << ": " << error;
    }
  }
}

TEST_F(CorruptStream, DamagedBytesOpenOrFailCleanly) {
  std::mt19937 random(7);
  for (const std::string& good : goods_)
    for (double rate : {0.001, 0.01, 0.1, 0.5})
      for (int round = 0; round < 4; ++round) {
        std::string bad = good;
        std::uniform_int_distribution<size_t> where(0, bad.size() - 1);
        for (size_t n = size_t(rate * bad.size()) + 1; n > 0; --n) bad[where(random)] = char(random());
        const int error = Play(bad);
        EXPECT_TRUE(error == 0 || error == FMOD_ERR_FILE_FORMAT || error == FMOD_ERR_FILE_BAD) << rate << ": " << error;
      }
}

TEST_F(CorruptStream, LyingHeadersOpenOrFailCleanly) {
  for (const std::string& good : goods_) {
    // An ID3v2 tag claiming 256 MB (synchsafe 7F 7F 7F 7F) in front of the music, and one
    // claiming just past the end of the file.
    const std::string hugeTag = std::string("ID3\x03\x00\x00\x7f\x7f\x7f\x7f", 10) + good;
    const std::string longTag = std::string("ID3\x03\x00\x00\x00\x00\x7f\x7f", 10) + good;
    // The first frame (lame's Info frame) with its frame and byte counts set to the maximum.
    std::string info = good;
    const size_t tag = info.find("Info") != std::string::npos ? info.find("Info") : info.find("Xing");
    if (tag != std::string::npos && tag + 16 <= info.size()) info.replace(tag + 8, 8, std::string(8, '\xff'));
    // Frame headers only, bodies of zeros.
    std::string headers;
    for (int i = 0; i < 200; ++i) headers += std::string("\xff\xfb\x90\x64", 4) + std::string(413, '\0');
    const std::string* cases[] = {&hugeTag, &longTag, &info, &headers};
    for (const std::string* bytes : cases) {
      const int error = Play(*bytes);
      EXPECT_TRUE(error == 0 || error == FMOD_ERR_FILE_FORMAT || error == FMOD_ERR_FILE_BAD) << error;
    }
  }
}

}  // namespace
