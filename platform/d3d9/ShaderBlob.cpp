// Serialisation of the shader code buffer (see ShaderBlob.h).
//
// Layout, all little-endian uint32 words:
//   magic, version, totalBytes, stage, blockSize, attributes, varyings, outputsClipPosition,
//   string glsl, string blockName,
//   constantCount, then per constant: string name, reg, regCount, rows, columns, elements,
//     blockOffset, columnMajor, defaultCount, defaultCount floats,
//   samplerCount, then per sampler: string name, string glslName, stage, type.
// A string is its byte length followed by its bytes, padded with zeros to a whole word.
#include "ShaderBlob.h"

#include <cstring>

namespace shaderblob {
namespace {

constexpr uint32_t kMagic = 0x42534844;  // "DHSB"
constexpr uint32_t kVersion = 2;
constexpr uint32_t kHeaderWords = 8;

class Writer {
 public:
  void Word(uint32_t v) { words_.push_back(v); }
  void Float(float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    Word(v);
  }
  void String(const std::string& s) {
    Word(static_cast<uint32_t>(s.size()));
    size_t start = words_.size();
    words_.resize(start + (s.size() + 3) / 4, 0);
    if (!s.empty()) std::memcpy(&words_[start], s.data(), s.size());
  }
  std::vector<uint32_t>& Words() { return words_; }

 private:
  std::vector<uint32_t> words_;
};

// Reads words from a buffer of a known number of words; every read checks the remaining
// length first, so a bad length can only make the parse fail.
class Reader {
 public:
  Reader(const unsigned char* data, uint64_t words) : data_(data), words_(words) {}
  bool Word(uint32_t& v) {
    if (pos_ >= words_) return false;
    std::memcpy(&v, data_ + pos_ * 4, 4);
    ++pos_;
    return true;
  }
  bool Float(float& f) {
    uint32_t v;
    if (!Word(v)) return false;
    std::memcpy(&f, &v, 4);
    return true;
  }
  bool String(std::string& s) {
    uint32_t bytes;
    if (!Word(bytes)) return false;
    uint64_t need = (uint64_t(bytes) + 3) / 4;
    if (need > words_ - pos_) return false;
    s.assign(reinterpret_cast<const char*>(data_ + pos_ * 4), bytes);
    pos_ += need;
    return true;
  }
  // True when at least count * wordsEach words remain (guards a count before reserving).
  bool Has(uint64_t count, uint64_t wordsEach) const { return count * wordsEach <= words_ - pos_; }
  bool AtEnd() const { return pos_ == words_; }

 private:
  const unsigned char* data_;
  uint64_t words_;
  uint64_t pos_ = 0;
};

}  // namespace

const char* VaryingName(int location) {
  static const char* const kNames[kVarCount] = {
      "v_Color0",    "v_Color1",    "v_TexCoord0", "v_TexCoord1", "v_TexCoord2", "v_TexCoord3",
      "v_TexCoord4", "v_TexCoord5", "v_TexCoord6", "v_TexCoord7", "v_Fog",       "v_PSize"};
  return location >= 0 && location < kVarCount ? kNames[location] : nullptr;
}

std::vector<uint32_t> Serialize(const Blob& blob) {
  Writer w;
  w.Word(kMagic);
  w.Word(kVersion);
  w.Word(0);  // total bytes, filled in below
  w.Word(static_cast<uint32_t>(blob.stage));
  w.Word(blob.blockSize);
  w.Word(blob.attributes);
  w.Word(blob.varyings);
  w.Word(blob.outputsClipPosition ? 1 : 0);
  w.String(blob.glsl);
  w.String(blob.blockName);
  w.Word(static_cast<uint32_t>(blob.constants.size()));
  for (const Constant& c : blob.constants) {
    w.String(c.name);
    w.Word(c.reg);
    w.Word(c.regCount);
    w.Word(c.rows);
    w.Word(c.columns);
    w.Word(c.elements);
    w.Word(c.blockOffset);
    w.Word(c.columnMajor ? 1 : 0);
    w.Word(static_cast<uint32_t>(c.defaultValue.size()));
    for (float f : c.defaultValue) w.Float(f);
  }
  w.Word(static_cast<uint32_t>(blob.samplers.size()));
  for (const Sampler& s : blob.samplers) {
    w.String(s.name);
    w.String(s.glslName);
    w.Word(s.stage);
    w.Word(s.type);
  }
  std::vector<uint32_t>& words = w.Words();
  words[2] = static_cast<uint32_t>(words.size() * 4);
  return std::move(words);
}

uint32_t SerializedSize(const void* data) {
  if (!data) return 0;
  uint32_t head[3];
  std::memcpy(head, data, sizeof head);
  if (head[0] != kMagic || head[1] != kVersion) return 0;
  if (head[2] < kHeaderWords * 4 || head[2] % 4 != 0) return 0;
  return head[2];
}

bool Parse(const void* data, Blob& out) {
  uint32_t total = SerializedSize(data);
  if (total == 0) return false;
  Reader r(static_cast<const unsigned char*>(data), total / 4);
  uint32_t word, stage, clip;
  if (!r.Word(word) || !r.Word(word) || !r.Word(word)) return false;
  if (!r.Word(stage) || !r.Word(out.blockSize) || !r.Word(out.attributes) ||
      !r.Word(out.varyings) || !r.Word(clip))
    return false;
  if (stage != static_cast<uint32_t>(Stage::Vertex) && stage != static_cast<uint32_t>(Stage::Pixel))
    return false;
  if (clip > 1) return false;
  out.stage = static_cast<Stage>(stage);
  out.outputsClipPosition = clip == 1;
  if (!r.String(out.glsl) || !r.String(out.blockName)) return false;

  uint32_t count;
  if (!r.Word(count) || !r.Has(count, 9)) return false;  // 9: the least one constant takes
  out.constants.assign(count, Constant{});
  for (Constant& c : out.constants) {
    uint32_t defaults, columnMajor;
    if (!r.String(c.name) || !r.Word(c.reg) || !r.Word(c.regCount) || !r.Word(c.rows) ||
        !r.Word(c.columns) || !r.Word(c.elements) || !r.Word(c.blockOffset) ||
        !r.Word(columnMajor) || columnMajor > 1 || !r.Word(defaults) || !r.Has(defaults, 1))
      return false;
    c.columnMajor = columnMajor == 1;
    if (c.regCount == 0 || c.columns == 0 || c.columns > 4 || c.rows == 0 || c.elements == 0)
      return false;
    if (uint64_t(c.reg) + c.regCount > kMaxConstantRegisters) return false;
    if (uint64_t(c.rows) * c.elements != c.regCount) return false;
    uint64_t end = uint64_t(c.blockOffset) + 16 * uint64_t(c.regCount - 1) + 4 * uint64_t(c.columns);
    if (c.blockOffset % 4 != 0 || end > out.blockSize) return false;
    if (defaults != 0 && defaults != uint64_t(c.regCount) * 4) return false;
    c.defaultValue.resize(defaults);
    for (float& f : c.defaultValue)
      if (!r.Float(f)) return false;
  }
  if (!r.Word(count) || !r.Has(count, 4)) return false;
  out.samplers.assign(count, Sampler{});
  for (Sampler& s : out.samplers) {
    if (!r.String(s.name) || !r.String(s.glslName) || !r.Word(s.stage) || !r.Word(s.type))
      return false;
    if (s.stage >= kMaxSamplers || (s.type != 2 && s.type != 3)) return false;
  }
  return r.AtEnd();
}

}  // namespace shaderblob
