// Direct3D 9's documented rules where GL's own differ: vertex and table fog depth, the fog
// factor from the specular alpha, points larger than a pixel, projected four-component
// coordinates, normals under a matrix without an inverse, flat shading's first vertex, Clear's
// rectangle arguments, generated mipmaps, two-sided stencil, and the values the layer refuses
// (an error, the old value kept, one line to standard error). Expected values are worked out
// from the documented formulas in each test.
#include "DeviceFixture.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace {

struct XyzVertex {
  float x, y, z;
};
struct ColourVertex {
  float x, y, z;
  D3DCOLOR diffuse;
};
struct SpecularVertex {
  float x, y, z;
  D3DCOLOR diffuse, specular;
};

int Grey(float f) { return int(f * 255.0f + 0.5f); }

class RulesTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    D3DMATRIX id = IdentityMatrix();
    dev->SetTransform(D3DTS_WORLD, &id);
    dev->SetTransform(D3DTS_VIEW, &id);
    dev->SetRenderState(D3DRS_ZENABLE, FALSE);
    dev->SetRenderState(D3DRS_LIGHTING, FALSE);
    dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  }
  // Stage 0 takes the vertex diffuse colour.
  void DiffuseStage() {
    dev->SetTexture(0, nullptr);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
  }
  // White through stage 0, fog of colour 0xFF0000: green then reads the fog factor.
  void WhiteUnderRedFog() {
    SolidColourStage(0xFFFFFFFF);
    dev->SetRenderState(D3DRS_FOGENABLE, TRUE);
    dev->SetRenderState(D3DRS_FOGCOLOR, 0xFFFF0000);
  }
  // A quad over the whole target from clip x -1..1, y -1..1 at depths zl (left) and zr (right)
  // under an orthographic projection of x, y -1..1 and z zn..zf.
  void OrthoQuad(float zl, float zr, float zn = 0.0f, float zf = 1.0f) {
    D3DMATRIX proj = OrthoOffCenterLH(-1, 1, -1, 1, zn, zf);
    dev->SetTransform(D3DTS_PROJECTION, &proj);
    dev->SetFVF(D3DFVF_XYZ);
    XyzVertex v[4] = {{-1, 1, zl}, {1, 1, zr}, {-1, -1, zl}, {1, -1, zr}};
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(XyzVertex)), D3D_OK);
  }
};

// ---- fog ----------------------------------------------------------------------------------

TEST_F(RulesTest, VertexFogTakesTheAbsoluteCameraDepth) {
  // Linear vertex fog, start 0, end 1: factor (1 - |z|) / 1, so z -0.5 behind the camera is
  // as fogged as z 0.5 in front.
  WhiteUnderRedFog();
  dev->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR);
  dev->SetRenderState(D3DRS_FOGSTART, F2DW(0.0f));
  dev->SetRenderState(D3DRS_FOGEND, F2DW(1.0f));
  struct Case {
    float z, factor;
  } cases[] = {{-0.5f, 0.5f}, {-0.25f, 0.75f}, {0.5f, 0.5f}, {-0.9f, 0.1f}};
  for (const Case& c : cases) {
    OrthoQuad(c.z, c.z, -1.0f, 1.0f);
    DWORD got = At(ReadBack(), width / 2, height / 2);
    EXPECT_EQ(R(got), 255) << c.z;
    EXPECT_NEAR(G(got), Grey(c.factor), 1) << c.z;
  }
  // The factor is per vertex, interpolated: from 0.5 at z -0.5 (left) to 1 at z 0 (right),
  // column c reads 0.5 + 0.5 c / width.
  OrthoQuad(-0.5f, 0.0f, -1.0f, 1.0f);
  EXPECT_NEAR(G(At(ReadBack(), width / 4, height / 2)), Grey(0.625f), 2);
}

