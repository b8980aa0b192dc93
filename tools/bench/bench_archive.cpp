// Archive decoding speed: a 64 MB zlib entry and a 64 MB delta entry through their filter
// chains, beside zlib's own uncompress and a plain copy of the same bytes in the same run,
// and a whole entry read through a mounted archive file. Figures are MB/s of decoded
// output, the best of several runs.
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "archive/GRZArchive.h"
#include "archive/GRZResourceFilter.h"
#include "tools/archivewriter/ArchiveWriter.h"

namespace {

constexpr size_t kSize = 64u << 20;
constexpr int kRuns = 5;

// Content-like data: 16-bit samples of a slow wave with noise (what delta coding is for),
// interleaved with runs of text, so zlib has real work and a realistic ratio.
std::vector<uint8_t> MakeData() {
  std::vector<uint8_t> d(kSize);
  uint32_t s = 12345;
  int16_t v = 0;
  for (size_t i = 0; i + 1 < kSize; i += 2) {
    s = s * 1664525u + 1013904223u;
    if ((i >> 12) % 4 == 3) {
      static const char text[] = "loadscene intro.grs intro\nplayscene intro 1.0\nwait 2000\n";
      d[i] = uint8_t(text[i % (sizeof text - 1)]);
      d[i + 1] = uint8_t(text[(i + 1) % (sizeof text - 1)]);
      continue;
    }
    v = int16_t(v + int((s >> 28) & 7) - 3);
    d[i] = uint8_t(v);
    d[i + 1] = uint8_t(uint16_t(v) >> 8);
  }
  return d;
}

double BestMBs(const std::function<void()>& run) {
  double best = 1e30;
  for (int i = 0; i < kRuns; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    run();
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (s < best) best = s;
  }
  return double(kSize) / (1 << 20) / best;
}

void* DecodeChain(const std::vector<uint8_t>& packed, uint32_t id) {
  GRZBlock block;
  block.size = uint32_t(packed.size());
  block.data = const_cast<uint8_t*>(packed.data());
  uint32_t n = 0;
  void* out = GRZDecodeBlock(&block, id, &n);
  if (!out || n != kSize) {
    fprintf(stderr, "bench_archive: decoding 0x%x failed\n", id);
    exit(1);
  }
  return out;
}

}  // namespace

int main() {
  const std::vector<uint8_t> data = MakeData();
  std::vector<uint8_t> zlibPacked, deltaPacked, bothPacked;
  if (!GRZEncodeBlock(data, 1, &zlibPacked) || !GRZEncodeBlock(data, 0x20000, &deltaPacked) ||
      !GRZEncodeBlock(data, 0x20001, &bothPacked)) {
    fprintf(stderr, "bench_archive: packing failed\n");
    return 1;
  }
  printf("bench_archive: %zu MB entries; zlib packs to %.1f%%, delta16+zlib to %.1f%%\n", kSize >> 20,
         100.0 * zlibPacked.size() / kSize, 100.0 * bothPacked.size() / kSize);

  // The copy any decoder must make: a fresh buffer, filled. volatile keeps the compiler from
  // dropping the unused copy.
  volatile uint8_t sink = 0;
  const double copy = BestMBs([&] {
    uint8_t* p = static_cast<uint8_t*>(malloc(kSize));
    memcpy(p, data.data(), kSize);
    sink = sink + p[kSize / 2];
    free(p);
  });
  const double uncompressRaw = BestMBs([&] {
    void* p = malloc(kSize);
    uLongf n = kSize;
    if (uncompress(static_cast<Bytef*>(p), &n, zlibPacked.data() + 4, zlibPacked.size() - 4) != Z_OK) exit(1);
    free(p);
  });
  const double zlibChain = BestMBs([&] { free(DecodeChain(zlibPacked, 1)); });
  const double deltaChain = BestMBs([&] { free(DecodeChain(deltaPacked, 0x20000)); });
  const double bothChain = BestMBs([&] { free(DecodeChain(bothPacked, 0x20001)); });

  // The whole read path: mount a file, then read the entry (file read, decode, size check).
  ArchiveWriter w;
  w.AddPackedEntry("big.bin", uint32_t(kSize), 1, zlibPacked);
  const std::string path = "/tmp/bench_archive_" + std::to_string(getpid()) + ".grz";
  std::string error;
  if (!w.WriteFile(path, false, &error)) {
    fprintf(stderr, "bench_archive: %s\n", error.c_str());
    return 1;
  }
  GRZArchive archive;
  if (!archive.Open(path.c_str())) return 1;
  const double entryRead = BestMBs([&] { free(archive.GetData("big.bin")); });
  remove(path.c_str());

  printf("BENCH archive decode: zlib chain (id 1), 64 MB | %.0f MB/s | raw zlib uncompress %.0f MB/s; "
         "%.2fx its time\n", zlibChain, uncompressRaw, uncompressRaw / zlibChain);
  printf("BENCH archive decode: delta16 chain (id 0x20000) | %.0f MB/s | memcpy %.0f MB/s; %.2fx its time\n",
         deltaChain, copy, copy / deltaChain);
  printf("BENCH archive decode: zlib + delta16 chain (id 0x20001) | %.0f MB/s | raw zlib uncompress %.0f MB/s\n",
         bothChain, uncompressRaw);
  printf("BENCH archive decode: GetData of a zlib entry on disk | %.0f MB/s | raw zlib uncompress %.0f MB/s\n",
         entryRead, uncompressRaw);
  return 0;
}
