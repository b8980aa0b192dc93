/*
 * Owns the scene's objects and controllers and drives them through a frame. Prepare runs once,
 * initialising the objects before any transforms are derived and then creating the two processors.
 * After that, Update lets the controllers write their animated values, and Render submits the node
 * tree to each processor in turn. Light selection works on the list that lights join in their
 * Init, and numbers the chosen lights with a global counter.
 */
#include "engine/SceneGraph.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/Base.h"
#include "engine/Camera.h"
#include "engine/Controller.h"
#include "engine/Group.h"
#include "engine/Light.h"
#include "engine/StateCache.h"
#include "engine/render/DefaultProcessor.h"
#include "engine/render/GlowProcessor.h"
#include "engine/render/Processor.h"

// The next device index to hand out; DisableAllLights sets it back to 0.
int32_t g_lightIndexCounter = 0;

namespace {

float DistanceToLight(const float pos[3], const Light* light) {
  const float dx = pos[0] - light->worldMatrix._41;
  const float dy = pos[1] - light->worldMatrix._42;
  const float dz = pos[2] - light->worldMatrix._43;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

template <class T>
void EraseFirst(std::vector<T*>& list, T* item) {
  // A missing item is fine: a light destroyed before its Init was never in the list.
  auto it = std::find(list.begin(), list.end(), item);
  if (it != list.end()) list.erase(it);
}

}  // namespace

SceneGraph::SceneGraph(IDirect3DDevice9* device) : stateCache(new StateCache(device)) {}

SceneGraph::~SceneGraph() {
  // Indexed, not iterated: a destructor may touch the lists of this scene.
  for (size_t i = 0; i < objects.size(); ++i) {
    Base* object = objects[i];
    // Cleared before the delete, so a destructor that looks through the list finds null and not a
    // dying object.
    objects[i] = nullptr;
    delete object;
  }
  for (size_t i = 0; i < controllers.size(); ++i) {
    Controller* controller = controllers[i];
    controllers[i] = nullptr;
    delete controller;
  }
  delete stateCache;
}

int32_t SceneGraph::NextId() { return nextId++; }

void SceneGraph::Register(Base* object) {
  objects.push_back(object);
  byId_.emplace(object->id, object);  // keeps the first object of an id
}

Base* SceneGraph::FindObject(int32_t id) {
  if (id == -1) return nullptr;
  auto it = byId_.find(id);
  return it == byId_.end() ? nullptr : it->second;
}

void SceneGraph::SetActiveCamera(Camera* camera) {
  // The old camera is deactivated before the new one is activated. The new camera must not be
  // null, as it is used without a test.
  if (activeCamera) activeCamera->Deactivate();
  activeCamera = camera;
  camera->Activate();
}

void SceneGraph::SetActiveCameraByName(const char* name) {
  for (Camera* camera : cameras) {
    if (std::strcmp(static_cast<const char*>(camera->name), name) == 0) {
      SetActiveCamera(camera);
      return;
    }
  }
}

void SceneGraph::DisableAllLights() {
  for (Light* light : lights) light->Disable();
  g_lightIndexCounter = 0;
}

void SceneGraph::EnableLightsInRange(const float pos[3], float radius) {
  DisableAllLights();
  for (Light* light : lights) {
    // Tests whether two spheres overlap: a light of range 100 reaches an item of radius 20 at
    // distance 110. Indices follow list order, so when more than eight lights reach the item,
    // those earliest in the list get the device slots.
    if (DistanceToLight(pos, light) < light->d3dLight.Range + radius) {
      light->Enable(g_lightIndexCounter);
      g_lightIndexCounter += 1;
    }
  }
}

Light* SceneGraph::FindNearestLight(const float pos[3]) {
  Light* best = nullptr;
  float bestRatio = 9999999.0f;
  for (Light* light : lights) {
    // Distance is measured in units of the light's range: a light 50 away with range 100 (0.5)
    // beats one 30 away with range 40 (0.75). On a tie the earlier light stays.
    const float ratio = DistanceToLight(pos, light) / light->d3dLight.Range;
    if (ratio < bestRatio) {
      best = light;
      bestRatio = ratio;
    }
  }
  return best;
}

void SceneGraph::Update(float sceneTimeMs) {
  if (!loaded) return;
  for (size_t i = 0; i < controllers.size(); ++i) controllers[i]->Update(sceneTimeMs);
}

void SceneGraph::Render() {
  if (!loaded || !activeCamera) return;
  stateCache->glowPass = 0;
  activeCamera->Activate();
  // Every processor begins before the first one draws; after that, clearing, submitting and
  // rendering finish for one processor before the next starts.
  for (Processor* p : processors) p->Begin();
  for (Processor* p : processors) {
    p->Clear();
    if (root) root->Submit(p);
    p->Render();
  }
}

void SceneGraph::Prepare() {
  if (prepared) return;
  // The size is read again on each pass, so an object registered during another's Init is
  // initialised too.
  for (size_t i = 0; i < objects.size(); ++i) objects[i]->Init();
  if (root) root->Prepare(true);
  if (skybox) skybox->Prepare(true);
  defaultProcessor = new DefaultProcessor(NextId(), this);
  // List order is drawing order, so the default processor renders before the glow processor.
  processors.push_back(defaultProcessor);
  processors.push_back(new GlowProcessor(NextId(), this));
  prepared = true;
}

void SceneGraph::RemoveCamera(Camera* camera) { EraseFirst(cameras, camera); }

void SceneGraph::RemoveLight(Light* light) { EraseFirst(lights, light); }
