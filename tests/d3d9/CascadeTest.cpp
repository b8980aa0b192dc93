// The fixed-function texture-stage cascade: operations and arguments, clamping per stage,
// stages reading a texture that is not bound, the specular colour with lighting off, and
// leftover stages from earlier draws. Drawn into an A8R8G8B8 target without blending, so the
// cascade's result (alpha included) is what is stored.
#include "DeviceFixture.h"

namespace {

// The field order must match the FVF that Run sets: position, diffuse colour, then one pair of
// texture coordinates.
struct ColourVertex {
  float x, y, z;
  D3DCOLOR diffuse;
  float u, v;
};

// One row of a cascade, in the order the brace initialisers use: operation, then arguments 0, 1
// and 2, first for colour and then for alpha. Argument 0 matters only to three-argument operations
// such as MULTIPLYADD, so the other rows just fill it with C.
struct StageSetup {
  DWORD colorOp, colorArg0, colorArg1, colorArg2;
  DWORD alphaOp, alphaArg0, alphaArg1, alphaArg2;
  int texture;  // index into the fixture's textures, -1 for none
};

constexpr DWORD T = D3DTA_TEXTURE, C = D3DTA_CURRENT, D = D3DTA_DIFFUSE, F = D3DTA_TFACTOR, S = D3DTA_SPECULAR;

// Draws a quad through a given cascade into a small render target and hands back one stored pixel.
// Since the target keeps alpha as well, both channels of the cascade can be compared.
class CascadeTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    // Each texture holds a single colour, so neither filtering nor the exact sampling position can
    // affect an expected value.
    textures_[0] = MakeTexture(2, 2, D3DFMT_A8R8G8B8, std::vector<DWORD>(4, 0x80C08040));
    textures_[1] = MakeTexture(2, 2, D3DFMT_A8R8G8B8, std::vector<DWORD>(4, 0xFF404040));
    textures_[2] = MakeTexture(2, 2, D3DFMT_A8R8G8B8, std::vector<DWORD>(4, 0xFFFFFFFF));
    textures_[3] = MakeTexture(2, 2, D3DFMT_A8R8G8B8, std::vector<DWORD>(4, 0x80808080));
    dev->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target_, nullptr);
    IDirect3DSurface9* level = nullptr;
    target_->GetSurfaceLevel(0, &level);
    dev->SetRenderTarget(0, level);
    // GetSurfaceLevel added a reference for the caller. It is given back here, while target_ is
    // kept until TearDown.
    level->Release();
    Setup2D(8, 8);
  }
  void TearDown() override {
    // The textures and the target are released before the base class runs its own teardown.
    for (auto* t : textures_) t->Release();
    target_->Release();
    DeviceTest::TearDown();
  }
  // Draws a quad whose vertices carry `diffuse` through stages[0..n) (stage n disabled).
  DWORD Run(const std::vector<StageSetup>& stages, D3DCOLOR diffuse = 0xFF808080) {
    // All eight stages are written on every call, so operations, arguments and textures from an
    // earlier case cannot leak into this one. D3DTSS_RESULTARG and D3DTSS_CONSTANT are not
    // touched, and tests that set them rely on their lasting across calls.
    for (DWORD s = 0; s < 8; ++s) {
      if (s < stages.size()) {
        const StageSetup& g = stages[s];
        dev->SetTextureStageState(s, D3DTSS_COLOROP, g.colorOp);
        dev->SetTextureStageState(s, D3DTSS_COLORARG0, g.colorArg0);
        dev->SetTextureStageState(s, D3DTSS_COLORARG1, g.colorArg1);
        dev->SetTextureStageState(s, D3DTSS_COLORARG2, g.colorArg2);
        dev->SetTextureStageState(s, D3DTSS_ALPHAOP, g.alphaOp);
        dev->SetTextureStageState(s, D3DTSS_ALPHAARG0, g.alphaArg0);
        dev->SetTextureStageState(s, D3DTSS_ALPHAARG1, g.alphaArg1);
        dev->SetTextureStageState(s, D3DTSS_ALPHAARG2, g.alphaArg2);
        dev->SetTexture(s, g.texture >= 0 ? textures_[g.texture] : nullptr);
        // The vertices carry only coordinate set 0, whereas a stage by default uses the set with
        // its own number, so every active stage is pointed at set 0.
        dev->SetTextureStageState(s, D3DTSS_TEXCOORDINDEX, 0);
      } else {
        dev->SetTextureStageState(s, D3DTSS_COLOROP, D3DTOP_DISABLE);
        dev->SetTextureStageState(s, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
        dev->SetTexture(s, nullptr);
      }
    }
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    // Direct3D 9 puts pixel centres on whole coordinates, so the half-unit shift lines the quad's
    // edges up with the edges of the pixels.
    D3DMATRIX world = Translation(0.5f, 0.5f, 0);
    dev->SetTransform(D3DTS_WORLD, &world);
    dev->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    ColourVertex v[4] = {{0, 8, 0, diffuse, 0, 0}, {8, 8, 0, diffuse, 1, 0}, {0, 0, 0, diffuse, 0, 1},
                         {8, 0, 0, diffuse, 1, 1}};
    EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(ColourVertex)), D3D_OK);
    // This is the pixel at column 4, row 4 of the 8 by 8 target, well away from the quad's edges.
    return ReadTexture(target_)[4 * 8 + 4];
  }

  IDirect3DTexture9* textures_[4] = {};
  IDirect3DTexture9* target_ = nullptr;
};

