// Resources and the draws that read them: vertex and index buffers with their CPU copies,
// vertex declarations, system-memory surfaces, cube textures, DXT5 textures, per-stage
// samplers on one-level render targets, and point sprites expanded to quads.
#include <array>

#include "DeviceFixture.h"

namespace {

struct MeshVertex {
  float x, y, z;
  float nx, ny, nz;
  float u0, v0, u1, v1;
  float tx, ty, tz;
  float bx, by, bz;
};
static_assert(sizeof(MeshVertex) == 64);

TEST_F(DeviceTest, IndexedMeshFromManagedBuffersWithTheMeshFormat) {
  IDirect3DVertexBuffer9* vb = nullptr;
  IDirect3DIndexBuffer9* ib = nullptr;
  ASSERT_EQ(dev->CreateVertexBuffer(64 * 4, D3DUSAGE_WRITEONLY, 0x500412, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
  ASSERT_EQ(dev->CreateIndexBuffer(2 * 6, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr), D3D_OK);
  void* p = nullptr;
  ASSERT_EQ(vb->Lock(0, 0, &p, 0), D3D_OK);
  MeshVertex* v = static_cast<MeshVertex*>(p);
  // A quad over the left half of the screen in layer space (y up).
  float xs[4] = {0.5f, 32.5f, 0.5f, 32.5f}, ys[4] = {48.5f, 48.5f, 0.5f, 0.5f};
  for (int i = 0; i < 4; ++i) v[i] = {xs[i], ys[i], 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0};
  ASSERT_EQ(vb->Unlock(), D3D_OK);
  ASSERT_EQ(ib->Lock(0, 0, &p, 0), D3D_OK);
  const uint16_t idx[6] = {0, 1, 2, 2, 1, 3};
  std::memcpy(p, idx, sizeof(idx));
  ASSERT_EQ(ib->Unlock(), D3D_OK);
  D3DVERTEXBUFFER_DESC vd;
  vb->GetDesc(&vd);
  EXPECT_EQ(vd.Size, 256u);
  EXPECT_EQ(vd.FVF, 0x500412u);

  Setup2D();
  SolidColourStage(0xFF00FF00);
  dev->SetFVF(0x500412);
  dev->SetStreamSource(0, vb, 0, 64);
  dev->SetIndices(ib);
  dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  EXPECT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3D_OK);
  auto px = ReadBack();
  EXPECT_EQ(At(px, 10, 10), 0xFF00FF00u);
  EXPECT_EQ(At(px, 50, 10), 0xFF000000u);

  // Rewriting the buffer (a morphing mesh, every frame) moves the quad to the right half.
  ASSERT_EQ(vb->Lock(0, 0, &p, 0), D3D_OK);
  v = static_cast<MeshVertex*>(p);
  for (int i = 0; i < 4; ++i) v[i].x += 32.0f;
  ASSERT_EQ(vb->Unlock(), D3D_OK);
  dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  EXPECT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3D_OK);
  px = ReadBack();
  EXPECT_EQ(At(px, 10, 10), 0xFF000000u);
  EXPECT_EQ(At(px, 50, 10), 0xFF00FF00u);
  // Out-of-range requests are refused, not read past the end.
  EXPECT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 3, 2), D3DERR_INVALIDCALL);
  EXPECT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2), D3DERR_INVALIDCALL);
  EXPECT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 1, 0, 4, 0, 2), D3DERR_INVALIDCALL);  // index 3 + 1
  ASSERT_EQ(ib->Lock(0, 0, &p, 0), D3D_OK);
  static_cast<uint16_t*>(p)[5] = 4;  // one past the last vertex
  ASSERT_EQ(ib->Unlock(), D3D_OK);
  EXPECT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3DERR_INVALIDCALL);
  EXPECT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 1), D3D_OK);
  ASSERT_EQ(ib->Lock(0, 0, &p, 0), D3D_OK);
  static_cast<uint16_t*>(p)[5] = 3;
  ASSERT_EQ(ib->Unlock(), D3D_OK);
  EXPECT_EQ(vb->Lock(200, 100, &p, 0), D3DERR_INVALIDCALL);

  // The same buffer through the per-pixel passes' declaration.
  const D3DVERTEXELEMENT9 decl[] = {
      {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
      {0, 12, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_NORMAL, 0},
      {0, 24, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
      {0, 32, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 1},
      {0, 40, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 2},
      {0, 52, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 3},
      D3DDECL_END()};
  IDirect3DVertexDeclaration9* d = nullptr;
  ASSERT_EQ(dev->CreateVertexDeclaration(decl, &d), D3D_OK);
  UINT count = 0;
  d->GetDeclaration(nullptr, &count);
  EXPECT_EQ(count, 7u);
  dev->SetVertexDeclaration(d);
  DWORD fvf = 1;
  dev->GetFVF(&fvf);
  EXPECT_EQ(fvf, 0u);
  dev->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFFFF0000);
  EXPECT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3D_OK);
  EXPECT_EQ(At(ReadBack(), 50, 10), 0xFFFF0000u);
  d->Release();
  vb->Release();
  ib->Release();
}

