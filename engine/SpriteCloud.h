// SpriteCloud: a cloud of camera-facing particles around a node, baked once into a vertex
// buffer that the cloud owns. This file holds the cloud's data; the particles are made by
// SpriteCloud::Init, once, from the process-wide generator (engine/Random.h).
#pragma once

#include <d3d9.h>

#include "engine/Sprite.h"

class SpriteCloud : public Sprite {
 public:
  SpriteCloud(int32_t id, SceneGraph* scene) : Sprite(id, scene) {}
  // Releases vertexBuffer when there is one.
  ~SpriteCloud() override;

  // halfExtent.x^2 + halfExtent.y^2 + halfExtent.z^2.
  float GetRadiusSq() override;
  bool IsCloud() override;
  // Scatters particleCount particles inside the ellipsoid of semi-axes halfExtent and bakes
  // them, six SpriteVertex each (SpriteVertex.h), into a new write-only default-pool buffer,
  // drawing five numbers per particle from Random(). 0 particles make no buffer. More than
  // kMaxCloudParticles, or a buffer that cannot be made or locked, end the program with
  // "Sprite cloud too large!".
  void Init() override;

  IDirect3DVertexBuffer9* vertexBuffer = nullptr;  // particleCount x 6 sprite vertices
  uint32_t particleCount = 0;
  float concentration = 0.0f;
  float halfExtent[3] = {0.0f, 0.0f, 0.0f};
  float sizeFalloff = 0.0f;
  float brightness = 0.0f;
  float brightnessFalloff = 0.0f;
};
