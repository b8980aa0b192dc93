// The conventions every picture relies on: pixel centres on integer coordinates, the viewport
// following the render target, row 0 at the top of every target, culling by on-screen
// winding, depth 0..1, and the colour order and channel rules of the formats.
#include "DeviceFixture.h"

namespace {

// Red counts columns, green counts rows and blue is fixed, so a wrong pixel tells which texel it
// came from. TexelOf(2, 3) is 0xFF060F40. The products are not masked: x above 85 or y above 51
// would carry into the next channel.
DWORD TexelOf(UINT x, UINT y) { return 0xFF000000u | (x * 3) << 16 | (y * 5) << 8 | 0x40; }

// The expected picture is the texture moved one column right with its rows unchanged: pixel (5, 2)
// shows TexelOf(4, 2), column 0 keeps the clear colour and the last texel column is not seen.
TEST_F(DeviceTest, LayerAtOriginShiftsColumnsByHalfAPixelAndCoversEveryRow) {
  std::vector<DWORD> texels(size_t(width) * height);
  for (UINT y = 0; y < height; ++y)
    for (UINT x = 0; x < width; ++x) texels[y * width + x] = TexelOf(x, y);
  IDirect3DTexture9* t = MakeTexture(width, height, D3DFMT_A8R8G8B8, texels);
  Setup2D();
  dev->SetTexture(0, t);
  // Point sampling makes the exact comparison below possible; linear filtering would mix
  // neighbouring columns where a sample falls between texels.
  dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
  dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  // Blue 0xFF cannot be mistaken for a texel, whose blue is 0x40.
  dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0);
  DrawLayerQuad(0, 0, float(width), float(height));
  auto p = ReadBack();
  for (UINT y = 0; y < height; ++y) {
    EXPECT_EQ(At(p, 0, y), 0xFF0000FFu) << "column 0 keeps what was there, row " << y;
    // ASSERT stops at the first wrong pixel, so a shifted picture gives one message instead of one
    // for each pixel.
    for (UINT x = 1; x < width; ++x) ASSERT_EQ(At(p, x, y), TexelOf(x - 1, y)) << x << "," << y;
  }
  t->Release();
}

// Binding the 16 x 16 target shrinks the viewport and binding the back buffer again must widen it.
// If the small viewport stayed, the quad would reach only a corner and the pixels outside it would
// read 0 in the colour channels.
TEST_F(DeviceTest, FullscreenQuadCoversEveryPixelOnceAfterASmallerTarget) {
  IDirect3DSurface9* backBuffer = nullptr;
  dev->GetRenderTarget(0, &backBuffer);
  IDirect3DTexture9* small = nullptr;
  dev->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &small, nullptr);
  IDirect3DSurface9* level = nullptr;
  small->GetSurfaceLevel(0, &level);
  dev->SetRenderTarget(0, level);
  level->Release();
  D3DVIEWPORT9 vp;
  // No SetViewport call comes before this, so the 16 x 16 result can only come from
  // SetRenderTarget.
  dev->GetViewport(&vp);
  EXPECT_EQ(vp.Width, 16u);
  EXPECT_EQ(vp.Height, 16u);
  dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
  dev->SetRenderTarget(0, backBuffer);
  backBuffer->Release();
  dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
  // Additive half-grey: a pixel covered twice would read 0xFE, a missed one 0.
  dev->SetRenderState(D3DRS_LIGHTING, FALSE);
  SolidColourStage(0xFF7F7F7F);
  dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  // With ONE and ONE each covering draw adds 0x7F to a black start. A doubled 0x7F still fits in
  // the channel, so a seam drawn twice along the quad's diagonal is not hidden by saturation.
  dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
  dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
  DrawFullscreenQuad();
  auto p = ReadBack();
  for (UINT y = 0; y < height; ++y)
    for (UINT x = 0; x < width; ++x) ASSERT_EQ(At(p, x, y), 0xFF7F7F7Fu) << x << "," << y;
  small->Release();
}

