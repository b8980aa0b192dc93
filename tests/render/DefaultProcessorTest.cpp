// The default render pass: what visible nodes become, the order of the lit list, the draw
// of each item and of the sky box, and the frame's ambient light, fog and blending, checked on
// the offscreen device against values worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "engine/Sprite.h"
#include "engine/Texture.h"
#include "engine/render/DefaultProcessor.h"
#include "RenderTestSupport.h"

using namespace rendertest;

namespace {

class PlainSprite : public Sprite {
 public:
  explicit PlainSprite(SceneGraph* scene) : Sprite(scene->NextId(), scene) {}
  void Prepare(bool) override {}
  float* GetControlField(const char*) override { return nullptr; }
  float GetRadiusSq() override { return 1.0f; }
  bool IsCloud() override { return false; }
};

// Counts how often the pass puts it on the device.
class CountingMaterial : public Material {
 public:
  CountingMaterial(SceneGraph* scene) : Material(scene->NextId(), scene) {}
  void Apply(float visibility) override {
    ++applied;
    Material::Apply(visibility);
  }
  int applied = 0;
};

DWORD Bits(float v) {
  DWORD d;
  std::memcpy(&d, &v, sizeof d);
  return d;
}

class RenderPassTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GE(CreateOffscreenDevice9(64, 64, &device), 0);
    built = std::make_unique<BuiltScene>(device);
    scene = built->scene;
  }
  void TearDown() override {
    delete scene;
    built.reset();
    if (device) device->Release();
  }
  // One frame of the scene over a back buffer cleared to `background`.
  void Frame(DWORD background = 0xFF000000) {
    device->Clear(0, NULL, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, background, 1.0f, 0);
    device->BeginScene();
    scene->Update(0.0f);
    scene->Render();
    device->EndScene();
  }
  DWORD State(D3DRENDERSTATETYPE state) {
    DWORD v = 0;
    device->GetRenderState(state, &v);
    return v;
  }
  DWORD Pixel(int x, int y) { return ReadBackBuffer(device)[size_t(y) * 64 + size_t(x)]; }

  IDirect3DDevice9* device = nullptr;
  std::unique_ptr<BuiltScene> built;
  SceneGraph* scene = nullptr;
};

TEST_F(RenderPassTest, SubmitCollectsTheSubMeshesAndSpriteOfNodesAboveHalfVisibility) {
  Material* m = MakeMaterial(scene, 1, 1, 1);
  Mesh* mesh = MakeQuad(scene, 1, m->id);
  for (int i = 0; i < 2; ++i) {
    SubMesh* sub = new SubMesh(scene->NextId(), scene);
    sub->owner = mesh;
    mesh->subMeshes.push_back(sub);
  }
  Group* node = MakeNode(scene, "n");
  node->mesh.id = mesh->id;
  node->sprite = new PlainSprite(scene);
  Group* spriteOnly = MakeNode(scene, "s");
  spriteOnly->sprite = new PlainSprite(scene);
  built->Finish();
  DefaultProcessor* p = scene->defaultProcessor;
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(scene->processors.size(), 2u);  // the default pass, then the glow
  EXPECT_EQ(scene->processors[0], p);

  struct Case {
    float visibility;
    size_t lit, sprites;
  };
  for (const Case& c : {Case{0.5f, 0, 0}, Case{0.51f, 3, 1}, Case{0.0f, 0, 0}, Case{1.0f, 3, 1}}) {
    p->Clear();
    node->visibility = c.visibility;
    p->Submit(node);
    ASSERT_EQ(p->litItems.size(), c.lit) << c.visibility;
    EXPECT_EQ(p->spriteItems.size(), c.sprites) << c.visibility;
    for (size_t i = 0; i < c.lit; ++i) {
      EXPECT_EQ(p->litItems[i].object, mesh->subMeshes[i]);
      EXPECT_EQ(p->litItems[i].node, node);
    }
  }
  p->Clear();
  p->Submit(spriteOnly);
  EXPECT_TRUE(p->litItems.empty());
  ASSERT_EQ(p->spriteItems.size(), 1u);
  EXPECT_EQ(p->spriteItems[0].object, spriteOnly->sprite);
  p->Clear();
  EXPECT_EQ(p->spriteItems.capacity(), 0u);
}

