// The code buffer that the HLSL compiler (d3dx9 layer) produces and the device's
// CreateVertexShader / CreatePixelShader take: GLSL 330 source plus the reflection the device
// needs to run it as a Direct3D 9 shader. The buffer is self-sized (its header holds the total
// length), because the device receives only a pointer.
//
// Attribute and varying locations are fixed by semantic (below), so any compiled vertex
// shader links with any compiled pixel shader, and with the device's generated
// fixed-function stages, without a per-pair mapping.
//
// The GLSL text (Blob::glsl) is GLSL 330 core, starting with its #version line. The stage's
// code is the function `void d3d_main()`; the text has no main(), so the device appends one
// that calls d3d_main() and then does what Direct3D does around a shader (clip-space
// conventions, colour and fog clamping, fog blending, output ranges). Identifiers starting
// with "d3d_" are reserved for this. Interface:
//  - every varying is a vec4 named VaryingName(location); GLSL 330 links varyings by name
//    (it has no varying locations), so the name is the semantic's fixed slot. A vertex
//    stage declares all kVarCount of them as `out` and writes every one, (0, 0, 0, 1) where
//    the shader writes nothing and the missing components where its value is narrower; it
//    writes gl_Position when outputsClipPosition. A pixel stage declares as `in` only the
//    varyings of its `varyings` mask. So any vertex stage links with any pixel stage whatever
//    widths their texts declared; the device's generated fixed-function stages follow the
//    same interface.
//  - a vertex stage's inputs are `layout(location = AttributeLocation)` of the width the
//    shader declared; a pixel stage writes `layout(location = 0) out vec4 d3d_FragColor`,
//    which the appended main() may read and change.
//  - the constants are members of `layout(std140) uniform <blockName>` and the samplers are
//    `uniform sampler2D` / `uniform samplerCube` named Sampler::glslName; neither has a
//    binding: the device binds the block and sets each sampler to its texture stage.
//
// Constants follow Direct3D 9's register model: the device keeps float4 constant registers
// per stage (SetVertexShaderConstantF / SetPixelShaderConstantF), and at each draw copies
// every uniform's registers into the stage's uniform block at the uniform's offset.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace shaderblob {

// Vertex attribute locations, by input semantic.
enum AttributeLocation : int {
  kAttrPosition = 0,
  kAttrBlendWeight = 1,
  kAttrNormal = 2,
  kAttrColor0 = 3,
  kAttrColor1 = 4,
  kAttrPSize = 5,
  kAttrTangent = 6,
  kAttrBinormal = 7,
  kAttrTexCoord0 = 8,  // TEXCOORD0..7 at 8..15
  kAttrCount = 16,
};

// Slots of the values passed from the vertex to the pixel stage, by semantic: the bit in
// Blob::varyings and the index of the GLSL name (VaryingName). The clip position (POSITION /
// SV_Position) is gl_Position and has no slot.
enum VaryingLocation : int {
  kVarColor0 = 0,
  kVarColor1 = 1,
  kVarTexCoord0 = 2,  // TEXCOORD0..7 at 2..9
  kVarFog = 10,
  kVarPSize = 11,
  kVarCount = 12,
};

enum class Stage : uint32_t { Vertex = 1, Pixel = 2 };

// Size of each stage's constant file (float4 registers c0..c255) and the texture stages a
// sampler may be bound to; Parse rejects a blob that reaches past either.
constexpr uint32_t kMaxConstantRegisters = 256;
constexpr uint32_t kMaxSamplers = 16;

// One constant of the shader. Its value lives in registers [reg, reg + regCount) of the
// stage's constant file; the device copies those registers, 16 bytes each, to blockOffset in
// the stage's uniform block (std140), each register at blockOffset + 16 * i.
// For a scalar or a vector narrower than float4 only the first components of each register
// are copied (columns components per register).
struct Constant {
  std::string name;      // as written in the HLSL source
  uint32_t reg = 0;      // first register (c#)
  uint32_t regCount = 1; // registers used (a float4x4 uses 4)
  uint32_t rows = 1;     // registers per array element (4 for a float4x4, 1 for a vector)
  uint32_t columns = 4;  // components per register (1 for a float, 4 for a float4x4)
  uint32_t elements = 1; // array length (1 when not an array)
  uint32_t blockOffset = 0;
  // A matrix in HLSL's default column-major packing: register i of an element holds column i
  // of the matrix (false: row i, for row_major matrices, vectors and scalars).
  bool columnMajor = false;
  std::vector<float> defaultValue;  // initialiser in the source, regCount * 4 floats; empty if none
};

// One sampler of the shader: the GLSL uniform named glslName is bound to texture stage
// `stage` (the s# register).
struct Sampler {
  std::string name;      // as written in the HLSL source
  std::string glslName;  // the sampler uniform in `glsl`
  uint32_t stage = 0;
  uint32_t type = 2;     // 2: 2D, 3: cube
};

struct Blob {
  Stage stage = Stage::Vertex;
  std::string glsl;           // complete GLSL 330 core source of the stage
  std::string blockName;      // the stage's uniform block in `glsl` (empty if it has none)
  uint32_t blockSize = 0;     // bytes
  std::vector<Constant> constants;
  std::vector<Sampler> samplers;
  // Semantics used, as bit masks: bit n of attributes for attribute location n (vertex stage
  // inputs), bit n of varyings for varying location n (outputs of a vertex stage, inputs of a
  // pixel stage); outputsClipPosition for a vertex stage that writes gl_Position.
  uint32_t attributes = 0;
  uint32_t varyings = 0;
  bool outputsClipPosition = false;
};

// "v_Color0", "v_Color1", "v_TexCoord0" .. "v_TexCoord7", "v_Fog", "v_PSize" for a
// VaryingLocation; null outside 0..kVarCount-1.
const char* VaryingName(int location);

// Serialises a blob into a self-sized, 4-byte-aligned buffer (a whole number of DWORDs).
std::vector<uint32_t> Serialize(const Blob& blob);

// Reads a buffer made by Serialize. The size is taken from the buffer's own header (the
// caller guarantees that many readable bytes); false when the header or any length in it is
// inconsistent with that size, or when a constant's registers or block range or a sampler's
// stage is out of range (out is then unspecified). After a true result every constant's
// registers lie inside the constant file and every copied component inside the block.
bool Parse(const void* data, Blob& out);

// Total bytes of a serialised buffer, from its header; 0 when it is not one.
uint32_t SerializedSize(const void* data);

}  // namespace shaderblob
