// A whole show on the offscreen device at 800 by 600: the show's demo.qsx is loaded as the
// player loads it and played from start to end on a fixed clock (the demo clock moves a fixed
// step of show time each frame, however long the frame took), each frame cleared, drawn by
// Scripter::Update, presented and finished with glFinish. Content loads made by the script's
// items fall inside the frames that run them, as in the player. Needs a display for the Flash
// control's window (run under Xvfb).
//
// Each play runs in a fresh process, so nothing compiled by one play helps the next but the
// GL driver's shader cache. The rows:
//  - frames per second at 40 ms of show time a frame, the driver's cache warm (a cache folder
//    of its own, filled by an earlier play of the same show);
//  - the slowest frame after the first one (the first one loads the show's content) beside
//    the median frame, at 200 ms and at 40 ms a frame, with the driver's cache off, empty (a
//    folder of its own made for the play: the first run on a fresh machine) and warm. A frame
//    much longer than the median is a freeze the viewer sees.
//
// Usage: bench_show <show> [step ms]. <show> is the show's folder of loose files, or a program
// file with the show's archive appended, which is then mounted as the player mounts its own
// and played from an empty folder. With a step, one play at that step in this process, with
// the driver's cache as the environment leaves it. Without a folder holding a demo.qsx or a
// program file it prints that the show is not built.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <GLHeaders.h>
#include <OffscreenDevice.h>
#include <TextNumber.h>
#include <atlhost.h>
#include <d3d9.h>
#include <windows.h>

#include "DriverShaderCache.h"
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

// What one play measured.
struct Play {
  int frames = 0;
  int step = 0;
  double seconds = 0;      // wall time of all frames
  double firstMs = 0;      // the first frame (the show's content loads)
  double medianMs = 0, p95Ms = 0;
  double slowestMs = 0;    // slowest frame after the first
  double slowestAtS = 0;   // its show time
  int over4 = 0;           // frames after the first longer than 4 times the median
};

// Plays the show from the current folder (or the mounted archive) at `step` ms a frame.
bool PlayShow(int step, Play& out) {
  MessageBoxTestMode(true);  // a content error's box answers at once instead of waiting
  _Module.Init(nullptr, GetModuleHandleA(nullptr));
  AtlAxWinInit();
  IDirect3DDevice9* device = nullptr;
  if (FAILED(CreateOffscreenDevice9(800, 600, &device))) return false;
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
  out.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  out.frames = int(frameMs.size());
  out.step = step;
  out.firstMs = frameMs[0];
  if (frameMs.size() > 1) {
    const size_t slowest = size_t(std::max_element(frameMs.begin() + 1, frameMs.end()) - frameMs.begin());
    out.slowestMs = frameMs[slowest];
    out.slowestAtS = double(slowest) * step / 1000.0;
  }
  std::vector<double> sorted = frameMs;
  std::sort(sorted.begin(), sorted.end());
  out.medianMs = sorted[sorted.size() / 2];
  out.p95Ms = sorted[sorted.size() * 95 / 100];
  out.over4 = int(std::count_if(frameMs.begin() + 1, frameMs.end(), [&](double ms) { return ms > 4 * out.medianMs; }));
  delete scripter;
  device->Release();
  return true;
}

