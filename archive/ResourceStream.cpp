/*
 * Serves a named resource from memory: ResOpen loads it whole, and the other calls only move pos
 * or copy from that buffer. The handle owns the bytes until ResClose frees them or ResTake hands
 * them over, and either call ends the handle.
 */
#include "archive/ResourceStream.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "archive/DiskFile.h"
#include "archive/GRZArchive.h"

ResHandle* ResOpen(const char* name) {
  if (!name) return nullptr;
  uint32_t size = 0;
  uint8_t* data = ReadDiskFile(name, &size);
  if (!data && g_archive && g_archive->Exists(name)) {
    size = g_archive->GetSize(name);
    data = static_cast<uint8_t*>(g_archive->GetData(name));
  }
  if (!data) return nullptr;
  // pos and size are signed 32-bit, so a larger resource is refused.
  if (size > uint32_t(INT32_MAX)) {
    free(data);
    return nullptr;
  }
  ResHandle* h = new (std::nothrow) ResHandle;
  if (!h) {
    free(data);
    return nullptr;
  }
  h->data = data;
  h->size = int32_t(size);
  h->pos = 0;
  return h;
}

int ResSeek(ResHandle* h, int32_t offset, int whence) {
  if (!h) return 1;
  // Held in 64 bits so that adding offset cannot overflow before the clamp.
  int64_t pos = h->pos;
  if (whence == 0) pos = offset;
  else if (whence == 1) pos = int64_t(h->pos) + offset;
  else if (whence == 2) pos = int64_t(h->size) + offset;
  if (pos > h->size) pos = h->size;
  if (pos < 0) pos = 0;
  h->pos = int32_t(pos);
  return 0;
}

int32_t ResTell(ResHandle* h) {
  return h ? h->pos : -1;
}

int ResRead(void* buf, int elemSize, int count, ResHandle* h) {
  if (!h || elemSize < 1 || count < 0) return 0;
  int64_t n = int64_t(elemSize) * count;
  if (n > int64_t(h->size) - h->pos) n = int64_t(h->size) - h->pos;
  if (n > 0) memcpy(buf, h->data + h->pos, size_t(n));
  h->pos = int32_t(h->pos + n);
  // With 10 bytes left, 3 elements of 4 bytes copy all 10, advance pos by 10 and return 2.
  return int(n / elemSize);
}

uint8_t* ResTake(ResHandle* h, uint32_t* size) {
  *size = 0;
  if (!h) return nullptr;
  uint8_t* data = h->data;
  *size = uint32_t(h->size);
  delete h;
  return data;
}

int ResClose(ResHandle* h) {
  if (!h) return -1;
  free(h->data);
  delete h;
  return 0;
}
