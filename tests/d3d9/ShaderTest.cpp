// The programmable path: code buffers (GLSL with its reflection, written by hand here in the
// compiler's interface) as vertex and pixel shaders, the constant registers copied into each
// stage's uniform block, the epilogues the device adds (colour and fog clamping, fog blend,
// output range, clip-space conventions) and the pairing of a compiled stage with a generated
// fixed-function one.
#include <ShaderBlob.h>

#include "DeviceFixture.h"

namespace {

std::string VaryingOutputs() {
  std::string s;
  for (int i = 0; i < shaderblob::kVarCount; ++i) s += std::string("out vec4 ") + shaderblob::VaryingName(i) + ";\n";
  return s;
}

std::string DefaultOutputs(uint32_t written) {
  std::string s;
  for (int i = 0; i < shaderblob::kVarCount; ++i)
    if (!(written & (1u << i))) s += std::string("  ") + shaderblob::VaryingName(i) + " = vec4(0.0, 0.0, 0.0, 1.0);\n";
  return s;
}

// A vertex shader whose clip position is the position times the matrix in registers c0..c3
// (one row of the transposed matrix a register, as m4x4 reads them), COLOR0 from c4, FOG
// from c5.x, TEXCOORD0 from the vertex.
std::vector<uint32_t> VertexBlob(const std::string& positionExpression = "") {
  shaderblob::Blob b;
  b.stage = shaderblob::Stage::Vertex;
  b.glsl = "#version 330 core\n"
           "layout(location = 0) in vec3 d3d_a0;\n"
           "layout(location = 8) in vec2 d3d_a8;\n"
           "layout(std140) uniform d3d_VSConstants { vec4 vc[6]; };\n" +
           VaryingOutputs() +
           "void d3d_main() {\n"
           "  vec4 p = vec4(d3d_a0, 1.0);\n" +
           (positionExpression.empty()
                ? std::string("  gl_Position = vec4(dot(p, vc[0]), dot(p, vc[1]), dot(p, vc[2]), dot(p, vc[3]));\n")
                : positionExpression) +
           "  v_Color0 = vc[4];\n"
           "  v_Fog = vec4(vc[5].x);\n"
           "  v_TexCoord0 = vec4(d3d_a8, 0.0, 1.0);\n" +
           DefaultOutputs(1u | 1u << shaderblob::kVarFog | 1u << shaderblob::kVarTexCoord0) + "}\n";
  b.blockName = "d3d_VSConstants";
  b.blockSize = 96;
  shaderblob::Constant c;
  c.name = "vc";
  c.reg = 0;
  c.regCount = 6;
  c.elements = 6;
  b.constants.push_back(c);
  b.attributes = 1u | 1u << shaderblob::kAttrTexCoord0;
  b.varyings = 1u | 1u << shaderblob::kVarFog | 1u << shaderblob::kVarTexCoord0;
  b.outputsClipPosition = true;
  return shaderblob::Serialize(b);
}

// A pixel shader: COLOR0 x c0 x 2 + the texture of stage 1 at (0.5, 0.5) x c1.
std::vector<uint32_t> PixelBlob() {
  shaderblob::Blob b;
  b.stage = shaderblob::Stage::Pixel;
  b.glsl = "#version 330 core\n"
           "in vec4 v_Color0;\n"
           "layout(std140) uniform d3d_PSConstants { vec4 pc[2]; };\n"
           "uniform sampler2D d3d_s1;\n"
           "layout(location = 0) out vec4 d3d_FragColor;\n"
           "void d3d_main() {\n"
           "  d3d_FragColor = v_Color0 * pc[0] * 2.0 + texture(d3d_s1, vec2(0.5)) * pc[1];\n"
           "}\n";
  b.blockName = "d3d_PSConstants";
  b.blockSize = 32;
  shaderblob::Constant c;
  c.name = "pc";
  c.regCount = 2;
  c.elements = 2;
  b.constants.push_back(c);
  shaderblob::Sampler s;
  s.name = "Texture";
  s.glslName = "d3d_s1";
  s.stage = 1;
  b.samplers.push_back(s);
  b.varyings = 1;
  return shaderblob::Serialize(b);
}

class ShaderTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    ASSERT_EQ(dev->CreateVertexShader(reinterpret_cast<const DWORD*>(VertexBlob().data()), &vs), D3D_OK);
    ASSERT_EQ(dev->CreatePixelShader(reinterpret_cast<const DWORD*>(PixelBlob().data()), &ps), D3D_OK);
    SetIdentityRows();
    dev->SetRenderState(D3DRS_ZENABLE, FALSE);
    dev->SetRenderState(D3DRS_LIGHTING, FALSE);
  }
  void TearDown() override {
    dev->SetVertexShader(nullptr);
    dev->SetPixelShader(nullptr);
    if (vs) vs->Release();
    if (ps) ps->Release();
    DeviceTest::TearDown();
  }
  void SetIdentityRows() {
    const float rows[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    dev->SetVertexShaderConstantF(0, rows, 4);
  }
  void VsConstant(UINT reg, float x, float y, float z, float w) {
    const float v[4] = {x, y, z, w};
    dev->SetVertexShaderConstantF(reg, v, 1);
  }
  void PsConstant(UINT reg, float x, float y, float z, float w) {
    const float v[4] = {x, y, z, w};
    dev->SetPixelShaderConstantF(reg, v, 1);
  }
  // A quad in clip space over [x0, x1] x [y0, y1] at depth z, with uv 0..1.
  void DrawClipQuad(float x0, float y0, float x1, float y1, float z = 0.5f) {
    dev->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1);
    QuadVertex v[4] = {{x0, y1, z, 0, 0}, {x1, y1, z, 1, 0}, {x0, y0, z, 0, 1}, {x1, y0, z, 1, 1}};
    EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(QuadVertex)), D3D_OK);
  }
  IDirect3DVertexShader9* vs = nullptr;
  IDirect3DPixelShader9* ps = nullptr;
};

