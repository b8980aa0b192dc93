// Scene loading: a scene file of 1 000 000 vertices (positions, normals, two coordinate sets
// and smoothing values) with 333 333 triangles and a PRS track of 100 000 keys, loaded by
// VXMSceneLoader::LoadScene beside reading the same file into memory through the resource
// streams. Each runs in a child process so that its peak memory is its own; the ratio of the
// two times is what the loader costs above the read.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "SceneWriter.h"
#include "archive/ResourceStream.h"
#include "engine/SceneGraph.h"
#include "engine/VXMSceneLoader.h"

namespace {

long PeakKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

// Runs body in a child; returns its seconds (written through a pipe) and prints its peak.
double InChild(const char* what, void (*body)(const char*), const char* path) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const long base = PeakKiB();
    const auto t0 = std::chrono::steady_clock::now();
    body(path);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("BENCH scene load: %s | %.3f s | peak %.1f MiB (%.1f MiB at the start)\n", what, s,
                PeakKiB() / 1024.0, base / 1024.0);
    std::fflush(stdout);
    (void)!write(fds[1], &s, sizeof s);
    _exit(0);
  }
  close(fds[1]);
  double s = -1;
  (void)!read(fds[0], &s, sizeof s);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return s;
}

void ReadOnly(const char* path) {
  ResHandle* h = ResOpen(path);
  if (!h) return;
  ResSeek(h, 0, 2);
  const int32_t size = ResTell(h);
  ResSeek(h, 0, 0);
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  ResRead(bytes.data(), 1, size, h);
  ResClose(h);
}

void Load(const char* path) {
  SceneGraph scene(nullptr);
  VXMSceneLoader* loader = new VXMSceneLoader(scene.NextId(), &scene);
  loader->LoadScene(path);
}

// Writes the benchmark's scene file; returns its size in bytes, 0 on failure.
size_t WriteScene(const std::string& path, uint32_t n, uint32_t keys) {
  using namespace scenewriter;
  SceneWriter w;
  NodeRecord node;
  node.name = "mesh";
  node.mesh = 3;
  w.Group(3, 0, node);
  VertexBufferRecord vb;
  vb.flags = 31;
  vb.vertexCount = n;
  vb.positions.resize(1);
  vb.positions[0].resize(size_t(n) * 3);
  for (size_t i = 0; i < vb.positions[0].size(); ++i) vb.positions[0][i] = float(i % 1000);
  vb.normals.assign(size_t(n) * 3, 0.5f);
  vb.uv0.assign(size_t(n) * 2, 0.25f);
  vb.uv1.assign(size_t(n) * 2, 0.75f);
  vb.smoothing.assign(n, 1);
  w.VertexBuffer(1, 1, vb);
  std::vector<uint32_t> indices(size_t(n / 3) * 3);
  for (size_t i = 0; i < indices.size(); ++i) indices[i] = uint32_t(i & 0xFFFF);
  w.IndexBuffer(1, 2, indices);
  MeshRecord mesh;
  mesh.owner = 0;
  mesh.vertexBuffer = 1;
  mesh.indexBuffer = 2;
  mesh.subMeshes = {{0, kNone, 0, uint32_t(indices.size())}};
  w.Mesh(1, 3, mesh);
  PRSTrackRecord track;
  track.node = 0;
  track.keys.resize(keys);
  for (uint32_t i = 0; i < keys; ++i) {
    track.keys[i].delta = 1 + i % 300;
    track.keys[i].position[0] = float(i);
  }
  w.PRSTrack(2, track);
  return w.Save(path) ? w.Bytes().size() : 0;
}

}  // namespace

int main() {
  const uint32_t n = 1000000, keys = 100000;
  const std::string path = "/tmp/bench_sceneload_" + std::to_string(getpid()) + ".vxm";
  const size_t bytes = WriteScene(path, n, keys);  // its memory is freed before the runs
  if (!bytes) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return 1;
  }
  std::printf("scene file: %u vertices, %u keys, %.1f MiB\n", n, keys,
              double(bytes) / (1024.0 * 1024.0));
  const double read = InChild("read into memory", ReadOnly, path.c_str());
  const double load = InChild("VXMSceneLoader::LoadScene", Load, path.c_str());
  std::printf("BENCH scene load, 1M vertices + 100k keys | %.3f s | plain read into memory %.3f s; "
              "%.2fx its time\n", load, read, read > 0 ? load / read : 0.0);
  std::remove(path.c_str());
  return 0;
}
