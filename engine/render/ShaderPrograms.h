// The engine's programmable shaders: three HLSL texts (per-pixel vertex programs, per-pixel
// pixel programs, the sprite vertex program; ShaderSources.h) compiled once at start-up into
// eight programs, plus the vertex declaration of the per-pixel passes and the normalization
// cube map they sample. The programs are globals shared by every scene; drawing code selects a program's
// shader on the device and sets its constants by name through its constant table.
//
// Not here: what values the drawing code puts into the constants (PerPixelLighting, the
// sprite draw), the glow chain (RenderResources).
#pragma once

#include <d3d9.h>
#include <d3dx9.h>

#include "engine/render/ShaderSources.h"

// One compiled program: the shader object and the constant table the compiler returned.
struct VertexProgram {
  IDirect3DVertexShader9* shader = nullptr;
  ID3DXConstantTable* constants = nullptr;
};
struct PixelProgram {
  IDirect3DPixelShader9* shader = nullptr;
  ID3DXConstantTable* constants = nullptr;
};

extern VertexProgram PPLVProgram;       // diffuse and specular passes, non-spot lights
extern VertexProgram PPLVSpotProgram;   // the same for spot lights
extern VertexProgram PPLVEnvProgram;    // environment pass
extern VertexProgram SpriteProgram;     // sprite clouds
extern PixelProgram PPLPProgram;        // diffuse pass with a diffuse texture
extern PixelProgram PPLPNoTexProgram;   // diffuse pass without one
extern PixelProgram PPLPSpecularProgram;
extern PixelProgram PPLPEnvProgram;
extern IDirect3DVertexDeclaration9* BumpVertexDecl;     // the 64-byte mesh vertex on stream 0
extern IDirect3DCubeTexture9* NormalizationCubeMap;     // 256 edge, one level, managed

// Compiles the eight programs, creates BumpVertexDecl, then NormalizationCubeMap. Objects a
// previous call made are released first. A compilation, a shader creation, the declaration
// or the cube map that fails ends the program with the fatal box "Render resource creation
// failed: <name>" (caption "Error", exit code 0); the compiler's log goes to standard error.
void CompileShaders(IDirect3DDevice9* device);

// Releases every program's shader and table, BumpVertexDecl and NormalizationCubeMap (each
// when not null) and leaves them null.
void ReleaseShaders();

// Compiles one text and creates its shader into *program, or ends the program with the fatal
// box naming `name`. macros may be null. Releases what *program held before.
void CompileVertexProgram(IDirect3DDevice9* device, const char* name, const char* source,
                          const D3DXMACRO* macros, const char* entry, VertexProgram* program);
void CompilePixelProgram(IDirect3DDevice9* device, const char* name, const char* source,
                         const char* entry, PixelProgram* program);
