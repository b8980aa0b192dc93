// Benchmark: compiling the player's eight shader programs with D3DXCompileShader, as the
// player does once at start-up. Prints the first round (which includes setting glslang up)
// and the best of the following rounds, in milliseconds.
#include <chrono>
#include <cstdio>
#include <cstring>

#include "../../tests/hlsl/PlayerPrograms.h"
#include "d3dx9shader.h"

namespace {

double CompileAll(bool& ok) {
  auto start = std::chrono::steady_clock::now();
  for (const hlsltest::PlayerProgram& p : hlsltest::kPlayerPrograms) {
    LPD3DXBUFFER code = nullptr, errors = nullptr;
    LPD3DXCONSTANTTABLE table = nullptr;
    HRESULT hr = D3DXCompileShader(p.source, UINT(std::strlen(p.source)), p.spot ? SpotMacros : nullptr, nullptr,
                                   p.entry, p.profile, D3DXSHADER_DEBUG, &code, &errors, &table);
    if (FAILED(hr)) {
      ok = false;
      std::fprintf(stderr, "%s failed: %s\n", p.name, errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
    }
    if (code) code->Release();
    if (errors) errors->Release();
    if (table) table->Release();
  }
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
  bool ok = true;
  double first = CompileAll(ok);
  double best = 1e300;
  for (int i = 0; i < 5; ++i) {
    double t = CompileAll(ok);
    if (t < best) best = t;
  }
  std::printf("BENCH hlsl: D3DXCompileShader of the eight player programs | %.1f ms first round | "
              "best of 5 later rounds %.1f ms\n", first, best);
  return ok ? 0 : 1;
}
