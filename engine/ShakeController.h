// ShakeController: shakes a camera by turning it about one of its axes with a sine whose
// amplitude rises and then falls in steps of one update each. The turn is multiplied into the
// camera's rotation and never taken back; an animation that rewrites the rotation every frame
// makes the shake a per-frame offset. The controller does not own the camera.
#pragma once

#include "engine/Controller.h"

class Camera;

class ShakeController : public Controller {
 public:
  // period: oscillation period in microseconds; amplitude: full amplitude in radians;
  // axis: 0 yaw, 1 pitch, 2 roll (any other value turns by nothing); attack / decay: the
  // fraction of the amplitude added per update while rising / removed while falling.
  // camera may be null: the controller then never does anything.
  ShakeController(Camera* camera, float startMs, float period, float amplitude, int axis,
                  float attack, float decay);

  // While active: turns the camera by sin(2 pi (t - start) / (period * 0.001)) times the
  // envelope from before this update, steps the envelope and re-prepares the camera. A turn
  // that is not finite (period 0, non-finite settings or time) is replaced by no turn; the
  // envelope still steps.
  void Update(float sceneTimeMs) override;

  Camera* camera;
  float start;
  float period;
  float amplitude;
  int axis;
  float attack;
  float decay;
  bool active = true;
  float currentAmplitude;
  bool decaying = false;
};
