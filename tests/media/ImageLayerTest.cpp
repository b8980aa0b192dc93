// Image layers drawn on the offscreen device and read back: placement with Direct3D's
// half-pixel rules, opacity, blending, image formats, layer order; the image and layer
// commands through the sequencer; the fatal paths.
#include <gtest/gtest.h>

#include "../support/FatalPath.h"

#include <OffscreenDevice.h>
#include <d3d9.h>
#include <windows.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "archive/GRZArchive.h"
#include "base/DemoClock.h"
#include "media/ImageBlitter.h"
#include "script/Scripter.h"
#include "tools/archivewriter/ArchiveWriter.h"
#include "tools/imagewriter/ImageWriter.h"

namespace {

using imagewriter::Pixels;

// Channels of a 0xAARRGGBB pixel: 0xFF8040C0 gives 0x80, 0x40 and 0xC0 from these three helpers.
int R(DWORD c) { return int((c >> 16) & 0xFF); }
int G(DWORD c) { return int((c >> 8) & 0xFF); }
int B(DWORD c) { return int(c & 0xFF); }

// Relative names land in the test's temporary directory, because SetUp makes that the working
// directory. A failed open ends this helper but not the calling test.
void WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(name.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

void WriteText(const std::string& name, const std::string& text) {
  WriteFile(name, std::vector<uint8_t>(text.begin(), text.end()));
}

// `value` must hold at least `channels` bytes, in the image's channel order.
Pixels Solid(uint32_t w, uint32_t h, int channels, std::vector<uint8_t> value) {
  Pixels p(w, h, channels);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      for (int c = 0; c < channels; ++c) p.At(x, y)[c] = value[size_t(c)];
  return p;
}

// Gives each test an 800x600 offscreen device and an empty working directory, so scripts and
// images can use plain relative names. Images made through Image() or Colour() belong to the
// fixture and stay valid until TearDown.
class ImageLayer : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this has to be a writable array.
    char tmpl[] = "/tmp/imagelayer_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    // With a null buffer getcwd allocates the string itself, which is why it is freed once copied.
    char* cwd = getcwd(nullptr, 0);
    oldDir_ = cwd ? cwd : "/";
    free(cwd);
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    ASSERT_TRUE(SUCCEEDED(CreateOffscreenDevice9(800, 600, &device_)));
  }
  void TearDown() override {
    // Images and the scripter were built on the device, so they are destroyed before it is
    // released.
    for (ImageBlitter* b : images_) delete b;
    delete scripter_;
    if (device_) device_->Release();
    // Leaves the temporary directory before deleting it, and puts the process back where the next
    // test expects it.
    ASSERT_EQ(chdir(oldDir_.c_str()), 0);
    std::string cmd = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }

  ImageBlitter* Image(const char* file) {
    // The false flag selects loading from `file`; Colour() passes true with an empty name and the
    // colour to fill with.
    images_.push_back(new ImageBlitter(device_, file, 800, 600, false, 0xFFFFFFFFu));
    return images_.back();
  }
  ImageBlitter* Colour(uint32_t argb) {
    images_.push_back(new ImageBlitter(device_, "", 800, 600, true, argb));
    return images_.back();
  }

  void Begin() {
    // Clears to zero, so any pixel the layers do not touch reads back as black.
    device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    device_->BeginScene();
  }
  std::vector<DWORD> End() {
    device_->EndScene();
    IDirect3DSurface9* back = nullptr;
    // GetRenderTarget adds a reference to the surface, which the Release below gives back.
    device_->GetRenderTarget(0, &back);
    std::vector<DWORD> pixels;
    // A non-void function cannot use ASSERT_TRUE, so a failed read is recorded and the test goes
    // on.
    EXPECT_TRUE(SUCCEEDED(ReadRenderTarget(device_, back, pixels)));
    back->Release();
    return pixels;
  }
  // Pixels are stored row by row from the top, 800 to a row.
  static DWORD At(const std::vector<DWORD>& p, int x, int y) { return p[size_t(y) * 800 + size_t(x)]; }

  // Sets the base values along with the current ones. Layer::Draw shows the current values and
  // then computes the next ones from the base.
  void Draw(ImageBlitter* image, float x, float y, float alpha, bool additive) {
    Layer layer;
    layer.image = image;
    layer.x = layer.baseX = x;
    layer.y = layer.baseY = y;
    layer.alpha = layer.baseAlpha = alpha;
    layer.additive = additive;
    layer.Draw(0.0f);
  }

