// HLSL to GLSL 330 for the device (see D3DXShaderCompiler.h).
//
// glslang does most of the work, with these corrections for Direct3D 9 style text:
//  - Direct3D 9 compatibility mode, or tex2D/texCUBE on typed samplers become one-component
//    lookups in invalid SPIR-V;
//  - semantic strings kept in the SPIR-V (UserSemantic), because glslang numbers the
//    varyings in declaration order: locations are assigned here from the semantics, element
//    k of an array at TEXCOORDn going to TEXCOORDn+k;
//  - a vertex output at POSITION is made the clip position (glslang maps only SV_Position);
//  - the constant block glslang names "$Global" in every stage is renamed per stage, or a
//    vertex and a pixel program would share one block of two layouts;
//  - SPIR-V validation and the optimiser are on (the optimiser removes unread samplers and
//    the entry point's wrappers; the validator catches what the front end lets through).
#include "D3DXShaderCompiler.h"

// glslang's headers show the HLSL-only settings only to a build that says it has HLSL (Debian's
// library is built with it).
#ifndef ENABLE_HLSL
#define ENABLE_HLSL 1
#endif

#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>
#include <spirv_cross/spirv_glsl.hpp>

#include "TextNumber.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>

namespace {

using shaderblob::Blob;

// One stage interface variable (vertex input, varying, pixel output) as the front end made it.
struct Interface {
  spirv_cross::VariableID id;
  std::string semantic;  // upper case, without its number
  uint32_t index = 0;    // the semantic's number (TEXCOORD3: 3)
  uint32_t order = 0;    // glslang's location: declaration order
  uint32_t width = 4;    // components
  int location = -1;     // attribute or varying location; -1 for the clip position
};

std::once_flag g_glslangInit;

void InitGlslang() {
  std::call_once(g_glslangInit, [] { glslang::InitializeProcess(); });
}

bool IsIdentifier(const std::string& s) {
  if (s.empty() || (s[0] >= '0' && s[0] <= '9')) return false;
  for (char c : s)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
      return false;
  return true;
}

// "TEXCOORD12" -> ("TEXCOORD", 12); "COLOR" -> ("COLOR", 0). False when the number is absurd.
bool SplitSemantic(const std::string& text, std::string& name, uint32_t& index) {
  size_t end = text.size();
  while (end > 0 && text[end - 1] >= '0' && text[end - 1] <= '9') --end;
  name.clear();
  for (size_t i = 0; i < end; ++i) name += static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
  if (end == text.size()) {
    index = 0;
    return !name.empty();
  }
  if (text.size() - end > 3) return false;
  index = 0;
  for (size_t i = end; i < text.size(); ++i) index = index * 10 + uint32_t(text[i] - '0');
  return !name.empty();
}

int AttributeLocation(const std::string& name, uint32_t index) {
  using namespace shaderblob;
  if (name == "POSITION" && index == 0) return kAttrPosition;
  if (name == "BLENDWEIGHT" && index == 0) return kAttrBlendWeight;
  if (name == "NORMAL" && index == 0) return kAttrNormal;
  if (name == "COLOR" && index < 2) return kAttrColor0 + int(index);
  if (name == "PSIZE" && index == 0) return kAttrPSize;
  if (name == "TANGENT" && index == 0) return kAttrTangent;
  if (name == "BINORMAL" && index == 0) return kAttrBinormal;
  if (name == "TEXCOORD" && index < 8) return kAttrTexCoord0 + int(index);
  return -2;
}

int VaryingLocation(const std::string& name, uint32_t index) {
  using namespace shaderblob;
  if (name == "COLOR" && index < 2) return kVarColor0 + int(index);
  if (name == "TEXCOORD" && index < 8) return kVarTexCoord0 + int(index);
  if (name == "FOG" && index == 0) return kVarFog;
  if (name == "PSIZE" && index == 0) return kVarPSize;
  return -2;
}

const char* kComponents = "xyzw";

bool IsIdentChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

struct Token {
  size_t at;
  std::string word;  // an identifier, a number, or one punctuation character
};

// Splits HLSL text into tokens, skipping comments and white space.
std::vector<Token> Tokenize(const std::string& text) {
  std::vector<Token> tokens;
  for (size_t i = 0; i < text.size();) {
    char c = text[i];
    if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
      while (i < text.size() && text[i] != '\n') ++i;
    } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
      size_t end = text.find("*/", i + 2);
      i = end == std::string::npos ? text.size() : end + 2;
    } else if (IsIdentChar(c) || (c == '.' && i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '9')) {
      size_t start = i;
      bool number = (c >= '0' && c <= '9') || c == '.';
      while (i < text.size() && (IsIdentChar(text[i]) || (number && (text[i] == '.' ||
             ((text[i] == '-' || text[i] == '+') && (text[i - 1] == 'e' || text[i - 1] == 'E'))))))
        ++i;
      tokens.push_back({start, text.substr(start, i - start)});
    } else {
      if (c != ' ' && c != '\t' && c != '\r' && c != '\n') tokens.push_back({i, std::string(1, c)});
      ++i;
    }
  }
  return tokens;
}