TEST_F(CascadeTest, OperationsArgumentsAndClamping) {
  // Textures: 0 = 0x80C08040, 1 = 0xFF404040, 2 = white, 3 = 0x80808080. Diffuse 0xFF808080.
  // TFACTOR 0x40404040 (the blur's tap weight).
  dev->SetRenderState(D3DRS_TEXTUREFACTOR, 0x40404040);
  // The expected values follow from channels scaled to 0..1. Modulate gives 0xC0 * 0x80 / 0xFF =
  // 0x60, and complement gives 0xFF - 0xC0 = 0x3F. ADDSMOOTH is a + b - a * b, so 0xC0 + 0x80 -
  // 0x60 = 0xE0. Four white taps weighted 0x40 sum to 0x100, just over full, and clamp to 0xFF.
  struct Case {
    const char* name;
    std::vector<StageSetup> stages;
    DWORD expected;
  } cases[] = {
      {"modulate texture by diffuse", {{D3DTOP_MODULATE, C, T, D, D3DTOP_MODULATE, C, T, D, 0}}, 0x80604020},
      {"select texture with complement",
       {{D3DTOP_SELECTARG1, C, T | D3DTA_COMPLEMENT, C, D3DTOP_SELECTARG1, C, T | D3DTA_COMPLEMENT, C, 0}},
       0x7F3F7FBF},
      {"alpha replicate", {{D3DTOP_SELECTARG1, C, T | D3DTA_ALPHAREPLICATE, C, D3DTOP_SELECTARG1, C, T, C, 0}},
       0x80808080},
      {"add smooth over diffuse (environment stage)",
       {{D3DTOP_ADDSMOOTH, C, T, C, D3DTOP_SELECTARG2, C, T, C, 0}}, 0xFFE0C0A0},
      {"four blur taps of white saturate",
       {{D3DTOP_MODULATE, C, T, F, D3DTOP_MODULATE, C, T, F, 2},
        {D3DTOP_MULTIPLYADD, C, T, F, D3DTOP_MULTIPLYADD, C, T, F, 2},
        {D3DTOP_MULTIPLYADD, C, T, F, D3DTOP_MULTIPLYADD, C, T, F, 2},
        {D3DTOP_MULTIPLYADD, C, T, F, D3DTOP_MULTIPLYADD, C, T, F, 2}},
       0xFFFFFFFF},
      {"four blur taps of 0x40",
       {{D3DTOP_MODULATE, C, T, F, D3DTOP_MODULATE, C, T, F, 1},
        {D3DTOP_MULTIPLYADD, C, T, F, D3DTOP_MULTIPLYADD, C, T, F, 1},
        {D3DTOP_MULTIPLYADD, C, T, F, D3DTOP_MULTIPLYADD, C, T, F, 1},
        {D3DTOP_MULTIPLYADD, C, T, F, D3DTOP_MULTIPLYADD, C, T, F, 1}},
       0xFF404040},
      {"composite of four halves saturates per stage",
       {{D3DTOP_SELECTARG2, C, C, T, D3DTOP_SELECTARG2, C, C, T, 3},
        {D3DTOP_ADD, C, C, T, D3DTOP_ADD, C, C, T, 3},
        {D3DTOP_ADD, C, C, T, D3DTOP_ADD, C, C, T, 3},
        {D3DTOP_ADD, C, C, T, D3DTOP_ADD, C, C, T, 3}},
       0xFFFFFFFF},
      {"light map: modulate by the factor", {{D3DTOP_MODULATE, C, T, F, D3DTOP_SELECTARG1, C, T, C, 2}}, 0xFF404040},
      {"solid colour from the factor", {{D3DTOP_SELECTARG1, C, F, C, D3DTOP_SELECTARG1, C, F, C, -1}}, 0x40404040},
      {"subtract clamps at zero", {{D3DTOP_SUBTRACT, C, F, D, D3DTOP_SELECTARG1, C, D, C, -1}}, 0xFF000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The tolerance of 1 per channel leaves room for rounding, since products such as 0xC0 * 0x80
    // / 0xFF = 96.4 are not whole numbers.
    EXPECT_COLOR_NEAR(Run(c.stages), c.expected, 1);
  }
}

TEST_F(CascadeTest, OperationReadingAMissingTexturePassesTheCurrentValueOn) {
  dev->SetRenderState(D3DRS_TEXTUREFACTOR, 0x80FFFFFF);
  // Colour and alpha are judged separately: an operation that reads the absent texture passes its
  // own channel on, while the other channel still runs. With the factor as alpha and a modulate by
  // the missing texture as colour, the result is diffuse colour 0x808080 with alpha 0x80. In stage
  // 0 the current value is the diffuse colour, so that is what gets passed on.
  struct Case {
    const char* name;
    std::vector<StageSetup> stages;
    DWORD expected;
  } cases[] = {
      // The cross-fade quad after the glow composite: its alpha stays the factor's 0x80.
      {"composite leftovers after the cross-fade stage",
       {{D3DTOP_SELECTARG1, C, T, C, D3DTOP_SELECTARG1, C, F, C, 3},
        {D3DTOP_ADD, C, C, T, D3DTOP_ADD, C, C, T, -1},
        {D3DTOP_ADD, C, C, T, D3DTOP_ADD, C, C, T, -1}},
       0x80808080},
      {"a one-texture material after a three-texture one",
       {{D3DTOP_MODULATE, C, T, D, D3DTOP_MODULATE, C, T, D, 0},
        {D3DTOP_MODULATE, C, T, C, D3DTOP_MODULATE, C, T, C, -1},
        {D3DTOP_ADDSMOOTH, C, T, C, D3DTOP_SELECTARG2, C, T, C, -1}},
       0x80604020},
      {"a textureless material after the composite draws its diffuse colour",
       {{D3DTOP_SELECTARG2, C, C, T, D3DTOP_SELECTARG2, C, C, T, -1}}, 0xFF808080},
      {"stages reading only the factor are unaffected",
       {{D3DTOP_SELECTARG1, C, F, C, D3DTOP_SELECTARG1, C, F, C, -1}}, 0x80FFFFFF},
      {"an alpha operation reading the texture passes the alpha on",
       {{D3DTOP_SELECTARG1, C, F, C, D3DTOP_SELECTARG1, C, F, C, -1},
        {D3DTOP_SELECTARG1, C, C, C, D3DTOP_MODULATE, C, T, C, -1}},
       0x80FFFFFF},
      // The colour from the factor while the alpha arguments keep their defaults (TEXTURE):
      // the colour is the factor's, the alpha the diffuse one.
      {"factor colour with the default alpha arguments",
       {{D3DTOP_SELECTARG1, C, F, C, D3DTOP_SELECTARG1, C, T, C, -1}}, 0xFFFFFFFF},
      {"factor alpha with a colour reading the texture",
       {{D3DTOP_MODULATE, C, T, D, D3DTOP_SELECTARG1, C, F, C, -1}}, 0x80808080},
      {"later stages with a texture still run",
       {{D3DTOP_MODULATE, C, T, D, D3DTOP_MODULATE, C, T, D, -1},
        {D3DTOP_MODULATE, C, T, C, D3DTOP_MODULATE, C, T, C, 1}},
       0xFF202020},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_COLOR_NEAR(Run(c.stages), c.expected, 1);
  }
}

TEST_F(CascadeTest, SpecularWithLightingOffIsBlack) {
  // After a scene SPECULARENABLE stays on while unlit draws follow: nothing is added, and a
  // stage reading SPECULAR reads zero.
  dev->SetRenderState(D3DRS_SPECULARENABLE, TRUE);
  EXPECT_COLOR_NEAR(Run({{D3DTOP_SELECTARG1, C, D, C, D3DTOP_SELECTARG1, C, D, C, -1}}), 0xFF808080u, 1);
  // The stage computes current + specular * white texture, so any specular value other than zero
  // would brighten the diffuse 0x80.
  EXPECT_COLOR_NEAR(Run({{D3DTOP_MULTIPLYADD, C, S, T, D3DTOP_SELECTARG1, C, D, C, 2}}), 0xFF808080u, 1);
}

TEST_F(CascadeTest, TexturelessDrawInheritsStageZeroOfTheLayerBefore) {
  // A solid-colour layer leaves stage 0 at SELECTARG1 TFACTOR; a later draw that does not
  // touch stage 0 draws in the factor's colour.
  Run({{D3DTOP_SELECTARG1, C, F, C, D3DTOP_SELECTARG1, C, F, C, -1}});
  // The factor changes after the first draw, so green proves that the second draw reads the new
  // value through the old stage setting.
  dev->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFF00FF00);
  dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
  // This quad is drawn directly because Run would rewrite stage 0. The world matrix, vertex format
  // and render target from before still apply. Red vertices make a fallback to the diffuse colour
  // visible.
  ColourVertex v[4] = {{0, 8, 0, 0xFFFF0000, 0, 0}, {8, 8, 0, 0xFFFF0000, 1, 0}, {0, 0, 0, 0xFFFF0000, 0, 1},
                       {8, 0, 0, 0xFFFF0000, 1, 1}};
  dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(ColourVertex));
  EXPECT_EQ(ReadTexture(target_)[4 * 8 + 4], 0xFF00FF00u);
}

