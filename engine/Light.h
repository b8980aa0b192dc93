// Light: a transform node that carries one fixed-function device light. Its colour,
// intensity and cone angles are animatable; Prepare turns them, the node's world matrix and
// the scene's gamma into the D3DLIGHT9. The scene graph decides per drawn item which lights
// are on and hands out the device indices; only indices below 8 reach the device.
#pragma once

#include "engine/Group.h"

class Light : public Group {
 public:
  Light(int32_t id, SceneGraph* scene);
  // Leaves SceneGraph::lights.
  ~Light() override;

  // Group::Init, then joins SceneGraph::lights.
  void Init() override;
  // "Intensity", "Shadow Multiplier" (the same field), "ColorR".."ColorA",
  // "Shadow ColorR".."Shadow ColorA", then the names of Group.
  float* GetControlField(const char* name) override;
  // Nothing when already enabled. Otherwise enabled, hwIndex = index, Prepare(false), and
  // for an index below 8 the light is set and enabled on the device; from 8 on the light is
  // only marked enabled.
  void Enable(int index);
  // When enabled: disabled, and the device light hwIndex switched off when the light was
  // ever given an index (hwIndex keeps its value, which may be 8 or more).
  void Disable();

  // Type and Range as the loader set them; every other member is written by Prepare.
  D3DLIGHT9 d3dLight;
  int hwIndex = -1;
  bool enabled = true;
  float color[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  float intensity = 0.0f;
  float hotspotDeg = 0.0f;
  float falloffDeg = 0.0f;
  float shadowColor[4] = {0.0f, 0.0f, 0.0f, 0.0f};

 protected:
  // Refills d3dLight from the colour, intensity, gamma, range, cone angles and world matrix,
  // whatever the argument.
  void PrepareNode(bool transformChanged) override;
};
