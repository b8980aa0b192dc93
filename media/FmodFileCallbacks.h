// The five file callbacks through which the sound layer reads music: each goes to the
// resource streams, so a music file is a loose file on disk or, failing that, an archive
// entry. The handle is the ResHandle pointer itself (pointer-sized, never cut down).
//
// Threads: the sound layer calls open and close on the program's thread and read, seek and
// tell on its audio thread; each call works only on the one handle it is given, which
// nothing else touches, so none takes a lock.
#pragma once

// ResOpen(name): the new handle, or 0 when the resource exists neither on disk nor in the
// archive.
void* FmodFileOpen(const char* name);
// ResClose(handle).
void FmodFileClose(void* handle);
// ResRead(buffer, 1, size, handle): the bytes copied, fewer than size (down to 0) at the end.
int FmodFileRead(void* buffer, int size, void* handle);
// ResSeek(handle, pos, mode), mode 0 from the start, 1 from the current position, 2 from the
// end; the stream clamps the position to its data and reports success (0).
int FmodFileSeek(void* handle, int pos, signed char mode);
// ResTell(handle).
int FmodFileTell(void* handle);
