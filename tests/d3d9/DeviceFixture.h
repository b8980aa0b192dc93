// Shared fixture of the device tests: an offscreen device, the draws the player makes (the
// image-layer quad under an orthographic projection), pixel read-back and the GL error check
// after every test.
#pragma once

#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include <OffscreenDevice.h>
#include <d3d9.h>

struct QuadVertex {
  float x, y, z, u, v;
};

inline DWORD F2DW(float f) {
  DWORD d;
  std::memcpy(&d, &f, 4);
  return d;
}

inline D3DMATRIX IdentityMatrix() {
  D3DMATRIX m;
  std::memset(&m, 0, sizeof(m));
  m._11 = m._22 = m._33 = m._44 = 1.0f;
  return m;
}

// D3DXMatrixOrthoOffCenterLH written out: x in [l, r], y in [b, t] (up), z in [zn, zf] -> 0..1.
inline D3DMATRIX OrthoOffCenterLH(float l, float r, float b, float t, float zn, float zf) {
  D3DMATRIX m = IdentityMatrix();
  m._11 = 2.0f / (r - l);
  m._22 = 2.0f / (t - b);
  m._33 = 1.0f / (zf - zn);
  m._41 = (l + r) / (l - r);
  m._42 = (t + b) / (b - t);
  m._43 = zn / (zn - zf);
  return m;
}

// D3DXMatrixPerspectiveFovLH written out.
inline D3DMATRIX PerspectiveFovLH(float fovy, float aspect, float zn, float zf) {
  D3DMATRIX m;
  std::memset(&m, 0, sizeof(m));
  float yScale = 1.0f / std::tan(fovy / 2.0f);
  m._11 = yScale / aspect;
  m._22 = yScale;
  m._33 = zf / (zf - zn);
  m._34 = 1.0f;
  m._43 = -zn * zf / (zf - zn);
  return m;
}

inline D3DMATRIX Translation(float x, float y, float z) {
  D3DMATRIX m = IdentityMatrix();
  m._41 = x;
  m._42 = y;
  m._43 = z;
  return m;
}

// Channel of a 0xAARRGGBB word.
inline int A(DWORD c) { return int(c >> 24); }
inline int R(DWORD c) { return int((c >> 16) & 0xFF); }
inline int G(DWORD c) { return int((c >> 8) & 0xFF); }
inline int B(DWORD c) { return int(c & 0xFF); }

// Expects each channel of `got` within `tolerance` of `want` (alpha included when checkAlpha).
#define EXPECT_COLOR_NEAR(got, want, tolerance)                                           \
  do {                                                                                   \
    DWORD g_ = (got), w_ = (want);                                                       \
    EXPECT_NEAR(R(g_), R(w_), tolerance) << std::hex << "got 0x" << g_ << " want 0x" << w_; \
    EXPECT_NEAR(G(g_), G(w_), tolerance) << std::hex << "got 0x" << g_ << " want 0x" << w_; \
    EXPECT_NEAR(B(g_), B(w_), tolerance) << std::hex << "got 0x" << g_ << " want 0x" << w_; \
    EXPECT_NEAR(A(g_), A(w_), tolerance) << std::hex << "got 0x" << g_ << " want 0x" << w_; \
  } while (0)

class DeviceTest : public ::testing::Test {
 protected:
  static constexpr UINT kWidth = 64;
  static constexpr UINT kHeight = 48;

  void SetUp() override { CreateDevice(kWidth, kHeight); }
  void CreateDevice(UINT w, UINT h) {
    if (dev) dev->Release();
    dev = nullptr;
    width = w;
    height = h;
    ASSERT_EQ(CreateOffscreenDevice9(w, h, &dev), D3D_OK);
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  }
  void TearDown() override {
    if (dev) {
      EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << "GL error during the test";
      dev->Release();
    }
  }

