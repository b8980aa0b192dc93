// Textures and materials on the device: the stage set-up of every texture mode with its
// transform, and the device states a material leaves per blend mode, texture set and pass.
#include <gtest/gtest.h>

#include <windows.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "EngineTestSupport.h"
#include "engine/Material.h"
#include "engine/StateCache.h"
#include "engine/Texture.h"

namespace {

// The fixture owns one small managed texture, `image`, and the helpers below read back from the
// device what a call left there. Tests build Texture objects around `image`, run Apply on a
// texture or a material, and then compare device state with a table of expected values. Because
// textures share this one pointer, a binding check shows that a stage has a texture, not which
// Texture object put it there.
class TextureStageTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    ASSERT_GE(device->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &image, nullptr), 0);
  }
  void TearDown() override {
    // A stage holds its own reference to the texture bound to it, so all eight are emptied before
    // the fixture gives up its reference and the base class tears down the device.
    for (DWORD s = 0; s < 8; ++s) device->SetTexture(s, nullptr);
    image->Release();
    DeviceTest::TearDown();
  }
  // A texture object showing `image`, as if loaded from `name`.
  Texture* MakeTexture(const char* name = "t.jpg") {
    // The object takes a fresh id from the scene because materials name their maps by id, not by
    // pointer: a test stores `t->id` in a map field and the material finds the texture through the
    // scene.
    Texture* t = new Texture(scene->NextId(), scene);
    t->texture = image;
    t->fileName = name;
    return t;
  }
  DWORD Tss(DWORD s, D3DTEXTURESTAGESTATETYPE type) {
    // Starting from 0 gives a defined result even when the device refuses the query. An expected
    // value of 0 or FALSE therefore cannot tell a refused query from a real zero.
    DWORD v = 0;
    device->GetTextureStageState(s, type, &v);
    return v;
  }
  DWORD Samp(DWORD s, D3DSAMPLERSTATETYPE type) {
    DWORD v = 0;
    device->GetSamplerState(s, type, &v);
    return v;
  }
  DWORD Rs(D3DRENDERSTATETYPE type) {
    DWORD v = 0;
    device->GetRenderState(type, &v);
    return v;
  }
  IDirect3DBaseTexture9* Bound(DWORD s) {
    IDirect3DBaseTexture9* t = nullptr;
    device->GetTexture(s, &t);
    // GetTexture adds a reference, which is dropped at once so that no reading leaks one. The
    // returned pointer is good for comparing with null or `image`, not for keeping.
    if (t) t->Release();
    return t;
  }
  IDirect3DTexture9* image = nullptr;
};

