// VertexController: the morph animation of a MultiVertexBuffer, blending its stored frames
// into the buffer's working vertices. This file holds the controller's data as the scene
// loader fills it; the blending itself is VertexController::Update.
#pragma once

#include <cstdint>

#include "engine/Controller.h"

class MultiVertexBuffer;

class VertexController : public Controller {
 public:
  // Not looping, all times 0; the loader sets them.
  explicit VertexController(MultiVertexBuffer* buffer) : buffer(buffer) {}

  void Update(float sceneTimeMs) override;

  MultiVertexBuffer* buffer;  // not owned
  bool looping = false;
  uint32_t loopLength = 0;
  uint32_t start = 0;
  uint32_t end = 0;
};