TEST_F(CascadeTest, TrailingStagesThatChangeNothingMakeNoProgramOfTheirOwn) {
  dev->SetRenderState(D3DRS_TEXTUREFACTOR, 0x80FFFFFF);
  const StageSetup modulate = {D3DTOP_MODULATE, C, T, D, D3DTOP_MODULATE, C, T, D, 0};
  const DWORD expected = Run({modulate});
  EXPECT_COLOR_NEAR(expected, 0x80604020u, 1);
  // The count is taken after the plain modulate draw, so the program for that cascade is already
  // included and any later increase comes from an added stage.
  const size_t programs = OffscreenProgramCountForTest(dev);
  struct Case {
    const char* name;
    // Each row repeats the modulate stage and appends stages with no effect: some read a texture
    // that is not bound, and one selects the current value for both colour and alpha.
    std::vector<StageSetup> stages;
  } same[] = {
      {"an operation on a missing texture", {modulate, {D3DTOP_ADD, C, C, T, D3DTOP_ADD, C, C, T, -1}}},
      {"two of them", {modulate, {D3DTOP_ADD, C, C, T, D3DTOP_ADD, C, C, T, -1},
                       {D3DTOP_MODULATE, C, T, C, D3DTOP_MODULATE, C, T, C, -1}}},
      {"current selected in both channels", {modulate, {D3DTOP_SELECTARG2, C, F, C, D3DTOP_SELECTARG1, C, C, F, 1}}},
  };
  for (const Case& c : same) {
    SCOPED_TRACE(c.name);
    EXPECT_COLOR_NEAR(Run(c.stages), expected, 1);
    // An equal colour alone would not be enough; the unchanged count shows that the existing
    // program was reused.
    EXPECT_EQ(OffscreenProgramCountForTest(dev), programs);
  }
  // A last stage into TEMP: nothing reads it after the cascade.
  dev->SetTextureStageState(1, D3DTSS_RESULTARG, D3DTA_TEMP);
  // The factor goes to TEMP here, so the modulate result remains the final value. Run leaves
  // RESULTARG alone, so the setting also holds for the three-stage draw below, where stage 2
  // selects TEMP and the factor does come out.
  EXPECT_COLOR_NEAR(Run({modulate, {D3DTOP_SELECTARG1, C, F, C, D3DTOP_SELECTARG1, C, F, C, 1}}), expected, 1);
  EXPECT_EQ(OffscreenProgramCountForTest(dev), programs);
  // ... but a stage before another one that reads TEMP is kept.
  EXPECT_COLOR_NEAR(Run({modulate, {D3DTOP_SELECTARG1, C, F, C, D3DTOP_SELECTARG1, C, F, C, 1},
                         {D3DTOP_SELECTARG1, C, D3DTA_TEMP, C, D3DTOP_SELECTARG1, C, D3DTA_TEMP, C, -1}}),
                    0x80FFFFFFu, 1);
  // Without this reset, stage 1 would go on writing to TEMP and the last check would see no change
  // in the result.
  dev->SetTextureStageState(1, D3DTSS_RESULTARG, D3DTA_CURRENT);
  // A last stage that does change the value is its own program.
  const size_t before = OffscreenProgramCountForTest(dev);
  // Colour comes from the factor and alpha stays the current 0x80. The baseline was read again
  // just before, because the TEMP cascade may have added a program of its own.
  EXPECT_COLOR_NEAR(Run({modulate, {D3DTOP_SELECTARG1, C, F, C, D3DTOP_SELECTARG1, C, C, F, -1}}), 0x80FFFFFFu, 1);
  EXPECT_EQ(OffscreenProgramCountForTest(dev), before + 1);
}

}  // namespace

