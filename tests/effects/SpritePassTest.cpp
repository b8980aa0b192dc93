// The sprite pass of the default render pass: sprite order, the size rule of plain sprites on
// the screen and in the glow target, the corners of the drawn quads, the blend modes, the
// sprites the glow pass leaves out and the sprites that draw nothing.
#include <OffscreenDevice.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/SpriteCloud.h"
#include "engine/Texture.h"
#include "engine/render/GlowProcessor.h"
#include "engine/render/RenderResources.h"
#include "engine/render/ShaderPrograms.h"
#include "engine/render/SpritePass.h"
#include "tests/render/RenderTestSupport.h"

namespace {

using rendertest::BuiltScene;
using rendertest::NearRgb;

// A sprite that says whether it is a cloud, for the sort order alone.
class SortSprite : public Sprite {
 public:
  SortSprite(SceneGraph* scene, bool cloud) : Sprite(scene->NextId(), scene), cloud_(cloud) {}
  bool IsCloud() override { return cloud_; }

 private:
  bool cloud_;
};

TEST(SpriteOrder, CloudsFirstThenByTextureIdNoneLast) {
  SceneGraph scene(nullptr);
  struct Entry {
    bool cloud;
    int32_t texture;
  };
  const Entry entries[] = {{false, 2}, {true, 7}, {false, -1}, {true, 3}, {false, 0}, {true, -1}};
  std::vector<RenderItem> items;
  for (const Entry& e : entries) {
    auto* sprite = new SortSprite(&scene, e.cloud);
    sprite->texture.id = e.texture;
    items.push_back({sprite, nullptr});
  }
  std::sort(items.begin(), items.end(), SpriteItemLess);
  const Entry want[] = {{true, 3}, {true, 7}, {true, -1}, {false, 0}, {false, 2}, {false, -1}};
  for (size_t i = 0; i < items.size(); ++i) {
    auto* s = static_cast<Sprite*>(items[i].object);
    EXPECT_EQ(s->IsCloud(), want[i].cloud) << i;
    EXPECT_EQ(s->texture.id, want[i].texture) << i;
  }
  EXPECT_FALSE(SpriteLess(static_cast<Sprite*>(items[0].object), static_cast<Sprite*>(items[0].object)));
}

// An 800 x 600 frame with the render resources made, a scene whose camera looks along -Y, and
// sprites placed on the view axis.
class SpritePassTest : public ::testing::Test {
 protected:
  static constexpr UINT kWidth = 800, kHeight = 600;

  void SetUp() override {
    ASSERT_GE(CreateOffscreenDevice9(kWidth, kHeight, &device), 0);
    InitRenderResources(device);
    built = std::make_unique<BuiltScene>(device);
    scene = built->scene;
    // Red top left, green top right, blue bottom left, white bottom right.
    quadrants = MakeTexture(2, 2, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF});
  }
  void TearDown() override {
    delete scene;
    built.reset();
    for (IDirect3DTexture9* t : textures) t->Release();
    textures.clear();
    ReleaseRenderResources();
    if (device) device->Release();
  }

