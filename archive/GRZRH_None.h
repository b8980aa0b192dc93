// The stored filter (id 0): its packed bytes are the data itself. Decode and Encode both
// copy; DecodeOwned keeps the given buffer. Registered by the filter registry (GRZResourceFilter.cpp), not here.
#pragma once

#include "archive/GRZResourceFilter.h"

class GRZRH_None : public GRZResourceFilter {
public:
  GRZRH_None();
  bool Encode(const uint8_t* in, uint8_t** out, uint32_t inSize, uint32_t* outSize) override;
  bool Decode(const uint8_t* in, uint8_t** out, uint32_t inSize, uint32_t* outSize) override;
  bool DecodePrefix(const uint8_t* in, uint8_t** out, uint32_t inSize, uint32_t* outSize, uint64_t limit) override;
  bool DecodeOwned(uint8_t** data, uint32_t* size, uint64_t limit) override;
};
