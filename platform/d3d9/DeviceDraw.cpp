// The device's draw path: vertex input, program selection by state key, uniform upload,
// textures and samplers, raster state, point-sprite expansion.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Device.h"

namespace d3d9gl {

namespace {

// Turns Direct3D 9 draw calls and render state into OpenGL calls. The public draw entry points
// fill a DrawSource and hand it to Draw, which checks the call, picks a program by a key built
// from the current state, uploads changed uniforms, applies raster state and textures, binds
// vertex input and issues the GL draw. Serial numbers, dirty flags and the gl_ record of current
// bindings are shared across these steps so that unchanged work is skipped. The program must be
// current before uniforms are sent, and the pixel key is built before the vertex key, which
// depends on its stage count.
UINT VertexCount(D3DPRIMITIVETYPE type, UINT primitives) {
  switch (type) {
    case D3DPT_POINTLIST: return primitives;
    case D3DPT_LINELIST: return primitives * 2;
    case D3DPT_LINESTRIP: return primitives + 1;
    case D3DPT_TRIANGLELIST: return primitives * 3;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN: return primitives + 2;
    default: break;
  }
  return 0;
}

// Draw has already refused unknown types by the time this runs, because VertexCount returns 0 for
// them, so the triangle fallback is not reached from there.
GLenum GLMode(D3DPRIMITIVETYPE type) {
  switch (type) {
    case D3DPT_POINTLIST: return GL_POINTS;
    case D3DPT_LINELIST: return GL_LINES;
    case D3DPT_LINESTRIP: return GL_LINE_STRIP;
    case D3DPT_TRIANGLELIST: return GL_TRIANGLES;
    case D3DPT_TRIANGLESTRIP: return GL_TRIANGLE_STRIP;
    case D3DPT_TRIANGLEFAN: return GL_TRIANGLE_FAN;
    default: break;
  }
  return GL_TRIANGLES;
}

// D3DCMP_ALWAYS and values outside the enumeration share the default, so an unknown function lets
// everything pass.
GLenum GLCompare(DWORD f) {
  switch (f) {
    case D3DCMP_NEVER: return GL_NEVER;
    case D3DCMP_LESS: return GL_LESS;
    case D3DCMP_EQUAL: return GL_EQUAL;
    case D3DCMP_LESSEQUAL: return GL_LEQUAL;
    case D3DCMP_GREATER: return GL_GREATER;
    case D3DCMP_NOTEQUAL: return GL_NOTEQUAL;
    case D3DCMP_GREATEREQUAL: return GL_GEQUAL;
    default: return GL_ALWAYS;
  }
}

// The two BLENDFACTOR cases read the constant colour that ApplyRasterState sets with glBlendColor.
// Values not listed here act as a factor of one.
GLenum GLBlend(DWORD b) {
  switch (b) {
    case D3DBLEND_ZERO: return GL_ZERO;
    case D3DBLEND_ONE: return GL_ONE;
    case D3DBLEND_SRCCOLOR: return GL_SRC_COLOR;
    case D3DBLEND_INVSRCCOLOR: return GL_ONE_MINUS_SRC_COLOR;
    case D3DBLEND_SRCALPHA: return GL_SRC_ALPHA;
    case D3DBLEND_INVSRCALPHA: return GL_ONE_MINUS_SRC_ALPHA;
    case D3DBLEND_DESTALPHA: return GL_DST_ALPHA;
    case D3DBLEND_INVDESTALPHA: return GL_ONE_MINUS_DST_ALPHA;
    case D3DBLEND_DESTCOLOR: return GL_DST_COLOR;
    case D3DBLEND_INVDESTCOLOR: return GL_ONE_MINUS_DST_COLOR;
    case D3DBLEND_SRCALPHASAT: return GL_SRC_ALPHA_SATURATE;
    case D3DBLEND_BLENDFACTOR: return GL_CONSTANT_COLOR;
    case D3DBLEND_INVBLENDFACTOR: return GL_ONE_MINUS_CONSTANT_COLOR;
    default: return GL_ONE;
  }
}

GLenum GLBlendOp(DWORD op) {
  switch (op) {
    case D3DBLENDOP_SUBTRACT: return GL_FUNC_SUBTRACT;
    case D3DBLENDOP_REVSUBTRACT: return GL_FUNC_REVERSE_SUBTRACT;
    case D3DBLENDOP_MIN: return GL_MIN;
    case D3DBLENDOP_MAX: return GL_MAX;
    default: return GL_FUNC_ADD;
  }
}

// The names cross over between the two interfaces: Direct3D's INCRSAT clamps, which is plain
// GL_INCR, while its INCR wraps. With an 8-bit stencil at 255, INCRSAT stays at 255 and INCR gives
// 0.
GLenum GLStencilOp(DWORD op) {
  switch (op) {
    case D3DSTENCILOP_ZERO: return GL_ZERO;
    case D3DSTENCILOP_REPLACE: return GL_REPLACE;
    case D3DSTENCILOP_INCRSAT: return GL_INCR;
    case D3DSTENCILOP_DECRSAT: return GL_DECR;
    case D3DSTENCILOP_INVERT: return GL_INVERT;
    case D3DSTENCILOP_INCR: return GL_INCR_WRAP;
    case D3DSTENCILOP_DECR: return GL_DECR_WRAP;
    default: return GL_KEEP;
  }
}

GLint GLAddress(DWORD a) {
  switch (a) {
    case D3DTADDRESS_MIRROR: return GL_MIRRORED_REPEAT;
    case D3DTADDRESS_CLAMP: return GL_CLAMP_TO_EDGE;
    case D3DTADDRESS_MIRRORONCE: return 0x8743;  // GL_MIRROR_CLAMP_TO_EDGE; refused without it
    case D3DTADDRESS_BORDER: return GL_CLAMP_TO_BORDER;
    default: return GL_REPEAT;
  }
}

// Unpacks 0xAARRGGBB into the red, green, blue, alpha order GL expects. For example 0x80FF0000
// gives 1, 0, 0 and 128/255, about 0.502.
void Colour(D3DCOLOR c, float out[4]) {
  out[0] = float((c >> 16) & 0xFF) / 255.0f;
  out[1] = float((c >> 8) & 0xFF) / 255.0f;
  out[2] = float(c & 0xFF) / 255.0f;
  out[3] = float(c >> 24) / 255.0f;
}

// Matrices act on row vectors here, so the product applies a first and b second. World times view
// therefore takes a model position into camera space.
D3DMATRIX Multiply(const D3DMATRIX& a, const D3DMATRIX& b) {
  D3DMATRIX r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
  return r;
}

// Inverse of the upper 3x3 of m, row-major; false (out unset) when singular.
bool Inverse3(const D3DMATRIX& m, float out[9]) {
  float a = m._11, b = m._12, c = m._13, d = m._21, e = m._22, f = m._23, g = m._31, h = m._32, i = m._33;
  // A, B and C are the signed cofactors of the first row, so the determinant is that row's dot
  // product with them. They then go into the first column of the result, because an inverse is the
  // transposed cofactor matrix over the determinant. For a diagonal of 2, 4, 5, A is 20, the
  // determinant is 40 and out[0] is 0.5.
  float A = e * i - f * h, B = -(d * i - f * g), C = d * h - e * g;
  float det = a * A + b * B + c * C;
  if (det == 0.0f || !std::isfinite(det)) return false;
  float k = 1.0f / det;
  out[0] = A * k;
  out[1] = -(b * i - c * h) * k;
  out[2] = (b * f - c * e) * k;
  out[3] = B * k;
  out[4] = (a * i - c * g) * k;
  out[5] = -(a * f - c * d) * k;
  out[6] = C * k;
  out[7] = -(a * h - b * g) * k;
  out[8] = (a * e - b * d) * k;
  return true;
}

// Tells whether a stage operation samples its texture. The mask drops modifiers such as
// COMPLEMENT, so a modified texture argument still counts. The third argument, a0, matters just to
// MULTIPLYADD and LERP, and the two texture-alpha blends need the texture whatever their arguments
// say.
bool ReadsTexture(DWORD op, DWORD a0, DWORD a1, DWORD a2) {
  auto t = [](DWORD a) { return (a & D3DTA_SELECTMASK) == D3DTA_TEXTURE; };
  switch (op) {
    case D3DTOP_DISABLE: return false;
    case D3DTOP_SELECTARG1: return t(a1);
    case D3DTOP_SELECTARG2: return t(a2);
    case D3DTOP_MULTIPLYADD:
    case D3DTOP_LERP: return t(a0) || t(a1) || t(a2);
    case D3DTOP_BLENDTEXTUREALPHA:
    case D3DTOP_BLENDTEXTUREALPHAPM: return true;
    default: return t(a1) || t(a2);
  }
}

// True for a stage that leaves the current value as it was: both channels select CURRENT
// (after the rewrite of operations on a missing texture), or it writes only TEMP. As the last
// stage of the cascade such a stage changes no pixel (nothing reads TEMP after it, and the
// current value is already in 0..1, so its clamp changes nothing either).
bool LeavesCurrent(const FFStage& s) {
  if (s.resultTemp) return true;
  // The argument is compared whole, modifiers included: CURRENT with COMPLEMENT changes the value,
  // so such a stage must not be taken for a pass-through.
  auto current = [](uint8_t op, uint8_t arg1, uint8_t arg2) {
    return (op == D3DTOP_SELECTARG1 && arg1 == D3DTA_CURRENT) || (op == D3DTOP_SELECTARG2 && arg2 == D3DTA_CURRENT);
  };
  return current(s.colorOp, s.colorArg1, s.colorArg2) &&
         (s.alphaOp == D3DTOP_DISABLE || current(s.alphaOp, s.alphaArg1, s.alphaArg2));
}

}  // namespace

// ---- keys ---------------------------------------------------------------------------------

FFPixelKey Device::BuildPixelKey(uint32_t availableVaryings) const {
  // The key has to hold what changes the generated pixel code and nothing else. A value left out
  // that matters would give a wrong program, and one kept that does not matter would build
  // duplicates. Colours, fog ranges and the alpha reference travel as uniforms instead.
  FFPixelKey key;
  key.varyings = uint16_t(availableVaryings);
  int n = 0;
  for (; n < kMaxStages; ++n) {
    const auto& t = stageStates_[size_t(n)];
    // The first stage whose colour operation is DISABLE ends the cascade, so whatever later stages
    // hold is ignored.
    if (t[D3DTSS_COLOROP] == D3DTOP_DISABLE) break;
    IDirect3DBaseTexture9* tex = textures_[size_t(n)].Get();
    FFStage& s = key.stages[n];
    s.colorOp = uint8_t(t[D3DTSS_COLOROP]);
    s.colorArg0 = uint8_t(t[D3DTSS_COLORARG0]);
    s.colorArg1 = uint8_t(t[D3DTSS_COLORARG1]);
    s.colorArg2 = uint8_t(t[D3DTSS_COLORARG2]);
    s.alphaOp = uint8_t(t[D3DTSS_ALPHAOP]);
    s.alphaArg0 = uint8_t(t[D3DTSS_ALPHAARG0]);
    s.alphaArg1 = uint8_t(t[D3DTSS_ALPHAARG1]);
    s.alphaArg2 = uint8_t(t[D3DTSS_ALPHAARG2]);
    s.resultTemp = (t[D3DTSS_RESULTARG] & D3DTA_SELECTMASK) == D3DTA_TEMP;
    // 0 means no texture, 1 a texture that is not a cube map and 2 a cube map. The kind belongs in
    // the key because the two are sampled with different GLSL sampler types.
    s.texture = tex ? (AsTextureSource(tex)->Storage().target == GL_TEXTURE_CUBE_MAP ? 2 : 1) : 0;
    if (!tex) {
      // An operation that reads a texture that is not bound passes the current value on in its
      // channel; the other channel's operation and the later stages still run. Stages left
      // enabled with no texture by earlier draws so change nothing, and a colour taken from
      // the texture factor keeps it whatever the alpha arguments read.
      if (ReadsTexture(s.colorOp, s.colorArg0, s.colorArg1, s.colorArg2)) {
        s.colorOp = D3DTOP_SELECTARG1;
        s.colorArg0 = s.colorArg1 = s.colorArg2 = D3DTA_CURRENT;
      }
      if (ReadsTexture(s.alphaOp, s.alphaArg0, s.alphaArg1, s.alphaArg2)) {
        s.alphaOp = D3DTOP_SELECTARG1;
        s.alphaArg0 = s.alphaArg1 = s.alphaArg2 = D3DTA_CURRENT;
      }
    }
  }
  // Trailing stages that change nothing (often left enabled by an earlier draw) are not part
  // of the key, so they make no program of their own, nor texture coordinates.
  while (n > 0 && LeavesCurrent(key.stages[n - 1])) std::memset(&key.stages[--n], 0, sizeof(FFStage));
  // Suppose stage 0 modulates a bound texture and stage 1 has TEXTURE arguments in both channels
  // but none bound. The rewrite turns both channels of stage 1 into a selection of CURRENT, the
  // trimming clears it, and the count falls from 2 to 1. PrepareProgram passes this trimmed count
  // on to the vertex key.
  key.stageCount = uint8_t(n);
  const DWORD* rs = renderStates_.data();
  key.specular = rs[D3DRS_SPECULARENABLE] ? 1 : 0;
  if (rs[D3DRS_FOGENABLE]) {
    // A table mode takes precedence over the vertex mode and is evaluated per pixel.
    DWORD table = rs[D3DRS_FOGTABLEMODE];
    // EXP, EXP2 and LINEAR are 1 to 3. Any other table value, NONE included, leaves fog to the
    // factor that comes from the vertex stage.
    if (table >= D3DFOG_EXP && table <= D3DFOG_LINEAR) {
      key.fogTable = uint8_t(table);
      key.fogFromW = projectionPerspective_ ? 1 : 0;
    } else {
      key.fog = 1;
    }
  }
  key.flat = rs[D3DRS_SHADEMODE] == D3DSHADE_FLAT ? 1 : 0;
  DWORD func = renderStates_[D3DRS_ALPHAFUNC];
  // Zero stands for no test. ALWAYS is folded into it since it rejects nothing, so enabling the
  // test with ALWAYS does not make a second program.
  key.alphaFunc = renderStates_[D3DRS_ALPHATESTENABLE] && func != D3DCMP_ALWAYS ? uint8_t(func) : 0;
  return key;
}

// Describes the vertex stage to generate from the vertex layout and the render states.
// activeStages is the number of texture stages whose coordinates are needed: the trimmed pixel
// key's count, or the maximum when a pixel shader is bound.
FFVertexKey Device::BuildVertexKey(const VertexLayout& layout, bool pointSprites, int activeStages) const {
  FFVertexKey key;
  key.hasNormal = layout.HasLocation(shaderblob::kAttrNormal);
  key.hasColor0 = layout.HasLocation(shaderblob::kAttrColor0);
  key.hasColor1 = layout.HasLocation(shaderblob::kAttrColor1);
  key.hasPSize = layout.HasLocation(shaderblob::kAttrPSize);
  for (int i = 0; i < 8; ++i) key.texSize[i] = layout.texSize[i];
  const DWORD* rs = renderStates_.data();
  key.lighting = rs[D3DRS_LIGHTING] ? 1 : 0;
  // Light and material choices are recorded just when lighting is on. Unlit draws then share a key
  // whatever lights were left enabled.
  if (key.lighting) {
    // Takes the first eight enabled lights in the order lights_ yields them.
    // UploadFixedFunctionUniforms walks the same container with the same skip and limit, so slot n
    // here and slot n in the uniform arrays describe the same light; change both loops together.
    for (const auto& entry : lights_) {
      if (!entry.second.enabled) continue;
      if (key.lightCount == 8) break;
      key.lightType[key.lightCount++] = uint8_t(entry.second.light.Type);
    }
    key.localViewer = rs[D3DRS_LOCALVIEWER] ? 1 : 0;
    key.normalizeNormals = rs[D3DRS_NORMALIZENORMALS] ? 1 : 0;
    if (rs[D3DRS_COLORVERTEX]) {
      key.diffuseSource = uint8_t(rs[D3DRS_DIFFUSEMATERIALSOURCE]);
      key.ambientSource = uint8_t(rs[D3DRS_AMBIENTMATERIALSOURCE]);
      key.specularSource = uint8_t(rs[D3DRS_SPECULARMATERIALSOURCE]);
      key.emissiveSource = uint8_t(rs[D3DRS_EMISSIVEMATERIALSOURCE]);
    }
  }
  if (rs[D3DRS_FOGENABLE] && rs[D3DRS_FOGTABLEMODE] == D3DFOG_NONE) {
    // Vertex fog; with both modes NONE the factor is the specular colour's alpha.
    DWORD mode = rs[D3DRS_FOGVERTEXMODE];
    key.fogMode = uint8_t(mode <= D3DFOG_LINEAR ? mode : 0);
    key.rangeFog = key.fogMode && rs[D3DRS_RANGEFOGENABLE] ? 1 : 0;
    key.fogSpecular = key.fogMode ? 0 : 1;
  }
  key.flat = rs[D3DRS_SHADEMODE] == D3DSHADE_FLAT ? 1 : 0;
  key.stageCount = uint8_t(activeStages);
  for (int s = 0; s < activeStages; ++s) {
    const auto& t = stageStates_[size_t(s)];
    // TEXCOORDINDEX packs two values: the coordinate set in the low bits and the generation mode
    // in the high word. A value of 0x00030001 gives set 1 and mode 3, the camera-space reflection
    // vector.
    key.texIndex[s] = uint8_t(t[D3DTSS_TEXCOORDINDEX] & 7);
    key.texGen[s] = uint8_t((t[D3DTSS_TEXCOORDINDEX] >> 16) & 0xF);
    DWORD flags = t[D3DTSS_TEXTURETRANSFORMFLAGS];
    DWORD count = std::min<DWORD>(flags & 0xFF, 4);
    // PROJECTED alone on four-component coordinates acts as COUNT4 | PROJECTED.
    if (count == 0 && (flags & D3DTTFF_PROJECTED) && key.texGen[s] == 0 && key.texSize[key.texIndex[s]] == 4)
      count = 4;
    // The low bits carry the number of transformed components, at most 4, and bit 7 the projected
    // divide. COUNT3 with PROJECTED becomes 0x83.
    key.texTransform[s] = uint8_t(count | ((flags & D3DTTFF_PROJECTED) ? 0x80 : 0));
  }
  if (pointSprites) {
    // Only point draws read the sprite and scale states: other keys stay as they were.
    key.pointSprite = 1;
    key.spriteCoords = rs[D3DRS_POINTSPRITEENABLE] ? 1 : 0;
    key.pointScale = rs[D3DRS_POINTSCALEENABLE] ? 1 : 0;
  }
  return key;
}

// A bound vertex declaration takes precedence over the FVF code. The returned pointer refers to
// the declaration's layout or to the entry in fvfLayouts_, not to a copy. It is null when the FVF
// code cannot be turned into a layout, and callers then refuse the draw.
const VertexLayout* Device::CurrentLayout(uint32_t& layoutId) {
  if (declaration_) {
    const VertexDeclaration* d = static_cast<const VertexDeclaration*>(declaration_.Get());
    layoutId = d->id();
    return &d->layout();
  }
  auto it = fvfLayouts_.find(fvf_);
  if (it == fvfLayouts_.end()) {
    VertexLayout layout;
    if (!LayoutFromFVF(fvf_, layout)) return nullptr;
    // An FVF code is converted and given an id the first time it is drawn with, then found again
    // in the map. The stable id lets BindVertexAttributes compare a number instead of attribute
    // lists.
    it = fvfLayouts_.emplace(fvf_, std::make_pair(layout, NewLayoutId())).first;
  }
  layoutId = it->second.second;
  return &it->second.first;
}

// Selects program_ for the current state and returns false if there is none. The point flag is
// compared apart from programDirty_, since it depends on the primitive type of the draw and not on
// a state change. A null result from the program cache is remembered too, so later draws in the
// same state fail at once.
bool Device::PrepareProgram(bool pointSprites) {
  if (!programDirty_ && pointSprites == lastPointSprites_) return program_ != nullptr;
  uint32_t layoutId = 0;
  const VertexLayout* layout = CurrentLayout(layoutId);
  if (!layout) return false;
  ProgramKey key;
  VertexShader* vs = static_cast<VertexShader*>(vertexShader_.Get());
  PixelShader* ps = static_cast<PixelShader*>(pixelShader_.Get());
  // With a pixel shader bound there is no trimmed cascade to count, so a generated vertex stage
  // supplies coordinates for all the stages.
  int activeStages = kMaxStages;
  if (ps) {
    // ps_1_x lookups divide by the last coordinate of a stage whose transform flags say
    // PROJECTED; the compiled stages do not.
    for (const shaderblob::Sampler& sampler : ps->blob().samplers) {
      if (sampler.stage < uint32_t(kMaxStages) &&
          (stageStates_[sampler.stage][D3DTSS_TEXTURETRANSFORMFLAGS] & D3DTTFF_PROJECTED)) {
        std::fprintf(stderr, "d3d9: projected texture lookups in a pixel shader are not supported\n");
        program_ = nullptr;
        // Staying dirty makes the next draw repeat the checks, so a draw after the state has been
        // corrected can succeed.
        programDirty_ = true;
        return false;
      }
    }
    const DWORD* rs = renderStates_.data();
    key.ps = ps;
    DWORD table = rs[D3DRS_FOGTABLEMODE];
    // Table fog packs its mode with 0x80 for a perspective projection, so LINEAR under perspective
    // is 0x83. Otherwise fog is applied if it is enabled and there is a factor to read: a
    // generated vertex stage is taken to supply one, and a vertex shader must list it among its
    // outputs.
    if (rs[D3DRS_FOGENABLE] && table >= D3DFOG_EXP && table <= D3DFOG_LINEAR)
      key.psTableFog = uint8_t(table | (projectionPerspective_ ? 0x80 : 0));
    else
      key.psFog = rs[D3DRS_FOGENABLE] && (!vs || (vs->blob().varyings >> shaderblob::kVarFog) & 1u);
    DWORD func = rs[D3DRS_ALPHAFUNC];
    key.psAlphaFunc = rs[D3DRS_ALPHATESTENABLE] && func != D3DCMP_ALWAYS ? uint8_t(func) : 0;
  } else {
    // Without a vertex shader the real set is not known yet, because it depends on the stage count
    // that BuildPixelKey works out. All bits go in first and the field is replaced below.
    uint32_t available = vs ? vs->blob().varyings : 0xFFFFu;
    key.pixel = BuildPixelKey(available);
    activeStages = key.pixel.stageCount;
    // Sets bits 0, 1 and 10, plus one bit per active stage from bit 2 upwards. Two stages give ((1
    // << 2) - 1) << 2 = 0xC, so the whole mask is 0x40F.
    if (!vs) key.pixel.varyings = uint16_t(0x403u | (((1u << activeStages) - 1u) << 2));
  }
  if (vs) {
    key.vs = vs;
  } else {
    key.vertex = BuildVertexKey(*layout, pointSprites, activeStages);
  }
  // Flat colours need both stages generated: the interpolation qualifiers must match.
  if (renderStates_[D3DRS_SHADEMODE] == D3DSHADE_FLAT && (vs || ps)) {
    std::fprintf(stderr, "d3d9: flat shading with a vertex or pixel shader is not supported\n");
    program_ = nullptr;
    programDirty_ = true;
    return false;
  }
  GLuint vsShader = vs ? vs->shader() : 0;
  // Fog and the alpha test run in the pixel stage, so the shader object is asked for the variant
  // that has this combination built in.
  GLuint psShader = ps ? ps->shader(key.psFog, key.psTableFog, key.psAlphaFunc) : 0;
  program_ = programs_.Get(key, vsShader, psShader);
  programDirty_ = false;
  lastPointSprites_ = pointSprites;
  return program_ != nullptr;
}

// ---- uniforms -----------------------------------------------------------------------------

void Device::UploadFixedFunctionUniforms(Program& p) {
  // Sends the values that changed since this program last saw them. Uniform values belong to a
  // program, so each program remembers the serials it was given, and a change made while another
  // program was in use is still noticed. glUniform writes to the current program, so p must
  // already be in use. A negative location means the program has no such uniform.
  const DWORD* rs = renderStates_.data();
  bool transforms = p.seenTransform != transformSerial_;
  const D3DMATRIX& view = transforms_[D3DTS_VIEW];
  // The view matrix is covered by transformSerial_ and the world matrix by its own serial. Moving
  // an object then resends two matrices and leaves projection, texture matrices and lights alone.
  if (transforms || p.seenWorld != worldSerial_) {
    D3DMATRIX worldView = Multiply(worldMatrices_[0], view);
    // No transpose is needed: a row-major matrix for row vectors has the same memory layout as a
    // column-major one for column vectors.
    if (p.worldView >= 0) glUniformMatrix4fv(p.worldView, 1, GL_FALSE, &worldView.m[0][0]);
    if (p.normalMatrix >= 0) {
      // Normals go through the inverse transpose of the world-view matrix, not renormalised;
      // a matrix without an inverse transforms them itself.
      float inv[9];
      if (Inverse3(worldView, inv)) {
        // The transpose flag differs between the two uploads on purpose. The inverse keeps its
        // rows as GLSL rows, which for column vectors amounts to the inverse transpose of the
        // row-vector form. The fallback holds the matrix itself, so its rows must become columns,
        // as with worldView.
        glUniformMatrix3fv(p.normalMatrix, 1, GL_TRUE, inv);
      } else {
        for (int r = 0; r < 3; ++r)
          for (int c = 0; c < 3; ++c) inv[r * 3 + c] = worldView.m[r][c];
        glUniformMatrix3fv(p.normalMatrix, 1, GL_FALSE, inv);
      }
    }
  }
  if (transforms) {
    if (p.proj >= 0) glUniformMatrix4fv(p.proj, 1, GL_FALSE, &transforms_[D3DTS_PROJECTION].m[0][0]);
    // Sends eight matrices in one call, which relies on the texture transforms lying next to each
    // other in transforms_ from D3DTS_TEXTURE0 on.
    if (p.texMatrix >= 0) glUniformMatrix4fv(p.texMatrix, 8, GL_FALSE, &transforms_[D3DTS_TEXTURE0].m[0][0]);
  }
  // Lights are sent in camera space, so a changed view matrix makes them stale even if no light
  // was touched.
  if (p.lightDiffuse >= 0 && (transforms || p.seenLight != lightSerial_)) {
    // Four floats per light for eight lights. The zero fill matters because all eight slots are
    // uploaded, so slots past the last enabled light hold zeros rather than stack contents.
    float diffuse[32] = {}, specular[32] = {}, ambient[32] = {}, position[32] = {}, direction[32] = {},
          attenuation[32] = {}, spot[32] = {};
    int n = 0;
    for (const auto& entry : lights_) {
      if (!entry.second.enabled) continue;
      if (n == 8) break;
      const D3DLIGHT9& l = entry.second.light;
      float* d = diffuse + 4 * n;
      d[0] = l.Diffuse.r, d[1] = l.Diffuse.g, d[2] = l.Diffuse.b, d[3] = l.Diffuse.a;
      float* s = specular + 4 * n;
      s[0] = l.Specular.r, s[1] = l.Specular.g, s[2] = l.Specular.b, s[3] = l.Specular.a;
      float* a = ambient + 4 * n;
      a[0] = l.Ambient.r, a[1] = l.Ambient.g, a[2] = l.Ambient.b, a[3] = l.Ambient.a;
      const D3DVECTOR& P = l.Position;
      float* pos = position + 4 * n;
      // A position takes the view's translation row, while the direction below leaves it out. A
      // view that shifts by (0, 0, 5) moves a light at the origin to (0, 0, 5) but does not turn
      // its direction.
      for (int j = 0; j < 3; ++j) pos[j] = P.x * view.m[0][j] + P.y * view.m[1][j] + P.z * view.m[2][j] + view.m[3][j];
      pos[3] = l.Range;
      const D3DVECTOR& D = l.Direction;
      float* dir = direction + 4 * n;
      for (int j = 0; j < 3; ++j) dir[j] = D.x * view.m[0][j] + D.y * view.m[1][j] + D.z * view.m[2][j];
      float len = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
      // A zero direction stays zero; dividing by its length would send NaN to the shader.
      if (len > 0.0f)
        for (int j = 0; j < 3; ++j) dir[j] /= len;
      float* at = attenuation + 4 * n;
      at[0] = l.Attenuation0, at[1] = l.Attenuation1, at[2] = l.Attenuation2;
      float* sp = spot + 4 * n;
      // Theta and Phi are full cone angles, so half of each is the angle from the axis. Its cosine
      // can be compared directly with a dot product: a Phi of 90 degrees gives cos 45 degrees,
      // about 0.707.
      sp[0] = std::cos(l.Theta * 0.5f), sp[1] = std::cos(l.Phi * 0.5f), sp[2] = l.Falloff;
      ++n;
    }
    glUniform4fv(p.lightDiffuse, 8, diffuse);
    if (p.lightSpecular >= 0) glUniform4fv(p.lightSpecular, 8, specular);
    if (p.lightAmbient >= 0) glUniform4fv(p.lightAmbient, 8, ambient);
    if (p.lightPosition >= 0) glUniform4fv(p.lightPosition, 8, position);
    if (p.lightDirection >= 0) glUniform4fv(p.lightDirection, 8, direction);
    if (p.lightAttenuation >= 0) glUniform4fv(p.lightAttenuation, 8, attenuation);
    if (p.lightSpot >= 0) glUniform4fv(p.lightSpot, 8, spot);
  }
  // Recorded whether or not the program had the uniforms, so a program without lights does not
  // redo the test work for them on later draws.
  p.seenTransform = transformSerial_;
  p.seenWorld = worldSerial_;
  p.seenLight = lightSerial_;
  if (p.seenMaterial != materialSerial_) {
    const D3DMATERIAL9& m = material_;
    if (p.matDiffuse >= 0) glUniform4f(p.matDiffuse, m.Diffuse.r, m.Diffuse.g, m.Diffuse.b, m.Diffuse.a);
    if (p.matAmbient >= 0) glUniform4f(p.matAmbient, m.Ambient.r, m.Ambient.g, m.Ambient.b, m.Ambient.a);
    if (p.matSpecular >= 0) glUniform4f(p.matSpecular, m.Specular.r, m.Specular.g, m.Specular.b, m.Specular.a);
    if (p.matEmissive >= 0) glUniform4f(p.matEmissive, m.Emissive.r, m.Emissive.g, m.Emissive.b, m.Emissive.a);
    if (p.matPower >= 0) glUniform1f(p.matPower, m.Power);
    p.seenMaterial = materialSerial_;
  }
  bool viewport = p.seenViewport != viewportSerial_;
  // The size of one pixel as a fraction of the viewport: 800 by 600 gives 0.00125 and about
  // 0.00167.
  if (viewport && p.pixel >= 0)
    glUniform2f(p.pixel, 1.0f / float(viewport_.Width), 1.0f / float(viewport_.Height));
  // A viewport change enters this block as well, because the point uniform carries the viewport
  // height in its last component.
  if (p.seenMisc != miscSerial_ || viewport) {
    float c[4];
    if (p.ambient >= 0) {
      Colour(rs[D3DRS_AMBIENT], c);
      glUniform4fv(p.ambient, 1, c);
    }
    if (p.tfactor >= 0) {
      Colour(rs[D3DRS_TEXTUREFACTOR], c);
      glUniform4fv(p.tfactor, 1, c);
    }
    if (p.constant >= 0) {
      float constants[4 * kMaxStages];
      for (int st = 0; st < kMaxStages; ++st) Colour(stageStates_[size_t(st)][D3DTSS_CONSTANT], constants + 4 * st);
      glUniform4fv(p.constant, kMaxStages, constants);
    }
    if (p.fogColor >= 0) {
      Colour(rs[D3DRS_FOGCOLOR], c);
      glUniform4fv(p.fogColor, 1, c);
    }
    if (p.fog >= 0) {
      float start = FloatState(D3DRS_FOGSTART), end = FloatState(D3DRS_FOGEND);
      // The reciprocal saves the shader a division. Fog from 100 to 300 gives 1/200 = 0.005, and
      // equal start and end give 0 instead of dividing by zero.
      float scale = end != start ? 1.0f / (end - start) : 0.0f;
      glUniform4f(p.fog, start, end, FloatState(D3DRS_FOGDENSITY), scale);
    }
    // The reference keeps its 0 to 255 scale here, unlike the colours, which are divided by 255.
    if (p.alphaRef >= 0) glUniform1f(p.alphaRef, float(rs[D3DRS_ALPHAREF] & 0xFF));
    if (p.depthBias >= 0) {
      float bias = FloatState(D3DRS_DEPTHBIAS);
      // An infinity or NaN in the state would spoil the depth of all vertices, so it counts as no
      // bias.
      glUniform1f(p.depthBias, std::isfinite(bias) ? bias : 0.0f);
    }
    if (p.point >= 0) {
      // Points of compiled vertex stages are GL points, whose size the driver bounds.
      float maxSize = std::min(FloatState(D3DRS_POINTSIZE_MAX), p.key.vs ? maxGLPointSize_ : 8192.0f);
      glUniform4f(p.point, FloatState(D3DRS_POINTSIZE), FloatState(D3DRS_POINTSIZE_MIN), maxSize,
                  float(viewport_.Height));
    }
    if (p.pointScale >= 0)
      glUniform4f(p.pointScale, FloatState(D3DRS_POINTSCALE_A), FloatState(D3DRS_POINTSCALE_B),
                  FloatState(D3DRS_POINTSCALE_C), 0.0f);
    p.seenMisc = miscSerial_;
  }
  p.seenViewport = viewportSerial_;
}

// Copies shader constant registers into one uniform buffer per stage, laid out as the compiled
// shader's block expects. The buffers are shared by all programs, so the upload is skipped just
// when the same program filled the buffer last and the register file has not changed since.
void Device::UploadShaderConstants(Program& p) {
  auto upload = [&](int stage, const shaderblob::Blob& blob, const std::vector<float>& file, uint64_t serial) {
    if (blob.blockSize == 0) return;
    if (uniformBlockOwner_[stage] == &p && uniformBlockSerial_[stage] == serial) return;
    // Bytes that no constant covers, or whose registers lie past the end of the file, are read by
    // the shader as zero.
    scratch_.assign(blob.blockSize, 0);
    size_t registers = file.size() / 4;
    for (const shaderblob::Constant& c : blob.constants) {
      // Registers sit four floats apart in the file and 16 bytes apart in the block, but just the
      // used columns are copied. Three columns at register 4, two registers long, at offset 32
      // copy 12 bytes from float 16 to byte 32, then 12 from float 20 to byte 48.
      size_t width = size_t(std::min<uint32_t>(c.columns, 4)) * 4;
      for (uint32_t i = 0; i < c.regCount; ++i) {
        uint64_t reg = uint64_t(c.reg) + i;
        uint64_t at = uint64_t(c.blockOffset) + 16ull * i;
        // Stops before reading past the register file or writing past the block. Both positions
        // grow with i, so the rest of this constant would not fit either.
        if (reg >= registers || at + width > blob.blockSize) break;
        std::memcpy(scratch_.data() + at, file.data() + reg * 4, width);
      }
    }
    glBindBuffer(GL_UNIFORM_BUFFER, uniformBuffers_[stage]);
    glBufferData(GL_UNIFORM_BUFFER, GLsizeiptr(scratch_.size()), scratch_.data(), GL_STREAM_DRAW);
    // The stage number doubles as the binding point: 0 for the vertex block and 1 for the pixel
    // block.
    glBindBufferBase(GL_UNIFORM_BUFFER, GLuint(stage), uniformBuffers_[stage]);
    uniformBlockOwner_[stage] = &p;
    uniformBlockSerial_[stage] = serial;
  };
  if (p.key.vs) upload(0, p.key.vs->blob(), vsConstants_, vsConstSerial_);
  if (p.key.ps) upload(1, p.key.ps->blob(), psConstants_, psConstSerial_);
}

// ---- fixed GL state -----------------------------------------------------------------------

void Device::ApplyRasterState() {
  // Sets the whole raster state from the render states, both the on and the off side of each
  // switch, so the result does not depend on what an earlier draw left. Draw calls it when
  // rasterDirty_ is set. It also reads the depth surface in effect, not just the states.
  const DWORD* rs = renderStates_.data();
  const Surface* depth = EffectiveDepth();
  // With no depth surface the test is off whatever ZENABLE says. GL writes no depth while the test
  // is disabled, so the mask set below has no effect then.
  if (rs[D3DRS_ZENABLE] && depth) {
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GLCompare(rs[D3DRS_ZFUNC]));
  } else {
    glDisable(GL_DEPTH_TEST);
  }
  glDepthMask(rs[D3DRS_ZWRITEENABLE] ? GL_TRUE : GL_FALSE);
  if (rs[D3DRS_ALPHABLENDENABLE]) {
    glEnable(GL_BLEND);
    if (rs[D3DRS_SEPARATEALPHABLENDENABLE]) {
      glBlendFuncSeparate(GLBlend(rs[D3DRS_SRCBLEND]), GLBlend(rs[D3DRS_DESTBLEND]), GLBlend(rs[D3DRS_SRCBLENDALPHA]),
                          GLBlend(rs[D3DRS_DESTBLENDALPHA]));
      glBlendEquationSeparate(GLBlendOp(rs[D3DRS_BLENDOP]), GLBlendOp(rs[D3DRS_BLENDOPALPHA]));
    } else {
      glBlendFunc(GLBlend(rs[D3DRS_SRCBLEND]), GLBlend(rs[D3DRS_DESTBLEND]));
      glBlendEquation(GLBlendOp(rs[D3DRS_BLENDOP]));
    }
    float c[4];
    Colour(rs[D3DRS_BLENDFACTOR], c);
    glBlendColor(c[0], c[1], c[2], c[3]);
  } else {
    glDisable(GL_BLEND);
  }
  // Rows are stored top first, which mirrors the winding GL sees: a triangle that is
  // counter-clockwise on screen is a GL back face.
  switch (rs[D3DRS_CULLMODE]) {
    case D3DCULL_NONE: glDisable(GL_CULL_FACE); break;
    case D3DCULL_CW:
      glEnable(GL_CULL_FACE);
      glCullFace(GL_FRONT);
      break;
    // Takes D3DCULL_CCW, the Direct3D default, along with unknown values.
    default:
      glEnable(GL_CULL_FACE);
      glCullFace(GL_BACK);
      break;
  }
  glFrontFace(GL_CCW);
  // SLOPESCALEDEPTHBIAS times the triangle's largest depth slope is added to its depth
  // (DEPTHBIAS is added in the vertex stages' epilogue, for every primitive).
  float slope = FloatState(D3DRS_SLOPESCALEDEPTHBIAS);
  if (slope != 0.0f && std::isfinite(slope)) {
    glEnable(GL_POLYGON_OFFSET_FILL);
    glEnable(GL_POLYGON_OFFSET_LINE);
    glEnable(GL_POLYGON_OFFSET_POINT);
    // Slope is the factor and the constant term stays 0, since adding a constant here would count
    // DEPTHBIAS twice.
    glPolygonOffset(slope, 0.0f);
  } else {
    glDisable(GL_POLYGON_OFFSET_FILL);
    glDisable(GL_POLYGON_OFFSET_LINE);
    glDisable(GL_POLYGON_OFFSET_POINT);
  }
  DWORD w = rs[D3DRS_COLORWRITEENABLE];
  // Bits 0 to 3 are red, green, blue and alpha: a value of 7 writes colour and keeps the target's
  // alpha.
  glColorMask((w & 1) != 0, (w & 2) != 0, (w & 4) != 0, (w & 8) != 0);
  glPolygonMode(GL_FRONT_AND_BACK, rs[D3DRS_FILLMODE] == D3DFILL_POINT       ? GL_POINT
                                   : rs[D3DRS_FILLMODE] == D3DFILL_WIREFRAME ? GL_LINE
                                                                             : GL_FILL);
  if (rs[D3DRS_STENCILENABLE] && depth && depth->HasStencil()) {
    glEnable(GL_STENCIL_TEST);
    GLint ref = GLint(rs[D3DRS_STENCILREF] & 0xFF);
    GLuint mask = rs[D3DRS_STENCILMASK] & 0xFF;
    // This call and the next set both faces, and the two-sided branch then replaces the back face.
    // In the other order the back face settings would be overwritten.
    glStencilFunc(GLCompare(rs[D3DRS_STENCILFUNC]), ref, mask);
    glStencilOp(GLStencilOp(rs[D3DRS_STENCILFAIL]), GLStencilOp(rs[D3DRS_STENCILZFAIL]),
                GLStencilOp(rs[D3DRS_STENCILPASS]));
    if (rs[D3DRS_TWOSIDEDSTENCILMODE]) {
      // Triangles counter-clockwise on screen are GL back faces (see the culling above).
      glStencilFuncSeparate(GL_BACK, GLCompare(rs[D3DRS_CCW_STENCILFUNC]), ref, mask);
      glStencilOpSeparate(GL_BACK, GLStencilOp(rs[D3DRS_CCW_STENCILFAIL]), GLStencilOp(rs[D3DRS_CCW_STENCILZFAIL]),
                          GLStencilOp(rs[D3DRS_CCW_STENCILPASS]));
    }
    glStencilMask(rs[D3DRS_STENCILWRITEMASK] & 0xFF);
  } else {
    glDisable(GL_STENCIL_TEST);
  }
  rasterDirty_ = false;
}