// An untyped `sampler` takes its type from its use, as in D3DX; glslang makes every one 2D,
// so a texCUBE lookup would silently read a 2D texture. Each `sampler` declaration whose name
// is the first argument of a texCUBE* call becomes `samplerCUBE` (line numbers are unchanged).
std::string TypeCubeSamplers(const std::string& text) {
  std::vector<Token> tokens = Tokenize(text);
  std::vector<std::string> cube;
  for (size_t t = 0; t + 2 < tokens.size(); ++t)
    if (tokens[t].word.rfind("texCUBE", 0) == 0 && tokens[t + 1].word == "(")
      cube.push_back(tokens[t + 2].word);
  std::string out = text;
  for (size_t t = tokens.size(); t-- > 1;) {  // from the end, so earlier offsets stay valid
    if (tokens[t - 1].word != "sampler") continue;
    if (std::find(cube.begin(), cube.end(), tokens[t].word) == cube.end()) continue;
    out.replace(tokens[t - 1].at, 7, "samplerCUBE");
  }
  return out;
}

// Literal values of a global constant's initialiser ("= 2.0;", "= float4(1, -2, 3, 4);",
// "= { 1, 2 };"), in source order; false when it has none or it is more than literals.
bool InitializerValues(const std::vector<Token>& tokens, const std::string& name, std::vector<float>& values) {
  int depth = 0;
  for (size_t t = 0; t < tokens.size(); ++t) {
    const std::string& w = tokens[t].word;
    if (w == "{") ++depth;
    if (w == "}") --depth;
    if (depth != 0 || w != name || t == 0 || !IsIdentChar(tokens[t - 1].word[0])) continue;
    // Skip an array size ("[2]") and a binding (": register(c3)") up to '='.
    size_t u = t + 1;
    auto at = [&](size_t k, const char* word) { return k < tokens.size() && tokens[k].word == word; };
    if (at(u, "[") && at(u + 2, "]")) u += 3;
    if (at(u, ":")) {
      u += 2;
      if (at(u, "(") && at(u + 2, ")")) u += 3;
    }
    if (!at(u, "=")) continue;
    values.clear();
    float sign = 1.0f;
    int nest = 0;
    for (++u; u < tokens.size(); ++u) {
      const std::string& v = tokens[u].word;
      if (v == ";" && nest == 0) return !values.empty();
      if (v == "(" || v == "{") {
        ++nest;
      } else if (v == ")" || v == "}") {
        --nest;
      } else if (v == "-") {
        sign = -sign;
      } else if (v == "+" || v == ",") {
      } else if ((v[0] >= '0' && v[0] <= '9') || v[0] == '.') {
        std::string digits = v;
        if (digits.back() == 'f' || digits.back() == 'F' || digits.back() == 'h' || digits.back() == 'H') digits.pop_back();
        values.push_back(sign * TextToFloat(digits));
        sign = 1.0f;
      } else if (v.rfind("float", 0) != 0 && v.rfind("half", 0) != 0) {
        return false;  // an expression or a name: not a literal initialiser
      }
    }
    return false;
  }
  return false;
}