TEST_F(TextureStageTest, EveryModeSetsItsStageStatesAndAdvances) {
  struct Case {
    TextureStageMode mode;
    unsigned texCoord;
    DWORD colorOp, arg1, arg2, alphaOp, tci, flags, address;
  };
  // In `tci`, the low bits name a coordinate set and the high bits a generated source. Environment
  // takes camera-space normals and keeps the stage number, 2, in the low bits, whatever texCoord
  // says; the other modes pass texCoord through. LightMap also differs in switching the texture
  // transform off and in taking its second colour argument from the texture factor.
  const Case cases[] = {
      {Diffuse, 1, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_MODULATE, 1,
       D3DTTFF_COUNT2, D3DTADDRESS_WRAP},
      {Environment, 0, D3DTOP_ADDSMOOTH, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG2,
       2 | D3DTSS_TCI_CAMERASPACENORMAL, D3DTTFF_COUNT2, D3DTADDRESS_CLAMP},
      {SpecularMap, 0, D3DTOP_MULTIPLYADD, D3DTA_SPECULAR, D3DTA_TEXTURE, D3DTOP_MODULATE, 0,
       D3DTTFF_COUNT2, D3DTADDRESS_WRAP},
      {Detail, 1, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_MODULATE, 1,
       D3DTTFF_COUNT2, D3DTADDRESS_WRAP},
      {LightMap, 1, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_TFACTOR, D3DTOP_SELECTARG1, 1,
       D3DTTFF_DISABLE, D3DTADDRESS_WRAP},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    Texture* t = MakeTexture();
    t->uScale = 2;
    t->uOffset = 0.25f;
    t->vOffset = 0.25f;
    // A recognisable matrix is put in the stage's transform first. A mode that writes its
    // transform replaces the 42, while LightMap must leave it standing.
    D3DMATRIX marker = {};
    marker.m[0][0] = 42;
    device->SetTransform(static_cast<D3DTRANSFORMSTATETYPE>(D3DTS_TEXTURE0 + 2), &marker);
    device->SetTexture(2, nullptr);
    // Starting at stage 2 rather than 0 shows that Apply writes to the stage it is handed. It must
    // also move the counter on to 3, since the next texture is placed by that counter.
    int stage = 2;
    t->Apply(&stage, c.mode, c.texCoord);
    EXPECT_EQ(stage, 3);
    EXPECT_EQ(Tss(2, D3DTSS_COLOROP), c.colorOp);
    EXPECT_EQ(Tss(2, D3DTSS_COLORARG1), c.arg1);
    EXPECT_EQ(Tss(2, D3DTSS_COLORARG2), c.arg2);
    EXPECT_EQ(Tss(2, D3DTSS_ALPHAOP), c.alphaOp);
    EXPECT_EQ(Tss(2, D3DTSS_ALPHAARG1), static_cast<DWORD>(D3DTA_TEXTURE));
    EXPECT_EQ(Tss(2, D3DTSS_ALPHAARG2), static_cast<DWORD>(D3DTA_CURRENT));
    EXPECT_EQ(Tss(2, D3DTSS_TEXCOORDINDEX), c.tci);
    EXPECT_EQ(Tss(2, D3DTSS_TEXTURETRANSFORMFLAGS), c.flags);
    EXPECT_EQ(Samp(2, D3DSAMP_ADDRESSU), c.address);
    EXPECT_EQ(Samp(2, D3DSAMP_ADDRESSV), c.address);
    for (D3DSAMPLERSTATETYPE f : {D3DSAMP_MAGFILTER, D3DSAMP_MINFILTER, D3DSAMP_MIPFILTER})
      EXPECT_EQ(Samp(2, f), static_cast<DWORD>(D3DTEXF_LINEAR));
    if (c.mode == SpecularMap) {
      // D3DTOP_MULTIPLYADD computes ARG0 + ARG1 * ARG2, so this third argument matters: the result
      // is the current colour plus specular times texture.
      EXPECT_EQ(Tss(2, D3DTSS_COLORARG0), static_cast<DWORD>(D3DTA_CURRENT));
    }
    if (c.mode == Detail) {
      EXPECT_EQ(Tss(2, D3DTSS_ALPHAARG0), static_cast<DWORD>(D3DTA_CURRENT));
    }
    EXPECT_EQ(Bound(2), image);
    D3DMATRIX m;
    device->GetTransform(static_cast<D3DTRANSFORMSTATETYPE>(D3DTS_TEXTURE0 + 2), &m);
    if (c.mode == LightMap) {
      EXPECT_EQ(m.m[0][0], 42.0f);  // untouched
    } else if (c.mode == Environment) {
      // This matrix does not depend on the texture's own scale and offset, set above to 2 and
      // 0.25. The third row multiplies the normal's z: a normal of (0, 0, -1) gives u = -0.5 * -1
      // = 0.5 and v = 0.5, the middle of the image, and x and y move the point by up to 0.4 either
      // way.
      const float e[4][4] = {{0.4f, 0, 0, 0}, {0, -0.4f, 0, 0}, {-0.5f, -0.5f, 1, 0}, {0, 0, 0, 1}};
      EXPECT_EQ(0, std::memcmp(&m, e, sizeof e));
    } else {
      // u' = (u - 0.5) * 2 + 0.5 - 0.25, v' = v + 0.25.
      const float e[4][4] = {{2, 0, 0, 0}, {0, 1, 0, 0}, {-0.75f, 0.25f, 1, 0}, {0, 0, 0, 1}};
      // Two-dimensional coordinates are extended with a 1 in third place, so the translation sits
      // in the third row, not the fourth. For u it is -0.5 * 2 + 0.5 - 0.25 = -0.75, and for v,
      // with scale 1, just 0.25.
      for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(m.m[r][k], e[r][k], 1e-6) << r << k;
    }
  }
}

