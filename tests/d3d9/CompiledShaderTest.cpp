// The device's epilogues on the HLSL compiler's own output (D3DXCompileShader): a compiled
// vertex stage's COLOR0 and FOG are clamped before interpolation, and the fog blend runs after
// a compiled pixel stage or after the generated cascade. The values differ between the quad's
// left and right edges, so a clamp after interpolation would give other middles.
#include <d3dx9.h>

#include <cstring>
#include <string>

#include "DeviceFixture.h"

namespace {

class CompiledShaderTest : public DeviceTest {
 protected:
  void TearDown() override {
    if (dev) {
      dev->SetVertexShader(nullptr);
      dev->SetPixelShader(nullptr);
    }
    if (vs) vs->Release();
    if (ps) ps->Release();
    if (vsTable) vsTable->Release();
    DeviceTest::TearDown();
  }
  // Compiles `text` for vs_1_1 or ps_1_1 and creates the device shader from the code buffer.
  void Compile(const char* text, const char* profile) {
    LPD3DXBUFFER code = nullptr, errors = nullptr;
    bool vertex = profile[0] == 'v';
    ID3DXConstantTable* table = nullptr;
    HRESULT hr = D3DXCompileShader(text, UINT(std::strlen(text)), nullptr, nullptr, "main", profile, 0, &code,
                                   &errors, &table);
    ASSERT_EQ(hr, S_OK) << (errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
    const DWORD* function = static_cast<const DWORD*>(code->GetBufferPointer());
    if (vertex) {
      ASSERT_EQ(dev->CreateVertexShader(function, &vs), D3D_OK);
      vsTable = table;
    } else {
      ASSERT_EQ(dev->CreatePixelShader(function, &ps), D3D_OK);
      table->Release();
    }
    code->Release();
    if (errors) errors->Release();
  }
  // A full-target quad in clip space at depth 0.5 with uv 0..1.
  DWORD DrawAndReadCentre() {
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    dev->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1);
    QuadVertex v[4] = {{-1, 1, 0.5f, 0, 0}, {1, 1, 0.5f, 1, 0}, {-1, -1, 0.5f, 0, 1}, {1, -1, 0.5f, 1, 1}};
    EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(QuadVertex)), D3D_OK);
    return At(ReadBack(), width / 2, height / 2);
  }
  IDirect3DVertexShader9* vs = nullptr;
  IDirect3DPixelShader9* ps = nullptr;
  ID3DXConstantTable* vsTable = nullptr;
};

// The vertex stage passes the position through; COLOR0 and FOG go from the Left values at
// the quad's left edge (u = 0) to the Right values at its right edge (u = 1).
const char kVertexText[] =
    "float4 ColourLeft; float4 ColourRight; float FogLeft; float FogRight;\n"
    "void main(float4 p : POSITION, float2 t : TEXCOORD0, out float4 q : POSITION, out float4 c : COLOR0,\n"
    "          out float2 uv : TEXCOORD0, out float f : FOG) {\n"
    "  q = p; c = lerp(ColourLeft, ColourRight, t.x); uv = t; f = lerp(FogLeft, FogRight, t.x); }\n";

const char kPixelText[] = "float4 main(float4 c : COLOR0) : COLOR0 { return c; }\n";

TEST_F(CompiledShaderTest, ColourIsClampedBeforeInterpolationForEitherPixelStage) {
  Compile(kVertexText, "vs_1_1");
  Compile(kPixelText, "ps_1_1");
  ASSERT_TRUE(vs && ps && vsTable);
  dev->SetRenderState(D3DRS_ZENABLE, FALSE);
  dev->SetVertexShader(vs);
  EXPECT_EQ(vsTable->SetFloat(dev, "FogLeft", 1.0f), D3D_OK);
  EXPECT_EQ(vsTable->SetFloat(dev, "FogRight", 1.0f), D3D_OK);
  // The generated cascade after the compiled vertex stage: stage 0 passes the diffuse on.
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
  struct Case {
    D3DXVECTOR4 left, right;
    DWORD expected;  // the mean of the clamped edge values
  } cases[] = {
      // Clamped first: (1 + 0) / 2, (0 + 0.5) / 2, 0.5; clamped after: 1, 0, 0.5.
      {{3.0f, -2.0f, 0.5f, 1.0f}, {0.0f, 0.5f, 0.5f, 1.0f}, 0xFF804080},
      {{0.5f, 0.25f, 7.0f, 1.0f}, {0.5f, 0.25f, -3.0f, 1.0f}, 0xFF804080},
  };
  for (IDirect3DPixelShader9* pixel : {static_cast<IDirect3DPixelShader9*>(nullptr), ps}) {
    dev->SetPixelShader(pixel);
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << (pixel ? "compiled" : "generated") << " pixel stage, left "
                                      << c.left.x << " " << c.left.y << " " << c.left.z);
      EXPECT_EQ(vsTable->SetVector(dev, "ColourLeft", &c.left), D3D_OK);
      EXPECT_EQ(vsTable->SetVector(dev, "ColourRight", &c.right), D3D_OK);
      EXPECT_COLOR_NEAR(DrawAndReadCentre(), c.expected, 2);
    }
  }
}

TEST_F(CompiledShaderTest, FogFactorIsClampedBeforeInterpolationAndBlendedAfterEitherPixelStage) {
  Compile(kVertexText, "vs_1_1");
  Compile(kPixelText, "ps_1_1");
  ASSERT_TRUE(vs && ps && vsTable);
  dev->SetRenderState(D3DRS_ZENABLE, FALSE);
  dev->SetRenderState(D3DRS_FOGCOLOR, 0xFF0000FF);
  dev->SetVertexShader(vs);
  const D3DXVECTOR4 yellow(1.0f, 1.0f, 0.0f, 1.0f);
  EXPECT_EQ(vsTable->SetVector(dev, "ColourLeft", &yellow), D3D_OK);
  EXPECT_EQ(vsTable->SetVector(dev, "ColourRight", &yellow), D3D_OK);
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  struct Case {
    bool fog;
    float left, right;
    DWORD expected;  // f x (255, 255, 0) + (1 - f) x the fog colour (0, 0, 255), f the mean
  } cases[] = {
      {true, 1.0f, 1.0f, 0xFFFFFF00},
      {true, 0.25f, 0.25f, 0xFF4040BF},
      {true, 4.0f, 0.0f, 0xFF808080},   // (1 + 0) / 2, not 2
      {true, -1.0f, 1.0f, 0xFF808080},  // (0 + 1) / 2, not 0
      {false, 0.25f, 0.25f, 0xFFFFFF00},
  };
  for (IDirect3DPixelShader9* pixel : {static_cast<IDirect3DPixelShader9*>(nullptr), ps}) {
    dev->SetPixelShader(pixel);
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << (pixel ? "compiled" : "generated") << " pixel stage, fog " << c.fog
                                      << " from " << c.left << " to " << c.right);
      dev->SetRenderState(D3DRS_FOGENABLE, c.fog);
      EXPECT_EQ(vsTable->SetFloat(dev, "FogLeft", c.left), D3D_OK);
      EXPECT_EQ(vsTable->SetFloat(dev, "FogRight", c.right), D3D_OK);
      EXPECT_COLOR_NEAR(DrawAndReadCentre(), c.expected, 2);
    }
  }
}

}  // namespace