TEST_F(RulesTest, TableFogIsComputedPerPixel) {
  WhiteUnderRedFog();
  dev->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_NONE);
  dev->SetRenderState(D3DRS_FOGSTART, F2DW(0.0f));
  dev->SetRenderState(D3DRS_FOGEND, F2DW(1.0f));
  dev->SetRenderState(D3DRS_FOGDENSITY, F2DW(1.0f));
  // Orthographic: the depth z (0..1). Pixel column c sits at z = c / width on a quad whose
  // depth runs 0..1 from left to right.
  struct Case {
    DWORD mode;
    float zl, zr;
    UINT column;
    float factor, density;
  } cases[] = {
      {D3DFOG_LINEAR, 0.1f, 0.1f, 32, 0.9f, 1.0f},
      {D3DFOG_EXP, 0.0f, 1.0f, 32, std::exp(-0.5f), 1.0f},            // not (1 + e^-1) / 2 = 0.68
      {D3DFOG_EXP2, 0.0f, 1.0f, 48, std::exp(-0.75f * 0.75f), 1.0f},  // not the corners' mix
      {D3DFOG_LINEAR, 0.0f, 1.0f, 16, 0.75f, 1.0f},
      {D3DFOG_EXP, 0.25f, 0.25f, 32, std::exp(-0.5f), 2.0f},          // e^-(density z)
      {D3DFOG_EXP2, 0.25f, 0.25f, 32, std::exp(-0.25f), 2.0f},        // e^-(density z)^2
  };
  for (const Case& c : cases) {
    dev->SetRenderState(D3DRS_FOGTABLEMODE, c.mode);
    dev->SetRenderState(D3DRS_FOGDENSITY, F2DW(c.density));
    OrthoQuad(c.zl, c.zr);
    EXPECT_NEAR(G(At(ReadBack(), c.column, height / 2)), Grey(c.factor), 1) << "mode " << c.mode;
  }
  // Perspective: the eye depth w, in the units of FOGSTART and FOGEND; range fog does not
  // apply. A quad at eye depth 5 under linear fog 0..10 is half fogged (its device depth,
  // 0.81 with near 1 and far 100, would leave 0.19).
  dev->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_LINEAR);
  dev->SetRenderState(D3DRS_FOGEND, F2DW(10.0f));
  dev->SetRenderState(D3DRS_RANGEFOGENABLE, TRUE);
  D3DMATRIX proj = PerspectiveFovLH(1.0f, float(width) / float(height), 1.0f, 100.0f);
  dev->SetTransform(D3DTS_PROJECTION, &proj);
  dev->SetFVF(D3DFVF_XYZ);
  XyzVertex v[4] = {{-10, 10, 5}, {10, 10, 5}, {-10, -10, 5}, {10, -10, 5}};
  dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(XyzVertex)), D3D_OK);
  auto p = ReadBack();
  EXPECT_NEAR(G(At(p, width / 2, height / 2)), Grey(0.5f), 1);
  EXPECT_NEAR(G(At(p, 2, 2)), Grey(0.5f), 1);  // off axis: depth, not distance
}

TEST_F(RulesTest, FogWithBothModesNoneTakesTheSpecularAlpha) {
  DiffuseStage();
  dev->SetRenderState(D3DRS_FOGENABLE, TRUE);
  dev->SetRenderState(D3DRS_FOGCOLOR, 0xFFFF0000);
  dev->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_NONE);
  dev->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_NONE);
  D3DMATRIX proj = OrthoOffCenterLH(-1, 1, -1, 1, 0, 1);
  dev->SetTransform(D3DTS_PROJECTION, &proj);
  dev->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_SPECULAR);
  // Specular alpha 0 on the left, 0xFF on the right, interpolated: column c has c / width.
  const D3DCOLOR w = 0xFFFFFFFF, s0 = 0x00000000, s1 = 0xFF000000;
  SpecularVertex v[4] = {{-1, 1, 0.5f, w, s0}, {1, 1, 0.5f, w, s1}, {-1, -1, 0.5f, w, s0}, {1, -1, 0.5f, w, s1}};
  dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(SpecularVertex)), D3D_OK);
  auto p = ReadBack();
  for (UINT column : {0u, 16u, 32u, 48u}) {
    EXPECT_EQ(R(At(p, column, 10)), 255) << column;
    EXPECT_NEAR(G(At(p, column, 10)), Grey(float(column) / float(width)), 2) << column;
  }
}

// ---- points -------------------------------------------------------------------------------

TEST_F(RulesTest, PointsWithoutSpritesAreSquaresOfTheirSize) {
  // A point at pixel (20, 20) of a 2D set-up (x to the right, y up from the bottom row).
  Setup2D();
  SolidColourStage(0xFFFFFFFF);
  struct PsizeVertex {
    float x, y, z, size;
  };
  const float x = 20.0f, y = float(height) - 20.0f, z = 0.5f;
  // The scale rule: size = viewport height * Si * sqrt(1 / (A + B De + C De^2)), De the
  // eye distance; with A = B = 0 and Si = 1 this gives 3 for C = (48 / 3)^2 / De^2.
  const float de2 = x * x + y * y + z * z;
  struct Case {
    const char* name;
    float size, min, max;
    bool perVertex, scale;
    int expected;  // pixels across
  } cases[] = {
      {"POINTSIZE", 5, 1, 64, false, false, 5},
      {"clamped by POINTSIZE_MAX", 9, 1, 3, false, false, 3},
      {"raised to POINTSIZE_MIN", 1, 7, 64, false, false, 7},
      {"size per vertex", 9, 1, 64, true, false, 3},
      {"scaled by distance", 1, 1, 64, false, true, 3},
      {"one pixel", 1, 1, 64, false, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dev->SetRenderState(D3DRS_POINTSIZE, F2DW(c.size));
    dev->SetRenderState(D3DRS_POINTSIZE_MIN, F2DW(c.min));
    dev->SetRenderState(D3DRS_POINTSIZE_MAX, F2DW(c.max));
    dev->SetRenderState(D3DRS_POINTSCALEENABLE, c.scale);
    dev->SetRenderState(D3DRS_POINTSCALE_A, F2DW(0.0f));
    dev->SetRenderState(D3DRS_POINTSCALE_B, F2DW(0.0f));
    dev->SetRenderState(D3DRS_POINTSCALE_C, F2DW(256.0f / de2));
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    if (c.perVertex) {
      dev->SetFVF(D3DFVF_XYZ | D3DFVF_PSIZE);
      PsizeVertex v = {x, y, z, 3.0f};
      ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_POINTLIST, 1, &v, sizeof(v)), D3D_OK);
    } else {
      dev->SetFVF(D3DFVF_XYZ);
      XyzVertex v = {x, y, z};
      ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_POINTLIST, 1, &v, sizeof(v)), D3D_OK);
    }
    auto p = ReadBack();
    int half = c.expected / 2;
    for (int d = -half - 1; d <= half + 1; ++d) {
      bool inside = d >= -half && d <= half;
      EXPECT_EQ(At(p, UINT(20 + d), 20), inside ? 0xFFFFFFFFu : 0xFF000000u) << "column offset " << d;
      EXPECT_EQ(At(p, 20, UINT(20 + d)), inside ? 0xFFFFFFFFu : 0xFF000000u) << "row offset " << d;
    }
  }
}

