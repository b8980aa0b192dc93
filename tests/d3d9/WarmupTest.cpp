// Program warm-up: draws noted while recording draw nothing, are made first by the
// background's devices and replayed later into targets of their own, leaving every state and
// pixel of the caller as it was; units a program does not sample are left empty.
#include <ProgramWarmup.h>

#include <chrono>
#include <thread>

#include "DeviceFixture.h"

namespace {

// Waits until the background has made every noted draw of `dev` (false after 30 s).
bool WaitForBackground(IDirect3DDevice9* dev) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (PreparedWarmupDraws(dev) < PendingWarmupDraws(dev)) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

class WarmupTest : public DeviceTest {
 protected:
  void FillBackBuffer(D3DCOLOR colour) {
    ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, colour, 1.0f, 0), D3D_OK);
  }
  void ExpectBackBuffer(D3DCOLOR colour) {
    std::vector<DWORD> p = ReadBack();
    EXPECT_COLOR_NEAR(At(p, 0, 0), colour | 0xFF000000, 0);
    EXPECT_COLOR_NEAR(At(p, width / 2, height / 2), colour | 0xFF000000, 0);
    EXPECT_COLOR_NEAR(At(p, width - 1, height - 1), colour | 0xFF000000, 0);
  }
};

TEST_F(WarmupTest, NotedDrawsDrawNothingAndReplayLeavingEveryStateAsItWas) {
  Setup2D();
  FillBackBuffer(0x00204060);
  RecordWarmupDraws(dev, true);
  EXPECT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00FF0000, 1.0f, 0), D3D_OK);
  SolidColourStage(0xFF00FF00);
  DrawFullscreenQuad();
  DrawFullscreenQuad();  // the same draw again is not noted twice
  SolidColourStage(0xFF0000FF);
  dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  DrawFullscreenQuad();
  RecordWarmupDraws(dev, false);
  ExpectBackBuffer(0x00204060);
  EXPECT_EQ(PendingWarmupDraws(dev), 2u);

  // The caller's states, all different from the noted draws'.
  IDirect3DTexture9* target = nullptr;
  ASSERT_EQ(dev->CreateTexture(16, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target, nullptr),
            D3D_OK);
  IDirect3DSurface9* level = nullptr;
  ASSERT_EQ(target->GetSurfaceLevel(0, &level), D3D_OK);
  ASSERT_EQ(dev->SetRenderTarget(0, level), D3D_OK);
  ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF112233, 1.0f, 0), D3D_OK);
  const D3DVIEWPORT9 viewport = {0, 0, 16, 8, 0.0f, 1.0f};
  dev->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  dev->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFFFFFF00);
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  dev->SetTexture(1, target);
  dev->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
  D3DMATRIX world = Translation(3, 4, 5);
  dev->SetTransform(D3DTS_WORLD, &world);

  EXPECT_EQ(RunWarmupDraws(dev, -1), 2u);
  EXPECT_EQ(PendingWarmupDraws(dev), 0u);
  EXPECT_EQ(RunWarmupDraws(dev, -1), 0u);

  IDirect3DSurface9* rt = nullptr;
  ASSERT_EQ(dev->GetRenderTarget(0, &rt), D3D_OK);
  EXPECT_EQ(rt, level);
  rt->Release();
  D3DVIEWPORT9 vp{};
  dev->GetViewport(&vp);
  EXPECT_EQ(std::memcmp(&vp, &viewport, sizeof vp), 0);
  DWORD value = 0;
  dev->GetRenderState(D3DRS_ALPHABLENDENABLE, &value);
  EXPECT_EQ(value, DWORD(FALSE));
  dev->GetRenderState(D3DRS_TEXTUREFACTOR, &value);
  EXPECT_EQ(value, 0xFFFFFF00u);
  dev->GetTextureStageState(0, D3DTSS_COLOROP, &value);
  EXPECT_EQ(value, DWORD(D3DTOP_MODULATE));
  IDirect3DBaseTexture9* bound = nullptr;
  dev->GetTexture(1, &bound);
  EXPECT_EQ(bound, target);
  if (bound) bound->Release();
  dev->GetFVF(&value);
  EXPECT_EQ(value, DWORD(D3DFVF_XYZ | D3DFVF_DIFFUSE));
  D3DMATRIX m{};
  dev->GetTransform(D3DTS_WORLD, &m);
  EXPECT_EQ(std::memcmp(&m, &world, sizeof m), 0);
  std::vector<DWORD> pixels = ReadTexture(target);
  for (DWORD p : pixels) EXPECT_EQ(p, 0xFF112233u);

  // Drawing goes on as before: the back buffer again, then a quad of the caller's own.
  dev->SetTexture(1, nullptr);
  level->Release();
  target->Release();
  IDirect3DSurface9* bb = nullptr;
  ASSERT_EQ(dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb), D3D_OK);
  ASSERT_EQ(dev->SetRenderTarget(0, bb), D3D_OK);
  bb->Release();
  ExpectBackBuffer(0x00204060);
  Setup2D();
  SolidColourStage(0xFF804020);
  DrawFullscreenQuad();
  ExpectBackBuffer(0x00804020);
}