TEST_F(DeviceTest, SystemMemorySurfaceLocksAndDescribes) {
  IDirect3DSurface9* s = nullptr;
  ASSERT_EQ(dev->CreateOffscreenPlainSurface(300, 7, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &s, nullptr), D3D_OK);
  D3DSURFACE_DESC desc;
  ASSERT_EQ(s->GetDesc(&desc), D3D_OK);
  EXPECT_EQ(desc.Width, 300u);
  EXPECT_EQ(desc.Height, 7u);
  EXPECT_EQ(desc.Format, D3DFMT_X8R8G8B8);
  EXPECT_EQ(desc.Pool, D3DPOOL_SYSTEMMEM);
  D3DLOCKED_RECT lr;
  ASSERT_EQ(s->LockRect(&lr, nullptr, 0), D3D_OK);
  EXPECT_GE(lr.Pitch, 1200);
  static_cast<DWORD*>(lr.pBits)[0] = 0x12345678;
  EXPECT_EQ(s->LockRect(&lr, nullptr, 0), D3DERR_INVALIDCALL);  // already locked
  s->UnlockRect();
  ASSERT_EQ(s->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
  EXPECT_EQ(static_cast<DWORD*>(lr.pBits)[0], 0x12345678u);
  s->UnlockRect();
  s->Release();
  // A dynamic texture relocked without DISCARD still holds what was written.
  IDirect3DTexture9* t = MakeTexture(3, 2, D3DFMT_A8R8G8B8, {1, 2, 3, 4, 5, 6});
  ASSERT_EQ(t->LockRect(0, &lr, nullptr, 0), D3D_OK);
  EXPECT_EQ(static_cast<DWORD*>(lr.pBits)[2], 3u);
  t->UnlockRect(0);
  // A depth format is no texture format of the layer: refused, with a line on standard error.
  IDirect3DTexture9* odd = nullptr;
  testing::internal::CaptureStderr();
  EXPECT_EQ(dev->CreateTexture(10, 10, 1, D3DUSAGE_DYNAMIC, D3DFMT_D16, D3DPOOL_DEFAULT, &odd, nullptr),
            D3DERR_INVALIDCALL);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("not supported"), std::string::npos);
  t->Release();
}