TEST_F(RenderPassTest, LitItemsSortOpaqueThenNormalMappedThenTransparentByMaterialIdStably) {
  // Material ids chosen by hand (apart from the scene's own counter) so that the order shows.
  Texture* normals = new Texture(scene->NextId(), scene);
  auto make = [&](int32_t id, bool transparent, bool normalMap) {
    Material* m = new Material(id, scene);
    if (transparent) m->opacity = 0.5f;
    if (normalMap) m->normalMap.id = normals->id;
    return m;
  };
  Material* m3 = make(1003, false, true);
  Material* m1 = make(1001, true, false);
  Material* m9 = make(1009, false, false);
  Material* m2 = make(1002, false, false);
  built->Finish();
  auto sub = [&](int32_t materialId) {
    SubMesh* s = new SubMesh(scene->NextId(), scene);
    s->material.id = materialId;
    return s;
  };
  Group* nodes[2] = {MakeNode(scene, "a"), MakeNode(scene, "b")};
  SubMesh* s3 = sub(m3->id);
  SubMesh* s1 = sub(m1->id);
  SubMesh* s9a = sub(m9->id);
  SubMesh* unresolved = sub(987654);
  SubMesh* s2 = sub(m2->id);
  SubMesh* s9b = sub(m9->id);
  DefaultProcessor* p = scene->defaultProcessor;
  p->Clear();
  p->litItems = {{s3, nodes[0]}, {s1, nodes[0]}, {s9a, nodes[1]}, {unresolved, nodes[0]},
                 {s2, nodes[0]}, {s9b, nodes[0]}};
  p->Render();  // none of them can draw (no owner mesh): only the order is left
  std::vector<Base*> order;
  for (const RenderItem& item : p->litItems) order.push_back(item.object);
  EXPECT_EQ(order, (std::vector<Base*>{s2, s9a, s9b, unresolved, s3, s1}));
  EXPECT_EQ(p->litItems[1].node, nodes[1]);  // equal keys keep their submission order
  EXPECT_TRUE(RenderItemLess({s2, nodes[0]}, {unresolved, nodes[0]}));
  EXPECT_FALSE(RenderItemLess({s9a, nodes[0]}, {s9b, nodes[1]}));
}

TEST_F(RenderPassTest, PointLightGivesTheHandComputedVertexColour) {
  // Diffuse (0.8, 0.4, 0.2) under a white point light of range 10, 2 units above the middle
  // of a quad of half-size 1 at distance 5. Each corner: L = (-+1, 2, -+1), N.L/|L| = 2/sqrt 6,
  // attenuation 1 / (1 + 6/100); every corner alike, so the whole quad has one colour.
  Material* m = MakeMaterial(scene, 0.8f, 0.4f, 0.2f);
  built->AddQuad(1.0f, 5.0f, m);
  Light* light = MakeNode<Light>(scene, "light", 0, -3, 0, built->root->id);
  light->d3dLight.Type = D3DLIGHT_POINT;
  light->d3dLight.Range = 10.0f;
  light->intensity = 1.0f;
  light->color[0] = light->color[1] = light->color[2] = light->color[3] = 1.0f;
  built->Finish();
  Frame();
  const double k = 2.0 / std::sqrt(6.0) / 1.06;
  EXPECT_TRUE(NearRgb(Pixel(32, 32), int(0.8 * k * 255 + 0.5), int(0.4 * k * 255 + 0.5), int(0.2 * k * 255 + 0.5)));
  EXPECT_TRUE(NearRgb(Pixel(1, 1), 0, 0, 0));  // outside the quad: the clear colour
  EXPECT_EQ(State(D3DRS_CULLMODE), DWORD(D3DCULL_CCW));
  EXPECT_EQ(State(D3DRS_ZENABLE), DWORD(TRUE));
  EXPECT_EQ(State(D3DRS_SPECULARENABLE), DWORD(TRUE));
  EXPECT_EQ(State(D3DRS_FOGENABLE), DWORD(FALSE));

  light->d3dLight.Range = 1.0f;  // now out of reach of the quad (distance 2, radius sqrt 2)
  Frame();
  EXPECT_TRUE(NearRgb(Pixel(32, 32), 0, 0, 0));
}

