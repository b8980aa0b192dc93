// Vertex buffers, index buffers and vertex declarations. Buffers keep a CPU copy of their
// contents (Lock hands out a pointer into it; Unlock uploads the locked range to the GL
// buffer), so point sprites can be expanded from it and nothing is read back from GL.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "DeviceChild.h"
#include "GLHeaders.h"
#include "VertexLayout.h"

namespace d3d9gl {

// The storage both buffer kinds share.
class BufferStorage {
 public:
  BufferStorage() = default;
  BufferStorage(const BufferStorage&) = delete;
  BufferStorage& operator=(const BufferStorage&) = delete;
  ~BufferStorage();
  HRESULT Init(GLenum target, UINT length);
  HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags);
  HRESULT Unlock();

  GLuint name = 0;
  GLenum target = GL_ARRAY_BUFFER;
  std::vector<uint8_t> bytes;

 private:
  bool locked_ = false;
  bool readOnly_ = false;
  UINT lockOffset_ = 0, lockSize_ = 0;
};

class VertexBuffer final : public DeviceChild<IDirect3DVertexBuffer9> {
 public:
  VertexBuffer(Device* device, DWORD usage, DWORD fvf, D3DPOOL pool)
      : DeviceChild(device), usage_(usage), fvf_(fvf), pool_(pool) {}
  HRESULT Init(UINT length);
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_VERTEXBUFFER; }
  HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) override;
  HRESULT Unlock() override;
  HRESULT GetDesc(D3DVERTEXBUFFER_DESC* desc) override;
  BufferStorage& Storage() { return storage_; }

 private:
  ~VertexBuffer() override;
  DWORD usage_, fvf_;
  D3DPOOL pool_;
  BufferStorage storage_;
};

class IndexBuffer final : public DeviceChild<IDirect3DIndexBuffer9> {
 public:
  IndexBuffer(Device* device, DWORD usage, D3DFORMAT format, D3DPOOL pool)
      : DeviceChild(device), usage_(usage), format_(format), pool_(pool) {}
  HRESULT Init(UINT length);
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_INDEXBUFFER; }
  HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) override;
  HRESULT Unlock() override;
  HRESULT GetDesc(D3DINDEXBUFFER_DESC* desc) override;
  BufferStorage& Storage() { return storage_; }
  D3DFORMAT format() const { return format_; }
  // The largest index among `count` indices from `start` (the caller has checked the range);
  // cached until the next Unlock.
  uint32_t MaxIndex(UINT start, UINT count);

 private:
  ~IndexBuffer() override;
  std::unordered_map<uint64_t, uint32_t> maxIndex_;
  DWORD usage_;
  D3DFORMAT format_;
  D3DPOOL pool_;
  BufferStorage storage_;
};

class VertexDeclaration final : public DeviceChild<IDirect3DVertexDeclaration9> {
 public:
  explicit VertexDeclaration(Device* device) : DeviceChild(device) {}
  HRESULT Init(const D3DVERTEXELEMENT9* elements);
  HRESULT GetDeclaration(D3DVERTEXELEMENT9* elements, UINT* count) override;
  const VertexLayout& layout() const { return layout_; }
  // A small number identifying the layout among the device's layouts.
  uint32_t id() const { return id_; }

 private:
  ~VertexDeclaration() override = default;
  std::vector<D3DVERTEXELEMENT9> elements_;
  VertexLayout layout_;
  uint32_t id_ = 0;
};

}  // namespace d3d9gl
