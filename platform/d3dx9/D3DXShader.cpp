// D3DXCompileShader: the compiler's result wrapped as D3DX hands it out (see d3dx9shader.h).
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "ConstantTable.h"
#include "D3DXShaderBuffer.h"
#include "D3DXShaderCompiler.h"
#include "PrecompiledShaders.h"
#include "d3dx9shader.h"

// Checks the arguments, takes a prebuilt shader or compiles the text, then hands out the results.
// Each output pointer may be null if the caller does not want it. The unnamed DWORD argument has
// no effect.
HRESULT D3DXCompileShader(LPCSTR srcData, UINT srcDataLen, const D3DXMACRO* defines,
                          LPD3DXINCLUDE include, LPCSTR functionName, LPCSTR profile, DWORD,
                          LPD3DXBUFFER* shader, LPD3DXBUFFER* errorMsgs,
                          LPD3DXCONSTANTTABLE* constantTable) {
  // Cleared before any check, so outputs are null on failure, apart from a message in errorMsgs.
  if (shader) *shader = nullptr;
  if (errorMsgs) *errorMsgs = nullptr;
  if (constantTable) *constantTable = nullptr;
  std::string log;
  if (!srcData || !functionName || !profile) {
    log = "error: no source text, entry point or profile\n";
  } else if (include) {
    log = "error: include handlers are not supported\n";
  }
  // The log doubles as the failure flag up to this point.
  if (!log.empty()) {
    if (errorMsgs) *errorMsgs = new D3DXShaderBuffer(log);
    return E_INVALIDARG;
  }

  std::vector<D3DXShaderCompiler::Macro> macros;
  // The array ends at an entry with a null Name, and a null array means no macros.
  for (const D3DXMACRO* m = defines; m && m->Name; ++m)
    macros.push_back({m->Name, m->Definition ? m->Definition : ""});
  shaderblob::Blob blob;
  const std::string profileName = profile;
  std::vector<uint32_t> code;
  // The player's own texts were translated when it was built; anything else is compiled now.
  const PrecompiledShader* built = FindPrecompiledShader(srcData, srcDataLen, macros, functionName, profileName);
  // If the stored code does not parse, the text is compiled as usual.
  if (built && shaderblob::Parse(built->code, blob)) {
    log = built->log;
    code.assign(built->code, built->code + built->codeWords);
  } else {
    if (!D3DXShaderCompiler::Compile(srcData, srcDataLen, macros, functionName, profileName, blob, log)) {
      if (errorMsgs) *errorMsgs = new D3DXShaderBuffer(log);
      return E_FAIL;
    }
    code = shaderblob::Serialize(blob);
  }
  // A successful result can carry log text too, so a non-null buffer does not mean failure.
  if (errorMsgs && !log.empty()) *errorMsgs = new D3DXShaderBuffer(log);
  if (constantTable) {
    // Matching at position 0 is a prefix test: ps_1_4 clamps, ps_2_0 does not.
    bool clamp = profileName.rfind("ps_1_", 0) == 0;
    *constantTable = new ConstantTable(blob, clamp);
  }
  if (shader) *shader = new D3DXShaderBuffer(std::move(code));
  return S_OK;
}
