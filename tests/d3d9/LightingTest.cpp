// Fixed-function vertex processing: Direct3D 9 lighting (attenuation and range, spot cones,
// directional lights, specular with a local viewer, unnormalised normals, material and
// ambient), linear vertex fog by camera-space depth, texture-coordinate transforms and
// camera-space normal generation.
#include "DeviceFixture.h"

#include <algorithm>
#include <string>

namespace {

struct NormalVertex {
  float x, y, z;
  float nx, ny, nz;
};

class LightingTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    D3DMATRIX id = IdentityMatrix();
    dev->SetTransform(D3DTS_VIEW, &id);
    dev->SetTransform(D3DTS_WORLD, &id);
    dev->SetRenderState(D3DRS_ZENABLE, FALSE);
    dev->SetRenderState(D3DRS_LIGHTING, TRUE);
    // The lit colour alone: stage 0 passes the diffuse through.
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    D3DMATERIAL9 m{};
    m.Diffuse = {1, 1, 1, 1};
    m.Power = 32.0f;
    dev->SetMaterial(&m);
  }
  // A quad 0.02 wide around camera-space (0, 0, z), facing the camera, filling the view
  // through an orthographic projection; returns the centre pixel.
  DWORD DrawAt(float z, float scale = 1.0f) {
    D3DMATRIX proj = OrthoOffCenterLH(-0.01f, 0.01f, -0.01f, 0.01f, 0.0f, 2000.0f);
    dev->SetTransform(D3DTS_PROJECTION, &proj);
    D3DMATRIX world = IdentityMatrix();
    world._11 = world._22 = world._33 = scale;
    dev->SetTransform(D3DTS_WORLD, &world);
    dev->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL);
    float h = 0.01f / scale, zz = z / scale;
    NormalVertex v[4] = {{-h, h, zz, 0, 0, -1}, {h, h, zz, 0, 0, -1}, {-h, -h, zz, 0, 0, -1}, {h, -h, zz, 0, 0, -1}};
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(NormalVertex)), D3D_OK);
    return At(ReadBack(), width / 2, height / 2);
  }
  D3DLIGHT9 PointLight(float range) {
    D3DLIGHT9 l{};
    l.Type = D3DLIGHT_POINT;
    l.Diffuse = {1, 1, 1, 1};
    l.Specular = {1, 1, 1, 1};
    l.Range = range;
    l.Falloff = 1.0f;
    l.Attenuation0 = 1.0f;
    l.Attenuation2 = 1.0f / (range * range);
    return l;
  }
  D3DLIGHT9 Directional(float x, float y, float z) {
    D3DLIGHT9 l{};
    l.Type = D3DLIGHT_DIRECTIONAL;
    l.Diffuse = {1, 1, 1, 1};
    l.Specular = {1, 1, 1, 1};
    l.Direction = {x, y, z};
    return l;
  }
  void Only(const D3DLIGHT9& light) {
    dev->SetLight(0, &light);
    dev->LightEnable(0, TRUE);
  }
};

int Grey(float f) { return int(f * 255.0f + 0.5f); }

TEST_F(LightingTest, PointLightAttenuatesAndStopsAtItsRange) {
  Only(PointLight(100.0f));  // at the eye
  struct Case {
    float distance;
    int expected;
  } cases[] = {
      {50.0f, Grey(0.8f)},            // 1 / (1 + 50^2/100^2)
      {100.0f, Grey(0.5f)},           // on the range: still lit
      {100.01f, 0},                   // beyond the range: nothing
      {10.0f, Grey(1.0f / 1.01f)},
  };
  for (const Case& c : cases) EXPECT_NEAR(R(DrawAt(c.distance)), c.expected, 1) << c.distance;
}

