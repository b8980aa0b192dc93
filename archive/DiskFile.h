// Finding and reading loose files on disk, the one lookup that every loader's disk read
// goes through (resource streams, the script reader, the Flash movie and texture frame-list
// tests). Content made on Windows names files with '\' and in any letter case, so a name
// that is not found as given is tried once with every '\' read as '/', and then by matching
// each path component without regard to ASCII letter case. Archive names are not affected:
// they always match byte for byte (GRZArchive.h).
//
// Only regular files count: a directory, FIFO or device is no file, and nothing here ever
// blocks on one. Relative names are taken against the current directory.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// Opens path, exactly as given, for reading bytes when it is a regular file; null otherwise.
FILE* OpenRegularFile(const char* path);

// The disk lookup. Returns true and sets *found to the path of a regular file for name:
// name itself; else name with every '\' as '/'; else that path with each component matched
// case-insensitively (ASCII letters only) in its directory: an exact component first, then
// the first match in byte order (a directory for inner components, a regular file for the
// last). False when none is found.
bool FindDiskFile(const char* name, std::string* found);

// Reads the file that FindDiskFile finds for name, whole. Returns a new malloc'd buffer of
// *size bytes followed by one zero byte (so text can be parsed in place), which the caller
// frees; null (and *size 0) when there is no such file, it is 2 GB or larger, or it cannot
// be read whole.
uint8_t* ReadDiskFile(const char* name, uint32_t* size);
