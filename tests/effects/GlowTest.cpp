// The glow processor on the device: the blur levels for a tap distance of 0 and for negative
// distances, the composite of the levels on four and on two texture units, the choice of the
// path from the device's texture-unit count, and what Render leaves on the device.
#include <OffscreenDevice.h>
#include <d3dx9.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/Texture.h"
#include "engine/render/GlowAmount.h"
#include "engine/render/GlowProcessor.h"
#include "engine/render/RenderResources.h"
#include "tests/render/RenderTestSupport.h"

namespace {

using rendertest::BuiltScene;
using rendertest::Channel;

using Picture = std::vector<DWORD>;
using Levels = std::array<Picture, 8>;

class GlowTest : public ::testing::Test {
 protected:
  static constexpr UINT kSize = 64;

  void SetUp() override {
    ASSERT_GE(CreateOffscreenDevice9(kSize, kSize, &device), 0);
    InitRenderResources(device);
    savedAmount = GlowAmount;
  }
  void TearDown() override {
    GlowAmount = savedAmount;
    SetReportedSimultaneousTexturesForTest(0);
    delete scene;
    built.reset();
    ReleaseRenderResources();
    if (device) device->Release();
  }

  // A scene whose glow pass shows a quad of half-size h at distance 1 in the colour (r, g, b)
  // times the self-illumination s; `units` is what the device reports while the processors
  // are made.
  // With a diffuse texture, the material shows that device texture.
  void Build(float h, float r, float g, float b, DWORD units, float s = 1.0f,
             IDirect3DTexture9* diffuse = nullptr) {
    delete scene;
    built = std::make_unique<BuiltScene>(device);
    scene = built->scene;
    Material* m = rendertest::MakeMaterial(scene, r, g, b);
    m->color[3] = 1.0f;
    m->selfIllumination = s;
    if (diffuse) {
      Texture* t = new Texture(scene->NextId(), scene);
      t->texture = diffuse;
      m->diffuseMap.id = t->id;
    }
    built->AddQuad(h, 1.0f, m);
    SetReportedSimultaneousTexturesForTest(units);
    built->Finish();
    SetReportedSimultaneousTexturesForTest(0);
    for (Processor* p : scene->processors) {
      if (auto* g = dynamic_cast<GlowProcessor*>(p)) glow = g;
    }
    ASSERT_NE(glow, nullptr);
  }
  void Frame() {
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    device->BeginScene();
    scene->Render();
    device->EndScene();
  }
  Levels ReadLevels() {
    Levels levels;
    for (int i = 0; i < 8; ++i) {
      IDirect3DSurface9* surface = nullptr;
      GlowTargets[i]->GetSurfaceLevel(0, &surface);
      ReadRenderTarget(device, surface, levels[i]);
      surface->Release();
    }
    return levels;
  }

