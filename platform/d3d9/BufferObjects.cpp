// Vertex and index buffers with CPU copies, and vertex declarations.
#include "BufferObjects.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Device.h"

namespace d3d9gl {

// Needs the device's context current. The vertex and index buffer destructors see to that in their
// bodies, which run before their storage_ is destroyed.
BufferStorage::~BufferStorage() {
  if (name) glDeleteBuffers(1, &name);
}

HRESULT BufferStorage::Init(GLenum target_, UINT length) {
  // Refuses empty buffers and those above 2^30 bytes before any GL object is made.
  if (length == 0 || length > (1u << 30)) return D3DERR_INVALIDCALL;
  target = target_;
  bytes.assign(length, 0);
  glGenBuffers(1, &name);
  // Element buffers bind through the VAO; upload through the copy-write target instead so the
  // device's vertex array state is left alone.
  glBindBuffer(GL_COPY_WRITE_BUFFER, name);
  glBufferData(GL_COPY_WRITE_BUFFER, GLsizeiptr(length), bytes.data(), GL_STATIC_DRAW);
  return D3D_OK;
}

// Hands out a pointer into the CPU copy; GL sees the new contents only at Unlock. One lock at a
// time is allowed.
HRESULT BufferStorage::Lock(UINT offset, UINT size, void** data, DWORD flags) {
  if (!data || locked_) return D3DERR_INVALIDCALL;
  // Size 0 means from offset to the end: in a 100-byte buffer, offset 40 locks 60 bytes. The sum
  // is taken in 64 bits so that a large offset plus size cannot wrap past the check.
  uint64_t end = size == 0 ? bytes.size() : uint64_t(offset) + size;
  if (offset >= bytes.size() || end > bytes.size()) return D3DERR_INVALIDCALL;
  locked_ = true;
  readOnly_ = (flags & D3DLOCK_READONLY) != 0;
  lockOffset_ = offset;
  lockSize_ = UINT(end - offset);
  *data = bytes.data() + offset;
  return D3D_OK;
}

HRESULT BufferStorage::Unlock() {
  if (!locked_) return D3DERR_INVALIDCALL;
  locked_ = false;
  // A read-only lock uploads nothing, so bytes written through it would stay in the CPU copy
  // alone.
  if (!readOnly_) {
    glBindBuffer(GL_COPY_WRITE_BUFFER, name);
    glBufferSubData(GL_COPY_WRITE_BUFFER, GLintptr(lockOffset_), GLsizeiptr(lockSize_), bytes.data() + lockOffset_);
  }
  return D3D_OK;
}

HRESULT VertexBuffer::Init(UINT length) {
  DeviceOf(device_).MakeCurrent();
  return storage_.Init(GL_ARRAY_BUFFER, length);
}

VertexBuffer::~VertexBuffer() {
  Device& device = DeviceOf(device_);
  device.MakeCurrent();
  // Done while the GL name still exists; storage_ deletes it after this body.
  device.ForgetBuffer(storage_.name);
}

HRESULT VertexBuffer::Lock(UINT offset, UINT size, void** data, DWORD flags) {
  return storage_.Lock(offset, size, data, flags);
}

HRESULT VertexBuffer::Unlock() {
  DeviceOf(device_).MakeCurrent();
  return storage_.Unlock();
}

HRESULT VertexBuffer::GetDesc(D3DVERTEXBUFFER_DESC* desc) {
  if (!desc) return D3DERR_INVALIDCALL;
  desc->Format = D3DFMT_UNKNOWN;
  desc->Type = D3DRTYPE_VERTEXBUFFER;
  desc->Usage = usage_;
  desc->Pool = pool_;
  desc->Size = UINT(storage_.bytes.size());
  desc->FVF = fvf_;
  return D3D_OK;
}

HRESULT IndexBuffer::Init(UINT length) {
  if (format_ != D3DFMT_INDEX16 && format_ != D3DFMT_INDEX32) return D3DERR_INVALIDCALL;
  DeviceOf(device_).MakeCurrent();
  return storage_.Init(GL_ELEMENT_ARRAY_BUFFER, length);
}

IndexBuffer::~IndexBuffer() {
  Device& device = DeviceOf(device_);
  device.MakeCurrent();
  device.ForgetBuffer(storage_.name);
}

HRESULT IndexBuffer::Lock(UINT offset, UINT size, void** data, DWORD flags) {
  return storage_.Lock(offset, size, data, flags);
}

HRESULT IndexBuffer::Unlock() {
  DeviceOf(device_).MakeCurrent();
  // The indices may have changed, so the cached maxima are dropped, after a read-only lock too.
  maxIndex_.clear();
  return storage_.Unlock();
}

// Finds the largest index in a range, scanning the CPU copy once and then answering from maxIndex_
// until the next Unlock. start and count are in indices, not bytes, and the caller must keep the
// range inside the buffer. A count of 0 gives 0.
uint32_t IndexBuffer::MaxIndex(UINT start, UINT count) {
  // start fills the high 32 bits and count the low ones, so different ranges never share a key:
  // start 6, count 3 gives 0x600000003.
  uint64_t key = uint64_t(start) << 32 | count;
  auto it = maxIndex_.find(key);
  if (it != maxIndex_.end()) return it->second;
  uint32_t best = 0;
  const uint8_t* p = storage_.bytes.data();
  if (format_ == D3DFMT_INDEX32) {
    for (UINT i = 0; i < count; ++i) {
      uint32_t v;
      std::memcpy(&v, p + (size_t(start) + i) * 4, 4);
      best = std::max(best, v);
    }
  } else {
    for (UINT i = 0; i < count; ++i) {
      uint16_t v;
      std::memcpy(&v, p + (size_t(start) + i) * 2, 2);
      best = std::max<uint32_t>(best, v);
    }
  }
  maxIndex_[key] = best;
  return best;
}

HRESULT IndexBuffer::GetDesc(D3DINDEXBUFFER_DESC* desc) {
  if (!desc) return D3DERR_INVALIDCALL;
  desc->Format = format_;
  desc->Type = D3DRTYPE_INDEXBUFFER;
  desc->Usage = usage_;
  desc->Pool = pool_;
  desc->Size = UINT(storage_.bytes.size());
  return D3D_OK;
}

HRESULT VertexDeclaration::Init(const D3DVERTEXELEMENT9* elements) {
  if (!LayoutFromDeclaration(elements, layout_)) {
    // Another stream, a pretransformed position, an element kind or type not held, or no end.
    std::fprintf(stderr, "d3d9: vertex declaration not supported\n");
    return D3DERR_INVALIDCALL;
  }
  // Copies up to and including the end marker, stream 0xFF. The loop has no other bound and relies
  // on the layout check above having refused a list without one.
  for (int i = 0;; ++i) {
    elements_.push_back(elements[i]);
    if (elements[i].Stream == 0xFF) break;
  }
  id_ = DeviceOf(device_).NewLayoutId();
  return D3D_OK;
}

// With elements null only the count is returned, so a caller can size its array first. The count
// includes the end marker, and the array must have room for all of it.
HRESULT VertexDeclaration::GetDeclaration(D3DVERTEXELEMENT9* elements, UINT* count) {
  if (!count) return D3DERR_INVALIDCALL;
  if (elements)
    for (size_t i = 0; i < elements_.size(); ++i) elements[i] = elements_[i];
  *count = UINT(elements_.size());
  return D3D_OK;
}

}  // namespace d3d9gl