  // A texture object of the scene over a new device texture of the given texels (row 0 top).
  Texture* MakeTexture(UINT w, UINT h, std::vector<DWORD> texels) {
    IDirect3DTexture9* t = nullptr;
    EXPECT_GE(device->CreateTexture(w, h, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), 0);
    D3DLOCKED_RECT r;
    t->LockRect(0, &r, nullptr, 0);
    for (UINT y = 0; y < h; ++y)
      std::memcpy(static_cast<char*>(r.pBits) + size_t(y) * r.Pitch, &texels[size_t(y) * w], w * 4);
    t->UnlockRect(0);
    textures.push_back(t);
    Texture* texture = new Texture(scene->NextId(), scene);
    texture->texture = t;
    return texture;
  }
  template <class T = Sprite>
  T* AddSprite(float distance, float size, Texture* texture, int blendMode = 0) {
    Group* node = rendertest::MakeNode(scene, "sprite", 0, -distance, 0, built->root->id);
    T* sprite = new T(scene->NextId(), scene);
    sprite->size = size;
    sprite->texture.id = texture ? texture->id : -1;
    sprite->blendMode = blendMode;
    node->sprite = sprite;
    return sprite;
  }
  // The scene's processors without the glow, so that the frame shows the default pass alone.
  void DropGlow() {
    scene->processors.erase(
        std::remove_if(scene->processors.begin(), scene->processors.end(),
                       [](Processor* p) { return dynamic_cast<GlowProcessor*>(p) != nullptr; }),
        scene->processors.end());
  }
  void Frame(DWORD background = 0xFF000000) {
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, background, 1.0f, 0);
    device->BeginScene();
    scene->Render();
    device->EndScene();
  }
  std::vector<DWORD> Read(IDirect3DTexture9* target) {
    std::vector<DWORD> pixels;
    IDirect3DSurface9* surface = nullptr;
    target->GetSurfaceLevel(0, &surface);
    ReadRenderTarget(device, surface, pixels);
    surface->Release();
    return pixels;
  }
  // Lit pixels of the row and of the column through the centre of a w x h picture.
  static std::pair<int, int> Extent(const std::vector<DWORD>& p, UINT w, UINT h) {
    int across = 0, down = 0;
    for (UINT x = 0; x < w; ++x) across += (p[size_t(h / 2) * w + x] & 0xFFFFFF) != 0;
    for (UINT y = 0; y < h; ++y) down += (p[size_t(y) * w + w / 2] & 0xFFFFFF) != 0;
    return {across, down};
  }
  DWORD At(int x, int y) { return rendertest::ReadBackBuffer(device)[size_t(y) * kWidth + size_t(x)]; }

  IDirect3DDevice9* device = nullptr;
  std::unique_ptr<BuiltScene> built;
  SceneGraph* scene = nullptr;
  Texture* quadrants = nullptr;
  std::vector<IDirect3DTexture9*> textures;
};

TEST_F(SpritePassTest, PlainSpriteSizeIsViewportHeightTimesSizeOverDistance) {
  Texture* white = MakeTexture(1, 1, {0xFFFFFFFF});
  AddSprite(10.0f, 1.0f, white);
  built->Finish();
  // The frame alone: 600 x 1 / 10 = 60 pixels square.
  std::vector<Processor*> all = scene->processors;
  DropGlow();
  Frame();
  auto screen = Extent(rendertest::ReadBackBuffer(device), kWidth, kHeight);
  EXPECT_NEAR(screen.first, 60, 1);
  EXPECT_NEAR(screen.second, 60, 1);
  // The glow pass draws the same sprite into the 512 target: 512 x 1 / 10 = 51.2 pixels.
  scene->processors = all;
  Frame();
  auto glow = Extent(Read(GlowTargets[0]), 512, 512);
  EXPECT_NEAR(glow.first, 51.2, 1.0);
  EXPECT_NEAR(glow.second, 51.2, 1.0);
}

TEST_F(SpritePassTest, TextureCornersOfPointSpritesAndCloudQuads) {
  // A plain sprite 60 pixels square about the centre (400, 300); a one-particle cloud of size 2
  // (clip units) at distance 10, 80 x 60 pixels about the centre.
  struct Case {
    bool cloud;
    int dx, dy;  // from the centre to the middle of a quadrant
  } cases[] = {{false, 15, 15}, {true, 20, 15}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cloud ? "cloud" : "plain");
    TearDown();
    SetUp();
    if (c.cloud) {
      auto* cloud = AddSprite<SpriteCloud>(10.0f, 2.0f, quadrants);
      cloud->particleCount = 1;
      cloud->halfExtent[0] = cloud->halfExtent[1] = cloud->halfExtent[2] = 1e-4f;
      cloud->brightness = 1.0f;
    } else {
      AddSprite(10.0f, 1.0f, quadrants);
    }
    built->Finish();
    DropGlow();
    Frame();
    EXPECT_TRUE(NearRgb(At(400 - c.dx, 300 - c.dy), 255, 0, 0));
    EXPECT_TRUE(NearRgb(At(400 + c.dx, 300 - c.dy), 0, 255, 0));
    EXPECT_TRUE(NearRgb(At(400 - c.dx, 300 + c.dy), 0, 0, 255));
    EXPECT_TRUE(NearRgb(At(400 + c.dx, 300 + c.dy), 255, 255, 255));
    // Just outside the quad nothing is drawn.
    EXPECT_TRUE(NearRgb(At(400 + 2 * c.dx + 3, 300), 0, 0, 0));
    EXPECT_TRUE(NearRgb(At(400, 300 + 2 * c.dy + 3), 0, 0, 0));
  }
}

