// The eight compiled programs drawn on a flat quad through the device and read back against
// their arithmetic worked out by hand. The quad lies at z = 0.5 with identity matrices, so a
// position is its own clip coordinate; the centre pixel sits at p ~ (0, 0, 0.5).
#include <d3dx9.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "../d3d9/DeviceFixture.h"
#include "engine/render/RenderResources.h"
#include "engine/render/ShaderPrograms.h"

namespace {

struct BumpVertex {
  float pos[3], normal[3], uv0[2], uv1[2], tangent[3], binormal[3];
};
static_assert(sizeof(BumpVertex) == 64);

// Signed values the shaders read back from the textures used below.
constexpr DWORD kNormalUp = 0xFF8080FF;    // N ~ (0, 0, 1)
constexpr DWORD kNormalDown = 0xFF808000;  // N ~ (0, 0, -1)

class ShaderProgramsTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    InitRenderResources(dev);
    dev->SetRenderState(D3DRS_ZENABLE, FALSE);
    dev->SetRenderState(D3DRS_LIGHTING, FALSE);
    D3DXMatrixIdentity(&identity);
  }
  void TearDown() override {
    dev->SetVertexShader(nullptr);
    dev->SetPixelShader(nullptr);
    for (int s = 0; s < 4; ++s) dev->SetTexture(s, nullptr);
    dev->SetVertexDeclaration(nullptr);
    for (IDirect3DTexture9* t : textures) t->Release();
    ReleaseRenderResources();
    DeviceTest::TearDown();
  }
  IDirect3DTexture9* Texture(const std::vector<DWORD>& texels, UINT w, UINT h) {
    IDirect3DTexture9* t = MakeTexture(w, h, D3DFMT_A8R8G8B8, texels);
    textures.push_back(t);
    return t;
  }
  void Vector(ID3DXConstantTable* table, const char* name, float x, float y, float z, float w = 0) {
    const D3DXVECTOR4 v(x, y, z, w);
    table->SetVector(dev, name, &v);
  }
  // A quad over the whole target with the given normal frame, in the per-pixel layout.
  void DrawBumpQuad(const float normal[3], const float tangent[3], const float binormal[3]) {
    BumpVertex v[4] = {};
    const float corners[4][2] = {{-1, -1}, {-1, 1}, {1, -1}, {1, 1}};
    for (int i = 0; i < 4; ++i) {
      v[i].pos[0] = corners[i][0];
      v[i].pos[1] = corners[i][1];
      v[i].pos[2] = 0.5f;
      for (int k = 0; k < 3; ++k) {
        v[i].normal[k] = normal[k];
        v[i].tangent[k] = tangent[k];
        v[i].binormal[k] = binormal[k];
      }
      v[i].uv0[0] = v[i].uv1[0] = 0.5f * (corners[i][0] + 1);
      v[i].uv0[1] = v[i].uv1[1] = 0.5f * (1 - corners[i][1]);
    }
    dev->SetVertexDeclaration(BumpVertexDecl);
    EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(BumpVertex)), D3D_OK);
  }
  void DrawFlatQuad() {
    const float n[3] = {0, 0, 1}, t[3] = {1, 0, 0}, b[3] = {0, 1, 0};
    DrawBumpQuad(n, t, b);
  }
  DWORD Centre() { return At(ReadBack(), kWidth / 2, kHeight / 2); }

  // The vertex constants of the diffuse and specular passes: the light 10 above the centre,
  // the camera 10 below it (or at the light), FarClip 20 so the fade factor there is 0.5.
  void SetLitVertexConstants(ID3DXConstantTable* table, float invRangeSq, float fogAtten,
                             bool eyeAtLight = false) {
    table->SetDefaults(dev);
    table->SetMatrix(dev, "WorldViewProj", &identity);
    table->SetMatrix(dev, "World", &identity);
    table->SetMatrix(dev, "WorldAf", &identity);
    Vector(table, "LightPos", 0, 0, 10.5f);
    Vector(table, "EyePos", 0, 0, eyeAtLight ? 10.5f : -9.5f);
    table->SetFloat(dev, "InvLightRangeSq", invRangeSq);
    table->SetFloat(dev, "FarClip", 20.0f);
    table->SetFloat(dev, "IFarClip", 1.0f / 20.0f);
    table->SetFloat(dev, "FogAtten", fogAtten);
  }

  D3DXMATRIX identity;
  std::vector<IDirect3DTexture9*> textures;
};