TEST_F(ShaderTest, ConstantsReachBothStagesAndColourIsClampedBeforeThePixelStage) {
  IDirect3DTexture9* t = MakeTexture(2, 2, D3DFMT_A8R8G8B8, std::vector<DWORD>(4, 0xFF0000FF));
  dev->SetTexture(1, t);
  dev->SetVertexShader(vs);
  dev->SetPixelShader(ps);
  struct Case {
    float colour[4];  // c4 of the vertex stage
    float scale[4];   // c0 of the pixel stage
    float tex[4];     // c1 of the pixel stage
    DWORD expected;
  } cases[] = {
      {{2.0f, 0.5f, 0, 1}, {0.25f, 0.25f, 0.25f, 1}, {0, 0, 0, 0}, 0xFF804000},  // 2 arrives as 1
      {{1.0f, 0.5f, 0, 1}, {1, 1, 1, 1}, {0, 0, 0, 0}, 0xFFFFFF00},              // output clamped to 1
      {{0, 0, 0, 1}, {0, 0, 0, 0.5f}, {0.5f, 0.5f, 0.5f, 0}, 0xFF000080},        // stage 1's texture
      {{-1.0f, 0.25f, 0, 1}, {1, 1, 1, 1}, {0, 0, 0, 0}, 0xFF008000},            // negative arrives as 0
  };
  for (const Case& c : cases) {
    VsConstant(4, c.colour[0], c.colour[1], c.colour[2], c.colour[3]);
    PsConstant(0, c.scale[0], c.scale[1], c.scale[2], c.scale[3]);
    PsConstant(1, c.tex[0], c.tex[1], c.tex[2], c.tex[3]);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF123456, 1.0f, 0);
    DrawClipQuad(-1, -1, 1, 1);
    EXPECT_COLOR_NEAR(At(ReadBack(), width / 2, height / 2), c.expected, 1);
  }
  // Top-left quadrant in clip space lands at the top left of the target.
  VsConstant(4, 1, 1, 1, 1);
  PsConstant(0, 1, 1, 1, 1);
  dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  DrawClipQuad(-1, 0, 0, 1);
  auto p = ReadBack();
  EXPECT_EQ(At(p, 3, 3), 0xFFFFFFFFu);
  EXPECT_EQ(At(p, width - 3, 3), 0xFF000000u);
  EXPECT_EQ(At(p, 3, height - 3), 0xFF000000u);
  t->Release();
}