TEST_F(DeviceTest, CubeFacesHoldTheirTexelsInDirect3DOrientation) {
  // The normalisation cube map's fill: texel byte (c + 1) x 127 per axis, top byte 0.
  IDirect3DCubeTexture9* cube = nullptr;
  ASSERT_EQ(dev->CreateCubeTexture(8, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &cube, nullptr), D3D_OK);
  EXPECT_EQ(cube->GetLevelCount(), 1u);
  for (int face = 0; face < 6; ++face) {
    D3DLOCKED_RECT lr;
    ASSERT_EQ(cube->LockRect(D3DCUBEMAP_FACES(face), 0, &lr, nullptr, 0), D3D_OK);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x)
        static_cast<DWORD*>(lr.pBits)[y * lr.Pitch / 4 + x] = DWORD(face * 40) << 16 | DWORD(x * 30) << 8 | DWORD(y * 30);
    ASSERT_EQ(cube->UnlockRect(D3DCUBEMAP_FACES(face), 0), D3D_OK);
  }
  Setup2D();
  dev->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE3(0));
  dev->SetTexture(0, cube);
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  struct Case {
    float x, y, z;
    DWORD expected;
  } cases[] = {
      // +X: u runs towards -z, v towards -y; row 0 at the top.
      {1.0f, 0.99f, 0.99f, 0xFF000000},
      {1.0f, 0.99f, -0.99f, 0xFF00D200},    // u = 1: column 7
      {1.0f, -0.99f, 0.99f, 0xFF0000D2},    // v = 1: row 7
      {-1.0f, 0.99f, -0.99f, 0xFF280000},   // -X: u towards +z
      {0.99f, 1.0f, -0.99f, 0xFF50D200 | 0},  // +Y: u towards +x, v towards +z
      {-0.99f, -0.99f, 1.0f, 0xFFA000D2},   // +Z: u towards +x, v towards -y
  };
  for (const Case& c : cases) {
    struct {
      float x, y, z, u, v, w;
    } vtx[4];
    float px[4] = {0, float(width), 0, float(width)}, py[4] = {float(height), float(height), 0, 0};
    for (int i = 0; i < 4; ++i) vtx[i] = {px[i] + 0.5f, py[i] + 0.5f, 0, c.x, c.y, c.z};
    D3DMATRIX id = IdentityMatrix();
    dev->SetTransform(D3DTS_WORLD, &id);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF808080, 1.0f, 0);
    dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, vtx, sizeof(vtx[0]));
    EXPECT_EQ(At(ReadBack(), width / 2, height / 2), c.expected) << c.x << " " << c.y << " " << c.z;
  }
  cube->Release();
}

// A DXT5 block: alpha endpoints and their sixteen 3-bit indices, colour endpoints (RGB565)
// and their sixteen 2-bit indices, texel i of the block at row i / 4, column i % 4.
std::array<uint8_t, 16> Dxt5Block(uint8_t a0, uint8_t a1, const int (&alphaIndex)[16], uint16_t c0, uint16_t c1,
                                  const int (&colourIndex)[16]) {
  std::array<uint8_t, 16> b{};
  b[0] = a0;
  b[1] = a1;
  uint64_t bits = 0;
  for (int i = 0; i < 16; ++i) bits |= uint64_t(alphaIndex[i] & 7) << (3 * i);
  for (int i = 0; i < 6; ++i) b[size_t(2 + i)] = uint8_t(bits >> (8 * i));
  b[8] = uint8_t(c0), b[9] = uint8_t(c0 >> 8), b[10] = uint8_t(c1), b[11] = uint8_t(c1 >> 8);
  uint32_t cbits = 0;
  for (int i = 0; i < 16; ++i) cbits |= uint32_t(colourIndex[i] & 3) << (2 * i);
  for (int i = 0; i < 4; ++i) b[size_t(12 + i)] = uint8_t(cbits >> (8 * i));
  return b;
}

