// libFuzzer target: one scene file through VXMSceneLoader::Load, on an offscreen device, then
// SceneGraph::Prepare and a few updates, each drawn, on what loaded. A rejected file unwinds
// back here (FuzzFatal.h) and the scene, which owns everything the loader made, is deleted
// after each input.
#include <OffscreenDevice.h>
#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "FuzzFatal.h"
#include "engine/SceneGraph.h"
#include "engine/VXMSceneLoader.h"
#include "engine/render/RenderResources.h"

namespace {
IDirect3DDevice9* g_device = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  MessageBoxTestMode(true);
  CreateOffscreenDevice9(16, 16, &g_device);
  InitRenderResources(g_device);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  SceneGraph* scene = new SceneGraph(g_device);
  try {
    VXMSceneLoader* loader = new VXMSceneLoader(scene->NextId(), scene);
    loader->Load(data, uint32_t(size), -1, 0.0f, 1.0f, true);
    scene->loaded = true;
    scene->Prepare();
    // The controllers at a few scene times: the start, inside, and far past a loop.
    // Each update drawn from the first camera, as the show draws a scene, but by the default
    // pass alone: the glow pass draws into targets of a fixed size, whatever the device's,
    // which would make each input cost many times what the scene itself does.
    scene->processors.resize(1);
    if (!scene->cameras.empty()) scene->SetActiveCamera(scene->cameras[0]);
    for (float t : {0.0f, 333.0f, 1.0e7f}) {
      scene->Update(t);
      g_device->BeginScene();
      scene->Render();
      g_device->EndScene();
    }
  } catch (const FuzzFatalExit&) {
  }
  delete scene;
  return 0;
}