TEST_F(WarmupTest, PresentsAfterTheFirstReplayNotedDraws) {
  Setup2D();
  RecordWarmupDraws(dev, true);
  SolidColourStage(0xFF00FF00);
  DrawFullscreenQuad();
  RecordWarmupDraws(dev, false);
  EXPECT_EQ(PendingWarmupDraws(dev), 1u);
  // The first Present ends the start-up and replays nothing; the next ones do.
  EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  EXPECT_EQ(PendingWarmupDraws(dev), 1u);
  ASSERT_TRUE(WaitForBackground(dev));
  EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  EXPECT_EQ(PendingWarmupDraws(dev), 0u);
}

// Draws of every kind of source the background makes again with objects of its own: 2D
// textures with and without mip levels, of power-of-two and other sizes, a render target, a
// cube and a compressed texture; a vertex declaration; vertices from memory, from a buffer
// and indexed.
TEST_F(WarmupTest, TheBackgroundMakesEveryKindOfNotedDraw) {
  Setup2D();
  IDirect3DTexture9* npot = nullptr;
  IDirect3DTexture9* target = nullptr;
  IDirect3DTexture9* dxt = nullptr;
  IDirect3DCubeTexture9* cube = nullptr;
  ASSERT_EQ(dev->CreateTexture(100, 60, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &npot, nullptr), D3D_OK);
  ASSERT_EQ(dev->CreateTexture(800, 600, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &target, nullptr),
            D3D_OK);
  ASSERT_EQ(dev->CreateTexture(64, 64, 0, 0, D3DFMT_DXT5, D3DPOOL_MANAGED, &dxt, nullptr), D3D_OK);
  ASSERT_EQ(dev->CreateCubeTexture(32, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube, nullptr), D3D_OK);
  IDirect3DVertexBuffer9* vb = nullptr;
  IDirect3DIndexBuffer9* ib = nullptr;
  ASSERT_EQ(dev->CreateVertexBuffer(4 * sizeof(QuadVertex), 0, 0, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
  ASSERT_EQ(dev->CreateIndexBuffer(6 * 2, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr), D3D_OK);
  const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                        {0, 12, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
                                        D3DDECL_END()};
  IDirect3DVertexDeclaration9* declaration = nullptr;
  ASSERT_EQ(dev->CreateVertexDeclaration(elements, &declaration), D3D_OK);

  RecordWarmupDraws(dev, true);
  for (IDirect3DBaseTexture9* t : {static_cast<IDirect3DBaseTexture9*>(npot), static_cast<IDirect3DBaseTexture9*>(target),
                                   static_cast<IDirect3DBaseTexture9*>(dxt)}) {
    dev->SetTexture(0, t);
    DrawFullscreenQuad();
  }
  dev->SetTexture(0, cube);
  dev->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACEPOSITION);
  DrawFullscreenQuad();
  dev->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
  dev->SetTexture(0, npot);
  dev->SetVertexDeclaration(declaration);
  dev->SetStreamSource(0, vb, 0, sizeof(QuadVertex));
  EXPECT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
  dev->SetIndices(ib);
  dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  EXPECT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3D_OK);
  RecordWarmupDraws(dev, false);
  EXPECT_EQ(PendingWarmupDraws(dev), 6u);

  ASSERT_TRUE(WaitForBackground(dev));
  EXPECT_EQ(RunWarmupDraws(dev, -1), 6u);
  EXPECT_EQ(PendingWarmupDraws(dev), 0u);
  EXPECT_EQ(WarmupDrawsMadeInBackground(dev), 6u);
  dev->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  SolidColourStage(0xFF336699);
  DrawFullscreenQuad();
  ExpectBackBuffer(0x00336699);
  for (IUnknown* o : std::initializer_list<IUnknown*>{npot, target, dxt, cube, vb, ib, declaration}) o->Release();
}

// A device released while its background still works stops it; a replay of everything waits
// for the background.
TEST_F(WarmupTest, ReleasingADeviceStopsItsBackground) {
  Setup2D();
  RecordWarmupDraws(dev, true);
  for (DWORD op : {D3DTOP_SELECTARG1, D3DTOP_MODULATE, D3DTOP_ADD, D3DTOP_SUBTRACT}) {
    dev->SetTextureStageState(0, D3DTSS_COLOROP, op);
    DrawFullscreenQuad();
  }
  RecordWarmupDraws(dev, false);
  EXPECT_EQ(RunWarmupDraws(dev, -1), 4u);
  RecordWarmupDraws(dev, true);
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_ADDSIGNED);
  DrawFullscreenQuad();
  RecordWarmupDraws(dev, false);
  dev->Release();
  dev = nullptr;
}

