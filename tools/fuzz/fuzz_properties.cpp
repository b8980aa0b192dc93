// libFuzzer target: node property text. The first input byte picks the object whose control
// fields the text animates (bits 0-2: group, material, animated texture, light, camera) and
// the time mapping (bits 3-4); the rest is the text. It is parsed (Configuration::Parse, every
// pair read back as text, integer and number), its animations are added
// (Preparable::LoadAnimations) and the scene's controllers run at a few scene times. Control
// fields a class does not have are fatal, which unwinds back here (FuzzFatal.h).
#include <OffscreenDevice.h>
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzFatal.h"
#include "engine/Camera.h"
#include "engine/Configuration.h"
#include "engine/Group.h"
#include "engine/Light.h"
#include "engine/Material.h"
#include "engine/SceneGraph.h"
#include "engine/Texture.h"

namespace {
IDirect3DDevice9* g_device = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  MessageBoxTestMode(true);
  CreateOffscreenDevice9(16, 16, &g_device);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  static const float kMappings[4][2] = {{0.0f, 1.0f}, {10.0f, 1.5f}, {-1.0e9f, 1.0e-3f}, {0.0f, -2.0f}};
  const float offset = kMappings[(data[0] >> 3) & 3][0];
  const float scale = kMappings[(data[0] >> 3) & 3][1];
  SceneGraph* scene = new SceneGraph(g_device);
  try {
    Configuration* properties = new Configuration;
    properties->Parse(text);
    volatile float sink = 0.0f;
    for (const auto& entry : properties->Entries()) {
      const char* s = properties->GetString(entry.first);
      sink = sink + float(properties->GetInt(entry.first)) + properties->GetFloat(entry.first) + float(s != nullptr);
    }
    Preparable* target = nullptr;
    switch (data[0] & 7) {
      case 1:
        target = new Material(scene->NextId(), scene);
        break;
      case 2: {
        // Three frames without device textures: the frame choice is what runs.
        AnimatedTexture* t = new AnimatedTexture(scene->NextId(), scene);
        t->frames.assign(3, nullptr);
        target = t;
        break;
      }
      case 3:
        target = new Light(scene->NextId(), scene);
        break;
      case 4:
        target = new Camera(scene->NextId(), scene);
        break;
      default:
        target = new Group(scene->NextId(), scene);
        break;
    }
    target->LoadAnimations(scene, properties, offset, scale);
    delete properties;
    scene->loaded = true;
    for (float t : {0.0f, 1.0f, 99.5f, 1.0e4f, -5.0f, 3.0e38f}) scene->Update(t);
  } catch (const FuzzFatalExit&) {
  }
  delete scene;
  return 0;
}
