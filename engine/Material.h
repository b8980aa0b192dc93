// Material: how the sub-meshes that name it look. Colours, specular level, opacity,
// self-illumination, a blend mode and up to six textures in fixed roles. Apply puts the
// material on the device for a fixed-function draw (device material, lighting switches, the
// texture stages in a fixed order, blend states); in the glow pass the material emits its
// self-illumination instead of being lit. The opacity is animatable ("OPACITY").
#pragma once

#include <d3d9.h>

#include "engine/Base.h"
#include "engine/ObjectRef.h"

class Texture;

class Material : public Base, public Preparable {
 public:
  Material(int32_t id, SceneGraph* scene);

  // Copies the opacity into the colour alphas, derives the device material (specular times
  // the level, emissive from the self-illumination, power 32), and turns blend mode 0 into 2
  // when the diffuse texture's file type has alpha.
  void Init() override;
  // Sets up the device for a fixed-function draw of a node with that visibility.
  virtual void Apply(float visibility);
  // Alpha test and blend states for the given fade or visibility.
  virtual void SetBlendStates(float visibility);
  // Nothing depends on the opacity until the next draw.
  void Prepare(bool) override {}
  // "OPACITY"; any other name ends the program with "Material: Invalid control field!".
  float* GetControlField(const char* name) override;

  bool IsTransparent(float visibility);
  // True when the normal map names a Texture.
  bool HasNormalMap();

  D3DMATERIAL9 d3dMaterial;
  ObjectRef diffuseMap;
  ObjectRef environmentMap;
  ObjectRef specularMap;
  ObjectRef detailMap;
  ObjectRef lightMap;
  ObjectRef normalMap;
  int blendMode = 0;  // 0 subtractive, 1 additive, 2 alpha blend
  float color[4] = {0, 0, 0, 0};
  float specularColor[4] = {0, 0, 0, 0};
  float ambientColor[4] = {0, 0, 0, 0};
  float specularLevel = 0.0f;
  float selfIllumination = 0.0f;
  float opacity = 1.0f;
};

// A colour as 0xAARRGGBB: each channel 255 at 1 or above, 0 at 0 or below (and for NaN),
// else the value times 255 plus one half, truncated.
DWORD PackColor(float r, float g, float b, float a);
