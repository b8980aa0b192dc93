// SpriteVertex: the 28-byte vertex of sprite clouds, six per particle (two triangles that the
// sprite vertex shader spreads around the particle's centre).
#pragma once

#include <d3d9.h>

#include <cstdint>

struct SpriteVertex {
  float position[3];  // the particle's centre, in the node's space
  float size;         // full particle size
  uint32_t color;     // D3DCOLOR A8R8G8B8
  float u, v;         // the corner of the quad: (0, 0) to (1, 1)
};
static_assert(sizeof(SpriteVertex) == 28);

// D3DFVF_XYZ | D3DFVF_PSIZE | D3DFVF_DIFFUSE | D3DFVF_TEX1.
constexpr DWORD kSpriteVertexFVF = 0x162;

// The most particles one cloud may have; beyond it the cloud is refused as too large.
constexpr uint32_t kMaxCloudParticles = 4000000;