TEST_F(RulesTest, PointsKeepTheirVertexCoordinatesUnlessSpritesReplaceThem) {
  // A 2 x 1 texture, red then green, point-sampled. A point of size 9 whose vertex has u 0.75:
  // green all over; as a sprite, u runs 0..1 across it (red left, green right). Drawn
  // indexed from a vertex buffer, and from user memory (which then unsets stream 0).
  IDirect3DTexture9* t = MakeTexture(2, 1, D3DFMT_A8R8G8B8, {0xFFFF0000, 0xFF00FF00});
  Setup2D();
  dev->SetTexture(0, t);
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  dev->SetRenderState(D3DRS_POINTSIZE, F2DW(9.0f));
  QuadVertex points[2] = {{0, 0, 0, 0, 0}, {20, float(height) - 20, 0.5f, 0.75f, 0.5f}};
  IDirect3DVertexBuffer9* vb = nullptr;
  ASSERT_EQ(dev->CreateVertexBuffer(sizeof(points), 0, 0, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
  void* data = nullptr;
  vb->Lock(0, 0, &data, 0);
  std::memcpy(data, points, sizeof(points));
  vb->Unlock();
  IDirect3DIndexBuffer9* ib = nullptr;
  ASSERT_EQ(dev->CreateIndexBuffer(4, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr), D3D_OK);
  ib->Lock(0, 0, &data, 0);
  const uint16_t index[2] = {1, 0};
  std::memcpy(data, index, sizeof(index));
  ib->Unlock();
  for (int sprite = 0; sprite < 2; ++sprite) {
    for (int indexed = 0; indexed < 2; ++indexed) {
      SCOPED_TRACE(testing::Message() << (sprite ? "sprite" : "point") << (indexed ? ", indexed" : ", user memory"));
      dev->SetRenderState(D3DRS_POINTSPRITEENABLE, sprite);
      dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
      if (indexed) {
        dev->SetStreamSource(0, vb, 0, sizeof(QuadVertex));
        dev->SetIndices(ib);
        // Index 1 of the buffer names vertex 0 + base 1: the point at (20, 20).
        ASSERT_EQ(dev->DrawIndexedPrimitive(D3DPT_POINTLIST, 1, 0, 2, 1, 1), D3D_OK);
      } else {
        ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_POINTLIST, 1, &points[1], sizeof(QuadVertex)), D3D_OK);
        IDirect3DVertexBuffer9* bound = vb;
        UINT offset = 1, stride = 1;
        dev->GetStreamSource(0, &bound, &offset, &stride);
        EXPECT_EQ(bound, nullptr);
      }
      auto p = ReadBack();
      EXPECT_EQ(At(p, 17, 20), sprite ? 0xFFFF0000u : 0xFF00FF00u);
      EXPECT_EQ(At(p, 23, 20), 0xFF00FF00u);
      EXPECT_EQ(At(p, 25, 20), 0xFF000000u);
      EXPECT_EQ(At(p, 20, 15), 0xFF000000u);
    }
  }
  dev->SetRenderState(D3DRS_POINTSPRITEENABLE, FALSE);
  dev->SetStreamSource(0, nullptr, 0, 0);
  dev->SetIndices(nullptr);
  dev->SetTexture(0, nullptr);
  ib->Release();
  vb->Release();
  t->Release();
}

