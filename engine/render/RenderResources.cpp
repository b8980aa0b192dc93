/*
 * Creates and releases the render targets of the glow chain, and fills cube maps that turn a
 * direction into a packed unit vector. Creating the chain compiles the shaders first, and
 * releasing it frees them last. A failure in the chain ends the program, so later code never meets
 * a half-made one, whereas the cube map function reports failure to its caller as null.
 */
#include "engine/render/RenderResources.h"

#include <d3dx9.h>

#include <cstdint>
#include <string>

#include "base/FatalError.h"
#include "engine/render/ShaderPrograms.h"

IDirect3DTexture9* GlowTargets[8] = {};
IDirect3DSurface9* GlowDepthStencil = nullptr;

void RenderResourceCreationFailed(const char* name) {
  const std::string text = std::string("Render resource creation failed: ") + name;
  FatalContentError(text.c_str(), "Error");
}

void InitRenderResources(IDirect3DDevice9* device) {
  CompileShaders(device);
  // The depth surface is created last and failures do not return, so a non-null pointer here
  // proves that the eight textures exist too.
  if (GlowDepthStencil) return;  // the chain is made once
  for (int i = 0; i < 8; ++i) {
    const UINT edge = i == 0 ? 512 : 256;
    if (FAILED(device->CreateTexture(edge, edge, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                     D3DPOOL_DEFAULT, &GlowTargets[i], nullptr)) ||
        !GlowTargets[i]) {
      const std::string name = "GlowTargets[" + std::to_string(i) + "]";
      RenderResourceCreationFailed(name.c_str());
    }
  }
  // Matches the 512 edge of entry 0, since a depth surface must be at least as large as its render
  // target. The TRUE lets the driver discard the contents once another depth surface is set.
  if (FAILED(device->CreateDepthStencilSurface(512, 512, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, TRUE,
                                               &GlowDepthStencil, nullptr)) ||
      !GlowDepthStencil)
    RenderResourceCreationFailed("GlowDepthStencil");
}

void ReleaseRenderResources() {
  for (IDirect3DTexture9*& target : GlowTargets) {
    if (target) target->Release();
    target = nullptr;
  }
  if (GlowDepthStencil) GlowDepthStencil->Release();
  GlowDepthStencil = nullptr;
  ReleaseShaders();
}

namespace {

// The direction of texel (s, t) on a face, in the order of D3DCUBEMAP_FACES.
D3DXVECTOR3 FaceDirection(int face, float s, float t) {
  switch (face) {
    case D3DCUBEMAP_FACE_POSITIVE_X: return D3DXVECTOR3(1, -t, -s);
    case D3DCUBEMAP_FACE_NEGATIVE_X: return D3DXVECTOR3(-1, -t, s);
    case D3DCUBEMAP_FACE_POSITIVE_Y: return D3DXVECTOR3(s, 1, t);
    case D3DCUBEMAP_FACE_NEGATIVE_Y: return D3DXVECTOR3(s, -1, -t);
    case D3DCUBEMAP_FACE_POSITIVE_Z: return D3DXVECTOR3(s, -t, 1);
    default: return D3DXVECTOR3(-s, -t, -1);
  }
}

// (c + 1) * 127 with the fraction cut off; c is a component of a unit vector.
uint32_t PackComponent(float c) {
  // For example 0 gives 127, and 0.5 gives 190.5, stored as 190.
  float v = (c + 1.0f) * 127.0f;
  if (!(v >= 0.0f)) v = 0.0f;  // also NaN
  if (v > 254.0f) v = 254.0f;
  return uint32_t(v);
}

}  // namespace

IDirect3DCubeTexture9* CreateNormalizationCubeMap(IDirect3DDevice9* device, unsigned size,
                                                  unsigned short levels, D3DPOOL pool) {
  IDirect3DCubeTexture9* texture = nullptr;
  if (FAILED(device->CreateCubeTexture(size, levels, 0, D3DFMT_X8R8G8B8, pool, &texture, nullptr)) ||
      !texture)
    return nullptr;
  const DWORD levelCount = levels == 0 ? texture->GetLevelCount() : levels;
  for (DWORD level = 0; level < levelCount; ++level) {
    D3DSURFACE_DESC desc = {};
    if (FAILED(texture->GetLevelDesc(level, &desc))) break;
    // A face narrower than two texels has no direction formula (it divides by W - 1).
    if (desc.Width < 2 || desc.Height < 2) continue;
    for (int face = 0; face < 6; ++face) {
      const D3DCUBEMAP_FACES faceId = D3DCUBEMAP_FACES(face);
      D3DLOCKED_RECT locked = {};
      if (FAILED(texture->LockRect(faceId, level, &locked, nullptr, 0))) {
        texture->Release();
        return nullptr;
      }
      uint8_t* bits = static_cast<uint8_t*>(locked.pBits);
      for (UINT y = 0; y < desc.Height; ++y) {
        // Pitch counts bytes and may exceed Width * 4, so rows are found through the byte pointer.
        uint32_t* row = reinterpret_cast<uint32_t*>(bits + size_t(y) * size_t(locked.Pitch));
        // Dividing by Height - 1 puts the outer texels exactly on the face's border: with 256
        // rows, y = 0 gives -1 and y = 255 gives 1. Adjoining faces therefore hold the same
        // vectors along their shared edge.
        const float t = 2.0f * float(y) / float(desc.Height - 1) - 1.0f;
        for (UINT x = 0; x < desc.Width; ++x) {
          const float s = 2.0f * float(x) / float(desc.Width - 1) - 1.0f;
          D3DXVECTOR3 direction = FaceDirection(face, s, t);
          D3DXVec3Normalize(&direction, &direction);
          // The direction (1, 0, 0) is stored as 0xFE7F7F.
          row[x] = PackComponent(direction.x) << 16 | PackComponent(direction.y) << 8 |
                   PackComponent(direction.z);
        }
      }
      texture->UnlockRect(faceId, level);
    }
  }
  return texture;
}