// Writes one stage's sampler state into its GL sampler object and binds it to the unit of the same
// number. The result depends on the bound texture's kind and level count as well as on the sampler
// states, so both have to be current when it runs.
void Device::ApplySampler(int stage) {
  const auto& s = samplerStates_[size_t(stage)];
  GLuint sampler = samplers_[size_t(stage)];
  glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, GLAddress(s[D3DSAMP_ADDRESSU]));
  glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, GLAddress(s[D3DSAMP_ADDRESSV]));
  // What cannot change a lookup of the bound texture is given one fixed value, so that the
  // driver, which builds its code for the whole sampler state, does not build it again for
  // each: the W addressing of a 2D texture, the mip filter of a texture with one level.
  TextureSource* bound = AsTextureSource(textures_[size_t(stage)].Get());
  const bool cube = bound && bound->Storage().target == GL_TEXTURE_CUBE_MAP;
  const bool oneLevel = bound && bound->Storage().levels == 1;
  glSamplerParameteri(sampler, GL_TEXTURE_WRAP_R, cube ? GLAddress(s[D3DSAMP_ADDRESSW]) : GL_REPEAT);
  float border[4];
  Colour(s[D3DSAMP_BORDERCOLOR], border);
  glSamplerParameterfv(sampler, GL_TEXTURE_BORDER_COLOR, border);
  // ANISOTROPIC and the filters numbered above it count as linear, as GL has just nearest and
  // linear here; anisotropy is a separate parameter.
  bool magLinear = s[D3DSAMP_MAGFILTER] >= D3DTEXF_LINEAR;
  bool minLinear = s[D3DSAMP_MINFILTER] >= D3DTEXF_LINEAR;
  GLint minFilter;
  // GL joins the minification and mip filters in one value. LINEAR with a mip filter of POINT
  // becomes GL_LINEAR_MIPMAP_NEAREST: smooth within a level, with a jump between levels. A texture
  // with one level is treated as having no mip filter.
  switch (oneLevel ? DWORD(D3DTEXF_NONE) : s[D3DSAMP_MIPFILTER]) {
    case D3DTEXF_NONE: minFilter = minLinear ? GL_LINEAR : GL_NEAREST; break;
    case D3DTEXF_POINT: minFilter = minLinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST; break;
    default: minFilter = minLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR; break;
  }
  glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, magLinear ? GL_LINEAR : GL_NEAREST);
  glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, minFilter);
  if (anisotropy_) {
    // GL_TEXTURE_MAX_ANISOTROPY: MAXANISOTROPY applies where a filter is ANISOTROPIC.
    bool aniso = s[D3DSAMP_MINFILTER] == D3DTEXF_ANISOTROPIC || s[D3DSAMP_MAGFILTER] == D3DTEXF_ANISOTROPIC;
    // The clamp also lifts a state of 0 to 1, the smallest value GL accepts, and 1 turns the
    // effect off.
    glSamplerParameterf(sampler, 0x84FE, aniso ? float(std::clamp<DWORD>(s[D3DSAMP_MAXANISOTROPY], 1, 16)) : 1.0f);
  }
  float bias;
  // The state holds the bits of a float in a DWORD, so they are copied and not converted:
  // 0xBF800000 is -1.0, where a cast would give a huge number.
  std::memcpy(&bias, &s[D3DSAMP_MIPMAPLODBIAS], 4);
  glSamplerParameterf(sampler, GL_TEXTURE_LOD_BIAS, std::isfinite(bias) ? bias : 0.0f);
  // MAXMIPLEVEL names the largest level used; levels past the texture's own are clamped by GL.
  glSamplerParameterf(sampler, GL_TEXTURE_MIN_LOD, float(std::min<DWORD>(s[D3DSAMP_MAXMIPLEVEL], 16)));
  glBindSampler(GLuint(stage), sampler);
  // Noted so that ApplyTextures can unbind the sampler once a program stops using this unit.
  gl_.samplersBound |= 1u << stage;
}