  std::string dir_, oldDir_;
  IDirect3DDevice9* device_ = nullptr;
  Scripter* scripter_ = nullptr;
  std::vector<ImageBlitter*> images_;
};

}  // namespace

TEST_F(ImageLayer, TexelsLandWithTheHalfPixelShift) {
  Pixels p(800, 600, 3);
  for (uint32_t y = 0; y < 600; ++y)
    for (uint32_t x = 0; x < 800; ++x) {
      p.At(x, y)[0] = uint8_t(x & 0xFF);
      p.At(x, y)[1] = uint8_t(y & 0xFF);
      // Red repeats after 256 columns, so blue tells the bands apart: column 511 has red 255 and
      // blue 74, column 798 red 30 and blue 202. Blue is at least 10, so no texel can be mistaken
      // for the cleared background.
      p.At(x, y)[2] = uint8_t((x >> 8) * 64 + 10);
    }
  WriteFile("ramp.png", imagewriter::WritePng(p));
  ImageBlitter* image = Image("ramp.png");
  EXPECT_FALSE(image->hasAlpha);
  Begin();
  Draw(image, 0, 0, 1.0f, false);
  std::vector<DWORD> px = End();
  // Window column 0 lies left of the shifted quad; texel column i shows in column i + 1,
  // texel row j in row j.
  EXPECT_EQ(At(px, 0, 300) & 0xFFFFFF, 0u);
  // Both sides of the 255/256 band edge are tested. 798 is the last column that can be checked,
  // since column 799 would land at 800, outside the window.
  for (int x : {0, 1, 255, 256, 511, 798}) {
    for (int y : {0, 1, 299, 599}) {
      DWORD c = At(px, x + 1, y);
      EXPECT_EQ(R(c), x & 0xFF) << x << "," << y;
      EXPECT_EQ(G(c), y & 0xFF) << x << "," << y;
      EXPECT_EQ(B(c), (x >> 8) * 64 + 10) << x << "," << y;
    }
  }
}

TEST_F(ImageLayer, StageStatesLeftByAScene) {
  // Coordinates generated from the camera-space position and a texture transform that
  // scrolls, as an environment-mapped or scrolling material leaves them on stage 0.
  Pixels p(800, 600, 3);
  for (uint32_t y = 0; y < 600; ++y)
    for (uint32_t x = 0; x < 800; ++x) {
      p.At(x, y)[0] = uint8_t(x & 0xFF);
      p.At(x, y)[1] = uint8_t(y & 0xFF);
      p.At(x, y)[2] = 10;
    }
  WriteFile("ramp.png", imagewriter::WritePng(p));
  ImageBlitter* image = Image("ramp.png");
  Begin();
  Draw(image, 0, 0, 1.0f, false);
  // Reference pixels, taken before the stage states are changed.
  const std::vector<DWORD> clean = End();
  D3DMATRIX scroll{};
  scroll._11 = scroll._22 = scroll._33 = scroll._44 = 1.0f;
  // The offsets go in the third row, where Direct3D takes the translation of a two-component
  // texture coordinate.
  scroll._31 = 0.25f;
  scroll._32 = 0.5f;
  // Nothing restores these states before the second draw, so the image has to set up stage 0 for
  // itself. If it did not, the texels sampled below would move.
  device_->SetTransform(D3DTS_TEXTURE0, &scroll);
  device_->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
  device_->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACEPOSITION);
  Begin();
  Draw(image, 0, 0, 1.0f, false);
  const std::vector<DWORD> after = End();
  for (int x : {1, 100, 400, 798})
    for (int y : {0, 300, 599}) EXPECT_EQ(At(after, x, y), At(clean, x, y)) << x << "," << y;
}