TEST_F(DeviceTest, TargetRowZeroIsTheTopWhenDrawnAndWhenSampled) {
  // Render a quad red in its top half into a 512 target, then draw the target over the
  // screen with the full-screen quad: red must be at the top.
  IDirect3DTexture9* target = nullptr;
  dev->CreateTexture(512, 512, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target, nullptr);
  IDirect3DSurface9 *backBuffer = nullptr, *level = nullptr;
  dev->GetRenderTarget(0, &backBuffer);
  target->GetSurfaceLevel(0, &level);
  dev->SetRenderTarget(0, level);
  level->Release();
  dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0);
  Setup2D(512, 512);
  SolidColourStage(0xFFFF0000);
  DrawLayerQuad(0, 0, 512, 256, 0, 512);
  // The target is checked by itself before it is sampled. A flip while drawing and a second flip
  // while sampling would cancel out on the screen, and only this reading would show them.
  auto rt = ReadTexture(target);
  // The pixels are row-major with row 0 first, so the index is y * 512 + x: row 10 lies in the red
  // half and row 400 in the blue remainder.
  EXPECT_EQ(rt[10 * 512 + 100], 0xFFFF0000u);
  EXPECT_EQ(rt[400 * 512 + 100], 0xFF0000FFu);

  // The texture must stop being the render target before the next draw samples it; reading and
  // writing one surface in the same draw is undefined.
  dev->SetRenderTarget(0, backBuffer);
  backBuffer->Release();
  dev->SetTexture(0, target);
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  DrawFullscreenQuad();
  auto p = ReadBack();
  // Rows a little inside both edges are enough here, because only the orientation is in question
  // and not the exact coverage.
  EXPECT_EQ(At(p, width / 2, 2), 0xFFFF0000u);
  EXPECT_EQ(At(p, width / 2, height - 3), 0xFF0000FFu);
  target->Release();
}

TEST_F(DeviceTest, CullCcwDropsTrianglesCounterClockwiseOnScreen) {
  Setup2D();
  SolidColourStage(0xFF00FF00);
  D3DMATRIX id = IdentityMatrix();
  dev->SetTransform(D3DTS_WORLD, &id);
  struct Case {
    DWORD cull;
    bool clockwise;
    bool drawn;
  } cases[] = {{D3DCULL_CCW, true, true},  {D3DCULL_CCW, false, false}, {D3DCULL_CW, true, false},
               {D3DCULL_CW, false, true},  {D3DCULL_NONE, false, true}};
  // Every case starts from a black target, so green left by an earlier case cannot pass for a
  // drawn triangle.
  for (const Case& c : cases) {
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    dev->SetRenderState(D3DRS_CULLMODE, c.cull);
    // On screen (y down): top-left, top-right, bottom-left is clockwise. Layer space is y up.
    QuadVertex cw[3] = {{0, 48, 0, 0, 0}, {64, 48, 0, 0, 0}, {0, 0, 0, 0, 0}};
    // Swapping the last two corners reverses the winding but keeps the same area, so (5, 5), near
    // the shared top-left corner, is inside both triangles and only the cull mode decides its
    // colour.
    QuadVertex ccw[3] = {cw[0], cw[2], cw[1]};
    dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, c.clockwise ? cw : ccw, sizeof(QuadVertex));
    EXPECT_EQ(At(ReadBack(), 5, 5) == 0xFF00FF00u, c.drawn) << "cull " << c.cull << " cw " << c.clockwise;
  }
}

