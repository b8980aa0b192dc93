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

namespace {

// Inflates a zlib stream of streamSize bytes, handed over by feed in pieces, into a buffer of
// at most limit bytes (and never more than storedLength or than the stream can produce).
// feed(zs, remaining) points zs.next_in/avail_in at the next piece of at most remaining
// bytes and returns how many; 0 is a read failure.
template <class Feed>
bool Inflate(Feed&& feed, uint64_t storedLength, uint64_t streamSize, uint64_t limit, uint8_t** out,
             uint32_t* outSize) {
  *out = nullptr;
  *outSize = 0;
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
  zs.next_out = capacity ? work : &scratch;
  zs.avail_out = capacity ? uInt(capacity) : 1;
  uint64_t remaining = streamSize;
  int rc = Z_OK;
  for (;;) {
    if (zs.avail_in == 0 && remaining > 0) {
      const uint64_t n = feed(zs, remaining);
      if (n == 0) {
        rc = Z_ERRNO;
        break;
      }
      remaining -= n;
    }
    rc = inflate(&zs, remaining == 0 ? Z_FINISH : Z_NO_FLUSH);
    if (rc != Z_OK || zs.avail_out == 0) break;
    if (zs.avail_in == 0 && remaining == 0) break;  // the stream stops short of its end
  }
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

uint64_t LoadStoredLength(const uint8_t* p) {
  return uint64_t(p[0]) | uint64_t(p[1]) << 8 | uint64_t(p[2]) << 16 | uint64_t(p[3]) << 24;
}

}  // namespace

bool GRZRH_Zlib::DecodePrefix(const uint8_t* in, uint8_t** out, uint32_t inSize, uint32_t* outSize,
                              uint64_t limit) {
  *out = nullptr;
  *outSize = 0;
  if (inSize < 4) return false;
  const uint8_t* stream = in + 4;
  auto whole = [stream](z_stream& zs, uint64_t remaining) -> uint64_t {
    zs.next_in = const_cast<Bytef*>(stream);
    zs.avail_in = uInt(remaining);
    return remaining;
  };
  return Inflate(whole, LoadStoredLength(in), inSize - 4, limit, out, outSize);
}

bool GRZRH_Zlib::DecodeSource(GRZByteSource& src, uint32_t inSize, uint8_t** out, uint32_t* outSize,
                              uint64_t limit) {
  *out = nullptr;
  *outSize = 0;
  uint8_t head[4];
  if (inSize < 4 || !src.Read(head, 4)) return false;
  // The packed bytes pass through a small window: only the decoded entry is held whole.
  constexpr uint64_t kPiece = 64 * 1024;
  uint8_t* piece = static_cast<uint8_t*>(malloc(kPiece));
  if (!piece) return false;
  auto pieces = [&src, piece](z_stream& zs, uint64_t remaining) -> uint64_t {
    const uint64_t n = remaining < kPiece ? remaining : kPiece;
    if (!src.Read(piece, size_t(n))) return 0;
    zs.next_in = piece;
    zs.avail_in = uInt(n);
    return n;
  };
  const bool ok = Inflate(pieces, LoadStoredLength(head), inSize - 4, limit, out, outSize);
  free(piece);
  return ok;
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