// Fills each constant's defaultValue from its initialiser in the source (glslang drops them).
void ReadDefaults(const std::string& source, Blob& blob) {
  std::vector<Token> tokens = Tokenize(source);
  for (shaderblob::Constant& c : blob.constants) {
    std::vector<float> values;
    if (!InitializerValues(tokens, c.name, values)) continue;
    const uint64_t perElement = uint64_t(c.rows) * c.columns;
    if (values.size() != perElement * c.elements && !(perElement == 1 && values.size() == 1)) continue;
    c.defaultValue.assign(size_t(c.regCount) * 4, 0.0f);
    for (uint32_t e = 0; e < c.elements && e * perElement < values.size(); ++e)
      for (uint32_t i = 0; i < perElement; ++i) {
        float v = values[e * perElement + i];
        // HLSL lists a matrix row by row; a column-major register holds a column.
        uint32_t reg, comp;
        if (c.columnMajor) {
          reg = i % c.rows;
          comp = i / c.rows;
        } else {
          reg = i / c.columns;
          comp = i % c.columns;
        }
        c.defaultValue[(e * c.rows + reg) * 4 + comp] = v;
      }
  }
}

// Reads the stage interface variables of one storage class, with their semantics.
bool CollectInterface(spirv_cross::CompilerGLSL& glsl,
                      const spirv_cross::SmallVector<spirv_cross::Resource>& resources,
                      const char* what, std::vector<Interface>& out, std::string& log) {
  for (const spirv_cross::Resource& r : resources) {
    Interface v;
    v.id = r.id;
    const std::string& semantic = glsl.get_decoration_string(r.id, spv::DecorationUserSemantic);
    if (!SplitSemantic(semantic, v.semantic, v.index)) {
      log += std::string("error: ") + what + " '" + glsl.get_name(r.id) + "' has no usable semantic '" +
             semantic + "'\n";
      return false;
    }
    const spirv_cross::SPIRType& type = glsl.get_type(r.type_id);
    if (type.basetype != spirv_cross::SPIRType::Float || type.columns != 1 || !type.array.empty() ||
        type.vecsize < 1 || type.vecsize > 4) {
      log += std::string("error: ") + what + " at semantic " + semantic +
             " must be a float scalar or vector of up to four components\n";
      return false;
    }
    v.width = type.vecsize;
    v.order = glsl.get_decoration(r.id, spv::DecorationLocation);
    out.push_back(v);
  }
  // glslang splits an array into one variable per element, all with the array's semantic:
  // element k (k-th in declaration order) takes semantic number n + k.
  std::stable_sort(out.begin(), out.end(),
                   [](const Interface& a, const Interface& b) { return a.order < b.order; });
  // glslang names element k "<array>[k]"; any other repeat is a semantic used twice.
  std::map<std::pair<std::string, uint32_t>, uint32_t> seen;
  for (Interface& v : out) {
    uint32_t k = seen[{v.semantic, v.index}]++;
    const std::string suffix = "[" + std::to_string(k) + "]";
    const std::string& name = glsl.get_name(v.id);
    if (k > 0 && (name.size() < suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix))) {
      log += std::string("error: ") + what + " semantic " + v.semantic + std::to_string(v.index) + " is used twice\n";
      return false;
    }
    v.index += k;
  }
  return true;
}

std::string Padded(const std::string& value, uint32_t width) {
  static const char* const kPad[] = {"", ", 0.0, 0.0, 1.0", ", 0.0, 1.0", ", 1.0", ""};
  if (width == 4) return value;
  return "vec4(" + value + kPad[width] + ")";
}

// Turns the `in`/`out` declaration of a shimmed interface variable into a plain global.
bool DemoteDeclaration(std::string& text, const std::string& name, std::string& log) {
  const std::string tail = " " + name + ";\n";
  size_t at = text.find(tail);
  if (at == std::string::npos) {
    log += "error: internal: declaration of " + name + " not found\n";
    return false;
  }
  size_t lineStart = text.rfind('\n', at);
  lineStart = lineStart == std::string::npos ? 0 : lineStart + 1;
  std::string decl = text.substr(lineStart, at - lineStart);  // "layout(location = 2) out vec2"
  size_t q = decl.rfind(' ');
  std::string type = q == std::string::npos ? decl : decl.substr(q + 1);
  text.replace(lineStart, at + tail.size() - lineStart, type + " " + name + ";\n");
  return true;
}

