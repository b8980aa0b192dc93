// The filters, their registry and the filter-id chains of GRZDecodeBlock.
#include <gtest/gtest.h>
#include <zlib.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <typeinfo>

#include "archive/GRZArchive.h"
#include "archive/GRZRH_Delta.h"
#include "archive/GRZRH_None.h"
#include "archive/GRZRH_Zlib.h"
#include "archive/GRZResourceFilter.h"
#include "tests/archive/ArchiveFixture.h"
#include "tools/archivewriter/ArchiveWriter.h"

namespace {

// Decodes through the chain of id; nullopt when GRZDecodeBlock gives null.
std::optional<Bytes> Decode(const Bytes& in, uint32_t id) {
  // The block borrows the vector's memory, and the const_cast is there because data is a non-const
  // pointer. The result is a separate malloc buffer, copied and freed here.
  GRZBlock block;
  block.size = uint32_t(in.size());
  block.data = const_cast<uint8_t*>(in.data());
  // A start value no failure should leave behind: the check for 0 below proves that a failed
  // decode writes the size.
  uint32_t n = 12345;
  uint8_t* out = static_cast<uint8_t*>(GRZDecodeBlock(&block, id, &n));
  if (!out) {
    EXPECT_EQ(n, 0u);
    return std::nullopt;
  }
  Bytes b(out, out + n);
  free(out);
  return b;
}

// Builds a block as the zlib filter reads it: a 4-byte length, then the zlib stream. The length is
// the caller's and need not match the data, which lets tests store one that is too small or too
// large.
Bytes ZlibPacked(const Bytes& data, uint32_t storedLength) {
  uLongf n = compressBound(data.size());
  Bytes out(4 + n);
  EXPECT_EQ(compress(out.data() + 4, &n, data.data(), data.size()), Z_OK);
  // compress has lowered n from the worst-case bound to the real stream length, so this drops the
  // unused tail.
  out.resize(4 + n);
  StoreU32(&out, 0, storedLength);
  return out;
}

}  // namespace

TEST(FilterRegistry, HoldsOneOfEachFilterNewestFirst) {
  struct Expected {
    uint32_t id;
    const std::type_info& type;
  };
  // The order is that of the list itself, not of the ids: 0x30000 comes before 0x20000. Adding a
  // filter or changing the order of registration means changing this table.
  const Expected expected[] = {{1, typeid(GRZRH_Zlib)},        {0, typeid(GRZRH_None)},
                               {0x10000, typeid(GRZRH_Delta8)}, {0x30000, typeid(GRZRH_Delta32)},
                               {0x20000, typeid(GRZRH_Delta16)}};
  GRZResourceFilter* f = g_filterList;
  for (const Expected& e : expected) {
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->id, e.id);
    EXPECT_EQ(typeid(*f), e.type);
    f = f->next;
  }
  // The list must end after the expected entries, so an extra filter or one registered twice fails
  // here.
  EXPECT_EQ(f, nullptr);
}

TEST(FilterDecode, ExamplesAndChains) {
  const Bytes text = BytesOf("the quick brown fox, the quick brown fox, the quick brown fox");
  const Bytes packed = ZlibPacked(text, uint32_t(text.size()));
  // As little-endian 16-bit words these are 1, 2, 3; the running sums are 1, 1+2=3 and 3+3=6,
  // which is w16Sums.
  const Bytes w16 = {0x01, 0x00, 0x02, 0x00, 0x03, 0x00};
  const Bytes w16Sums = {0x01, 0x00, 0x03, 0x00, 0x06, 0x00};
  struct Case {
    const char* what;
    uint32_t id;
    Bytes in;
    std::optional<Bytes> out;
  };
  // An id is read in parts: bits 0-15 pick the main filter, with bits 0-7 as fallback, bits 16-23
  // pick the delta stage run on its output, and higher bits make the decode fail. For 0x10100,
  // 0x100 is unknown, so low byte 0 copies the input, then delta8 turns 5, 3 into 5, 5+3=8.
  const Case cases[] = {
      {"stored copies", 0, {1, 2, 3}, Bytes{1, 2, 3}},
      {"stored empty", 0, {}, Bytes{}},
      {"delta8 sums bytes", 0x10000, {0x01, 0x01, 0xFF}, Bytes{0x01, 0x02, 0x01}},
      {"delta8 empty", 0x10000, {}, Bytes{}},
      {"delta8 example", 0x10000, {0x05, 0x03}, Bytes{0x05, 0x08}},
      {"delta16 odd byte copied", 0x20000, {0x01, 0x00, 0x02, 0x00, 0xFF}, Bytes{0x01, 0x00, 0x03, 0x00, 0xFF}},
      {"delta16 short input unchanged", 0x20000, {0x7F}, Bytes{0x7F}},
      {"delta32 wraps", 0x30000, {0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x00, 0x00, 0x00, 0xAA},
       Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0xAA}},
      {"delta32 short input unchanged", 0x30000, {1, 2, 3}, Bytes{1, 2, 3}},
      {"zlib", 1, packed, text},
      {"zlib then delta16", 0x20001, ZlibPacked(w16, 6), w16Sums},
      {"low byte 0 when bits 0-15 unknown", 0x100, {9, 8}, Bytes{9, 8}},
      {"low byte 1 when bits 0-15 unknown", 0x101, packed, text},
      {"low byte fallback with delta", 0x10100, {0x05, 0x03}, Bytes{0x05, 0x08}},
      {"no main filter", 2, {1, 2}, std::nullopt},
      {"neither bits 0-15 nor 0-7 known", 0x202, {1, 2}, std::nullopt},
      {"pre-stage bits set", 0x1000000, {1, 2}, std::nullopt},
      {"delta stage 4 unknown after zlib ran", 0x40001, packed, std::nullopt},
      {"delta stage 4 unknown", 0x40000, {1, 2}, std::nullopt},
  };
  // An empty result and nullopt compare as different, so the empty cases also require a non-null
  // pointer from the decoder.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Decode(c.in, c.id), c.out);
  }
}

