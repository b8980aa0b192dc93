// Lookup in the table of build-time translations (see PrecompiledShaders.h).
#include "PrecompiledShaders.h"

#include <cstring>

// Walks the table from the start and returns a pointer into it, to the first entry that matches on
// every part of the key; a null source or no match gives null.
const PrecompiledShader* FindPrecompiledShader(const char* source, size_t length,
                                               const std::vector<D3DXShaderCompiler::Macro>& macros,
                                               const std::string& entryPoint, const std::string& profile) {
  if (!source) return nullptr;
  for (size_t i = 0; i < kPrecompiledShaderCount; ++i) {
    const PrecompiledShader& e = kPrecompiledShaders[i];
    // Equal lengths are established before memcmp, which reads length bytes from both texts; equal
    // macro counts keep the pair indexing below inside the entry's array.
    if (e.sourceLength != length || e.macroCount != macros.size() || entryPoint != e.entryPoint ||
        profile != e.profile || std::memcmp(e.source, source, length) != 0)
      continue;
    bool same = true;
    // Macro 1 is compared with slots 2 and 3; with no macros the loop is skipped and the entry
    // matches.
    for (size_t m = 0; m < macros.size() && same; ++m)
      same = macros[m].name == e.macros[2 * m] && macros[m].definition == e.macros[2 * m + 1];
    if (same) return &e;
  }
  return nullptr;
}