TEST_F(TextureStageTest, StagesBeyondTheDeviceLimitAreLeftOut) {
  Texture* t = MakeTexture();
  ASSERT_GE(t->maxStages, 4u);
  // Stages count from 0, so maxStages itself is the first number out of range. Apply must leave
  // the counter where it is, or later textures would be counted into stages that do not exist.
  int stage = static_cast<int>(t->maxStages);
  t->Apply(&stage, Diffuse, 0);
  EXPECT_EQ(stage, static_cast<int>(t->maxStages));
}

TEST_F(TextureStageTest, AlphaFollowsTheFileType) {
  struct Case {
    const char* name;
    bool alpha;
  };
  // The last three characters decide, in either case and without needing a dot, so plain "png"
  // counts as having alpha. Names shorter than three characters, the empty one included, count as
  // having none, and so does .dds.
  const Case cases[] = {{"a.PNG", true}, {"b.tga", true}, {"c.TgA", true}, {"d.jpg", false},
                        {"e.dds", false}, {"png", true}, {"ng", false}, {"", false}};
  for (const Case& c : cases) {
    // A cache that hands out `image` for every name, so Load needs no file.
    struct FixedCache : StateCache {
      FixedCache(IDirect3DDevice9* d, IDirect3DTexture9* t) : StateCache(d), t_(t) {}
      IDirect3DTexture9* CreateTexture(const std::string&, bool) override {
        // The added reference belongs to the receiver, as with a texture newly created by the
        // device. Without it, a release by the receiver would use up the fixture's own reference
        // to `image`.
        t_->AddRef();
        return t_;
      }
      IDirect3DTexture9* t_;
    };
    SceneGraph local(device);
    // The scene already has a cache at this point, so it is deleted before the pointer is
    // overwritten; otherwise it would leak.
    delete local.stateCache;
    local.stateCache = new FixedCache(device, image);
    Texture* t = new Texture(local.NextId(), &local);
    t->Load(c.name, true);
    EXPECT_EQ(t->HasAlpha(), c.alpha) << c.name;
    EXPECT_EQ(t->texture, image);
  }
}

TEST_F(TextureStageTest, AnimatedTextureFrameSelection) {
  IDirect3DTexture9* frames[4];
  for (IDirect3DTexture9*& f : frames)
    ASSERT_GE(device->CreateTexture(1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &f, nullptr), 0);
  AnimatedTexture* a = new AnimatedTexture(scene->NextId(), scene);
  a->frames.assign(frames, frames + 4);
  EXPECT_EQ(a->activeImage, 0.0f);
  struct Case {
    float active;
    int frame;
  };
  const float inf = INFINITY;
  // The value is cut toward zero and then wrapped into the four frames. 5.7 becomes 5 and frame 1;
  // -5.5 becomes -5 and frame 3, where rounding down would give -6 and frame 2; -0.5 becomes frame
  // 0, not 3. NaN and the infinities select frame 0. 16777218 is 2^24 + 2, so its remainder is 2.
  const Case cases[] = {{0, 0},     {5.7f, 1},   {3.99f, 3}, {-1, 3},   {-4, 0},
                        {-5.5f, 3}, {NAN, 0},    {inf, 0},   {-inf, 0}, {1e20f, 0},
                        {-0.5f, 0}, {16777218.0f, 2}};
  for (const Case& c : cases) {
    *a->GetControlField("Active Image") = c.active;
    // The frame is chosen even when the argument is false, so a change to the active image alone
    // is enough to switch the texture.
    a->Prepare(false);
    EXPECT_EQ(a->texture, frames[c.frame]) << c.active;
  }
  EXPECT_EQ(a->GetControlField("Tex U Offset"), &a->uOffset);
  EXPECT_EQ(a->GetControlField("Tex V Offset"), &a->vOffset);
  EXPECT_EQ(a->GetControlField("Tex U Scale"), &a->uScale);
  EXPECT_EQ(a->GetControlField("Tex V Scale"), &a->vScale);
  // An unknown name shows its message and goes on, with no field.
  MessageBoxTestMode(true);
  testing::internal::CaptureStderr();
  // Field names are matched with their case: "Active Image" was accepted above, and the same words
  // in lower case are not.
  EXPECT_EQ(a->GetControlField("active image"), nullptr);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Invalid control field in AnimatedTexture"),
            std::string::npos);
  MessageBoxTestMode(false);
  for (IDirect3DTexture9* f : frames) f->Release();
}

