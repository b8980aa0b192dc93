// StateCache: the per-scene wrapper of the Direct3D device. It holds the glow-pass flag that
// tells materials and the render pass which pass of a frame is running, the aspect ratio every
// camera of the scene projects with, and the scene's texture cache, which creates each texture
// file once. Its wrappers pass every call straight to the device (nothing is filtered, also a
// value already set is sent again); callers use `device` directly for calls without a wrapper.
//
// It does not own the device. It does own every texture in its cache: textures and animated
// textures only alias them, and only the destructor releases them.
#pragma once

#include <d3d9.h>

#include <map>
#include <string>

class VertexBuffer;
class IndexBuffer;

class StateCache {
 public:
  // Stores the device (no reference is taken); glowPass 0, an empty texture cache.
  explicit StateCache(IDirect3DDevice9* device);
  // Releases every cached texture.
  virtual ~StateCache();

  StateCache(const StateCache&) = delete;
  StateCache& operator=(const StateCache&) = delete;

  void SetRenderState(D3DRENDERSTATETYPE state, DWORD value);
  void SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value);
  void SetMaterial(const D3DMATERIAL9* material);
  // light not null: SetLight of that index, then, when the device took it,
  // LightEnable(index, TRUE); null: only LightEnable(index, FALSE).
  void SetLight(const D3DLIGHT9* light, int index);
  void DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertexIndex, UINT minVertexIndex,
                            UINT numVertices, UINT startIndex, UINT primitiveCount);
  // Level 0 of texture becomes render target 0; the surface reference is released at once.
  void SetRenderTarget(IDirect3DTexture9* texture);
  // For every stage from firstStage up to 7: no texture, texture transform off, texture
  // coordinates of the stage's own number, clamped addressing, linear min and mag filters.
  // Colour and alpha operations keep their values.
  void ResetTextureStages(unsigned firstStage);
  // A managed, write-only device buffer of stride * vertexCount bytes with the buffer's FVF,
  // into vb->deviceBuffer; false when the device refuses it or the size exceeds 32 bits.
  bool CreateVertexBuffer(VertexBuffer* vb);
  // A managed, write-only 16-bit index buffer of triangleCount * 6 bytes, into
  // ib->deviceBuffer; false when the device refuses it or the size exceeds 32 bits.
  bool CreateIndexBuffer(IndexBuffer* ib);

  // The texture of file `name`, created on the first request for exactly this name
  // (byte-wise, case-sensitive) and returned from the cache afterwards; `compress` (DXT5)
  // counts only on that first request. Never returns null: a file that cannot be read or
  // decoded ends the program with "Texture load failed: <name>".
  IDirect3DTexture9* LoadTexture(const std::string& name, bool compress);
  // Number of textures in the cache.
  size_t CachedTextureCount() const { return textures.size(); }

  int glowPass = 0;
  // 1.33333 exactly as stored (not 4/3): every projection of the scene uses this value.
  const float aspect = 1.33333f;
  IDirect3DDevice9* const device;

 protected:
  // Creates the texture of a name that is not cached yet, or returns null when the file
  // cannot be read or decoded. The returned reference passes to the cache.
  virtual IDirect3DTexture9* CreateTexture(const std::string& name, bool compress);

 private:
  std::map<std::string, IDirect3DTexture9*> textures;
};
