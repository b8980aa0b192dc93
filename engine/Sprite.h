// Sprite: a textured billboard carried by a node (Group::sprite), drawn as one point sprite at
// the node's origin. Its one animatable field is "Size". SpriteCloud (SpriteCloud.h) derives
// from it. Neither class owns its node or its texture.
//
// Not here: drawing (the default render pass) and the particles of a cloud.
#pragma once

#include "engine/Base.h"
#include "engine/ObjectRef.h"

class Sprite : public Preparable, public Base {
 public:
  // Texture none (id -1), size 0, drawn in the glow pass, blend mode 0.
  Sprite(int32_t id, SceneGraph* scene);
  ~Sprite() override;

  // A new size takes effect at the next draw: nothing to re-derive.
  void Prepare(bool) override {}
  // "Size" gives `size`; any other name ends the program with "Sprite: Invalid control
  // field!".
  float* GetControlField(const char* name) override;
  // Squared radius, about the node's origin, of what the sprite covers: (size / 2)^2.
  virtual float GetRadiusSq();
  // False for a plain sprite.
  virtual bool IsCloud();

  ObjectRef texture;
  float size = 0.0f;
  bool skipInGlowPass = false;
  int blendMode = 0;  // 0, 1 or 2: the blend factors of the sprite pass
};