// A cache that hands out one texture per distinct name and records every name it creates.
struct RecordingCache : StateCache {
  explicit RecordingCache(IDirect3DDevice9* d) : StateCache(d) {}
  // Each call with a name makes and records a new texture, so a name used twice appears once in
  // `created` only when the caller reused the first result. The flag is recorded too, as a suffix.
  IDirect3DTexture9* CreateTexture(const std::string& name, bool compress) override {
    if (name.empty()) return nullptr;  // as no file has the empty name
    created.push_back(name + (compress ? " (dxt5)" : ""));
    IDirect3DTexture9* t = nullptr;
    device->CreateTexture(1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr);
    return t;
  }
  std::vector<std::string> created;
};

TEST_F(TextureStageTest, AnimatedTextureLoadsItsFrameList) {
  struct Case {
    const char* text;
    std::vector<std::string> created;
    bool alpha;  // the last frame's file type
  };
  // A count of zero, a negative count and a missing count all fall back to a single frame from the
  // texture's own file name, even if the text lists an i0. Alpha follows the last frame: a.png,
  // b.jpg, c.tga ends in a type with alpha. Two frames with the same name need just one creation.
  const Case cases[] = {
      {"images = 3\ni0 = a.png\ni1 = b.jpg\ni2 = c.tga\n",
       {"a.png (dxt5)", "b.jpg (dxt5)", "c.tga (dxt5)"}, true},
      {"images = 0\ni0 = a.png\n", {"own.jpg (dxt5)"}, false},
      {"images = -2\n", {"own.jpg (dxt5)"}, false},
      {"# no count\n", {"own.jpg (dxt5)"}, false},
      {"images = 2\ni0 = a.png\ni1 = a.png\n", {"a.png (dxt5)"}, true},
  };
  for (const Case& c : cases) {
    SceneGraph local(device);
    delete local.stateCache;
    RecordingCache* cache = new RecordingCache(device);
    local.stateCache = cache;
    AnimatedTexture* a = new AnimatedTexture(local.NextId(), &local);
    a->fileName = "own.jpg";
    a->Load(c.text, 1.0f, 0.0f);
    EXPECT_EQ(cache->created, c.created) << c.text;
    EXPECT_EQ(a->HasAlpha(), c.alpha) << c.text;
    ASSERT_FALSE(a->frames.empty());
    EXPECT_EQ(a->texture, a->frames[0]);
  }
  // The frame-list text animates the texture's own fields on the scene clock, its key times
  // mapped by the scale (2) and offset (10): "Active Image" 0 at 10 ms and 2 at 210 ms.
  {
    SceneGraph local(device);
    delete local.stateCache;
    local.stateCache = new RecordingCache(device);
    AnimatedTexture* a = new AnimatedTexture(local.NextId(), &local);
    a->Load("images = 3\ni0 = a.png\ni1 = b.png\ni2 = c.png\nanimations = 2\n"
            "a0.field = Active Image\na0.keyframes = 2\na0.kf0 = 0 0\na0.kf1 = 100 2\n"
            "a1.field = Tex U Scale\na1.keyframes = 1\na1.kf0 = 0 4\n",
            2.0f, 10.0f);
    ASSERT_EQ(local.controllers.size(), 2u);
    ASSERT_EQ(a->frames.size(), 3u);
    local.loaded = true;
    // 110 ms is halfway between the mapped key times 10 and 210, so the active image is halfway
    // between 0 and 2, which is frame 1. The scale track has a single key and gives its value, 4,
    // here as well.
    local.Update(110.0f);
    EXPECT_FLOAT_EQ(a->activeImage, 1.0f);
    EXPECT_EQ(a->texture, a->frames[1]);
    EXPECT_FLOAT_EQ(a->uScale, 4.0f);
    local.Update(210.0f);
    EXPECT_EQ(a->texture, a->frames[2]);
  }
  // A frame key below the count that the text lacks names the empty file, which cannot load.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The failed load ends the process, so the statement runs in a child process and the test itself
  // goes on. The exit code is 0, which a normal end would give too, so the message on standard
  // error is what identifies the failure.
  EXPECT_EXIT(
      {
        MessageBoxTestMode(true);
        SceneGraph local(device);
        delete local.stateCache;
        local.stateCache = new RecordingCache(device);
        AnimatedTexture* a = new AnimatedTexture(local.NextId(), &local);
        a->Load("images = 2\ni0 = wall.png\n", 1.0f, 0.0f);
      },
      ::testing::ExitedWithCode(0), "Error: Texture load failed: \n");
}

