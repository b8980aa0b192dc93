// Compiled vertex and pixel shaders from the shader code-buffer format (ShaderBlob.h): the
// GLSL of the buffer (whose code is `d3d_main`) with the main() the device appends: a vertex
// shader ends with the device's clip-space conventions (half-pixel shift, row order, depth
// 0..1) and clamps its COLOR0/COLOR1 and FOG outputs to 0..1; a pixel shader clamps its
// output to 0..1 and, in its fogged variant, blends with the fog colour by the FOG input.
#pragma once

#include <map>

#include <string>

#include <ShaderBlob.h>

#include "DeviceChild.h"
#include "GLHeaders.h"

namespace d3d9gl {

class VertexShader final : public DeviceChild<IDirect3DVertexShader9> {
 public:
  explicit VertexShader(Device* device) : DeviceChild(device) {}
  // False when the buffer is not a vertex-stage code buffer or its GLSL does not compile.
  HRESULT Init(const DWORD* function);
  const shaderblob::Blob& blob() const { return blob_; }
  GLuint shader() const { return shader_; }

 private:
  ~VertexShader() override;
  shaderblob::Blob blob_;
  GLuint shader_ = 0;
};

class PixelShader final : public DeviceChild<IDirect3DPixelShader9> {
 public:
  explicit PixelShader(Device* device) : DeviceChild(device) {}
  HRESULT Init(const DWORD* function);
  const shaderblob::Blob& blob() const { return blob_; }
  // The GL shader with the device's epilogue: the fog blend by the interpolated factor
  // (fogged) or table fog (ProgramKey::psTableFog), and the alpha test of D3DCMP_ alphaFunc
  // (0: none); 0 when it does not compile. Variants are compiled on first use.
  GLuint shader(bool fogged, uint8_t tableFog = 0, uint8_t alphaFunc = 0);

 private:
  ~PixelShader() override;
  GLuint Compile(bool fogged, uint8_t tableFog, uint8_t alphaFunc);
  shaderblob::Blob blob_;
  std::map<uint32_t, GLuint> shaders_;  // by variant; 0 for one that did not compile
};

// Compiles one GLSL stage; 0 (and the log on standard error) when it fails.
GLuint CompileShader(GLenum stage, const std::string& source);

// The GLSL with `extra` inserted after its leading #version / #extension lines.
std::string InsertAfterHeader(const std::string& glsl, const std::string& extra);

}  // namespace d3d9gl