TEST_F(RulesTest, LinesDrawTheirLastPixelUnlessLastPixelIsOff) {
  // Horizontal lines along row 10 between pixel centres: from 10 to 20 (and on to 30 for the
  // strip). LASTPIXEL (on by default) draws the end pixel too.
  Setup2D();
  SolidColourStage(0xFFFFFFFF);
  D3DMATRIX world = IdentityMatrix();
  dev->SetTransform(D3DTS_WORLD, &world);
  dev->SetFVF(D3DFVF_XYZ);
  const float y = float(height) - 10;
  XyzVertex list[4] = {{10, y, 0}, {20, y, 0}, {30, y, 0}, {40, y, 0}};
  XyzVertex strip[3] = {{10, y, 0}, {20, y, 0}, {30, y, 0}};
  struct Case {
    D3DPRIMITIVETYPE type;
    BOOL lastPixel;
    const XyzVertex* v;
    UINT lines;
    UINT firstLit, lastLit;  // columns lit on row 10; the others in 5..45 stay black
  } cases[] = {
      {D3DPT_LINELIST, TRUE, list, 1, 10, 20},
      {D3DPT_LINELIST, FALSE, list, 1, 10, 19},
      {D3DPT_LINESTRIP, TRUE, strip, 2, 10, 30},
      {D3DPT_LINESTRIP, FALSE, strip, 2, 10, 29},
  };
  for (const Case& c : cases) {
    dev->SetRenderState(D3DRS_LASTPIXEL, c.lastPixel);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    ASSERT_EQ(dev->DrawPrimitiveUP(c.type, c.lines, c.v, sizeof(XyzVertex)), D3D_OK);
    auto p = ReadBack();
    for (UINT x = 5; x < 45; ++x)
      EXPECT_EQ(At(p, x, 10), x >= c.firstLit && x <= c.lastLit ? 0xFFFFFFFFu : 0xFF000000u)
          << "type " << c.type << " LASTPIXEL " << c.lastPixel << " column " << x;
  }
  // The second line of a list ends at 40.
  dev->SetRenderState(D3DRS_LASTPIXEL, TRUE);
  dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_LINELIST, 2, list, sizeof(XyzVertex)), D3D_OK);
  auto p = ReadBack();
  EXPECT_EQ(At(p, 40, 10), 0xFFFFFFFFu);
  EXPECT_EQ(At(p, 25, 10), 0xFF000000u);
}

// ---- texture coordinates and normals ----------------------------------------------------

TEST_F(RulesTest, ProjectedFlagAloneOnFourComponentsTransformsAndDivides) {
  // A 2 x 1 texture, red then green, point-sampled; every vertex carries (0.6, 0.5, 0, 2).
  // PROJECTED alone acts as COUNT4 | PROJECTED: u = (m11 * 0.6) / 2.
  IDirect3DTexture9* t = MakeTexture(2, 1, D3DFMT_A8R8G8B8, {0xFFFF0000, 0xFF00FF00});
  dev->SetTexture(0, t);
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  dev->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_PROJECTED);
  D3DMATRIX proj = OrthoOffCenterLH(-1, 1, -1, 1, 0, 1);
  dev->SetTransform(D3DTS_PROJECTION, &proj);
  dev->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE4(0));
  struct V {
    float x, y, z, u, v, r, q;
  } v[4] = {{-1, 1, 0.5f, 0.6f, 0.5f, 0, 2}, {1, 1, 0.5f, 0.6f, 0.5f, 0, 2},
            {-1, -1, 0.5f, 0.6f, 0.5f, 0, 2}, {1, -1, 0.5f, 0.6f, 0.5f, 0, 2}};
  struct Case {
    float m11;
    DWORD expected;
  } cases[] = {{1.0f, 0xFFFF0000}, {3.0f, 0xFF00FF00}};  // u 0.3 and 0.9 (untransformed 0.6: green)
  for (const Case& c : cases) {
    D3DMATRIX m = IdentityMatrix();
    m._11 = c.m11;
    dev->SetTransform(D3DTS_TEXTURE0, &m);
    ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(V)), D3D_OK);
    EXPECT_EQ(At(ReadBack(), width / 2, height / 2), c.expected) << c.m11;
  }
  dev->SetTexture(0, nullptr);
  t->Release();
}

TEST_F(RulesTest, NormalsUnderAMatrixWithoutAnInverseAreTransformedByIt) {
  // World rows (1,0,1,0) (0,1,0,0) (1,0,1,0) (0,0,0.5,1): the 3x3 part is singular. The
  // normal (0,0,-1) becomes (0,0,-1) * M = (-1, 0, -1); the default light (white, along +z)
  // gives N.L = 1 with the vertex's white diffuse (COLORVERTEX, the default sources).
  D3DMATRIX world = IdentityMatrix();
  world._13 = 1.0f;
  world._31 = 1.0f;
  world._43 = 0.5f;
  dev->SetTransform(D3DTS_WORLD, &world);
  D3DMATRIX proj = OrthoOffCenterLH(-1, 1, -1, 1, 0, 2);
  dev->SetTransform(D3DTS_PROJECTION, &proj);
  dev->SetRenderState(D3DRS_LIGHTING, TRUE);
  dev->LightEnable(0, TRUE);
  DiffuseStage();
  struct V {
    float x, y, z, nx, ny, nz;
    D3DCOLOR diffuse;
  } v[4] = {{-0.3f, 0.3f, 0, 0, 0, -1, 0xFFFFFFFF}, {0.3f, 0.3f, 0, 0, 0, -1, 0xFFFFFFFF},
            {-0.3f, -0.3f, 0, 0, 0, -1, 0xFFFFFFFF}, {0.3f, -0.3f, 0, 0, 0, -1, 0xFFFFFFFF}};
  dev->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE);
  dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(V)), D3D_OK);
  EXPECT_EQ(At(ReadBack(), width / 2, height / 2), 0xFFFFFFFFu);
  dev->LightEnable(0, FALSE);
}

