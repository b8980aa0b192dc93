#include "engine/SpriteCloud.h"

SpriteCloud::~SpriteCloud() {
  if (vertexBuffer) vertexBuffer->Release();
}

float SpriteCloud::GetRadiusSq() {
  return halfExtent[0] * halfExtent[0] + halfExtent[1] * halfExtent[1] +
         halfExtent[2] * halfExtent[2];
}

bool SpriteCloud::IsCloud() { return true; }
