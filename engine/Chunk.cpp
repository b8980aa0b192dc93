/*
 * Read copies one chunk out of the file bytes, and the field readers then consume that copy
 * through pos, with Need checking the bytes left before each access. Multi-byte numbers are
 * assembled byte by byte as little-endian, so fields need no alignment.
 */
#include "engine/Chunk.h"

#include <cstring>

#include "base/FatalError.h"

namespace {

uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

void Chunk::Corrupt() const {
  const std::string text = "Corrupt chunk in file " + fileName + "!";
  FatalContentError(text.c_str(), "Error");
}

void Chunk::Read(const uint8_t*& cursor, const uint8_t* end, const std::string& name) {
  fileName = name;
  const uint64_t avail = uint64_t(end - cursor);
  if (avail < 12) Corrupt();
  type = uint16_t(cursor[0] | cursor[1] << 8);
  version = uint16_t(cursor[2] | cursor[3] << 8);
  id = Le32(cursor + 4);
  size = Le32(cursor + 8);
  // The subtraction cannot wrap, because the check above guarantees at least 12 bytes.
  if (uint64_t(size) > avail - 12) Corrupt();
  data.assign(cursor + 12, cursor + 12 + size);
  pos = 0;
  cursor += 12 + uint64_t(size);
}

void Chunk::Need(uint64_t bytes) const {
  if (bytes > Left()) Corrupt();
}

uint8_t Chunk::ReadU8() {
  Need(1);
  return data[pos++];
}

uint16_t Chunk::ReadU16() {
  Need(2);
  const uint16_t v = uint16_t(data[pos] | data[pos + 1] << 8);
  pos += 2;
  return v;
}

uint32_t Chunk::ReadU32() {
  Need(4);
  const uint32_t v = Le32(data.data() + pos);
  pos += 4;
  return v;
}

float Chunk::ReadFloat() {
  const uint32_t bits = ReadU32();
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

CString Chunk::ReadString() {
  const uint16_t n = ReadU16();
  Need(n);
  CString s(reinterpret_cast<const char*>(data.data() + pos), n);
  pos += n;
  return s;
}

uint32_t Chunk::ReadDelta() {
  const uint8_t d = ReadU8();
  // Bytes 0 to 254 are the delta itself; 255 followed by 16 0 0 0 gives 16.
  return d == 255 ? ReadU32() : d;
}

void Chunk::Skip(uint64_t bytes) {
  Need(bytes);
  // The cast loses nothing: Need has just bounded bytes by what is left of a 32-bit size.
  pos += uint32_t(bytes);
}