  IDirect3DDevice9* device = nullptr;
  std::unique_ptr<BuiltScene> built;
  SceneGraph* scene = nullptr;
  GlowProcessor* glow = nullptr;
  float savedAmount = 0.0f;
};

// Largest channel difference between two pictures of the same size.
int MaxDifference(const Picture& a, const Picture& b) {
  int worst = 0;
  for (size_t i = 0; i < a.size(); ++i)
    for (int s = 0; s < 32; s += 8) worst = std::max(worst, std::abs(Channel(a[i], s) - Channel(b[i], s)));
  return worst;
}

TEST_F(GlowTest, TheDevicesTextureUnitsChooseThePath) {
  struct Case {
    DWORD units;
    bool twoUnits;
  } cases[] = {{0, false}, {4, false}, {3, true}, {2, true}};
  for (const Case& c : cases) {
    glow = nullptr;
    Build(0.3f, 1, 1, 1, c.units);
    EXPECT_EQ(glow->twoUnits, c.twoUnits) << c.units;
  }
}

// The glow pass draws a material in its self-illumination s: an untextured one in s times
// its colour (alpha included), a textured one in its texture's colours times s.
TEST_F(GlowTest, GlowColourOfTexturedAndUntexturedMaterials) {
  IDirect3DTexture9* texture = rendertest::SolidDeviceTexture(device, 0xFF40C080);
  ASSERT_NE(texture, nullptr);
  struct Case {
    const char* what;
    float s, r, g, b;
    bool textured;
    DWORD want;
  } cases[] = {
      {"untextured, s 1", 1.0f, 0.5f, 0.25f, 1.0f, false, 0xFF8040FF},
      {"untextured, s 0.5", 0.5f, 1.0f, 0.5f, 0.25f, false, 0x80804020},
      {"no self-illumination: black", 0.0f, 1.0f, 1.0f, 1.0f, false, 0x00000000},
      {"textured, s 0.5", 0.5f, 0.2f, 0.2f, 0.2f, true, 0xFF206040},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    glow = nullptr;
    Build(0.3f, c.r, c.g, c.b, 0, c.s, c.textured ? texture : nullptr);
    Frame();
    const DWORD got = ReadLevels()[0][256 * 512 + 256];
    for (int s = 0; s < 32; s += 8) EXPECT_NEAR(Channel(got, s), Channel(c.want, s), 1) << std::hex << got;
  }
  delete scene;
  scene = nullptr;
  built.reset();
  texture->Release();
}

TEST_F(GlowTest, AmountZeroRepeatsEachLevelTimes256Over255) {
  // Edges of the quad fall inside 2 x 2 blocks of the 512 target; colours below and above the
  // point where 256/255 starts to clamp.
  for (DWORD units : {0u, 3u}) {
    SCOPED_TRACE(units ? "two units" : "four units");
    glow = nullptr;
    Build(0.3f, 0.5f, 0.25f, 1.0f, units);
    GlowAmount = 0.0f;
    Frame();
    Levels l = ReadLevels();
    const int tolerance = units ? 2 : 1;  // two passes round twice
    int lit = 0, worst = 0;
    for (UINT y = 0; y < 256; ++y) {
      for (UINT x = 0; x < 256; ++x) {
        for (int s = 0; s < 32; s += 8) {
          // Level 1 reads the middle of each 2 x 2 block of the 512 picture.
          double block = 0;
          for (UINT k = 0; k < 4; ++k)
            block += Channel(l[0][size_t(2 * y + k / 2) * 512 + 2 * x + k % 2], s);
          double want = std::min(255.0, block / 4 * 256 / 255);
          worst = std::max(worst, int(std::fabs(Channel(l[1][size_t(y) * 256 + x], s) - want) + 0.5));
          for (int i = 2; i < 8; ++i) {
            const double prev = Channel(l[i - 1][size_t(y) * 256 + x], s);
            want = std::min(255.0, prev * 256 / 255);
            worst = std::max(worst, int(std::fabs(Channel(l[i][size_t(y) * 256 + x], s) - want) + 0.5));
          }
        }
        lit += (l[7][size_t(y) * 256 + x] & 0xFFFFFF) != 0;
      }
    }
    EXPECT_LE(worst, tolerance);
    // The quad covers rows 179.2 to 332.8 and columns 198.4 to 313.6 of the 512 picture.
    EXPECT_NEAR(lit, 77 * 58, 2 * (77 + 58));
    EXPECT_EQ(l[0][256 * 512 + 256], 0xFF8040FFu);
  }
}

// Level i sums four taps, weight 64/255 each, at i x GlowAmount to the right, left, below and
// above the texel centre. With GlowAmount 4/256 every tap of a 256 source lands on a texel
// centre 4i texels away, and every tap of the 512 source on the middle of a 2 x 2 block, so
// each level is worked out from the one before it as read back.
TEST_F(GlowTest, TapsLieAcrossAndDownAtTheLevelsDistance) {
  for (DWORD units : {0u, 3u}) {
    SCOPED_TRACE(units ? "two units" : "four units");
    glow = nullptr;
    Build(0.1f, 1.0f, 1.0f, 1.0f, units);
    GlowAmount = 4.0f / 256.0f;
    Frame();
    Levels l = ReadLevels();
    auto source = [&](int level, int x, int y, int s) -> double {
      if (level == 0) {
        double block = 0;
        for (int k = 0; k < 4; ++k) {
          const int bx = std::clamp(2 * x + k % 2, 0, 511), by = std::clamp(2 * y + k / 2, 0, 511);
          block += Channel(l[0][size_t(by) * 512 + size_t(bx)], s);
        }
        return block / 4;
      }
      x = std::clamp(x, 0, 255);
      y = std::clamp(y, 0, 255);
      return Channel(l[level][size_t(y) * 256 + size_t(x)], s);
    };
    const int tolerance = units ? 2 : 1;
    for (int i = 1; i < 8; ++i) {
      SCOPED_TRACE(i);
      const int d = 4 * i;
      const int taps[4][2] = {{d, 0}, {-d, 0}, {0, d}, {0, -d}};
      int worst = 0, lit = 0;
      for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
          for (int s = 0; s < 32; s += 8) {
            double want = 0;
            for (const auto& t : taps) want += source(i - 1, x + t[0], y + t[1], s) * 64 / 255;
            want = std::min(255.0, want);
            const int got = Channel(l[i][size_t(y) * 256 + size_t(x)], s);
            worst = std::max(worst, int(std::fabs(got - want) + 0.5));
          }
          lit += (l[i][size_t(y) * 256 + size_t(x)] & 0xFF) != 0;
        }
      }
      EXPECT_LE(worst, tolerance);
      if (i <= 2) EXPECT_GT(lit, 500);  // the taps spread the quad: the comparison has content
    }
  }
}