// The cube map's texel along +z reads back as (~0, ~0, 2 * 253/255 - 1 = 0.984): that is L
// in the diffuse pass and H in the specular pass, so L.N = +-0.984 for the two normal maps.
TEST_F(ShaderProgramsTest, DiffusePassLightsShadowsAndFadesByAttenuation) {
  struct Case {
    const char* what;
    bool spot;
    DWORD normal;
    float invRangeSq, fogAtten;
    float lightDir[3], cosHotSpot;
    float ambient[4];
    DWORD expected;
  } cases[] = {
      // d = 0.984: LightColor (1, 0.5, 0.25) x 0.984.
      {"lit", false, kNormalUp, 0, 1, {}, 0, {0, 0, 0, 0}, 0xFFFB7D3F},
      // FogAtten 0: the attenuation is scaled by the fade factor 0.5.
      {"FogAtten 0", false, kNormalUp, 0, 0, {}, 0, {0, 0, 0, 0}, 0xFF7D3F1F},
      // Facing away: ShadowColor (0.5, 0.25, 1) x 0.984 instead.
      {"shadow", false, kNormalDown, 0, 1, {}, 0, {0, 0, 0, 0}, 0xFF7D3FFB},
      // Beyond the range (distance 10, range 5): a = -3 arrives as 0; only ambient stays.
      {"out of range", false, kNormalUp, 1.0f / 25, 1, {}, 0, {0.25f, 0.5f, 0.75f, 1}, 0xFF4080BF},
      {"out of range, shadow side", false, kNormalDown, 1.0f / 25, 1, {}, 0, {0.25f, 0.5f, 0.75f, 1}, 0xFF4080BF},
      // Spot pointing at the quad inside a 0.5 cone keeps the light; pointing sideways cuts it.
      {"spot inside", true, kNormalUp, 0, 1, {0, 0, -1}, 0.5f, {0, 0, 0, 0}, 0xFFFB7D3F},
      {"spot outside", true, kNormalUp, 0, 1, {1, 0, 0}, 0.5f, {0.25f, 0.5f, 0.75f, 1}, 0xFF4080BF},
  };
  dev->SetTexture(1, Texture(std::vector<DWORD>(4, kNormalUp), 2, 2));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    textures.back()->Release();
    textures.pop_back();
    dev->SetTexture(1, Texture(std::vector<DWORD>(4, c.normal), 2, 2));
    dev->SetTexture(2, NormalizationCubeMap);
    VertexProgram& v = c.spot ? PPLVSpotProgram : PPLVProgram;
    dev->SetVertexShader(v.shader);
    dev->SetPixelShader(PPLPNoTexProgram.shader);
    SetLitVertexConstants(v.constants, c.invRangeSq, c.fogAtten);
    if (c.spot) {
      Vector(v.constants, "LightDir", c.lightDir[0], c.lightDir[1], c.lightDir[2]);
      v.constants->SetFloat(dev, "cosHotSpot", c.cosHotSpot);
    }
    ID3DXConstantTable* p = PPLPNoTexProgram.constants;
    p->SetDefaults(dev);
    Vector(p, "LightColor", 1, 0.5f, 0.25f, 1);
    Vector(p, "ShadowColor", 0.5f, 0.25f, 1, 1);
    Vector(p, "AmbientColor", c.ambient[0], c.ambient[1], c.ambient[2], c.ambient[3]);
    Vector(p, "DiffuseColor", 1, 1, 1, 1);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    DrawFlatQuad();
    EXPECT_COLOR_NEAR(Centre(), c.expected, 3);
  }
}

