// VertexController: the morph animation of a MultiVertexBuffer, blending its stored frames
// into the buffer's working vertices. This file holds the controller's data as the scene
// loader fills it and the blending of VertexController::Update.
#pragma once

#include <cstdint>

#include "engine/Controller.h"

class MultiVertexBuffer;

class VertexController : public Controller {
 public:
  // Not looping, all times 0; the loader sets them.
  explicit VertexController(MultiVertexBuffer* buffer) : buffer(buffer) {}

  // Shows the frame for scene time sceneTimeMs (looping wraps it by loopLength first): frame
  // 0 before start, the last frame after end, in between the blend of the two nearest frames;
  // only positions are written, then the buffer is uploaded again (every call). A loop length
  // of 0 never wraps; a time whose frame position is 0/0 or not a number shows frame 0.
  // Nothing without a buffer or without frames.
  void Update(float sceneTimeMs) override;

  MultiVertexBuffer* buffer;  // not owned
  bool looping = false;
  // Scene ms, as mapped by the loader: below 0 for times before the scene's start.
  int64_t loopLength = 0;
  int64_t start = 0;
  int64_t end = 0;
};
