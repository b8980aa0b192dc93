/*
 * Hands out the address of the sprite's size for writing in place and derives the squared radius
 * from its current value: size 6 gives 9.
 */
#include "engine/Sprite.h"

#include <cstring>

#include "base/FatalError.h"

Sprite::Sprite(int32_t id, SceneGraph* scene) : Base(id, scene), texture(scene) {}

Sprite::~Sprite() = default;

float* Sprite::GetControlField(const char* name) {
  if (std::strcmp(name, "Size") == 0) return &size;
  FatalContentError("Sprite: Invalid control field!", "Error");
}

float Sprite::GetRadiusSq() { return size * size * 0.25f; }

bool Sprite::IsCloud() { return false; }
