// The shakecamera command: starts a camera shake on the current scene's active camera.
#pragma once

#include "script/ScriptItem.h"

// shakecamera period amplitude axis attack decay: appends a ShakeController for the current
// scene's active camera to that scene's controllers, starting at the scene clock's current
// reading, with the amplitude turned from degrees into radians. Does nothing without a current
// scene or without an active camera. Always done at once.
class ShakeCamera : public ScriptItem {
 public:
  ShakeCamera(Scripter* owner, const CString& text, float period, float amplitude, int axis,
              float attack, float decay)
      : ScriptItem(owner, text),
        period(period),
        amplitude(amplitude),
        axis(axis),
        attack(attack),
        decay(decay) {}
  bool Execute(float scriptTimeMs) override;

  float period;
  float amplitude;  // degrees
  int axis;
  float attack;
  float decay;
};