// Brings all texture units in line with the program: units it samples get their sampler and
// texture, the rest are emptied. The gl_ record decides which GL calls can be left out, so code
// that binds textures elsewhere has to keep it up to date.
void Device::ApplyTextures(const Program& program) {
  uint32_t used = 0;
  if (program.key.ps) {
    for (const shaderblob::Sampler& s : program.key.ps->blob().samplers)
      if (s.stage < 16) used |= 1u << s.stage;
  } else {
    // Stages that compute from colours alone need no unit. In the key, texture is nonzero just
    // where something was bound when the key was built.
    for (int s = 0; s < program.key.pixel.stageCount; ++s)
      if (program.key.pixel.stages[s].texture) used |= 1u << s;
  }
  for (int unit = 0; unit < kMaxSamplers; ++unit) {
    if (!(used & (1u << unit))) {
      // A unit the program does not sample is left empty: the driver builds its code for
      // what is bound on every unit, so a texture or sampler left there by an earlier draw
      // would make it build the same program again for each such leftover.
      if (gl_.texture[size_t(unit)] != 0) {
        if (gl_.activeUnit != unit) {
          glActiveTexture(GL_TEXTURE0 + GLenum(unit));
          gl_.activeUnit = unit;
        }
        GLenum target = gl_.textureTarget[size_t(unit)];
        if (gl_.texture[size_t(unit)] == ~0u || target == 0) {  // not known: either kind
          glBindTexture(GL_TEXTURE_2D, 0);
          glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
        } else {
          glBindTexture(target, 0);
        }
        gl_.texture[size_t(unit)] = 0;
        gl_.textureTarget[size_t(unit)] = GL_TEXTURE_2D;
      }
      if (gl_.samplersBound & (1u << unit)) {
        glBindSampler(GLuint(unit), 0);
        gl_.samplersBound &= ~(1u << unit);
        samplerDirty_ |= 1u << unit;  // bound and set again when the unit is next sampled
      }
      continue;
    }
    // Must come before the texture test below, which may find nothing to do: a sampler state can
    // change while the texture stays the same.
    if (samplerDirty_ & (1u << unit)) {
      ApplySampler(unit);
      samplerDirty_ &= ~(1u << unit);
    }
    TextureSource* src = AsTextureSource(textures_[size_t(unit)].Get());
    // With nothing bound on the stage, name 0 on the 2D target clears the unit.
    GLuint name = src ? src->Storage().name : 0;
    GLenum target = src ? src->Storage().target : GL_TEXTURE_2D;
    bool regenerate = src && src->Storage().mipmapsStale;
    // Stale mipmaps force the bind even when the record already matches, so that the right unit is
    // active and holds the texture when its levels are rebuilt. Draw marks them stale after
    // rendering into such a texture.
    if (gl_.texture[size_t(unit)] != name || gl_.textureTarget[size_t(unit)] != target || regenerate) {
      if (gl_.activeUnit != unit) {
        glActiveTexture(GL_TEXTURE0 + GLenum(unit));
        gl_.activeUnit = unit;
      }
      glBindTexture(target, name);
      gl_.texture[size_t(unit)] = name;
      gl_.textureTarget[size_t(unit)] = target;
      if (regenerate) src->Storage().GenerateMipmapsIfStale();
    }
  }
}