// Materials: the device state a fixed-function draw runs with.
class MaterialTest : public TextureStageTest {
 protected:
  Material* MakeMaterial() {
    // Init is left to the caller, since it derives the device material and possibly the blend mode
    // from the opacity and maps set by then. Anything changed after Init reaches the device only
    // as far as Apply reads it again.
    Material* m = new Material(scene->NextId(), scene);
    m->color[0] = 0.5f;
    m->color[1] = 0.25f;
    m->color[2] = 1.0f;
    m->specularColor[0] = m->specularColor[1] = m->specularColor[2] = 1.0f;
    m->ambientColor[0] = 0.1f;
    m->specularLevel = 0.5f;
    m->selfIllumination = 0.5f;
    m->opacity = 1.0f;
    return m;
  }
};

TEST_F(MaterialTest, InitDerivesTheDeviceMaterial) {
  Material* m = MakeMaterial();
  m->opacity = 0.5f;
  m->Init();
  EXPECT_EQ(m->color[3], 0.5f);
  EXPECT_EQ(m->ambientColor[3], 0.5f);
  EXPECT_EQ(m->d3dMaterial.Diffuse.r, 0.5f);
  EXPECT_EQ(m->d3dMaterial.Ambient.r, 0.1f);
  // Specular colour is scaled by the level: 1.0 * 0.5.
  EXPECT_EQ(m->d3dMaterial.Specular.r, 0.5f);
  EXPECT_EQ(m->d3dMaterial.Specular.a, 0.25f);
  // Self-illumination is a grey: green is 0.5 although the material's own green is 0.25. Its alpha
  // stays 1 while the opacity is 0.5.
  EXPECT_EQ(m->d3dMaterial.Emissive.g, 0.5f);
  EXPECT_EQ(m->d3dMaterial.Emissive.a, 1.0f);
  EXPECT_EQ(m->d3dMaterial.Power, 32.0f);
  // Blend mode 0 becomes 2 with a diffuse texture whose file type has alpha; others stay.
  struct Case {
    const char* file;
    bool hasAlpha;
    int mode, after;
  };
  // Only mode 0 is open to the change. The .tga case has alpha too but keeps the mode 1 it was
  // given.
  const Case cases[] = {{"a.png", true, 0, 2}, {"a.jpg", false, 0, 0}, {"a.tga", true, 1, 1}};
  for (const Case& c : cases) {
    Material* k = MakeMaterial();
    Texture* t = MakeTexture(c.file);
    t->hasAlpha = c.hasAlpha;
    k->diffuseMap.id = t->id;
    k->blendMode = c.mode;
    k->Init();
    EXPECT_EQ(k->blendMode, c.after) << c.file;
  }
}

