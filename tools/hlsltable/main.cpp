// hlsltable OUT: translates the player's eight HLSL programs (engine/render/ShaderSources.h)
// with the D3DX layer's own compiler and writes the C++ table that the layer serves them from
// at run time (platform/d3dx9/PrecompiledShaders.h). Runs as a build step; the file is
// rewritten only when its text changes. A program that does not compile fails the build
// with the compiler's log.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "D3DXShaderCompiler.h"
#include "ShaderBlob.h"
#include "engine/render/ShaderSources.h"

namespace {

// A C++ string literal of the bytes, broken after each line feed; every byte outside plain
// printable ASCII is an octal escape (three digits, so no following digit is taken in).
std::string Literal(const std::string& bytes) {
  std::string out = "\"";
  for (unsigned char c : bytes) {
    if (c == '\n') {
      out += "\\n\"\n    \"";
    } else if (c == '\\' || c == '"') {
      out += '\\';
      out += char(c);
    } else if (c >= 0x20 && c < 0x7F && c != '?') {
      out += char(c);
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\%03o", c);
      out += escape;
    }
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: hlsltable OUT.cpp\n");
    return 2;
  }
  std::ostringstream s;
  s << "// Written by tools/hlsltable from engine/render/ShaderSources.cpp when the program is built.\n"
       "#include \"PrecompiledShaders.h\"\n\nnamespace {\n\n";
  // Each distinct text once.
  std::vector<const char*> texts;
  std::vector<size_t> textOf;
  for (const ShaderProgramSource& p : kShaderProgramSources) {
    size_t t = 0;
    while (t < texts.size() && texts[t] != p.source) ++t;
    if (t == texts.size()) {
      texts.push_back(p.source);
      s << "const char kText" << t << "[] =\n    " << Literal(p.source) << ";\n\n";
    }
    textOf.push_back(t);
  }
  size_t index = 0;
  for (const ShaderProgramSource& p : kShaderProgramSources) {
    std::vector<D3DXShaderCompiler::Macro> macros;
    for (const D3DXMACRO* m = p.macros; m && m->Name; ++m) macros.push_back({m->Name, m->Definition ? m->Definition : ""});
    shaderblob::Blob blob;
    std::string log;
    const std::string source = p.source;
    if (!D3DXShaderCompiler::Compile(source.data(), source.size(), macros, p.entry, p.profile, blob, log)) {
      std::fprintf(stderr, "hlsltable: %s does not compile:\n%s\n", p.name, log.c_str());
      return 1;
    }
    if (!macros.empty()) {
      s << "const char* const kMacros" << index << "[] = {";
      for (const auto& m : macros) s << Literal(m.name) << ", " << Literal(m.definition) << ", ";
      s << "};\n";
    }
    s << "const char kLog" << index << "[] = " << Literal(log) << ";\n";
    const std::vector<uint32_t> code = shaderblob::Serialize(blob);
    s << "const uint32_t kCode" << index << "[] = {";
    for (size_t w = 0; w < code.size(); ++w) {
      if (w % 8 == 0) s << "\n    ";
      char word[16];
      std::snprintf(word, sizeof word, "0x%08xu, ", code[w]);
      s << word;
    }
    s << "\n};\n\n";
    ++index;
  }
  s << "}  // namespace\n\nconst PrecompiledShader kPrecompiledShaders[] = {\n";
  index = 0;
  for (const ShaderProgramSource& p : kShaderProgramSources) {
    size_t macroCount = 0;
    for (const D3DXMACRO* m = p.macros; m && m->Name; ++m) ++macroCount;
    const std::string text = "kText" + std::to_string(textOf[index]);
    s << "    {" << text << ", sizeof " << text << " - 1, " << Literal(p.entry) << ", " << Literal(p.profile) << ", "
      << (macroCount ? "kMacros" + std::to_string(index) : std::string("nullptr")) << ", " << macroCount << ", kLog"
      << index << ", kCode" << index << ", sizeof kCode" << index << " / 4},  // " << p.name << "\n";
    ++index;
  }
  s << "};\nconst size_t kPrecompiledShaderCount = " << index << ";\n";

  const std::string text = s.str();
  std::ifstream in(argv[1], std::ios::binary);
  std::ostringstream old;
  old << in.rdbuf();
  if (in && old.str() == text) return 0;
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << text;
  return out.good() ? 0 : 1;
}
