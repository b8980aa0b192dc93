// Frames per second of a whole show on the offscreen device at 800 by 600: the show's
// demo.qsx is loaded as the player loads it and played from start to end on a fixed clock
// (the demo clock moves a fixed step of show time each frame, however long the frame took),
// each frame cleared, drawn by Scripter::Update, presented and finished with glFinish.
// Content loads made by the script's items fall inside the frames that run them, as in the
// player. Needs a display for the Flash control's window (run under Xvfb).
//
// Usage: bench_show <show> [step ms]  (step 40 by default). <show> is the show's folder of loose
// files, or a program file with the show's archive appended, which is then mounted as the
// player mounts its own and played from an empty folder. Without a folder holding a demo.qsx
// or a program file it prints that the show is not built.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <GLHeaders.h>
#include <OffscreenDevice.h>
#include <TextNumber.h>
#include <atlhost.h>
#include <d3d9.h>
#include <windows.h>

#include "app/WinMain.h"
#include "archive/GRZArchive.h"
#include "archive/ProgramArchive.h"
#include "base/DemoClock.h"
#include "script/Scripter.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* kRow = "show fps offscreen 800x600, fixed clock";
// Ends a show that never runs out (a script whose last item waits forever).
constexpr int kMaxFrames = 20000;

}  // namespace

int main(int argc, char** argv) {
  struct stat st;
  const bool packed = argc > 1 && stat(argv[1], &st) == 0 && S_ISREG(st.st_mode);
  const std::string row = std::string(kRow) + (packed ? ", appended archive" : ", loose files");
  g_archive = new GRZArchive;
  char emptyDir[] = "/tmp/bench_show_XXXXXX";
  if (packed) {
    if (!MountProgramArchive(g_archive, argv[1]) || !mkdtemp(emptyDir) || chdir(emptyDir) != 0) {
      std::printf("BENCH %s | failed | %s holds no archive\n", row.c_str(), argv[1]);
      return 1;
    }
  } else if (argc < 2 || chdir(argv[1]) != 0 || stat("demo.qsx", &st) != 0) {
    std::printf("BENCH %s | not built | no show folder with a demo.qsx given\n", row.c_str());
    return 0;
  }
  const int step = argc > 2 ? std::max(1, TextToInt(argv[2])) : 40;
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  MessageBoxTestMode(true);  // a content error's box answers at once instead of waiting
  _Module.Init(nullptr, GetModuleHandleA(nullptr));
  AtlAxWinInit();
  IDirect3DDevice9* device = nullptr;
  if (FAILED(CreateOffscreenDevice9(800, 600, &device))) {
    std::printf("BENCH %s | failed | no offscreen device\n", row.c_str());
    return 1;
  }
  TestDemoClock clock;
  StartDemoClock();
  Scripter* scripter = new Scripter(device, 800, 600);
  scripter->Load("demo.qsx", 0.0f);

  std::vector<double> frameMs;
  int64_t showMs = 0;
  const auto start = Clock::now();
  for (bool done = false; !done && int(frameMs.size()) < kMaxFrames; showMs += step) {
    const auto t0 = Clock::now();
    clock.SetMs(showMs);
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    device->BeginScene();
    done = scripter->Update();
    device->EndScene();
    device->Present(nullptr, nullptr, nullptr, nullptr);
    glFinish();
    frameMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  const double total = std::chrono::duration<double>(Clock::now() - start).count();
  const size_t slowest = size_t(std::max_element(frameMs.begin(), frameMs.end()) - frameMs.begin());
  const double slowestMs = frameMs[slowest];
  std::vector<double> sorted = frameMs;
  std::sort(sorted.begin(), sorted.end());
  std::printf("BENCH %s | %.1f frames/s | %zu frames %d ms apart (%.1f s of show); median frame %.2f ms "
              "(%.1f frames/s), 95th percentile %.2f ms, slowest %.1f ms at %.2f s\n",
              row.c_str(), double(frameMs.size()) / total, frameMs.size(), step, double(showMs) / 1000.0,
              sorted[sorted.size() / 2], 1000.0 / sorted[sorted.size() / 2], sorted[sorted.size() * 95 / 100],
              slowestMs, double(slowest) * step / 1000.0);
  delete scripter;
  device->Release();
  if (packed) rmdir(emptyDir);
  return 0;
}