bool Translate(std::vector<uint32_t> spirv, shaderblob::Stage stage, Blob& blob, std::string& log) {
  using namespace shaderblob;
  spirv_cross::CompilerGLSL glsl(std::move(spirv));
  spirv_cross::ShaderResources res = glsl.get_shader_resources();
  const bool vertex = stage == Stage::Vertex;
  blob = Blob();
  blob.stage = stage;

  if (!res.storage_buffers.empty() || !res.storage_images.empty() || !res.separate_images.empty() ||
      !res.separate_samplers.empty() || !res.push_constant_buffers.empty() || res.uniform_buffers.size() > 1) {
    log += "error: the shader uses resources other than constants and typed samplers\n";
    return false;
  }

  // Constants: the one block, renamed per stage; the table lists only what the entry point reads.
  if (!res.uniform_buffers.empty()) {
    const spirv_cross::Resource& ub = res.uniform_buffers[0];
    blob.blockName = vertex ? "d3d_VertexConstants" : "d3d_PixelConstants";
    glsl.set_name(ub.base_type_id, blob.blockName);
    glsl.set_name(ub.id, vertex ? "d3d_vc" : "d3d_pc");
    glsl.unset_decoration(ub.id, spv::DecorationBinding);
    glsl.unset_decoration(ub.id, spv::DecorationDescriptorSet);
    const spirv_cross::SPIRType& block = glsl.get_type(ub.base_type_id);
    blob.blockSize = uint32_t(glsl.get_declared_struct_size(block));
    uint32_t reg = 0;
    std::vector<spirv_cross::BufferRange> ranges;
    for (const spirv_cross::BufferRange& r : glsl.get_active_buffer_ranges(ub.id)) ranges.push_back(r);
    std::sort(ranges.begin(), ranges.end(),
              [](const auto& a, const auto& b) { return a.index < b.index; });
    for (const spirv_cross::BufferRange& r : ranges) {
      const spirv_cross::SPIRType& t = glsl.get_type(block.member_types[r.index]);
      Constant c;
      c.name = glsl.get_member_name(ub.base_type_id, r.index);
      if (t.basetype != spirv_cross::SPIRType::Float || t.array.size() > 1) {
        log += "error: constant '" + c.name + "' is not a float scalar, vector, matrix or array of them\n";
        return false;
      }
      bool rowMajor = glsl.has_member_decoration(ub.base_type_id, r.index, spv::DecorationRowMajor);
      if (t.columns == 1) {
        c.rows = 1;
        c.columns = t.vecsize;
      } else if (rowMajor) {
        c.rows = t.vecsize;
        c.columns = t.columns;
      } else {
        c.rows = t.columns;
        c.columns = t.vecsize;
      }
      c.elements = t.array.empty() ? 1 : t.array[0];
      if (c.elements == 0 || (!t.array.empty() && !t.array_size_literal[0])) {
        log += "error: constant '" + c.name + "' has no fixed array size\n";
        return false;
      }
      c.regCount = c.rows * c.elements;
      c.reg = reg;
      c.blockOffset = r.offset;
      c.columnMajor = rowMajor && t.columns > 1;  // SPIR-V's row-major is HLSL's column-major
      if (uint64_t(reg) + c.regCount > kMaxConstantRegisters) {
        log += "error: the constants need more than 256 registers\n";
        return false;
      }
      reg += c.regCount;
      blob.constants.push_back(std::move(c));
    }
  }

  for (const spirv_cross::Resource& s : res.sampled_images) {
    const spirv_cross::SPIRType& t = glsl.get_type(s.type_id);
    Sampler sampler;
    sampler.name = glsl.get_name(s.id);
    if (!t.array.empty() || (t.image.dim != spv::Dim2D && t.image.dim != spv::DimCube) || t.image.arrayed ||
        t.image.depth) {
      log += "error: sampler '" + sampler.name + "' must be a sampler2D or samplerCUBE\n";
      return false;
    }
    sampler.stage = glsl.get_decoration(s.id, spv::DecorationBinding);
    if (sampler.stage >= kMaxSamplers) {
      log += "error: sampler '" + sampler.name + "' is bound past s15\n";
      return false;
    }
    sampler.type = t.image.dim == spv::DimCube ? 3 : 2;
    sampler.glslName = "d3d_s" + std::to_string(blob.samplers.size()) + "_" + sampler.name;
    glsl.set_name(s.id, sampler.glslName);
    glsl.unset_decoration(s.id, spv::DecorationBinding);
    glsl.unset_decoration(s.id, spv::DecorationDescriptorSet);
    blob.samplers.push_back(std::move(sampler));
  }

  std::vector<Interface> inputs, outputs;
  if (!CollectInterface(glsl, res.stage_inputs, "input", inputs, log) ||
      !CollectInterface(glsl, res.stage_outputs, "output", outputs, log))
    return false;

  // Inputs: vertex attributes keep their declared width; pixel inputs come in as vec4 varyings.
  uint32_t used = 0;
  for (Interface& v : inputs) {
    v.location = vertex ? AttributeLocation(v.semantic, v.index) : VaryingLocation(v.semantic, v.index);
    if (v.location < 0 || (used & (1u << v.location))) {
      log += "error: input semantic " + v.semantic + std::to_string(v.index) +
             (v.location < 0 ? " is not supported\n" : " is used twice\n");
      return false;
    }
    used |= 1u << v.location;
    if (vertex) {
      glsl.set_decoration(v.id, spv::DecorationLocation, uint32_t(v.location));
      glsl.set_name(v.id, "d3d_a" + std::to_string(v.location));
    } else {
      glsl.set_name(v.id, "d3d_i" + std::to_string(v.location));
    }
  }
  if (vertex)
    blob.attributes = used;
  else
    blob.varyings = used;

  used = 0;
  for (Interface& v : outputs) {
    if (vertex && v.semantic == "POSITION" && v.index == 0) {
      if (blob.outputsClipPosition || v.width != 4) {
        log += "error: the POSITION output must be one float4\n";
        return false;
      }
      glsl.unset_decoration(v.id, spv::DecorationLocation);
      glsl.set_decoration(v.id, spv::DecorationBuiltIn, spv::BuiltInPosition);
      blob.outputsClipPosition = true;
      v.location = -1;
      continue;
    }
    if (vertex)
      v.location = VaryingLocation(v.semantic, v.index);
    else
      v.location = ((v.semantic == "COLOR" || v.semantic == "SV_TARGET") && v.index == 0) ? 0 : -2;
    if (v.location < 0 || (used & (1u << v.location))) {
      log += "error: output semantic " + v.semantic + std::to_string(v.index) +
             (v.location < 0 ? " is not supported\n" : " is used twice\n");
      return false;
    }
    used |= 1u << v.location;
    glsl.set_name(v.id, "d3d_o" + std::to_string(v.location));
  }
  for (const spirv_cross::BuiltInResource& b : res.builtin_outputs)
    if (vertex && b.builtin == spv::BuiltInPosition) blob.outputsClipPosition = true;
  if (vertex) blob.varyings = used;
  if (!vertex && used != 1u) {
    log += "error: a pixel shader must write COLOR0\n";
    return false;
  }

  spirv_cross::CompilerGLSL::Options options;
  options.version = 330;
  options.es = false;
  options.vulkan_semantics = false;
  options.enable_420pack_extension = false;
  glsl.set_common_options(options);
  std::string text;
  try {
    text = glsl.compile();
  } catch (const std::exception& e) {
    log += std::string("error: translation to GLSL failed: ") + e.what() + "\n";
    return false;
  }

  // The body becomes d3d_body(); d3d_main() moves values between the body's own variables and
  // the fixed vec4 interface.
  const std::string kMain = "void main()\n";
  size_t at = text.find(kMain);
  if (at == std::string::npos || text.find(kMain, at + 1) != std::string::npos) {
    log += "error: internal: entry point not found in the translated text\n";
    return false;
  }
  text.replace(at, kMain.size(), "void d3d_body()\n");
  std::string decls, before, after;
  for (const Interface& v : inputs) {
    if (vertex) continue;
    std::string name = "d3d_i" + std::to_string(v.location);
    if (!DemoteDeclaration(text, name, log)) return false;
    before += "    " + name + " = " + VaryingName(v.location) +
              (v.width == 4 ? "" : std::string(".") + std::string(kComponents, v.width)) + ";\n";
  }
  if (vertex) {
    for (int loc = 0; loc < kVarCount; ++loc)
      decls += std::string("out vec4 ") + VaryingName(loc) + ";\n";
    for (int loc = 0; loc < kVarCount; ++loc) {
      auto it = std::find_if(outputs.begin(), outputs.end(),
                             [&](const Interface& v) { return v.location == loc; });
      std::string value = "vec4(0.0, 0.0, 0.0, 1.0)";
      if (it != outputs.end()) {
        std::string name = "d3d_o" + std::to_string(loc);
        if (!DemoteDeclaration(text, name, log)) return false;
        value = Padded(name, it->width);
      }
      after += std::string("    ") + VaryingName(loc) + " = " + value + ";\n";
    }
  } else {
    for (int loc = 0; loc < kVarCount; ++loc)
      if (blob.varyings & (1u << loc))
        decls += std::string("in vec4 ") + VaryingName(loc) + ";\n";
    decls += "layout(location = 0) out vec4 d3d_FragColor;\n";
    if (!DemoteDeclaration(text, "d3d_o0", log)) return false;
    after = "    d3d_FragColor = " + Padded("d3d_o0", outputs[0].width) + ";\n";
  }
  // Interface declarations go right after the #version line, the wrapper at the end.
  size_t eol = text.find('\n');
  text.insert(eol + 1, decls);
  text += "\nvoid d3d_main()\n{\n" + before + "    d3d_body();\n" + after + "}\n";
  blob.glsl = std::move(text);
  return true;
}

}  // namespace

