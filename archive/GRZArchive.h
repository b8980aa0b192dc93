// The data archive: mounting archive files (stand-alone, or appended to another file and
// found through its trailer) and serving their entries by exact, byte-for-byte name.
//
// File format, little-endian, every offset relative to B, the position of the header:
//   header    at B:             "GRZ3", u32 dirOffset, u32 dirSize (read as signed)
//   directory at B + dirOffset: u32 dirFilterId, u32 packedLength, packed bytes
//   entry     at B + offset:    u32 packedLength, packed bytes
//   trailer   (optional) last 8 bytes of the file: u32 archiveSize (= file length - B), "3GRZ"
//   decoded directory: records of u32 size, u32 offset, u32 filterId, u16 nameLength, name
// Packed bytes are decoded by the filter chain of their id (GRZResourceFilter.h).
//
// Archives of 2 GB and more are not supported. Entries are decoded whole on every read and
// never cached; no file stays open between calls. Not thread-safe (the player has one
// thread). Name matching is exact here; the forgiving lookup is only for disk files.
#pragma once

#include <cstdint>
#include <cstdio>

// One mounted archive file.
struct GRZArchiveFile {
  char* path = nullptr;     // owned copy of the path given to Mount
  int64_t baseOffset = 0;   // B of that file
  GRZArchiveFile* next = nullptr;
};

// One distinct entry name; the last record read for a name is the one served.
struct GRZEntry {
  char* name = nullptr;     // owned, zero-terminated; a stored name ends at its first zero byte
  uint32_t nameLength = 0;  // bytes of name before its first zero
  uint32_t filterId = 0;
  uint32_t size = 0;        // decoded length from the directory
  uint32_t offset = 0;      // block position relative to B
  uint32_t nameHash = 0;    // GRZHashName(name)
  GRZArchiveFile* file = nullptr;  // not owned
  GRZEntry* next = nullptr;
};

// A packed block read from a file. data is malloc'd and owned; free with GRZFreeBlock.
struct GRZBlock {
  uint32_t size = 0;        // packedLength
  uint8_t* data = nullptr;
};

class GRZArchive {
public:
  GRZArchive() = default;
  ~GRZArchive();  // frees every file record and entry
  GRZArchive(const GRZArchive&) = delete;
  GRZArchive& operator=(const GRZArchive&) = delete;

  // Mounts the archive in the file at path: its header at startOffset, or else the one its
  // trailer points to. Returns 1 when the file was mounted (its entries added, replacing
  // entries of the same name in place), 0 when nothing was added and nothing changed: no
  // such regular file, no header at startOffset and no valid trailer, a size or offset past
  // the end of the file, an archive of 2 GB or more, or a directory that does not decode.
  // A directory whose records run past its decoded bytes keeps the records before that
  // point and names the file in one line on standard error.
  int Mount(const char* path, long startOffset);

  // Mount(path, 0).
  int Open(const char* path);

  // 1 when an entry of exactly that name exists, else 0. Reads no file.
  int Exists(const char* name);

  // The entry's decoded size from the directory; 0 when there is no such entry. Reads no
  // file.
  uint32_t GetSize(const char* name);

  // A new malloc'd buffer of GetSize(name) bytes holding the decoded entry (the caller
  // frees it); null when the entry is missing or cannot be read or decoded.
  void* GetData(const char* name);

  // Decodes the entry and copies min(size, max) bytes to buf (none when max <= 0); returns
  // the count copied, 0 when the entry is missing or cannot be read or decoded.
  int Read(const char* name, void* buf, int max);

  // Behind GetData and Read: *size = the directory size (0 when missing); returns a new
  // malloc'd buffer of exactly that many bytes, or null. An entry that decodes to fewer
  // bytes is zero-filled to its size, with one line on standard error; a longer one is cut
  // to its size, and its decoding stops there. The read holds the packed bytes and one
  // buffer of the entry's size, no more (a stored entry: that one buffer alone). Entries of 2 GB or more, and entries whose size is more than any filter
  // chain can decode from their packed bytes (GRZMaxDecodedSize), are not read.
  void* ReadEntry(const char* name, uint32_t* size);

  // The entry of exactly that name, or null.
  GRZEntry* Find(const char* name);

  GRZArchiveFile* files = nullptr;  // most recently mounted first
  GRZEntry* entries = nullptr;

private:
  GRZEntry* FindBytes(const char* name, uint32_t length, uint32_t hash);
};

// The one archive of the program: created, mounted and deleted by WinMain.
extern GRZArchive* g_archive;

// h = ((h << 21) + (h >> 11, arithmetic)) ^ c over the name's bytes, 32-bit wrapping.
uint32_t GRZHashName(const char* name);
uint32_t GRZHashName(const char* name, uint32_t length);

// True when the directory record at pos lies wholly inside the dirLength decoded bytes.
bool GRZRecordFits(const uint8_t* dir, uint64_t dirLength, int64_t pos);

// Reads the record at dir + *pos into a new entry (file unset) and advances *pos past it
// (14 + the stored nameLength bytes). The entry's name is the stored name up to its first
// zero byte, as a caller's C string would give it. Null, with *pos unchanged, when the record does not fit in
// dirLength bytes or memory runs out.
GRZEntry* GRZParseEntry(const uint8_t* dir, uint64_t dirLength, int64_t* pos);

// Reads the 32-bit packed length at fp's position and checks that that many bytes follow in
// the file; fp is left at the first of them. False, and 0, when they do not.
bool GRZReadBlockLength(FILE* fp, uint32_t* packedLength);
// Reads a block (u32 packedLength, then that many bytes) at the file's current position.
// Null when the length runs past the end of the file, fewer bytes can be read, or memory
// runs out. Free the result with GRZFreeBlock.
GRZBlock* GRZReadBlock(FILE* fp);
void GRZFreeBlock(GRZBlock* block);

// Frees an entry and its name.
void GRZFreeEntry(GRZEntry* entry);