TEST_F(RulesTest, LightingUnderAProjectiveWorldMatrixIsRefused) {
  D3DMATRIX world = IdentityMatrix();
  world._34 = 0.5f;
  dev->SetTransform(D3DTS_WORLD, &world);
  D3DMATRIX proj = OrthoOffCenterLH(-1, 1, -1, 1, 0, 2);
  dev->SetTransform(D3DTS_PROJECTION, &proj);
  dev->SetFVF(D3DFVF_XYZ);
  XyzVertex v[3] = {{-1, -1, 0.5f}, {-1, 1, 0.5f}, {1, 1, 0.5f}};
  dev->SetRenderState(D3DRS_LIGHTING, TRUE);
  testing::internal::CaptureStderr();
  EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(XyzVertex)), D3DERR_INVALIDCALL);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("not affine"), std::string::npos) << err;
  dev->SetRenderState(D3DRS_LIGHTING, FALSE);
  EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(XyzVertex)), D3D_OK);
}

// ---- rasterisation ------------------------------------------------------------------------

TEST_F(RulesTest, FlatShadingTakesEachTrianglesFirstVertex) {
  DiffuseStage();
  dev->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);
  D3DMATRIX proj = OrthoOffCenterLH(-1, 1, -1, 1, 0, 1);
  dev->SetTransform(D3DTS_PROJECTION, &proj);
  dev->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
  const D3DCOLOR c0 = 0xFFFF0000, c1 = 0xFF00FF00, c2 = 0xFF0000FF, c3 = 0xFFFFFF00;
  // Probes near the top-left and bottom-right corners of the target.
  struct Case {
    const char* name;
    D3DPRIMITIVETYPE type;
    ColourVertex v[4];
    DWORD topLeft, bottomRight;
  } cases[] = {
      // Strip (TL, TR, BL, BR): triangles (v0 v1 v2) and (v1 v2 v3) by their first vertex.
      {"strip", D3DPT_TRIANGLESTRIP, {{-1, 1, 0.5f, c0}, {1, 1, 0.5f, c1}, {-1, -1, 0.5f, c2}, {1, -1, 0.5f, c3}}, c0, c1},
      // Fan (TR, TL, BL, BR): triangles (v1 v2 v0) and (v2 v3 v0): the first is v1, then v2.
      {"fan", D3DPT_TRIANGLEFAN, {{1, 1, 0.5f, c0}, {-1, 1, 0.5f, c1}, {-1, -1, 0.5f, c2}, {1, -1, 0.5f, c3}}, c1, c2},
  };
  for (const Case& c : cases) {
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    ASSERT_EQ(dev->DrawPrimitiveUP(c.type, 2, c.v, sizeof(ColourVertex)), D3D_OK);
    auto p = ReadBack();
    EXPECT_EQ(At(p, 4, 4), c.topLeft) << c.name;
    EXPECT_EQ(At(p, width - 5, height - 5), c.bottomRight) << c.name;
  }
  // Gouraud again interpolates.
  dev->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
  ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, cases[0].v, sizeof(ColourVertex)), D3D_OK);
  DWORD mid = At(ReadBack(), width / 2, height / 2);
  EXPECT_GT(G(mid), 0);
  EXPECT_GT(B(mid), 0);
}

TEST_F(RulesTest, ClearRectangleArguments) {
  // A count of 0 with an array clears nothing; a count with no array clears everything.
  D3DRECT r = {0, 0, 4, 4};
  struct Case {
    DWORD count;
    const D3DRECT* rects;
    DWORD atCorner, atCentre;
  } cases[] = {
      {0, &r, 0xFF102030, 0xFF102030},
      {1, nullptr, 0xFF00FF00, 0xFF00FF00},
      {1, &r, 0xFF00FF00, 0xFF102030},
  };
  for (const Case& c : cases) {
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF102030, 1.0f, 0);
    EXPECT_EQ(dev->Clear(c.count, c.rects, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0), D3D_OK);
    auto p = ReadBack();
    EXPECT_EQ(At(p, 1, 1), c.atCorner) << c.count << (c.rects ? " with rectangles" : " without");
    EXPECT_EQ(At(p, width / 2, height / 2), c.atCentre) << c.count << (c.rects ? " with rectangles" : " without");
  }
}

