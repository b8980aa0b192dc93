// Normal-mapped items in the default pass: drawn per pixel by the nearest light outside the
// glow pass, by the fixed-function steps without a light to light them or in the glow pass,
// with the draw-state caches zeroed after every per-pixel draw. Frames are read back from the
// offscreen device and compared with hand-computed values or with the fixed-function draw of
// the same mesh.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "RenderTestSupport.h"
#include "engine/Texture.h"
#include "engine/render/DefaultProcessor.h"
#include "engine/render/RenderResources.h"
#include "engine/render/ShaderPrograms.h"

using namespace rendertest;

namespace {

constexpr DWORD kFlatNormal = 0xFF8080FF;  // tangent-space (0, 0, 1)

class CountingMaterial : public Material {
 public:
  explicit CountingMaterial(SceneGraph* scene) : Material(scene->NextId(), scene) {}
  void Apply(float visibility) override {
    ++applied;
    Material::Apply(visibility);
  }
  int applied = 0;
};

class PerPixelPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GE(CreateOffscreenDevice9(64, 64, &device), 0);
    InitRenderResources(device);
    built = std::make_unique<BuiltScene>(device);
    scene = built->scene;
  }
  void TearDown() override {
    delete scene;
    built.reset();
    for (int s = 0; s < 4; ++s) device->SetTexture(s, nullptr);
    for (IDirect3DTexture9* t : deviceTextures) t->Release();
    deviceTextures.clear();
    ReleaseRenderResources();
    if (device) device->Release();
    device = nullptr;
  }

  // A scene texture of one colour (2 by 2 texels) whose device texture the test owns.
  Texture* SolidTexture(DWORD texel) {
    IDirect3DTexture9* t = SolidDeviceTexture(device, texel);
    deviceTextures.push_back(t);
    Texture* texture = new Texture(scene->NextId(), scene);
    texture->texture = t;
    return texture;
  }
  // A quad as AddQuad makes it, with uv1 = uv0 so that the tangent frame is defined.
  Group* AddBumpQuad(float h, float d, Material* material) {
    Group* node = built->AddQuad(h, d, material);
    VertexBuffer* vb = node->mesh.As<Mesh>()->vertexBuffer.As<VertexBuffer>();
    for (MeshVertex& v : vb->vertices) std::memcpy(v.uv1, v.uv0, sizeof v.uv1);
    return node;
  }
  Light* AddPointLight(float x, float y, float z, float range) {
    Light* light = MakeNode<Light>(scene, "light", x, y, z, built->root->id);
    light->d3dLight.Type = D3DLIGHT_POINT;
    light->d3dLight.Range = range;
    light->intensity = 1.0f;
    light->color[0] = light->color[1] = light->color[2] = light->color[3] = 1.0f;
    return light;
  }
  void SetAmbient(float r, float g, float b) {
    scene->ambient[0] = r;
    scene->ambient[1] = g;
    scene->ambient[2] = b;
    scene->ambient[3] = 1.0f;
  }
  // One frame of the default pass alone: the glow that the scene's second processor adds
  // (the glow chain exists here) is not part of what these tests compare.
  std::vector<DWORD> Frame(DWORD background = 0xFF00FF00) {
    device->Clear(0, NULL, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, background, 1.0f, 0);
    device->BeginScene();
    scene->Update(0.0f);
    RenderDefaultPass(scene);
    device->EndScene();
    return ReadBackBuffer(device);
  }
  static std::string Hex(DWORD pixel) {
    std::string out;
    for (int shift = 20; shift >= 0; shift -= 4) out += "0123456789ABCDEF"[(pixel >> shift) & 0xF];
    return out;
  }
  // Pixels of a and b that differ by more than tolerance in a channel, for the message.
  static std::string Differences(const std::vector<DWORD>& a, const std::vector<DWORD>& b, int tolerance) {
    std::string out;
    int count = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
      for (int shift : {0, 8, 16}) {
        if (std::abs(Channel(a[i], shift) - Channel(b[i], shift)) > tolerance) {
          if (++count <= 5)
            out += " (" + std::to_string(i % 64) + "," + std::to_string(i / 64) + ") " + Hex(a[i]) + "/" + Hex(b[i]);
          break;
        }
      }
    }
    return count ? std::to_string(count) + " pixels differ:" + out : "";
  }

  IDirect3DDevice9* device = nullptr;
  std::unique_ptr<BuiltScene> built;
  SceneGraph* scene = nullptr;
  std::vector<IDirect3DTexture9*> deviceTextures;
};

