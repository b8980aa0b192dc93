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

namespace {

bool IsIdent(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Position of "main" in "void main(" (with any spacing), or npos.
size_t FindMain(const std::string& s) {
  size_t pos = 0;
  while ((pos = s.find("main", pos)) != std::string::npos) {
    bool startOk = pos == 0 || !IsIdent(s[pos - 1]);
    size_t after = pos + 4;
    size_t p = after;
    while (p < s.size() && std::isspace(static_cast<unsigned char>(s[p]))) ++p;
    if (startOk && (after >= s.size() || !IsIdent(s[after])) && p < s.size() && s[p] == '(') {
      size_t q = pos;
      while (q > 0 && std::isspace(static_cast<unsigned char>(s[q - 1]))) --q;
      if (q >= 4 && s.compare(q - 4, 4, "void") == 0) return pos;
    }
    pos = after;
  }
  return std::string::npos;
}

}  // namespace

std::string RenameMain(const std::string& glsl, const std::string& extra) {
  std::string s = glsl;
  size_t m = FindMain(s);
  if (m != std::string::npos) s.replace(m, 4, "d3d_main");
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

std::string VaryingName(const std::string& glsl, const char* direction, int location) {
  // Matches "layout(location = N) <direction> <type> <name>;" with any spacing.
  size_t pos = 0;
  while ((pos = glsl.find("location", pos)) != std::string::npos) {
    size_t p = pos + 8;
    auto skip = [&] {
      while (p < glsl.size() && std::isspace(static_cast<unsigned char>(glsl[p]))) ++p;
    };
    skip();
    if (p >= glsl.size() || glsl[p] != '=') { pos = p; continue; }
    ++p;
    skip();
    size_t numStart = p;
    while (p < glsl.size() && std::isdigit(static_cast<unsigned char>(glsl[p]))) ++p;
    if (p == numStart || std::stoi(glsl.substr(numStart, p - numStart)) != location) { pos = p; continue; }
    size_t close = glsl.find(')', p);
    if (close == std::string::npos) break;
    p = close + 1;
    // Words up to ';': qualifiers, direction, type, name.
    size_t semi = glsl.find(';', p);
    if (semi == std::string::npos) break;
    std::string rest = glsl.substr(p, semi - p);
    std::vector<std::string> words;
    std::string w;
    for (char c : rest) {
      if (IsIdent(c)) w += c;
      else if (!w.empty()) { words.push_back(w); w.clear(); }
    }
    if (!w.empty()) words.push_back(w);
    bool dirFound = false;
    for (const std::string& word : words) if (word == direction) dirFound = true;
    if (dirFound && words.size() >= 3) return words.back();
    pos = semi;
  }
  return "";
}

// ---- VertexShader ----------------------------------------------------------------------

HRESULT VertexShader::Init(const DWORD* function) {
  if (!function || !shaderblob::Parse(function, blob_) || blob_.stage != shaderblob::Stage::Vertex)
    return D3DERR_INVALIDCALL;
  std::string tail = "void main() {\n  d3d_main();\n  gl_Position = D3DToGL(gl_Position);\n";
  for (int loc : {int(shaderblob::kVarColor0), int(shaderblob::kVarColor1), int(shaderblob::kVarFog)}) {
    std::string name = VaryingName(blob_.glsl, "out", loc);
    if (!name.empty()) tail += "  " + name + " = clamp(" + name + ", 0.0, 1.0);\n";
  }
  tail += "}\n";
  std::string source = RenameMain(blob_.glsl, "invariant gl_Position;\n" + VertexEpilogueSource()) + tail;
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
  std::string out = VaryingName(blob_.glsl, "out", 0);
  std::string extra, tail = "void main() {\n  d3d_main();\n";
  if (!out.empty()) tail += "  " + out + " = clamp(" + out + ", 0.0, 1.0);\n";
  if (fogged && !out.empty()) {
    std::string fog = VaryingName(blob_.glsl, "in", shaderblob::kVarFog);
    if (fog.empty()) {
      fog = "d3d_Fog";
      extra += "layout(location = 10) in float d3d_Fog;\n";
    }
    extra += "uniform vec4 uFogColor;\n";
    tail += "  " + out + ".rgb = mix(uFogColor.rgb, " + out + ".rgb, " + fog + ");\n";
  }
  tail += "}\n";
  return CompileShader(GL_FRAGMENT_SHADER, RenameMain(blob_.glsl, extra) + tail);
}

PixelShader::~PixelShader() {
  Device& device = DeviceOf(device_);
  device.MakeCurrent();
  device.ForgetShader(this);
  for (GLuint s : shaders_)
    if (s) glDeleteShader(s);
}

}  // namespace d3d9gl