// DXT5 textures as the driver holds them compressed and as the device holds them decoded for
// a driver without S3TC: the same texels either way, and a second lock sees the blocks written.
TEST_F(DeviceTest, Dxt5BlocksDecodeAlikeCompressedOrDecoded) {
  const int zero[16] = {}, ramp[16] = {0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7},
            colours[16] = {0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3},
            sixMode[16] = {6, 7, 2, 5, 6, 7, 2, 5, 6, 7, 2, 5, 6, 7, 2, 5};
  // Blocks, left to right and top to bottom of an 8 x 8 texture.
  const std::array<uint8_t, 16> blocks[4] = {
      Dxt5Block(0x80, 0x80, zero, 0xF800, 0x001F, zero),     // one alpha, red
      Dxt5Block(255, 0, ramp, 0xFFFF, 0x0000, colours),      // eight alphas; white to black
      Dxt5Block(0, 255, sixMode, 0x07E0, 0x07E0, zero),      // six alphas with 0 and 255; green
      Dxt5Block(255, 255, zero, 0x0000, 0xF800, colours),    // colour 0 below colour 1: still four colours
  };
  struct Texel {
    UINT x, y;
    DWORD expected;
  } texels[] = {
      {0, 0, 0x80FF0000}, {3, 3, 0x80FF0000},
      {4, 0, 0xFFFFFFFF}, {5, 0, 0x00000000}, {6, 0, 0xDBAAAAAA}, {7, 0, 0xB6555555},  // 219 = (6 x 255) / 7
      {4, 1, 0x92FFFFFF}, {5, 1, 0x6D000000}, {6, 1, 0x49AAAAAA}, {7, 1, 0x24555555},
      {0, 4, 0x0000FF00}, {1, 4, 0xFF00FF00}, {2, 4, 0x3300FF00}, {3, 4, 0xCC00FF00},  // 51 = 255 / 5, 204
      {4, 4, 0xFF000000}, {5, 4, 0xFFFF0000}, {6, 4, 0xFF550000}, {7, 4, 0xFFAA0000},
  };
  std::vector<uint8_t> bytes;
  IDirect3DTexture9* target = nullptr;
  ASSERT_EQ(dev->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target, nullptr),
            D3D_OK);
  IDirect3DSurface9* level = nullptr;
  target->GetSurfaceLevel(0, &level);
  dev->SetRenderTarget(0, level);
  level->Release();
  Setup2D(8, 8);
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  for (bool compressed : {true, false}) {
    SCOPED_TRACE(compressed ? "compressed" : "decoded");
    SetOffscreenCompressedTextures(dev, compressed);
    IDirect3DTexture9* t = nullptr;
    ASSERT_EQ(dev->CreateTexture(8, 8, 1, 0, D3DFMT_DXT5, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
    D3DLOCKED_RECT lr;
    ASSERT_EQ(t->LockRect(0, &lr, nullptr, 0), D3D_OK);
    ASSERT_EQ(lr.Pitch, 32);
    for (int b = 0; b < 4; ++b)
      std::memcpy(static_cast<uint8_t*>(lr.pBits) + (b / 2) * lr.Pitch + (b % 2) * 16, blocks[b].data(), 16);
    ASSERT_EQ(t->UnlockRect(0), D3D_OK);
    ASSERT_EQ(t->LockRect(0, &lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    for (int b = 0; b < 4; ++b)
      EXPECT_EQ(std::memcmp(static_cast<uint8_t*>(lr.pBits) + (b / 2) * lr.Pitch + (b % 2) * 16, blocks[b].data(), 16),
                0)
          << "block " << b;
    t->UnlockRect(0);
    dev->SetTexture(0, t);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    // Texel centres on pixel centres: the layer quad half a pixel left.
    DrawLayerQuad(-1, 0, 8, 8, 0, 8);
    std::vector<DWORD> pixels = ReadTexture(target);
    for (const Texel& x : texels) {
      SCOPED_TRACE(testing::Message() << "texel " << x.x << ", " << x.y);
      EXPECT_COLOR_NEAR(pixels[x.y * 8 + x.x], x.expected, 1);
    }
    dev->SetTexture(0, nullptr);
    t->Release();
  }
  SetOffscreenCompressedTextures(dev, true);
  target->Release();
}

TEST_F(DeviceTest, OneLevelTargetSampledWithAMipFilterStillShows) {
  IDirect3DTexture9* glow = nullptr;
  dev->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &glow, nullptr);
  IDirect3DSurface9 *bb = nullptr, *level = nullptr;
  dev->GetRenderTarget(0, &bb);
  glow->GetSurfaceLevel(0, &level);
  dev->SetRenderTarget(0, level);
  level->Release();
  dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF20A040, 1.0f, 0);
  dev->SetRenderTarget(0, bb);
  bb->Release();
  Setup2D();
  dev->SetTexture(0, glow);
  dev->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
  dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
  dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
  // Stage 1 samples the same texture with its own (point, wrap) sampler state.
  dev->SetTexture(1, glow);
  TwoTextureStages();
  dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  DrawLayerQuad(0, 0, float(width), float(height));
  // 0x20 x 0x20 / 255 = 4, 0xA0 x 0xA0 / 255 = 100, 0x40 x 0x40 / 255 = 16
  EXPECT_COLOR_NEAR(At(ReadBack(), 30, 30), 0xFF046410u, 1);
  glow->Release();
}

TEST_F(DeviceTest, PointSpritesAreSizedByViewportHeightOverDistance) {
  struct Case {
    UINT targetSize;  // 0: a 800 x 600 back buffer
    float size, distance;
    float pixels;
  } cases[] = {{0, 10.0f, 100.0f, 60.0f}, {512, 10.0f, 100.0f, 51.2f}, {0, 20.0f, 50.0f, 240.0f}};
  CreateDevice(800, 600);
  // A 2 x 2 texture: red top left, green top right, blue bottom left, white bottom right.
  IDirect3DTexture9* t = MakeTexture(2, 2, D3DFMT_A8R8G8B8, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF});
  for (const Case& c : cases) {
    IDirect3DTexture9* target = nullptr;
    IDirect3DSurface9* bb = nullptr;
    dev->GetRenderTarget(0, &bb);
    if (c.targetSize) {
      dev->CreateTexture(c.targetSize, c.targetSize, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                         &target, nullptr);
      IDirect3DSurface9* level = nullptr;
      target->GetSurfaceLevel(0, &level);
      dev->SetRenderTarget(0, level);
      level->Release();
    }
    UINT w = c.targetSize ? c.targetSize : 800, h = c.targetSize ? c.targetSize : 600;
    D3DMATRIX id = IdentityMatrix();
    D3DMATRIX proj = PerspectiveFovLH(0.785398f, 1.33333f, 1.0f, 1000.0f);
    dev->SetTransform(D3DTS_WORLD, &id);
    dev->SetTransform(D3DTS_VIEW, &id);
    dev->SetTransform(D3DTS_PROJECTION, &proj);
    dev->SetRenderState(D3DRS_LIGHTING, FALSE);
    dev->SetRenderState(D3DRS_ZENABLE, FALSE);
    dev->SetTexture(0, t);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    dev->SetRenderState(D3DRS_POINTSPRITEENABLE, TRUE);
    dev->SetRenderState(D3DRS_POINTSCALEENABLE, TRUE);
    dev->SetRenderState(D3DRS_POINTSIZE_MIN, F2DW(0.0f));
    dev->SetRenderState(D3DRS_POINTSIZE_MAX, F2DW(1024.0f));
    dev->SetRenderState(D3DRS_POINTSCALE_A, F2DW(0.0f));
    dev->SetRenderState(D3DRS_POINTSCALE_B, F2DW(0.0f));
    dev->SetRenderState(D3DRS_POINTSCALE_C, F2DW(1.0f));
    dev->SetRenderState(D3DRS_POINTSIZE, F2DW(c.size));
    dev->SetFVF(D3DFVF_XYZ);
    float origin[3] = {0, 0, c.distance};
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_POINTLIST, 1, origin, 12), D3D_OK);
    std::vector<DWORD> p;
    IDirect3DSurface9* cur = nullptr;
    dev->GetRenderTarget(0, &cur);
    ReadRenderTarget(dev, cur, p);
    cur->Release();
    int covered = 0;
    for (UINT x = 0; x < w; ++x) covered += (p[size_t(h / 2 + 1) * w + x] & 0xFFFFFF) != 0;
    EXPECT_NEAR(covered, c.pixels, 1.0) << c.targetSize << " " << c.size;
    // Corners: texture (0, 0) at the top left of the sprite.
    int half = int(c.pixels / 2) - 2;
    EXPECT_EQ(p[size_t(h / 2 - half) * w + (w / 2 - half)], 0xFFFF0000u);
    EXPECT_EQ(p[size_t(h / 2 - half) * w + (w / 2 + half)], 0xFF00FF00u);
    EXPECT_EQ(p[size_t(h / 2 + half) * w + (w / 2 - half)], 0xFF0000FFu);
    dev->SetRenderTarget(0, bb);
    bb->Release();
    if (target) target->Release();
  }
  // A sprite whose centre is outside the view vanishes whole, even if its square would reach in.
  float outside[3] = {60.0f, 0, 100.0f};  // the view reaches x = 55.2 at this depth
  dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  dev->SetRenderState(D3DRS_POINTSIZE, F2DW(100.0f));
  dev->DrawPrimitiveUP(D3DPT_POINTLIST, 1, outside, 12);
  auto p = ReadBack();
  for (UINT x = 700; x < 800; ++x) ASSERT_EQ(p[300 * 800 + x] & 0xFFFFFF, 0u) << x;
  dev->SetRenderState(D3DRS_POINTSPRITEENABLE, FALSE);
  t->Release();
}

}  // namespace