  // The back buffer as 0xAARRGGBB words, row 0 at the top.
  std::vector<DWORD> ReadBack() {
    IDirect3DSurface9* bb = nullptr;
    EXPECT_EQ(dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb), D3D_OK);
    std::vector<DWORD> pixels;
    EXPECT_EQ(ReadRenderTarget(dev, bb, pixels), D3D_OK);
    bb->Release();
    return pixels;
  }
  std::vector<DWORD> ReadTexture(IDirect3DTexture9* texture) {
    IDirect3DSurface9* s = nullptr;
    EXPECT_EQ(texture->GetSurfaceLevel(0, &s), D3D_OK);
    std::vector<DWORD> pixels;
    EXPECT_EQ(ReadRenderTarget(dev, s, pixels), D3D_OK);
    s->Release();
    return pixels;
  }
  DWORD At(const std::vector<DWORD>& p, UINT x, UINT y, UINT w = 0) const {
    return p[size_t(y) * (w ? w : width) + x];
  }

  // The 2D set-up of the image layers: orthographic projection over the target (y up),
  // identity view, no lighting, no depth.
  void Setup2D(UINT targetWidth = 0, UINT targetHeight = 0) {
    D3DMATRIX proj = OrthoOffCenterLH(0, float(targetWidth ? targetWidth : width), 0,
                                      float(targetHeight ? targetHeight : height), 0, 1);
    D3DMATRIX id = IdentityMatrix();
    dev->SetTransform(D3DTS_PROJECTION, &proj);
    dev->SetTransform(D3DTS_VIEW, &id);
    dev->SetTransform(D3DTS_WORLD, &id);
    dev->SetRenderState(D3DRS_LIGHTING, FALSE);
    dev->SetRenderState(D3DRS_ZENABLE, FALSE);
    dev->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1);
  }
  // An image-layer quad of w x h at layer position (x, y) (top-left origin), as the layers
  // draw it: the world matrix moves it to (x + 0.5, targetHeight - h - y + 0.5); v = 0 at the
  // top.
  void DrawLayerQuad(float x, float y, float w, float h, float z = 0.0f, UINT targetHeight = 0) {
    float th = float(targetHeight ? targetHeight : height);
    D3DMATRIX world = Translation(x + 0.5f, th - h - y + 0.5f, 0);
    dev->SetTransform(D3DTS_WORLD, &world);
    QuadVertex v[4] = {{0, h, z, 0, 0}, {w, h, z, 1, 0}, {0, 0, z, 0, 1}, {w, 0, z, 1, 1}};
    EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(QuadVertex)), D3D_OK);
  }
  // The full-screen quad: identity world and view, D3DXMatrixOrthoLH(2, 2, 0, 1), z = 1.
  void DrawFullscreenQuad() {
    D3DMATRIX id = IdentityMatrix();
    D3DMATRIX proj = OrthoOffCenterLH(-1, 1, -1, 1, 0, 1);
    dev->SetTransform(D3DTS_WORLD, &id);
    dev->SetTransform(D3DTS_VIEW, &id);
    dev->SetTransform(D3DTS_PROJECTION, &proj);
    dev->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1);
    QuadVertex v[4] = {{-1, 1, 1, 0, 0}, {1, 1, 1, 1, 0}, {-1, -1, 1, 0, 1}, {1, -1, 1, 1, 1}};
    EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(QuadVertex)), D3D_OK);
  }
  // Stage 0 takes its texture, stage 1 multiplies that by its own texture, read with the
  // first set of coordinates.
  void TwoTextureStages() {
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE);
  dev->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  dev->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_CURRENT);
  dev->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 0);
  }
  void SolidColourStage(D3DCOLOR colour) {
    dev->SetTexture(0, nullptr);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
    dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
    dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    dev->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    dev->SetRenderState(D3DRS_TEXTUREFACTOR, colour);
  }
  // A DYNAMIC texture filled through LockRect: each texel the low bytes of its word, in
  // memory order (a 0xAARRGGBB word for A8R8G8B8 and X8R8G8B8, one byte for L8 and A8, a
  // 16-bit word for the 16-bit formats, 0x00RRGGBB for R8G8B8).
  IDirect3DTexture9* MakeTexture(UINT w, UINT h, D3DFORMAT format, const std::vector<DWORD>& texels) {
    size_t bytes = 4;
    switch (format) {
      case D3DFMT_L8:
      case D3DFMT_A8: bytes = 1; break;
      case D3DFMT_R5G6B5:
      case D3DFMT_X1R5G5B5:
      case D3DFMT_A1R5G5B5:
      case D3DFMT_A4R4G4B4:
      case D3DFMT_A8L8: bytes = 2; break;
      case D3DFMT_R8G8B8: bytes = 3; break;
      default: break;
    }
    IDirect3DTexture9* t = nullptr;
    EXPECT_EQ(dev->CreateTexture(w, h, 1, D3DUSAGE_DYNAMIC, format, D3DPOOL_DEFAULT, &t, nullptr), D3D_OK);
    if (!t) return nullptr;
    D3DLOCKED_RECT lr;
    EXPECT_EQ(t->LockRect(0, &lr, nullptr, 0), D3D_OK);
    for (UINT y = 0; y < h; ++y) {
      uint8_t* row = static_cast<uint8_t*>(lr.pBits) + size_t(y) * lr.Pitch;
      for (UINT x = 0; x < w; ++x)
        for (size_t b = 0; b < bytes; ++b) row[x * bytes + b] = uint8_t(texels[y * w + x] >> (8 * b));
    }
    EXPECT_EQ(t->UnlockRect(0), D3D_OK);
    return t;
  }

  IDirect3DDevice9* dev = nullptr;
  UINT width = 0, height = 0;
};
