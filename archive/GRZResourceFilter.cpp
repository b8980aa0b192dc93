#include "archive/GRZResourceFilter.h"

#include <cstdlib>

#include "archive/GRZArchive.h"
#include "archive/GRZRH_Delta.h"
#include "archive/GRZRH_None.h"
#include "archive/GRZRH_Zlib.h"

// Constant-initialised, so it is null before any filter's constructor runs.
GRZResourceFilter* g_filterList = nullptr;

void GRZResourceFilter::Register(GRZResourceFilter* f) {
  f->next = g_filterList;
  g_filterList = f;
}

// The one instance of each filter, in registration order. They are defined here, in the
// translation unit that GRZDecodeBlock lives in, because a static library only links the
// objects a program references: filters in files of their own would be dropped from any
// program that never names them, and the registry would be empty.
static GRZRH_Delta16 s_delta16;
static GRZRH_Delta32 s_delta32;
static GRZRH_Delta8 s_delta8;
static GRZRH_None s_none;
static GRZRH_Zlib s_zlib;

GRZResourceFilter* GRZFindFilter(uint32_t id) {
  for (GRZResourceFilter* f = g_filterList; f; f = f->next)
    if (f->id == id) return f;
  return nullptr;
}

bool GRZResourceFilter::DecodePrefix(const uint8_t* in, uint8_t** out, uint32_t inSize, uint32_t* outSize,
                                     uint64_t limit) {
  if (!Decode(in, out, inSize, outSize)) return false;
  GRZCutBuffer(out, outSize, limit);
  return true;
}

bool GRZResourceFilter::DecodeOwned(uint8_t** data, uint32_t* size, uint64_t limit) {
  uint8_t* out = nullptr;
  uint32_t outSize = 0;
  if (!DecodePrefix(*data, &out, *size, &outSize, limit)) return false;
  free(*data);
  *data = out;
  *size = outSize;
  return true;
}

bool GRZResourceFilter::DecodeSource(GRZByteSource& src, uint32_t inSize, uint8_t** out, uint32_t* outSize,
                                     uint64_t limit) {
  *out = nullptr;
  *outSize = 0;
  uint8_t* data = static_cast<uint8_t*>(malloc(inSize ? inSize : 1));
  if (!data) return false;
  uint32_t size = inSize;
  if (!src.Read(data, inSize) || !DecodeOwned(&data, &size, limit)) {
    free(data);
    return false;
  }
  *out = data;
  *outSize = size;
  return true;
}

void GRZCutBuffer(uint8_t** data, uint32_t* size, uint64_t limit) {
  if (*size <= limit) return;
  // Shrinking never moves the bytes; a failed realloc leaves the old, larger buffer valid.
  if (uint8_t* cut = static_cast<uint8_t*>(realloc(*data, limit ? size_t(limit) : 1))) *data = cut;
  *size = uint32_t(limit);
}

namespace {

// The bytes between two stages: the caller's (owned false, never freed here) or a buffer
// of the chain's own.
struct StageBytes {
  uint8_t* data = nullptr;
  uint32_t size = 0;
  bool owned = false;
};

bool RunStage(GRZResourceFilter* f, StageBytes& b, uint64_t limit) {
  if (!f) return false;
  if (b.owned) return f->DecodeOwned(&b.data, &b.size, limit);
  uint8_t* out = nullptr;
  uint32_t n = 0;
  if (!f->DecodePrefix(b.data, &out, b.size, &n, limit)) return false;
  b = StageBytes{out, n, true};
  return true;
}

// The main stage's limit: a delta stage sums whole words of up to 4 bytes, and the bytes
// after the last whole word stay as they are, so the main stage keeps maxSize rounded up to a
// whole word; the final cut then gives exactly the bytes a cut of the whole result would.
uint64_t MainLimit(uint64_t maxSize) {
  return maxSize >= UINT64_MAX - 3 ? UINT64_MAX : (maxSize + 3) / 4 * 4;
}

GRZResourceFilter* MainFilter(uint32_t filterId) {
  GRZResourceFilter* f = GRZFindFilter(filterId & 0xFFFFu);
  return f ? f : GRZFindFilter(filterId & 0xFFu);
}

// The delta stage and the final cut, after the main stage has run (ok tells whether it did).
void* FinishChain(StageBytes b, bool ok, uint32_t filterId, uint64_t maxSize, uint32_t* decodedSize) {
  if (ok && (filterId & 0xFF0000u)) ok = RunStage(GRZFindFilter(filterId & 0xFF0000u), b, UINT64_MAX);
  if (!ok) {
    if (b.owned) free(b.data);
    return nullptr;
  }
  GRZCutBuffer(&b.data, &b.size, maxSize);
  if (decodedSize) *decodedSize = b.size;
  return b.data;
}

void* RunChain(StageBytes b, uint32_t filterId, uint64_t maxSize, uint32_t* decodedSize) {
  if (decodedSize) *decodedSize = 0;
  bool ok = true;
  if (filterId & 0xFF000000u) ok = RunStage(GRZFindFilter(filterId & 0xFF000000u), b, UINT64_MAX);
  if (ok) ok = RunStage(MainFilter(filterId), b, MainLimit(maxSize));
  return FinishChain(b, ok, filterId, maxSize, decodedSize);
}

}  // namespace

void* GRZDecodeBlock(const GRZBlock* block, uint32_t filterId, uint32_t* decodedSize, uint64_t maxSize) {
  if (decodedSize) *decodedSize = 0;
  if (!block || (!block->data && block->size)) return nullptr;
  return RunChain(StageBytes{block->data, block->size, false}, filterId, maxSize, decodedSize);
}

void* GRZDecodeOwnedBlock(GRZBlock* block, uint32_t filterId, uint32_t* decodedSize, uint64_t maxSize) {
  if (decodedSize) *decodedSize = 0;
  if (!block || (!block->data && block->size)) return nullptr;
  StageBytes b{block->data, block->size, block->data != nullptr};
  block->data = nullptr;
  block->size = 0;
  return RunChain(b, filterId, maxSize, decodedSize);
}

void* GRZDecodeSourceBlock(GRZByteSource& src, uint32_t packedSize, uint32_t filterId, uint32_t* decodedSize,
                           uint64_t maxSize) {
  if (decodedSize) *decodedSize = 0;
  // The first stage reads the source itself; the later ones run as in RunChain.
  const bool pre = (filterId & 0xFF000000u) != 0;
  GRZResourceFilter* first = pre ? GRZFindFilter(filterId & 0xFF000000u) : MainFilter(filterId);
  if (!first) return nullptr;
  StageBytes b;
  bool ok = first->DecodeSource(src, packedSize, &b.data, &b.size, pre ? UINT64_MAX : MainLimit(maxSize));
  b.owned = ok;
  if (ok && pre) ok = RunStage(MainFilter(filterId), b, MainLimit(maxSize));
  return FinishChain(b, ok, filterId, maxSize, decodedSize);
}