// Stand-ins keep a texture's level count and whether each side is a power of two, and stay
// one block wide for compressed formats.
TEST(WarmupStandIn, KeepsLevelsAndPowersOfTwo) {
  struct Case {
    UINT side, largest, levels;
    D3DFORMAT format;
    UINT expected;
  } cases[] = {
      {256, 256, 9, D3DFMT_A8R8G8B8, 256},  // a full chain needs the full size
      {256, 256, 1, D3DFMT_A8R8G8B8, 1},
      {800, 800, 1, D3DFMT_X8R8G8B8, 3},    // not a power of two: stays so
      {600, 800, 1, D3DFMT_X8R8G8B8, 3},
      {100, 100, 7, D3DFMT_A8R8G8B8, 100},
      {96, 100, 3, D3DFMT_A8R8G8B8, 6},
      {66, 66, 2, D3DFMT_A8R8G8B8, 3},      // 66 >> 5 is 2, a power of two
      {64, 64, 1, D3DFMT_DXT5, 4},
      {2, 2, 1, D3DFMT_DXT5, 1},
      {1, 256, 9, D3DFMT_A8R8G8B8, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WarmupStandInSide(c.side, c.largest, c.levels, c.format), c.expected)
        << c.side << " of " << c.largest << ", " << c.levels << " levels";
  }
}

// What is bound on GL texture unit `unit`: the texture and the sampler object.
void UnitBindings(int unit, GLint& texture, GLint& sampler) {
  GLint active = 0;
  glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
  glActiveTexture(GL_TEXTURE0 + GLenum(unit));
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
  glGetIntegerv(GL_SAMPLER_BINDING, &sampler);
  glActiveTexture(GLenum(active));
}

TEST_F(WarmupTest, UnitsAProgramDoesNotSampleAreLeftEmpty) {
  Setup2D();
  IDirect3DTexture9* white = MakeTexture(1, 1, D3DFMT_A8R8G8B8, {0xFFFFFFFF});
  IDirect3DTexture9* half = MakeTexture(1, 1, D3DFMT_A8R8G8B8, {0xFF808080});
  ASSERT_TRUE(white && half);
  // Two stages: white, then modulated by half.
  dev->SetTexture(0, white);
  dev->SetTexture(1, half);
  TwoTextureStages();
  DrawFullscreenQuad();
  GLint texture = 0, sampler = 0;
  UnitBindings(1, texture, sampler);
  EXPECT_NE(texture, 0);
  EXPECT_NE(sampler, 0);
  ExpectBackBuffer(0x00808080);

  // One stage: unit 1 is emptied though stage 1 still holds its texture.
  dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  DrawFullscreenQuad();
  UnitBindings(1, texture, sampler);
  EXPECT_EQ(texture, 0);
  EXPECT_EQ(sampler, 0);
  ExpectBackBuffer(0x00FFFFFF);

  // Two stages again: texture and sampler are bound again.
  dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE);
  DrawFullscreenQuad();
  UnitBindings(1, texture, sampler);
  EXPECT_NE(texture, 0);
  EXPECT_NE(sampler, 0);
  ExpectBackBuffer(0x00808080);
  dev->SetTexture(0, nullptr);
  dev->SetTexture(1, nullptr);
  white->Release();
  half->Release();
}

}  // namespace

namespace {

// The GL sampler object bound on unit 0 and two of its settings.
void UnitZeroSampler(GLint& wrapR, GLint& minFilter) {
  GLint active = 0, sampler = 0;
  glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
  glActiveTexture(GL_TEXTURE0);
  glGetIntegerv(GL_SAMPLER_BINDING, &sampler);
  glActiveTexture(GLenum(active));
  wrapR = minFilter = 0;
  if (!sampler) return;
  glGetSamplerParameteriv(GLuint(sampler), GL_TEXTURE_WRAP_R, &wrapR);
  glGetSamplerParameteriv(GLuint(sampler), GL_TEXTURE_MIN_FILTER, &minFilter);
}

TEST_F(WarmupTest, SamplerSettingsThatCannotChangeALookupAreFixed) {
  Setup2D();
  IDirect3DTexture9* one = MakeTexture(2, 2, D3DFMT_A8R8G8B8, {0xFF808080, 0xFF808080, 0xFF808080, 0xFF808080});
  IDirect3DTexture9* chain = nullptr;
  ASSERT_EQ(dev->CreateTexture(4, 4, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &chain, nullptr), D3D_OK);
  ASSERT_TRUE(one && chain);
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  dev->SetSamplerState(0, D3DSAMP_ADDRESSW, D3DTADDRESS_CLAMP);
  dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
  dev->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
  GLint wrapR = 0, minFilter = 0;

  // A 2D texture of one level: W addressing and the mip filter are fixed; the picture is
  // the texture's.
  dev->SetTexture(0, one);
  DrawFullscreenQuad();
  UnitZeroSampler(wrapR, minFilter);
  EXPECT_EQ(wrapR, GL_REPEAT);
  EXPECT_EQ(minFilter, GL_LINEAR);
  ExpectBackBuffer(0x00808080);

  // A mip chain keeps its mip filter.
  dev->SetTexture(0, chain);
  DrawFullscreenQuad();
  UnitZeroSampler(wrapR, minFilter);
  EXPECT_EQ(wrapR, GL_REPEAT);
  EXPECT_EQ(minFilter, GL_LINEAR_MIPMAP_LINEAR);
  dev->SetTexture(0, nullptr);
  one->Release();
  chain->Release();
}

}  // namespace
