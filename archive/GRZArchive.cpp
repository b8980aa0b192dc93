#include "archive/GRZArchive.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "archive/DiskFile.h"
#include "archive/GRZResourceFilter.h"

GRZArchive* g_archive = nullptr;

namespace {

// Archive positions are 32-bit values in the file; anything from 2 GB on is refused so that
// every position and size also fits the signed 32-bit fields of the resource streams.
constexpr int64_t kMaxArchiveSize = int64_t(1) << 31;
constexpr uint32_t kRecordFixedBytes = 14;

uint32_t LoadU32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

int64_t FileLength(FILE* fp) {
  if (fseeko(fp, 0, SEEK_END) != 0) return -1;
  return int64_t(ftello(fp));
}

// Reads exactly n bytes at pos; false when any of them lies outside the file.
bool ReadAt(FILE* fp, int64_t fileLength, int64_t pos, void* buf, size_t n) {
  if (pos < 0 || pos > fileLength || int64_t(n) > fileLength - pos) return false;
  if (fseeko(fp, off_t(pos), SEEK_SET) != 0) return false;
  return fread(buf, 1, n, fp) == n;
}

bool ReadU32At(FILE* fp, int64_t fileLength, int64_t pos, uint32_t* value) {
  uint8_t b[4];
  if (!ReadAt(fp, fileLength, pos, b, 4)) return false;
  *value = LoadU32(b);
  return true;
}

// The bytes of one block, read on from the file's position.
class FileSource : public GRZByteSource {
public:
  explicit FileSource(FILE* fp) : fp_(fp) {}
  bool Read(uint8_t* buf, size_t n) override { return fread(buf, 1, n, fp_) == n; }

private:
  FILE* fp_;
};

char* CopyText(const char* s, size_t n) {
  char* copy = static_cast<char*>(malloc(n + 1));
  if (!copy) return nullptr;
  memcpy(copy, s, n);
  copy[n] = 0;
  return copy;
}

// Finds B and reads the directory block. Null when the file is not a usable archive.
GRZBlock* ReadDirectory(FILE* fp, long startOffset, int64_t* base, uint32_t* dirSize,
                        uint32_t* dirFilterId) {
  const int64_t length = FileLength(fp);
  if (length < 0) return nullptr;
  uint8_t magic[4];
  int64_t b = -1;
  if (startOffset >= 0 && ReadAt(fp, length, startOffset, magic, 4) && memcmp(magic, "GRZ3", 4) == 0) {
    b = startOffset;
  } else {
    uint8_t trailer[8];
    if (!ReadAt(fp, length, length - 8, trailer, 8) || memcmp(trailer + 4, "3GRZ", 4) != 0)
      return nullptr;
    const int64_t archiveSize = LoadU32(trailer);
    if (archiveSize > length) return nullptr;
    b = length - archiveSize;
    if (!ReadAt(fp, length, b, magic, 4) || memcmp(magic, "GRZ3", 4) != 0) return nullptr;
  }
  if (length - b >= kMaxArchiveSize) return nullptr;
  uint32_t dirOffset = 0;
  if (!ReadU32At(fp, length, b + 4, &dirOffset) || !ReadU32At(fp, length, b + 8, dirSize))
    return nullptr;
  if (!ReadU32At(fp, length, b + dirOffset, dirFilterId)) return nullptr;
  GRZBlock* block = GRZReadBlock(fp);  // the position is just after dirFilterId
  if (block) *base = b;
  return block;
}

}  // namespace

uint32_t GRZHashName(const char* name, uint32_t length) {
  uint32_t h = 0;
  for (uint32_t i = 0; i < length; ++i) {
    // The right shift copies the sign bit: h is taken as signed (well-defined since C++20).
    const uint32_t right = uint32_t(int32_t(h) >> 11);
    h = ((h << 21) + right) ^ uint8_t(name[i]);
  }
  return h;
}

uint32_t GRZHashName(const char* name) {
  return name ? GRZHashName(name, uint32_t(strlen(name))) : 0;
}

bool GRZRecordFits(const uint8_t* dir, uint64_t dirLength, int64_t pos) {
  if (pos < 0 || uint64_t(pos) + kRecordFixedBytes > dirLength) return false;
  const uint32_t nameLength = uint32_t(dir[pos + 12]) | uint32_t(dir[pos + 13]) << 8;
  return uint64_t(pos) + kRecordFixedBytes + nameLength <= dirLength;
}