TEST_F(GlowTest, NegativeAmountGivesTheSamePictureAsItsAbsoluteValue) {
  for (DWORD units : {0u, 3u}) {
    SCOPED_TRACE(units ? "two units" : "four units");
    glow = nullptr;
    Build(0.3f, 0.5f, 0.25f, 1.0f, units);
    GlowAmount = 0.004f;
    Frame();
    Levels positive = ReadLevels();
    GlowAmount = -0.004f;
    Frame();
    Levels negative = ReadLevels();
    for (int i = 1; i < 8; ++i) EXPECT_LE(MaxDifference(positive[i], negative[i]), 1) << i;
    // The taps do spread: the last level differs from the one of distance 0.
    GlowAmount = 0.0f;
    Frame();
    EXPECT_GT(MaxDifference(positive[7], ReadLevels()[7]), 8);
  }
}

TEST_F(GlowTest, CompositeAddsLevelsFourToSevenTwiceOnFourUnitsAndOnceOnTwo) {
  for (DWORD units : {0u, 3u}) {
    SCOPED_TRACE(units ? "two units" : "four units");
    glow = nullptr;
    // A quad that fills the view: every level is uniform; 0.02 packs to 5, so no sum clamps
    // (the frame shows the quad lit by its self-illumination alone, also about 5).
    Build(10.0f, 1.0f, 1.0f, 1.0f, units, 0.02f);
    GlowAmount = 0.007f;
    std::vector<Processor*> all = scene->processors;
    scene->processors.pop_back();
    Frame();
    const DWORD without = rendertest::ReadBackBuffer(device)[32 * kSize + 32];
    scene->processors = all;
    Frame();
    const DWORD with = rendertest::ReadBackBuffer(device)[32 * kSize + 32];
    Levels l = ReadLevels();
    for (int s = 0; s < 24; s += 8) {
      int want = 0;
      for (int i = 0; i < 8; ++i) {
        const int level = Channel(l[i][128 * size_t(GlowLevelSizes[i]) + 128], s);
        EXPECT_NEAR(level, 5, 1) << i;  // two units round each of their two passes
        want += level * ((!units && i >= 4) ? 2 : 1);
      }
      EXPECT_NEAR(Channel(with, s) - Channel(without, s), want, 3) << s;
    }
  }
}

TEST_F(GlowTest, RenderRestoresTargetsAndCameraTransforms) {
  Build(0.3f, 1, 1, 1, 0);
  IDirect3DSurface9* target = nullptr;
  IDirect3DSurface9* depth = nullptr;
  device->GetRenderTarget(0, &target);
  device->GetDepthStencilSurface(&depth);
  const ULONG targetRefs = target->AddRef() - 1;
  target->Release();
  const ULONG depthRefs = depth->AddRef() - 1;
  depth->Release();

  Frame();

  IDirect3DSurface9* after = nullptr;
  device->GetRenderTarget(0, &after);
  EXPECT_EQ(after, target);
  if (after) after->Release();
  device->GetDepthStencilSurface(&after);
  EXPECT_EQ(after, depth);
  if (after) after->Release();
  // The references Render took were given back.
  EXPECT_EQ(target->AddRef() - 1, targetRefs);
  target->Release();
  EXPECT_EQ(depth->AddRef() - 1, depthRefs);
  depth->Release();
  target->Release();
  depth->Release();

  D3DMATRIX view, projection;
  device->GetTransform(D3DTS_VIEW, &view);
  device->GetTransform(D3DTS_PROJECTION, &projection);
  EXPECT_EQ(std::memcmp(&view, &built->camera->view, sizeof view), 0);
  EXPECT_EQ(std::memcmp(&projection, &built->camera->projection, sizeof projection), 0);
  D3DXMATRIX ortho;
  D3DXMatrixOrthoLH(&ortho, 2.0f, 2.0f, 0.0f, 1.0f);
  EXPECT_NE(std::memcmp(&projection, &ortho, sizeof ortho), 0);
  struct Want {
    D3DRENDERSTATETYPE state;
    DWORD value;
  } wants[] = {{D3DRS_ZENABLE, TRUE},          {D3DRS_ZWRITEENABLE, TRUE},
               {D3DRS_LIGHTING, TRUE},         {D3DRS_ALPHABLENDENABLE, TRUE},
               {D3DRS_SRCBLEND, D3DBLEND_ONE}, {D3DRS_DESTBLEND, D3DBLEND_ONE}};
  for (const Want& w : wants) {
    DWORD v = 0;
    device->GetRenderState(w.state, &v);
    EXPECT_EQ(v, w.value) << w.state;
  }
  EXPECT_EQ(scene->stateCache->glowPass, 0);
}

}  // namespace