// The spot cut at its edge: World puts every vertex at (0, 0, 0.5), one unit below the light,
// so l = (0, 0, 1) exactly and (-l).LightDir = 0.8 exactly for LightDir (0.6, 0, -0.8). A
// cosHotSpot of exactly 0.8 keeps the light; the next float up cuts it.
TEST_F(ShaderProgramsTest, SpotKeepsTheLightExactlyAtTheHotSpotCosine) {
  D3DXMATRIX collapse = identity;
  collapse._11 = collapse._22 = collapse._33 = 0.0f;
  collapse._43 = 0.5f;
  collapse._44 = 1.0f;
  dev->SetTexture(1, Texture(std::vector<DWORD>(4, kNormalUp), 2, 2));
  dev->SetTexture(2, NormalizationCubeMap);
  struct Case {
    float cosHotSpot;
    DWORD expected;
  } cases[] = {{0.8f, 0xFFFB7D3F}, {std::nextafter(0.8f, 1.0f), 0xFF000000}, {0.79f, 0xFFFB7D3F}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cosHotSpot);
    ID3DXConstantTable* v = PPLVSpotProgram.constants;
    dev->SetVertexShader(PPLVSpotProgram.shader);
    dev->SetPixelShader(PPLPNoTexProgram.shader);
    SetLitVertexConstants(v, 0, 1);
    v->SetMatrix(dev, "World", &collapse);
    Vector(v, "LightPos", 0, 0, 1.5f);
    Vector(v, "LightDir", 0.6f, 0, -0.8f);
    v->SetFloat(dev, "cosHotSpot", c.cosHotSpot);
    ID3DXConstantTable* p = PPLPNoTexProgram.constants;
    p->SetDefaults(dev);
    Vector(p, "LightColor", 1, 0.5f, 0.25f, 1);
    Vector(p, "ShadowColor", 0, 0, 0, 0);
    Vector(p, "AmbientColor", 0, 0, 0, 0);
    Vector(p, "DiffuseColor", 1, 1, 1, 1);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    DrawFlatQuad();
    EXPECT_COLOR_NEAR(Centre(), c.expected, 3);
  }
}

TEST_F(ShaderProgramsTest, DiffuseTextureMultipliesTheLightSum) {
  dev->SetTexture(0, Texture(std::vector<DWORD>(4, 0xFF808040), 2, 2));
  dev->SetTexture(1, Texture(std::vector<DWORD>(4, kNormalUp), 2, 2));
  dev->SetTexture(2, NormalizationCubeMap);
  dev->SetVertexShader(PPLVProgram.shader);
  dev->SetPixelShader(PPLPProgram.shader);
  SetLitVertexConstants(PPLVProgram.constants, 0, 1);
  ID3DXConstantTable* p = PPLPProgram.constants;
  p->SetDefaults(dev);
  Vector(p, "LightColor", 0.5f, 0.5f, 0.5f, 1);
  Vector(p, "ShadowColor", 1, 1, 1, 1);
  Vector(p, "AmbientColor", 0.25f, 0.25f, 0.75f, 1);
  dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  DrawFlatQuad();
  // (0.492 + 0.25) x 0.502 = 0.373; blue: (0.492 + 0.75) clamps to 1, x 0.251.
  EXPECT_COLOR_NEAR(Centre(), 0xFF5F5F40, 3);
}

TEST_F(ShaderProgramsTest, SpecularIsTheSixteenthPowerEitherSideOfTheNormal) {
  // The camera at the light: H = L, so H.N = +-0.984 and s^16 = 0.776 on both sides.
  for (DWORD normal : {kNormalUp, kNormalDown}) {
    dev->SetTexture(1, Texture(std::vector<DWORD>(4, normal), 2, 2));
    dev->SetTexture(3, NormalizationCubeMap);
    dev->SetVertexShader(PPLVProgram.shader);
    dev->SetPixelShader(PPLPSpecularProgram.shader);
    SetLitVertexConstants(PPLVProgram.constants, 0, 1, true);
    PPLPSpecularProgram.constants->SetDefaults(dev);
    Vector(PPLPSpecularProgram.constants, "SpecularColor", 1, 0.5f, 0.25f, 1);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    DrawFlatQuad();
    SCOPED_TRACE(normal == kNormalUp ? "H.N = 1" : "H.N = -1");
    EXPECT_COLOR_NEAR(Centre(), 0xFFC66331, 3);
  }
}

