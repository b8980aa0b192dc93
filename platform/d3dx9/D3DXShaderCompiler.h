// The HLSL compiler behind D3DXCompileShader: Direct3D 9 style HLSL text goes through
// glslang's HLSL front end to SPIR-V (validated and optimised), then through SPIRV-Cross to
// GLSL 330 core, laid out as the device expects (ShaderBlob.h): attributes and varyings at
// their fixed locations by semantic, every varying a vec4, the stage's constants in a uniform
// block of its own, samplers named for their s# registers.
//
// Not here: the COM objects (D3DXShader.cpp makes the code buffer and the constant table from
// the result), include files, effect files, assembly, profiles beyond vs_* and ps_*.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "ShaderBlob.h"

class D3DXShaderCompiler {
 public:
  struct Macro {
    std::string name;
    std::string definition;
  };

  // Compiles `length` bytes of HLSL at `source` (no terminator needed) for the entry point and
  // profile ("vs_1_1", "ps_1_1"; any "vs_*" or "ps_*" selects the stage). On success fills
  // `blob` and returns true; `log` then holds the compiler's warnings, if any. On failure
  // returns false with the reason in `log` (syntax errors with their line numbers, an unknown
  // semantic, a type the layout cannot carry). glslang is set up on first use.
  static bool Compile(const char* source, size_t length, const std::vector<Macro>& macros,
                      const std::string& entryPoint, const std::string& profile,
                      shaderblob::Blob& blob, std::string& log);
};
