/*
 * Finish sorts the schedule once; after that, Update fires a switch when the time passes next and
 * looks up the following one.
 */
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
  const int64_t old = next;
  next = kNone;
  for (uint32_t s : switchTimes) {
    const int64_t v = int64_t(s) + base;
    // Strictly greater, so duplicate times fire once.
    if (v > old) {
      next = v;
      break;
    }
  }
  constexpr int64_t kMaxBase = int64_t(1) << 62;
  // With times 100 and 500 and a loop length of 1000, firing 500 moves base to 1000 and next to
  // 1100.
  if (next == kNone && looping && loopLength >= 0 && base <= kMaxBase - loopLength) {
    base += loopLength;
    next = int64_t(switchTimes[0]) + base;
  }
}