namespace {

TEST_F(DeviceTest, UploadsBetweenDrawsLeaveTheBoundTexturesInPlace) {
  // Creating, locking and relocking other textures (a frame sequence's next frame) between
  // two draws must not change what the stages sample.
  IDirect3DTexture9* red = MakeTexture(2, 2, D3DFMT_A8R8G8B8, std::vector<DWORD>(4, 0xFFFF0000));
  Setup2D();
  dev->SetTexture(0, red);
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  DrawLayerQuad(0, 0, float(width), float(height));
  IDirect3DTexture9* green = MakeTexture(2, 2, D3DFMT_A8R8G8B8, std::vector<DWORD>(4, 0xFF00FF00));
  D3DLOCKED_RECT lr;
  green->LockRect(0, &lr, nullptr, D3DLOCK_READONLY);
  green->UnlockRect(0);
  IDirect3DCubeTexture9* cube = nullptr;
  dev->CreateCubeTexture(4, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &cube, nullptr);
  cube->LockRect(D3DCUBEMAP_FACE_NEGATIVE_Z, 0, &lr, nullptr, 0);
  cube->UnlockRect(D3DCUBEMAP_FACE_NEGATIVE_Z, 0);
  dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  DrawLayerQuad(0, 0, float(width), float(height));
  EXPECT_EQ(At(ReadBack(), 20, 20), 0xFFFF0000u);
  dev->SetTexture(0, green);
  DrawLayerQuad(0, 0, float(width), float(height));
  EXPECT_EQ(At(ReadBack(), 20, 20), 0xFF00FF00u);
  cube->Release();
  green->Release();
  red->Release();
}

}  // namespace

