// Device states: Direct3D 9's defaults, values kept as set, reference counting of bound
// objects, and Clear (including the refused clear of a stencil that is not there).
#include "DeviceFixture.h"

namespace {

// Walks one table of states and expected values, reading each back through GetRenderState. A new
// default is covered by adding a row. Float states such as D3DRS_POINTSIZE are listed through F2DW
// because a render state is a DWORD that carries the float's bits.
TEST_F(DeviceTest, RenderStatesStartAtDirect3DDefaults) {
  struct Case {
    D3DRENDERSTATETYPE state;
    DWORD value;
  } cases[] = {
      {D3DRS_ZENABLE, D3DZB_TRUE},          {D3DRS_ZWRITEENABLE, TRUE},
      {D3DRS_ZFUNC, D3DCMP_LESSEQUAL},      {D3DRS_ALPHAFUNC, D3DCMP_ALWAYS},
      {D3DRS_ALPHAREF, 0},                  {D3DRS_ALPHATESTENABLE, FALSE},
      {D3DRS_ALPHABLENDENABLE, FALSE},      {D3DRS_SRCBLEND, D3DBLEND_ONE},
      {D3DRS_DESTBLEND, D3DBLEND_ZERO},     {D3DRS_BLENDOP, D3DBLENDOP_ADD},
      {D3DRS_CULLMODE, D3DCULL_CCW},        {D3DRS_LIGHTING, TRUE},
      {D3DRS_SPECULARENABLE, FALSE},        {D3DRS_NORMALIZENORMALS, FALSE},
      {D3DRS_LOCALVIEWER, TRUE},            {D3DRS_RANGEFOGENABLE, FALSE},
      {D3DRS_FOGENABLE, FALSE},             {D3DRS_SHADEMODE, D3DSHADE_GOURAUD},
      {D3DRS_FILLMODE, D3DFILL_SOLID},      {D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1},
      {D3DRS_SPECULARMATERIALSOURCE, D3DMCS_COLOR2}, {D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_MATERIAL},
      {D3DRS_SEPARATEALPHABLENDENABLE, FALSE}, {D3DRS_COLORWRITEENABLE, 0xF},
      {D3DRS_CLIPPING, TRUE},               {D3DRS_STENCILENABLE, FALSE},
      {D3DRS_TEXTUREFACTOR, 0xFFFFFFFF},    {D3DRS_POINTSIZE, F2DW(1.0f)},
      {D3DRS_POINTSCALE_A, F2DW(1.0f)},     {D3DRS_SCISSORTESTENABLE, FALSE},
      {D3DRS_AMBIENT, 0},                   {D3DRS_COLORVERTEX, TRUE},
  };
  for (const Case& c : cases) {
    // Seeded with a value no row expects, so a getter that reports success without writing its
    // output still fails the comparison.
    DWORD v = 0xDEADBEEF;
    ASSERT_EQ(dev->GetRenderState(c.state, &v), D3D_OK);
    EXPECT_EQ(v, c.value) << "render state " << int(c.state);
  }
}

// Reads the defaults of the eight stages and their samplers, then a sample of the transforms, then
// the viewport.
TEST_F(DeviceTest, StageSamplerAndTransformDefaults) {
  for (DWORD s = 0; s < 8; ++s) {
    DWORD v;
    dev->GetTextureStageState(s, D3DTSS_COLOROP, &v);
    // Only stage 0 starts enabled. The other seven hold D3DTOP_DISABLE, so an untouched cascade
    // ends after one texture.
    EXPECT_EQ(v, DWORD(s == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE)) << s;
    dev->GetTextureStageState(s, D3DTSS_ALPHAOP, &v);
    EXPECT_EQ(v, DWORD(s == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE)) << s;
    dev->GetTextureStageState(s, D3DTSS_COLORARG1, &v);
    EXPECT_EQ(v, DWORD(D3DTA_TEXTURE));
    dev->GetTextureStageState(s, D3DTSS_COLORARG2, &v);
    EXPECT_EQ(v, DWORD(D3DTA_CURRENT));
    dev->GetTextureStageState(s, D3DTSS_ALPHAARG0, &v);
    EXPECT_EQ(v, DWORD(D3DTA_CURRENT));
    dev->GetTextureStageState(s, D3DTSS_TEXCOORDINDEX, &v);
    // The default coordinate set follows the stage number: stage 3 reads set 3, so one shared
    // constant would not pass.
    EXPECT_EQ(v, s);
    dev->GetTextureStageState(s, D3DTSS_TEXTURETRANSFORMFLAGS, &v);
    EXPECT_EQ(v, DWORD(D3DTTFF_DISABLE));
    dev->GetSamplerState(s, D3DSAMP_ADDRESSU, &v);
    EXPECT_EQ(v, DWORD(D3DTADDRESS_WRAP));
    dev->GetSamplerState(s, D3DSAMP_MAGFILTER, &v);
    EXPECT_EQ(v, DWORD(D3DTEXF_POINT));
    dev->GetSamplerState(s, D3DSAMP_MIPFILTER, &v);
    EXPECT_EQ(v, DWORD(D3DTEXF_NONE));
  }
  D3DMATRIX id = IdentityMatrix();
  for (D3DTRANSFORMSTATETYPE t : {D3DTS_WORLD, D3DTS_VIEW, D3DTS_PROJECTION, D3DTS_TEXTURE0, D3DTS_TEXTURE7}) {
    D3DMATRIX m;
    ASSERT_EQ(dev->GetTransform(t, &m), D3D_OK);
    // A byte comparison is stricter than comparing floats: a negative zero in place of 0 would
    // fail here.
    EXPECT_EQ(std::memcmp(&m, &id, sizeof(m)), 0);
  }
  D3DVIEWPORT9 vp;
  ASSERT_EQ(dev->GetViewport(&vp), D3D_OK);
  EXPECT_EQ(vp.Width, kWidth);
  EXPECT_EQ(vp.Height, kHeight);
  EXPECT_EQ(vp.MinZ, 0.0f);
  EXPECT_EQ(vp.MaxZ, 1.0f);
}

TEST_F(DeviceTest, StatesReturnExactlyWhatWasSet) {
  // Transforms bit for bit, including values that do not survive a float round trip through
  // arithmetic; float states as their bit patterns; lights at any index.
  D3DMATRIX m;
  // Treats the matrix as 16 consecutive floats starting at _11. Entries run from 1/3 at i = 0 to
  // about 1/18 at i = 15 and all differ, so a transposed or reordered copy is caught too.
  for (int i = 0; i < 16; ++i) (&m._11)[i] = 1.0f / float(i + 3) + 1e-7f * float(i);
  dev->SetTransform(D3DTS_VIEW, &m);
  D3DMATRIX back;
  dev->GetTransform(D3DTS_VIEW, &back);
  EXPECT_EQ(std::memcmp(&m, &back, sizeof(m)), 0);
  dev->SetRenderState(D3DRS_FOGSTART, F2DW(400.0f));
  DWORD v;
  dev->GetRenderState(D3DRS_FOGSTART, &v);
  EXPECT_EQ(v, F2DW(400.0f));

  D3DLIGHT9 light{};
  light.Type = D3DLIGHT_POINT;
  light.Range = 100.0f;
  // The light must be described before it is enabled. Index 9 lies past the first eight, so
  // storage limited to indices 0..7 would fail.
  EXPECT_EQ(dev->SetLight(9, &light), D3D_OK);
  EXPECT_EQ(dev->LightEnable(9, TRUE), D3D_OK);
  BOOL on = FALSE;
  EXPECT_EQ(dev->GetLightEnable(9, &on), D3D_OK);
  EXPECT_TRUE(on);
  EXPECT_EQ(dev->LightEnable(9, FALSE), D3D_OK);
  EXPECT_EQ(dev->LightEnable(12, FALSE), D3D_OK);  // never set: accepted
  D3DLIGHT9 got{};
  // Read after the light has been switched off: disabling it must not discard its description.
  EXPECT_EQ(dev->GetLight(9, &got), D3D_OK);
  EXPECT_EQ(got.Range, 100.0f);

  D3DMATERIAL9 mat{};
  mat.Power = 32.0f;
  // The red component is above 1 on purpose, since the material must come back unclamped.
  mat.Specular = {2.0f, 0.5f, 0.0f, 1.0f};
  dev->SetMaterial(&mat);
  D3DMATERIAL9 gotMat{};
  dev->GetMaterial(&gotMat);
  // Comparing bytes works because D3DMATERIAL9 holds nothing but floats and so has no padding with
  // undefined content.
  EXPECT_EQ(std::memcmp(&mat, &gotMat, sizeof(mat)), 0);

  dev->SetFVF(0x500412);
  DWORD fvf = 0;
  dev->GetFVF(&fvf);
  EXPECT_EQ(fvf, 0x500412u);
}

TEST_F(DeviceTest, CapsReportWhatThePlayerChecks) {
  D3DCAPS9 caps;
  ASSERT_EQ(dev->GetDeviceCaps(&caps), D3D_OK);
  EXPECT_GE(caps.VertexShaderVersion, DWORD(D3DVS_VERSION(1, 0)));
  EXPECT_TRUE(caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT);
  EXPECT_EQ(caps.MaxSimultaneousTextures, 8u);
  EXPECT_GE(caps.MaxPointSize, 1024.0f);
  // A separate interface object, used for the adapter queries and the refused device creation. It
  // is released below, independently of the fixture's device.
  IDirect3D9* d3d = Direct3DCreate9(31);
  ASSERT_NE(d3d, nullptr);
  D3DDISPLAYMODE mode;
  EXPECT_EQ(d3d->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &mode), D3D_OK);
  EXPECT_EQ(mode.Format, D3DFMT_X8R8G8B8);
  D3DCAPS9 caps2;
  EXPECT_EQ(d3d->GetDeviceCaps(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, &caps2), D3D_OK);
  EXPECT_EQ(caps2.MaxSimultaneousTextures, 8u);
  // The fullscreen request asks for multisampling, which is refused so the retry runs.
  D3DPRESENT_PARAMETERS pp{};
  pp.MultiSampleType = D3DMULTISAMPLE_NONMASKABLE;
  pp.MultiSampleQuality = 2;
  IDirect3DDevice9* none = nullptr;
  // Failing HRESULTs are negative, so this accepts whichever error code the refusal uses.
  EXPECT_LT(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &none), 0);
  EXPECT_EQ(none, nullptr);
  // A count of zero also shows that the refused CreateDevice left no reference behind on the
  // interface.
  EXPECT_EQ(d3d->Release(), 0u);
  // The version argument is checked: an unsupported one yields null instead of an object.
  EXPECT_EQ(Direct3DCreate9(7), nullptr);
}

