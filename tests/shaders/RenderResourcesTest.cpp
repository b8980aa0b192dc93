// The shared render resources: the normalization cube map's texels, the glow chain's
// lifecycle, the eight programs and the fatal box when a resource cannot be made.
#include <d3dx9.h>
#include <windows.h>

#include <cmath>
#include <functional>
#include <string>

#include "../d3d9/DeviceFixture.h"
#include "../support/FatalPath.h"
#include "engine/render/RenderResources.h"
#include "engine/render/ShaderPrograms.h"

namespace {

DWORD Texel(IDirect3DCubeTexture9* cube, D3DCUBEMAP_FACES face, UINT x, UINT y) {
  D3DLOCKED_RECT locked = {};
  EXPECT_EQ(cube->LockRect(face, 0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
  // Pitch is in bytes and may exceed the width times four, so the row is reached through a byte
  // pointer and only then indexed as DWORDs.
  const DWORD value =
      reinterpret_cast<const DWORD*>(static_cast<const uint8_t*>(locked.pBits) + size_t(y) * locked.Pitch)[x];
  cube->UnlockRect(face, 0);
  return value;
}

using RenderResourcesTest = DeviceTest;

TEST_F(RenderResourcesTest, CubeMapTexelsPointAtThemselves) {
  IDirect3DCubeTexture9* cube = CreateNormalizationCubeMap(dev, 256, 1, D3DPOOL_MANAGED);
  ASSERT_NE(cube, nullptr);
  struct Case {
    D3DCUBEMAP_FACES face;
    UINT x, y;
    // Red, green and blue hold x, y and z as component * 127 + 127, rounded down: 0.577 gives
    // 200.3, stored as 200 (C8), and -0.577 gives 53.7, stored as 53 (35). Alpha is 0.
    DWORD expected;
  } cases[] = {
      {D3DCUBEMAP_FACE_POSITIVE_X, 0, 0, 0x00C8C8C8},      // (1, 1, 1) / sqrt 3
      {D3DCUBEMAP_FACE_POSITIVE_Z, 0, 0, 0x0035C8C8},      // (-1, 1, 1) / sqrt 3
      {D3DCUBEMAP_FACE_NEGATIVE_Z, 255, 255, 0x00353535},  // (-1, -1, -1) / sqrt 3
      {D3DCUBEMAP_FACE_POSITIVE_Y, 255, 255, 0x00C8C8C8},  // (1, 1, 1) / sqrt 3
  };
  for (const Case& c : cases)
    EXPECT_EQ(Texel(cube, c.face, c.x, c.y), c.expected) << "face " << c.face << " " << c.x << "," << c.y;

  // The byte 255 never occurs; every texel is a unit vector to within the packing.
  for (int face = 0; face < 6; ++face) {
    // Locks the face once for all its 65536 texels; Texel would lock and unlock for each of them.
    D3DLOCKED_RECT locked = {};
    ASSERT_EQ(cube->LockRect(D3DCUBEMAP_FACES(face), 0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    bool sawFF = false;
    double worst = 0;
    for (UINT y = 0; y < 256; ++y)
      for (UINT x = 0; x < 256; ++x) {
        const DWORD t = reinterpret_cast<const DWORD*>(static_cast<const uint8_t*>(locked.pBits) + size_t(y) * locked.Pitch)[x];
        const int bytes[3] = {R(t), G(t), B(t)};
        double len = 0;
        for (int b : bytes) {
          sawFF |= b == 255;
          // Undoes the packing: 0 becomes -1, 127 becomes 0 and 254 becomes 1. A byte of 255 would
          // stand for a component above 1.
          const double c = b / 127.0 - 1.0;
          len += c * c;
        }
        // Uses the same flag for a second rule, that alpha is 0, so a failure below can mean
        // either a byte of 255 or a nonzero alpha.
        sawFF |= A(t) != 0;
        worst = std::fmax(worst, std::fabs(std::sqrt(len) - 1.0));
      }
    cube->UnlockRect(D3DCUBEMAP_FACES(face), 0);
    EXPECT_FALSE(sawFF) << "face " << face;
    // Rounding down loses less than 1/127 per component, so the length can be off by at most sqrt
    // 3 / 127, about 0.014, which leaves a little room under 0.02.
    EXPECT_LT(worst, 0.02) << "face " << face;
  }
  cube->Release();
}

TEST_F(RenderResourcesTest, GlowChainIsMadeOnceAndReleasedToNull) {
  InitRenderResources(dev);
  ASSERT_NE(GlowDepthStencil, nullptr);
  // Plain copies without a reference of their own, kept to compare addresses after the second
  // init; they must not be used once the chain is released.
  IDirect3DTexture9* first[8];
  for (int i = 0; i < 8; ++i) {
    ASSERT_NE(GlowTargets[i], nullptr);
    first[i] = GlowTargets[i];
    D3DSURFACE_DESC desc = {};
    GlowTargets[i]->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Width, i == 0 ? 512u : 256u);
    EXPECT_EQ(desc.Height, i == 0 ? 512u : 256u);
    EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);
    EXPECT_EQ(desc.Usage, DWORD(D3DUSAGE_RENDERTARGET));
    EXPECT_EQ(GlowTargets[i]->GetLevelCount(), 1u);
  }
  IDirect3DSurface9* depth = GlowDepthStencil;
  D3DSURFACE_DESC depthDesc = {};
  depth->GetDesc(&depthDesc);
  EXPECT_EQ(depthDesc.Format, D3DFMT_D24S8);
  EXPECT_EQ(depthDesc.Width, 512u);

  VertexProgram* vertex[] = {&PPLVProgram, &PPLVSpotProgram, &PPLVEnvProgram, &SpriteProgram};
  PixelProgram* pixel[] = {&PPLPProgram, &PPLPNoTexProgram, &PPLPSpecularProgram, &PPLPEnvProgram};
  // Shader and constant table are checked as a pair, because a program needs both and the release
  // must clear both.
  for (VertexProgram* p : vertex) EXPECT_TRUE(p->shader && p->constants);
  for (PixelProgram* p : pixel) EXPECT_TRUE(p->shader && p->constants);
  ASSERT_NE(BumpVertexDecl, nullptr);
  ASSERT_NE(NormalizationCubeMap, nullptr);
  D3DVERTEXELEMENT9 elements[MAXD3DDECLLENGTH];
  // Goes in as the room in the array and comes back as the number of elements. The 7 includes the
  // end marker, so element 5 is the last real one.
  UINT count = MAXD3DDECLLENGTH;
  ASSERT_EQ(BumpVertexDecl->GetDeclaration(elements, &count), D3D_OK);
  ASSERT_EQ(count, 7u);
  EXPECT_EQ(elements[5].Offset, 52);
  EXPECT_EQ(elements[5].Usage, D3DDECLUSAGE_TEXCOORD);
  EXPECT_EQ(elements[5].UsageIndex, 3);

  // A second call compiles again but keeps the chain.
  InitRenderResources(dev);
  EXPECT_EQ(GlowDepthStencil, depth);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(GlowTargets[i], first[i]);
  // Only presence is checked here, not the address, since compiling again may produce a different
  // shader object.
  EXPECT_NE(PPLVProgram.shader, nullptr);

  ReleaseRenderResources();
  EXPECT_EQ(GlowDepthStencil, nullptr);
  for (IDirect3DTexture9* t : GlowTargets) EXPECT_EQ(t, nullptr);
  for (VertexProgram* p : vertex) EXPECT_TRUE(!p->shader && !p->constants);
  for (PixelProgram* p : pixel) EXPECT_TRUE(!p->shader && !p->constants);
  EXPECT_EQ(BumpVertexDecl, nullptr);
  EXPECT_EQ(NormalizationCubeMap, nullptr);
  ReleaseRenderResources();  // a second release finds nothing to free
}

TEST_F(RenderResourcesTest, ResourceThatCannotBeMadeEndsWithTheFatalBox) {
  // The undeclared identifier makes compilation fail and gives the compiler a distinctive word to
  // report, which the log check below looks for.
  const char kBroken[] = "float4 Main(float4 p : POSITION) : POSITION { return undefinedName; }";
  struct Case {
    // std::function lets lambdas of different types share one table; each body runs in a child
    // process because the fatal box ends the process it appears in.
    std::function<void()> body;
    const char* name;
    bool logged;  // the compiler's log reaches standard error
  } cases[] = {
      {[&] {
         // The name passed in is just the label for the message. The shared program of that name
         // is not touched, as the result would go to this local one.
         VertexProgram program;
         CompileVertexProgram(dev, "PPLVProgram", kBroken, nullptr, "Main", &program);
       },
       "PPLVProgram", true},
      {[&] {
         // Here the source is the real one and only the entry point does not exist, so the failure
         // comes from the lookup of the entry.
         PixelProgram program;
         CompilePixelProgram(dev, "PPLPEnvProgram", PerPixelPixelSource, "NoSuchEntry", &program);
       },
       "PPLPEnvProgram", false},
  };
  for (const Case& c : cases) {
    const ChildResult r = RunFatalPath(c.body);
    // The fatal path exits with code 0, so the code alone says little; the message with the
    // resource's name shows that the right failure was reached.
    EXPECT_EQ(r.exitCode, 0) << c.name;
    EXPECT_NE(r.stderrText.find(std::string("Error: Render resource creation failed: ") + c.name),
              std::string::npos)
        << r.stderrText;
    // A case with logged false makes no claim about the compiler's log; it does not require the
    // log to be empty.
    if (c.logged) {
      EXPECT_NE(r.stderrText.find("undefinedName"), std::string::npos) << r.stderrText;
    }
  }
}

}  // namespace
