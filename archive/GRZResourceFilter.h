// The archive's decoding filters: the abstract filter, the registry that finds a filter by
// id, and GRZDecodeBlock, which reads a 32-bit filter id as a chain of up to three filters
// (pre-stage in bits 24-31, main filter in bits 0-15 falling back to bits 0-7, delta stage
// in bits 16-23) and runs it over one packed block.
//
// One instance of each filter registers itself before main, in the order Delta16, Delta32,
// Delta8, None, Zlib, so the registry holds Zlib, None, Delta8, Delta32, Delta16 from its
// head. The instances live in the registry's own translation unit, so every program that
// decodes a block has all of them. Nothing here reads files; the block, or the source of its
// bytes, comes from GRZArchive.
#pragma once

#include <cstddef>
#include <cstdint>

struct GRZBlock;

// Where a filter reads packed bytes it is handed in pieces (an archive entry read from its file).
class GRZByteSource {
public:
  // Fills buf with exactly n bytes, the next ones of the block; false when they are not there.
  virtual bool Read(uint8_t* buf, size_t n) = 0;
  virtual ~GRZByteSource() = default;
};

class GRZResourceFilter {
public:
  GRZResourceFilter* next = nullptr;  // registry link, newest first
  uint32_t id = 0;                    // the id GRZDecodeBlock matches

  // The inverse of Decode: Decode(Encode(x)) gives x back for every input. Same buffer
  // contract as Decode.
  virtual bool Encode(const uint8_t* in, uint8_t** out, uint32_t inSize, uint32_t* outSize) = 0;

  // Unpacks inSize bytes at in. On success *out is a new malloc'd buffer (at least one byte
  // is allocated, so an empty result is not null) that the caller frees, *outSize its
  // length, and the result is true. On failure *out is null, *outSize 0, result false.
  // The input is never changed, never read past inSize, and no state is kept between calls.
  virtual bool Decode(const uint8_t* in, uint8_t** out, uint32_t inSize, uint32_t* outSize) = 0;

  // Decode, cut to its first limit bytes: on success the result holds min(limit, the whole
  // decoded length) bytes, the same bytes Decode begins with. A filter that can stop early
  // (zlib) never allocates more than that; the default decodes whole, then cuts.
  virtual bool DecodePrefix(const uint8_t* in, uint8_t** out, uint32_t inSize, uint32_t* outSize, uint64_t limit);

  // DecodePrefix over a malloc'd buffer that the caller gives up (*size bytes at *data). On
  // success *data and *size are the result: the same buffer where the filter can decode in
  // place (the stored and delta filters), else a new one, the old freed. On failure both are
  // unchanged and the buffer is still the caller's.
  virtual bool DecodeOwned(uint8_t** data, uint32_t* size, uint64_t limit);

  // DecodePrefix over inSize bytes that src hands over in order. A filter that can work on
  // pieces (zlib) never holds the packed bytes whole; the default reads them into one buffer
  // and runs DecodeOwned. Same result contract as DecodePrefix; false too when src fails.
  virtual bool DecodeSource(GRZByteSource& src, uint32_t inSize, uint8_t** out, uint32_t* outSize,
                            uint64_t limit);

  virtual ~GRZResourceFilter() = default;

  // Puts f at the head of g_filterList. Called by every filter's constructor.
  static void Register(GRZResourceFilter* f);
};

// The registry, newest first. Complete before main; read-only afterwards.
extern GRZResourceFilter* g_filterList;

// The first registered filter whose id equals id, or null.
GRZResourceFilter* GRZFindFilter(uint32_t id);

// The most bytes that any filter chain can decode from packedSize bytes: only zlib expands,
// and deflate cannot expand by more than 1032 to 1 (a 258-byte match per 2 bits, at best);
// the 1024 covers a stream's header, trailer and block overhead.
inline uint64_t GRZMaxDecodedSize(uint64_t packedSize) {
  return packedSize * 1032 + 1024;
}

// Cuts the malloc'd buffer *data of *size bytes to at most limit bytes, in place (at least
// one byte stays allocated).
void GRZCutBuffer(uint8_t** data, uint32_t* size, uint64_t limit);

// Unpacks the block's bytes through the chain that filterId names. Returns a new malloc'd
// buffer that the caller frees (at least one byte allocated), and its length in
// *decodedSize when that is not null; null (and length 0) when a stage's filter is missing
// or a stage fails, with every intermediate freed. The block is not freed.
// maxSize: the result is cut to its first maxSize bytes, and no stage makes much more than
// that (a zlib stage stops there), so a caller that knows the length it wants pays for that
// length only.
void* GRZDecodeBlock(const GRZBlock* block, uint32_t filterId, uint32_t* decodedSize = nullptr,
                     uint64_t maxSize = UINT64_MAX);

// GRZDecodeBlock for a block whose bytes the caller gives up: they become the first stage's
// buffer, so a stored entry is decoded in place rather than copied. The block is left
// without data, whatever the result; the caller still frees the block itself.
void* GRZDecodeOwnedBlock(GRZBlock* block, uint32_t filterId, uint32_t* decodedSize, uint64_t maxSize);

// GRZDecodeOwnedBlock for a block of packedSize bytes that src hands over in order: the
// chain's first stage reads the pieces itself (DecodeSource), so a zlib entry is never held
// packed and decoded at once. Same result as reading the block whole and decoding it.
void* GRZDecodeSourceBlock(GRZByteSource& src, uint32_t packedSize, uint32_t filterId, uint32_t* decodedSize,
                           uint64_t maxSize);