TEST_F(ShaderTest, VertexShaderWithTheFixedFunctionCascadeAndFog) {
  // The sprite clouds: compiled vertex stage, stage 0 MODULATE texture x diffuse, fog from
  // the shader's FOG output blended after the cascade.
  IDirect3DTexture9* t = MakeTexture(2, 2, D3DFMT_A8R8G8B8, std::vector<DWORD>(4, 0xFF808080));
  dev->SetTexture(0, t);
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  dev->SetVertexShader(vs);
  VsConstant(4, 1.0f, 1.0f, 0.5f, 1.0f);
  struct Case {
    bool fog;
    float factor;
    DWORD expected;
  } cases[] = {
      {false, 0.2f, 0xFF808040},
      {true, 1.0f, 0xFF808040},
      {true, 500.0f / 600.0f, 0xFF959535},  // 0.8333 x (128, 128, 64) + 0.1667 x (255, 255, 0)
      {true, 3.0f, 0xFF808040},              // clamped to 1 before interpolation
  };
  dev->SetRenderState(D3DRS_FOGCOLOR, 0xFFFFFF00);
  for (const Case& c : cases) {
    dev->SetRenderState(D3DRS_FOGENABLE, c.fog);
    VsConstant(5, c.factor, 0, 0, 0);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    DrawClipQuad(-1, -1, 1, 1);
    SCOPED_TRACE(testing::Message() << "fog " << c.fog << " factor " << c.factor);
    EXPECT_COLOR_NEAR(At(ReadBack(), width / 2, height / 2), c.expected, 1);
  }
  t->Release();
}

TEST_F(ShaderTest, PixelShaderAfterFixedFunctionVerticesAndItsFogVariant) {
  // Fixed-function vertices (diffuse from the vertex) into the compiled pixel stage.
  struct ColourVertex {
    float x, y, z;
    D3DCOLOR c;
  };
  dev->SetPixelShader(ps);
  PsConstant(0, 0.5f, 0.5f, 0.5f, 0.5f);
  PsConstant(1, 0, 0, 0, 0);
  D3DMATRIX id = IdentityMatrix();
  dev->SetTransform(D3DTS_WORLD, &id);
  dev->SetTransform(D3DTS_VIEW, &id);
  D3DMATRIX proj = OrthoOffCenterLH(-1, 1, -1, 1, 0, 1);
  dev->SetTransform(D3DTS_PROJECTION, &proj);
  dev->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
  ColourVertex v[4] = {{-1, 1, 0.5f, 0xFF4080C0}, {1, 1, 0.5f, 0xFF4080C0}, {-1, -1, 0.5f, 0xFF4080C0},
                       {1, -1, 0.5f, 0xFF4080C0}};
  dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(ColourVertex));
  EXPECT_COLOR_NEAR(At(ReadBack(), width / 2, height / 2), 0xFF4080C0u, 1);
  // Fog enabled with no fog mode and no specular colour to take the factor from: unchanged;
  // with the compiled vertex stage writing 0.5, the pixel shader's result is half fog.
  dev->SetRenderState(D3DRS_FOGENABLE, TRUE);
  dev->SetRenderState(D3DRS_FOGCOLOR, 0xFF000000);
  dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(ColourVertex));
  EXPECT_COLOR_NEAR(At(ReadBack(), width / 2, height / 2), 0xFF4080C0u, 1);
  dev->SetVertexShader(vs);
  VsConstant(4, 1, 1, 1, 1);
  VsConstant(5, 0.5f, 0, 0, 0);
  dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  DrawClipQuad(-1, -1, 1, 1);
  EXPECT_COLOR_NEAR(At(ReadBack(), width / 2, height / 2), 0xFF808080u, 1);
}