TEST_F(RulesTest, TwoSidedStencilAppliesTheCcwStatesToCounterClockwiseTriangles) {
  IDirect3DSurface9* depth = nullptr;
  ASSERT_EQ(dev->CreateDepthStencilSurface(width, height, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, FALSE, &depth, nullptr),
            D3D_OK);
  dev->SetDepthStencilSurface(depth);
  Setup2D();
  SolidColourStage(0xFFFFFFFF);
  dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_STENCIL, 0xFF000000, 1.0f, 3);
  dev->SetRenderState(D3DRS_STENCILENABLE, TRUE);
  dev->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
  dev->SetRenderState(D3DRS_STENCILREF, 5);
  dev->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_REPLACE);
  ASSERT_EQ(dev->SetRenderState(D3DRS_TWOSIDEDSTENCILMODE, TRUE), D3D_OK);
  dev->SetRenderState(D3DRS_CCW_STENCILFUNC, D3DCMP_ALWAYS);
  dev->SetRenderState(D3DRS_CCW_STENCILPASS, D3DSTENCILOP_ZERO);
  // The layer quad is clockwise on screen (stencil 5 on the left); its mirror order on the
  // right is counter-clockwise (stencil 0).
  const float h = float(height), w = float(width) / 2;
  DrawLayerQuad(0, 0, w, h);
  D3DMATRIX world = Translation(w + 0.5f, 0.5f, 0);
  dev->SetTransform(D3DTS_WORLD, &world);
  QuadVertex ccw[4] = {{w, h, 0, 0, 0}, {0, h, 0, 0, 0}, {w, 0, 0, 0, 0}, {0, 0, 0, 0, 0}};
  ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, ccw, sizeof(QuadVertex)), D3D_OK);
  // Read the stencil back by colour: one-sided EQUAL passes.
  dev->SetRenderState(D3DRS_TWOSIDEDSTENCILMODE, FALSE);
  dev->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
  dev->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
  const struct {
    DWORD ref;
    D3DCOLOR colour;
  } marks[] = {{5, 0xFFFF0000}, {0, 0xFF00FF00}};
  for (const auto& m : marks) {
    dev->SetRenderState(D3DRS_STENCILREF, m.ref);
    SolidColourStage(m.colour);
    DrawLayerQuad(0, 0, float(width), h);
  }
  auto p = ReadBack();
  EXPECT_EQ(At(p, 4, height / 2), 0xFFFF0000u);
  EXPECT_EQ(At(p, width - 4, height / 2), 0xFF00FF00u);
  dev->SetRenderState(D3DRS_STENCILENABLE, FALSE);
  dev->SetDepthStencilSurface(nullptr);
  depth->Release();
}

TEST_F(RulesTest, DepthBiasIsAddedToEachPixelsDepth) {
  // A red quad, then a green one 0.001 deeper with LESSEQUAL: the second shows where its bias,
  // DEPTHBIAS + SLOPESCALEDEPTHBIAS x the largest depth slope, brings it in front. Both quads
  // run from depth 0.4 (left) to 0.6 (right): a slope of 0.2 / 64 per pixel.
  dev->SetRenderState(D3DRS_ZENABLE, TRUE);
  dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
  const float slope = 0.2f / float(width);
  struct Case {
    float bias, slopeScale;
    bool greenShows;
  } cases[] = {
      {0.0f, 0.0f, false},
      {-0.002f, 0.0f, true},
      {-0.0005f, 0.0f, false},
      {0.0f, -0.002f / slope, true},   // -0.002 from the slope alone
      {0.0f, -0.0005f / slope, false},
      {-0.0006f, -0.0006f / slope, true},  // the two add
  };
  D3DMATRIX proj = OrthoOffCenterLH(-1, 1, -1, 1, 0, 1);
  dev->SetTransform(D3DTS_PROJECTION, &proj);
  dev->SetFVF(D3DFVF_XYZ);
  for (const Case& c : cases) {
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    dev->SetRenderState(D3DRS_DEPTHBIAS, F2DW(0.0f));
    dev->SetRenderState(D3DRS_SLOPESCALEDEPTHBIAS, F2DW(0.0f));
    SolidColourStage(0xFFFF0000);
    XyzVertex red[4] = {{-1, 1, 0.4f}, {1, 1, 0.6f}, {-1, -1, 0.4f}, {1, -1, 0.6f}};
    ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, red, sizeof(XyzVertex)), D3D_OK);
    ASSERT_EQ(dev->SetRenderState(D3DRS_DEPTHBIAS, F2DW(c.bias)), D3D_OK);
    ASSERT_EQ(dev->SetRenderState(D3DRS_SLOPESCALEDEPTHBIAS, F2DW(c.slopeScale)), D3D_OK);
    SolidColourStage(0xFF00FF00);
    XyzVertex green[4] = {{-1, 1, 0.401f}, {1, 1, 0.601f}, {-1, -1, 0.401f}, {1, -1, 0.601f}};
    ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, green, sizeof(XyzVertex)), D3D_OK);
    EXPECT_EQ(At(ReadBack(), width / 2, height / 2), c.greenShows ? 0xFF00FF00u : 0xFFFF0000u)
        << "bias " << c.bias << " slope scale " << c.slopeScale;
  }
  dev->SetRenderState(D3DRS_DEPTHBIAS, 0);
  dev->SetRenderState(D3DRS_SLOPESCALEDEPTHBIAS, 0);
}

