#include "engine/CameraActivatorController.h"

#include <algorithm>

#include "engine/Camera.h"
#include "engine/SceneGraph.h"

void CameraActivatorController::Finish() {
  std::sort(switchTimes.begin(), switchTimes.end());
  next = switchTimes.empty() ? kNone : switchTimes[0];
  base = 0;
}

void CameraActivatorController::Update(float t) {
  if (t > static_cast<float>(loopLength) && !looping) return;
  if (static_cast<float>(next) >= t || !camera || switchTimes.empty()) return;
  camera->scene->SetActiveCamera(camera);
  const uint32_t old = next;
  next = kNone;
  for (uint32_t s : switchTimes) {
    const uint32_t v = s + base;
    if (v > old) {
      next = v;
      break;
    }
  }
  if (next == kNone && looping) {
    base += loopLength;
    next = switchTimes[0] + base;
  }
}
