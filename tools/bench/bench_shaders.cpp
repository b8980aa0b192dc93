// Benchmark: the engine's start-up render resources on an offscreen device. Prints, in
// milliseconds, CompileShaders as a whole (eight programs compiled and created on the device,
// the vertex declaration, the 256 normalization cube map), the cube map alone, and a whole
// InitRenderResources (with the glow chain): the first round and the best of later rounds.
#include <OffscreenDevice.h>

#include <chrono>
#include <cstdio>
#include <functional>

#include "engine/render/RenderResources.h"
#include "engine/render/ShaderPrograms.h"

namespace {

double Time(const std::function<void()>& body) {
  const auto start = std::chrono::steady_clock::now();
  body();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void Report(const char* what, const std::function<void()>& body, const std::function<void()>& after) {
  const double first = Time(body);
  after();
  double best = 1e300;
  for (int i = 0; i < 5; ++i) {
    const double t = Time(body);
    after();
    if (t < best) best = t;
  }
  std::printf("BENCH shaders: %s | %.1f ms first round | best of 5 later rounds %.1f ms\n", what, first, best);
}

}  // namespace

int main() {
  IDirect3DDevice9* device = nullptr;
  if (FAILED(CreateOffscreenDevice9(640, 480, &device))) {
    std::fprintf(stderr, "shaders: no offscreen device\n");
    return 1;
  }
  Report("CompileShaders (eight programs, declaration, cube map)", [&] { CompileShaders(device); },
         [] { ReleaseShaders(); });
  IDirect3DCubeTexture9* cube = nullptr;
  Report("normalization cube map 256", [&] { cube = CreateNormalizationCubeMap(device, 256, 1, D3DPOOL_MANAGED); },
         [&] {
           if (cube) cube->Release();
           cube = nullptr;
         });
  Report("InitRenderResources", [&] { InitRenderResources(device); }, [] { ReleaseRenderResources(); });
  device->Release();
  return 0;
}