namespace {

// Every operation, argument modifier and vertex-processing feature the generator knows must
// give a program that compiles and links (a draw that succeeds, no GL error).
TEST_F(CascadeTest, DotProductFillsAllFourChannels) {
  // 4 * ((a - 0.5) . (b - 0.5)) of TFACTOR and the diffuse colour, both (0xC0, 0x80, 0x80):
  // the alpha takes it too, whatever ALPHAOP selects (here TFACTOR's 0x20).
  dev->SetRenderState(D3DRS_TEXTUREFACTOR, 0x20C08080);
  // Here c is about 0.2529 and h about 0.0020, so 4 * (c * c + 2 * h * h) is about 0.256. Times
  // 255 and rounded that is 65, or 0x41, expected in all four channels.
  float c = 0xC0 / 255.0f - 0.5f, h = 0x80 / 255.0f - 0.5f;
  int dot = int(4.0f * (c * c + 2 * h * h) * 255.0f + 0.5f);
  DWORD got = Run({{D3DTOP_DOTPRODUCT3, C, F, D, D3DTOP_SELECTARG1, C, F, C, -1}}, 0xFFC08080);
  EXPECT_COLOR_NEAR(got, D3DCOLOR_ARGB(dot, dot, dot, dot), 1);
}

TEST_F(CascadeTest, ConstantArgumentReadsEachStagesOwnConstant) {
  constexpr DWORD K = D3DTA_CONSTANT;
  // Run does not write the stage constants, so these two stay in force until they are set again.
  dev->SetTextureStageState(0, D3DTSS_CONSTANT, 0x80402010);
  dev->SetTextureStageState(1, D3DTSS_CONSTANT, 0x01020304);
  EXPECT_EQ(Run({{D3DTOP_SELECTARG1, C, K, C, D3DTOP_SELECTARG1, C, K, C, -1}}), 0x80402010u);
  // Stage 1 adds its own constant to the current value.
  EXPECT_COLOR_NEAR(Run({{D3DTOP_SELECTARG1, C, K, C, D3DTOP_SELECTARG1, C, K, C, -1},
                         {D3DTOP_ADD, C, C, K, D3DTOP_ADD, C, C, K, -1}}),
                    0x81432314u, 1);
  // A new constant alone (no other state) reaches the next draw.
  dev->SetTextureStageState(0, D3DTSS_CONSTANT, 0xFF00FF00);
  EXPECT_EQ(Run({{D3DTOP_SELECTARG1, C, K, C, D3DTOP_SELECTARG1, C, K, C, -1}}), 0xFF00FF00u);
}

TEST_F(CascadeTest, EveryGeneratedVariantCompiles) {
  const DWORD modifiers[3] = {0, D3DTA_COMPLEMENT, D3DTA_ALPHAREPLICATE};
  // The loop begins after D3DTOP_DISABLE, which would end the cascade. Its colours are not
  // compared; the check is Run's own expectation that the draw succeeds.
  for (DWORD op = D3DTOP_SELECTARG1; op <= D3DTOP_LERP; ++op) {
    // Taking the modifier from op % 3 spreads all three over the operations without tripling the
    // number of draws.
    DWORD mod = modifiers[op % 3];
    SCOPED_TRACE(testing::Message() << "op " << op << " modifier " << mod);
    StageSetup s = {op, D3DTA_TFACTOR | mod, T | mod, C, op, D3DTA_TEMP, T, D | mod, 0};
    Run({s, {op, S, C, T | mod, op, C, S, T, 1}});
  }
  // Stage 0 writes its product to TEMP and stage 1 reads it back, which covers the separate result
  // register. The setting is put back afterwards because Run would leave it in place.
  dev->SetTextureStageState(0, D3DTSS_RESULTARG, D3DTA_TEMP);
  Run({{D3DTOP_MODULATE, C, T, D, D3DTOP_MODULATE, C, T, D, 0}, {D3DTOP_ADD, C, D3DTA_TEMP, C, D3DTOP_ADD, C, C, C, 0}});
  dev->SetTextureStageState(0, D3DTSS_RESULTARG, D3DTA_CURRENT);

  // Vertex processing: light types, fog modes, coordinate generation, projected transforms,
  // material sources, alpha functions, point sprites with a size per vertex.
  struct Full {
    // The fields follow the order that a flexible vertex format prescribes: position, normal,
    // point size, diffuse, specular, texture coordinates. The FVF below declares three floats for
    // set 0, matching u, v and w; leaving one out would shift the data.
    float x, y, z, nx, ny, nz, size;
    D3DCOLOR diffuse, specular;
    float u, v, w;
  } v[4] = {{0, 8, 0.5f, 0, 0, -1, 4, 0xFFFFFFFF, 0xFF000000, 0, 0, 1},
            {8, 8, 0.5f, 0, 0, -1, 4, 0xFFFFFFFF, 0xFF000000, 1, 0, 1},
            {0, 0, 0.5f, 0, 0, -1, 4, 0xFFFFFFFF, 0xFF000000, 0, 1, 1},
            {8, 0, 0.5f, 0, 0, -1, 4, 0xFFFFFFFF, 0xFF000000, 1, 1, 1}};
  const DWORD fvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_PSIZE | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1 |
                    D3DFVF_TEXCOORDSIZE3(0);
  D3DLIGHT9 lights[3] = {};
  for (int i = 0; i < 3; ++i) {
    // Types 1 to 3 are point, spot and directional, so one draw covers them all. Range and
    // attenuation serve the first two, the cone angles only the spot light, with Theta kept below
    // Phi. The light direction runs along +z, against the vertex normals.
    lights[i].Type = D3DLIGHTTYPE(i + 1);
    lights[i].Diffuse = {1, 1, 1, 1};
    lights[i].Direction = {0, 0, 1};
    lights[i].Range = 100;
    lights[i].Attenuation0 = 1;
    lights[i].Theta = 0.5f;
    lights[i].Phi = 1.0f;
    lights[i].Falloff = 1;
    dev->SetLight(DWORD(i), &lights[i]);
    dev->LightEnable(DWORD(i), TRUE);
  }
  dev->SetRenderState(D3DRS_LIGHTING, TRUE);
  dev->SetFVF(fvf);
  dev->SetTexture(0, textures_[0]);
  dev->SetTexture(1, textures_[1]);
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_ADD);
  dev->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  for (DWORD fog = D3DFOG_NONE; fog <= D3DFOG_LINEAR; ++fog)
    for (DWORD gen : {DWORD(0), DWORD(D3DTSS_TCI_CAMERASPACENORMAL), DWORD(D3DTSS_TCI_CAMERASPACEPOSITION),
                      DWORD(D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR)}) {
      const DWORD flags[3] = {D3DTTFF_DISABLE, D3DTTFF_COUNT2, D3DTTFF_COUNT3 | D3DTTFF_PROJECTED};
      // The generation mode sits in the upper 16 bits, so gen >> 16 is 0 to 3, and the sum rotates
      // through the three transform flags instead of adding another loop. For fog 1 and
      // camera-space position that is (1 + 2) % 3 = 0, which picks D3DTTFF_DISABLE.
      DWORD ttff = flags[(fog + (gen >> 16)) % 3];
      {
        SCOPED_TRACE(testing::Message() << "fog " << fog << " gen " << gen << " ttff " << ttff);
        dev->SetRenderState(D3DRS_FOGENABLE, fog != D3DFOG_NONE);
        dev->SetRenderState(D3DRS_FOGVERTEXMODE, fog);
        dev->SetRenderState(D3DRS_RANGEFOGENABLE, fog == D3DFOG_EXP);
        dev->SetRenderState(D3DRS_NORMALIZENORMALS, gen != 0);
        dev->SetRenderState(D3DRS_LOCALVIEWER, ttff != 0);
        dev->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, ttff ? D3DMCS_COLOR2 : D3DMCS_COLOR1);
        dev->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
        // The remainder keeps the value within the valid comparison functions, 1 to 8. With fog 3
        // and camera-space normals, ttff is COUNT2, so the remainder is 5 and the function is 6,
        // D3DCMP_NOTEQUAL.
        dev->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_NEVER + (fog + gen + ttff) % 8);
        // The low word names the coordinate set and the high word the generation mode, so both fit
        // in this one state.
        dev->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 0 | gen);
        dev->SetTextureStageState(1, D3DTSS_TEXTURETRANSFORMFLAGS, ttff);
        // Only the return code is checked, as the alpha function may reject every pixel.
        EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(Full)), D3D_OK);
        // The same four vertices are drawn again as points, each with its own size. Distance
        // scaling is on only for the odd fog modes, and sprites are switched off again before the
        // next strip.
        dev->SetRenderState(D3DRS_POINTSPRITEENABLE, TRUE);
        dev->SetRenderState(D3DRS_POINTSCALEENABLE, fog & 1);
        EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_POINTLIST, 4, v, sizeof(Full)), D3D_OK);
        dev->SetRenderState(D3DRS_POINTSPRITEENABLE, FALSE);
      }
    }
  for (int i = 0; i < 3; ++i) dev->LightEnable(DWORD(i), FALSE);
}

}  // namespace