TEST(FilterDecode, ZlibLengths) {
  const Bytes data = NoiseBytes(3000, 7);
  Bytes truncated = ZlibPacked(data, 3000);
  // A zlib stream ends in a 4-byte checksum, so cutting 10 bytes removes compressed data as well.
  truncated.resize(truncated.size() - 10);
  // After the 4-byte length the stream would start with 1, whose low four bits are not 8, the
  // deflate method, so inflating fails at the header.
  Bytes garbage = {0x10, 0, 0, 0, 1, 2, 3, 4, 5, 6};
  struct Case {
    const char* what;
    Bytes in;
    std::optional<Bytes> out;
  };
  const Case cases[] = {
      {"storedLength smaller cuts the data", ZlibPacked(data, 1000), Bytes(data.begin(), data.begin() + 1000)},
      {"storedLength larger gives the real length", ZlibPacked(data, 5000), data},
      {"storedLength 0 gives an empty result", ZlibPacked(data, 0), Bytes{}},
      {"a huge storedLength gives the real length", ZlibPacked(data, 0xFFFFFFFF), data},
      {"shorter than the length prefix", {1, 0, 0}, std::nullopt},
      {"only the length prefix", {0, 0, 0, 0}, std::nullopt},
      {"stream cut before its end", truncated, std::nullopt},
      {"not a zlib stream", garbage, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Decode(c.in, 1), c.out);
  }
}

// Every filter's Encode is undone by its Decode, and every chain the writer can pack is
// undone by GRZDecodeBlock, for inputs of every awkward length.
TEST(FilterEncode, DecodeUndoesEncode) {
  // 4096 is a whole number of 2- and 4-byte words, while 4099 leaves 1 and 3 bytes over.
  std::vector<Bytes> inputs = {{}, {0}, {0xFF}, Bytes(4096, 0), Bytes(4099, 0xFF)};
  // Lengths 1 to 9 give each remainder for both word sizes, including inputs shorter than one
  // word.
  for (size_t n = 1; n <= 9; ++n) inputs.push_back(NoiseBytes(n, uint32_t(n)));
  inputs.push_back(NoiseBytes(100003, 3));
  Bytes ramp(70001);
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = uint8_t(i * 7);
  inputs.push_back(ramp);

  // Walking the registry brings a newly registered filter under this test without an edit here.
  for (GRZResourceFilter* f = g_filterList; f; f = f->next) {
    for (const Bytes& in : inputs) {
      SCOPED_TRACE(testing::Message() << "filter 0x" << std::hex << f->id << std::dec << ", " << in.size() << " bytes");
      uint8_t* enc = nullptr;
      uint32_t encSize = 0;
      // Encode and Decode each hand back a buffer the caller must free, and both must succeed for
      // empty input too.
      ASSERT_TRUE(f->Encode(in.data(), &enc, uint32_t(in.size()), &encSize));
      uint8_t* dec = nullptr;
      uint32_t decSize = 0;
      ASSERT_TRUE(f->Decode(enc, &dec, encSize, &decSize));
      EXPECT_EQ(Bytes(dec, dec + decSize), in);
      free(enc);
      free(dec);
    }
  }

  // The last two ids go through the low-byte fallback: 0x100 is stored, and 0x20101 is zlib
  // followed by delta16.
  const uint32_t chains[] = {0, 1, 0x10000, 0x20000, 0x30000, 0x10001, 0x20001, 0x30001, 0x100, 0x20101};
  for (uint32_t id : chains) {
    for (const Bytes& in : inputs) {
      SCOPED_TRACE(testing::Message() << "chain 0x" << std::hex << id << std::dec << ", " << in.size() << " bytes");
      Bytes packed;
      ASSERT_TRUE(GRZEncodeBlock(in, id, &packed));
      EXPECT_EQ(Decode(packed, id), in);
    }
  }
  Bytes packed;
  // These ids are also refused when decoding, so the encoder must fail instead of producing a
  // block that cannot be read back.
  for (uint32_t id : {2u, 0x1000000u, 0x40001u})
    EXPECT_FALSE(GRZEncodeBlock({1, 2, 3}, id, &packed)) << std::hex << id;
}

