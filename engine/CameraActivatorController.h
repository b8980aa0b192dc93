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
  static constexpr int64_t kNone = 0xFFFFFFFF;

  CameraActivatorController(Camera* camera, bool looping) : camera(camera), looping(looping) {}

  // Appends a switch time (scene ms).
  void AddSwitchTime(uint32_t time) { switchTimes.push_back(time); }
  // Sorts the switch times, next = the first of them (none without any), base = 0.
  void Finish();
  // See the file comment; calls SceneGraph::SetActiveCamera of the camera's scene.
  void Update(float sceneTimeMs) override;

  std::vector<uint32_t> switchTimes;
  Camera* camera;
  int64_t next = kNone;  // the next switch time, base included
  int64_t base = 0;      // grows by loopLength at every repeat of the schedule
  // Scene ms as mapped by the loader (below 0 when the loop ends before the scene's start).
  // A looping schedule repeats only while the loop length is not negative and base stays far
  // inside 64 bits.
  int64_t loopLength = 0;
  bool looping;
};