TEST_F(ShaderProgramsTest, EnvironmentLookupOfAFlatNormalTexel) {
  // Looked up at (0.5 n.x + 0.5, 0.5 - 0.5 n.z) of the camera-space normal n.
  dev->SetTexture(0, Texture(std::vector<DWORD>(4, kNormalUp), 2, 2));
  dev->SetTexture(2, Texture({0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF}, 2, 2));
  struct Case {
    float normal[3], tangent[3];
    DWORD expected;
  } cases[] = {
      {{0.6f, 0, 0.8f}, {0.8f, 0, -0.6f}, 0xFF00FF00},    // (0.8, 0.1): texel (1, 0)
      {{-0.6f, 0, -0.8f}, {0.8f, 0, -0.6f}, 0xFF0000FF},  // (0.2, 0.9): texel (0, 1)
  };
  for (const Case& c : cases) {
    dev->SetVertexShader(PPLVEnvProgram.shader);
    dev->SetPixelShader(PPLPEnvProgram.shader);
    ID3DXConstantTable* v = PPLVEnvProgram.constants;
    v->SetDefaults(dev);
    v->SetMatrix(dev, "WorldViewProj", &identity);
    v->SetMatrix(dev, "World", &identity);
    v->SetMatrix(dev, "WorldView", &identity);
    Vector(v, "EyePos", 0, 0, -9.5f);
    v->SetFloat(dev, "FarClip", 20000.0f);
    v->SetFloat(dev, "IFarClip", 1.0f / 19980.0f);
    PPLPEnvProgram.constants->SetDefaults(dev);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    const float b[3] = {0, 1, 0};
    DrawBumpQuad(c.normal, c.tangent, b);
    EXPECT_COLOR_NEAR(Centre(), c.expected, 3);
  }
}

TEST_F(ShaderProgramsTest, SpriteCornersMoveBySizeInClipSpace) {
  struct SpriteQuadVertex {
    float x, y, z, size;
    DWORD colour;
    float u, v;
  };
  // Four vertices at the origin, size 1: the corners land at clip +-0.5, the edges at
  // x 16 and 48, y 12 and 36 of the 64 x 48 target; the probes keep a pixel off each edge.
  const SpriteQuadVertex v[4] = {{0, 0, 0.5f, 1, 0xFF20C040, 0, 0},
                                 {0, 0, 0.5f, 1, 0xFF20C040, 1, 0},
                                 {0, 0, 0.5f, 1, 0xFF20C040, 0, 1},
                                 {0, 0, 0.5f, 1, 0xFF20C040, 1, 1}};
  dev->SetVertexShader(SpriteProgram.shader);
  dev->SetPixelShader(nullptr);
  dev->SetFVF(D3DFVF_XYZ | D3DFVF_PSIZE | D3DFVF_DIFFUSE | D3DFVF_TEX1);
  SpriteProgram.constants->SetDefaults(dev);
  SpriteProgram.constants->SetMatrix(dev, "WorldViewProj", &identity);
  SpriteProgram.constants->SetMatrix(dev, "World", &identity);
  Vector(SpriteProgram.constants, "EyePos", 0, 0, 0);
  SpriteProgram.constants->SetFloat(dev, "FarClip", 10.0f);
  SpriteProgram.constants->SetFloat(dev, "IFarClip", 0.1f);
  dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(SpriteQuadVertex)), D3D_OK);
  const std::vector<DWORD> pixels = ReadBack();
  struct Probe {
    UINT x, y;
    bool inside;
  } probes[] = {{17, 13, true}, {46, 34, true}, {32, 24, true}, {14, 13, false},
                {17, 10, false}, {49, 34, false}, {46, 37, false}};
  for (const Probe& p : probes) {
    SCOPED_TRACE(std::to_string(p.x) + "," + std::to_string(p.y));
    EXPECT_COLOR_NEAR(At(pixels, p.x, p.y), p.inside ? 0xFF20C040 : 0xFF000000, 2);
  }
}

}  // namespace
