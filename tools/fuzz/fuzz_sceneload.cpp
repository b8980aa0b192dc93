// libFuzzer target: one scene file through VXMSceneLoader::Load, on an offscreen device.
// The player's fatal errors end the process; here they unwind back to the target instead
// (this file's FatalContentError throws), so that one run tries many inputs and the scene,
// which owns everything the loader made, is deleted after each.
#include <OffscreenDevice.h>
#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "base/FatalError.h"
#include "engine/SceneGraph.h"
#include "engine/VXMSceneLoader.h"

namespace {

struct FatalExit {};
IDirect3DDevice9* g_device = nullptr;

}  // namespace

void FatalContentError(const char*, const char*) { throw FatalExit{}; }
void SetStartupErrorRelease(void (*)()) {}
void FatalStartupError(const char*) { throw FatalExit{}; }

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  MessageBoxTestMode(true);
  CreateOffscreenDevice9(16, 16, &g_device);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  SceneGraph* scene = new SceneGraph(g_device);
  try {
    VXMSceneLoader* loader = new VXMSceneLoader(scene->NextId(), scene);
    loader->Load(data, uint32_t(size), -1, 0.0f, 1.0f, true);
  } catch (const FatalExit&) {
  }
  delete scene;
  return 0;
}