TEST_F(RenderPassTest, AmbientIsTheSceneColourTimesGammaExceptInTheGlowPass) {
  Material* m = MakeMaterial(scene, 0, 0, 0, 1, 1, 1);
  built->AddQuad(10.0f, 5.0f, m);
  built->Finish();
  scene->ambient[0] = scene->ambient[1] = scene->ambient[2] = 0.6f;
  scene->ambient[3] = 1.0f;
  struct Case {
    float gamma;
    DWORD ambient;
    int pixel;
  };
  for (const Case& c : {Case{0.5f, 0x804D4D4D, 77}, Case{2.0f, 0xFFFFFFFF, 255}, Case{1.0f, 0xFF999999, 153}}) {
    scene->gamma = c.gamma;
    Frame();
    EXPECT_EQ(State(D3DRS_AMBIENT), c.ambient) << c.gamma;
    EXPECT_TRUE(NearRgb(Pixel(32, 32), c.pixel, c.pixel, c.pixel)) << c.gamma;
  }
  scene->stateCache->glowPass = 1;
  scene->defaultProcessor->Render();
  EXPECT_EQ(State(D3DRS_AMBIENT), 0u);
}

TEST_F(RenderPassTest, LinearFogOfTheActiveCameraFromFourTenthsOfFarToFar) {
  Material* m = MakeMaterial(scene, 0, 0, 0, 1, 1, 1);
  built->AddQuad(800.0f, 700.0f, m);  // halfway between fog start 400 and end 1000
  built->camera->fogEnabled = true;
  built->camera->farClip = 1000.0f;
  float blue[4] = {0, 0, 1, 1};
  std::memcpy(built->camera->fogColor, blue, sizeof blue);
  built->Finish();
  scene->ambient[0] = scene->ambient[1] = scene->ambient[2] = scene->ambient[3] = 1.0f;
  Frame();
  EXPECT_TRUE(NearRgb(Pixel(32, 32), 128, 128, 255, 3));
  // Render ends with fog off; the fog states stay as the frame set them.
  EXPECT_EQ(State(D3DRS_FOGENABLE), DWORD(FALSE));
  EXPECT_EQ(State(D3DRS_FOGSTART), Bits(400.0f));
  EXPECT_EQ(State(D3DRS_FOGEND), Bits(1000.0f));
  EXPECT_EQ(State(D3DRS_FOGCOLOR), 0xFF0000FFu);
  EXPECT_EQ(State(D3DRS_FOGVERTEXMODE), DWORD(D3DFOG_LINEAR));
  EXPECT_EQ(State(D3DRS_FOGTABLEMODE), DWORD(D3DFOG_NONE));
}

// The sky box: 2 units ahead of the eye in its own mesh, drawn first, unlit (white without a
// texture) and without depth, so a green quad 5 units away still covers it in the middle.
TEST_F(RenderPassTest, SkyBoxFollowsTheEyeAndIsDrawnFirstWithoutDepth) {
  Material* red = MakeMaterial(scene, 0, 0, 0, 1, 0, 0);
  Material* green = MakeMaterial(scene, 0, 0, 0, 0, 1, 0);
  built->AddQuad(1.0f, 5.0f, green);
  Group* sky = MakeNode(scene, "sky", 50, 50, 50);  // its own position is replaced by the eye's
  sky->mesh.id = MakeQuad(scene, 10.0f, red->id, -2.0f)->id;
  scene->skybox = sky;
  built->Finish();
  scene->ambient[0] = scene->ambient[1] = scene->ambient[2] = scene->ambient[3] = 1.0f;
  Frame();
  EXPECT_TRUE(NearRgb(Pixel(32, 32), 0, 255, 0));
  EXPECT_TRUE(NearRgb(Pixel(2, 2), 255, 255, 255));
  EXPECT_EQ(sky->worldMatrix._41, 0.0f);
  EXPECT_EQ(sky->worldMatrix._42, 0.0f);
  EXPECT_EQ(sky->worldMatrix._43, 0.0f);
}

