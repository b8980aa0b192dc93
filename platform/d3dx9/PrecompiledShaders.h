// HLSL translations made when the program is built: the table that the build step
// (tools/hlsltable) writes from the player's own shader texts with this layer's compiler, so
// that D3DXCompileShader hands out their code buffers and constant tables without running
// the compiler at start-up. An entry answers only a request with the same text, byte for byte
// and of the same length, the same entry point and profile and the same macros (names and
// definitions, in order); any other request is compiled as before. Compiler flags do not
// change the translation and are not part of the key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "D3DXShaderCompiler.h"

struct PrecompiledShader {
  const char* source;
  size_t sourceLength;
  const char* entryPoint;
  const char* profile;
  const char* const* macros;  // name, definition, name, definition, ...
  size_t macroCount;
  const char* log;             // the compiler's warnings (usually empty)
  const uint32_t* code;        // the code buffer (shaderblob::Serialize of the translation)
  size_t codeWords;
};

// The generated table.
extern const PrecompiledShader kPrecompiledShaders[];
extern const size_t kPrecompiledShaderCount;

// The entry for exactly this request, or null.
const PrecompiledShader* FindPrecompiledShader(const char* source, size_t length,
                                               const std::vector<D3DXShaderCompiler::Macro>& macros,
                                               const std::string& entryPoint, const std::string& profile);