TEST_F(DeviceTest, ClearFillsTargetAndRefusesAMissingStencil) {
  // The stencil value 127 has no effect here because the flags do not include D3DCLEAR_STENCIL.
  ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF336699, 1.0f, 127), D3D_OK);
  EXPECT_EQ(At(ReadBack(), 5, 5), 0xFF336699u);
  // The back buffer's depth is D24X8: a clear naming the stencil clears nothing at all.
  EXPECT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 1.0f, 127),
            D3DERR_INVALIDCALL);
  // The refused call asked for colour 0, so finding the earlier colour proves the flags are
  // checked before any part of the clear runs.
  EXPECT_EQ(At(ReadBack(), 5, 5), 0xFF336699u);
  // Rectangles clear only themselves, in top-down rows.
  D3DRECT r = {2, 1, 4, 3};
  // D3DRECT is x1, y1, x2, y2 with the right and bottom edges excluded: columns 2..3 and rows
  // 1..2. Below, (3, 2) is the last pixel inside, while (4, 2) and (2, 3) are the first ones
  // outside.
  ASSERT_EQ(dev->Clear(1, &r, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0), D3D_OK);
  auto p = ReadBack();
  EXPECT_EQ(At(p, 2, 1), 0xFF00FF00u);
  EXPECT_EQ(At(p, 3, 2), 0xFF00FF00u);
  EXPECT_EQ(At(p, 4, 2), 0xFF336699u);
  EXPECT_EQ(At(p, 2, 3), 0xFF336699u);
}

