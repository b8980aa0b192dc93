/*
 * Drives D3DXCompileShader with short HLSL texts and the player's own programs, then checks the
 * result at three depths: the parsed blob, the constant table and rendered pixels. Compile gathers
 * one run's result code, log, blob and table in a Compiled, which the tests then inspect. The
 * drawing tests go further through the fixture: Pair compiles and links two texts, Apply encodes
 * values into a stage's register file, and the pixels returned by the GL pipeline's Draw are
 * compared with hand-computed colours. Tables come out of compiling, so constants can only be
 * applied after Pair and must be in place before Draw. Where no GL context exists, the drawing
 * tests are skipped and the others still run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "ConstantTable.h"
#include "GLTestPipeline.h"
#include "PlayerPrograms.h"
#include "ShaderBlob.h"
#include "d3dx9shader.h"

using namespace shaderblob;

namespace {

// Compiles through D3DXCompileShader and reads the code buffer back; the table, when asked
// for, is handed to the caller.
struct Compiled {
  // Starts as a failure, so a Compiled that never went through Compile cannot pass for a success.
  HRESULT hr = E_FAIL;
  Blob blob;
  std::string log;
  // Holds one reference, given up in the destructor. Pass a Compiled by reference: a copy would
  // release the same table again.
  ConstantTable* table = nullptr;
  ~Compiled() {
    if (table) table->Release();
  }
};

// Fills out from one compile and checks what must hold for every call, good or bad. These checks
// are EXPECTs, so the caller still gets the result and judges hr and log itself. A macro list,
// when given, ends with a pair of null pointers.
void Compile(Compiled& out, const char* source, const char* entry, const char* profile,
             const D3DXMACRO* macros = nullptr) {
  LPD3DXBUFFER code = nullptr, errors = nullptr;
  LPD3DXCONSTANTTABLE table = nullptr;
  out.hr = D3DXCompileShader(source, UINT(std::strlen(source)), macros, nullptr, entry, profile,
                             D3DXSHADER_DEBUG, &code, &errors, &table);
  if (errors) {
    // The assignment stops at the first zero byte, so the size check below also proves that the
    // buffer holds the text, one terminator and nothing more.
    out.log.assign(static_cast<const char*>(errors->GetBufferPointer()));
    EXPECT_EQ(errors->GetBufferSize(), out.log.size() + 1);
    errors->Release();
  }
  if (code) {
    // SerializedSize gets only a pointer, so it has to find the length in the data itself; that
    // length must agree with the size the buffer reports.
    EXPECT_EQ(SerializedSize(code->GetBufferPointer()), code->GetBufferSize());
    EXPECT_TRUE(Parse(code->GetBufferPointer(), out.blob));
    code->Release();
  }
  // The tests need Find, Encode and the default values, which belong to the concrete class, hence
  // the downcast from the D3DX interface. The reference passes to out here.
  out.table = static_cast<ConstantTable*>(table);
  // A result is all or nothing: success brings a table, and failure leaves both code and table
  // null, so callers have nothing to release after an error. The code pointer was already released
  // above if it was set; here only its value is compared.
  if (SUCCEEDED(out.hr)) {
    EXPECT_NE(table, nullptr);
  } else {
    EXPECT_EQ(code, nullptr);
    EXPECT_EQ(table, nullptr);
  }
}

std::vector<std::string> ConstantNames(const Blob& b) {
  std::vector<std::string> names;
  for (const Constant& c : b.constants) names.push_back(c.name);
  return names;
}

// "name:s<stage><kind> " for each sampler, in order of stage.
std::string SamplerList(const Blob& b) {
  // Sorts a copy, as the blob is const, which makes the text independent of the order in which the
  // blob lists its samplers. Every entry ends with a space, the last one too, so expected strings
  // need that trailing space.
  std::vector<Sampler> sorted = b.samplers;
  std::sort(sorted.begin(), sorted.end(), [](const Sampler& x, const Sampler& y) { return x.stage < y.stage; });
  std::string s;
  for (const Sampler& x : sorted)
    s += x.name + ":s" + std::to_string(x.stage) + (x.type == 3 ? "cube " : "2d ");
  return s;
}

// The bit for an attribute or varying index in a mask; n must lie in 0..31, the width of the
// shifted type.
constexpr uint32_t Bit(int n) { return 1u << n; }

// Writes one Set call of a table into a register file as the device would.
void Apply(const ConstantTable& table, const char* name, ConstantTable::Kind kind, const float* values,
           std::vector<float>& file) {
  // A missing name ends Apply through the ASSERT before the pointer is used, but the calling test
  // carries on with the registers unchanged.
  const Constant* c = table.Find(name);
  ASSERT_NE(c, nullptr) << name;
  std::vector<float> regs;
  table.Encode(*c, kind, values, regs);
  // A register is four floats wide, so register 2 starts at float 8. The copy does not grow the
  // file, which must already reach past the constant's last register.
  std::copy(regs.begin(), regs.end(), file.begin() + c->reg * 4);
}

// Shift 24 picks alpha, 16 red, 8 green and 0 blue.
uint32_t Channel(uint32_t argb, int shift) { return (argb >> shift) & 0xFF; }

// Pixel value of a colour component in 0..1 as an 8-bit target stores it.
uint32_t Byte(float v) { return uint32_t(std::lround(v * 255.0f)); }

// Corners of the full-target quad in clip space, at w = 1.
const GLTestPipeline::Attribute kQuadPositions = {
    kAttrPosition, {{-1, -1, 0, 1}, {1, -1, 0, 1}, {-1, 1, 0, 1}, {1, 1, 0, 1}}};

}  // namespace

// Compares the whole reflection of each program with a hand-written row: constants, samplers, and
// the inputs and outputs that survive compilation.
TEST(CompileShader, EveryPlayerProgramCompilesWithItsReflection) {
  struct Expect {
    std::vector<std::string> constants;  // what the entry point reads, in declaration order
    std::string samplers;
    // Masks built with Bit. Pixel rows have no attributes, and their varyings are the ones they
    // read; for vertex rows the varyings are the ones they write.
    uint32_t attributes, varyings;
  };
  const uint32_t bump = Bit(kAttrPosition) | Bit(kAttrNormal) | Bit(kAttrTexCoord0) | Bit(kAttrTexCoord0 + 1) |
                        Bit(kAttrTexCoord0 + 2) | Bit(kAttrTexCoord0 + 3);
  const uint32_t tc = kVarTexCoord0;
  // Rows are matched to kPlayerPrograms by position, the four vertex programs first and the four
  // pixel programs after them. A program added or moved there needs the same change here.
  const Expect expect[] = {
      {{"WorldViewProj", "World", "WorldAf", "LightPos", "InvLightRangeSq", "EyePos", "FarClip", "IFarClip",
        "FogAtten"},
       "", bump, Bit(kVarColor0) | Bit(tc) | Bit(tc + 1) | Bit(tc + 2) | Bit(tc + 3) | Bit(kVarFog)},
      {{"WorldViewProj", "World", "WorldAf", "LightPos", "InvLightRangeSq", "EyePos", "LightDir", "cosHotSpot",
        "FarClip", "IFarClip", "FogAtten"},
       "", bump, Bit(kVarColor0) | Bit(tc) | Bit(tc + 1) | Bit(tc + 2) | Bit(tc + 3) | Bit(kVarFog)},
      // The unread first coordinate set is gone; the array of two rows lands on TEXCOORD1, 2.
      {{"WorldViewProj", "World", "WorldView", "EyePos", "FarClip", "IFarClip"},
       "", bump & ~Bit(kAttrTexCoord0), Bit(kVarColor0) | Bit(tc) | Bit(tc + 1) | Bit(tc + 2) | Bit(kVarFog)},
      {{"WorldViewProj", "World", "FarClip", "IFarClip", "EyePos"},
       "", Bit(kAttrPosition) | Bit(kAttrPSize) | Bit(kAttrColor0) | Bit(kAttrTexCoord0),
       Bit(kVarColor0) | Bit(tc) | Bit(kVarFog)},
      // The optimiser drops what an entry point does not read: TEXCOORD3 here, and the
      // samplers of the other entry points everywhere.
      {{"LightColor", "ShadowColor", "AmbientColor"},
       "DiffuseSampler:s02d NormalMapSampler:s12d NormalizingCubeMap:s2cube ", 0,
       Bit(kVarColor0) | Bit(tc) | Bit(tc + 1) | Bit(tc + 2)},
      {{"LightColor", "ShadowColor", "AmbientColor", "DiffuseColor"},
       "NormalMapSampler:s12d NormalizingCubeMap:s2cube ", 0, Bit(kVarColor0) | Bit(tc + 1) | Bit(tc + 2)},
      {{"SpecularColor"}, "NormalMapSampler:s12d NormalizingCubeMap2:s3cube ", 0,
       Bit(kVarColor0) | Bit(tc + 1) | Bit(tc + 3)},
      {{}, "EnvNormalSampler:s02d EnvSampler:s22d ", 0, Bit(kVarColor0) | Bit(tc) | Bit(tc + 1) | Bit(tc + 2)},
  };
  size_t i = 0;
  for (const hlsltest::PlayerProgram& p : hlsltest::kPlayerPrograms) {
    SCOPED_TRACE(p.name);
    Compiled c;
    // The flag in the program's entry decides whether SpotMacros is defined, so one source text
    // can serve for two variants.
    Compile(c, p.source, p.entry, p.profile, p.spot ? SpotMacros : nullptr);
    // Stops the whole test, because after a failed compile the blob is empty and the comparisons
    // below would only add noise.
    ASSERT_EQ(c.hr, S_OK) << c.log;
    const Expect& e = expect[i++];
    EXPECT_EQ(ConstantNames(c.blob), e.constants);
    EXPECT_EQ(SamplerList(c.blob), e.samplers);
    bool vertex = std::string(p.profile) == "vs_1_1";
    EXPECT_EQ(c.blob.stage, vertex ? Stage::Vertex : Stage::Pixel);
    EXPECT_EQ(c.blob.attributes, e.attributes);
    EXPECT_EQ(c.blob.varyings, e.varyings);
    EXPECT_EQ(c.blob.outputsClipPosition, vertex);
    // Registers do not overlap.
    uint32_t next = 0;
    // Also requires ascending order: each constant must start at or after the end of the one
    // before. A matrix of four registers at 0 sets next to 4, so a following constant at 3 would
    // fail.
    for (const Constant& k : c.blob.constants) {
      EXPECT_GE(k.reg, next) << k.name;
      next = k.reg + k.regCount;
    }
  }
}

TEST(CompileShader, ErrorsGiveANegativeResultAndALog) {
  // Each source breaks one rule, and the log must contain the inLog text, so a compile that fails
  // for some other reason is noticed. For the array case, three elements from TEXCOORD6 would need
  // 6, 7 and 8, and the log has to name the last.
  struct Case {
    const char* what;
    const char* source;
    const char* profile;
    const char* inLog;
  } cases[] = {
      {"syntax error", "float4 main() : COLOR0 { return x }", "ps_1_1", "0:1"},
      {"unknown semantic", "float4 main(float4 p : POSITION, out float4 q : BOGUS) : POSITION { q = p; return p; }",
       "vs_1_1", "BOGUS"},
      {"array past TEXCOORD7",
       "struct O { float4 p : POSITION; float2 t[3] : TEXCOORD6; };\n"
       "O main(float4 p : POSITION) { O o; o.p = p; o.t[0] = p.xy; o.t[1] = p.yx; o.t[2] = p.xx; return o; }",
       "vs_1_1", "TEXCOORD8"},
      {"semantic twice",
       "float4 main(float4 a : TEXCOORD1, float4 b : TEXCOORD1) : COLOR0 { return a + b; }", "ps_1_1",
       "TEXCOORD1"},
      {"integer varying",
       "struct O { float4 p : POSITION; int4 t : TEXCOORD0; };\n"
       "O main(float4 p : POSITION) { O o; o.p = p; o.t = int4(p); return o; }",
       "vs_1_1", "TEXCOORD0"},
      {"unknown profile", "float4 main() : COLOR0 { return 0; }", "tx_1_0", "profile"},
      {"missing entry point", "float4 other() : COLOR0 { return 0; }", "ps_1_1", "Entry point"},
      // Without an include handler no file is ever opened.
      {"#include", "#include \"/etc/hostname\"\nfloat4 main() : COLOR0 { return 0; }", "ps_1_1", "include"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Compiled c;
    Compile(c, k.source, "main", k.profile);
    // HRESULT is signed and failures have the top bit set, so any error code is below zero.
    EXPECT_LT(c.hr, 0);
    EXPECT_NE(c.log.find(k.inLog), std::string::npos) << c.log;
  }
  // A macro that makes the text valid, and one that would break out of its line.
  Compiled ok, bad;
  // Without the macro VALUE is an undeclared name, so success shows that the definition reached
  // the text.
  const D3DXMACRO value[] = {{"VALUE", "0.5"}, {nullptr, nullptr}};
  Compile(ok, "float4 main() : COLOR0 { return VALUE; }", "main", "ps_1_1", value);
  EXPECT_EQ(ok.hr, S_OK) << ok.log;
  // The newline would put #error on a line of its own if the value were pasted in as it stands;
  // the compile has to fail.
  const D3DXMACRO split[] = {{"VALUE", "0.5\n#error"}, {nullptr, nullptr}};
  Compile(bad, "float4 main() : COLOR0 { return VALUE; }", "main", "ps_1_1", split);
  EXPECT_LT(bad.hr, 0);
  // Only the given length is compiled.
  LPD3DXBUFFER code = nullptr, errors = nullptr;
  // The tail " garbage" is 8 characters long with its space, so the length passed below ends the
  // source right after the closing brace. Compile always passes the full length, hence the direct
  // call, which also asks for no table.
  const char text[] = "float4 main() : COLOR0 { return 0.5; } garbage";
  EXPECT_EQ(D3DXCompileShader(text, UINT(std::strlen(text) - 8), nullptr, nullptr, "main", "ps_1_1", 0, &code,
                              &errors, nullptr),
            S_OK);
  if (code) code->Release();
  if (errors) errors->Release();
}

// Pixel constants are held to -1..1 while encoding: 2.5 becomes 1, -3 becomes -1, 0.25 stays and
// NaN becomes 0. Vertex constants keep their value.
TEST(ConstantTable, PixelTablesClampToTheProfileRange) {
  Compiled ps, vs;
  Compile(ps, PerPixelPixelSource, "PPLPShaderSpecular", "ps_1_1");
  Compile(vs, SpriteVertexSource, "SpriteShader", "vs_1_1");
  ASSERT_TRUE(ps.table && vs.table);
  const float v[4] = {2.5f, -3.0f, 0.25f, NAN};
  std::vector<float> regs;
  ps.table->Encode(*ps.table->Find("SpecularColor"), ConstantTable::Kind::Vector, v, regs);
  ASSERT_EQ(regs.size(), 4u);
  EXPECT_EQ(regs[0], 1.0f);
  EXPECT_EQ(regs[1], -1.0f);
  EXPECT_EQ(regs[2], 0.25f);
  EXPECT_EQ(regs[3], 0.0f);
  const float big = 1000.0f;
  // The same vector is used again and must come back with exactly four floats, so Encode replaces
  // old contents instead of appending. A scalar fills the first component and the rest are zero.
  vs.table->Encode(*vs.table->Find("FarClip"), ConstantTable::Kind::Float, &big, regs);
  EXPECT_EQ(regs, (std::vector<float>{1000.0f, 0.0f, 0.0f, 0.0f}));
  // Names are exact; a name the shader does not read has no constant.
  EXPECT_EQ(ps.table->Find("specularcolor"), nullptr);
  EXPECT_EQ(ps.table->Find("LightColor"), nullptr);
  // A null name is a legal query and finds nothing.
  EXPECT_EQ(ps.table->Find(nullptr), nullptr);
}

// Gives each drawing test a fresh GL pipeline with an 8 by 8 target.
class CompileShaderDraw : public ::testing::Test {
 protected:
  // A skip raised in SetUp also keeps the test body from running, so the bodies may use gl without
  // checking it.
  void SetUp() override {
    if (!gl.ok()) GTEST_SKIP() << "no GL 3.3 core context on EGL surfaceless";
  }
  // Compiles both texts with entry point main and links them. The caller owns vs and ps because it
  // needs their tables afterwards to set constants. A failed ASSERT returns from Pair alone, not
  // from the test.
  void Pair(const char* vsText, const char* psText, Compiled& vs, Compiled& ps) {
    Compile(vs, vsText, "main", "vs_1_1");
    Compile(ps, psText, "main", "ps_1_1");
    ASSERT_EQ(vs.hr, S_OK) << vs.log;
    ASSERT_EQ(ps.hr, S_OK) << ps.log;
    std::string log;
    ASSERT_TRUE(gl.Link(vs.blob, ps.blob, log)) << log;
  }
  GLTestPipeline gl{8, 8};
};

TEST_F(CompileShaderDraw, PlayerPairsLinkInGL) {
  const auto& P = hlsltest::kPlayerPrograms;
  // Indices into kPlayerPrograms, vertex program first. Pair cannot be used here, since these
  // programs have their own entry points and one may need SpotMacros.
  const std::pair<int, int> pairs[] = {{0, 4}, {0, 5}, {0, 6}, {1, 4}, {1, 6}, {2, 7}};
  for (auto [v, p] : pairs) {
    Compiled vs, ps;
    Compile(vs, P[v].source, P[v].entry, P[v].profile, P[v].spot ? SpotMacros : nullptr);
    Compile(ps, P[p].source, P[p].entry, P[p].profile);
    std::string log;
    EXPECT_TRUE(gl.Link(vs.blob, ps.blob, log)) << P[v].name << " + " << P[p].name << "\n" << log;
  }
}

// Varyings meet by semantic whatever the declaration order and widths of the two texts; the
// POSITION output is the clip position; an output array at TEXCOORDn fills TEXCOORDn+k.
TEST_F(CompileShaderDraw, VaryingsMeetBySemantic) {
  // Every value read differs, so a swapped varying shows up: red is a.y = 0.5, green is r.x =
  // m[1].x = 0.75, blue is m[0].z = 0.625. COLOR0 is multiplied by zero, so it is declared and
  // used without changing the result. The unwritten a.z is added to red and would spoil it unless
  // it were 0.
  const char* vsText =
      "struct O { float2 a : TEXCOORD3; float4 p : POSITION; float3 m[2] : TEXCOORD1; float4 c : COLOR0; };\n"
      "O main(float4 p : POSITION) {\n"
      "  O o; o.a = float2(0.25, 0.5); o.p = p; o.m[0] = float3(0.125, 0.375, 0.625);\n"
      "  o.m[1] = float3(0.75, 0.875, 1.0); o.c = float4(0.0, 0.0, 0.0, 1.0); return o; }\n";
  // COLOR0 first, TEXCOORD3 read wider than written (z = 0, w = 1), TEXCOORD2 the second row.
  const char* psText =
      "float4 main(float4 c : COLOR0, float4 a : TEXCOORD3, float3 r : TEXCOORD2, float3 m : TEXCOORD1) : COLOR0 {\n"
      "  return float4(a.y, r.x, m.z, a.w) + c * float4(0, 0, 0, 0) + float4(a.z, 0, 0, 0); }\n";
  Compiled vs, ps;
  Pair(vsText, psText, vs, ps);
  std::vector<uint32_t> px = gl.Draw({kQuadPositions});
  // The quad covers the whole target only if POSITION reached gl_Position.
  for (uint32_t p : {px.front(), px.back()}) {
    // One step of tolerance, because 0.5 * 255 = 127.5 may be stored as 127 or 128. Alpha has
    // none: it comes from the filled-in w, and 1 is exactly 255.
    EXPECT_NEAR(int(Channel(p, 16)), int(Byte(0.5f)), 1);
    EXPECT_NEAR(int(Channel(p, 8)), int(Byte(0.75f)), 1);
    EXPECT_NEAR(int(Channel(p, 0)), int(Byte(0.625f)), 1);
    EXPECT_EQ(Channel(p, 24), 255u);
  }
}

// Both stages have constants; each stage's block is its own, with its own layout.
TEST_F(CompileShaderDraw, EachStageHasItsOwnConstants) {
  // Both texts use the names Scale and Tint but declare them in opposite order, and the test gives
  // them different values. If the stages shared a block or a layout, the colours would come out
  // wrong.
  const char* vsText =
      "float Scale; float4 Tint;\n"
      "void main(float4 p : POSITION, out float4 q : POSITION, out float4 c : COLOR0) {\n"
      "  q = float4(p.xy * Scale, p.zw); c = Tint; }\n";
  const char* psText =
      "float4 Tint; float Scale;\n"
      "float4 main(float4 c : COLOR0) : COLOR0 { return c * Tint + Scale; }\n";
  Compiled vs, ps;
  Pair(vsText, psText, vs, ps);
  const float one = 1.0f, quarter = 0.25f;
  const float vsTint[4] = {0.5f, 1.0f, 0.0f, 1.0f}, psTint[4] = {0.5f, 0.5f, 1.0f, 1.0f};
  // The stage's own table supplies the register number, and that number only has meaning in the
  // same stage's register file.
  Apply(*vs.table, "Scale", ConstantTable::Kind::Float, &one, gl.vertexRegisters);
  Apply(*vs.table, "Tint", ConstantTable::Kind::Vector, vsTint, gl.vertexRegisters);
  Apply(*ps.table, "Tint", ConstantTable::Kind::Vector, psTint, gl.pixelRegisters);
  Apply(*ps.table, "Scale", ConstantTable::Kind::Float, &quarter, gl.pixelRegisters);
  uint32_t p = gl.Draw({kQuadPositions})[0];
  EXPECT_NEAR(int(Channel(p, 16)), int(Byte(0.5f)), 1);   // 0.5 * 0.5 + 0.25
  EXPECT_NEAR(int(Channel(p, 8)), int(Byte(0.75f)), 1);   // 1 * 0.5 + 0.25
  EXPECT_NEAR(int(Channel(p, 0)), int(Byte(0.25f)), 1);   // 0 * 1 + 0.25
}

// SetMatrix takes the D3DX matrix (row vectors) and mul(v, M) computes v times it.
TEST_F(CompileShaderDraw, SetMatrixMakesMulRowVectorTimesMatrix) {
  // Position bypasses M, so the quad covers the target whatever the matrix holds and the colour
  // alone carries the product.
  const char* vsText =
      "float4x4 M;\n"
      "void main(float4 p : POSITION, out float4 q : POSITION, out float4 c : COLOR0) {\n"
      "  q = p; c = mul(float4(1.0, 0.5, 0.25, 1.0), M); }\n";
  const char* psText = "float4 main(float4 c : COLOR0) : COLOR0 { return c; }\n";
  Compiled vs, ps;
  Pair(vsText, psText, vs, ps);
  // Rows as D3DX stores them: v * M = (0.275, 0.2, 0.3, 0.6), where M's transpose would give
  // (0.3, 0.2, 0.2, 0.6).
  const float m[16] = {0.1f, 0.0f, 0.0f, 0.2f,   //
                       0.1f, 0.2f, 0.0f, 0.0f,   //
                       0.1f, 0.0f, 0.4f, 0.0f,   //
                       0.1f, 0.1f, 0.2f, 0.4f};
  Apply(*vs.table, "M", ConstantTable::Kind::Matrix, m, gl.vertexRegisters);
  uint32_t p = gl.Draw({kQuadPositions})[0];
  const float v[4] = {1.0f, 0.5f, 0.25f, 1.0f};
  float expect[4];
  // Works out the product independently of the shader: column 0 is 1 * 0.1 + 0.5 * 0.1 + 0.25 *
  // 0.1 + 1 * 0.1 = 0.275.
  for (int col = 0; col < 4; ++col) {
    expect[col] = 0;
    for (int row = 0; row < 4; ++row) expect[col] += v[row] * m[row * 4 + col];
  }
  EXPECT_NEAR(int(Channel(p, 16)), int(Byte(expect[0])), 1);
  EXPECT_NEAR(int(Channel(p, 8)), int(Byte(expect[1])), 1);
  EXPECT_NEAR(int(Channel(p, 0)), int(Byte(expect[2])), 1);
  EXPECT_NEAR(int(Channel(p, 24)), int(Byte(expect[3])), 1);
}

// Typed samplers read their textures by s# register; an untyped sampler used with texCUBE is a
// cube sampler, not a 2D one.
TEST_F(CompileShaderDraw, SamplersReadTheirTextures) {
  // The direction (0, 1, 0) points at the +Y face. Read as 2D coordinates, its xy would still be
  // valid, so a wrong sampler type shows as a wrong colour and not as a failed draw.
  const char* vsText =
      "void main(float4 p : POSITION, out float4 q : POSITION, out float3 d : TEXCOORD0) {\n"
      "  q = p; d = float3(0.0, 1.0, 0.0); }\n";
  const char* psText =
      "sampler2D Flat : register(s1);\n"
      "sampler Sky : register(s3);  // untyped\n"
      "float4 main(float3 d : TEXCOORD0) : COLOR0 { return texCUBE(Sky, d) * 0.5 + tex2D(Flat, d.xy) * 0.5; }\n";
  Compiled vs, ps;
  Pair(vsText, psText, vs, ps);
  EXPECT_EQ(SamplerList(ps.blob), "Flat:s12d Sky:s3cube ");
  // Faces go +X, -X, +Y, -Y, +Z, -Z; only the third is green. Half of it plus half of the blue 2D
  // texture gives 127.5, about 128, in green and in blue.
  const uint32_t faces[6] = {0xFFFF0000, 0xFFFF0000, 0xFF00FF00, 0xFFFF0000, 0xFFFF0000, 0xFFFF0000};
  gl.TextureCube(3, faces);
  gl.Texture2D(1, 0xFF0000FF);
  uint32_t p = gl.Draw({kQuadPositions})[0];
  EXPECT_EQ(Channel(p, 16), 0u);  // a 2D read of the cube map would be red
  EXPECT_NEAR(int(Channel(p, 8)), 128, 1);
  EXPECT_NEAR(int(Channel(p, 0)), 128, 1);
}

TEST(ConstantTable, DefaultsComeFromLiteralInitializers) {
  // main reads every global, because an unread one would have no constant to look up. The
  // initialisers cover a scalar, a constructor with signs and an exponent, flat lists for an array
  // and matrices, an expression, and none at all.
  const char* text =
      "float F = 2.0f;\n"
      "float4 K : register(c5) = float4(0.25, -0.5, 1e-1, +1);\n"
      "float2 A[2] = { 1, 2, 3, 4 };\n"
      "float4x4 M = { 1, 2, 3, 4,  5, 6, 7, 8,  9, 10, 11, 12,  13, 14, 15, 16 };\n"
      "row_major float4x4 R = { 1, 2, 3, 4,  5, 6, 7, 8,  9, 10, 11, 12,  13, 14, 15, 16 };\n"
      "float Expr = 1.0 / 3.0;\n"
      "float None;\n"
      "void main(float4 p : POSITION, out float4 q : POSITION, out float4 c : COLOR0) {\n"
      "  float Local = 7.0;\n"
      "  q = mul(p, M) + mul(p, R); c = F * K + A[0].xyxy + A[1].xyxy + Expr + None + Local; }\n";
  Compiled vs;
  Compile(vs, text, "main", "vs_1_1");
  ASSERT_EQ(vs.hr, S_OK) << vs.log;
  // Dereferences the result of Find directly, so it may only be given names that the shader reads.
  auto defaults = [&](const char* name) { return vs.table->Find(name)->defaultValue; };
  EXPECT_EQ(defaults("F"), (std::vector<float>{2, 0, 0, 0}));
  EXPECT_EQ(defaults("K"), (std::vector<float>{0.25f, -0.5f, 0.1f, 1}));
  // Each float2 element takes a whole register, padded with zeros: 1, 2, 0, 0 and then 3, 4, 0, 0.
  EXPECT_EQ(defaults("A"), (std::vector<float>{1, 2, 0, 0, 3, 4, 0, 0}));
  // Register i of the column-major matrix is its column i; of the row_major one its row i.
  EXPECT_EQ(defaults("M"), (std::vector<float>{1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 4, 8, 12, 16}));
  EXPECT_EQ(defaults("R"), (std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}));
  // An empty vector means no default. The division is not folded into one, so it looks the same as
  // a missing initialiser.
  EXPECT_TRUE(defaults("Expr").empty());
  EXPECT_TRUE(defaults("None").empty());
  EXPECT_EQ(vs.table->Find("Local"), nullptr);
}

// A row_major matrix set with SetMatrix and a column-major one from its initialiser both give
// mul(v, M) = v times M.
TEST_F(CompileShaderDraw, BothMatrixPackingsMultiplyRowVectors) {
  // R and C hold the same numbers but arrive by different routes, and each adds half of the
  // colour. If one were transposed, blue would be 0.5 * 0.3 + 0.5 * 0.2 = 0.25 instead of 0.3, far
  // outside the tolerance.
  const char* vsText =
      "row_major float4x4 R;\n"
      "float4x4 C = { 0.1, 0.0, 0.0, 0.2,  0.1, 0.2, 0.0, 0.0,  0.1, 0.0, 0.4, 0.0,  0.1, 0.1, 0.2, 0.4 };\n"
      "void main(float4 p : POSITION, out float4 q : POSITION, out float4 a : COLOR0, out float4 b : TEXCOORD0) {\n"
      "  q = p; a = mul(float4(1.0, 0.5, 0.25, 1.0), R); b = mul(float4(1.0, 0.5, 0.25, 1.0), C); }\n";
  const char* psText = "float4 main(float4 a : COLOR0, float4 b : TEXCOORD0) : COLOR0 { return a * 0.5 + b * 0.5; }\n";
  Compiled vs, ps;
  Pair(vsText, psText, vs, ps);
  const float m[16] = {0.1f, 0.0f, 0.0f, 0.2f, 0.1f, 0.2f, 0.0f, 0.0f, 0.1f, 0.0f, 0.4f, 0.0f, 0.1f, 0.1f, 0.2f, 0.4f};
  Apply(*vs.table, "R", ConstantTable::Kind::Matrix, m, gl.vertexRegisters);
  const Constant* c = vs.table->Find("C");
  ASSERT_EQ(c->defaultValue.size(), 16u);
  // Default values are already laid out register by register, so they are copied as they are,
  // without Encode. The size check above guarantees four full registers.
  std::copy(c->defaultValue.begin(), c->defaultValue.end(), gl.vertexRegisters.begin() + c->reg * 4);
  uint32_t p = gl.Draw({kQuadPositions})[0];
  EXPECT_NEAR(int(Channel(p, 16)), int(Byte(0.275f)), 1);
  EXPECT_NEAR(int(Channel(p, 8)), int(Byte(0.2f)), 1);
  EXPECT_NEAR(int(Channel(p, 0)), int(Byte(0.3f)), 1);
  EXPECT_NEAR(int(Channel(p, 24)), int(Byte(0.6f)), 1);
}
