/*
 * Turns the HLSL texts into shader objects held in globals, together with the vertex declaration
 * and cube map that the per-pixel passes need. Each program goes through the same steps: release
 * the old objects, compile the entry point, create the shader from the bytecode, drop the
 * bytecode. Failures end the program inside these functions, so a return from CompileShaders means
 * that every global is filled. Both compiling again and ReleaseShaders rely on released pointers
 * being reset to null.
 */
#include "engine/render/ShaderPrograms.h"

#include <cstdio>
#include <cstring>

#include "engine/render/RenderResources.h"

VertexProgram PPLVProgram;
VertexProgram PPLVSpotProgram;
VertexProgram PPLVEnvProgram;
VertexProgram SpriteProgram;
PixelProgram PPLPProgram;
PixelProgram PPLPNoTexProgram;
PixelProgram PPLPSpecularProgram;
PixelProgram PPLPEnvProgram;
IDirect3DVertexDeclaration9* BumpVertexDecl = nullptr;
IDirect3DCubeTexture9* NormalizationCubeMap = nullptr;

namespace {

// Takes the pointer by reference so that the global itself becomes null, and a second release then
// does nothing.
template <typename T>
void ReleaseAndClear(T*& object) {
  if (object) object->Release();
  object = nullptr;
}

template <typename Program>
void ReleaseProgram(Program& program) {
  ReleaseAndClear(program.shader);
  ReleaseAndClear(program.constants);
}

// Compiles one entry point; on failure writes the log to standard error and ends the program.
ID3DXBuffer* Compile(const char* name, const char* source, const D3DXMACRO* macros,
                     const char* entry, const char* profile, ID3DXConstantTable** table) {
  ID3DXBuffer* code = nullptr;
  ID3DXBuffer* errors = nullptr;
  const HRESULT hr = D3DXCompileShader(source, UINT(std::strlen(source)), macros, nullptr, entry,
                                       profile, D3DXSHADER_DEBUG, &code, &errors, table);
  if (FAILED(hr) || !code) {
    if (errors && errors->GetBufferPointer())
      std::fprintf(stderr, "%s: %s\n", name, static_cast<const char*>(errors->GetBufferPointer()));
    // Both buffers go before the fatal call below, which does not return. The log has to be
    // printed before this point, as its text lives in the errors buffer.
    if (errors) errors->Release();
    if (code) code->Release();
    RenderResourceCreationFailed(name);
  }
  // A successful compilation can still return a buffer, holding warnings.
  if (errors) errors->Release();
  return code;
}

// Offsets are running sums of the field sizes: 12 + 12 + 8 + 8 + 12 + 12 = 64 bytes. Tangent and
// binormal travel as TEXCOORD2 and TEXCOORD3, and the semantics must agree with VIn in the vertex
// shader text.
const D3DVERTEXELEMENT9 kBumpVertexElements[] = {
    {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
    {0, 12, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_NORMAL, 0},
    {0, 24, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
    {0, 32, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 1},
    {0, 40, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 2},
    {0, 52, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 3},
    D3DDECL_END(),
};

}  // namespace

void CompileVertexProgram(IDirect3DDevice9* device, const char* name, const char* source,
                          const D3DXMACRO* macros, const char* entry, VertexProgram* program) {
  // Must come before Compile, which writes a new table into program->constants; the old pointer
  // would be lost otherwise.
  ReleaseProgram(*program);
  ID3DXBuffer* code = Compile(name, source, macros, entry, "vs_1_1", &program->constants);
  const HRESULT hr = device->CreateVertexShader(static_cast<const DWORD*>(code->GetBufferPointer()),
                                                &program->shader);
  // The shader object no longer needs the bytecode, so it is released before the result is tested,
  // which covers both outcomes.
  code->Release();
  if (FAILED(hr) || !program->shader) RenderResourceCreationFailed(name);
}

void CompilePixelProgram(IDirect3DDevice9* device, const char* name, const char* source,
                         const char* entry, PixelProgram* program) {
  ReleaseProgram(*program);
  ID3DXBuffer* code = Compile(name, source, nullptr, entry, "ps_1_1", &program->constants);
  const HRESULT hr = device->CreatePixelShader(static_cast<const DWORD*>(code->GetBufferPointer()),
                                               &program->shader);
  code->Release();
  if (FAILED(hr) || !program->shader) RenderResourceCreationFailed(name);
}

void CompileShaders(IDirect3DDevice9* device) {
  CompileVertexProgram(device, "PPLVProgram", PerPixelVertexSource, nullptr, "PPLVShader",
                       &PPLVProgram);
  // Same text and entry point as PPLVProgram; the macro switches in the cone test, so other lights
  // do not spend instructions on it.
  CompileVertexProgram(device, "PPLVSpotProgram", PerPixelVertexSource, SpotMacros, "PPLVShader",
                       &PPLVSpotProgram);
  CompileVertexProgram(device, "PPLVEnvProgram", PerPixelVertexSource, nullptr, "PPLVShaderEnv",
                       &PPLVEnvProgram);

  ReleaseAndClear(BumpVertexDecl);
  if (FAILED(device->CreateVertexDeclaration(kBumpVertexElements, &BumpVertexDecl)) ||
      !BumpVertexDecl)
    RenderResourceCreationFailed("BumpVertexDecl");

  CompileVertexProgram(device, "SpriteProgram", SpriteVertexSource, nullptr, "SpriteShader",
                       &SpriteProgram);
  CompilePixelProgram(device, "PPLPProgram", PerPixelPixelSource, "PPLPShader", &PPLPProgram);
  CompilePixelProgram(device, "PPLPNoTexProgram", PerPixelPixelSource, "PPLPShaderNoTex",
                      &PPLPNoTexProgram);
  CompilePixelProgram(device, "PPLPSpecularProgram", PerPixelPixelSource, "PPLPShaderSpecular",
                      &PPLPSpecularProgram);
  CompilePixelProgram(device, "PPLPEnvProgram", PerPixelPixelSource, "PPLPShaderEnv",
                      &PPLPEnvProgram);

  ReleaseAndClear(NormalizationCubeMap);
  // Managed textures survive a device reset, unlike those in the default pool. With one level of
  // edge 256, no face is too narrow to be filled.
  NormalizationCubeMap = CreateNormalizationCubeMap(device, 256, 1, D3DPOOL_MANAGED);
  if (!NormalizationCubeMap) RenderResourceCreationFailed("NormalizationCubeMap");
}

void ReleaseShaders() {
  ReleaseProgram(PPLVProgram);
  ReleaseProgram(PPLVSpotProgram);
  ReleaseProgram(PPLVEnvProgram);
  ReleaseProgram(SpriteProgram);
  ReleaseProgram(PPLPProgram);
  ReleaseProgram(PPLPNoTexProgram);
  ReleaseProgram(PPLPSpecularProgram);
  ReleaseProgram(PPLPEnvProgram);
  ReleaseAndClear(BumpVertexDecl);
  ReleaseAndClear(NormalizationCubeMap);
}
