#include "engine/VertexController.h"

// The frame blending comes with the vertex animation; until then the buffer keeps frame 0.
void VertexController::Update(float) {}
