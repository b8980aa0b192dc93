// Frames per second of a 2D show on the offscreen device at 800 x 600: 16 full-screen image
// layers, 4 of them frame sequences whose frame changes every frame, drawn in layer order
// as the sequencer draws them. Each frame ends with glFinish (a software rasteriser does not
// wait at Present, so without it the figure would count only the queued commands). Also
// reports the cost of one sequence frame change (a row copy into the existing texture).
#include <GL/gl.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <OffscreenDevice.h>
#include <d3d9.h>

#include "media/ImageBlitter.h"
#include "tools/imagewriter/ImageWriter.h"

namespace {

using Clock = std::chrono::steady_clock;

void Write(const std::string& name, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(name.c_str(), "wb");
  if (!f) return;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

imagewriter::Pixels Noise(uint32_t w, uint32_t h, int channels, uint32_t seed) {
  imagewriter::Pixels p(w, h, channels);
  for (auto& b : p.data) {
    seed = seed * 1664525u + 1013904223u;
    b = uint8_t(seed >> 24);
  }
  return p;
}

}  // namespace

int main() {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "bench_layers";
  std::filesystem::create_directories(dir);
  std::filesystem::current_path(dir);
  for (int i = 0; i < 12; ++i) Write("still" + std::to_string(i) + ".png", imagewriter::WritePng(Noise(800, 600, 4, 7u + i)));
  std::string seq;
  for (int f = 0; f < 8; ++f) {
    Write("frame" + std::to_string(f) + ".png", imagewriter::WritePng(Noise(800, 600, 4, 100u + f)));
    seq += std::to_string(f) + " frame" + std::to_string(f) + ".png\n";
  }
  Write("anim.seq", std::vector<uint8_t>(seq.begin(), seq.end()));

  IDirect3DDevice9* device = nullptr;
  if (FAILED(CreateOffscreenDevice9(800, 600, &device))) {
    std::fprintf(stderr, "bench_layers: no offscreen device\n");
    return 1;
  }
  std::vector<ImageBlitter*> images;
  std::vector<Layer> layers;
  device->BeginScene();
  for (int i = 0; i < 16; ++i) {
    std::string file = (i % 4 == 3) ? "anim.seq" : "still" + std::to_string(i - i / 4) + ".png";
    images.push_back(new ImageBlitter(device, file.c_str(), 800, 600, false, 0xFFFFFFFFu));
    Layer l;
    l.image = images.back();
    l.alpha = l.baseAlpha = 0.9f;
    layers.push_back(l);
  }
  device->EndScene();

  const int frames = 200;
  auto run = [&](bool draw) {
    auto start = Clock::now();
    for (int f = 0; f < frames; ++f) {
      device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
      device->BeginScene();
      // The sequences have 8 frames 1 ms apart (period 8 * 9 / 8 = 9 ms): a time step of
      // 1 ms a frame changes frame on nearly every draw.
      if (draw)
        for (Layer& l : layers) l.Draw(float(f));
      device->EndScene();
      device->Present(nullptr, nullptr, nullptr, nullptr);
      glFinish();
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
  };
  run(true);  // warm-up: programs compiled, textures resident
  const double withLayers = run(true);
  const double empty = run(false);
  std::printf("BENCH layers: 16 full-screen layers (4 sequences), 800x600 | %.1f frames/s | %.2f ms/frame; "
              "the same frames without the layers %.1f frames/s\n",
              frames / withLayers, 1000.0 * withLayers / frames, frames / empty);

  ImageBlitter* anim = images[3];
  const int uploads = 200;
  auto start = Clock::now();
  for (int i = 0; i < uploads; ++i) anim->UploadFrame(anim->frames[size_t(i) % anim->frames.size()].surface);
  glFinish();
  const double upload = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("BENCH layers: one 800x600 sequence frame change | %.3f ms |\n", 1000.0 * upload / uploads);

  for (ImageBlitter* b : images) delete b;
  device->Release();
  std::filesystem::current_path(std::filesystem::temp_directory_path());
  std::filesystem::remove_all(dir);
  return 0;
}