TEST_F(DeviceTest, DepthRunsFromZeroToOneWithTheFarPlaneInside) {
  dev->SetRenderState(D3DRS_LIGHTING, FALSE);
  SolidColourStage(0xFFFFFFFF);
  dev->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
  struct Case {
    // The transforms below hand z through unchanged, so it is compared directly with clearZ under
    // the default LESSEQUAL. The 1.001 case tells clipping from clamping: clamped to 1.0 it would
    // equal the cleared depth and be drawn.
    float z;
    float clearZ;
    bool drawn;
  } cases[] = {
      {1.0f, 1.0f, true},    // on the far plane: inside, and LESSEQUAL passes against 1.0
      {1.001f, 1.0f, false}, // beyond the far plane: clipped
      {0.0f, 1.0f, true},    // on the near plane
      {0.5f, 0.25f, false},  // behind what the depth buffer holds
      {0.25f, 0.5f, true},
  };
  for (const Case& c : cases) {
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, c.clearZ, 0);
    D3DMATRIX id = IdentityMatrix();
    // Near 0 and far 1 make the orthographic depth equal to the vertex z: 0.25 in the vertex is
    // 0.25 in the depth buffer.
    D3DMATRIX proj = OrthoOffCenterLH(-1, 1, -1, 1, 0, 1);
    dev->SetTransform(D3DTS_WORLD, &id);
    dev->SetTransform(D3DTS_VIEW, &id);
    dev->SetTransform(D3DTS_PROJECTION, &proj);
    dev->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1);
    QuadVertex v[4] = {{-1, 1, c.z, 0, 0}, {1, 1, c.z, 1, 0}, {-1, -1, c.z, 0, 1}, {1, -1, c.z, 1, 1}};
    dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(QuadVertex));
    EXPECT_EQ(At(ReadBack(), 20, 20) == 0xFFFFFFFFu, c.drawn) << "z " << c.z << " clear " << c.clearZ;
  }
}