GRZEntry* GRZParseEntry(const uint8_t* dir, uint64_t dirLength, int64_t* pos) {
  if (!GRZRecordFits(dir, dirLength, *pos)) return nullptr;
  const uint8_t* r = dir + *pos;
  GRZEntry* e = new (std::nothrow) GRZEntry;
  if (!e) return nullptr;
  e->size = LoadU32(r);
  e->offset = LoadU32(r + 4);
  e->filterId = LoadU32(r + 8);
  const uint32_t storedLength = uint32_t(r[12]) | uint32_t(r[13]) << 8;
  e->name = CopyText(reinterpret_cast<const char*>(r + kRecordFixedBytes), storedLength);
  if (!e->name) {
    delete e;
    return nullptr;
  }
  // The name is what a caller can ask for: a C string, so the bytes up to the first zero.
  // The hash and the match both see only those; the record still takes its stored length.
  e->nameLength = uint32_t(strlen(e->name));
  e->nameHash = GRZHashName(e->name, e->nameLength);
  *pos += kRecordFixedBytes + storedLength;
  return e;
}

bool GRZReadBlockLength(FILE* fp, uint32_t* packedLength) {
  *packedLength = 0;
  if (!fp) return false;
  const int64_t here = ftello(fp);
  if (here < 0) return false;
  const int64_t length = FileLength(fp);
  uint32_t n = 0;
  if (length < 0 || !ReadU32At(fp, length, here, &n)) return false;
  if (int64_t(n) > length - here - 4) return false;
  *packedLength = n;
  return true;
}

GRZBlock* GRZReadBlock(FILE* fp) {
  uint32_t packedLength = 0;
  if (!GRZReadBlockLength(fp, &packedLength)) return nullptr;
  GRZBlock* block = new (std::nothrow) GRZBlock;
  if (!block) return nullptr;
  block->size = packedLength;
  block->data = static_cast<uint8_t*>(malloc(packedLength ? packedLength : 1));
  if (!block->data || fread(block->data, 1, packedLength, fp) != packedLength) {
    GRZFreeBlock(block);
    return nullptr;
  }
  return block;
}

void GRZFreeBlock(GRZBlock* block) {
  if (!block) return;
  free(block->data);
  delete block;
}

void GRZFreeEntry(GRZEntry* entry) {
  if (!entry) return;
  free(entry->name);
  delete entry;
}

GRZArchive::~GRZArchive() {
  while (entries) {
    GRZEntry* next = entries->next;
    GRZFreeEntry(entries);
    entries = next;
  }
  while (files) {
    GRZArchiveFile* next = files->next;
    free(files->path);
    delete files;
    files = next;
  }
}

int GRZArchive::Mount(const char* path, long startOffset) {
  if (!path) return 0;
  FILE* fp = OpenRegularFile(path);
  if (!fp) return 0;
  int64_t base = 0;
  uint32_t dirSizeField = 0, dirFilterId = 0;
  GRZBlock* block = ReadDirectory(fp, startOffset, &base, &dirSizeField, &dirFilterId);
  fclose(fp);
  if (!block) return 0;
  // Records are read while they start below dirSize; the last one may run on past it by its
  // own length at most, and nothing after that is ever looked at.
  const int64_t dirSize = int32_t(dirSizeField);  // a negative count reads no record
  const uint64_t dirLimit = uint64_t(dirSize > 0 ? dirSize : 0) + kRecordFixedBytes + 0xFFFF;
  uint32_t dirLength = 0;
  uint8_t* dir = static_cast<uint8_t*>(GRZDecodeOwnedBlock(block, dirFilterId, &dirLength, dirLimit));
  GRZFreeBlock(block);
  if (!dir) return 0;

  GRZArchiveFile* file = new (std::nothrow) GRZArchiveFile;
  char* pathCopy = CopyText(path, strlen(path));
  if (!file || !pathCopy) {
    delete file;
    free(pathCopy);
    free(dir);
    return 0;
  }
  file->path = pathCopy;
  file->baseOffset = base;
  file->next = files;
  files = file;

  int64_t pos = 0;
  while (pos < dirSize) {
    if (!GRZRecordFits(dir, dirLength, pos)) {
      fprintf(stderr, "Archive %s: its directory ends inside a record; the entries after it are ignored\n",
              path);
      break;
    }
    GRZEntry* e = GRZParseEntry(dir, dirLength, &pos);
    if (!e) break;  // out of memory: keep what was read
    e->file = file;
    if (GRZEntry* old = FindBytes(e->name, e->nameLength, e->nameHash)) {
      old->file = e->file;
      old->size = e->size;
      old->offset = e->offset;
      old->filterId = e->filterId;
      old->nameHash = e->nameHash;
      GRZFreeEntry(e);
    } else {
      e->next = entries;
      entries = e;
    }
  }
  free(dir);
  return 1;
}

