// Vertex and pixel shaders from code buffers, with the device's epilogues.
#include "ShaderObjects.h"

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "Device.h"
#include "FixedFunction.h"

namespace d3d9gl {

// Builds GL shader objects from compiled code buffers by giving each one's `d3d_main` a generated
// main(). Both Init methods first parse the buffer into blob_, and the later steps read only that
// copy. A vertex shader is built once; a pixel shader keeps a map of variants by fog and alpha
// test and adds to it when a new combination is asked for. Extra declarations go in below the GLSL
// header and main() goes at the very end, so that everything main() uses is declared above it. A
// failed compile is passed on as GL name 0.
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

// Walks the text line by line, skipping blank lines, and stops at the first line that is neither
// blank nor one of the two directives. For "#version 330 core\nvoid f()" the text goes in at 18,
// just past the newline; at 0 it would come before #version, which GLSL rejects.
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
  // No check of the varyings mask is needed here: a vertex stage declares and writes these three
  // even when the shader leaves them alone.
  for (int loc : {int(shaderblob::kVarColor0), int(shaderblob::kVarColor1), int(shaderblob::kVarFog)}) {
    std::string name = shaderblob::VaryingName(loc);
    tail += "  " + name + " = clamp(" + name + ", 0.0, 1.0);\n";
  }
  // Points take the shader's PSIZE output, else POINTSIZE, within POINTSIZE_MIN and _MAX.
  std::string size = (blob_.varyings >> shaderblob::kVarPSize) & 1u
                         ? std::string(shaderblob::VaryingName(shaderblob::kVarPSize)) + ".x"
                         : std::string("uPoint.x");
  tail += "  gl_PointSize = clamp(" + size + ", uPoint.y, uPoint.z);\n";
  tail += "}\n";
  std::string source =
      InsertAfterHeader(blob_.glsl, "invariant gl_Position;\nuniform vec4 uPoint;\n" + VertexEpilogueSource()) + tail;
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
  // Compiling the plain variant now makes a bad shader fail at creation instead of at its first
  // use. The result stays in shaders_ under key 0.
  return shader(false) ? D3D_OK : D3DERR_INVALIDCALL;
}

GLuint PixelShader::shader(bool fogged, uint8_t tableFog, uint8_t alphaFunc) {
  // Table fog takes the place of the interpolated factor, and an ALWAYS test passes every pixel.
  // Folding both cases before the key is formed lets equal shaders share one entry.
  if (tableFog) fogged = false;
  if (alphaFunc == D3DCMP_ALWAYS) alphaFunc = 0;
  // Bit 0 is fogged, bits 8 to 15 tableFog, bits 16 to 23 alphaFunc: table fog 3 with alpha
  // function 5 gives 0x050300.
  uint32_t variant = (fogged ? 1u : 0u) | uint32_t(tableFog) << 8 | uint32_t(alphaFunc) << 16;
  auto it = shaders_.find(variant);
  // A failed variant is stored as 0 too, so it is not compiled and logged again at each request.
  if (it == shaders_.end()) it = shaders_.emplace(variant, Compile(fogged, tableFog, alphaFunc)).first;
  return it->second;
}

GLuint PixelShader::Compile(bool fogged, uint8_t tableFog, uint8_t alphaFunc) {
  // The output range of ps_1_1 is 0..1; fog is blended and the alpha test made after the
  // shader's own code, as Direct3D does.
  std::string extra, tail = "void main() {\n  d3d_main();\n";
  tail += "  d3d_FragColor = clamp(d3d_FragColor, 0.0, 1.0);\n";
  if (fogged || tableFog) extra += "uniform vec4 uFogColor;\nuniform vec4 uFog;\n";
  if (fogged) {
    std::string fog = shaderblob::VaryingName(shaderblob::kVarFog);
    // The shader's own text already declares the input when the mask has its bit; a second
    // declaration would not compile.
    if (!((blob_.varyings >> shaderblob::kVarFog) & 1u)) extra += "in vec4 " + fog + ";\n";
    // A factor of 1 keeps the shader's colour and 0 gives pure fog; 0.25 mixes a quarter of the
    // shader's colour with three quarters of fog. Alpha is left as it was.
    tail += "  d3d_FragColor.rgb = mix(uFogColor.rgb, d3d_FragColor.rgb, " + fog + ".x);\n";
  }
  tail += TableFogSource(tableFog & 0x7f, (tableFog & 0x80) != 0, "d3d_FragColor");
  if (alphaFunc) extra += "uniform float uAlphaRef;\n";
  tail += AlphaTestSource(alphaFunc, "d3d_FragColor");
  tail += "}\n";
  return CompileShader(GL_FRAGMENT_SHADER, InsertAfterHeader(blob_.glsl, extra) + tail);
}

PixelShader::~PixelShader() {
  Device& device = DeviceOf(device_);
  device.MakeCurrent();
  device.ForgetShader(this);
  for (const auto& entry : shaders_)
    if (entry.second) glDeleteShader(entry.second);
}

}  // namespace d3d9gl
