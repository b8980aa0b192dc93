// The delta filters: Delta8 (id 0x10000), Delta16 (0x20000) and Delta32 (0x30000). Decode
// turns little-endian words of 1, 2 or 4 bytes into their running sums (modulo the word
// size); Encode turns them back into differences. Bytes after the last whole word are
// copied unchanged. Registered by the filter registry (GRZResourceFilter.cpp), not here.
#pragma once

#include "archive/GRZResourceFilter.h"

class GRZRH_Delta8 : public GRZResourceFilter {
public:
  GRZRH_Delta8();
  bool Encode(const uint8_t* in, uint8_t** out, uint32_t inSize, uint32_t* outSize) override;
  bool Decode(const uint8_t* in, uint8_t** out, uint32_t inSize, uint32_t* outSize) override;
  bool DecodeOwned(uint8_t** data, uint32_t* size, uint64_t limit) override;  // in place
};

class GRZRH_Delta16 : public GRZResourceFilter {
public:
  GRZRH_Delta16();
  bool Encode(const uint8_t* in, uint8_t** out, uint32_t inSize, uint32_t* outSize) override;
  bool Decode(const uint8_t* in, uint8_t** out, uint32_t inSize, uint32_t* outSize) override;
  bool DecodeOwned(uint8_t** data, uint32_t* size, uint64_t limit) override;  // in place
};

class GRZRH_Delta32 : public GRZResourceFilter {
public:
  GRZRH_Delta32();
  bool Encode(const uint8_t* in, uint8_t** out, uint32_t inSize, uint32_t* outSize) override;
  bool Decode(const uint8_t* in, uint8_t** out, uint32_t inSize, uint32_t* outSize) override;
  bool DecodeOwned(uint8_t** data, uint32_t* size, uint64_t limit) override;  // in place
};