TEST_F(DeviceTest, FormatsSampleWithTheirChannelRules) {
  // Each format's texel drawn opaque; then an X8 image at layer alpha 0.5 over black.
  struct Case {
    D3DFORMAT format;
    // The raw texel in the format's own bit layout, while `shown` is the A8R8G8B8 result. For
    // A4R4G4B4, 0x8F40 splits into 8, F, 4, 0, which widen to 0x88, 0xFF, 0x44, 0x00. For
    // A1R5G5B5, 0x7C00 has its alpha bit clear and red 31 of 31, giving 0x00FF0000.
    DWORD texel;
    DWORD shown;
  } cases[] = {
      {D3DFMT_A8R8G8B8, 0x80102030, 0x80102030},
      {D3DFMT_X8R8G8B8, 0x00C8C8C8, 0xFFC8C8C8},  // the X byte reads as alpha 1
      {D3DFMT_L8, 0x5A, 0xFF5A5A5A},              // luminance replicated, alpha 1
      {D3DFMT_A8, 0x80, 0x80000000},              // colour 0
      {D3DFMT_A8L8, 0xC040, 0xC0404040},
      {D3DFMT_A8B8G8R8, 0x40302010, 0x40102030},  // bytes R, G, B, A
      {D3DFMT_X8B8G8R8, 0x00302010, 0xFF102030},
      {D3DFMT_R8G8B8, 0x102030, 0xFF102030},      // bytes B, G, R
      {D3DFMT_R5G6B5, 0xF81F, 0xFFFF00FF},
      {D3DFMT_R5G6B5, 0x07E0, 0xFF00FF00},
      {D3DFMT_A1R5G5B5, 0x7C00, 0x00FF0000},
      {D3DFMT_A1R5G5B5, 0x83E0, 0xFF00FF00},
      {D3DFMT_X1R5G5B5, 0x001F, 0xFF0000FF},      // the X bit reads as alpha 1
      {D3DFMT_A4R4G4B4, 0x8F40, 0x88FF4400},      // 4 bits x 17
  };
  IDirect3DTexture9* target = nullptr;
  // The target needs an alpha channel of its own, since half of these rules concern the alpha that
  // a format yields when sampled.
  dev->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target, nullptr);
  IDirect3DSurface9* level = nullptr;
  target->GetSurfaceLevel(0, &level);
  dev->SetRenderTarget(0, level);
  level->Release();
  Setup2D(16, 16);
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  for (const Case& c : cases) {
    // Four equal texels make the result independent of the filter and of the exact sampling
    // position.
    IDirect3DTexture9* t = MakeTexture(2, 2, c.format, {c.texel, c.texel, c.texel, c.texel});
    ASSERT_NE(t, nullptr) << "format " << c.format;
    D3DSURFACE_DESC desc;
    t->GetLevelDesc(0, &desc);
    // The level must report the format that was asked for, even if its storage is converted
    // internally.
    EXPECT_EQ(desc.Format, c.format);
    EXPECT_EQ(desc.Width, 2u);
    dev->SetTexture(0, t);
    // No expected value is 0, so a draw that leaves the target untouched fails in every case.
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    DrawLayerQuad(0, 0, 16, 16, 0, 16);
    EXPECT_EQ(ReadTexture(target)[8 * 16 + 8], c.shown) << "format " << c.format;
    t->Release();
  }
  // A DXT1 block of colour 0 = pure red (0xF800 > colour 1 = 0: opaque four-colour mode),
  // every index 0; refused where the driver has no S3TC.
  IDirect3DTexture9* dxt1 = nullptr;
  // The capture encloses just the creation call, so a refusal's message can be checked below
  // without picking up output from other calls.
  testing::internal::CaptureStderr();
  HRESULT hr = dev->CreateTexture(4, 4, 1, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &dxt1, nullptr);
  std::string err = testing::internal::GetCapturedStderr();
  if (hr == D3D_OK) {
    D3DLOCKED_RECT lr;
    ASSERT_EQ(dxt1->LockRect(0, &lr, nullptr, 0), D3D_OK);
    // DXT1 stores 4 x 4 texels in 8 bytes, and the pitch counts a row of blocks: a 4-texel width
    // is one block, hence 8.
    EXPECT_EQ(lr.Pitch, 8);
    const uint8_t block[8] = {0x00, 0xF8, 0, 0, 0, 0, 0, 0};
    std::memcpy(lr.pBits, block, 8);
    dxt1->UnlockRect(0);
    dev->SetTexture(0, dxt1);
    // The target is not cleared first; the last table entry left 0x88FF4400 there, which differs
    // from the expected opaque red.
    DrawLayerQuad(0, 0, 16, 16, 0, 16);
    EXPECT_EQ(ReadTexture(target)[8 * 16 + 8], 0xFFFF0000u);
    dev->SetTexture(0, nullptr);
    dxt1->Release();
  } else {
    // A refusal is accepted only with this error code and a message on stderr; a silent failure or
    // another code fails the test.
    EXPECT_EQ(hr, D3DERR_INVALIDCALL);
    EXPECT_NE(err.find("not supported"), std::string::npos);
  }
  target->Release();

  IDirect3DSurface9* bb = nullptr;
  // The back buffer is asked for by name because the small texture has been render target 0 since
  // the start of the test.
  dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb);
  dev->SetRenderTarget(0, bb);
  bb->Release();
  Setup2D();
  IDirect3DTexture9* x8 = MakeTexture(2, 2, D3DFMT_X8R8G8B8, {0x00C8C8C8, 0x00C8C8C8, 0x00C8C8C8, 0x00C8C8C8});
  dev->SetTexture(0, x8);
  // The alpha becomes texture alpha x 0x80/255, with ALPHAARG1 still the texture from above. The
  // texels' X byte is 0: if it were read as alpha, the product would be 0 and the screen would
  // stay black.
  dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  dev->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
  dev->SetRenderState(D3DRS_TEXTUREFACTOR, 0x80FFFFFF);
  dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  DrawLayerQuad(0, 0, float(width), float(height));
  // 200 x 128/255 = 100.4
  EXPECT_COLOR_NEAR(At(ReadBack(), 30, 30), 0xFF646464u, 1);
  x8->Release();
}

