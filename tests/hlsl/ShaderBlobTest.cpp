/*
 * Turns blobs into 32-bit words and back, and checks that Parse refuses damaged ones. SampleBlob
 * supplies the valid starting point, and the rejection tests then alter its fields before
 * serializing or its words afterwards. Some of them address words by position, so changing the
 * sample's texts or the order of its constants means adjusting those positions too.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "ShaderBlob.h"

using namespace shaderblob;

namespace {

// Combines a column-major matrix, a scalar with a default and an array, so their differing
// register and offset rules are all exercised. Later tests refer to them as constants 0, 1 and 2.
Blob SampleBlob() {
  Blob b;
  b.stage = Stage::Pixel;
  b.glsl = "#version 330 core\nvoid main() {}\n";  // length not a multiple of 4
  b.blockName = "PixelGlobals";
  // The matrix fills bytes 0-63, the scalar 64-67 and the array 80-107; 112 is that end rounded up
  // to 16.
  b.blockSize = 112;
  b.attributes = 0;
  b.varyings = (1u << kVarColor0) | (1u << (kVarTexCoord0 + 3));
  b.outputsClipPosition = false;
  Constant m;
  m.name = "WorldViewProj";
  m.reg = 0;
  m.regCount = 4;
  m.rows = 4;
  m.columns = 4;
  m.blockOffset = 0;
  m.columnMajor = true;
  Constant f;
  f.name = "FarClip";
  f.reg = 4;
  f.regCount = 1;
  f.rows = 1;
  f.columns = 1;
  f.blockOffset = 64;
  // Four values for the one register, although the scalar uses a single column. Removing one makes
  // the blob invalid.
  f.defaultValue = {2.5f, 0.0f, -1.0f, 1e30f};
  Constant a;
  a.name = "Rows";
  a.reg = 5;
  // Must equal rows times elements; rows keeps its default here.
  a.regCount = 2;
  a.columns = 3;
  a.elements = 2;
  a.blockOffset = 80;  // the last register copies only 3 components: ends at 108
  b.constants = {m, f, a};
  Sampler s2{"DiffuseSampler", "DiffuseSampler_0", 0, 2};
  Sampler cube{"NormalizingCubeMap", "NormalizingCubeMap", 3, 3};
  b.samplers = {s2, cube};
  return b;
}

// A size mismatch ends this helper before its loop can index past the shorter vector.
void ExpectEqual(const Blob& a, const Blob& b) {
  EXPECT_EQ(a.stage, b.stage);
  EXPECT_EQ(a.glsl, b.glsl);
  EXPECT_EQ(a.blockName, b.blockName);
  EXPECT_EQ(a.blockSize, b.blockSize);
  EXPECT_EQ(a.attributes, b.attributes);
  EXPECT_EQ(a.varyings, b.varyings);
  EXPECT_EQ(a.outputsClipPosition, b.outputsClipPosition);
  ASSERT_EQ(a.constants.size(), b.constants.size());
  for (size_t i = 0; i < a.constants.size(); ++i) {
    const Constant& x = a.constants[i];
    const Constant& y = b.constants[i];
    EXPECT_EQ(x.name, y.name);
    EXPECT_EQ(x.reg, y.reg);
    EXPECT_EQ(x.regCount, y.regCount);
    EXPECT_EQ(x.rows, y.rows);
    EXPECT_EQ(x.columns, y.columns);
    EXPECT_EQ(x.elements, y.elements);
    EXPECT_EQ(x.blockOffset, y.blockOffset);
    EXPECT_EQ(x.columnMajor, y.columnMajor);
    EXPECT_EQ(x.defaultValue, y.defaultValue);
  }
  ASSERT_EQ(a.samplers.size(), b.samplers.size());
  for (size_t i = 0; i < a.samplers.size(); ++i) {
    EXPECT_EQ(a.samplers[i].name, b.samplers[i].name);
    EXPECT_EQ(a.samplers[i].glslName, b.samplers[i].glslName);
    EXPECT_EQ(a.samplers[i].stage, b.samplers[i].stage);
    EXPECT_EQ(a.samplers[i].type, b.samplers[i].type);
  }
}

}  // namespace

TEST(ShaderBlob, RoundTrip) {
  Blob empty;  // vertex stage, no block, no constants, no samplers
  empty.outputsClipPosition = true;
  empty.attributes = 1u << kAttrPosition;
  for (const Blob& b : {SampleBlob(), empty}) {
    std::vector<uint32_t> words = Serialize(b);
    // The size is in bytes and is read from the words themselves, without being told the vector's
    // length.
    EXPECT_EQ(SerializedSize(words.data()), words.size() * 4);
    Blob back;
    ASSERT_TRUE(Parse(words.data(), back));
    ExpectEqual(b, back);
  }
}

TEST(ShaderBlob, VaryingNames) {
  EXPECT_STREQ(VaryingName(kVarColor0), "v_Color0");
  EXPECT_STREQ(VaryingName(kVarTexCoord0 + 7), "v_TexCoord7");
  EXPECT_STREQ(VaryingName(kVarFog), "v_Fog");
  EXPECT_STREQ(VaryingName(kVarPSize), "v_PSize");
  // Indexes just outside either end of the range give null, not a neighbouring name.
  EXPECT_EQ(VaryingName(-1), nullptr);
  EXPECT_EQ(VaryingName(kVarCount), nullptr);
}

TEST(ShaderBlob, RejectsForeignAndTruncatedBuffers) {
  std::vector<uint32_t> words = Serialize(SampleBlob());
  Blob out;
  std::vector<uint32_t> zeros(words.size(), 0);
  // A buffer that does not start with the expected header reports size 0, as a null pointer does.
  EXPECT_EQ(SerializedSize(zeros.data()), 0u);
  EXPECT_FALSE(Parse(zeros.data(), out));
  EXPECT_EQ(SerializedSize(nullptr), 0u);
  // Every shorter total size in the header: each length inside must then overrun it.
  for (uint32_t bytes = 0; bytes < words.size() * 4; bytes += 4) {
    // Keeps at least three words, because word 2 holds the total size and is overwritten next.
    std::vector<uint32_t> cut(words.begin(), words.begin() + std::max<size_t>(bytes / 4, 3));
    cut[2] = bytes;
    cut.resize(words.size(), 0xFFFFFFFFu);  // readable bytes past the declared size
    EXPECT_FALSE(Parse(cut.data(), out)) << bytes;
  }
  // A size that is not a whole number of words, or one with trailing words.
  std::vector<uint32_t> odd = words;
  // Two bytes less is no longer a multiple of 4.
  odd[2] -= 2;
  EXPECT_FALSE(Parse(odd.data(), out));
  std::vector<uint32_t> longer = words;
  longer.push_back(0);
  // The header agrees with the longer buffer, so the refusal has to come from the word left over
  // after the last field.
  longer[2] += 4;
  EXPECT_FALSE(Parse(longer.data(), out));
}

TEST(ShaderBlob, RejectsHostileLengthsAndRanges) {
  // Each case breaks one field of a valid blob; Parse must refuse all of them.
  struct Case {
    const char* what;
    // Applied before serializing, so the words are well formed except for the one bad value. For
    // example, offset 0xFFFFFFFC plus 4 bytes wraps to 0 in 32 bits and would pass a plain end
    // check against 112.
    void (*edit)(Blob&);
  } cases[] = {
      {"register past the constant file", [](Blob& b) { b.constants[0].reg = kMaxConstantRegisters - 3; }},
      {"register count wraps", [](Blob& b) { b.constants[0].regCount = 0xFFFFFFFFu; }},
      {"no registers", [](Blob& b) { b.constants[0].regCount = 0; }},
      {"registers not rows times elements", [](Blob& b) { b.constants[2].elements = 3; }},
      {"components past the block", [](Blob& b) { b.constants[1].blockOffset = 112; }},
      {"block offset wraps", [](Blob& b) { b.constants[1].blockOffset = 0xFFFFFFFCu; }},
      {"unaligned block offset", [](Blob& b) { b.constants[1].blockOffset = 66; }},
      {"five columns", [](Blob& b) { b.constants[1].columns = 5; }},
      {"default of the wrong length", [](Blob& b) { b.constants[1].defaultValue.pop_back(); }},
      {"sampler stage", [](Blob& b) { b.samplers[1].stage = kMaxSamplers; }},
      {"sampler type", [](Blob& b) { b.samplers[0].type = 1; }},
  };
  for (const Case& c : cases) {
    Blob b = SampleBlob();
    c.edit(b);
    std::vector<uint32_t> words = Serialize(b);
    Blob out;
    EXPECT_FALSE(Parse(words.data(), out)) << c.what;
  }
  // A scalar at the very end of the block is fine.
  Blob edge = SampleBlob();
  // 108 plus 4 bytes ends exactly at the block size of 112, so the limit is inclusive.
  edge.constants[1].blockOffset = 108;
  std::vector<uint32_t> words = Serialize(edge);
  Blob out;
  EXPECT_TRUE(Parse(words.data(), out));

  // Raw counts and string lengths far beyond the buffer.
  std::vector<uint32_t> base = Serialize(SampleBlob());
  // The 33-byte shader text takes 9 words and the 12-byte block name 3, which puts the lengths at
  // words 8 and 18 and the count at word 22.
  for (uint32_t at : {8u /* glsl length */, 8u + 1 + 9 /* blockName length */,
                      8u + 1 + 9 + 1 + 3 /* constant count */}) {
    std::vector<uint32_t> bad = base;
    // Rounding this length up to a multiple of 4 wraps to 0 in 32 bits, so a check made after
    // rounding would accept it.
    bad[at] = 0xFFFFFFFDu;
    EXPECT_FALSE(Parse(bad.data(), out)) << at;
  }
}
