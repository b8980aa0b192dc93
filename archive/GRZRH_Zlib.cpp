#include "archive/GRZRH_Zlib.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>

GRZRH_Zlib::GRZRH_Zlib() {
  id = 1;
  Register(this);
}

bool GRZRH_Zlib::Decode(const uint8_t* in, uint8_t** out, uint32_t inSize, uint32_t* outSize) {
  return DecodePrefix(in, out, inSize, outSize, UINT64_MAX);
}

bool GRZRH_Zlib::DecodePrefix(const uint8_t* in, uint8_t** out, uint32_t inSize, uint32_t* outSize,
                              uint64_t limit) {
  *out = nullptr;
  *outSize = 0;
  if (inSize < 4) return false;
  const uint64_t storedLength = uint64_t(in[0]) | uint64_t(in[1]) << 8 | uint64_t(in[2]) << 16 |
                                uint64_t(in[3]) << 24;
  const uint64_t streamSize = inSize - 4;
  // The work buffer never needs to be larger than what the stream can produce, whatever
  // storedLength claims, nor than the caller wants.
  uint64_t capacity = storedLength;
  if (capacity > GRZMaxDecodedSize(streamSize)) capacity = GRZMaxDecodedSize(streamSize);
  if (capacity > limit) capacity = limit;

  uint8_t* work = static_cast<uint8_t*>(malloc(capacity ? capacity : 1));
  if (!work) return false;
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) {
    free(work);
    return false;
  }
  // With no room for output the stream is still checked, through one byte of scratch: an
  // empty result is valid only for a stream that starts well.
  uint8_t scratch = 0;
  zs.next_in = const_cast<Bytef*>(in + 4);
  zs.avail_in = uInt(streamSize);
  zs.next_out = capacity ? work : &scratch;
  zs.avail_out = capacity ? uInt(capacity) : 1;
  const int rc = inflate(&zs, Z_FINISH);
  const uint64_t produced = capacity ? zs.total_out : 0;
  const bool full = capacity ? zs.avail_out == 0 : zs.total_out > 0;
  inflateEnd(&zs);
  // A full buffer means the stream holds at least capacity bytes (storedLength, or the limit
  // asked for): the first capacity are the result. Stopping with room left is a truncated or
  // corrupt stream.
  const bool ok = rc == Z_STREAM_END || (full && (rc == Z_OK || rc == Z_BUF_ERROR));
  if (!ok) {
    free(work);
    return false;
  }
  if (produced < capacity && produced > 0) {
    // Shrinking in place avoids a second copy of a large entry.
    if (uint8_t* shrunk = static_cast<uint8_t*>(realloc(work, produced))) work = shrunk;
  }
  *out = work;
  *outSize = uint32_t(produced);
  return true;
}

bool GRZRH_Zlib::Encode(const uint8_t* in, uint8_t** out, uint32_t inSize, uint32_t* outSize) {
  *out = nullptr;
  *outSize = 0;
  const uint64_t bound = uint64_t(compressBound(inSize)) + 4;
  if (bound > UINT32_MAX) return false;
  uint8_t* buf = static_cast<uint8_t*>(malloc(bound));
  if (!buf) return false;
  uLongf streamSize = uLongf(bound - 4);
  if (compress(buf + 4, &streamSize, in, inSize) != Z_OK) {
    free(buf);
    return false;
  }
  buf[0] = uint8_t(inSize);
  buf[1] = uint8_t(inSize >> 8);
  buf[2] = uint8_t(inSize >> 16);
  buf[3] = uint8_t(inSize >> 24);
  *out = buf;
  *outSize = uint32_t(streamSize + 4);
  return true;
}
