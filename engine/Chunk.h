// Chunk: the reader of one chunk of a scene file: its 12-byte header (type, version, id,
// payload size) and a private copy of its payload, read field by field from a read position.
//
// Every read is checked: a header or payload that does not fit in the file, or a field that
// does not fit in what is left of the payload, ends the program with the box
// "Corrupt chunk in file <name>!" (caption "Error"). Nothing here knows what the fields mean.
#pragma once

#include <atlstr.h>

#include <cstdint>
#include <string>
#include <vector>

class Chunk {
 public:
  // Reads the header at cursor (which must lie in [cursor, end)), copies the payload, moves
  // cursor past it and starts reading at payload byte 0. fileName names the file in messages.
  void Read(const uint8_t*& cursor, const uint8_t* end, const std::string& fileName);

  uint8_t ReadU8();
  uint16_t ReadU16();
  uint32_t ReadU32();
  int32_t ReadI32() { return static_cast<int32_t>(ReadU32()); }
  float ReadFloat();
  // u16 length, then that many bytes.
  CString ReadString();
  // One byte; 255 is followed by the u32 delta itself.
  uint32_t ReadDelta();
  void Skip(uint64_t bytes);

  // Bytes of the payload not read yet.
  uint64_t Left() const { return uint64_t(size) - pos; }
  // Ends the program as corrupt unless at least `bytes` are left (64-bit: counts times record
  // sizes are checked before anything is allocated).
  void Need(uint64_t bytes) const;
  [[noreturn]] void Corrupt() const;

  std::vector<uint8_t> data;
  uint32_t size = 0;
  uint32_t pos = 0;
  uint16_t type = 0;
  uint16_t version = 0;
  uint32_t id = 0;
  std::string fileName;
};