// Content that names nothing: a sky node without a mesh, a sky sub-mesh and a lit item whose
// materials do not resolve. They are skipped; everything else is drawn.
TEST_F(RenderPassTest, UnresolvedSkyMeshAndMaterialsAreSkipped) {
  Material* green = MakeMaterial(scene, 0, 0, 0, 0, 1, 0);
  built->AddQuad(1.0f, 5.0f, green);
  built->AddQuad(10.0f, 6.0f, MakeMaterial(scene, 0, 0, 0, 0, 0, 1));
  Group* behind = MakeNode(scene, "behind", 0, -7, 0, built->root->id);
  behind->mesh.id = MakeQuad(scene, 10.0f, 55555)->id;  // material names nothing
  Group* sky = MakeNode(scene, "sky");
  scene->skybox = sky;
  built->Finish();
  scene->ambient[0] = scene->ambient[1] = scene->ambient[2] = scene->ambient[3] = 1.0f;
  Frame();  // a sky node without a mesh
  EXPECT_TRUE(NearRgb(Pixel(32, 32), 0, 255, 0));
  EXPECT_TRUE(NearRgb(Pixel(2, 2), 0, 0, 255));
  sky->mesh.id = MakeQuad(scene, 10.0f, 55555, -2.0f)->id;  // a sky sub-mesh without material
  Frame();
  EXPECT_TRUE(NearRgb(Pixel(32, 32), 0, 255, 0));
  EXPECT_TRUE(NearRgb(Pixel(2, 2), 0, 0, 255));
}

TEST_F(RenderPassTest, MaterialIsAppliedOnlyWhenItOrTheVisibilityChanges) {
  CountingMaterial* a = new CountingMaterial(scene);
  CountingMaterial* b = new CountingMaterial(scene);
  Mesh* quadA = MakeQuad(scene, 1.0f, a->id);
  Mesh* quadB = MakeQuad(scene, 1.0f, b->id);
  built->Finish();
  Group* node = MakeNode(scene, "n");
  DefaultProcessor* p = scene->defaultProcessor;
  p->Clear();
  p->Render();  // forgets what earlier draws set
  struct Step {
    Mesh* mesh;
    float visibility;
    int appliedA, appliedB;
  };
  const Step steps[] = {{quadA, 1.0f, 1, 0}, {quadA, 1.0f, 1, 0}, {quadA, 0.8f, 2, 0},
                        {quadB, 0.8f, 2, 1}, {quadB, 0.8f, 2, 1}, {quadA, 0.8f, 3, 1}};
  device->BeginScene();
  for (const Step& s : steps) {
    node->visibility = s.visibility;
    p->DrawItem(s.mesh->subMeshes[0], node);
    EXPECT_EQ(a->applied, s.appliedA);
    EXPECT_EQ(b->applied, s.appliedB);
  }
  EXPECT_EQ(g_lastFVF, VertexBuffer::kFVF);
  p->Render();  // a new pass applies again
  p->DrawItem(quadA->subMeshes[0], node);
  EXPECT_EQ(a->applied, 4);
  device->EndScene();
}

