// Fuzz target: the first 4 bytes are a filter id (little-endian), the rest one packed
// block, decoded through GRZDecodeBlock; the whole result must be readable.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "archive/GRZArchive.h"
#include "archive/GRZResourceFilter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  uint32_t id = 0;
  memcpy(&id, data, 4);
  // An exact-size copy, so ASan sees a read past the block's end.
  std::vector<uint8_t> bytes(data + 4, data + size);
  GRZBlock block;
  block.size = uint32_t(bytes.size());
  block.data = bytes.data();
  uint32_t n = 0;
  uint8_t* out = static_cast<uint8_t*>(GRZDecodeBlock(&block, id, &n));
  if (out && n) {
    volatile uint8_t last = out[n - 1];
    (void)last;
  }
  free(out);
  return 0;
}