bool D3DXShaderCompiler::Compile(const char* source, size_t length, const std::vector<Macro>& macros,
                                 const std::string& entryPoint, const std::string& profile,
                                 shaderblob::Blob& blob, std::string& log) {
  log.clear();
  shaderblob::Stage stage;
  EShLanguage language;
  if (profile.rfind("vs_", 0) == 0) {
    stage = shaderblob::Stage::Vertex;
    language = EShLangVertex;
  } else if (profile.rfind("ps_", 0) == 0) {
    stage = shaderblob::Stage::Pixel;
    language = EShLangFragment;
  } else {
    log = "error: unsupported profile '" + profile + "'\n";
    return false;
  }
  if (!source || !IsIdentifier(entryPoint)) {
    log = "error: no source text or no valid entry point name\n";
    return false;
  }
  if (length > 0x7FFFFFFF) {
    log = "error: source text too long\n";
    return false;
  }
  std::string preamble;
  for (const Macro& m : macros) {
    if (!IsIdentifier(m.name) || m.definition.find_first_of("\r\n") != std::string::npos) {
      log = "error: invalid macro '" + m.name + "'\n";
      return false;
    }
    preamble += "#define " + m.name + " " + m.definition + "\n";
  }
  InitGlslang();

  const EShMessages messages = EShMessages(EShMsgSpvRules | EShMsgVulkanRules | EShMsgReadHlsl |
                                           EShMsgHlslDX9Compatible);
  glslang::TShader shader(language);
  const std::string typed = TypeCubeSamplers(std::string(source, length));
  const char* text = typed.c_str();
  const int textLength = int(typed.size());
  shader.setStringsWithLengths(&text, &textLength, 1);
  shader.setPreamble(preamble.c_str());
  shader.setEntryPoint(entryPoint.c_str());
  shader.setSourceEntryPoint(entryPoint.c_str());
  shader.setEnvInput(glslang::EShSourceHlsl, language, glslang::EShClientVulkan, 100);
  shader.setEnvClient(glslang::EShClientVulkan, glslang::EShTargetVulkan_1_0);
  shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);
  shader.setEnvTargetHlslFunctionality1();
  shader.setAutoMapLocations(true);
  shader.setAutoMapBindings(true);
  if (!shader.parse(GetDefaultResources(), 100, false, messages)) {
    log = shader.getInfoLog();
    return false;
  }
  std::string warnings = shader.getInfoLog();
  glslang::TProgram program;
  program.addShader(&shader);
  if (!program.link(messages) || !program.mapIO()) {
    log = warnings + program.getInfoLog();
    return false;
  }
  std::vector<uint32_t> spirv;
  spv::SpvBuildLogger logger;
  glslang::SpvOptions options;
  options.disableOptimizer = false;
  options.validate = true;
  glslang::GlslangToSpv(*program.getIntermediate(language), spirv, &logger, &options);
  std::string spvLog = logger.getAllMessages();
  if (spirv.empty() || spvLog.find("error") != std::string::npos) {
    log = warnings + spvLog + (spirv.empty() ? "error: no SPIR-V produced\n" : "");
    return false;
  }
  if (!Translate(std::move(spirv), stage, blob, log)) {
    log = warnings + log;
    return false;
  }
  ReadDefaults(typed, blob);
  log = warnings + log;
  return true;
}
