// Resource streams: the one way the content loaders (images, frame sequences, music, scene
// files, textures) read a named resource. A resource is looked for as a loose file on disk
// first (through FindDiskFile, so '\' and letter case are forgiven), then as an entry of
// g_archive; it is read whole into memory at open and then read, sought and told like a C
// stream, without further system calls. The script reader and the Flash player have their
// own search orders and do not use these.
//
// Not thread-safe; a handle is used by one caller at a time (FMOD's callbacks use only the
// handles they opened).
#pragma once

#include <cstdint>

// One open resource, owned by whoever opened it until ResClose. 0 <= pos <= size always.
struct ResHandle {
  uint8_t* data = nullptr;  // owned, malloc'd
  int32_t pos = 0;
  int32_t size = 0;
};

// A new handle at position 0, or null when name is neither a regular disk file that can be
// read whole nor an entry of g_archive that decodes.
ResHandle* ResOpen(const char* name);

// whence 0 from the start, 1 from the current position, 2 from the end; any other whence
// leaves pos unchanged. The result is clamped to 0..size. Returns 0, or 1 for a null handle.
int ResSeek(ResHandle* h, int32_t offset, int whence);

// pos, or -1 for a null handle.
int32_t ResTell(ResHandle* h);

// Copies up to elemSize * count bytes (fewer at the end) to buf and advances pos by the
// bytes copied; returns the number of whole elements copied (a partial last element is
// copied but not counted). 0, with nothing changed, for a null handle, elemSize < 1 or
// count < 0.
int ResRead(void* buf, int elemSize, int count, ResHandle* h);

// Frees the handle and its bytes; 0, or -1 for a null handle.
int ResClose(ResHandle* h);

// Frees the handle but gives its bytes to the caller (malloc'd; release them with free()):
// the whole resource, wherever pos stood, with *size set to its length. For a loader that
// works on the bytes where they lie, so that a resource is never held twice. Null, with
// *size 0, for a null handle.
uint8_t* ResTake(ResHandle* h, uint32_t* size);
