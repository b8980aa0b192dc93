/*
 * Compiles small shader pairs, runs them on an 8 by 8 offscreen Direct3D 9 device and compares the
 * pixels read back. Make is called once per stage and leaves shader and table in a Program; the
 * test sets constants through the tables, and Draw binds both shaders and returns the picture.
 * Constants live in the device, so they must be set before Draw and last until they are set again.
 * A second test only checks that the device accepts each player program. Both are skipped when no
 * device can be created.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include <d3d9.h>
#include <d3dx9.h>

#include "OffscreenDevice.h"
#include "PlayerPrograms.h"

// The compiler's output through the device layer: code buffers become shaders, constants set by
// name through the tables reach the draw.
namespace {

// Owns one reference to each object. Members stay null until Make fills them, and the destructor
// passes over the null ones, so a half-built Program can be destroyed.
struct Program {
  IDirect3DVertexShader9* vs = nullptr;
  IDirect3DPixelShader9* ps = nullptr;
  ID3DXConstantTable* vsTable = nullptr;
  ID3DXConstantTable* psTable = nullptr;
  ~Program() {
    for (IUnknown* u : {static_cast<IUnknown*>(vs), static_cast<IUnknown*>(ps), static_cast<IUnknown*>(vsTable),
                        static_cast<IUnknown*>(psTable)})
      if (u) u->Release();
  }
};

void Make(IDirect3DDevice9* device, const char* text, const char* profile, Program& p) {
  LPD3DXBUFFER code = nullptr, errors = nullptr;
  // The first letter of the profile picks which half of the Program is filled.
  bool vertex = profile[0] == 'v';
  HRESULT hr = D3DXCompileShader(text, UINT(std::strlen(text)), nullptr, nullptr, "main", profile, D3DXSHADER_DEBUG,
                                 &code, &errors, vertex ? &p.vsTable : &p.psTable);
  // Has to come before code is used, which may be null after an error. It leaves only Make, so the
  // caller checks the Program's members before drawing.
  ASSERT_EQ(hr, S_OK) << (errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
  const DWORD* function = static_cast<const DWORD*>(code->GetBufferPointer());
  if (vertex)
    EXPECT_EQ(device->CreateVertexShader(function, &p.vs), D3D_OK);
  else
    EXPECT_EQ(device->CreatePixelShader(function, &p.ps), D3D_OK);
  code->Release();
  if (errors) errors->Release();
}

// Three packed floats, matching D3DFVF_XYZ and the stride given to the draw. The shader's float4
// input gets w = 1.
struct Vertex {
  float x, y, z;
};
// In strip order. The first triangle runs clockwise on screen, which Direct3D's default culling
// keeps, and z = 0.5 lies inside the 0..1 depth range.
const Vertex kQuad[4] = {{-1, -1, 0.5f}, {-1, 1, 0.5f}, {1, -1, 0.5f}, {1, 1, 0.5f}};

std::vector<DWORD> Draw(IDirect3DDevice9* device, const Program& p) {
  // Clearing to 0 makes uncovered pixels read as 0, which the translation check relies on.
  device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
  device->BeginScene();
  device->SetVertexShader(p.vs);
  device->SetPixelShader(p.ps);
  device->SetFVF(D3DFVF_XYZ);
  device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, kQuad, sizeof(Vertex));
  device->EndScene();
  IDirect3DSurface9* back = nullptr;
  std::vector<DWORD> pixels;
  // GetBackBuffer adds a reference, which is released once the pixels have been read.
  device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
  ReadRenderTarget(device, back, pixels);
  back->Release();
  return pixels;
}

// Compares blue, green and red with a tolerance of one step for rounding; the top byte is ignored.
bool Near(DWORD pixel, DWORD expect) {
  for (int shift : {0, 8, 16})
    if (std::abs(int((pixel >> shift) & 0xFF) - int((expect >> shift) & 0xFF)) > 1) return false;
  return true;
}

}  // namespace

TEST(DeviceShader, ConstantsSetByNameChangeThePicture) {
  IDirect3DDevice9* device = nullptr;
  if (CreateOffscreenDevice9(8, 8, &device) != D3D_OK) GTEST_SKIP() << "no offscreen device";
  {
    // The inner scope destroys the Program, with its shaders and tables, before the device is
    // released.
    Program p;
    Make(device,
         "float4x4 WorldViewProj; float4 Tint;\n"
         "void main(float4 v : POSITION, out float4 q : POSITION, out float4 c : COLOR0) {\n"
         "  q = mul(v, WorldViewProj); c = Tint; }\n",
         "vs_1_1", p);
    Make(device, "float4 Scale;\nfloat4 main(float4 c : COLOR0) : COLOR0 { return c * Scale; }\n", "ps_1_1", p);
    ASSERT_TRUE(p.vs && p.ps && p.vsTable && p.psTable);

    D3DXMATRIX world;
    D3DXMatrixIdentity(&world);
    const D3DXVECTOR4 tint(1.0f, 0.5f, 0.25f, 1.0f), scale(0.5f, 2.0f, 1.0f, 1.0f);
    // Defaults go in first, so the values set by name afterwards are the ones that stay.
    EXPECT_EQ(p.vsTable->SetDefaults(device), D3D_OK);
    EXPECT_EQ(p.vsTable->SetMatrix(device, "WorldViewProj", &world), D3D_OK);
    EXPECT_EQ(p.vsTable->SetVector(device, "Tint", &tint), D3D_OK);
    EXPECT_EQ(p.psTable->SetDefaults(device), D3D_OK);
    EXPECT_EQ(p.psTable->SetVector(device, "Scale", &scale), D3D_OK);
    // Expected colour: red 1 * 0.5 and green 0.5 * 1 give 0x80, blue 0.25 * 1 gives 0x40.
    std::vector<DWORD> px = Draw(device, p);
    ASSERT_EQ(px.size(), 64u);
    // Scale.y 2 is clamped to 1 by the pixel table: green stays 0.5.
    EXPECT_TRUE(Near(px[0], 0x808040)) << std::hex << px[0];
    EXPECT_TRUE(Near(px[63], 0x808040)) << std::hex << px[63];

    // A translation in the fourth row moves the quad right by half the target.
    world._41 = 1.0f;
    // Only the matrix is sent again; Tint and Scale are still in the device. Clip space is two
    // units wide, so adding 1 moves the left edge from -1 to 0, which is column 4 of 8.
    p.vsTable->SetMatrix(device, "WorldViewProj", &world);
    px = Draw(device, p);
    for (int x = 0; x < 8; ++x) EXPECT_TRUE(Near(px[4 * 8 + x], x < 4 ? 0 : 0x808040)) << x;

    // An unknown name changes nothing.
    std::vector<float> before(8 * 4), after(8 * 4);
    device->GetVertexShaderConstantF(0, before.data(), 8);
    // Setting an unknown name still reports success, so the registers are compared to show that
    // nothing was written.
    EXPECT_EQ(p.vsTable->SetFloat(device, "Missing", 3.0f), D3D_OK);
    device->GetVertexShaderConstantF(0, after.data(), 8);
    EXPECT_EQ(before, after);
  }
  device->Release();
}

TEST(DeviceShader, TheDeviceTakesEveryPlayerProgram) {
  IDirect3DDevice9* device = nullptr;
  if (CreateOffscreenDevice9(8, 8, &device) != D3D_OK) GTEST_SKIP() << "no offscreen device";
  for (const hlsltest::PlayerProgram& p : hlsltest::kPlayerPrograms) {
    LPD3DXBUFFER code = nullptr;
    ASSERT_EQ(D3DXCompileShader(p.source, UINT(std::strlen(p.source)), p.spot ? SpotMacros : nullptr, nullptr, p.entry,
                                p.profile, D3DXSHADER_DEBUG, &code, nullptr, nullptr),
              S_OK)
        << p.name;
    const DWORD* function = static_cast<const DWORD*>(code->GetBufferPointer());
    // The common base lets one Release below serve both shader kinds; it stays null if creation
    // failed.
    IUnknown* shader = nullptr;
    HRESULT hr;
    if (p.profile[0] == 'v') {
      IDirect3DVertexShader9* vs = nullptr;
      hr = device->CreateVertexShader(function, &vs);
      shader = vs;
    } else {
      IDirect3DPixelShader9* ps = nullptr;
      hr = device->CreatePixelShader(function, &ps);
      shader = ps;
    }
    EXPECT_EQ(hr, D3D_OK) << p.name;
    if (shader) shader->Release();
    code->Release();
  }
  device->Release();
}
