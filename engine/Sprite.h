// Sprite: the interface of the billboards drawn at a node (Group::sprite), as far as the node
// and the render pass use it: the sphere a sprite covers and whether it is a sprite cloud.
// The sprite's fields and the two kinds come with the sprite classes themselves.
#pragma once

#include "engine/Base.h"

class Sprite : public Preparable, public Base {
 public:
  Sprite(int32_t id, SceneGraph* scene) : Base(id, scene) {}
  ~Sprite() override = default;

  // Squared radius of the sphere, about the node's origin in the node's own units, that the
  // sprite covers.
  virtual float GetRadiusSq() = 0;
  // True for a sprite cloud, false for a plain sprite.
  virtual bool IsCloud() = 0;
};