// A quad of half-size 1 at distance 5 with the point light 2 units in front of its middle,
// range 10. At every corner the light is sqrt 6 away: attenuation 1 - 6/100 = 0.94. In the
// middle the interpolated light vector looks up the cube map along the normal, 0.984. The
// light's colour is used as stored: its intensity, which the fixed-function light would
// apply, plays no part.
TEST_F(PerPixelPathTest, NormalMappedItemIsLitPerPixelByTheNearestLight) {
  Material* m = MakeMaterial(scene, 0.8f, 0.4f, 0.2f);
  m->normalMap.id = SolidTexture(kFlatNormal)->id;
  AddBumpQuad(1.0f, 5.0f, m);
  Light* light = AddPointLight(0, -3, 0, 10.0f);
  light->intensity = 0.25f;
  // At the same place but with range 1 this one is farther in terms of its range: not chosen.
  AddPointLight(0, -3, 0, 1.0f)->color[1] = 0.0f;
  built->Finish();
  SetAmbient(0.05f, 0.05f, 0.05f);
  const std::vector<DWORD> frame = Frame();
  const double k = 0.984 * 0.94 + 0.05;  // below 1: the light sum is not clamped
  EXPECT_TRUE(NearRgb(frame[32 * 64 + 32], int(0.8 * k * 255 + 0.5), int(0.4 * k * 255 + 0.5),
                      int(0.2 * k * 255 + 0.5), 3));
  EXPECT_TRUE(NearRgb(frame[1 * 64 + 1], 0, 255, 0, 0));  // outside the quad
  DWORD blending = TRUE;
  device->GetRenderState(D3DRS_ALPHABLENDENABLE, &blending);
  EXPECT_EQ(blending, DWORD(FALSE));
}

// The specular pass runs when the specular colour times its level sums to 0.01 or more over
// red, green and blue; it adds (colour x level) x s^16 x attenuation with s = 0.984 in the
// middle (the eye and the light both straight ahead): 0.5 x 0.776 x 0.94 = 0.365. The pass
// leaves its additive factors behind.
TEST_F(PerPixelPathTest, SpecularPassOnlyWhenTheScaledColourIsBrightEnough) {
  Material* m = MakeMaterial(scene, 0.8f, 0.4f, 0.2f);
  m->normalMap.id = SolidTexture(kFlatNormal)->id;
  Group* node = AddBumpQuad(1.0f, 5.0f, m);
  AddPointLight(0, -3, 0, 10.0f);
  built->Finish();
  SetAmbient(0, 0, 0);
  Frame();  // puts the camera's view and projection on the device
  struct Case {
    float colour[3], level;
    bool pass;
    int r, g, b;
  } cases[] = {
      {{0.005f, 0.003f, 0.001f}, 1.0f, false, 189, 94, 47},  // sums to 0.009
      {{0.02f, 0, 0}, 1.0f, true, 193, 94, 47},
      {{1, 1, 1}, 0.0f, false, 189, 94, 47},
      {{0.25f, 0.25f, 0.25f}, 2.0f, true, 255, 187, 140},
  };
  DefaultProcessor* p = scene->defaultProcessor;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    for (int i = 0; i < 3; ++i) m->specularColor[i] = c.colour[i];
    m->specularColor[3] = 1.0f;
    m->specularLevel = c.level;
    scene->stateCache->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_DESTALPHA);
    device->Clear(0, NULL, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    device->BeginScene();
    p->Clear();
    p->Submit(node);
    p->Render();
    device->EndScene();
    DWORD destBlend = 0;
    device->GetRenderState(D3DRS_DESTBLEND, &destBlend);
    EXPECT_EQ(destBlend == D3DBLEND_ONE, c.pass);
    EXPECT_TRUE(NearRgb(ReadBackBuffer(device)[32 * 64 + 32], c.r, c.g, c.b, 3));
  }
}

