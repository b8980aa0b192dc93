/*
 * Adapts the sound layer's untyped file callbacks to the resource streams: each forwards to one
 * stream call, casting the handle back to the ResHandle that FmodFileOpen returned.
 */
#include "media/FmodFileCallbacks.h"

#include "archive/ResourceStream.h"

void* FmodFileOpen(const char* name) { return ResOpen(name); }

void FmodFileClose(void* handle) { ResClose(static_cast<ResHandle*>(handle)); }

int FmodFileRead(void* buffer, int size, void* handle) {
  return ResRead(buffer, 1, size, static_cast<ResHandle*>(handle));
}

int FmodFileSeek(void* handle, int pos, signed char mode) {
  return ResSeek(static_cast<ResHandle*>(handle), pos, mode);
}

int FmodFileTell(void* handle) { return ResTell(static_cast<ResHandle*>(handle)); }
