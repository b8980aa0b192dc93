// IndexBuffer: the 16-bit triangle indices of the scene's meshes, a system copy and a managed
// device buffer. Only the first 3 * triangleCount indices are used.
#pragma once

#include <d3d9.h>

#include <cstdint>
#include <vector>

#include "engine/Base.h"

class IndexBuffer : public Base {
 public:
  IndexBuffer(int32_t id, SceneGraph* scene) : Base(id, scene) {}
  // Releases the device buffer.
  ~IndexBuffer() override;

  // The first 3 * triangleCount indices into deviceBuffer. Ends the program with
  // "Index buffer lock failed!" when the lock fails.
  void Upload();

  uint32_t triangleCount = 0;
  IDirect3DIndexBuffer9* deviceBuffer = nullptr;
  std::vector<uint16_t> indices;
  // Set by the first mesh that prepares the buffer; later meshes reuse it as it is.
  bool prepared = false;
};
