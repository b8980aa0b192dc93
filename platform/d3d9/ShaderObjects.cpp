// Vertex and pixel shaders from code buffers, with the device's epilogues.
#include "ShaderObjects.h"

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "Device.h"
#include "FixedFunction.h"

namespace d3d9gl {

GLuint CompileShader(GLenum stage, const std::string& source) {
  GLuint shader = glCreateShader(stage);
  const char* text = source.c_str();
  glShaderSource(shader, 1, &text, nullptr);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    std::string log(size_t(length > 0 ? length : 1), '\0');
    glGetShaderInfoLog(shader, GLsizei(log.size()), nullptr, log.data());
    std::fprintf(stderr, "d3d9: shader compile failed: %s\n%s\n", log.c_str(), source.c_str());
    glDeleteShader(shader);
    return 0;
  }
  return shader;
}

std::string InsertAfterHeader(const std::string& glsl, const std::string& extra) {
  std::string s = glsl;
  // Insert after the last leading preprocessor line (#version, #extension).
  size_t insertAt = 0, pos = 0;
  while (pos < s.size()) {
    size_t end = s.find('\n', pos);
    if (end == std::string::npos) end = s.size();
    size_t first = pos;
    while (first < end && std::isspace(static_cast<unsigned char>(s[first]))) ++first;
    if (first < end && s[first] == '#' &&
        (s.compare(first, 8, "#version") == 0 || s.compare(first, 10, "#extension") == 0)) {
      insertAt = end < s.size() ? end + 1 : end;
    } else if (first < end) {
      break;
    }
    pos = end + 1;
  }
  s.insert(insertAt, extra);
  return s;
}

// ---- VertexShader ----------------------------------------------------------------------

HRESULT VertexShader::Init(const DWORD* function) {
  if (!function || !shaderblob::Parse(function, blob_) || blob_.stage != shaderblob::Stage::Vertex)
    return D3DERR_INVALIDCALL;
  // Direct3D clamps the colour and fog outputs before interpolation.
  std::string tail = "void main() {\n  d3d_main();\n  gl_Position = D3DToGL(gl_Position);\n";
  for (int loc : {int(shaderblob::kVarColor0), int(shaderblob::kVarColor1), int(shaderblob::kVarFog)}) {
    std::string name = shaderblob::VaryingName(loc);
    tail += "  " + name + " = clamp(" + name + ", 0.0, 1.0);\n";
  }
  tail += "}\n";
  std::string source = InsertAfterHeader(blob_.glsl, "invariant gl_Position;\n" + VertexEpilogueSource()) + tail;
  DeviceOf(device_).MakeCurrent();
  shader_ = CompileShader(GL_VERTEX_SHADER, source);
  return shader_ ? D3D_OK : D3DERR_INVALIDCALL;
}

VertexShader::~VertexShader() {
  Device& device = DeviceOf(device_);
  device.MakeCurrent();
  device.ForgetShader(this);
  if (shader_) glDeleteShader(shader_);
}

// ---- PixelShader -----------------------------------------------------------------------

HRESULT PixelShader::Init(const DWORD* function) {
  if (!function || !shaderblob::Parse(function, blob_) || blob_.stage != shaderblob::Stage::Pixel)
    return D3DERR_INVALIDCALL;
  DeviceOf(device_).MakeCurrent();
  return shader(false) ? D3D_OK : D3DERR_INVALIDCALL;
}

GLuint PixelShader::shader(bool fogged) {
  int i = fogged ? 1 : 0;
  if (!tried_[i]) {
    tried_[i] = true;
    shaders_[i] = Compile(fogged);
  }
  return shaders_[i];
}

GLuint PixelShader::Compile(bool fogged) {
  // The output range of ps_1_1 is 0..1; fog is blended after the shader's own code.
  std::string extra, tail = "void main() {\n  d3d_main();\n";
  tail += "  d3d_FragColor = clamp(d3d_FragColor, 0.0, 1.0);\n";
  if (fogged) {
    std::string fog = shaderblob::VaryingName(shaderblob::kVarFog);
    if (!((blob_.varyings >> shaderblob::kVarFog) & 1u)) extra += "in vec4 " + fog + ";\n";
    extra += "uniform vec4 uFogColor;\n";
    tail += "  d3d_FragColor.rgb = mix(uFogColor.rgb, d3d_FragColor.rgb, " + fog + ".x);\n";
  }
  tail += "}\n";
  return CompileShader(GL_FRAGMENT_SHADER, InsertAfterHeader(blob_.glsl, extra) + tail);
}

PixelShader::~PixelShader() {
  Device& device = DeviceOf(device_);
  device.MakeCurrent();
  device.ForgetShader(this);
  for (GLuint s : shaders_)
    if (s) glDeleteShader(s);
}

}  // namespace d3d9gl
