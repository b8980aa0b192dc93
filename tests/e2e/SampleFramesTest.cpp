// The sample show rendered offscreen on a test clock and compared with reference frames.
//
// The show's demo.qsx is loaded as the player loads it and played on the offscreen device at
// 800 by 600 with the demo clock stepped a fixed 250 ms a frame, so every run draws exactly
// the same frames. At each capture time the frame is shrunk to 200 by 150 (4 by 4 box average)
// and compared with tests/e2e/reference/t<ms>.png: a channel may differ by kTolerance, and at
// most kOutlierShare of the pixels may differ by more (sprite edges and dithering differ a
// little between drivers). A failing frame leaves <name>-actual.png and <name>-diff.png
// (differences amplified eight times) in the build folder's e2e-frames/.
//
// The packed program started from an empty folder is compared at every capture time at which
// no frame-list texture is on screen: such a texture is animated only by a frame list on the
// disk, so from the archive alone it is a still picture (the README's one exception).
//
// DEMO_CAPTURE_REFERENCES=1 writes the references instead of comparing; a changed reference
// is reviewed like code.
#include <gtest/gtest.h>

#include <OffscreenDevice.h>
#include <atlhost.h>
#include <d3d9.h>
#include <png.h>
#include <windows.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "app/WinMain.h"
#include "archive/GRZArchive.h"
#include "archive/ProgramArchive.h"
#include "base/DemoClock.h"
#include "engine/Group.h"
#include "engine/Material.h"
#include "engine/Mesh.h"
#include "engine/Random.h"
#include "engine/SceneGraph.h"
#include "engine/Sprite.h"
#include "engine/Texture.h"
#include "engine/render/DefaultProcessor.h"
#include "script/Scripter.h"
#include "tools/imagewriter/ImageWriter.h"

namespace fs = std::filesystem;

namespace {

constexpr int kStepMs = 250;
constexpr int kWidth = 800, kHeight = 600, kShrink = 4;
constexpr int kTolerance = 24;
constexpr double kOutlierShare = 0.01;

// Script times of the reference frames and what each shows.
const int kCaptureTimes[] = {
    3000,   // the title over the dusk, the light bar sweeping
    8000,   // the temple from the orbit camera, rays and the gold frame
    10500,  // the view from above
    14500,  // the close-up on the animated screen, shaking, in red fog
    21500,  // the cross-fade into the garden
    26000,  // the garden in front of the dusk, the beacon blinking
    33000,  // the temple again at half speed from the flying camera, the animated screen in view
    41000,  // the second cross-fade, into the faster garden
    52000,  // the end title
};

using Image = imagewriter::Pixels;  // 3 channels

Image Shrink(const std::vector<DWORD>& argb) {
  Image out(kWidth / kShrink, kHeight / kShrink, 3);
  for (uint32_t y = 0; y < out.height; ++y)
    for (uint32_t x = 0; x < out.width; ++x)
      for (int c = 0; c < 3; ++c) {
        int sum = 0;
        for (int dy = 0; dy < kShrink; ++dy)
          for (int dx = 0; dx < kShrink; ++dx)
            sum += int((argb[(y * kShrink + dy) * kWidth + x * kShrink + dx] >> (16 - 8 * c)) & 0xFF);
        out.At(x, y)[c] = uint8_t((sum + kShrink * kShrink / 2) / (kShrink * kShrink));
      }
  return out;
}

bool ReadPng(const fs::path& path, Image* out) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  image.format = PNG_FORMAT_RGB;
  *out = Image(image.width, image.height, 3);
  const bool ok = png_image_finish_read(&image, nullptr, out->data.data(), 0, nullptr) != 0;
  png_image_free(&image);
  return ok;
}

