// Fixed-function emulation: the compact keys of the state that shapes the generated GLSL, and
// the generators. A key holds only what changes the code (enabled stages with their operations
// and arguments, lighting and the types of the enabled lights, fog mode, texture-coordinate
// sources and transforms, the vertex format, point sprites, the alpha test); matrices, light
// parameters, material, colours and constants are uniforms (names below) set by the device.
//
// Vertex stage uniforms: uWorldView, uProj (Direct3D row-vector matrices uploaded as they are,
// so `M * v` in GLSL is `v * M` in Direct3D), uNormalMatrix, uPixel (1/width, 1/height of the
// viewport), uMat{Diffuse,Ambient,Specular,Emissive}, uMatPower, uAmbient, uLight{Diffuse,
// Specular,Ambient,Position,Direction,Attenuation,Spot}[8] (camera space), uFog (start, end,
// density, 1 / (end - start)), uTexMatrix[8], uPoint (size, min, max, viewport height),
// uPointScale (A, B, C). Every generated vertex stage writes gl_PointSize.
// Pixel stage uniforms: uTex0..7, uTFactor, uConstant[8] (each stage's D3DTSS_CONSTANT),
// uFogColor, uFog (as above, for table fog), uAlphaRef (0..255, as ALPHAREF).
// The vertex epilogue (also added to compiled vertex shaders): half-pixel shift, y flip to
// GL's row order, depth 0..1 mapped to GL's -1..1.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

namespace d3d9gl {

struct FFVertexKey {
  uint8_t hasNormal, hasColor0, hasColor1, hasPSize;
  uint8_t texSize[8];       // components of each texture-coordinate set in the vertex (0: absent)
  uint8_t lighting;
  uint8_t lightCount;
  uint8_t lightType[8];     // D3DLIGHTTYPE of the first lightCount enabled lights
  uint8_t localViewer, normalizeNormals;
  uint8_t diffuseSource, ambientSource, specularSource, emissiveSource;  // D3DMCS_, resolved
  uint8_t fogMode;          // D3DFOG_ of the vertex fog, 0 when fog is off or per pixel
  uint8_t rangeFog;
  uint8_t fogSpecular;      // fog on with both modes NONE: the factor is the specular alpha
  uint8_t stageCount;       // texture coordinates computed for stages 0..stageCount-1
  uint8_t texIndex[8];      // set read by each stage
  uint8_t texGen[8];        // D3DTSS_TCI_ >> 16
  uint8_t texTransform[8];  // D3DTTFF_ count (0: none), | 0x80 when projected
  uint8_t pointSprite;      // 1: points expanded to quads with a corner attribute
  uint8_t spriteCoords;     // POINTSPRITEENABLE: the corner replaces every stage's coordinates
  uint8_t pointScale;
  uint8_t flat;             // SHADEMODE FLAT: colours are not interpolated (first vertex)
  uint8_t pad[3];

  FFVertexKey() { std::memset(this, 0, sizeof(*this)); }
  bool operator==(const FFVertexKey& o) const { return std::memcmp(this, &o, sizeof(*this)) == 0; }
};

struct FFStage {
  uint8_t colorOp, colorArg0, colorArg1, colorArg2;
  uint8_t alphaOp, alphaArg0, alphaArg1, alphaArg2;
  uint8_t resultTemp;  // RESULTARG is D3DTA_TEMP
  uint8_t texture;     // 0: none bound, 1: 2D, 2: cube
  uint8_t pad[2];
};

struct FFPixelKey {
  uint8_t stageCount;     // stages before the first disabled one
  uint8_t specular;       // SPECULARENABLE: add the specular colour after the cascade
  uint8_t fog;            // blend with the fog colour by the interpolated factor (v_Fog.x)
  uint8_t alphaFunc;      // D3DCMP_ of an enabled alpha test, 0 when off or ALWAYS
  uint16_t varyings;      // bit n: varying location n is written by the vertex stage
  uint8_t fogTable;       // D3DFOG_ of table (per-pixel) fog, 0 when off
  uint8_t fogFromW;       // table fog reads the eye depth w (perspective), else the depth z
  uint8_t flat;           // SHADEMODE FLAT: colours are not interpolated (first vertex)
  uint8_t pad[3];
  FFStage stages[8];

  FFPixelKey() { std::memset(this, 0, sizeof(*this)); }
  bool operator==(const FFPixelKey& o) const { return std::memcmp(this, &o, sizeof(*this)) == 0; }
};

template <class Key>
uint64_t HashKey(const Key& key) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(&key);
  uint64_t h = 1469598103934665603ull;
  for (size_t i = 0; i < sizeof(Key); ++i) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}

// Varyings are the code buffer's (ShaderBlob.h): vec4s named by slot, every one written by a
// generated vertex stage, so it links with compiled pixel stages too.
// Attribute location of the point-sprite corner (0..1, 0..1; (0, 0) top left).
constexpr int kAttrSpriteCorner = 1;

std::string GenerateVertexShader(const FFVertexKey& key);
std::string GeneratePixelShader(const FFPixelKey& key);
// GLSL that ends a vertex stage: defines `vec4 D3DToGL(vec4 clip)` and uniforms uPixel and
// uDepthBias (DEPTHBIAS, in depth units: 0..1 is the whole range).
std::string VertexEpilogueSource();
// Pixel-stage statements shared by generated and compiled stages (uniforms uFog, uFogColor,
// uAlphaRef declared by the caller): table fog of D3DFOG_ `mode` (from the eye depth w or the
// depth z) blended into the vec4 `colour`, and the alpha test of D3DCMP_ `func` on it.
std::string TableFogSource(uint8_t mode, bool fromW, const std::string& colour);
std::string AlphaTestSource(uint8_t func, const std::string& colour);

}  // namespace d3d9gl