void Device::BindVertexAttributes(const VertexLayout& layout, uint32_t layoutId, GLuint buffer, uintptr_t offset,
                                  UINT stride) {
  // The attribute setup is fully described by layout id, buffer, offset and stride, so if all four
  // match the last call there is nothing to set.
  if (gl_.layoutId == layoutId && gl_.attribBuffer == buffer && gl_.attribOffset == offset &&
      gl_.attribStride == stride)
    return;
  // glVertexAttribPointer captures the buffer bound to GL_ARRAY_BUFFER at the time of the call, so
  // the binding has to be made before the loop.
  if (gl_.arrayBuffer != buffer) {
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    gl_.arrayBuffer = buffer;
  }
  uint32_t enabled = 0;
  for (const VertexAttribute& a : layout.attributes) {
    GLuint loc = GLuint(a.location);
    glVertexAttribPointer(loc, a.size, a.type, a.normalized, GLsizei(stride),
                          reinterpret_cast<const void*>(offset + a.offset));
    enabled |= 1u << loc;
  }
  // Switches just the locations that differ from the last layout. Going from locations 0 and 2 to
  // 0, 1 and 2 makes one call, enabling 1. A location left enabled without need could make GL read
  // from an old buffer.
  for (GLuint loc = 0; loc < 16; ++loc) {
    bool want = (enabled >> loc) & 1u, have = (enabledAttributes_ >> loc) & 1u;
    if (want && !have) glEnableVertexAttribArray(loc);
    if (!want && have) glDisableVertexAttribArray(loc);
  }
  enabledAttributes_ = enabled;
  gl_.layoutId = layoutId;
  gl_.attribBuffer = buffer;
  gl_.attribOffset = offset;
  gl_.attribStride = stride;
}

