// The engine's HLSL texts and the eight programs compiled from them, apart from the device
// objects (ShaderPrograms.h) so that the build can translate them ahead of time: the D3DX
// layer serves each of these exact texts, entry points, profiles and macros from a table made
// when the program is built (tools/hlsltable), and compiles any other text when asked.
#pragma once

#include <d3dx9shader.h>

// The three source texts, zero-terminated; each is compiled with its own length.
extern const char PerPixelVertexSource[];
extern const char PerPixelPixelSource[];
extern const char SpriteVertexSource[];
// The macro array that selects the spot-light block of "PPLVShader".
extern const D3DXMACRO SpotMacros[2];

// One program as CompileShaders compiles it: its name, text, macros (null: none), entry point
// and profile.
struct ShaderProgramSource {
  const char* name;
  const char* source;
  const D3DXMACRO* macros;
  const char* entry;
  const char* profile;
};
// The eight programs, in the order CompileShaders makes them (the vertex declaration comes
// between the third and the fourth).
extern const ShaderProgramSource kShaderProgramSources[8];