TEST_F(LightingTest, SpotConeIsFullInsideThetaAndZeroOutsidePhi) {
  D3DLIGHT9 spot = PointLight(1e6f);
  spot.Type = D3DLIGHT_SPOT;
  spot.Attenuation2 = 0.0f;
  spot.Theta = 30.0f * 0.017453292f;
  spot.Phi = 45.0f * 0.017453292f;
  struct Case {
    float degrees;  // angle between the spot's axis and the vertex
    float expected;
  } cases[] = {
      {10.0f, 1.0f},
      {14.0f, 1.0f},
      {18.75f, float((std::cos(18.75 * 0.017453292) - std::cos(22.5 * 0.017453292)) /
                     (std::cos(15.0 * 0.017453292) - std::cos(22.5 * 0.017453292)))},
      {23.0f, 0.0f},
      {40.0f, 0.0f},
  };
  for (const Case& c : cases) {
    float a = c.degrees * 0.017453292f;
    spot.Direction = {std::sin(a), 0.0f, std::cos(a)};
    Only(spot);
    EXPECT_NEAR(R(DrawAt(50.0f)), Grey(c.expected), 1) << c.degrees;
  }
}

TEST_F(LightingTest, DirectionalLightNormalsAmbientAndEmissive) {
  Only(Directional(0, 0, 1));
  EXPECT_NEAR(R(DrawAt(50.0f)), 255, 1);
  // A node scaled by 2: the normal is not renormalised, so N.L halves.
  EXPECT_NEAR(R(DrawAt(50.0f, 2.0f)), Grey(0.5f), 1);
  dev->SetRenderState(D3DRS_NORMALIZENORMALS, TRUE);
  EXPECT_NEAR(R(DrawAt(50.0f, 2.0f)), 255, 1);
  dev->SetRenderState(D3DRS_NORMALIZENORMALS, FALSE);
  // Light from behind the surface: only ambient and emissive remain.
  Only(Directional(0, 0, -1));
  D3DMATERIAL9 m{};
  m.Diffuse = {1, 1, 1, 1};
  m.Ambient = {0.5f, 0.5f, 0.5f, 1};
  m.Emissive = {0.1f, 0.2f, 0.0f, 1};
  dev->SetMaterial(&m);
  dev->SetRenderState(D3DRS_AMBIENT, 0xFF808080);
  DWORD c = DrawAt(50.0f);
  EXPECT_NEAR(R(c), Grey(0.1f + 0.5f * 128.0f / 255.0f), 1);
  EXPECT_NEAR(G(c), Grey(0.2f + 0.5f * 128.0f / 255.0f), 1);
  EXPECT_NEAR(B(c), Grey(0.5f * 128.0f / 255.0f), 1);
  // Lights past index 7 and disabled ones do not light.
  dev->LightEnable(0, FALSE);
  D3DLIGHT9 front = Directional(0, 0, 1);
  dev->SetLight(9, &front);
  dev->LightEnable(9, TRUE);
  dev->LightEnable(9, FALSE);
  c = DrawAt(50.0f);
  EXPECT_NEAR(R(c), Grey(0.1f + 0.5f * 128.0f / 255.0f), 1);
}

TEST_F(LightingTest, SpecularHighlightIsAddedOnlyWhenEnabledButAlwaysReadable) {
  Only(Directional(0, 0, 1));  // light along the view axis: N.H = 1 at the centre
  D3DMATERIAL9 m{};
  m.Specular = {1, 0.5f, 0.25f, 1};
  m.Power = 32.0f;
  dev->SetMaterial(&m);
  dev->SetRenderState(D3DRS_SPECULARENABLE, FALSE);
  EXPECT_EQ(DrawAt(50.0f) & 0xFFFFFF, 0u);
  dev->SetRenderState(D3DRS_SPECULARENABLE, TRUE);
  DWORD c = DrawAt(50.0f);
  EXPECT_NEAR(R(c), 255, 1);
  EXPECT_NEAR(G(c), 128, 1);
  EXPECT_NEAR(B(c), 64, 1);
  // Without a local viewer the eye lies along the view axis, behind the camera in its
  // left-handed space: a headlight still gives the surface facing it its full highlight.
  dev->SetRenderState(D3DRS_LOCALVIEWER, FALSE);
  c = DrawAt(50.0f);
  EXPECT_NEAR(R(c), 255, 1);
  EXPECT_NEAR(G(c), 128, 1);
  dev->SetRenderState(D3DRS_LOCALVIEWER, TRUE);
  // The specular-map stage reads the lit specular while SPECULARENABLE is off, with no
  // extra add after the cascade.
  dev->SetRenderState(D3DRS_SPECULARENABLE, FALSE);
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MULTIPLYADD);
  dev->SetTextureStageState(0, D3DTSS_COLORARG0, D3DTA_CURRENT);
  dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_SPECULAR);
  dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
  dev->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFF808080);
  c = DrawAt(50.0f);
  EXPECT_NEAR(R(c), 128, 1);
  EXPECT_NEAR(G(c), 64, 1);
  EXPECT_NEAR(B(c), 32, 1);
}