// Plays the show in a fresh process of this program; cacheDir empty: the driver's cache off.
bool PlayApart(const char* self, const char* show, int step, const std::string& cacheDir, Play& out) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    UseDriverShaderCache(cacheDir);
    const std::string stepText = std::to_string(step), fdText = std::to_string(fds[1]);
    execl(self, self, "--child", show, stepText.c_str(), fdText.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  const ssize_t got = read(fds[0], &out, sizeof out);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return got == ssize_t(sizeof out) && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Enters the show: mounts a program file's archive and moves to an empty folder, or moves
// into the show's folder. emptyDir receives the folder to remove afterwards (or stays empty).
bool EnterShow(const char* show, bool packed, std::string& emptyDir) {
  g_archive = new GRZArchive;
  if (packed) {
    char dir[] = "/tmp/bench_show_XXXXXX";
    if (!MountProgramArchive(g_archive, show) || !mkdtemp(dir)) return false;
    emptyDir = dir;
    return chdir(dir) == 0;
  }
  struct stat st;
  return chdir(show) == 0 && stat("demo.qsx", &st) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  if (argc == 5 && std::string(argv[1]) == "--child") {
    struct stat st;
    const bool packed = stat(argv[2], &st) == 0 && S_ISREG(st.st_mode);
    std::string emptyDir;
    Play play;
    if (!EnterShow(argv[2], packed, emptyDir) || !PlayShow(TextToInt(argv[3]), play)) return 1;
    if (!emptyDir.empty()) rmdir(emptyDir.c_str());
    return write(TextToInt(argv[4]), &play, sizeof play) == ssize_t(sizeof play) ? 0 : 1;
  }
  struct stat st;
  const bool packed = argc > 1 && stat(argv[1], &st) == 0 && S_ISREG(st.st_mode);
  const std::string form = packed ? ", appended archive" : ", loose files";
  const std::string row = std::string(kRow) + form;
  if (!packed && (argc < 2 || stat((std::string(argv[1]) + "/demo.qsx").c_str(), &st) != 0)) {
    std::printf("BENCH %s | not built | no show folder with a demo.qsx given\n", row.c_str());
    return 0;
  }
  if (packed) {
    GRZArchive probe;
    if (!MountProgramArchive(&probe, argv[1])) {
      std::printf("BENCH %s | failed | %s holds no archive\n", row.c_str(), argv[1]);
      return 1;
    }
  }
  auto printFps = [&](const Play& p, const char* cache) {
    std::printf("BENCH %s | %.1f frames/s | %d frames %d ms apart (%.1f s of show), driver's shader cache %s; "
                "median frame %.2f ms (%.1f frames/s), 95th percentile %.2f ms, first frame %.0f ms, slowest "
                "after it %.1f ms at %.2f s\n",
                row.c_str(), double(p.frames) / p.seconds, p.frames, p.step, double(p.frames) * p.step / 1000.0,
                cache, p.medianMs, 1000.0 / p.medianMs, p.p95Ms, p.firstMs, p.slowestMs, p.slowestAtS);
  };
  if (argc > 2) {
    std::string emptyDir;
    Play play;
    if (!EnterShow(argv[1], packed, emptyDir) || !PlayShow(std::max(1, TextToInt(argv[2])), play)) {
      std::printf("BENCH %s | failed | no offscreen device or no show\n", row.c_str());
      return 1;
    }
    printFps(play, "as the environment leaves it");
    if (!emptyDir.empty()) rmdir(emptyDir.c_str());
    return 0;
  }

  // A cache folder of this run's own, filled by a first play, so "warm" means this show's
  // programs and nothing else; removed at the end.
  char cacheDir[] = "/tmp/bench_show_cache_XXXXXX";
  if (!mkdtemp(cacheDir)) {
    std::printf("BENCH %s | failed | no temporary folder\n", row.c_str());
    return 1;
  }
  const char* self = "/proc/self/exe";
  Play warmup, warm200, warm40, cold200, cold40, empty200, empty40;
  bool ok = PlayApart(self, argv[1], 200, cacheDir, warmup) && PlayApart(self, argv[1], 200, cacheDir, warm200) &&
            PlayApart(self, argv[1], 40, cacheDir, warm40) && PlayApart(self, argv[1], 200, "", cold200) &&
            PlayApart(self, argv[1], 40, "", cold40);
  std::error_code ignored;
  std::filesystem::remove_all(cacheDir, ignored);
  // Each empty-cache play in a new folder.
  for (auto [step, play] : {std::pair{200, &empty200}, std::pair{40, &empty40}}) {
    char emptyDir[] = "/tmp/bench_show_cache_XXXXXX";
    ok = ok && mkdtemp(emptyDir) && PlayApart(self, argv[1], step, emptyDir, *play);
    std::filesystem::remove_all(emptyDir, ignored);
  }
  if (!ok) {
    std::printf("BENCH %s | failed | a play ended without its figures (its messages are above)\n", row.c_str());
    return 1;
  }
  printFps(warm40, "warm");
  auto printSlowest = [&](const Play& p, const char* cache) {
    std::printf("BENCH show slowest frame after the first, driver's shader cache %s, %d ms a frame%s | %.0f ms | "
                "%.1f times the median frame of %.1f ms (goal at most 4), at %.2f s of show; %d of %d frames over "
                "4 times the median; first frame %.0f ms\n",
                cache, p.step, form.c_str(), p.slowestMs, p.slowestMs / p.medianMs, p.medianMs, p.slowestAtS, p.over4,
                p.frames, p.firstMs);
  };
  printSlowest(cold200, "off");
  printSlowest(cold40, "off");
  printSlowest(empty200, "empty");
  printSlowest(empty40, "empty");
  printSlowest(warm200, "warm");
  printSlowest(warm40, "warm");
  return 0;
}