// Blend modes of transparent materials on a back buffer cleared to (40, 80, 120): a white
// source of the material's alpha a. The back buffer has no alpha, so its alpha reads 1.
TEST_F(RenderPassTest, TransparentModesFollowTheirBlendEquations) {
  Material* m = MakeMaterial(scene, 0, 0, 0, 1, 1, 1);
  m->opacity = 0.5f;
  built->AddQuad(10.0f, 5.0f, m);
  built->Finish();
  scene->ambient[0] = scene->ambient[1] = scene->ambient[2] = scene->ambient[3] = 1.0f;
  const double dst[3] = {40, 80, 120};
  for (int mode = 0; mode < 3; ++mode) {
    m->blendMode = mode;
    Frame(0xFF285078);
    const double a = m->d3dMaterial.Diffuse.a;
    ASSERT_GT(a, 0.0);
    ASSERT_LT(a, 1.0);
    int want[3];
    for (int i = 0; i < 3; ++i) {
      double v = mode == 0 ? 255 * a - dst[i] : mode == 1 ? 255 * a + dst[i] : 255 * a + dst[i] * (1 - a);
      want[i] = int(std::lround(std::fmin(255.0, std::fmax(0.0, v))));
    }
    EXPECT_TRUE(NearRgb(Pixel(32, 32), want[0], want[1], want[2])) << "mode " << mode;
  }
}

TEST_F(RenderPassTest, FullscreenQuadKeepsViewAndProjectionAndLeavesWorldIdentity) {
  built->Finish();
  D3DXMATRIX view, projection, world, identity;
  D3DXMatrixTranslation(&view, 1, 2, 3);
  D3DXMatrixScaling(&projection, 2, 3, 4);
  D3DXMatrixRotationX(&world, 0.5f);
  D3DXMatrixIdentity(&identity);
  device->SetTransform(D3DTS_VIEW, &view);
  device->SetTransform(D3DTS_PROJECTION, &projection);
  device->SetTransform(D3DTS_WORLD, &world);
  // A 2 by 2 texture, red, green / blue, white, shows where the quad's corners sample.
  IDirect3DTexture9* texture = nullptr;
  ASSERT_GE(device->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, NULL), 0);
  D3DLOCKED_RECT rect;
  ASSERT_GE(texture->LockRect(0, &rect, NULL, 0), 0);
  const DWORD texels[2][2] = {{0xFFFF0000, 0xFF00FF00}, {0xFF0000FF, 0xFFFFFFFF}};
  for (int row = 0; row < 2; ++row)
    std::memcpy(static_cast<char*>(rect.pBits) + row * rect.Pitch, texels[row], sizeof texels[row]);
  texture->UnlockRect(0);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
  device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
  device->SetTexture(0, texture);
  device->Clear(0, NULL, D3DCLEAR_TARGET, 0, 1.0f, 0);
  device->BeginScene();
  scene->defaultProcessor->DrawFullscreenQuad();
  device->EndScene();
  D3DXMATRIX got;
  device->GetTransform(D3DTS_VIEW, &got);
  EXPECT_EQ(std::memcmp(&got, &view, sizeof got), 0);
  device->GetTransform(D3DTS_PROJECTION, &got);
  EXPECT_EQ(std::memcmp(&got, &projection, sizeof got), 0);
  device->GetTransform(D3DTS_WORLD, &got);
  EXPECT_EQ(std::memcmp(&got, &identity, sizeof got), 0);
  EXPECT_TRUE(NearRgb(Pixel(2, 2), 255, 0, 0, 0));
  EXPECT_TRUE(NearRgb(Pixel(61, 2), 0, 255, 0, 0));
  EXPECT_TRUE(NearRgb(Pixel(2, 61), 0, 0, 255, 0));
  EXPECT_TRUE(NearRgb(Pixel(61, 61), 255, 255, 255, 0));
  device->SetTexture(0, nullptr);
  texture->Release();
  EXPECT_EQ(State(D3DRS_ZENABLE), DWORD(TRUE));
  EXPECT_EQ(State(D3DRS_ZWRITEENABLE), DWORD(TRUE));
  EXPECT_EQ(State(D3DRS_LIGHTING), DWORD(TRUE));
}

}  // namespace
