// SpriteCloud::Init: scatters the cloud's particles inside its ellipsoid and bakes them, six
// sprite vertices each, into a write-only vertex buffer. Draws five numbers per particle
// from the process-wide generator, so clouds come out the same on every run.
#include "engine/SpriteCloud.h"

#include <d3dx9.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "base/FatalError.h"
#include "engine/Random.h"
#include "engine/SceneGraph.h"
#include "engine/SpriteVertex.h"
#include "engine/StateCache.h"

namespace {

// 1 / 32767 as a float.
constexpr float kRandScale = 3.0518509e-05f;

float Signed() { return (static_cast<float>(Random()) * kRandScale - 0.5f) * 2.0f; }

// The falloff factor m of a normalised squared distance e: e^2 * falloff when below 1,
// else 1 (also when it is not a number).
float Falloff(float e, float falloff) {
  float m = e * e * falloff;
  return (m < 1.0f) ? m : 1.0f;
}

}  // namespace

SpriteCloud::~SpriteCloud() {
  if (vertexBuffer) vertexBuffer->Release();
}

float SpriteCloud::GetRadiusSq() {
  return halfExtent[0] * halfExtent[0] + halfExtent[1] * halfExtent[1] +
         halfExtent[2] * halfExtent[2];
}

bool SpriteCloud::IsCloud() { return true; }

void SpriteCloud::Init() {
  if (particleCount == 0) return;  // nothing to bake and nothing to draw
  const uint64_t bytes = static_cast<uint64_t>(particleCount) * 6u * sizeof(SpriteVertex);
  if (particleCount > kMaxCloudParticles) FatalContentError("Sprite cloud too large!", "Error");

  IDirect3DDevice9* device = stateCache->device;
  IDirect3DVertexBuffer9* vb = nullptr;
  if (FAILED(device->CreateVertexBuffer(static_cast<UINT>(bytes), D3DUSAGE_WRITEONLY,
                                        kSpriteVertexFVF, D3DPOOL_DEFAULT, &vb, nullptr)) ||
      vb == nullptr) {
    FatalContentError("Sprite cloud too large!", "Error");
  }
  vertexBuffer = vb;
  void* data = nullptr;
  if (FAILED(vb->Lock(0, 0, &data, 0)) || data == nullptr) {
    FatalContentError("Sprite cloud too large!", "Error");
  }

  const float* h = halfExtent;
  D3DXMATRIX scaling;
  D3DXMatrixScaling(&scaling, h[0], h[1], h[2]);
  const float exponent = concentration * 10.0f + 1.0f;
  static const float kUV[6][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 1}};

  SpriteVertex* out = static_cast<SpriteVertex*>(data);
  for (uint32_t i = 0; i < particleCount; ++i) {
    float x = Signed();
    float y = Signed();
    float z = Signed();
    float w = Signed();
    if (std::fabs(w) + std::fabs(z) + std::fabs(y) + std::fabs(x) == 0.0f) w = 1.0f;
    D3DXQUATERNION q(x, y, z, w), qn;
    D3DXQuaternionNormalize(&qn, &q);
    float r = std::pow(std::pow(static_cast<float>(Random()) * kRandScale, 0.3333333432674408f),
                       exponent);

    D3DXMATRIX rotation;
    D3DXMatrixRotationQuaternion(&rotation, &qn);
    D3DXVECTOR3 radial(r, 0.0f, 0.0f), p, c;
    D3DXVec3TransformNormal(&p, &radial, &rotation);
    D3DXVec3TransformNormal(&c, &p, &scaling);

    // An axis of extent 0 (a flat disc, a line) adds nothing: its coordinate is 0 anyway,
    // and 0/0 would make every particle's distance not a number.
    float e = 0.0f;
    const float along[3] = {c.x, c.y, c.z};
    for (int a = 0; a < 3; ++a) {
      if (h[a] != 0.0f) e += along[a] * along[a] / (h[a] * h[a]);
    }
    float grey = (1.0f - Falloff(e, brightnessFalloff)) * brightness;
    uint32_t g;
    if (grey >= 1.0f) {
      g = 255;
    } else if (grey > 0.0f) {
      g = static_cast<uint32_t>(grey * 255.0f + 0.5f);
    } else {
      g = 0;  // also a grey that is not a number
    }
    float psize = size * (1.0f - Falloff(e, sizeFalloff));
    uint32_t colour = 0xFF000000u | (g << 16) | (g << 8) | g;

    for (int k = 0; k < 6; ++k) {
      SpriteVertex& v = out[static_cast<uint64_t>(i) * 6u + k];
      v.position[0] = c.x;
      v.position[1] = c.y;
      v.position[2] = c.z;
      v.size = psize;
      v.color = colour;
      v.u = kUV[k][0];
      v.v = kUV[k][1];
    }
  }
  vb->Unlock();
}