int GRZArchive::Open(const char* path) {
  return Mount(path, 0);
}

GRZEntry* GRZArchive::FindBytes(const char* name, uint32_t length, uint32_t hash) {
  for (GRZEntry* e = entries; e; e = e->next)
    if (e->nameHash == hash && e->nameLength == length && memcmp(e->name, name, length) == 0) return e;
  return nullptr;
}

GRZEntry* GRZArchive::Find(const char* name) {
  if (!name) return nullptr;
  const uint32_t length = uint32_t(strlen(name));
  return FindBytes(name, length, GRZHashName(name, length));
}

int GRZArchive::Exists(const char* name) {
  return Find(name) ? 1 : 0;
}

uint32_t GRZArchive::GetSize(const char* name) {
  const GRZEntry* e = Find(name);
  return e ? e->size : 0;
}

void* GRZArchive::ReadEntry(const char* name, uint32_t* size) {
  *size = 0;
  const GRZEntry* e = Find(name);
  if (!e) return nullptr;
  *size = e->size;
  if (int64_t(e->size) >= kMaxArchiveSize) {
    fprintf(stderr, "Archive %s: entry %s is too large to read\n", e->file->path, e->name);
    return nullptr;
  }
  FILE* fp = OpenRegularFile(e->file->path);
  if (!fp) return nullptr;
  const int64_t pos = e->file->baseOffset + int64_t(e->offset);
  uint32_t packed = 0;
  if (fseeko(fp, off_t(pos), SEEK_SET) != 0 || !GRZReadBlockLength(fp, &packed)) {
    fclose(fp);
    return nullptr;
  }
  // A size that no filter chain could reach from the packed bytes is not zero-filled: the
  // directory cannot be right, and honouring it would let a tiny entry claim 2 GB.
  if (uint64_t(e->size) > GRZMaxDecodedSize(packed)) {
    fprintf(stderr, "Archive %s: entry %s claims %u bytes, more than its %u packed bytes can hold\n",
            e->file->path, e->name, e->size, packed);
    fclose(fp);
    return nullptr;
  }
  // The decode stops at the recorded size, a stored entry is decoded in the buffer it was
  // read into, and a zlib entry is inflated from the file through a small window: the entry
  // is held once, at its own size.
  FileSource src(fp);
  uint32_t decoded = 0;
  uint8_t* data = static_cast<uint8_t*>(GRZDecodeSourceBlock(src, packed, e->filterId, &decoded, e->size));
  fclose(fp);
  if (!data) return nullptr;
  if (decoded < e->size) {
    // Grown where it lies where the allocator can (a large block is remapped, not copied).
    uint8_t* grown = static_cast<uint8_t*>(realloc(data, e->size));
    if (!grown) {
      free(data);
      return nullptr;
    }
    memset(grown + decoded, 0, e->size - decoded);
    data = grown;
    fprintf(stderr, "Archive %s: entry %s decodes to %u bytes instead of %u; the rest reads as zero\n",
            e->file->path, e->name, decoded, e->size);
  }
  return data;
}

void* GRZArchive::GetData(const char* name) {
  uint32_t size = 0;
  return ReadEntry(name, &size);
}

int GRZArchive::Read(const char* name, void* buf, int max) {
  uint32_t size = 0;
  void* data = ReadEntry(name, &size);
  if (!data) return 0;
  const uint32_t n = max <= 0 ? 0 : (size < uint32_t(max) ? size : uint32_t(max));
  if (n) memcpy(buf, data, n);
  free(data);
  return int(n);
}
