/*
 * Fills the device buffer from the system copy and releases it on destruction.
 */
#include "engine/IndexBuffer.h"

#include <algorithm>
#include <cstring>

#include "base/FatalError.h"

IndexBuffer::~IndexBuffer() {
  if (deviceBuffer) deviceBuffer->Release();
}

void IndexBuffer::Upload() {
  if (!deviceBuffer) return;
  void* data = nullptr;
  if (deviceBuffer->Lock(0, 0, &data, 0) < 0) FatalContentError("Index buffer lock failed!");
  // The smaller count keeps the copy inside indices when triangleCount asks for more.
  const size_t count = std::min(indices.size(), 3 * static_cast<size_t>(triangleCount));
  std::memcpy(data, indices.data(), count * sizeof(uint16_t));
  deviceBuffer->Unlock();
}
