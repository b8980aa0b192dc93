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

void* GRZDecodeBlock(const GRZBlock* block, uint32_t filterId, uint32_t* decodedSize) {
  if (decodedSize) *decodedSize = 0;
  if (!block) return nullptr;
  const uint8_t* in = block->data;
  uint32_t inSize = block->size;
  if (!in && inSize) return nullptr;

  uint8_t* pre = nullptr;
  uint32_t preSize = 0;
  if (filterId & 0xFF000000u) {
    GRZResourceFilter* f = GRZFindFilter(filterId & 0xFF000000u);
    if (!f || !f->Decode(in, &pre, inSize, &preSize)) return nullptr;
    in = pre;
    inSize = preSize;
  }

  GRZResourceFilter* mainFilter = GRZFindFilter(filterId & 0xFFFFu);
  if (!mainFilter) mainFilter = GRZFindFilter(filterId & 0xFFu);
  uint8_t* mainOut = nullptr;
  uint32_t mainSize = 0;
  const bool mainOk = mainFilter && mainFilter->Decode(in, &mainOut, inSize, &mainSize);
  free(pre);
  if (!mainOk) return nullptr;

  if (filterId & 0xFF0000u) {
    GRZResourceFilter* f = GRZFindFilter(filterId & 0xFF0000u);
    if (f && f->DecodeInPlace(mainOut, mainSize)) {
      if (decodedSize) *decodedSize = mainSize;
      return mainOut;
    }
    uint8_t* deltaOut = nullptr;
    uint32_t deltaSize = 0;
    const bool deltaOk = f && f->Decode(mainOut, &deltaOut, mainSize, &deltaSize);
    free(mainOut);
    if (!deltaOk) return nullptr;
    mainOut = deltaOut;
    mainSize = deltaSize;
  }
  if (decodedSize) *decodedSize = mainSize;
  return mainOut;
}