// What the vertex programs are given: the spot program and its cone for a spot light (the
// cosine of half the full hot-spot angle), the plain program otherwise; FogAtten 0 for the
// specular pass of a fogged camera only; and the environment pass's fade, the fog's under fog
// and none up to the far plane without it. Far plane 1000, light range 10.
TEST_F(PerPixelPathTest, VertexProgramConstantsFollowTheLightAndTheFog) {
  struct Case {
    const char* what;
    bool spot, fog, specular, environment;
    std::vector<float> fogAtten;
    float envFarClip, envIFarClip;
  } cases[] = {
      {"point light", false, false, false, false, {1}, 0, 0},
      {"spot light", true, false, false, false, {1}, 0, 0},
      {"specular pass without fog", false, false, true, false, {1}, 0, 0},
      {"specular pass under fog", false, true, true, false, {1, 0}, 0, 0},
      {"spot light, specular pass under fog", true, true, true, false, {1, 0}, 0, 0},
      {"environment without fog", false, false, false, true, {1}, 1000000.0f, 1.0f / 999000.0f},
      {"environment under fog", false, true, false, true, {1}, 1000.0f, 1.0f / 600.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    Material* m = MakeMaterial(scene, 0.8f, 0.4f, 0.2f);
    m->normalMap.id = SolidTexture(kFlatNormal)->id;
    if (c.specular) {
      m->specularColor[0] = m->specularColor[1] = m->specularColor[2] = 0.5f;
      m->specularLevel = 1.0f;
    }
    if (c.environment) m->environmentMap.id = SolidTexture(0xFF404040)->id;
    AddBumpQuad(1.0f, 5.0f, m);
    Light* light = AddPointLight(0, -3, 0, 10.0f);
    if (c.spot) {
      light->d3dLight.Type = D3DLIGHT_SPOT;
      light->hotspotDeg = 60.0f;
      light->falloffDeg = 90.0f;
    }
    built->camera->fogEnabled = c.fog;
    built->camera->farClip = 1000.0f;
    built->Finish();
    RecordingConstants plain(&PPLVProgram.constants), spot(&PPLVSpotProgram.constants),
        env(&PPLVEnvProgram.constants);
    Frame();
    RecordingConstants& used = c.spot ? spot : plain;
    EXPECT_TRUE((c.spot ? plain : spot).Untouched());
    EXPECT_EQ(used.defaults, 1);
    EXPECT_EQ(used.floats["FogAtten"], c.fogAtten);
    EXPECT_EQ(used.floats["InvLightRangeSq"], std::vector<float>{0.01f});
    EXPECT_EQ(used.floats["FarClip"], std::vector<float>{1000.0f});
    EXPECT_EQ(used.floats["IFarClip"], std::vector<float>{1.0f / 600.0f});
    if (c.spot) {
      ASSERT_EQ(used.floats["cosHotSpot"].size(), 1u);
      EXPECT_NEAR(used.floats["cosHotSpot"][0], 0.8660254f, 1e-6);
      ASSERT_EQ(used.vectors["LightDir"].size(), 1u);
      const D3DVECTOR& d = light->d3dLight.Direction;
      EXPECT_EQ(used.vectors["LightDir"][0], D3DXVECTOR4(d.x, d.y, d.z, 0.0f));
    } else {
      EXPECT_EQ(used.floats.count("cosHotSpot"), 0u);
      EXPECT_EQ(used.vectors.count("LightDir"), 0u);
    }
    if (c.environment) {
      EXPECT_EQ(env.floats["FarClip"], std::vector<float>{c.envFarClip});
      EXPECT_EQ(env.floats["IFarClip"], std::vector<float>{c.envIFarClip});
    } else {
      EXPECT_TRUE(env.Untouched());
    }
  }
}

// Where only the ambient light reaches (the one light is out of range), the diffuse pass gives
// the scene ambient times the material colour, as the fixed-function draw of a material whose
// ambient colour is its colour does; fog fades both toward the fog colour alike (the
// per-pixel fog reads the distance, the fixed-function fog the depth: nearly equal on small
// quads near the middle, within 8 of 255 where an unfogged item would be 115 off). Every
// pixel, coverage included, agrees.
TEST_F(PerPixelPathTest, DiffusePassAgreesWithTheFixedFunctionDrawWhereOnlyAmbientReaches) {
  struct Case {
    const char* what;
    bool fog;
    float halfSize, distance;
    int tolerance;
  } cases[] = {{"no fog", false, 1.5f, 5.0f, 2}, {"fog halfway", true, 70.0f, 700.0f, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    Material* m = MakeMaterial(scene, 0.8f, 0.4f, 0.2f, 0.8f, 0.4f, 0.2f);
    const int32_t normalMap = SolidTexture(kFlatNormal)->id;
    Group* node = AddBumpQuad(c.halfSize, c.distance, m);
    // Turned about the view axis so that the edges cross pixel rows at an angle.
    node->prs.rotation[1] = std::sin(0.3f);
    node->prs.rotation[3] = std::cos(0.3f);
    // A second item of the same material to the right: drawn after the first's additive
    // passes, it must still be fogged as the frame set it.
    AddBumpQuad(c.halfSize * 0.3f, c.distance, m)->prs.position[0] = c.halfSize * 1.6f;
    AddPointLight(0, -c.distance + 3.0f, 0, 1.0f);
    built->camera->fogEnabled = c.fog;
    built->camera->farClip = 1000.0f;
    built->camera->fogColor[2] = built->camera->fogColor[3] = 1.0f;
    built->Finish();
    SetAmbient(0.5f, 0.5f, 0.5f);
    const std::vector<DWORD> fixed = Frame();
    m->normalMap.id = normalMap;
    const std::vector<DWORD> perPixel = Frame();
    IDirect3DVertexShader9* shader = nullptr;
    device->GetVertexShader(&shader);
    EXPECT_EQ(shader, PPLVProgram.shader);  // the per-pixel path drew it
    if (shader) shader->Release();
    EXPECT_EQ(Differences(fixed, perPixel, c.tolerance), "");
    // Ambient 0.5 times the colour; with fog, halfway toward the blue fog colour.
    if (c.fog) {
      EXPECT_TRUE(NearRgb(perPixel[32 * 64 + 32], 51, 26, 140, c.tolerance));
    } else {
      EXPECT_TRUE(NearRgb(perPixel[32 * 64 + 32], 102, 51, 26, c.tolerance));
    }
  }
}

// The environment pass covers exactly the pixels of the diffuse pass: a black item whose
// white environment is added over it, against the same item drawn white without one.
TEST_F(PerPixelPathTest, EnvironmentPassCoversTheDiffusePassPixels) {
  Material* m = MakeMaterial(scene, 1, 1, 1);
  m->normalMap.id = SolidTexture(kFlatNormal)->id;
  const int32_t environment = SolidTexture(0xFFFFFFFF)->id;
  Group* node = AddBumpQuad(2.0f, 5.0f, m);
  node->prs.rotation[1] = std::sin(0.2f);
  node->prs.rotation[3] = std::cos(0.2f);
  AddPointLight(0, 0, 0, 0.5f);  // out of reach: only the ambient light
  built->Finish();
  SetAmbient(1, 1, 1);
  const std::vector<DWORD> diffuseOnly = Frame();
  SetAmbient(0, 0, 0);
  m->environmentMap.id = environment;
  const std::vector<DWORD> withEnvironment = Frame();
  EXPECT_EQ(Differences(diffuseOnly, withEnvironment, 1), "");
  int covered = 0;
  for (DWORD p : withEnvironment) covered += (p & 0xFFFFFF) == 0xFFFFFF;
  EXPECT_GT(covered, 100);
}

// No light the scene can choose (none at all, or one of range 0): the normal-mapped item is
// drawn exactly as its material without the normal map would be.
TEST_F(PerPixelPathTest, WithoutAChoosableLightTheFixedFunctionStepsDrawIt) {
  for (bool zeroRangeLight : {false, true}) {
    SCOPED_TRACE(zeroRangeLight ? "light of range 0" : "no light");
    TearDown();
    SetUp();
    Material* m = MakeMaterial(scene, 0.8f, 0.4f, 0.2f, 0.2f, 0.4f, 0.8f);
    const int32_t normalMap = SolidTexture(kFlatNormal)->id;
    AddBumpQuad(1.5f, 5.0f, m);
    if (zeroRangeLight) AddPointLight(0, -3, 0, 0.0f);
    built->Finish();
    SetAmbient(1, 1, 1);
    const std::vector<DWORD> fixed = Frame();
    m->normalMap.id = normalMap;
    ASSERT_TRUE(m->HasNormalMap());
    const std::vector<DWORD> normalMapped = Frame();
    EXPECT_EQ(Differences(fixed, normalMapped, 0), "");
    EXPECT_TRUE(NearRgb(normalMapped[32 * 64 + 32], 51, 102, 204));
  }
}

// The caches after a per-pixel item: the next fixed-function item applies its material and
// sets its vertex format and null shaders again. In the glow pass, and without a light, the
// normal-mapped material is applied as any other.
TEST_F(PerPixelPathTest, CachesAreZeroedAfterEveryPerPixelDraw) {
  CountingMaterial* plain = new CountingMaterial(scene);
  CountingMaterial* bumped = new CountingMaterial(scene);
  bumped->normalMap.id = SolidTexture(kFlatNormal)->id;
  Group* a = AddBumpQuad(1.0f, 5.0f, plain);
  Group* b = AddBumpQuad(1.0f, 6.0f, bumped);
  Light* light = AddPointLight(0, -3, 0, 10.0f);
  built->Finish();
  DefaultProcessor* p = scene->defaultProcessor;
  SubMesh* subA = a->mesh.As<Mesh>()->subMeshes[0];
  SubMesh* subB = b->mesh.As<Mesh>()->subMeshes[0];
  p->Clear();
  p->Render();
  device->BeginScene();
  struct Step {
    SubMesh* sub;
    Group* node;
    bool glow, light;
    int appliedPlain, appliedBumped;
    bool nullShaders;
  } steps[] = {
      {subA, a, false, true, 1, 0, true},  {subB, b, false, true, 1, 0, false},
      {subA, a, false, true, 2, 0, true},  {subB, b, true, true, 2, 1, true},
      {subB, b, false, false, 2, 1, true},  // the same material and visibility: not again
  };
  for (const Step& s : steps) {
    scene->stateCache->glowPass = s.glow ? 1 : 0;
    light->d3dLight.Range = s.light ? 10.0f : 0.0f;
    p->DrawItem(s.sub, s.node);
    EXPECT_EQ(plain->applied, s.appliedPlain);
    EXPECT_EQ(bumped->applied, s.appliedBumped);
    IDirect3DVertexShader9* shader = nullptr;
    device->GetVertexShader(&shader);
    EXPECT_EQ(shader == nullptr, s.nullShaders);
    if (shader) shader->Release();
    if (!s.nullShaders) {
      EXPECT_EQ(g_lastMaterial, nullptr);
      EXPECT_EQ(g_lastFVF, 0u);
      EXPECT_EQ(g_lastVisibility, 0.0f);
    } else {
      DWORD fvf = 0;
      device->GetFVF(&fvf);
      EXPECT_EQ(fvf, VertexBuffer::kFVF);
    }
  }
  scene->stateCache->glowPass = 0;
  device->EndScene();
}

}  // namespace
