// The table of HLSL translations made at build time: it holds the engine's eight programs as
// the compiler translates them now, and answers nothing but those exact requests.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "D3DXShaderCompiler.h"
#include "PrecompiledShaders.h"
#include "ShaderBlob.h"
#include "d3dx9shader.h"
#include "engine/render/ShaderSources.h"

namespace {

// Turns a D3DXMACRO array, ended by an entry with a null Name, into the compiler's list. A null
// array gives an empty list and a null Definition an empty string.
std::vector<D3DXShaderCompiler::Macro> Macros(const D3DXMACRO* m) {
  std::vector<D3DXShaderCompiler::Macro> out;
  for (; m && m->Name; ++m) out.push_back({m->Name, m->Definition ? m->Definition : ""});
  return out;
}

}  // namespace

// Compares the stored words and log with a fresh compile, so a change to a shader text or to the
// compiler fails here until the table is made again.
TEST(PrecompiledShaders, EveryEngineProgramIsInTheTableAsTheCompilerTranslatesItNow) {
  // Equal counts expose a leftover table entry, which the loop over the sources would not notice.
  EXPECT_EQ(kPrecompiledShaderCount, std::size(kShaderProgramSources));
  for (const ShaderProgramSource& p : kShaderProgramSources) {
    SCOPED_TRACE(p.name);
    const auto macros = Macros(p.macros);
    const PrecompiledShader* entry =
        FindPrecompiledShader(p.source, std::strlen(p.source), macros, p.entry, p.profile);
    ASSERT_NE(entry, nullptr);
    shaderblob::Blob blob;
    std::string log;
    ASSERT_TRUE(D3DXShaderCompiler::Compile(p.source, std::strlen(p.source), macros, p.entry, p.profile, blob, log));
    const std::vector<uint32_t> code = shaderblob::Serialize(blob);
    // codeWords counts 32-bit words, so the pointer range covers the whole serialized blob.
    EXPECT_EQ(std::vector<uint32_t>(entry->code, entry->code + entry->codeWords), code);
    EXPECT_EQ(log, entry->log);

    // D3DXCompileShader hands out the table's code buffer.
    LPD3DXBUFFER buffer = nullptr;
    LPD3DXCONSTANTTABLE table = nullptr;
    // The debug flag is passed here although the direct compile above had no flags: the expected
    // bytes are the same.
    ASSERT_EQ(D3DXCompileShader(p.source, UINT(std::strlen(p.source)), p.macros, nullptr, p.entry, p.profile,
                                D3DXSHADER_DEBUG, &buffer, nullptr, &table),
              S_OK);
    ASSERT_NE(buffer, nullptr);
    // GetBufferSize counts bytes, hence four per word.
    ASSERT_EQ(buffer->GetBufferSize(), code.size() * 4);
    EXPECT_EQ(std::memcmp(buffer->GetBufferPointer(), code.data(), code.size() * 4), 0);
    buffer->Release();
    ASSERT_NE(table, nullptr);
    table->Release();
  }
}

TEST(PrecompiledShaders, AnyOtherRequestIsNotAnswered) {
  const ShaderProgramSource& spot = kShaderProgramSources[1];  // PPLVSpotProgram: text, macros
  // The index above depends on table order, so a reordering stops the test here instead of
  // silently checking another program.
  ASSERT_STREQ(spot.name, "PPLVSpotProgram");
  const std::string text = spot.source;
  std::string changed = text;
  // The length stays the same, so a lookup that compared lengths alone would wrongly accept this
  // text.
  changed[changed.find("InvLightRangeSq")] = 'i';
  struct Case {
    const char* what;
    std::string source;
    // Kept apart from the source so that a case can pass the full text with a shorter length. The
    // lookup must go by this length and not by the closing zero.
    size_t length;
    std::vector<D3DXShaderCompiler::Macro> macros;
    std::string entry, profile;
  };
  const std::vector<D3DXShaderCompiler::Macro> macros = Macros(spot.macros);
  const Case cases[] = {
      {"one byte changed", changed, text.size(), macros, spot.entry, spot.profile},
      {"one byte short", text, text.size() - 1, macros, spot.entry, spot.profile},
      {"a byte more", text + "\n", text.size() + 1, macros, spot.entry, spot.profile},
      {"a macro's definition", text, text.size(), {{"Spot", "1"}}, spot.entry, spot.profile},
      {"a macro's name", text, text.size(), {{"spot", ""}}, spot.entry, spot.profile},
      {"a macro more", text, text.size(), {{"Spot", ""}, {"Extra", ""}}, spot.entry, spot.profile},
      {"another entry point", text, text.size(), macros, "PPLVShaderEnv", spot.profile},
      {"another profile", text, text.size(), macros, spot.entry, "vs_2_0"},
  };
  // The unaltered request has to succeed first. Otherwise the null results below would prove
  // nothing about the altered field.
  const PrecompiledShader* spotEntry = FindPrecompiledShader(text.data(), text.size(), macros, spot.entry, spot.profile);
  ASSERT_NE(spotEntry, nullptr);
  // Each case differs from the request above in one respect, so a non-null answer points at the
  // part of the key that was not compared.
  for (const Case& c : cases)
    EXPECT_EQ(FindPrecompiledShader(c.source.data(), c.length, c.macros, c.entry, c.profile), nullptr) << c.what;
  // The same text without the macro is another program of the table.
  const PrecompiledShader* plain = FindPrecompiledShader(text.data(), text.size(), {}, spot.entry, spot.profile);
  ASSERT_NE(plain, nullptr);
  EXPECT_NE(plain, spotEntry);
  EXPECT_EQ(plain->macroCount, 0u);

  // A text outside the table is compiled at run time, its macros applied.
  const std::string other = text + "\n";
  // The added newline makes the lookup miss, as the "a byte more" case shows. LightDir then tells
  // whether the macros reached the compiler: it is among the blob's constants with the spot macros
  // and absent with a null macro array.
  for (bool withSpot : {false, true}) {
    LPD3DXBUFFER buffer = nullptr;
    LPD3DXCONSTANTTABLE table = nullptr;
    ASSERT_EQ(D3DXCompileShader(other.data(), UINT(other.size()), withSpot ? spot.macros : nullptr, nullptr,
                                spot.entry, spot.profile, 0, &buffer, nullptr, &table),
              S_OK);
    shaderblob::Blob blob;
    ASSERT_TRUE(shaderblob::Parse(buffer->GetBufferPointer(), blob));
    // Gathered over all constants, so its position in the list does not matter.
    bool readsLightDir = false;
    for (const shaderblob::Constant& c : blob.constants) readsLightDir |= c.name == "LightDir";
    EXPECT_EQ(readsLightDir, withSpot);
    buffer->Release();
    table->Release();
  }
}
