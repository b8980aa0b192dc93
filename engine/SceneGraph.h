// SceneGraph: one loaded 3D scene. It owns every object of the scene (registered by the Base
// constructor, searched by id), every controller and the scene's state cache, and keeps the
// lists of cameras, lights and render processors, the root and sky-box nodes, the active
// camera, the brightness multiplier and the ambient colour.
//
// Calling order: constructor; loading (objects register themselves, the loader sets root,
// skybox and ambient and appends controllers, then sets `loaded`); Prepare once; then every
// frame Update followed by Render; the destructor deletes everything owned.
//
// It does not load files (the scene loader does) and does not draw by itself (the processors
// do). Everything runs on the program's one thread.
#pragma once

#include <d3d9.h>

#include <cstdint>
#include <unordered_map>
#include <vector>

class Base;
class Camera;
class Controller;
class DefaultProcessor;
class Group;
class Light;
class Processor;
class StateCache;

// The next device light index handed out by SceneGraph::EnableLightsInRange; one counter
// shared by every scene, reset by every SceneGraph::DisableAllLights.
extern int32_t g_lightIndexCounter;

class SceneGraph {
 public:
  // Empty, not loaded, not prepared; creates the scene's StateCache for `device`.
  explicit SceneGraph(IDirect3DDevice9* device);
  // Deletes every registered object in registration order, then every controller, then the
  // state cache.
  ~SceneGraph();

  SceneGraph(const SceneGraph&) = delete;
  SceneGraph& operator=(const SceneGraph&) = delete;

  // Returns nextId, then adds one (the first id is 0).
  int32_t NextId();
  // Called by the Base constructor: appends `object` to `objects` (which owns it) and
  // indexes its id. An object's id does not change after construction.
  void Register(Base* object);
  // The first registered object whose id is `id`; null for -1 and for an id no object has.
  // Constant time (an index by id kept beside `objects`).
  Base* FindObject(int32_t id);
  // Deactivates the current camera, makes `camera` the active one and activates it (view,
  // projection and frustum are set at once). camera must not be null.
  void SetActiveCamera(Camera* camera);
  // SetActiveCamera with the first camera of `cameras` whose node name equals `name`
  // byte for byte; nothing changes when no camera has that name.
  void SetActiveCameraByName(const char* name);
  // Disables every light and restarts g_lightIndexCounter at 0.
  void DisableAllLights();
  // DisableAllLights, then enables, with consecutive indices in list order, every light whose
  // distance from pos is strictly below its Range plus radius. Only indices below 8 reach the
  // device.
  void EnableLightsInRange(const float pos[3], float radius);
  // The light with the smallest distance-to-Range ratio (strictly smaller wins, so the earlier
  // of equal ratios stays); null without lights.
  Light* FindNearestLight(const float pos[3]);
  // Runs every controller in list order with the scene time (ms); controllers appended during
  // the pass run too. Nothing before `loaded`.
  void Update(float sceneTimeMs);
  // Activates the active camera and runs every processor: Begin on all, then per processor
  // Clear, the frustum-culled submission of the root's tree (when there is a root) and
  // Render. Nothing before `loaded`, and nothing without an active camera.
  void Render();
  // Once only: Init on every registered object in registration order (objects created during
  // the pass are initialised too), then Prepare(true) on the root and the sky box when they
  // exist, then the processors. A second call does nothing.
  void Prepare();
  // Erase the first occurrence from `cameras` / `lights`; nothing when absent.
  void RemoveCamera(Camera* camera);
  void RemoveLight(Light* light);

  Group* root = nullptr;
  std::vector<Processor*> processors;
  std::vector<Controller*> controllers;
  std::vector<Base*> objects;
  std::vector<Camera*> cameras;
  std::vector<Light*> lights;
  Camera* activeCamera = nullptr;
  StateCache* stateCache;
  Group* skybox = nullptr;
  float gamma = 1.0f;
  DefaultProcessor* defaultProcessor = nullptr;
  int32_t nextId = 0;
  // r, g, b, a; black until the loader reads an ambient colour.
  float ambient[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  bool prepared = false;
  bool loaded = false;
  // While set, Group::Submit hands every node to the processors, in view or not (for noting
  // every draw the scene can make ahead of its frames).
  bool submitAll = false;

 private:
  std::unordered_map<int32_t, Base*> byId_;  // the first registered object of each id
};
