// CameraActivatorController: makes one camera the scene's active camera at given scene
// times, optionally repeating the schedule every loop length. At most one switch happens per
// update; a switch fires at the first update strictly later than its time.
//
// Not here: the camera itself (Camera) and where the schedule comes from (the scene loader).
#pragma once

#include <cstdint>
#include <vector>

#include "engine/Controller.h"

class Camera;

class CameraActivatorController : public Controller {
 public:
  static constexpr uint32_t kNone = 0xFFFFFFFFu;

  CameraActivatorController(Camera* camera, bool looping) : camera(camera), looping(looping) {}

  // Appends a switch time (scene ms).
  void AddSwitchTime(uint32_t time) { switchTimes.push_back(time); }
  // Sorts the switch times, next = the first of them (none without any), base = 0.
  void Finish();
  // See the file comment; calls SceneGraph::SetActiveCamera of the camera's scene.
  void Update(float sceneTimeMs) override;

  std::vector<uint32_t> switchTimes;
  Camera* camera;
  uint32_t next = kNone;
  uint32_t base = 0;
  uint32_t loopLength = 0;
  bool looping;
};