TEST_F(DeviceTest, BlendModesAndDestinationAlphaOfEachTargetKind) {
  // Source from TFACTOR over a destination of 0x80 grey cleared with alpha 0. The back buffer
  // and an X8R8G8B8 target have no alpha (it reads 1 whatever the clear wrote); the A8R8G8B8
  // target keeps the 0.
  struct Case {
    const char* name;
    DWORD src, dest, op;
    D3DCOLOR colour;
    // Destination alpha counts as 1 here. Additive by destination alpha gives 0x64 + 0x80 = 0xE4;
    // the subtraction gives 0xC8 - 0x80 = 0x48, and 0x64 - 0x80 clamps to 0.
    DWORD backBuffer;   // expected on the back buffer
    // With destination alpha 0 the DESTALPHA term vanishes and the source is left alone. Alpha
    // goes through the same equation: in the alpha blend 0x80 x 0x80/255 gives 0x40.
    DWORD targetA0;     // expected on an A8R8G8B8 target holding alpha 0
  } cases[] = {
      {"alpha blend", D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD, 0x80FF0000, 0xFFC04040, 0x40C04040},
      {"additive", D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_ADD, 0xFF646464, 0xFFE4E4E4, 0xFFE4E4E4},
      {"add by dest alpha", D3DBLEND_SRCALPHA, D3DBLEND_DESTALPHA, D3DBLENDOP_ADD, 0xFF646464, 0xFFE4E4E4, 0xFF646464},
      {"subtract by dest alpha", D3DBLEND_SRCALPHA, D3DBLEND_DESTALPHA, D3DBLENDOP_SUBTRACT, 0xFF646464, 0xFF000000,
       0xFF646464},
      {"subtract leaves the rest", D3DBLEND_SRCALPHA, D3DBLEND_DESTALPHA, D3DBLENDOP_SUBTRACT, 0xFFC8C8C8, 0xFF484848,
       0xFFC8C8C8},
      {"darken by inverse colour", D3DBLEND_ZERO, D3DBLEND_INVSRCCOLOR, D3DBLENDOP_ADD, 0xFF404040, 0xFF606060,
       0x00606060},
  };
  IDirect3DTexture9 *target = nullptr, *opaque = nullptr;
  dev->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target, nullptr);
  dev->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &opaque, nullptr);
  IDirect3DSurface9 *bb = nullptr, *level = nullptr, *opaqueLevel = nullptr;
  dev->GetRenderTarget(0, &bb);
  target->GetSurfaceLevel(0, &level);
  opaque->GetSurfaceLevel(0, &opaqueLevel);
  for (const Case& c : cases) {
    for (int kind = 0; kind < 3; ++kind) {
      // Kind 2, the X8R8G8B8 texture, shares the back buffer's expected values; only kind 1 uses
      // targetA0. It separates the effect of missing alpha from that of rendering into a texture.
      IDirect3DSurface9* surface = kind == 0 ? bb : kind == 1 ? level : opaqueLevel;
      bool onTarget = kind != 0;
      dev->SetRenderTarget(0, surface);
      UINT w = onTarget ? 8 : width, h = onTarget ? 8 : height;
      dev->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
      dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00808080, 1.0f, 0);
      Setup2D(w, h);
      SolidColourStage(c.colour);
      dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
      dev->SetRenderState(D3DRS_SRCBLEND, c.src);
      dev->SetRenderState(D3DRS_DESTBLEND, c.dest);
      dev->SetRenderState(D3DRS_BLENDOP, c.op);
      DrawLayerQuad(0, 0, float(w), float(h), 0, h);
      std::vector<DWORD> p;
      ReadRenderTarget(dev, surface, p);
      const char* kinds[3] = {" on back buffer", " on A8R8G8B8 target", " on X8R8G8B8 target"};
      SCOPED_TRACE(std::string(c.name) + kinds[kind]);
      EXPECT_COLOR_NEAR(p[size_t(h / 2) * w + w / 2], kind == 1 ? c.targetA0 : c.backBuffer, 1);
    }
  }
  // The back buffer is bound again before the two textures and their surfaces are released.
  dev->SetRenderTarget(0, bb);
  opaqueLevel->Release();
  opaque->Release();
  level->Release();
  bb->Release();
  target->Release();
}

}  // namespace