TEST_F(RulesTest, AutoGeneratedMipmapsFollowLevelZero) {
  // A 4 x 4 texture drawn into one pixel samples its 1 x 1 level (LOD 2) with point mip
  // filtering: the level made from level 0, not black.
  auto sampleSmallest = [&](IDirect3DBaseTexture9* t) {
    DWORD result = 0;
    IDirect3DSurface9* bb = nullptr;
    dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb);
    dev->SetRenderTarget(0, bb);
    bb->Release();
    Setup2D();
    dev->SetTexture(0, t);
    dev->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_POINT);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    DrawLayerQuad(10, 10, 1, 1);  // covers pixel (11, 10): layers sit half a pixel right
    result = At(ReadBack(), 11, 10);
    dev->SetTexture(0, nullptr);
    return result;
  };
  IDirect3DTexture9* t = nullptr;
  ASSERT_EQ(dev->CreateTexture(4, 4, 0, D3DUSAGE_AUTOGENMIPMAP, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
  EXPECT_EQ(t->GetLevelCount(), 1u);  // the lower levels are not the caller's
  D3DLOCKED_RECT lr;
  EXPECT_EQ(t->LockRect(1, &lr, nullptr, 0), D3DERR_INVALIDCALL);
  ASSERT_EQ(t->LockRect(0, &lr, nullptr, 0), D3D_OK);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) reinterpret_cast<DWORD*>(static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch)[x] = 0xFFFF0000;
  ASSERT_EQ(t->UnlockRect(0), D3D_OK);
  EXPECT_EQ(sampleSmallest(t), 0xFFFF0000u);
  t->Release();

  // A render target: drawn into, then sampled.
  IDirect3DTexture9* target = nullptr;
  ASSERT_EQ(dev->CreateTexture(4, 4, 0, D3DUSAGE_RENDERTARGET | D3DUSAGE_AUTOGENMIPMAP, D3DFMT_X8R8G8B8,
                               D3DPOOL_DEFAULT, &target, nullptr),
            D3D_OK);
  EXPECT_EQ(target->GetLevelCount(), 1u);
  for (D3DCOLOR colour : {0xFF00FF00u, 0xFF0000FFu}) {
    IDirect3DSurface9* level = nullptr;
    target->GetSurfaceLevel(0, &level);
    dev->SetRenderTarget(0, level);
    level->Release();
    SolidColourStage(colour);
    DrawFullscreenQuad();
    EXPECT_EQ(sampleSmallest(target), colour);
  }
  target->Release();
}

// ---- refused values -----------------------------------------------------------------------

