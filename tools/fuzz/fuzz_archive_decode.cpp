// Fuzz target: the first 4 bytes are a filter id (little-endian), the rest one packed
// block, decoded through GRZDecodeBlock; the whole result must be readable. The block is then
// decoded again, given up to GRZDecodeOwnedBlock and cut short: that must give exactly the
// first bytes of the whole result.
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
  // A cut that falls anywhere, inside a delta word too.
  const uint64_t maxSize = n / 2 + (size & 7);
  GRZBlock owned;
  owned.size = block.size;
  owned.data = static_cast<uint8_t*>(malloc(bytes.size() ? bytes.size() : 1));
  if (owned.data) {
    if (!bytes.empty()) memcpy(owned.data, bytes.data(), bytes.size());
    uint32_t cutSize = 0;
    uint8_t* cut = static_cast<uint8_t*>(GRZDecodeOwnedBlock(&owned, id, &cutSize, maxSize));
    const uint64_t want = maxSize < n ? maxSize : n;
    // A zlib stream that breaks after the cut decodes when cut; nothing else may differ.
    if (out && (!cut || cutSize != want || (want && memcmp(cut, out, size_t(want)) != 0))) abort();
    free(cut);
    free(owned.data);
  }
  free(out);
  return 0;
}