namespace {

TEST_F(DeviceTest, HalvingBlurPassAveragesEachTwoByTwoBlock) {
  // The first glow level: a 512 source drawn over a 256 target with the full-screen quad,
  // bilinear filtering, four taps of weight 0x40 moved by the half texel h = 0.5/256 (pixel
  // centres sit on texel corners otherwise): every texel is the average of its 2 x 2 source
  // block times 256/255.
  std::vector<DWORD> texels(512 * 512);
  // Values stay below 200, so the four weighted taps reach at most 199 x 256/255 = 199.8 and do
  // not saturate. The pattern also varies on both axes, so a block shifted either way gives other
  // averages.
  auto value = [](UINT x, UINT y) { return DWORD((x * 7 + y * 13) % 200); };
  for (UINT y = 0; y < 512; ++y)
    for (UINT x = 0; x < 512; ++x) texels[y * 512 + x] = 0xFF000000u | value(x, y) << 16;
  IDirect3DTexture9* source = MakeTexture(512, 512, D3DFMT_A8R8G8B8, texels);
  IDirect3DTexture9* level1 = nullptr;
  dev->CreateTexture(256, 256, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &level1, nullptr);
  IDirect3DSurface9* s = nullptr;
  level1->GetSurfaceLevel(0, &s);
  dev->SetRenderTarget(0, s);
  s->Release();
  dev->SetRenderState(D3DRS_LIGHTING, FALSE);
  dev->SetRenderState(D3DRS_ZENABLE, FALSE);
  dev->SetRenderState(D3DRS_TEXTUREFACTOR, 0x40404040);
  for (DWORD st = 0; st < 4; ++st) {
    dev->SetTexture(st, source);
    dev->SetSamplerState(st, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    dev->SetSamplerState(st, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    dev->SetSamplerState(st, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    dev->SetSamplerState(st, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    // MULTIPLYADD is arg0 + arg1 x arg2, so each later stage adds its tap to the running sum in
    // CURRENT. Stage 0 has no sum to extend and only multiplies.
    dev->SetTextureStageState(st, D3DTSS_COLOROP, st == 0 ? D3DTOP_MODULATE : D3DTOP_MULTIPLYADD);
    dev->SetTextureStageState(st, D3DTSS_COLORARG0, D3DTA_CURRENT);
    dev->SetTextureStageState(st, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    dev->SetTextureStageState(st, D3DTSS_COLORARG2, D3DTA_TFACTOR);
    dev->SetTextureStageState(st, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(st, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
    dev->SetTextureStageState(st, D3DTSS_TEXCOORDINDEX, 0);
    D3DMATRIX m = IdentityMatrix();
    // A two-component coordinate is extended with 1 in its third place, so the offset belongs in
    // row 3 and not in row 4. 0.5/256 is one texel of the 512 source: pixel 10 lands on source
    // position 20, moves to 21, and bilinear filtering averages texels 20 and 21 equally.
    m._31 = m._32 = 0.5f / 256.0f;
    dev->SetTransform(D3DTRANSFORMSTATETYPE(D3DTS_TEXTURE0 + st), &m);
    dev->SetTextureStageState(st, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
  }
  // The cascade ends at the first disabled stage, so nothing after the fourth tap can alter the
  // sum.
  dev->SetTextureStageState(4, D3DTSS_COLOROP, D3DTOP_DISABLE);
  DrawFullscreenQuad();
  auto p = ReadTexture(level1);
  int worst = 0;
  for (UINT y = 0; y < 256; y += 5)
    for (UINT x = 0; x < 256; x += 3) {
      double avg = (value(2 * x, 2 * y) + value(2 * x + 1, 2 * y) + value(2 * x, 2 * y + 1) +
                    value(2 * x + 1, 2 * y + 1)) / 4.0 * 256.0 / 255.0;
      // Only red carries the pattern. Adding 0.5 rounds the error to the nearest whole step, so
      // the limit of 2 admits differences just under 2.5.
      worst = std::max(worst, int(std::abs(R(p[y * 256 + x]) - avg) + 0.5));
    }
  EXPECT_LE(worst, 2);
  source->Release();
  level1->Release();
}

TEST_F(DeviceTest, AlphaTestWithTheDefaultFunctionRejectsNothing) {
  // A fully transparent texel still writes depth while the test is enabled with reference 1
  // under the default ALWAYS; GREATEREQUAL rejects it.
  IDirect3DTexture9* clear = MakeTexture(2, 2, D3DFMT_A8R8G8B8, std::vector<DWORD>(4, 0x00FFFFFF));
  dev->SetRenderState(D3DRS_LIGHTING, FALSE);
  dev->SetRenderState(D3DRS_ZENABLE, TRUE);
  dev->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
  dev->SetRenderState(D3DRS_ALPHAREF, 1);
  for (DWORD func : {DWORD(D3DCMP_ALWAYS), DWORD(D3DCMP_GREATEREQUAL)}) {
    dev->SetRenderState(D3DRS_ALPHAFUNC, func);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    // The stage is set up again in each pass because the red quad at the end of the previous one
    // changed it.
    dev->SetTexture(0, clear);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    D3DMATRIX id = IdentityMatrix(), proj = OrthoOffCenterLH(-1, 1, -1, 1, 0, 1);
    dev->SetTransform(D3DTS_WORLD, &id);
    dev->SetTransform(D3DTS_VIEW, &id);
    dev->SetTransform(D3DTS_PROJECTION, &proj);
    dev->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1);
    QuadVertex near[4] = {{-1, 1, 0.2f, 0, 0}, {1, 1, 0.2f, 1, 0}, {-1, -1, 0.2f, 0, 1}, {1, -1, 0.2f, 1, 1}};
    // Under ALWAYS this writes white and depth 0.2, so the red quad at 0.6 fails the depth test.
    // Under GREATEREQUAL, 0 >= 1 is false and neither colour nor depth is written, so red shows.
    dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, near, sizeof(QuadVertex));
    // A red quad behind it shows only where the first wrote no depth.
    dev->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    SolidColourStage(0xFFFF0000);
    QuadVertex far[4] = {{-1, 1, 0.6f, 0, 0}, {1, 1, 0.6f, 1, 0}, {-1, -1, 0.6f, 0, 1}, {1, -1, 0.6f, 1, 1}};
    dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, far, sizeof(QuadVertex));
    // The test was switched off for the red quad; the next pass relies on it being on again.
    dev->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    DWORD c = At(ReadBack(), width / 2, height / 2);
    if (func == D3DCMP_ALWAYS)
      EXPECT_EQ(c, 0xFFFFFFFFu);
    else
      EXPECT_EQ(c, 0xFFFF0000u);
  }
  clear->Release();
}

}  // namespace

// The same triangles drawn twice without clearing depth: the second draw passes the default
// LESSEQUAL at equal depth, whatever else changed between the two programs (lighting,
// specular, fog), on the back buffer and on a texture target with its own D24S8 surface.
TEST_F(DeviceTest, SecondDrawAtEqualDepthPassesTheDefaultFunction) {
  struct NormalVertex {
    float x, y, z, nx, ny, nz;
  };
  // Uneven positions give depths with rounding in them, so two programs that compute the position
  // differently would disagree at some pixels. The normals face the light, which keeps the first
  // draw from being black.
  const NormalVertex tri[3] = {
      {-1.3f, 1.1f, -0.6f, 0, 0, -1}, {1.4f, 0.7f, 2.3f, 0, 0, -1}, {-0.2f, -1.5f, 1.1f, 0, 0, -1}};
  D3DMATRIX proj = PerspectiveFovLH(0.9f, 1.33333f, 0.1f, 1000.0f), view = IdentityMatrix();
  D3DMATRIX world = Translation(0.3f, -0.2f, 5.0f);
  // The scale and shear add more inexact products to the transform. View depth stays between 4.4
  // and 7.3, well inside the near and far planes and within the fog range of 1 to 10.
  world._11 = 1.7f, world._12 = 0.3f, world._31 = 0.4f;
  D3DLIGHT9 light = {};
  light.Type = D3DLIGHT_DIRECTIONAL;
  light.Diffuse = {1, 0, 0, 1};
  light.Specular = {1, 1, 1, 1};
  light.Direction = {0, 0, 1};
  dev->SetLight(0, &light);
  dev->LightEnable(0, TRUE);
  D3DMATERIAL9 material = {};
  material.Diffuse = {1, 1, 1, 1};
  material.Power = 32;
  dev->SetMaterial(&material);
  dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  dev->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
  dev->SetRenderState(D3DRS_FOGSTART, F2DW(1.0f));
  dev->SetRenderState(D3DRS_FOGEND, F2DW(10.0f));
  dev->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR);

  IDirect3DTexture9* target = nullptr;
  IDirect3DSurface9 *level = nullptr, *depth = nullptr, *back = nullptr, *backDepth = nullptr;
  ASSERT_EQ(dev->CreateTexture(width, height, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target,
                               nullptr),
            D3D_OK);
  ASSERT_EQ(dev->CreateDepthStencilSurface(width, height, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, TRUE, &depth, nullptr),
            D3D_OK);
  target->GetSurfaceLevel(0, &level);
  dev->GetRenderTarget(0, &back);
  dev->GetDepthStencilSurface(&backDepth);

  struct Case {
    const char* name;
    bool specular, fog, textureTarget;
  } cases[] = {
      {"lit, then unlit", false, false, false},
      {"lit with specular, then unlit with fog", true, true, false},
      {"into a texture target", false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dev->SetRenderTarget(0, c.textureTarget ? level : back);
    // Target and depth surface change together, so each case tests against the depth its own first
    // draw wrote.
    dev->SetDepthStencilSurface(c.textureTarget ? depth : backDepth);
    dev->SetTransform(D3DTS_PROJECTION, &proj);
    dev->SetTransform(D3DTS_VIEW, &view);
    dev->SetTransform(D3DTS_WORLD, &world);
    dev->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL);
    // The only clear of the case: the second draw must meet the first draw's depth unchanged.
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    dev->SetRenderState(D3DRS_LIGHTING, TRUE);
    dev->SetRenderState(D3DRS_SPECULARENABLE, c.specular);
    dev->SetRenderState(D3DRS_FOGENABLE, FALSE);
    dev->SetTexture(0, nullptr);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, sizeof(NormalVertex));
    // Taken before the second draw, this picture serves as the mask of the pixels the triangle
    // covers.
    std::vector<DWORD> first = c.textureTarget ? ReadTexture(target) : ReadBack();
    dev->SetRenderState(D3DRS_LIGHTING, FALSE);
    dev->SetRenderState(D3DRS_FOGENABLE, c.fog);
    // The fog colour equals the surface colour, so blending gives the same green at any fog
    // factor. Fog changes the program without changing the expected pixel.
    dev->SetRenderState(D3DRS_FOGCOLOR, 0xFF00FF00);
    SolidColourStage(0xFF00FF00);
    dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, sizeof(NormalVertex));
    std::vector<DWORD> second = c.textureTarget ? ReadTexture(target) : ReadBack();
    int covered = 0, missed = 0;
    for (size_t i = 0; i < first.size(); ++i) {
      // Black in this picture means background. Alpha is masked out because the clear wrote it as
      // 0xFF.
      if ((first[i] & 0xFFFFFFu) == 0) continue;
      ++covered;
      if (second[i] != 0xFF00FF00u) ++missed;
    }
    // Without a minimum coverage, a first draw that produced nothing would leave no pixels to miss
    // and the test would pass.
    EXPECT_GT(covered, 200);
    EXPECT_EQ(missed, 0);
  }
  dev->SetRenderTarget(0, back);
  dev->SetDepthStencilSurface(backDepth);
  // The casts give the list one element type, as the interfaces share only the IUnknown base. Both
  // creation calls and all three getters handed out a reference, and each is returned here once
  // the original surfaces are bound again.
  for (IUnknown* u : {static_cast<IUnknown*>(target), static_cast<IUnknown*>(level), static_cast<IUnknown*>(depth),
                      static_cast<IUnknown*>(back), static_cast<IUnknown*>(backDepth)})
    u->Release();
}