TEST_F(LightingTest, LinearFogByCameraSpaceDepth) {
  dev->SetRenderState(D3DRS_LIGHTING, FALSE);
  dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
  dev->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFFFFFFFF);
  dev->SetRenderState(D3DRS_FOGENABLE, TRUE);
  dev->SetRenderState(D3DRS_FOGCOLOR, 0xFFFF0000);
  dev->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR);
  dev->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_NONE);
  dev->SetRenderState(D3DRS_FOGSTART, F2DW(400.0f));
  dev->SetRenderState(D3DRS_FOGEND, F2DW(1000.0f));
  struct Case {
    float z;
    float factor;
  } cases[] = {{100.0f, 1.0f}, {400.0f, 1.0f}, {700.0f, 0.5f}, {850.0f, 0.25f}, {1500.0f, 0.0f}};
  for (const Case& c : cases) {
    DWORD got = DrawAt(c.z);
    EXPECT_NEAR(R(got), 255, 1) << c.z;
    EXPECT_NEAR(G(got), Grey(c.factor), 1) << c.z;
  }
  // Off-axis: the factor follows depth z, not distance: (300, 0, 400) is 500 away but fogless.
  D3DMATRIX view = Translation(-300.0f, 0.0f, 0.0f);
  dev->SetTransform(D3DTS_VIEW, &view);
  D3DMATRIX proj = OrthoOffCenterLH(-0.01f, 0.01f, -0.01f, 0.01f, 0.0f, 2000.0f);
  dev->SetTransform(D3DTS_PROJECTION, &proj);
  dev->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL);
  NormalVertex v[4] = {{299.99f, 0.01f, 400, 0, 0, -1}, {300.01f, 0.01f, 400, 0, 0, -1},
                       {299.99f, -0.01f, 400, 0, 0, -1}, {300.01f, -0.01f, 400, 0, 0, -1}};
  dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(NormalVertex));
  EXPECT_EQ(At(ReadBack(), width / 2, height / 2), 0xFFFFFFFFu);
}

struct TexVertex {
  float x, y, z;
  float nx, ny, nz;
  float u, v;
};

TEST_F(LightingTest, TextureTransformsTranslateTwoComponentSetsByTheThirdRow) {
  // A 4 x 1 texture of four colours, drawn over the screen with u 0..1; the centre pixel of
  // each quarter column shows one texel.
  IDirect3DTexture9* t = MakeTexture(4, 1, D3DFMT_A8R8G8B8, {0xFF000000, 0xFF0000FF, 0xFF00FF00, 0xFFFF0000});
  dev->SetRenderState(D3DRS_LIGHTING, FALSE);
  dev->SetTexture(0, t);
  dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  Setup2D();
  struct Case {
    DWORD flags;
    float m31, m41;  // third-row and fourth-row translation of u
    DWORD firstQuarter;
  } cases[] = {
      {D3DTTFF_DISABLE, 0.25f, 0.0f, 0xFF000000},  // transform ignored
      {D3DTTFF_COUNT2, 0.25f, 0.0f, 0xFF0000FF},   // u + 0.25
      {D3DTTFF_COUNT2, 0.5f, 0.0f, 0xFF00FF00},
      {D3DTTFF_COUNT2, 0.0f, 0.25f, 0xFF000000},   // the fourth row does not translate (u, v)
  };
  for (const Case& c : cases) {
    D3DMATRIX m = IdentityMatrix();
    m._31 = c.m31;
    m._41 = c.m41;
    dev->SetTransform(D3DTS_TEXTURE0, &m);
    dev->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, c.flags);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF808080, 1.0f, 0);
    DrawLayerQuad(0, 0, float(width), float(height));
    EXPECT_EQ(At(ReadBack(), width / 8, height / 2), c.firstQuarter) << c.flags << " " << c.m31 << " " << c.m41;
  }
  t->Release();
}