void WritePng(const fs::path& path, const Image& image) {
  const std::vector<uint8_t> bytes = imagewriter::WritePng(image);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// True when texture has a frame list in the loose show folder `show`: the texture that the
// loose show animates and the packed show, started elsewhere, shows as a still picture.
bool HasFrameList(Texture* texture, const fs::path& show) {
  if (!texture || texture->fileName.size() < 3) return false;
  const std::string& name = texture->fileName;
  return fs::is_regular_file(show / (name.substr(0, name.size() - 3) + "seq"));
}

Texture* FrameListMap(Material* material, const fs::path& show) {
  if (!material) return nullptr;
  for (ObjectRef* map : {&material->diffuseMap, &material->environmentMap, &material->specularMap,
                         &material->detailMap, &material->lightMap, &material->normalMap})
    if (Texture* texture = map->As<Texture>(); HasFrameList(texture, show)) return texture;
  return nullptr;
}

// Empties what every scene's processors hold, so that after the next frame only the scenes
// drawn in it hold items (each Render empties its processors before it submits).
void ForgetSubmittedItems(Scripter* scripter) {
  for (auto& slot : scripter->sceneSlots)
    for (Processor* p : slot.second->processors) p->Clear();
}

// The frame-list texture that the frame just drawn put on screen, or null: one that an item
// of a scene drawn in it (since ForgetSubmittedItems), or its sky box, is textured with.
Texture* DrawnFrameListTexture(Scripter* scripter, const fs::path& show) {
  for (auto& slot : scripter->sceneSlots) {
    SceneGraph* scene = slot.second;
    DefaultProcessor* pass = scene->defaultProcessor;
    if (!pass || (pass->litItems.empty() && pass->spriteItems.empty())) continue;
    for (const RenderItem& item : pass->litItems)
      if (auto* subMesh = dynamic_cast<SubMesh*>(item.object))
        if (Texture* t = FrameListMap(subMesh->material.As<Material>(), show)) return t;
    for (const RenderItem& item : pass->spriteItems)
      if (auto* sprite = dynamic_cast<Sprite*>(item.object))
        if (Texture* t = sprite->texture.As<Texture>(); HasFrameList(t, show)) return t;
    if (Mesh* sky = scene->skybox ? scene->skybox->mesh.As<Mesh>() : nullptr)
      for (SubMesh* subMesh : sky->subMeshes)
        if (Texture* t = FrameListMap(subMesh->material.As<Material>(), show)) return t;
  }
  return nullptr;
}

struct Frame {
  int ms;
  Image image;
  bool frameListTexture;  // a frame-list texture is on screen
  bool animated;          // and it was loaded as an animated texture
};

// Plays the show found in the current folder (and in g_archive) up to the last wanted time
// and returns the shrunk frames at those times. `show` is the loose show's folder, where the
// frame lists lie. The random generator starts afresh, as in a new run of the program, so
// the sprite clouds come out the same whichever show ran before.
std::vector<Frame> PlayShow(const std::vector<int>& times, const fs::path& show) {
  ResetRandomForTest();
  IDirect3DDevice9* device = nullptr;
  EXPECT_GE(CreateOffscreenDevice9(kWidth, kHeight, &device), 0);
  if (!device) return {};
  std::vector<Frame> frames;
  {
    TestDemoClock clock;
    StartDemoClock();
    Scripter* scripter = new Scripter(device, kWidth, kHeight);
    scripter->Load("demo.qsx", 0.0f);
    size_t next = 0;
    for (int ms = 0; next < times.size(); ms += kStepMs) {
      clock.SetMs(ms);
      const bool capture = ms == times[next];
      if (capture) ForgetSubmittedItems(scripter);
      device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
      device->BeginScene();
      const bool done = scripter->Update();
      device->EndScene();
      if (capture) {
        std::vector<DWORD> pixels;
        IDirect3DSurface9* back = nullptr;
        device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
        ReadRenderTarget(device, back, pixels);
        back->Release();
        Texture* frameList = DrawnFrameListTexture(scripter, show);
        frames.push_back({ms, Shrink(pixels), frameList != nullptr,
                          dynamic_cast<AnimatedTexture*>(frameList) != nullptr});
        ++next;
      }
      device->Present(nullptr, nullptr, nullptr, nullptr);
      if (done) break;
    }
    delete scripter;
  }
  device->Release();
  EXPECT_EQ(frames.size(), times.size()) << "the show ended before its last capture time";
  return frames;
}

class SampleShowFrames : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    MessageBoxTestMode(true);
    _Module.Init(nullptr, GetModuleHandleA(nullptr));
    AtlAxWinInit();
  }
  void SetUp() override {
    show_ = fs::path(DEMO_BUILD_DIR) / "sample";
    packed_ = fs::path(DEMO_BUILD_DIR) / "sample-packed" / "demo";
    references_ = fs::path(DEMO_TEST_DIR) / "reference";
    failures_ = fs::path(DEMO_BUILD_DIR) / "e2e-frames";
    ASSERT_TRUE(fs::exists(show_ / "demo.qsx")) << "the sample show is not built";
    old_ = fs::current_path();
    g_archive = new GRZArchive;
  }
  void TearDown() override {
    fs::current_path(old_);
    delete g_archive;
    g_archive = nullptr;
    if (!empty_.empty()) fs::remove_all(empty_);
  }

  // Compares frame with the reference `name`, or writes it when capturing.
  void Check(const std::string& name, const Image& frame) {
    const fs::path ref = references_ / (name + ".png");
    if (std::getenv("DEMO_CAPTURE_REFERENCES")) {
      WritePng(ref, frame);
      return;
    }
    Image want;
    ASSERT_TRUE(ReadPng(ref, &want)) << "no reference " << ref;
    ASSERT_EQ(want.width, frame.width);
    ASSERT_EQ(want.height, frame.height);
    Image diff(frame.width, frame.height, 3);
    size_t outliers = 0;
    int worst = 0;
    for (size_t i = 0; i < frame.data.size(); i += 3) {
      int d = 0;
      for (int c = 0; c < 3; ++c) {
        const int e = std::abs(int(frame.data[i + c]) - int(want.data[i + c]));
        d = std::max(d, e);
        diff.data[i + c] = uint8_t(std::min(255, e * 8));
      }
      worst = std::max(worst, d);
      if (d > kTolerance) ++outliers;
    }
    const size_t allowed = size_t(double(frame.width * frame.height) * kOutlierShare);
    if (outliers > allowed) {
      fs::create_directories(failures_);
      WritePng(failures_ / (name + "-actual.png"), frame);
      WritePng(failures_ / (name + "-diff.png"), diff);
    }
    EXPECT_LE(outliers, allowed) << name << ": " << outliers << " pixels differ by more than " << kTolerance
                                 << " (worst " << worst << "); see " << failures_;
  }

  fs::path show_, packed_, references_, failures_, old_, empty_;
};

