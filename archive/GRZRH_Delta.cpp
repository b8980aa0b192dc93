/*
 * Stores words as differences from their predecessor and sums them back. The three filters differ
 * only in word width and id and share two templates: DeltaWords does the arithmetic, and DeltaRun
 * runs it over a fresh malloc'd copy for Encode and Decode. DecodeOwned skips that copy and works
 * directly in the caller's buffer. The running word starts at 0 on each call, so calls are
 * independent of each other.
 */
#include "archive/GRZRH_Delta.h"

#include <bit>
#include <cstdlib>
#include <cstring>

namespace {

// Words are little-endian in the archive whatever the host.
template <typename Word>
Word LoadWord(const uint8_t* p) {
  // memcpy instead of a pointer cast, because p need not be aligned for Word.
  if constexpr (std::endian::native == std::endian::little) {
    Word w;
    memcpy(&w, p, sizeof w);
    return w;
  } else {
    Word w = 0;
    // Narrow words are promoted to int by the shift and the OR, so the result is cast back to
    // Word. Bytes 34 12 (hex) load as 0x1234.
    for (size_t b = 0; b < sizeof(Word); ++b) w = Word(w | Word(p[b]) << (8 * b));
    return w;
  }
}

template <typename Word>
void StoreWord(uint8_t* p, Word w) {
  if constexpr (std::endian::native == std::endian::little) {
    memcpy(p, &w, sizeof w);
  } else {
    for (size_t b = 0; b < sizeof(Word); ++b) p[b] = uint8_t(w >> (8 * b));
  }
}

// decode: out[i] = out[i-1] + in[i]; encode: out[i] = in[i] - in[i-1]; both modulo 2^N.
// in and out may be the same bytes. Bytes after the last whole word are left as they are.
template <typename Word, bool decode>
void DeltaWords(const uint8_t* in, uint8_t* out, uint32_t size) {
  // Rounds down: 7 bytes of 4-byte words give one word, and the last 3 bytes are never touched.
  const size_t words = size / sizeof(Word);
  Word prev = 0;
  for (size_t i = 0; i < words; ++i) {
    const Word w = LoadWord<Word>(in + i * sizeof(Word));
    if (decode) {
      prev = Word(prev + w);
      StoreWord<Word>(out + i * sizeof(Word), prev);
    } else {
      StoreWord<Word>(out + i * sizeof(Word), Word(w - prev));
      // Carries the word as it was read, not the difference just stored, which matters when in and
      // out are the same buffer. With 8-bit words 5, 7, 4 encode to 5, 2, 253; decoding gives 5,
      // 7, then 260 modulo 256, which is 4.
      prev = w;
    }
  }
}

template <typename Word, bool decode>
bool DeltaRun(const uint8_t* in, uint8_t** out, uint32_t inSize, uint32_t* outSize) {
  *out = nullptr;
  *outSize = 0;
  uint8_t* buf = static_cast<uint8_t*>(malloc(inSize ? inSize : 1));
  if (!buf) return false;
  // The copy also brings over the tail bytes that DeltaWords does not write.
  if (inSize) memcpy(buf, in, inSize);
  DeltaWords<Word, decode>(buf, buf, inSize);
  *out = buf;
  *outSize = inSize;
  return true;
}

}  // namespace

GRZRH_Delta8::GRZRH_Delta8() {
  id = 0x10000;
  Register(this);
}
bool GRZRH_Delta8::Encode(const uint8_t* in, uint8_t** out, uint32_t inSize, uint32_t* outSize) {
  return DeltaRun<uint8_t, false>(in, out, inSize, outSize);
}
bool GRZRH_Delta8::Decode(const uint8_t* in, uint8_t** out, uint32_t inSize, uint32_t* outSize) {
  return DeltaRun<uint8_t, true>(in, out, inSize, outSize);
}
bool GRZRH_Delta8::DecodeOwned(uint8_t** data, uint32_t* size, uint64_t limit) {
  DeltaWords<uint8_t, true>(*data, *data, *size);
  GRZCutBuffer(data, size, limit);
  return true;
}

GRZRH_Delta16::GRZRH_Delta16() {
  id = 0x20000;
  Register(this);
}
bool GRZRH_Delta16::Encode(const uint8_t* in, uint8_t** out, uint32_t inSize, uint32_t* outSize) {
  return DeltaRun<uint16_t, false>(in, out, inSize, outSize);
}
bool GRZRH_Delta16::Decode(const uint8_t* in, uint8_t** out, uint32_t inSize, uint32_t* outSize) {
  return DeltaRun<uint16_t, true>(in, out, inSize, outSize);
}
bool GRZRH_Delta16::DecodeOwned(uint8_t** data, uint32_t* size, uint64_t limit) {
  DeltaWords<uint16_t, true>(*data, *data, *size);
  GRZCutBuffer(data, size, limit);
  return true;
}

GRZRH_Delta32::GRZRH_Delta32() {
  id = 0x30000;
  Register(this);
}
bool GRZRH_Delta32::Encode(const uint8_t* in, uint8_t** out, uint32_t inSize, uint32_t* outSize) {
  return DeltaRun<uint32_t, false>(in, out, inSize, outSize);
}
bool GRZRH_Delta32::Decode(const uint8_t* in, uint8_t** out, uint32_t inSize, uint32_t* outSize) {
  return DeltaRun<uint32_t, true>(in, out, inSize, outSize);
}
bool GRZRH_Delta32::DecodeOwned(uint8_t** data, uint32_t* size, uint64_t limit) {
  // Sums before cutting: with a limit of 5, the fifth byte belongs to the second word, which can
  // only be summed while it is whole.
  DeltaWords<uint32_t, true>(*data, *data, *size);
  GRZCutBuffer(data, size, limit);
  return true;
}