TEST_F(DeviceTest, ClearOnD24S8TargetClearsColourDepthAndStencil) {
  IDirect3DTexture9* target = nullptr;
  IDirect3DSurface9* depth = nullptr;
  ASSERT_EQ(dev->CreateTexture(512, 512, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target,
                               nullptr), D3D_OK);
  ASSERT_EQ(dev->CreateDepthStencilSurface(512, 512, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, TRUE, &depth, nullptr),
            D3D_OK);
  IDirect3DSurface9 *oldTarget = nullptr, *oldDepth = nullptr, *level = nullptr;
  // Both getters add a reference, which keeps the original surfaces alive while they are unbound
  // and must be balanced by the releases below.
  dev->GetRenderTarget(0, &oldTarget);
  dev->GetDepthStencilSurface(&oldDepth);
  target->GetSurfaceLevel(0, &level);
  dev->SetRenderTarget(0, level);
  level->Release();
  dev->SetDepthStencilSurface(depth);
  // 7 is target (1), depth (2) and stencil (4) together. Only colour is read back afterwards; for
  // depth and stencil the test relies on the return code.
  EXPECT_EQ(dev->Clear(0, nullptr, 7, 0x80FF0000, 1.0f, 127), D3D_OK);
  auto p = ReadTexture(target);
  EXPECT_EQ(p[0], 0x80FF0000u);
  // Index 511 * 512 + 511 = 262143 is the last texel, so the clear has to reach the far corner of
  // a target larger than the back buffer.
  EXPECT_EQ(p[511 * 512 + 511], 0x80FF0000u);
  // Restore, as the cross-fade does, and release what was kept.
  dev->SetRenderTarget(0, oldTarget);
  dev->SetDepthStencilSurface(oldDepth);
  oldTarget->Release();
  oldDepth->Release();
  depth->Release();
  target->Release();
  D3DVIEWPORT9 vp;
  dev->GetViewport(&vp);
  // SetRenderTarget resets the viewport to the full size of the new target, so rebinding the back
  // buffer must bring its width back from 512.
  EXPECT_EQ(vp.Width, kWidth);
}