TEST_F(RulesTest, ValuesTheLayerDoesNotReproduceAreRefusedAndKept) {
  struct Case {
    const char* name;
    int kind;  // 0 render state, 1 stage state, 2 sampler state
    DWORD state, value;
  } cases[] = {
      {"w-buffer", 0, D3DRS_ZENABLE, D3DZB_USEW},
      {"Phong shading", 0, D3DRS_SHADEMODE, D3DSHADE_PHONG},
      {"vertex blending", 0, D3DRS_VERTEXBLEND, 1},
      {"indexed vertex blending", 0, D3DRS_INDEXEDVERTEXBLENDENABLE, TRUE},
      {"sRGB writes", 0, D3DRS_SRGBWRITEENABLE, TRUE},
      {"antialiased lines", 0, D3DRS_ANTIALIASEDLINEENABLE, TRUE},
      {"cylindrical wrap", 0, D3DRS_WRAP0, 1},
      {"cylindrical wrap 15", 0, D3DRS_WRAP15, 3},
      {"premodulate", 1, D3DTSS_COLOROP, D3DTOP_PREMODULATE},
      {"bump mapping", 1, D3DTSS_COLOROP, D3DTOP_BUMPENVMAP},
      {"bump mapping with luminance", 1, D3DTSS_ALPHAOP, D3DTOP_BUMPENVMAPLUMINANCE},
      {"sphere map", 1, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_SPHEREMAP},
      {"sRGB textures", 2, D3DSAMP_SRGBTEXTURE, TRUE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DWORD before = 0, after = 0;
    HRESULT hr;
    testing::internal::CaptureStderr();
    if (c.kind == 0) {
      dev->GetRenderState(D3DRENDERSTATETYPE(c.state), &before);
      hr = dev->SetRenderState(D3DRENDERSTATETYPE(c.state), c.value);
      dev->GetRenderState(D3DRENDERSTATETYPE(c.state), &after);
    } else if (c.kind == 1) {
      dev->GetTextureStageState(0, D3DTEXTURESTAGESTATETYPE(c.state), &before);
      hr = dev->SetTextureStageState(0, D3DTEXTURESTAGESTATETYPE(c.state), c.value);
      dev->GetTextureStageState(0, D3DTEXTURESTAGESTATETYPE(c.state), &after);
    } else {
      dev->GetSamplerState(0, D3DSAMPLERSTATETYPE(c.state), &before);
      hr = dev->SetSamplerState(0, D3DSAMPLERSTATETYPE(c.state), c.value);
      dev->GetSamplerState(0, D3DSAMPLERSTATETYPE(c.state), &after);
    }
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(hr, D3DERR_INVALIDCALL);
    EXPECT_EQ(after, before);
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  }
  // Vertex formats with pretransformed, four-component or blended positions.
  for (DWORD fvf : {DWORD(D3DFVF_XYZRHW), DWORD(D3DFVF_XYZW), DWORD(D3DFVF_XYZB1), DWORD(D3DFVF_XYZB4 | D3DFVF_NORMAL)}) {
    dev->SetFVF(D3DFVF_XYZ);
    testing::internal::CaptureStderr();
    EXPECT_EQ(dev->SetFVF(fvf), D3DERR_INVALIDCALL) << fvf;
    std::string err = testing::internal::GetCapturedStderr();
    DWORD now = 0;
    dev->GetFVF(&now);
    EXPECT_EQ(now, DWORD(D3DFVF_XYZ)) << fvf;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  }
  // A declaration with a pretransformed position.
  const D3DVERTEXELEMENT9 pretransformed[] = {
      {0, 0, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITIONT, 0}, D3DDECL_END()};
  IDirect3DVertexDeclaration9* decl = nullptr;
  testing::internal::CaptureStderr();
  EXPECT_EQ(dev->CreateVertexDeclaration(pretransformed, &decl), D3DERR_INVALIDCALL);
  std::string declErr = testing::internal::GetCapturedStderr();
  EXPECT_EQ(decl, nullptr);
  EXPECT_EQ(std::count(declErr.begin(), declErr.end(), '\n'), 1) << declErr;
  // A ninth enabled light (MaxActiveLights is 8), and Present of a part of the picture.
  for (DWORD i = 0; i < 8; ++i) EXPECT_EQ(dev->LightEnable(i, TRUE), D3D_OK);
  testing::internal::CaptureStderr();
  EXPECT_EQ(dev->LightEnable(8, TRUE), D3DERR_INVALIDCALL);
  BOOL on = TRUE;
  EXPECT_EQ(dev->GetLightEnable(8, &on), D3DERR_INVALIDCALL);  // still never set
  RECT part = {0, 0, 8, 8};
  EXPECT_EQ(dev->Present(&part, nullptr, nullptr, nullptr), D3DERR_INVALIDCALL);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << err;
  EXPECT_EQ(dev->LightEnable(0, FALSE), D3D_OK);
  EXPECT_EQ(dev->LightEnable(8, TRUE), D3D_OK);
  EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  for (DWORD i = 1; i <= 8; ++i) dev->LightEnable(i, FALSE);
  // Their neutral values are the defaults, taken as they are.
  EXPECT_EQ(dev->SetRenderState(D3DRS_VERTEXBLEND, 0), D3D_OK);
  EXPECT_EQ(dev->SetSamplerState(0, D3DSAMP_SRGBTEXTURE, FALSE), D3D_OK);
}

TEST_F(RulesTest, MirrorOnceMirrorsOneRepeatThenClamps) {
  // Two texels, red then green, point-sampled: the coordinate's absolute value, clamped.
  IDirect3DTexture9* t = MakeTexture(2, 1, D3DFMT_A8R8G8B8, {0xFFFF0000, 0xFF00FF00});
  HRESULT hr = dev->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_MIRRORONCE);
  if (hr == D3DERR_INVALIDCALL) {
    DWORD now = 0;
    dev->GetSamplerState(0, D3DSAMP_ADDRESSU, &now);
    EXPECT_EQ(now, DWORD(D3DTADDRESS_WRAP));  // refused where the driver has no such mode
  } else {
    ASSERT_EQ(hr, D3D_OK);
    dev->SetTexture(0, t);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    D3DMATRIX proj = OrthoOffCenterLH(-1, 1, -1, 1, 0, 1);
    dev->SetTransform(D3DTS_PROJECTION, &proj);
    dev->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1);
    for (float u : {-0.75f, -2.75f}) {
      QuadVertex v[4] = {{-1, 1, 0.5f, u, 0.5f}, {1, 1, 0.5f, u, 0.5f}, {-1, -1, 0.5f, u, 0.5f}, {1, -1, 0.5f, u, 0.5f}};
      ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(QuadVertex)), D3D_OK);
      // -0.75 mirrors to 0.75 (clamping would read red); -2.75 mirrors to 2.75, clamped to the
      // edge at 1.
      EXPECT_EQ(At(ReadBack(), width / 2, height / 2), 0xFF00FF00u) << u;
    }
    dev->SetTexture(0, nullptr);
  }
  t->Release();
}

}  // namespace
