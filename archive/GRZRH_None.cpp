/*
 * Passes bytes through unchanged, with one copying helper behind Encode, Decode and DecodePrefix,
 * while DecodeOwned at most shortens the buffer it is given.
 */
#include "archive/GRZRH_None.h"

#include <cstdlib>
#include <cstring>

GRZRH_None::GRZRH_None() {
  id = 0;
  Register(this);
}

static bool CopyBytes(const uint8_t* in, uint8_t** out, uint32_t inSize, uint32_t* outSize) {
  *out = nullptr;
  *outSize = 0;
  // malloc(0) may return null, which would look like a failure, so empty input still asks for one
  // byte.
  uint8_t* buf = static_cast<uint8_t*>(malloc(inSize ? inSize : 1));
  if (!buf) return false;
  if (inSize) memcpy(buf, in, inSize);
  *out = buf;
  *outSize = inSize;
  return true;
}

bool GRZRH_None::Encode(const uint8_t* in, uint8_t** out, uint32_t inSize, uint32_t* outSize) {
  return CopyBytes(in, out, inSize, outSize);
}

bool GRZRH_None::Decode(const uint8_t* in, uint8_t** out, uint32_t inSize, uint32_t* outSize) {
  return CopyBytes(in, out, inSize, outSize);
}

bool GRZRH_None::DecodePrefix(const uint8_t* in, uint8_t** out, uint32_t inSize, uint32_t* outSize,
                              uint64_t limit) {
  // The cast happens only when limit is at most inSize, so it loses nothing.
  return CopyBytes(in, out, inSize < limit ? inSize : uint32_t(limit), outSize);
}

bool GRZRH_None::DecodeOwned(uint8_t** data, uint32_t* size, uint64_t limit) {
  GRZCutBuffer(data, size, limit);
  return true;
}
