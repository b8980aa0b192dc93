/*
 * Plays keyframe tracks back into scene objects. Keys are added one by one, which also tracks the
 * earliest and latest time, and are then sorted. Each Update hands the time member of its first
 * key, with the key size as stride, to one search that serves both key types. That search answers
 * with either a single key to copy or two neighbours and a blend factor, and the controller writes
 * the result into its target and calls Prepare on it. No playback position is kept between calls,
 * so time may jump either way.
 */
#include "engine/KeyframeController.h"

#include <d3dx9.h>

#include <algorithm>
#include <cmath>

#include "base/FatalError.h"

namespace {

// The stride is in bytes, so the walk goes through char pointers; this lets one search read the
// time out of key structs of different sizes.
float TimeAt(const float* times, size_t stride, size_t i) {
  return *reinterpret_cast<const float*>(reinterpret_cast<const char*>(times) + i * stride);
}

}  // namespace

bool KeyframeLocate(const float* times, size_t stride, size_t count, float minTime,
                    float maxTime, bool looping, float t, long* hold, size_t* prev,
                    size_t* next, float* u) {
  if (count == 0) return false;
  // NaN is caught here because it fails every later comparison and would otherwise run the key
  // scan off the end.
  if (t <= minTime || std::isnan(t)) {
    *hold = 0;
    return true;
  }
  const double range = double(maxTime) - double(minTime);
  // Past the end without looping, and at any time past a loop of no length (every key at
  // one time), the last key holds: there is nothing to wrap into.
  if (t >= maxTime && (!looping || !(range > 0))) {
    *hold = static_cast<long>(count - 1);
    return true;
  }
  if (t >= maxTime) {
    // In double, then clamped into [minTime, maxTime): float rounding at a loop seam must
    // land neither before the first key nor on the last.
    const double rel = double(t) - double(minTime);
    // For keys from 1000 to 3000 and t = 7500, rel is 6500, three whole ranges of 2000 are
    // removed, and w is 500 + 1000 = 1500.
    double w = rel - std::floor(rel / range) * range + double(minTime);
    float wf = static_cast<float>(w);
    if (!(wf >= minTime)) wf = minTime;
    if (!(wf < maxTime)) wf = std::nextafter(maxTime, minTime);
    t = wf;
  }
  // Stops at the first key strictly later than t. Where several keys share a time, the scan passes
  // all of them, so the last one starts the next segment and the earlier ones act as a jump.
  size_t n = 0;
  while (n < count && !(TimeAt(times, stride, n) > t)) ++n;
  if (n == count) FatalContentError("Mit\xE4hittoo", "Error");
  if (n == 0) {
    // Unsorted keys: nothing before the first later key; take the first key.
    *hold = 0;
    return true;
  }
  *hold = -1;
  *prev = n - 1;
  *next = n;
  // The scan left t0 <= t < t1, so the divisor is above zero and u lies from 0 up to 1. Keys at
  // 100 and 300 with t = 150 give u = 0.25.
  const float t0 = TimeAt(times, stride, n - 1), t1 = TimeAt(times, stride, n);
  *u = (t - t0) / (t1 - t0);
  return true;
}

KeyframeFloatController::KeyframeFloatController(Preparable* target, const CString& fieldName,
                                                 bool looping)
    : looping(looping), target(target),
      field(target ? target->GetControlField(static_cast<const char*>(fieldName)) : nullptr) {}

void KeyframeFloatController::AddKey(const FloatKey& key) {
  keys.push_back(key);
  // The limits start inverted at 1e10 and -1e10, so the first key sets both.
  minTime = std::min(minTime, key.time);
  maxTime = std::max(maxTime, key.time);
}

void KeyframeFloatController::SortKeys() {
  std::stable_sort(keys.begin(), keys.end(),
                   [](const FloatKey& a, const FloatKey& b) { return a.time < b.time; });
}

void KeyframeFloatController::Update(float t) {
  if (!field || !target || keys.empty()) return;
  long hold;
  size_t prev = 0, next = 0;
  float u = 0;
  if (!KeyframeLocate(&keys.data()->time, sizeof(FloatKey), keys.size(), minTime, maxTime,
                      looping, t, &hold, &prev, &next, &u))
    return;
  if (hold >= 0) {
    *field = keys[size_t(hold)].value;
  } else {
    *field = (1.0f - u) * keys[prev].value + u * keys[next].value;
  }
  target->Prepare(false);
}

void KeyframePRSController::AddKey(const PRSKey& key) {
  keys.push_back(key);
  minTime = std::min(minTime, key.time);
  maxTime = std::max(maxTime, key.time);
}

void KeyframePRSController::SortKeys() {
  std::stable_sort(keys.begin(), keys.end(),
                   [](const PRSKey& a, const PRSKey& b) { return a.time < b.time; });
}

void KeyframePRSController::Update(float t) {
  if (!target || keys.empty()) return;
  long hold;
  size_t prev = 0, next = 0;
  float u = 0;
  if (!KeyframeLocate(&keys.data()->time, sizeof(PRSKey), keys.size(), minTime, maxTime,
                      looping, t, &hold, &prev, &next, &u))
    return;
  if (hold >= 0) {
    target->prs = keys[size_t(hold)].value;
  } else {
    const PRS& a = keys[prev].value;
    const PRS& b = keys[next].value;
    PRS& out = target->prs;
    for (int i = 0; i < 3; ++i) {
      out.position[i] = a.position[i] + (b.position[i] - a.position[i]) * u;
      out.scale[i] = a.scale[i] + (b.scale[i] - a.scale[i]) * u;
    }
    // Keys store rotations in x, y, z, w order, the order of the D3DXQUATERNION constructor, and
    // the result is written back the same way.
    D3DXQUATERNION qa(a.rotation[0], a.rotation[1], a.rotation[2], a.rotation[3]);
    D3DXQUATERNION qb(b.rotation[0], b.rotation[1], b.rotation[2], b.rotation[3]);
    D3DXQUATERNION q;
    D3DXQuaternionSlerp(&q, &qa, &qb, u);
    out.rotation[0] = q.x;
    out.rotation[1] = q.y;
    out.rotation[2] = q.z;
    out.rotation[3] = q.w;
  }
  target->Prepare(true);
}