TEST_F(ShaderTest, ClipPositionIsIdenticalAcrossPrograms) {
  // Two different vertex programs computing the same position: the second pass with
  // LESSEQUAL covers exactly the pixels of the first over a slanted, perspective triangle.
  IDirect3DVertexShader9* other = nullptr;
  ASSERT_EQ(dev->CreateVertexShader(reinterpret_cast<const DWORD*>(
                                        VertexBlob("  gl_Position = vec4(dot(p, vc[0]), dot(p, vc[1]), dot(p, vc[2]), "
                                                   "dot(p, vc[3]));\n  v_TexCoord1 = p * 3.0;\n")
                                            .data()),
                                    &other),
            D3D_OK);
  const float rows[16] = {1.2f, 0, 0, 0.1f, 0, 1.5f, 0, 0, 0, 0, 1.01f, -0.37f, 0, 0, 1, 0};
  dev->SetVertexShaderConstantF(0, rows, 4);
  dev->SetRenderState(D3DRS_ZENABLE, TRUE);
  dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  dev->SetPixelShader(ps);
  PsConstant(1, 0, 0, 0, 0);
  PsConstant(0, 1, 1, 1, 1);
  dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
  dev->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1);
  QuadVertex tri[3] = {{-0.9f, 0.8f, 0.6f, 0, 0}, {0.93f, 0.3f, 3.1f, 0, 0}, {-0.2f, -0.95f, 1.7f, 0, 0}};
  dev->SetVertexShader(vs);
  VsConstant(4, 1, 0, 0, 1);
  dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, sizeof(QuadVertex));
  auto first = ReadBack();
  dev->SetVertexShader(other);
  VsConstant(4, 0, 1, 0, 1);
  dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, sizeof(QuadVertex));
  auto second = ReadBack();
  int covered = 0;
  for (size_t i = 0; i < first.size(); ++i) {
    if (first[i] == 0xFFFF0000u) {
      ++covered;
      EXPECT_EQ(second[i], 0xFF00FF00u) << i;
    } else {
      EXPECT_EQ(second[i], first[i]) << i;
    }
  }
  EXPECT_GT(covered, 100);
  dev->SetVertexShader(nullptr);
  other->Release();
}

TEST_F(ShaderTest, AlphaTestAndTableFogFollowACompiledPixelStage) {
  // The pixel stage's result (COLOR0 x c0 x 2) is tested against ALPHAREF and then table
  // fogged, as Direct3D does after any pixel shader. COLOR0 comes from c4 of the vertex stage.
  dev->SetVertexShader(vs);
  dev->SetPixelShader(ps);
  PsConstant(0, 0.5f, 0.5f, 0.5f, 0.5f);
  PsConstant(1, 0, 0, 0, 0);
  dev->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
  dev->SetRenderState(D3DRS_ALPHAREF, 0x80);
  struct Case {
    DWORD func;
    float alpha;  // of COLOR0 (the result's alpha)
    bool drawn;
  } cases[] = {{D3DCMP_GREATEREQUAL, 0.75f, true}, {D3DCMP_GREATEREQUAL, 0.25f, false}, {D3DCMP_LESS, 0.25f, true},
               {D3DCMP_NEVER, 1.0f, false}, {D3DCMP_ALWAYS, 0.0f, true}};
  for (const Case& c : cases) {
    dev->SetRenderState(D3DRS_ALPHAFUNC, c.func);
    VsConstant(4, 0.5f, 0.5f, 0.5f, c.alpha);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    DrawClipQuad(-1, -1, 1, 1);
    EXPECT_EQ(At(ReadBack(), width / 2, height / 2), c.drawn ? 0xFF808080u : 0xFF000000u)
        << "func " << c.func << " alpha " << c.alpha;
  }
  dev->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
  // Linear table fog 0..1 at depth 0.25 (the identity projection is affine: depth z): factor
  // 0.75 toward red, whatever the vertex stage's FOG output (c5.x = 0) says.
  VsConstant(4, 0.5f, 0.5f, 0.5f, 1);
  VsConstant(5, 0, 0, 0, 0);
  dev->SetRenderState(D3DRS_FOGENABLE, TRUE);
  dev->SetRenderState(D3DRS_FOGCOLOR, 0xFFFF0000);
  dev->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_LINEAR);
  dev->SetRenderState(D3DRS_FOGSTART, F2DW(0.0f));
  dev->SetRenderState(D3DRS_FOGEND, F2DW(1.0f));
  dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  DrawClipQuad(-1, -1, 1, 1, 0.25f);
  DWORD got = At(ReadBack(), width / 2, height / 2);
  EXPECT_NEAR(R(got), int(0.75f * 128 + 0.25f * 255 + 0.5f), 2);
  EXPECT_NEAR(G(got), int(0.75f * 128 + 0.5f), 2);
  dev->SetRenderState(D3DRS_FOGENABLE, FALSE);
}

