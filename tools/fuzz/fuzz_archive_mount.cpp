// Fuzz target: the input is an archive file. It is mounted, and every entry it lists is
// read through ReadEntry and Read; nothing may crash, hang or touch memory out of bounds.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "archive/GRZArchive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const int fd = memfd_create("fuzz-archive", 0);
  if (fd < 0) abort();
  if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != ssize_t(size)) abort();
  static const std::string path = "/proc/self/fd/" + std::to_string(fd);
  GRZArchive archive;
  if (!archive.Open(path.c_str())) return 0;
  std::vector<uint8_t> buf;
  for (GRZEntry* e = archive.entries; e; e = e->next) {
    uint32_t n = 0;
    void* p = archive.ReadEntry(e->name, &n);
    if (p && n) {
      volatile uint8_t last = static_cast<uint8_t*>(p)[n - 1];
      (void)last;
    }
    free(p);
    if (e->size <= (1u << 16)) {
      buf.assign(e->size, 0);
      archive.Read(e->name, buf.data(), int(e->size));
    }
  }
  return 0;
}
