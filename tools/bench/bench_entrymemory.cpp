// Peak memory while loading one archive entry, each load in a child process of its own: a
// script that inflates to 2000 MiB from 2 MB of packed bytes, through Scripter::Load; a stored
// 256 MiB entry and a 1 MiB entry whose zlib stream holds 256 MiB, through ResOpen. The
// figure is the child's peak resident set above what it held just before the load, beside
// the entry's decoded size: a load should cost that size and little more.
#include <OffscreenDevice.h>
#include <d3d9.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "archive/GRZArchive.h"
#include "archive/ResourceStream.h"
#include "script/Scripter.h"
#include "tools/archivewriter/ArchiveWriter.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The zlib filter's packed form of head followed by fill bytes up to size bytes in all, with
// storedLength in front; deflated in pieces, so the whole text is never in memory.
Bytes ZlibOf(const std::string& head, uint8_t fill, uint64_t size, uint32_t storedLength) {
  Bytes out = {uint8_t(storedLength), uint8_t(storedLength >> 8), uint8_t(storedLength >> 16),
               uint8_t(storedLength >> 24)};
  z_stream zs{};
  deflateInit(&zs, Z_DEFAULT_COMPRESSION);
  std::vector<uint8_t> piece(1 << 20, fill), buf(1 << 16);
  uint64_t left = size;
  bool first = true;
  int flush = Z_NO_FLUSH;
  while (flush != Z_FINISH) {
    size_t n = 0;
    if (first) {
      memcpy(piece.data(), head.data(), head.size());
      n = head.size();
      first = false;
    } else {
      memset(piece.data(), fill, piece.size());
      n = size_t(left < piece.size() ? left : piece.size());
    }
    left -= n;
    flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
    zs.next_in = piece.data();
    zs.avail_in = uInt(n);
    do {
      zs.next_out = buf.data();
      zs.avail_out = uInt(buf.size());
      deflate(&zs, flush);
      out.insert(out.end(), buf.data(), buf.data() + (buf.size() - zs.avail_out));
    } while (zs.avail_out == 0);
  }
  deflateEnd(&zs);
  return out;
}

// n bytes of noise, zlib-packed at the fastest level: the stream is as large as the data.
Bytes ZlibOfNoise(uint64_t n) {
  Bytes data(n);
  uint32_t x = 1;
  for (auto& b : data) {
    x = x * 1664525u + 1013904223u;
    b = uint8_t(x >> 24);
  }
  uLongf packedSize = compressBound(uLong(n));
  Bytes out(4 + packedSize);
  if (compress2(out.data() + 4, &packedSize, data.data(), uLong(n), 1) != Z_OK) return Bytes();
  out.resize(4 + packedSize);
  for (int i = 0; i < 4; ++i) out[i] = uint8_t(n >> (8 * i));
  return out;
}

long RssKiB() {
  FILE* f = fopen("/proc/self/status", "r");
  if (!f) return 0;
  char line[256];
  long kib = 0;
  while (fgets(line, sizeof line, f))
    if (strncmp(line, "VmRSS:", 6) == 0) kib = strtol(line + 6, nullptr, 10);
  fclose(f);
  return kib;
}

// Runs prepare, then load, in a child; prints the row with the child's peak above its
// resident set after prepare.
void Measure(const char* row, uint64_t decodedSize, const std::function<void()>& prepare,
             const std::function<std::string()>& load) {
  fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    prepare();
    const long before = RssKiB();
    const std::string detail = load();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    printf("BENCH %s | %.1f MiB | decoded size %.1f MiB; %s\n", row, double(usage.ru_maxrss - before) / 1024.0,
           double(decodedSize) / (1 << 20), detail.c_str());
    fflush(stdout);
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) printf("BENCH %s | failed | status %d\n", row, status);
}

}  // namespace

int main() {
  const std::string path = "/tmp/bench_entrymemory_" + std::to_string(getpid()) + ".grz";
  constexpr uint64_t kScriptSize = 2000ull << 20;
  constexpr uint64_t kBig = 256ull << 20;
  {
    ArchiveWriter w;
    const std::string head = "wait 1\nwait 2\n";
    w.AddPackedEntry("demo.qsx", uint32_t(kScriptSize), 1, ZlibOf(head, '\n', kScriptSize, uint32_t(kScriptSize)));
    w.AddPackedEntry("stored.bin", uint32_t(kBig), 0, Bytes(kBig, 'x'));
    w.AddPackedEntry("short.bin", 1 << 20, 1, ZlibOf("", 'y', kBig, uint32_t(kBig)));
    w.AddPackedEntry("noise.bin", uint32_t(kBig), 1, ZlibOfNoise(kBig));
    std::string error;
    if (!w.WriteFile(path, false, &error)) {
      fprintf(stderr, "bench_entrymemory: %s\n", error.c_str());
      return 1;
    }
  }
  GRZArchive archive;
  if (!archive.Open(path.c_str())) return 1;
  g_archive = &archive;
  // A scratch directory without loose files, so every name comes from the archive.
  char dir[] = "/tmp/bench_entrymemory_XXXXXX";
  if (!mkdtemp(dir) || chdir(dir) != 0) return 1;

  IDirect3DDevice9* device = nullptr;
  Scripter* scripter = nullptr;
  Measure(
      "entry load peak: 2000 MiB zlib script (2 MB packed) through Scripter::Load", kScriptSize,
      [&] {
        if (CreateOffscreenDevice9(800, 600, &device) < 0) _exit(2);
        scripter = new Scripter(device, 800, 600);
      },
      [&] {
        scripter->Load("demo.qsx", 0.0f);
        return std::to_string(scripter->items.size()) + " items";
      });
  const std::pair<const char*, const char*> entries[] = {
      {"stored.bin", "entry load peak: stored 256 MiB entry through ResOpen"},
      {"short.bin", "entry load peak: 1 MiB entry whose zlib stream holds 256 MiB, through ResOpen"},
      {"noise.bin", "entry load peak: 256 MiB zlib entry that does not compress, through ResOpen"},
  };
  for (const auto& [name, row] : entries) {
    Measure(row, archive.GetSize(name), [] {},
            [&] {
              ResHandle* h = ResOpen(name);
              const std::string detail = h ? std::to_string(h->size) + " bytes held" : "not opened";
              ResClose(h);
              return detail;
            });
  }
  g_archive = nullptr;
  FILE* f = fopen(path.c_str(), "rb");
  if (f && fseek(f, 0, SEEK_END) == 0) printf("bench_entrymemory: the archive holds %.1f MB\n", ftell(f) / 1e6);
  if (f) fclose(f);
  remove(path.c_str());
  rmdir(dir);
  return 0;
}