TEST_F(DeviceTest, ObjectsStayAliveWhileBoundAndReleaseWithTheDevice) {
  IDirect3DTexture9* t = MakeTexture(2, 2, D3DFMT_A8R8G8B8, {0xFFFF0000, 0xFFFF0000, 0xFFFF0000, 0xFFFF0000});
  ASSERT_NE(t, nullptr);
  dev->SetTexture(0, t);
  EXPECT_EQ(t->Release(), 1u);  // the player's reference is gone; the device's remains
  Setup2D();
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
  // Samples the texture after its creator's reference has gone, so the draw depends on the
  // reference held by the stage binding.
  DrawLayerQuad(0, 0, float(width), float(height));
  EXPECT_EQ(At(ReadBack(), 10, 10), 0xFFFF0000u);
  IDirect3DBaseTexture9* bound = nullptr;
  dev->GetTexture(0, &bound);
  EXPECT_EQ(bound, static_cast<IDirect3DBaseTexture9*>(t));
  // GetTexture added a reference. Dropping it leaves the binding as the sole owner again.
  bound->Release();

  // A render-target texture whose level surface is released right after binding, then the
  // texture itself: the device keeps drawing into it until it is unbound.
  IDirect3DTexture9* rt = nullptr;
  dev->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &rt, nullptr);
  IDirect3DSurface9* level = nullptr;
  rt->GetSurfaceLevel(0, &level);
  dev->SetRenderTarget(0, level);
  level->Release();
  // Only the level surface was bound, yet the texture's count is still 1: holding a level has to
  // keep its parent texture alive.
  EXPECT_EQ(rt->Release(), 1u);  // bound as the target: the device's reference remains
  EXPECT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0), D3D_OK);
  IDirect3DSurface9* current = nullptr;
  dev->GetRenderTarget(0, &current);
  std::vector<DWORD> p;
  ReadRenderTarget(dev, current, p);
  EXPECT_EQ(p[0], 0xFF0000FFu);
  current->Release();
  // The device goes last with objects still bound (the player's shutdown order).
}

}  // namespace

namespace {

// Interleaves work on two devices, so a call that ran in the other device's context would show up
// as a wrong colour or a failed read.
TEST_F(DeviceTest, TwoDevicesAliveAtOnceKeepTheirOwnContexts) {
  IDirect3DDevice9* other = nullptr;
  ASSERT_EQ(CreateOffscreenDevice9(8, 8, &other), D3D_OK);
  // Created after the second device, so the texture must still end up in the context of the device
  // that draws with it below.
  IDirect3DTexture9* t = MakeTexture(2, 2, D3DFMT_A8R8G8B8, std::vector<DWORD>(4, 0xFF00FF00));
  // The second round starts on the other device straight after a readback from the first, covering
  // the switch back as well.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(other->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0), D3D_OK);
    Setup2D();
    dev->SetTexture(0, t);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    DrawLayerQuad(0, 0, float(width), float(height));
    IDirect3DSurface9* bb = nullptr;
    other->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb);
    std::vector<DWORD> p;
    ReadRenderTarget(other, bb, p);
    bb->Release();
    // The target is 8 pixels wide, so index 20 is row 2, column 4. Red here shows that the green
    // quad drawn in between did not land in this device's target.
    EXPECT_EQ(p[20], 0xFFFF0000u);
    EXPECT_EQ(At(ReadBack(), 30, 30), 0xFF00FF00u);
  }
  // Zero confirms that the loop returned each back buffer reference it took and that the device is
  // destroyed while the first one lives on.
  EXPECT_EQ(other->Release(), 0u);
  t->Release();
}

}  // namespace