TEST_F(SpritePassTest, BlendModes) {
  // Sprite (64, 128, 191) over the frame (96, 64, 32).
  Texture* colour = MakeTexture(1, 1, {0xFF4080BF});
  Sprite* sprite = AddSprite(10.0f, 1.0f, colour);
  built->Finish();
  DropGlow();
  auto inv = [](int frame, int s) { return frame * (255 - s) / 255.0; };
  struct Case {
    int mode;
    double r, g, b;
  } cases[] = {
      {0, 160, 192, 223},                                              // one, one
      {1, 64 + inv(96, 64), 128 + inv(64, 128), 191 + inv(32, 191)},   // one, 1 - src
      {2, inv(96, 64), inv(64, 128), inv(32, 191)},                    // zero, 1 - src
      {7, 64 + inv(96, 64), 128 + inv(64, 128), 191 + inv(32, 191)},   // unknown: as 1
  };
  for (const Case& c : cases) {
    sprite->blendMode = c.mode;
    Frame(0xFF604020);
    EXPECT_TRUE(NearRgb(At(400, 300), int(c.r + 0.5), int(c.g + 0.5), int(c.b + 0.5))) << c.mode;
    // Around the sprite the frame is untouched.
    EXPECT_TRUE(NearRgb(At(300, 300), 96, 64, 32)) << c.mode;
  }
  DWORD v = 0;
  device->GetRenderState(D3DRS_ZWRITEENABLE, &v);
  EXPECT_EQ(v, DWORD(TRUE));
  device->GetRenderState(D3DRS_LIGHTING, &v);
  EXPECT_EQ(v, DWORD(TRUE));
  device->GetRenderState(D3DRS_POINTSPRITEENABLE, &v);
  EXPECT_EQ(v, DWORD(FALSE));
}

TEST_F(SpritePassTest, GlowPassLeavesOutSpritesThatSkipIt) {
  struct Case {
    bool cloud, skip;
  } cases[] = {{false, false}, {false, true}, {true, false}, {true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "cloud " << c.cloud << " skip " << c.skip);
    TearDown();
    SetUp();
    Texture* white = MakeTexture(1, 1, {0xFFFFFFFF});
    Sprite* sprite;
    if (c.cloud) {
      auto* cloud = AddSprite<SpriteCloud>(10.0f, 2.0f, white);
      cloud->particleCount = 3;
      cloud->halfExtent[0] = cloud->halfExtent[1] = cloud->halfExtent[2] = 1e-4f;
      cloud->brightness = 1.0f;
      sprite = cloud;
    } else {
      sprite = AddSprite(10.0f, 1.0f, white);
    }
    sprite->skipInGlowPass = c.skip;
    built->Finish();
    Frame();
    // The frame shows the sprite either way; the glow target only when it is not skipped.
    EXPECT_TRUE(NearRgb(At(400, 300), 255, 255, 255));
    const DWORD glow = Read(GlowTargets[0])[256 * 512 + 256];
    if (c.skip) {
      EXPECT_EQ(glow & 0xFFFFFF, 0u);
    } else {
      EXPECT_EQ(glow & 0xFFFFFF, 0xFFFFFFu);
    }
  }
}

TEST_F(SpritePassTest, SpritesThatDrawNothing) {
  Texture* white = MakeTexture(1, 1, {0xFFFFFFFF});
  Sprite* unresolved = AddSprite(10.0f, 1.0f, white);
  unresolved->texture.id = 4711;  // names no object
  AddSprite(10.0f, 1.0f, nullptr);  // names nothing at all
  AddSprite<SpriteCloud>(10.0f, 2.0f, white);  // no particles: no buffer
  Sprite* notATexture = AddSprite(10.0f, 1.0f, white);
  notATexture->texture.id = built->root->id;
  built->Finish();
  DropGlow();
  Frame();
  auto extent = Extent(rendertest::ReadBackBuffer(device), kWidth, kHeight);
  EXPECT_EQ(extent.first, 0);
  EXPECT_EQ(extent.second, 0);
}

}  // namespace