TEST_F(ImageLayer, PositionOpacityAndBlending) {
  WriteFile("white.png", imagewriter::WritePng(Solid(100, 50, 3, {255, 255, 255})));
  // Half transparent on the left, fully transparent on the right.
  Pixels rgba = Solid(100, 50, 4, {0, 0, 255, 128});
  for (uint32_t y = 0; y < 50; ++y)
    for (uint32_t x = 50; x < 100; ++x) rgba.At(x, y)[3] = 0;
  WriteFile("alpha.png", imagewriter::WritePng(rgba));
  WriteFile("grey.png", imagewriter::WritePng(Solid(100, 50, 1, {100})));
  ImageBlitter* white = Image("white.png");
  ImageBlitter* alpha = Image("alpha.png");
  ImageBlitter* grey = Image("grey.png");
  EXPECT_TRUE(alpha->hasAlpha);
  // A one-channel image reports alpha as well, yet the grey case below expects it to draw at full
  // strength.
  EXPECT_TRUE(grey->hasAlpha);

  struct Case {
    const char* name;
    // Runs between Begin and End, so it may draw several layers, and create images, within one
    // frame.
    std::function<void()> draw;
    int x, y;            // a window pixel to check
    int r, g, b;         // its expected colour
  } cases[] = {
      {"opaque at its position", [&] { Draw(white, 200, 100, 1.0f, false); }, 250, 120, 255, 255, 255},
      {"above the image stays black", [&] { Draw(white, 200, 100, 1.0f, false); }, 250, 99, 0, 0, 0},
      {"top edge is y pixels down", [&] { Draw(white, 200, 100, 1.0f, false); }, 250, 100, 255, 255, 255},
      {"textured alpha 0.5 is 127/255", [&] { Draw(white, 0, 0, 0.5f, false); }, 10, 10, 127, 127, 127},
      {"solid colour alpha 0.5 packs 128", [&] { Draw(Colour(0xFFFFFFFF), 0, 0, 0.5f, false); }, 10, 10, 128, 128, 128},
      {"alpha above 1 draws opaque", [&] { Draw(white, 0, 0, 1.7f, false); }, 10, 10, 255, 255, 255},
      {"alpha below 0 draws nothing", [&] { Draw(white, 0, 0, -0.3f, false); }, 10, 10, 0, 0, 0},
      {"NaN alpha draws nothing", [&] { Draw(white, 0, 0, NAN, false); }, 10, 10, 0, 0, 0},
      {"additive adds", [&] {
         // Red 0x64 is 100 and green 0x0A is 10, so drawing the colour twice with addition gives
         // 200 and 20.
         Draw(Colour(0xFF640A00), 0, 0, 1.0f, true);
         Draw(Colour(0xFF640A00), 0, 0, 1.0f, true);
       }, 400, 300, 200, 20, 0},
      {"image alpha blends over what is there", [&] {
         // At alpha 128 the red background of 200 loses 200 * 128 / 255 = 100 in integer
         // arithmetic, and the image's blue of 255 contributes 128.
         Draw(Colour(0xFFC80000), 0, 0, 1.0f, false);
         Draw(alpha, 0, 0, 1.0f, false);
       }, 20, 20, 200 - 200 * 128 / 255, 0, 128},
      {"transparent texels keep the background", [&] {
         // Column 80 lies in the right half, where alpha was set to 0.
         Draw(Colour(0xFFC80000), 0, 0, 1.0f, false);
         Draw(alpha, 0, 0, 1.0f, false);
       }, 80, 20, 200, 0, 0},
      {"image alpha times layer alpha", [&] {
         // The two alphas multiply: 128 * 127 / 255 is 63 in integer arithmetic, over black.
         Draw(alpha, 0, 0, 0.5f, false);
       }, 20, 20, 0, 0, 128 * 127 / 255},
      {"grey images draw grey", [&] { Draw(grey, 0, 0, 1.0f, false); }, 20, 20, 100, 100, 100},
      {"a taller image hangs below the screen", [&] {
         // The image is 1000 rows high, so the window's bottom row 599 must still show it.
         WriteFile("tall.png", imagewriter::WritePng(Solid(10, 1000, 3, {0, 255, 0})));
         Draw(Image("tall.png"), 0, 0, 1.0f, false);
       }, 5, 599, 0, 255, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Begin();
    c.draw();
    std::vector<DWORD> px = End();
    DWORD got = At(px, c.x, c.y);
    // One level of tolerance absorbs rounding in the blend.
    EXPECT_NEAR(R(got), c.r, 1);
    EXPECT_NEAR(G(got), c.g, 1);
    EXPECT_NEAR(B(got), c.b, 1);
  }
}

TEST_F(ImageLayer, SequencesChangeFramesOnTheScriptClock) {
  WriteFile("r.png", imagewriter::WritePng(Solid(8, 8, 3, {255, 0, 0})));
  WriteFile("g.png", imagewriter::WritePng(Solid(8, 8, 3, {0, 255, 0})));
  // A larger frame of another format is cut to the texture, never written past it.
  WriteFile("big.png", imagewriter::WritePng(Solid(64, 64, 4, {0, 0, 255, 255})));
  WriteText("anim.SEQ", "0 r.png\n100 big.png\n200 g.png\n");
  ImageBlitter* seq = Image("anim.SEQ");
  EXPECT_EQ(seq->frames.size(), 3u);
  // The first frame fixes the size at 8 pixels, although the second is 64 wide.
  EXPECT_EQ(seq->imageWidth, 8u);
  // Three frames ending at 200 give a period of about 266.67, so 266 still shows green and 267 is
  // back at red.
  EXPECT_FLOAT_EQ(seq->period, 200.0f * 4 / 3);
  struct Step {
    float t;
    int r, g, b;
  } steps[] = {{0, 255, 0, 0}, {99, 255, 0, 0}, {100, 0, 0, 255}, {200, 0, 255, 0}, {266, 0, 255, 0}, {267, 255, 0, 0}};
  // The steps have to run in time order, because the image remembers which frame it showed last.
  for (const Step& s : steps) {
    Begin();
    // A new layer for each step shows that the current frame is kept in the image and not in the
    // layer.
    Layer layer;
    layer.image = seq;
    layer.Draw(s.t);
    std::vector<DWORD> px = End();
    DWORD c = At(px, 4, 4);
    EXPECT_EQ(R(c), s.r) << s.t;
    EXPECT_EQ(G(c), s.g) << s.t;
    EXPECT_EQ(B(c), s.b) << s.t;
  }
}

TEST_F(ImageLayer, LayerMotionAndFadeForTheNextFrame) {
  ImageBlitter* image = Colour(0xFF000000);
  Layer l;
  l.image = image;
  l.x = l.baseX = 10;
  l.dx = 100;  // pixels per second
  l.posStartTime = 1000;
  l.baseAlpha = 0.5f;
  l.alpha = 2.0f;  // drawn clamped, then replaced by the computed value
  l.dalpha = -1.0f;
  l.alphaStartTime = 1000;
  device_->BeginScene();
  // Shows x 10 and alpha 2 clamped to 1, then computes the next values half a second after the
  // start: 10 + 100 * 0.5 = 60 and 0.5 - 1 * 0.5 = 0.
  l.Draw(1500);
  EXPECT_EQ(image->x, 10.0f);
  EXPECT_EQ(image->alpha, 1.0f);
  EXPECT_FLOAT_EQ(l.x, 60.0f);
  EXPECT_FLOAT_EQ(l.alpha, 0.0f);
  // Shows the 60 computed before, then works from the base again, two seconds after the start: 10
  // + 100 * 2 = 210 and 0.5 - 2 = -1.5. Adding to the previous values would give different
  // results.
  l.Draw(3000);
  EXPECT_FLOAT_EQ(image->x, 60.0f);
  EXPECT_FLOAT_EQ(l.x, 210.0f);
  EXPECT_FLOAT_EQ(l.alpha, -1.5f);  // fading never stops by itself
  device_->EndScene();
}

TEST_F(ImageLayer, CommandsThroughTheSequencer) {
  TestDemoClock clock;
  StartDemoClock();
  WriteText("demo.qsx",
            "createcolor 255 0 0 red\n"
            "createcolor 0 0 255 blue\n"
            "setlayer red -1\n"
            "setlayer blue 0\n"
            "setlayerpos 0 400 0\n"
            "setlayer nothing 5\n"
            "waituntil 100\n"
            "setlayerposdelta 0 100 0\n"
            "waituntil 1100\n"
            "createcolor 0 255 0 red\n"
            "waituntil 1200\n"
            "freeimage blue\n"
            "waituntil 1300\n");
  scripter_ = new Scripter(device_, 800, 600);
  scripter_->Load("demo.qsx", 0.0f);
  // One item for each of the 13 script lines.
  ASSERT_EQ(scripter_->items.size(), 13u);

  // Draws one frame at a time set by hand, so the waits release at known moments. Update returns
  // false throughout, because the last frame at 1250 is still before the final wait for 1300.
  auto frame = [&](int64_t ms) {
    clock.SetMs(ms);
    Begin();
    EXPECT_FALSE(scripter_->Update());
    return End();
  };
  std::vector<DWORD> px = frame(50);
  EXPECT_EQ(scripter_->layers.size(), 2u);  // the empty slot made no layer
  EXPECT_EQ(R(At(px, 100, 300)), 255);      // behind
  EXPECT_EQ(B(At(px, 500, 300)), 255);      // in front, moved right by 400
  EXPECT_EQ(R(At(px, 500, 300)), 0);

  // The motion starts in the frame whose time releases the wait: 600. Each frame draws the
  // position computed in the frame before.
  frame(600);
  frame(700);
  // The frame at 700 showed 400 and computed 400 + 100 * 0.1 = 410, which this one draws.
  px = frame(800);  // drawn at 410: its left edge at 410.5
  EXPECT_EQ(B(At(px, 410, 300)), 0);
  EXPECT_EQ(B(At(px, 411, 300)), 255);

  // Replacing the red slot's image removes the layer that showed it.
  frame(1150);
  EXPECT_EQ(scripter_->layers.count(-1), 0u);
  // The new image takes over the name "red", so the number of slots does not change.
  EXPECT_EQ(scripter_->imageSlots.size(), 2u);
  frame(1250);
  // Freeing the blue image takes its layer along, and the red one went with the replacement.
  EXPECT_TRUE(scripter_->layers.empty());
  EXPECT_EQ(scripter_->imageSlots.count("blue"), 0u);
}

TEST_F(ImageLayer, CreateColorChannels) {
  TestDemoClock clock;
  StartDemoClock();
  WriteText("demo.qsx", "createcolor 255 128 0 a\ncreatecolor -1 0 300 b\nwait 1000\n");
  scripter_ = new Scripter(device_, 800, 600);
  scripter_->Load("demo.qsx", 0.0f);
  device_->BeginScene();
  scripter_->Update();
  device_->EndScene();
  ASSERT_EQ(scripter_->imageSlots.size(), 2u);
  EXPECT_EQ(scripter_->imageSlots["a"]->color, 0xFFFF8000u);
  // Values outside 0 to 255 both end at 255: -1 as red is not raised to 0, and 300 as blue is not
  // cut to its low byte 0x2C.
  EXPECT_EQ(scripter_->imageSlots["b"]->color, 0xFFFF00FFu);
}

TEST_F(ImageLayer, BadImagesEndTheShowWithTheirBox) {
  WriteFile("ok.png", imagewriter::WritePng(Solid(4, 4, 3, {1, 2, 3})));
  WriteText("notimage.png", "hello");
  // A text with nothing but a comment yields no frames, which is a load failure like a missing
  // file.
  WriteText("empty.seq", "# nothing\n");
  // The first frame loads, so the message has to name the missing frame and not the sequence file.
  WriteText("missingframe.seq", "0 ok.png\n100 gone.png\n");
  // A time without a file name gives an entry with an empty name. The newline in the expected text
  // checks that nothing follows the colon and space.
  WriteText("noname.seq", "0 ok.png\n100\n");
  struct Case {
    const char* file;
    const char* message;
  } cases[] = {
      {"missing.png", "Error: Image load failed: missing.png"},
      {"notimage.png", "Error: Image load failed: notimage.png"},
      {"missing.seq", "Error: Image load failed: missing.seq"},
      {"empty.seq", "Error: Image load failed: empty.seq"},
      {"missingframe.seq", "Error: Image load failed: gone.png"},
      {"noname.seq", "Error: Image load failed: \n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // The failing constructor ends its process, so it runs through RunFatalPath, which returns the
    // exit code and the stderr text for checking.
    ChildResult r = RunFatalPath([&] { ImageBlitter image(device_, c.file, 800, 600, false, 0xFFFFFFFFu); });
    // The fatal path exits with code 0, so the message is what shows the failure.
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.stderrText.find(c.message), std::string::npos) << r.stderrText;
  }
}

TEST_F(ImageLayer, ALooseImageWinsOverTheArchive) {
  ArchiveWriter writer;
  ASSERT_TRUE(writer.AddEntry("pic.png", imagewriter::WritePng(Solid(4, 4, 3, {255, 0, 0})), 1));
  // Exists nowhere but in the archive, so drawing it proves that the archive is searched at all.
  ASSERT_TRUE(writer.AddEntry("only.png", imagewriter::WritePng(Solid(4, 4, 3, {0, 0, 255})), 0));
  std::string error;
  ASSERT_TRUE(writer.WriteFile("show.grz", true, &error)) << error;
  GRZArchive archive;
  ASSERT_EQ(archive.Open("show.grz"), 1);
  g_archive = &archive;
  // Same name as the red archive entry but green, so the colour on screen tells which source was
  // used.
  WriteFile("pic.png", imagewriter::WritePng(Solid(4, 4, 3, {0, 255, 0})));
  Begin();
  Draw(Image("pic.png"), 0, 0, 1.0f, false);
  // Placed at x 10, clear of the first image's four columns, so pixel 12 belongs to this image
  // alone.
  Draw(Image("only.png"), 10, 0, 1.0f, false);
  std::vector<DWORD> px = End();
  // The archive is a local object, so the global pointer is cleared before it goes out of scope.
  g_archive = nullptr;
  EXPECT_EQ(At(px, 2, 2) & 0xFFFFFF, 0x00FF00u);
  EXPECT_EQ(At(px, 12, 2) & 0xFFFFFF, 0x0000FFu);
}