TEST_F(LightingTest, CameraSpaceNormalFacingTheCameraMapsToTheCentre) {
  // The environment stage: coordinates from the camera-space normal through
  // E = (0.4, 0, 0, 0), (0, -0.4, 0, 0), (-0.5, -0.5, 1, 0), (0, 0, 0, 1).
  std::vector<DWORD> texels(16, 0xFF000000);
  texels[2 * 4 + 2] = 0xFF00FF00;  // texel (2, 2): (u, v) in [0.5, 0.75)
  texels[0 * 4 + 1] = 0xFF0000FF;  // texel (1, 0): u in [0.25, 0.5), v in [0, 0.25)
  IDirect3DTexture9* t = MakeTexture(4, 4, D3DFMT_A8R8G8B8, texels);
  dev->SetRenderState(D3DRS_LIGHTING, FALSE);
  dev->SetTexture(0, t);
  dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  dev->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0 | D3DTSS_TCI_CAMERASPACENORMAL);
  dev->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
  D3DMATRIX e = IdentityMatrix();
  e._11 = 0.4f;
  e._22 = -0.4f;
  e._31 = -0.5f;
  e._32 = -0.5f;
  dev->SetTransform(D3DTS_TEXTURE0, &e);
  struct Case {
    float nx, ny, nz;
    DWORD expected;
  } cases[] = {
      {0, 0, -1, 0xFF00FF00},          // (0.5, 0.5)
      {0, 0.5f, -0.866f, 0xFF0000FF},  // (0.433, 0.233); a flipped v would read (1, 2)
  };
  for (const Case& c : cases) {
    D3DMATRIX proj = OrthoOffCenterLH(-0.01f, 0.01f, -0.01f, 0.01f, 0.0f, 2000.0f);
    dev->SetTransform(D3DTS_PROJECTION, &proj);
    D3DMATRIX id = IdentityMatrix();
    dev->SetTransform(D3DTS_WORLD, &id);
    dev->SetTransform(D3DTS_VIEW, &id);
    dev->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1);
    TexVertex v[4] = {{-0.01f, 0.01f, 50, c.nx, c.ny, c.nz, 0, 0}, {0.01f, 0.01f, 50, c.nx, c.ny, c.nz, 0, 0},
                      {-0.01f, -0.01f, 50, c.nx, c.ny, c.nz, 0, 0}, {0.01f, -0.01f, 50, c.nx, c.ny, c.nz, 0, 0}};
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF808080, 1.0f, 0);
    dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(TexVertex));
    EXPECT_EQ(At(ReadBack(), width / 2, height / 2), c.expected) << c.ny;
  }
  t->Release();
}

TEST_F(LightingTest, SetLightRefusesATypeOutsideOneToThree) {
  // A refused light leaves the slot as it was, with one line on standard error.
  D3DLIGHT9 first = Directional(0, 0, 1);
  ASSERT_EQ(dev->SetLight(2, &first), D3D_OK);
  for (DWORD type : {0u, 4u, 255u, 0x7fffffffu}) {
    D3DLIGHT9 l = PointLight(50.0f);
    l.Type = static_cast<D3DLIGHTTYPE>(type);
    testing::internal::CaptureStderr();
    EXPECT_EQ(dev->SetLight(2, &l), D3DERR_INVALIDCALL) << type;
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find("SetLight"), std::string::npos) << err;
    D3DLIGHT9 kept{};
    ASSERT_EQ(dev->GetLight(2, &kept), D3D_OK);
    EXPECT_EQ(kept.Type, D3DLIGHT_DIRECTIONAL) << type;
    EXPECT_EQ(dev->SetLight(3, &l), D3DERR_INVALIDCALL) << type;  // a fresh slot stays unset
    EXPECT_EQ(dev->GetLight(3, &kept), D3DERR_INVALIDCALL) << type;
  }
  for (D3DLIGHTTYPE type : {D3DLIGHT_POINT, D3DLIGHT_SPOT, D3DLIGHT_DIRECTIONAL}) {
    D3DLIGHT9 l = PointLight(50.0f);
    l.Type = type;
    testing::internal::CaptureStderr();
    EXPECT_EQ(dev->SetLight(2, &l), D3D_OK);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  }
}

}  // namespace
