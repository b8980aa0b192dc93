// VertexController::Update: blends the morph frames of the controller's buffer into its
// working vertices and uploads the buffer again.
#include <algorithm>
#include <cmath>

#include "engine/VertexBuffer.h"
#include "engine/VertexController.h"

namespace {

// Wraps t into the loop as repeated subtraction would (a time equal to the loop length
// stays). Times so large that the subtraction would take too long, or would not move t at
// all, are reduced with fmod, which gives the same value for times the loop handles exactly.
float WrapTime(float t, float loop) {
  if (!(loop > 0.0f) || !(t > loop)) return t;
  if (!std::isfinite(t)) return t;
  constexpr float kMaxSteps = 4096.0f;
  if (t / loop > kMaxSteps) {
    float r = std::fmod(t, loop);
    return r == 0.0f ? loop : r;
  }
  while (t > loop) t -= loop;
  return t;
}

}  // namespace

void VertexController::Update(float sceneTimeMs) {
  if (buffer == nullptr || buffer->frames.empty()) return;
  const size_t n = buffer->frames.size();

  float t = sceneTimeMs;
  if (looping) t = WrapTime(t, static_cast<float>(loopLength));

  size_t a = 0, b = 0;
  float w = 0.0f;
  if (t < static_cast<float>(start)) {
    a = b = 0;
  } else if (t > static_cast<float>(end)) {
    a = b = n - 1;
  } else {
    float f = (t - static_cast<float>(start)) * static_cast<float>(n - 1) /
              static_cast<float>(end - start);
    // t = start = end gives 0 / 0, a NaN time gives NaN: both show frame 0.
    if (!std::isfinite(f) || f < 0.0f) f = 0.0f;
    const float last = static_cast<float>(n - 1);
    if (f > last) f = last;
    float k = std::trunc(f);
    if (k == f) {
      a = b = static_cast<size_t>(k);
    } else {
      a = static_cast<size_t>(std::floor(f));
      b = std::min(static_cast<size_t>(std::ceil(f)), n - 1);
      w = f - k;
    }
  }

  const std::vector<float>& fa = buffer->frames[a];
  const std::vector<float>& fb = buffer->frames[b];
  size_t count = std::min({buffer->vertices.size(), fa.size() / 3, fb.size() / 3});
  for (size_t v = 0; v < count; ++v) {
    float* p = buffer->vertices[v].position;
    for (int c = 0; c < 3; ++c) {
      float pa = fa[v * 3 + c];
      p[c] = (a == b) ? pa : pa + (fb[v * 3 + c] - pa) * w;
    }
  }
  buffer->Upload();
}