namespace {

TEST_F(DeviceTest, DrawsFromBuffersAndFromUserMemoryReadTheirOwnVertices) {
  // The glow's quad buffer and the layers' user-memory quads share the format and stride:
  // each draw reads its own vertices, in either order.
  Setup2D();
  SolidColourStage(0xFFFFFFFF);
  const float w = float(width), h = float(height);
  QuadVertex left[4] = {{0, h, 0, 0, 0}, {w / 2, h, 0, 1, 0}, {0, 0, 0, 0, 1}, {w / 2, 0, 0, 1, 1}};
  QuadVertex right[4] = {{w / 2, h, 0, 0, 0}, {w, h, 0, 1, 0}, {w / 2, 0, 0, 0, 1}, {w, 0, 0, 1, 1}};
  IDirect3DVertexBuffer9* vb = nullptr;
  ASSERT_EQ(dev->CreateVertexBuffer(sizeof(left), D3DUSAGE_WRITEONLY, D3DFVF_XYZ | D3DFVF_TEX1, D3DPOOL_DEFAULT, &vb,
                                    nullptr),
            D3D_OK);
  void* p = nullptr;
  vb->Lock(0, 0, &p, 0);
  std::memcpy(p, left, sizeof(left));
  vb->Unlock();
  for (bool bufferFirst : {true, false}) {
    SCOPED_TRACE(bufferFirst ? "buffer, then user memory" : "user memory, then buffer");
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    for (int i = 0; i < 2; ++i) {
      if ((i == 0) == bufferFirst) {
        dev->SetStreamSource(0, vb, 0, sizeof(QuadVertex));
        EXPECT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
      } else {
        SolidColourStage(0xFF00FF00);
        EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, right, sizeof(QuadVertex)), D3D_OK);
        SolidColourStage(0xFFFFFFFF);
      }
    }
    auto px = ReadBack();
    EXPECT_EQ(At(px, width / 4, height / 2), 0xFFFFFFFFu);
    EXPECT_EQ(At(px, 3 * width / 4, height / 2), 0xFF00FF00u);
  }
  vb->Release();
}

}  // namespace
