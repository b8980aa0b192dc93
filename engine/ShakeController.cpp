/*
 * Each active update turns the camera by a sine of scene time and then moves the envelope one
 * step. The envelope starts one attack step above zero, so the first update can already turn the
 * camera.
 */
#include "engine/ShakeController.h"

#include <d3dx9.h>

#include <cmath>

#include "engine/Camera.h"

ShakeController::ShakeController(Camera* camera, float startMs, float period, float amplitude,
                                 int axis, float attack, float decay)
    : camera(camera),
      start(startMs),
      period(period),
      amplitude(amplitude),
      axis(axis),
      attack(attack),
      decay(decay),
      currentAmplitude(attack * amplitude) {}

void ShakeController::Update(float sceneTimeMs) {
  if (!active || camera == nullptr) return;

  // The 0.001 brings the period to milliseconds like the scene time: with period 50000, 12.5 ms
  // after start is a quarter turn, sine 1.
  float s = std::sin(((sceneTimeMs - start) / (period * 0.001f)) * 6.2831855f) * currentAmplitude;
  // A zero period divides by zero; a NaN or infinite turn would poison the camera for good.
  if (!std::isfinite(s)) s = 0.0f;

  D3DXQUATERNION q;
  D3DXQuaternionRotationYawPitchRoll(&q, axis == 0 ? s : 0.0f, axis == 1 ? s : 0.0f,
                                     axis == 2 ? s : 0.0f);
  float* r = camera->prs.rotation;
  D3DXQUATERNION rotation(r[0], r[1], r[2], r[3]);
  D3DXQUATERNION turned;
  // The shake is the first factor, so it acts before the camera's existing rotation, about the
  // camera's own axes.
  D3DXQuaternionMultiply(&turned, &q, &rotation);
  r[0] = turned.x;
  r[1] = turned.y;
  r[2] = turned.z;
  r[3] = turned.w;

  if (decaying) {
    currentAmplitude -= decay * amplitude;
    if (currentAmplitude <= 0.0f) {
      currentAmplitude = 0.0f;
      active = false;
    }
  } else {
    // Attack 0.25 and amplitude 1 give 0.25, 0.5, 0.75, 1, then decay.
    currentAmplitude += attack * amplitude;
    if (currentAmplitude >= amplitude) {
      currentAmplitude = amplitude;
      decaying = true;
    }
  }

  camera->Prepare(true);
}
