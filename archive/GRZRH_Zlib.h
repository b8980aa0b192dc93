// The zlib filter (id 1). Packed form: a little-endian u32 storedLength, then a zlib stream
// (RFC 1950, as zlib's compress writes it). Decode yields at most storedLength bytes: a
// stream that holds more is cut there, one that holds fewer gives its real length. Input
// shorter than the 4-byte prefix and every zlib error but a full output buffer fail.
// Registered by the filter registry (GRZResourceFilter.cpp), not here.
#pragma once

#include "archive/GRZResourceFilter.h"

class GRZRH_Zlib : public GRZResourceFilter {
public:
  GRZRH_Zlib();
  bool Encode(const uint8_t* in, uint8_t** out, uint32_t inSize, uint32_t* outSize) override;
  bool Decode(const uint8_t* in, uint8_t** out, uint32_t inSize, uint32_t* outSize) override;
  // Inflates no further than limit bytes: the work buffer is never larger.
  bool DecodePrefix(const uint8_t* in, uint8_t** out, uint32_t inSize, uint32_t* outSize, uint64_t limit) override;
  // Reads the packed stream through a 64 KiB window.
  bool DecodeSource(GRZByteSource& src, uint32_t inSize, uint8_t** out, uint32_t* outSize,
                    uint64_t limit) override;
};
