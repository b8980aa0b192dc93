/*
 * Forwards state changes and draws to the device and creates the scene's buffers and textures on
 * it. Texture requests go through a map from file name to texture: a miss reads and decodes the
 * file, and the new reference stays in the map until destruction. Buffers are not kept here; they
 * go into the object passed in.
 */
#include "engine/StateCache.h"

#include <d3dx9.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "archive/ResourceStream.h"
#include "base/FatalError.h"
#include "engine/IndexBuffer.h"
#include "engine/VertexBuffer.h"

StateCache::StateCache(IDirect3DDevice9* device) : device(device) {}

StateCache::~StateCache() {
  // Callers of LoadTexture hold plain pointers without a reference of their own, so none of them
  // may use a texture after this loop.
  for (auto& entry : textures) {
    if (entry.second) entry.second->Release();
  }
  textures.clear();
}

void StateCache::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
  device->SetRenderState(state, value);
}

void StateCache::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
  device->SetTextureStageState(stage, type, value);
}

void StateCache::SetMaterial(const D3DMATERIAL9* material) { device->SetMaterial(material); }

void StateCache::SetLight(const D3DLIGHT9* light, int index) {
  if (light) {
    // A light the device refuses (a type it does not know) is not set, and so not switched
    // on either: the index would light with whatever it held before.
    if (device->SetLight(static_cast<DWORD>(index), light) < 0) return;
    device->LightEnable(static_cast<DWORD>(index), TRUE);
  } else {
    device->LightEnable(static_cast<DWORD>(index), FALSE);
  }
}

void StateCache::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertexIndex,
                                      UINT minVertexIndex, UINT numVertices, UINT startIndex,
                                      UINT primitiveCount) {
  device->DrawIndexedPrimitive(type, baseVertexIndex, minVertexIndex, numVertices, startIndex,
                               primitiveCount);
}

void StateCache::SetRenderTarget(IDirect3DTexture9* texture) {
  IDirect3DSurface9* surface = nullptr;
  // GetSurfaceLevel adds a reference and the device takes its own when the target is set, so ours
  // has to be released or the surface leaks on every switch. The texture must not be null.
  texture->GetSurfaceLevel(0, &surface);
  device->SetRenderTarget(0, surface);
  if (surface) surface->Release();
}

void StateCache::ResetTextureStages(unsigned firstStage) {
  // A firstStage of 8 or more leaves everything as it is.
  for (DWORD s = firstStage; s < 8; ++s) {
    device->SetTexture(s, nullptr);
    device->SetTextureStageState(s, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    // Writing the plain stage number also clears the camera-space-normal flag that Texture::Apply
    // sets for environment maps; otherwise the next draw could still use generated coordinates.
    device->SetTextureStageState(s, D3DTSS_TEXCOORDINDEX, s);
    device->SetSamplerState(s, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    device->SetSamplerState(s, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    device->SetSamplerState(s, D3DSAMP_ADDRESSW, D3DTADDRESS_CLAMP);
    device->SetSamplerState(s, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    device->SetSamplerState(s, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
  }
}

bool StateCache::CreateVertexBuffer(VertexBuffer* vb) {
  // Widened before multiplying so that the size check sees the true product: stride 32 with
  // 134217728 vertices is 2^32 bytes, which would wrap to 0 in 32 bits.
  const uint64_t length = static_cast<uint64_t>(vb->stride) * vb->vertexCount;
  if (length > 0xFFFFFFFFull) return false;
  return device->CreateVertexBuffer(static_cast<UINT>(length), D3DUSAGE_WRITEONLY, vb->fvf,
                                    D3DPOOL_MANAGED, &vb->deviceBuffer, nullptr) >= 0;
}

bool StateCache::CreateIndexBuffer(IndexBuffer* ib) {
  // Six bytes are three 16-bit indices, so the largest count that passes is 715827882 triangles.
  const uint64_t length = static_cast<uint64_t>(ib->triangleCount) * 6;
  if (length > 0xFFFFFFFFull) return false;
  return device->CreateIndexBuffer(static_cast<UINT>(length), D3DUSAGE_WRITEONLY, D3DFMT_INDEX16,
                                   D3DPOOL_MANAGED, &ib->deviceBuffer, nullptr) >= 0;
}

IDirect3DTexture9* StateCache::LoadTexture(const std::string& name, bool compress) {
  auto it = textures.find(name);
  if (it != textures.end()) return it->second;
  IDirect3DTexture9* texture = CreateTexture(name, compress);
  if (!texture) FatalContentError(("Texture load failed: " + name).c_str());
  // Reached only with a texture that was created, so the map never holds null from here and a hit
  // can be returned unchecked.
  textures.emplace(name, texture);
  return texture;
}

IDirect3DTexture9* StateCache::CreateTexture(const std::string& name, bool compress) {
  ResHandle* stream = ResOpen(name.c_str());
  if (!stream) return nullptr;
  // Decoded from where the stream holds the bytes, so the file is in memory once.
  uint32_t size = 0;
  // The bytes must stay alive until the decoder below returns; they are then freed on every path,
  // including the early return for an empty file.
  const std::unique_ptr<uint8_t, decltype(&std::free)> bytes(ResTake(stream, &size), &std::free);
  if (size == 0) return nullptr;
  IDirect3DTexture9* texture = nullptr;
  // Zero width, height and mip count take the dimensions from the file and build a full mip chain;
  // the later zero turns colour keying off.
  const HRESULT hr = D3DXCreateTextureFromFileInMemoryEx(
      device, bytes.get(), static_cast<UINT>(size), 0, 0, 0, 0,
      compress ? D3DFMT_DXT5 : D3DFMT_UNKNOWN, D3DPOOL_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0,
      nullptr, nullptr, &texture);
  return hr < 0 ? nullptr : texture;
}