TEST_F(MaterialTest, TransparencyRules) {
  struct Case {
    const char* what;
    float opacity, visibility;
    bool specular, diffuseAlpha, transparent;
  };
  // The rules have an order. A faded node is transparent whatever the material holds; next, a
  // specular map makes the material opaque, even with opacity 0.2 and an alpha texture; after
  // that, low opacity or diffuse alpha is enough. The limit includes 0.99f here, although the
  // opacity test in Apply, made in double precision, lets that same value pass as above 0.99.
  const Case cases[] = {
      {"opaque", 1, 1, false, false, false},
      {"faded node", 1, 0.99f, false, false, true},
      {"specular map keeps it opaque", 0.2f, 1, true, true, false},
      {"specular map, faded node", 0.2f, 0.99f, true, false, true},
      {"opacity at 0.99", 0.99f, 1, false, false, true},
      {"opacity above", 0.995f, 1, false, false, false},
      {"diffuse alpha", 1, 1, false, true, true},
  };
  for (const Case& c : cases) {
    Material* m = MakeMaterial();
    m->opacity = c.opacity;
    if (c.specular) m->specularMap.id = MakeTexture()->id;
    Texture* d = MakeTexture();
    d->hasAlpha = c.diffuseAlpha;
    m->diffuseMap.id = d->id;
    EXPECT_EQ(m->IsTransparent(c.visibility), c.transparent) << c.what;
  }
}