// A chain asked for its first maxSize bytes gives exactly the first bytes of its whole result,
// whether the block is lent or given up, also where the cut falls inside a delta word (the
// bytes after the last whole word are copied, not summed, so the cut must not come first).
TEST(FilterDecode, MaxSizeGivesTheFirstBytesOfTheWholeResult) {
  // 23 bytes are eleven 16-bit words and 1 byte, or five 32-bit words and 3 bytes, so both wider
  // deltas have a copied tail.
  const Bytes in = NoiseBytes(23, 8);
  const uint32_t chains[] = {0, 1, 0x10000, 0x20000, 0x30000, 0x10001, 0x20001, 0x30001, 0x100};
  for (uint32_t id : chains) {
    Bytes packed;
    ASSERT_TRUE(GRZEncodeBlock(in, id, &packed));
    const std::optional<Bytes> whole = Decode(packed, id);
    ASSERT_TRUE(whole);
    // With delta32 and maxSize 5, the fifth byte belongs to the second word and must be summed;
    // cutting the input to 5 bytes first would make it a leftover and copy it. 21 and 22 fall in
    // the real tail, and 24 and 1000 exceed the whole result.
    for (uint64_t maxSize : {0ull, 1ull, 2ull, 3ull, 5ull, 6ull, 21ull, 22ull, 23ull, 24ull, 1000ull}) {
      SCOPED_TRACE(testing::Message() << "chain 0x" << std::hex << id << std::dec << ", maxSize " << maxSize);
      const Bytes expected(whole->begin(), whole->begin() + std::min<uint64_t>(maxSize, whole->size()));
      for (bool giveUp : {false, true}) {
        GRZBlock block;
        block.size = uint32_t(packed.size());
        // Each run needs its own malloc block, because the giving-up call takes ownership of it.
        block.data = static_cast<uint8_t*>(malloc(packed.size()));
        memcpy(block.data, packed.data(), packed.size());
        uint32_t n = 12345;
        uint8_t* out = static_cast<uint8_t*>(giveUp ? GRZDecodeOwnedBlock(&block, id, &n, maxSize)
                                                    : GRZDecodeBlock(&block, id, &n, maxSize));
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(Bytes(out, out + n), expected) << (giveUp ? "given up" : "lent");
        // Giving up a block clears its data pointer and lending leaves it set, so the free below
        // releases a lent block and does nothing for one given up.
        EXPECT_EQ(block.data == nullptr, giveUp);
        free(out);
        free(block.data);
      }
    }
  }
  // A chain that fails frees a block given up to it (the leak check of the sanitizer build).
  GRZBlock block;
  block.size = 3;
  block.data = static_cast<uint8_t*>(malloc(3));
  // The stored main filter knows its part of this id, so the failure comes at the delta stage,
  // after the block was handed over. The size pointer may be null.
  EXPECT_EQ(GRZDecodeOwnedBlock(&block, 0x40000, nullptr, 10), nullptr);
  EXPECT_EQ(block.data, nullptr);
}

// A hostile storedLength must not make the filter ask for that much memory: the work buffer
// is bounded by what the stream could produce. Checked in a child with a small address
// space (not under AddressSanitizer, whose shadow memory needs a huge one).
#if !defined(__SANITIZE_ADDRESS__)
static int DecodeInSmallAddressSpace(const Bytes& packed, const Bytes& expected) {
  rlimit limit;
  // 256 MiB is far below the nearly 4 GiB that a stored length of 0xFFFFFFFF names, so a buffer of
  // that size could not be allocated.
  limit.rlim_cur = limit.rlim_max = 256u << 20;
  // Code 2 tells a limit that could not be set from a wrong result, which gives 1.
  if (setrlimit(RLIMIT_AS, &limit) != 0) return 2;
  return Decode(packed, 1) == expected ? 0 : 1;
}

TEST(FilterDecodeDeathTest, ZlibWorkBufferIsBoundedByTheStream) {
  const Bytes data = NoiseBytes(1000, 2);
  const Bytes packed = ZlibPacked(data, 0xFFFFFFFF);
  // EXPECT_EXIT runs the statement in a child process, so the lowered limit ends with it and does
  // not reach later tests.
  EXPECT_EXIT(exit(DecodeInSmallAddressSpace(packed, data)), testing::ExitedWithCode(0), "");
}
#endif
