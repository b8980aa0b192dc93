/*
 * Keeps a device light description in step with a scene node and switches it on and off. Init
 * enters the light in the scene's list and the destructor takes it out again. Animated fields are
 * reached by name through GetControlField, and their values get into the device structure when
 * PrepareNode runs. Enable and Disable are paired through the enabled flag, so a repeated call of
 * either does nothing.
 */
#include "engine/Light.h"

#include <cstring>

#include "engine/SceneGraph.h"
#include "engine/StateCache.h"

namespace {
const float kDegToRad = 0.017453292f;
}

Light::Light(int32_t id, SceneGraph* scene) : Group(id, scene) {
  std::memset(&d3dLight, 0, sizeof d3dLight);
  d3dLight.Type = D3DLIGHT_POINT;
}

Light::~Light() { scene->RemoveLight(this); }

void Light::Init() {
  Group::Init();
  scene->lights.push_back(this);
}

float* Light::GetControlField(const char* name) {
  struct Field {
    const char* name;
    float* field;
  };
  const Field fields[] = {
      {"Intensity", &intensity},          {"Shadow Multiplier", &intensity},
      {"ColorR", &color[0]},              {"ColorG", &color[1]},
      {"ColorB", &color[2]},              {"ColorA", &color[3]},
      {"Shadow ColorR", &shadowColor[0]}, {"Shadow ColorG", &shadowColor[1]},
      {"Shadow ColorB", &shadowColor[2]}, {"Shadow ColorA", &shadowColor[3]},
  };
  for (const Field& f : fields) {
    if (std::strcmp(name, f.name) == 0) return f.field;
  }
  return Group::GetControlField(name);
}

void Light::Enable(int index) {
  // The flag starts out true, so a new light must pass through Disable once before Enable has an
  // effect.
  if (enabled) return;
  enabled = true;
  hwIndex = index;
  // Comes before SetLight so that the device receives current values.
  Prepare(false);
  if (index < 8) stateCache->SetLight(&d3dLight, hwIndex);
}

void Light::Disable() {
  if (!enabled) return;
  enabled = false;
  if (hwIndex != -1) stateCache->SetLight(nullptr, hwIndex);
}

void Light::PrepareNode(bool) {
  const float g = scene->gamma;
  const float k = intensity;
  D3DCOLORVALUE c;
  c.r = color[0] * k * g;
  c.g = color[1] * k * g;
  c.b = color[2] * k * g;
  c.a = color[3] * k * g;
  d3dLight.Diffuse = c;
  d3dLight.Ambient.r = d3dLight.Ambient.g = d3dLight.Ambient.b = d3dLight.Ambient.a = 0.0f;
  d3dLight.Specular = c;
  d3dLight.Falloff = 1.0f;
  d3dLight.Attenuation0 = 1.0f;
  d3dLight.Attenuation1 = 0.0f;
  d3dLight.Theta = hotspotDeg * kDegToRad;
  d3dLight.Phi = falloffDeg * kDegToRad;
  const float range = d3dLight.Range;
  // With the constant term 1, brightness falls as 1 / (1 + d² / range²), which is one half at the
  // range itself. A range of 100 gives 0.0001; from 90000000 on the light does not fade with
  // distance.
  d3dLight.Attenuation2 = range < 90000000.0f ? 1.0f / (range * range) : 0.0f;
  d3dLight.Position.x = worldMatrix._41;
  d3dLight.Position.y = worldMatrix._42;
  d3dLight.Position.z = worldMatrix._43;
  d3dLight.Direction.x = -worldMatrix._12;
  d3dLight.Direction.y = -worldMatrix._22;
  d3dLight.Direction.z = -worldMatrix._32;
}