TEST_F(SampleShowFrames, LooseShowMatchesTheReferenceFrames) {
  fs::current_path(show_);
  const std::vector<int> times(std::begin(kCaptureTimes), std::end(kCaptureTimes));
  for (const Frame& frame : PlayShow(times, show_)) {
    Check("t" + std::to_string(frame.ms), frame.image);
    if (frame.frameListTexture) {
      EXPECT_TRUE(frame.animated) << frame.ms << " ms: the frame list was not read";
    }
  }
}

// The program with its archive appended, run from an empty folder, draws the same frames -
// except where a frame-list texture is on screen: its frame list is read from disk only, so
// from the archive alone that texture is a still picture.
TEST_F(SampleShowFrames, AppendedArchiveDrawsTheSameFramesFromAnEmptyFolder) {
  if (std::getenv("DEMO_CAPTURE_REFERENCES")) GTEST_SKIP() << "capturing from the loose show";
  empty_ = fs::temp_directory_path() / ("sample-packed-" + std::to_string(getpid()));
  fs::create_directories(empty_);
  fs::current_path(empty_);
  ASSERT_EQ(MountProgramArchive(g_archive, packed_.c_str()), 1);
  const std::vector<int> times(std::begin(kCaptureTimes), std::end(kCaptureTimes));
  for (const Frame& frame : PlayShow(times, show_)) {
    const std::string name = "t" + std::to_string(frame.ms);
    if (frame.frameListTexture) {
      EXPECT_FALSE(frame.animated) << name << ": a frame list read from elsewhere than the disk";
      std::printf("%s: a frame-list texture is on screen; not compared\n", name.c_str());
    } else {
      Check(name, frame.image);
    }
  }
  EXPECT_TRUE(fs::is_empty(empty_)) << "the show left files behind";
}

}  // namespace