// ---- draws --------------------------------------------------------------------------------

HRESULT Device::Draw(D3DPRIMITIVETYPE type, UINT primitiveCount, const DrawSource& source) {
  // While warm-up is being recorded, the draw is noted and reported as successful before any
  // checks or GL work.
  if (recordingWarmup_) {
    NoteWarmupDraw(type, primitiveCount, source);
    return D3D_OK;
  }
  if (primitiveCount == 0) return D3D_OK;
  UINT vertexCount = VertexCount(type, primitiveCount);
  // The primitive count is not zero here, so a zero vertex count means an unknown primitive type.
  if (vertexCount == 0) return D3DERR_INVALIDCALL;
  MakeCurrent();
  uint32_t layoutId = 0;
  const VertexLayout* layout = CurrentLayout(layoutId);
  if (!layout) return D3DERR_INVALIDCALL;
  VertexBuffer* vb = static_cast<VertexBuffer*>(stream_.Get());
  UINT stride = source.userData ? source.userStride : streamStride_;
  if (!source.userData && (!vb || stride == 0)) return D3DERR_INVALIDCALL;
  if (source.indexed && !indices_) return D3DERR_INVALIDCALL;
  if (type == D3DPT_POINTLIST && renderStates_[D3DRS_POINTSPRITEENABLE] && vertexShader_) {
    std::fprintf(stderr, "d3d9: point sprites with a vertex shader are not supported\n");
    return D3DERR_INVALIDCALL;
  }
  // Fixed-function points are drawn as quads of their size (sprites or not): rasterised by
  // the triangle rules, as Direct3D draws them, and at any size up to the caps' limit.
  bool expandPoints = type == D3DPT_POINTLIST && !vertexShader_;
  if (!PrepareFramebuffer()) return D3DERR_INVALIDCALL;
  if (!PrepareProgram(expandPoints)) return D3DERR_INVALIDCALL;
  if (!vertexShader_ && renderStates_[D3DRS_LIGHTING] && !WorldViewAffine()) {
    // Direct3D does not document lighting in a projective camera space.
    std::fprintf(stderr, "d3d9: lighting under a world or view matrix that is not affine is not supported\n");
    return D3DERR_INVALIDCALL;
  }
  // Rendering changes the target's top level, which leaves its smaller levels out of date until
  // ApplyTextures next samples the texture.
  if (autoGenTarget_) autoGenTarget_->mipmapsStale = true;
  Program& p = *program_;
  if (gl_.program != p.name) {
    glUseProgram(p.name);
    gl_.program = p.name;
  }
  UploadFixedFunctionUniforms(p);
  UploadShaderConstants(p);

  // Raster state is shared by all programs and so has one flag, unlike the uniforms, whose serials
  // are kept per program.
  if (rasterDirty_) ApplyRasterState();
  ApplyTextures(p);

  if (expandPoints) {
    // Each point becomes two triangles of six copies of its vertex, each with its corner.
    const uint8_t* base = source.userData ? static_cast<const uint8_t*>(source.userData)
                                          : vb->Storage().bytes.data() + streamOffset_;
    // Bytes that may be read from base. User memory comes without a size, so the bound is derived
    // from the count asked for; for a buffer it is what lies past the stream offset, or 0 if the
    // offset is beyond the end.
    uint64_t avail = source.userData ? (uint64_t(source.startVertex) + vertexCount) * stride
                                     : vb->Storage().bytes.size() - std::min<size_t>(streamOffset_, vb->Storage().bytes.size());
    const uint8_t* indices = nullptr;
    UINT indexSize = 0;
    if (source.indexed) {
      IndexBuffer* ib = static_cast<IndexBuffer*>(indices_.Get());
      indexSize = ib->format() == D3DFMT_INDEX32 ? 4 : 2;
      if ((uint64_t(source.startIndex) + vertexCount) * indexSize > ib->Storage().bytes.size()) return D3DERR_INVALIDCALL;
      indices = ib->Storage().bytes.data() + size_t(source.startIndex) * indexSize;
    }
    // Gives the source vertex of point i, directly or through the index buffer. The sum is signed
    // and 64 bits wide, so a negative base is handled: base -2 with index 5 is vertex 3, and with
    // index 1 it is -1, which the loop below refuses.
    auto vertexAt = [&](UINT i) -> int64_t {
      if (!indices) return int64_t(source.startVertex) + i;
      uint32_t index = 0;
      std::memcpy(&index, indices + size_t(i) * indexSize, indexSize);
      return int64_t(source.baseVertex) + index;
    };
    // All vertices are checked before any is copied, so the second loop can read without tests.
    for (UINT i = 0; i < vertexCount; ++i) {
      int64_t v = vertexAt(i);
      if (v < 0 || uint64_t(v + 1) * stride > avail) return D3DERR_INVALIDCALL;
    }
    UINT outStride = stride + 8;
    // Two floats for the corner follow each vertex copy. Ten points of 24 bytes need 10 * 6 * 32 =
    // 1920 bytes. The scratch memory also serves UploadShaderConstants, which has already handed
    // its contents to GL by now.
    scratch_.resize(size_t(vertexCount) * 6 * outStride);
    // The two triangles share the edge from (1, 0) to (0, 1) and together cover the unit square
    // once.
    static const float kCorners[6][2] = {{0, 0}, {1, 0}, {0, 1}, {0, 1}, {1, 0}, {1, 1}};
    uint8_t* out = scratch_.data();
    for (UINT i = 0; i < vertexCount; ++i) {
      const uint8_t* v = base + size_t(vertexAt(i)) * stride;
      for (int c = 0; c < 6; ++c) {
        std::memcpy(out, v, stride);
        std::memcpy(out + stride, kCorners[c], 8);
        out += outStride;
      }
    }
    glBindBuffer(GL_ARRAY_BUFFER, streamBuffer_);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(scratch_.size()), scratch_.data(), GL_STREAM_DRAW);
    gl_.arrayBuffer = streamBuffer_;
    // Works on a copy because the original belongs to the declaration or the FVF cache and is used
    // by other draws.
    VertexLayout expanded = *layout;
    VertexAttribute corner;
    corner.location = kAttrSpriteCorner;
    corner.size = 2;
    corner.offset = stride;
    expanded.attributes.push_back(corner);
    // Spoils the recorded id so that the early return in BindVertexAttributes cannot apply:
    // buffer, offset and stride may match the last point draw although the attributes differ.
    gl_.layoutId = ~0u;
    BindVertexAttributes(expanded, ~1u, streamBuffer_, 0, outStride);
    gl_.layoutId = ~0u;  // the expanded layout is not kept
    glDrawArrays(GL_TRIANGLES, 0, GLsizei(vertexCount * 6));
    if (source.userData) {
      stream_.Reset();
      streamOffset_ = streamStride_ = 0;
    }
    return D3D_OK;
  }

  if (source.userData) {
    size_t bytes = size_t(vertexCount) * stride;
    glBindBuffer(GL_ARRAY_BUFFER, streamBuffer_);
    // The size grows when needed, from at least 64 KB, and is not reduced here. Both branches
    // allocate the storage afresh, so it does not matter that the point path above gives the same
    // buffer another size.
    if (bytes > streamBufferSize_) {
      streamBufferSize_ = std::max<size_t>(bytes, 64 * 1024);
      glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(streamBufferSize_), nullptr, GL_STREAM_DRAW);
    } else {
      // Orphan the old contents so the driver need not wait for draws still reading them.
      glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(streamBufferSize_), nullptr, GL_STREAM_DRAW);
    }
    glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(bytes), source.userData);
    gl_.arrayBuffer = streamBuffer_;
    BindVertexAttributes(*layout, layoutId, streamBuffer_, 0, stride);
    glDrawArrays(GLMode(type), 0, GLsizei(vertexCount));
    DrawLastPixels(p, type, vertexCount, 0, nullptr, 0, 0);
    // Direct3D unsets stream 0 after a draw from user memory.
    stream_.Reset();
    streamOffset_ = streamStride_ = 0;
    return D3D_OK;
  }

  const BufferStorage& vbs = vb->Storage();
  BindVertexAttributes(*layout, layoutId, vbs.name, streamOffset_, stride);
  if (!source.indexed) {
    // Computed in 64 bits so that a large start vertex cannot wrap around and pass. Start 90 with
    // 30 vertices of 32 bytes needs 3840 bytes past the stream offset.
    if ((uint64_t(source.startVertex) + vertexCount) * stride + streamOffset_ > vbs.bytes.size())
      return D3DERR_INVALIDCALL;
    glDrawArrays(GLMode(type), GLint(source.startVertex), GLsizei(vertexCount));
    DrawLastPixels(p, type, vertexCount, source.startVertex, nullptr, 0, 0);
    return D3D_OK;
  }
  IndexBuffer* ib = static_cast<IndexBuffer*>(indices_.Get());
  const BufferStorage& ibs = ib->Storage();
  UINT indexSize = ib->format() == D3DFMT_INDEX32 ? 4 : 2;
  if ((uint64_t(source.startIndex) + vertexCount) * indexSize > ibs.bytes.size()) return D3DERR_INVALIDCALL;
  // Every index must name a vertex inside the stream: GL does not check.
  int64_t last = int64_t(source.baseVertex) + ib->MaxIndex(source.startIndex, vertexCount);
  // Counts whole vertices past the stream offset. A buffer of 1000 bytes with offset 40 and stride
  // 32 holds 960 / 32 = 30, so base 10 passes with a highest index of 19 and fails with 20.
  uint64_t vertices = (vbs.bytes.size() - std::min<size_t>(streamOffset_, vbs.bytes.size())) / stride;
  // Just the highest index is looked up, so a negative base is refused outright: a low index could
  // then fall before the start of the stream without being seen.
  if (int64_t(source.baseVertex) < 0 || uint64_t(last) >= vertices) return D3DERR_INVALIDCALL;
  if (gl_.elementBuffer != ibs.name) {
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibs.name);
    gl_.elementBuffer = ibs.name;
  }
  glDrawElementsBaseVertex(GLMode(type), GLsizei(vertexCount), indexSize == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                           reinterpret_cast<const void*>(uintptr_t(source.startIndex) * indexSize),
                           GLint(source.baseVertex));
  // Hands over the CPU copy of the indices, starting at this draw's first one, so that line ends
  // can be found without reading back from GL.
  DrawLastPixels(p, type, vertexCount, 0, ibs.bytes.data() + size_t(source.startIndex) * indexSize, indexSize,
                 source.baseVertex);
  return D3D_OK;
}