TEST_F(MaterialTest, ApplySetsStagesLightingAndBlendStates) {
  struct Case {
    const char* what;
    bool diffuse, specular, environment, detail, light, glow;
    float visibility, opacity;
    int blendMode;
    // Expected:
    DWORD lighting, specularEnable;
    int stages;  // stages set up before the reset
    DWORD blend, blendOp, src, dest, zwrite;
    // Without a diffuse map the alpha starts from the opacity at Init, with one it starts from 1.
    // Opacity 0.5 then multiplies it twice, giving 0.125 and 0.25. Visibility 0.75 counts as a
    // fade of 0.5, so an opaque material on such a node ends at 0.5.
    float diffuseAlpha;
  };
  // Blending is off for a material that is opaque on an unfaded node, whatever its mode. When it
  // is on, mode 2 is ordinary alpha blending that still writes depth, and mode 0 subtracts without
  // writing depth. A fading node overrides the mode with additive blending. A light map turns
  // lighting off unless a specular map needs it, and a specular map turns the specular state off.
  const Case cases[] = {
      {"plain", false, false, false, false, false, false, 1, 1, 0,
       TRUE, TRUE, 0, FALSE, D3DBLENDOP_ADD, D3DBLEND_ONE, D3DBLEND_ZERO, TRUE, 1},
      {"diffuse, half opacity, mode 2", true, false, false, false, false, false, 1, 0.5f, 2,
       TRUE, TRUE, 1, TRUE, D3DBLENDOP_ADD, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, TRUE, 0.25f},
      {"no diffuse, half opacity, mode 0", false, false, false, false, false, false, 1, 0.5f, 0,
       TRUE, TRUE, 0, TRUE, D3DBLENDOP_SUBTRACT, D3DBLEND_SRCALPHA, D3DBLEND_DESTALPHA, FALSE, 0.125f},
      {"fading node blends additively", true, false, false, false, false, false, 0.75f, 1, 2,
       TRUE, TRUE, 1, TRUE, D3DBLENDOP_ADD, D3DBLEND_SRCALPHA, D3DBLEND_DESTALPHA, FALSE, 0.5f},
      {"light map alone: lighting off", true, false, false, true, true, false, 1, 1, 0,
       FALSE, TRUE, 3, FALSE, D3DBLENDOP_ADD, D3DBLEND_ONE, D3DBLEND_ZERO, TRUE, 1},
      {"light and specular maps: lighting on", false, true, true, false, true, false, 1, 1, 0,
       TRUE, FALSE, 3, FALSE, D3DBLENDOP_ADD, D3DBLEND_ONE, D3DBLEND_ZERO, TRUE, 1},
      {"glow pass", true, false, true, false, false, true, 1, 1, 0,
       FALSE, TRUE, 2, FALSE, D3DBLENDOP_ADD, D3DBLEND_ONE, D3DBLEND_ZERO, TRUE, 1},
      // A mode outside 0 to 2: blending on, with the factors and z-write the device held.
      {"blend mode 3 keeps the previous blend states", false, false, false, false, false, false, 1, 0.5f, 3,
       TRUE, TRUE, 0, TRUE, D3DBLENDOP_ADD, D3DBLEND_ONE, D3DBLEND_ZERO, FALSE, 0.125f},
      {"blend mode -1 keeps the previous blend states", true, false, false, false, false, false, 1, 0.5f, -1,
       TRUE, TRUE, 1, TRUE, D3DBLENDOP_ADD, D3DBLEND_ONE, D3DBLEND_ZERO, FALSE, 0.25f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Known starting states, so that states a case must leave alone can be seen.
    device->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
    device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    // With a texture on all eight stages beforehand, any stage that Apply does not use and fails
    // to clear shows up as still bound.
    for (DWORD s = 0; s < 8; ++s) device->SetTexture(s, image);
    Material* m = MakeMaterial();
    m->opacity = c.opacity;
    m->blendMode = c.blendMode;
    if (c.diffuse) m->diffuseMap.id = MakeTexture()->id;
    if (c.specular) m->specularMap.id = MakeTexture()->id;
    if (c.environment) m->environmentMap.id = MakeTexture()->id;
    if (c.detail) m->detailMap.id = MakeTexture()->id;
    if (c.light) m->lightMap.id = MakeTexture()->id;
    m->Init();
    m->blendMode = c.blendMode;  // as given, whatever Init derived
    scene->stateCache->glowPass = c.glow ? 1 : 0;
    scene->gamma = 0.5f;
    m->Apply(c.visibility);
    EXPECT_EQ(Rs(D3DRS_LIGHTING), c.lighting);
    EXPECT_EQ(Rs(D3DRS_SPECULARENABLE), c.specularEnable);
    // In the glow pass the diffuse map still takes up stage 0, but that stage shows the texture
    // factor alone, so it must have no texture. The environment map follows at stage 1, which
    // makes two stages with one binding.
    for (int s = 0; s < 8; ++s) EXPECT_EQ(Bound(s) != nullptr, s < c.stages && !(c.glow && s == 0)) << s;
    EXPECT_EQ(Rs(D3DRS_ALPHATESTENABLE), static_cast<DWORD>(TRUE));
    EXPECT_EQ(Rs(D3DRS_ALPHAREF), 1u);
    EXPECT_EQ(Rs(D3DRS_ALPHABLENDENABLE), c.blend);
    EXPECT_EQ(Rs(D3DRS_BLENDOP), c.blendOp);
    EXPECT_EQ(Rs(D3DRS_SRCBLEND), c.src);
    EXPECT_EQ(Rs(D3DRS_DESTBLEND), c.dest);
    EXPECT_EQ(Rs(D3DRS_ZWRITEENABLE), c.zwrite);
    D3DMATERIAL9 sent;
    device->GetMaterial(&sent);
    EXPECT_FLOAT_EQ(sent.Diffuse.a, c.diffuseAlpha);
    if (c.light && !c.glow) {
      // The factor is the scene's gamma, 0.5, in all four channels: 0.5 * 255 = 127.5, rounded to
      // 128, or 0x80.
      EXPECT_EQ(Rs(D3DRS_TEXTUREFACTOR), 0x80808080u);
    }
    if (c.glow) {
      // Diffuse map: grey self-illumination with the diffuse alpha.
      EXPECT_EQ(Rs(D3DRS_TEXTUREFACTOR), PackColor(0.5f, 0.5f, 0.5f, 1.0f));
      EXPECT_EQ(Tss(0, D3DTSS_COLOROP), static_cast<DWORD>(D3DTOP_SELECTARG1));
      EXPECT_EQ(Tss(0, D3DTSS_COLORARG1), static_cast<DWORD>(D3DTA_TFACTOR));
      // The environment map multiplies in this pass, where its usual operation is
      // D3DTOP_ADDSMOOTH. Stage 0 supplies the grey it is multiplied with.
      EXPECT_EQ(Tss(1, D3DTSS_COLOROP), static_cast<DWORD>(D3DTOP_MODULATE));
    }
  }
  scene->stateCache->glowPass = 0;
}

// The detail texture reads the light map's coordinate set (1) when there is a light map, the
// first set otherwise; its stage follows the stages set up before it.
TEST_F(MaterialTest, DetailMapTakesTheLightMapsCoordinates) {
  struct Case {
    bool light, diffuse;
    DWORD stage, tci;
  } cases[] = {{false, false, 0, 0}, {false, true, 1, 0}, {true, false, 1, 1}, {true, true, 2, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.light << c.diffuse);
    Material* m = MakeMaterial();
    if (c.light) m->lightMap.id = MakeTexture()->id;
    if (c.diffuse) m->diffuseMap.id = MakeTexture()->id;
    m->detailMap.id = MakeTexture()->id;
    m->Init();
    // The value 7 is not expected in any case, so a coordinate index that Apply leaves unwritten
    // cannot pass by chance.
    for (DWORD s = 0; s < 4; ++s) device->SetTextureStageState(s, D3DTSS_TEXCOORDINDEX, 7);
    m->Apply(1.0f);
    EXPECT_EQ(Tss(c.stage, D3DTSS_TEXCOORDINDEX), c.tci);
    EXPECT_EQ(Tss(c.stage + 1, D3DTSS_TEXCOORDINDEX), c.stage + 1);  // reset after it
  }
}

// The material alpha sent to the device: the colours keep the opacity of Init, while Apply
// multiplies in the current (animated) opacity, twice when it is 0.99 or less in double
// precision (so once more without a diffuse map, through the diffuse colour's alpha).
TEST_F(MaterialTest, DiffuseAlphaFollowsTheOpacityAtInitAndNow) {
  struct Case {
    const char* what;
    bool diffuse;
    float initOpacity, opacity, visibility, alpha;
  };
  // Without a map, 0.5 then 0.8 gives 0.5 * 0.8 * 0.8 = 0.32; with a map the opacity from Init
  // drops out and 0.64 remains. As a float, 0.99 is slightly more than the double 0.99, so it
  // counts as above the limit and the alpha stays at the value from Init. A fade adds one more
  // factor of 0.5.
  const Case cases[] = {
      {"no map, 0.5 then 0.8", false, 0.5f, 0.8f, 1, 0.5f * 0.8f * 0.8f},
      {"map, 0.5 then 0.8", true, 0.5f, 0.8f, 1, 0.8f * 0.8f},
      {"no map, 0.5 then opaque", false, 0.5f, 1, 1, 0.5f},
      {"map, 0.5 then opaque", true, 0.5f, 1, 1, 1},
      {"no map, single-precision 0.99 is not multiplied", false, 0.99f, 0.99f, 1, 0.99f},
      {"map, 0.5 at fade 0.5", true, 0.5f, 0.5f, 0.75f, 0.5f * 0.5f * 0.5f},
      {"no map, 0.5 at fade 0.5", false, 0.5f, 0.5f, 0.75f, 0.5f * 0.5f * 0.5f * 0.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Material* m = MakeMaterial();
    m->opacity = c.initOpacity;
    if (c.diffuse) m->diffuseMap.id = MakeTexture()->id;
    m->Init();
    m->opacity = c.opacity;
    m->Apply(c.visibility);
    D3DMATERIAL9 sent;
    device->GetMaterial(&sent);
    EXPECT_FLOAT_EQ(sent.Diffuse.a, c.alpha);
    // With a diffuse map the colour sent is white, so the texture is not tinted by the material's
    // own red of 0.5.
    EXPECT_FLOAT_EQ(sent.Diffuse.r, c.diffuse ? 1.0f : 0.5f);
    // Apply must work on a copy. If it wrote the product back into the colour, the material would
    // grow fainter with every draw.
    EXPECT_FLOAT_EQ(m->color[3], c.initOpacity);
  }
}

TEST(PackColorTest, ChannelsClampAndRound) {
  // The packed order is alpha, red, green, blue, from the highest byte down. Values outside 0 to 1
  // are clamped and NaN becomes 0. The rest round to the nearest step of 255: 0.5 gives 0x80,
  // 0.001 gives 0.255 and so 0, and 0.999 gives 254.7 and so 0xFF.
  EXPECT_EQ(PackColor(1, 0, 0, 1), 0xFFFF0000u);
  EXPECT_EQ(PackColor(2, -1, 0.5f, 0.0f), 0x00FF0080u);
  EXPECT_EQ(PackColor(NAN, 0.001f, 0.999f, 0.5f), 0x800000FFu);
}

}  // namespace
