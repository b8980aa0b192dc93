// The glow: frames per second of one scene holding a sprite cloud of 100 000 particles, drawn
// with its glow at 800 by 600 on the offscreen device (each frame ended with glFinish), then
// the same frames without the glow processor; the difference is the glow's own cost per frame
// (the second drawing of the scene into the 512 target, seven blur levels and the composite).
#include <chrono>
#include <cstdio>

#include <GLHeaders.h>
#include <OffscreenDevice.h>
#include <d3d9.h>

#include <algorithm>

#include "engine/Camera.h"
#include "engine/Group.h"
#include "engine/SceneGraph.h"
#include "engine/SpriteCloud.h"
#include "engine/Texture.h"
#include "engine/render/GlowProcessor.h"
#include "engine/render/RenderResources.h"

namespace {

constexpr uint32_t kParticles = 100000;
constexpr int kFrames = 100;

double RunFrames(IDirect3DDevice9* device, SceneGraph& scene) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kFrames; ++i) {
    device->Clear(0, NULL, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    device->BeginScene();
    scene.Update(1000.0f);
    scene.Render();
    device->EndScene();
    glFinish();
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A 16 x 16 round spot, white in the middle, fading to black at the rim.
IDirect3DTexture9* MakeSpot(IDirect3DDevice9* device) {
  IDirect3DTexture9* t = nullptr;
  if (device->CreateTexture(16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr) < 0) return nullptr;
  D3DLOCKED_RECT r;
  t->LockRect(0, &r, nullptr, 0);
  for (int y = 0; y < 16; ++y) {
    DWORD* row = reinterpret_cast<DWORD*>(static_cast<char*>(r.pBits) + y * r.Pitch);
    for (int x = 0; x < 16; ++x) {
      const float dx = (x - 7.5f) / 8.0f, dy = (y - 7.5f) / 8.0f;
      const float v = std::max(0.0f, 1.0f - (dx * dx + dy * dy));
      const DWORD g = DWORD(v * 255.0f);
      row[x] = 0xFF000000u | (g << 16) | (g << 8) | g;
    }
  }
  t->UnlockRect(0);
  return t;
}

}  // namespace

int main() {
  IDirect3DDevice9* device = nullptr;
  if (CreateOffscreenDevice9(800, 600, &device) < 0) {
    std::fprintf(stderr, "bench_glow: no offscreen device\n");
    return 1;
  }
  InitRenderResources(device);
  IDirect3DTexture9* spot = MakeSpot(device);
  {
    SceneGraph scene(device);
    Group* root = new Group(scene.NextId(), &scene);
    scene.root = root;
    Camera* camera = new Camera(scene.NextId(), &scene);
    camera->parent.id = root->id;
    camera->fov = 1.2f;
    Texture* texture = new Texture(scene.NextId(), &scene);
    texture->texture = spot;
    // The cloud 30 units ahead of the camera (which looks along -Y), filling most of the view.
    Group* node = new Group(scene.NextId(), &scene);
    node->parent.id = root->id;
    node->prs.position[1] = -30.0f;
    SpriteCloud* cloud = new SpriteCloud(scene.NextId(), &scene);
    cloud->texture.id = texture->id;
    cloud->particleCount = kParticles;
    cloud->size = 0.3f;
    cloud->concentration = 0.1f;
    cloud->halfExtent[0] = 20.0f;
    cloud->halfExtent[1] = 10.0f;
    cloud->halfExtent[2] = 14.0f;
    cloud->brightness = 0.6f;
    cloud->brightnessFalloff = 0.5f;
    cloud->sizeFalloff = 0.5f;
    node->sprite = cloud;
    scene.loaded = true;
    scene.Prepare();

    RunFrames(device, scene);  // warm-up: programs compiled, buffers resident
    const double withGlow = RunFrames(device, scene);
    scene.processors.erase(std::remove_if(scene.processors.begin(), scene.processors.end(),
                                          [](Processor* p) { return dynamic_cast<GlowProcessor*>(p) != nullptr; }),
                           scene.processors.end());
    RunFrames(device, scene);
    const double without = RunFrames(device, scene);
    std::printf("BENCH glow: a sprite cloud of %u particles, 800x600 | %.1f frames/s | %.3f ms/frame; "
                "without the glow %.1f frames/s, %.3f ms/frame; the glow's cost %.3f ms/frame\n",
                kParticles, kFrames / withGlow, withGlow * 1000.0 / kFrames, kFrames / without,
                without * 1000.0 / kFrames, (withGlow - without) * 1000.0 / kFrames);
  }
  if (spot) spot->Release();
  ReleaseRenderResources();
  device->Release();
  return 0;
}
