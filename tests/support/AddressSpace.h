// The size of the calling process's address space, for tests that run a load in a child
// with an address-space limit (setrlimit RLIMIT_AS) a little above what it needs.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>

// The process's address space now, from /proc/self/statm, in bytes; 0 when unknown.
inline uint64_t AddressSpaceBytes() {
  FILE* f = fopen("/proc/self/statm", "r");
  unsigned long pages = 0;
  if (f) {
    if (fscanf(f, "%lu", &pages) != 1) pages = 0;
    fclose(f);
  }
  return uint64_t(pages) * uint64_t(sysconf(_SC_PAGESIZE));
}