TEST_F(ShaderTest, PointsOfACompiledVertexStageTakePointSize) {
  // A vertex stage without a PSIZE output draws POINTSIZE (5) squares; point sprites, whose
  // coordinates would replace the shader's, are refused.
  dev->SetVertexShader(vs);
  VsConstant(4, 1, 1, 1, 1);
  dev->SetRenderState(D3DRS_POINTSIZE, F2DW(5.0f));
  dev->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1);
  // Clip (0, 0) is pixel (32, 24) of the 64 x 48 target.
  QuadVertex v = {0, 0, 0.5f, 0, 0};
  dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_POINTLIST, 1, &v, sizeof(v)), D3D_OK);
  auto p = ReadBack();
  for (int d = -3; d <= 3; ++d)
    EXPECT_EQ(At(p, UINT(32 + d), 24), std::abs(d) <= 2 ? 0xFFFFFFFFu : 0xFF000000u) << d;
  dev->SetRenderState(D3DRS_POINTSPRITEENABLE, TRUE);
  testing::internal::CaptureStderr();
  EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_POINTLIST, 1, &v, sizeof(v)), D3DERR_INVALIDCALL);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("point sprites"), std::string::npos);
  dev->SetRenderState(D3DRS_POINTSPRITEENABLE, FALSE);
}

TEST_F(ShaderTest, ProjectedLookupsInACompiledPixelStageAreRefused) {
  // The pixel stage samples stage 1: PROJECTED there would divide its lookups (ps_1_x).
  dev->SetVertexShader(vs);
  dev->SetPixelShader(ps);
  dev->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT4 | D3DTTFF_PROJECTED);
  DrawClipQuad(-1, -1, 1, 1);  // stage 0 is not sampled
  dev->SetTextureStageState(1, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT4 | D3DTTFF_PROJECTED);
  dev->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1);
  QuadVertex v[3] = {{-1, -1, 0.5f, 0, 0}, {-1, 1, 0.5f, 0, 0}, {1, 1, 0.5f, 0, 0}};
  testing::internal::CaptureStderr();
  EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(QuadVertex)), D3DERR_INVALIDCALL);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("projected"), std::string::npos);
  dev->SetTextureStageState(1, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
  EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(QuadVertex)), D3D_OK);
}

TEST_F(ShaderTest, BadCodeBuffersAndConstantRangesAreRefused) {
  IDirect3DVertexShader9* bad = nullptr;
  std::vector<uint32_t> junk(64, 0xABABABAB);
  EXPECT_EQ(dev->CreateVertexShader(reinterpret_cast<const DWORD*>(junk.data()), &bad), D3DERR_INVALIDCALL);
  EXPECT_EQ(bad, nullptr);
  // A pixel code buffer is not a vertex shader.
  EXPECT_EQ(dev->CreateVertexShader(reinterpret_cast<const DWORD*>(PixelBlob().data()), &bad), D3DERR_INVALIDCALL);
  shaderblob::Blob b;
  b.stage = shaderblob::Stage::Pixel;
  b.glsl = "#version 330 core\nlayout(location = 0) out vec4 d3d_FragColor;\nvoid d3d_main() { syntax error }\n";
  auto text = shaderblob::Serialize(b);
  IDirect3DPixelShader9* badPs = nullptr;
  testing::internal::CaptureStderr();
  EXPECT_EQ(dev->CreatePixelShader(reinterpret_cast<const DWORD*>(text.data()), &badPs), D3DERR_INVALIDCALL);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(badPs, nullptr);
  float four[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(dev->SetVertexShaderConstantF(255, four, 1), D3D_OK);
  EXPECT_EQ(dev->SetVertexShaderConstantF(255, four, 2), D3DERR_INVALIDCALL);
  float back[4] = {};
  EXPECT_EQ(dev->GetVertexShaderConstantF(255, back, 1), D3D_OK);
  EXPECT_EQ(back[3], 4.0f);
  EXPECT_EQ(dev->SetPixelShaderConstantF(0, four, 2), D3D_OK);
  EXPECT_EQ(dev->GetPixelShaderConstantF(1, back, 1), D3D_OK);
  EXPECT_EQ(back[0], 5.0f);
}

}  // namespace