void Device::DrawLastPixels(Program& p, D3DPRIMITIVETYPE type, UINT vertexCount, UINT first, const uint8_t* indices,
                            UINT indexSize, INT baseVertex) {
  // Direct3D draws the last pixel of a line (LASTPIXEL, on by default); GL's lines leave it
  // out. It is drawn as a one-pixel point at each line's end: every second vertex of a list,
  // the last of a strip.
  if ((type != D3DPT_LINELIST && type != D3DPT_LINESTRIP) || !renderStates_[D3DRS_LASTPIXEL]) return;
  lastPixels_.clear();
  // A list of three lines has six vertices and gives i = 1, 3, 5. A strip of three segments has
  // four and starts at i = 3, where the step of two ends the loop after one pass.
  for (UINT i = type == D3DPT_LINELIST ? 1 : vertexCount - 1; i < vertexCount; i += 2) {
    uint32_t v = first + i;
    if (indices) {
      v = 0;
      // The index is stored without the base vertex, which the draw call at the end adds, just as
      // it did for the lines.
      std::memcpy(&v, indices + size_t(i) * indexSize, indexSize);
    }
    lastPixels_.push_back(v);
  }
  // Size, minimum and maximum are all set to 1 so that the point size states cannot enlarge or
  // shrink the end pixel.
  if (p.point >= 0) glUniform4f(p.point, 1.0f, 1.0f, 1.0f, float(viewport_.Height));
  p.seenMisc = 0;  // the next draw uploads the point size again
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexStreamBuffer_);
  // The binding has replaced the application's index buffer, and recording it makes the next
  // indexed draw bind its own again.
  gl_.elementBuffer = indexStreamBuffer_;
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(lastPixels_.size() * 4), lastPixels_.data(), GL_STREAM_DRAW);
  glDrawElementsBaseVertex(GL_POINTS, GLsizei(lastPixels_.size()), GL_UNSIGNED_INT, nullptr, GLint(baseVertex));
}

// Draws from the bound stream; the fields left at their defaults mark the draw as neither indexed
// nor from user memory.
HRESULT Device::DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) {
  DrawSource s;
  s.startVertex = startVertex;
  return Draw(type, primitiveCount, s);
}

// The two unnamed parameters are the caller's vertex range hints. They are not used, as Draw finds
// the highest index from the index buffer itself.
HRESULT Device::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertexIndex, UINT, UINT, UINT startIndex,
                                     UINT primitiveCount) {
  DrawSource s;
  s.indexed = true;
  s.baseVertex = baseVertexIndex;
  s.startIndex = startIndex;
  return Draw(type, primitiveCount, s);
}

HRESULT Device::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* data, UINT stride) {
  // Draw tests the stride just for a bound stream, so a zero stride has to be refused here. A null
  // pointer must not get through either, since Draw tells user memory from a stream by the pointer
  // being set.
  if (!data || stride == 0) return D3DERR_INVALIDCALL;
  DrawSource s;
  s.userData = data;
  s.userStride = stride;
  return Draw(type, primitiveCount, s);
}

}  // namespace d3d9gl
