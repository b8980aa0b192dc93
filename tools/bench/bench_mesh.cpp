// Mesh preparation: triangle adjacency, coincident-vertex grouping, face data and smoothed
// vertex data for meshes of 10 000, 100 000 and 1 000 000 vertices, each in a child process so
// that its peak memory is its own. Every vertex shares its position with one other vertex (as
// exported meshes duplicate vertices along seams) and the triangles index the buffer through
// its 16-bit indices. For 10 000 vertices the pairwise coincidence search is timed beside it.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "engine/IndexBuffer.h"
#include "engine/SceneGraph.h"
#include "engine/VertexBuffer.h"

namespace {

long PeakKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void Run(uint32_t n) {
  const long baseKiB = PeakKiB();
  SceneGraph scene(nullptr);
  VertexBuffer* vb = new VertexBuffer(0, &scene);
  IndexBuffer* ib = new IndexBuffer(1, &scene);
  vb->Resize(n);
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t p = i / 2;
    MeshVertex& v = vb->vertices[i];
    v.position[0] = static_cast<float>(p % 1000);
    v.position[1] = static_cast<float>(p / 1000);
    v.position[2] = static_cast<float>((p * 7) % 13) * 0.1f;
    v.uv1[0] = v.position[0] * 0.01f;
    v.uv1[1] = v.position[1] * 0.01f;
  }
  const uint32_t triangles = n / 3;
  ib->triangleCount = triangles;
  ib->indices.resize(3 * static_cast<size_t>(triangles));
  for (size_t k = 0; k < ib->indices.size(); ++k) {
    // Neighbouring vertices, wrapped into the 16-bit range.
    const size_t t = k / 3, c = k % 3;
    ib->indices[k] = static_cast<uint16_t>((t + c * 2 + (c == 2 ? 1 : 0)) & 0xFFFF);
  }
  const auto start = std::chrono::steady_clock::now();
  vb->BuildAdjacency(ib);
  const double adjacency = Seconds(start);
  const auto derive = std::chrono::steady_clock::now();
  vb->ComputeFaceData();
  vb->SmoothVertexData();
  const double smoothing = Seconds(derive);
  std::printf("BENCH mesh preparation, %u vertices | %.2f ms | adjacency and grouping %.2f ms, "
              "face and vertex data %.2f ms; peak %.1f MiB (+%.1f MiB)\n",
              n, (adjacency + smoothing) * 1e3, adjacency * 1e3, smoothing * 1e3,
              PeakKiB() / 1024.0, (PeakKiB() - baseKiB) / 1024.0);

  if (n <= 10000) {
    // The pairwise search that the grouping replaces, on the same vertices.
    const auto pairs = std::chrono::steady_clock::now();
    size_t matches = 0;
    for (uint32_t i = 0; i < n; ++i) {
      for (uint32_t j = i + 1; j < n; ++j) {
        const float* a = vb->vertices[i].position;
        const float* b = vb->vertices[j].position;
        matches += a[0] == b[0] && a[1] == b[1] && a[2] == b[2] &&
                   vb->vertexInfo[i].smoothing == vb->vertexInfo[j].smoothing;
      }
    }
    std::printf("BENCH mesh preparation, %u vertices: pairwise coincidence search alone | %.2f ms | "
                "%zu pairs; the grouping above replaces it\n", n, Seconds(pairs) * 1e3, matches);
  }
  std::fflush(stdout);
}

}  // namespace

int main() {
  for (uint32_t n : {10000u, 100000u, 1000000u}) {
    const pid_t child = fork();
    if (child == 0) {
      Run(n);
      _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
  }
  return 0;
}
