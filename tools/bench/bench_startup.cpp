// Start-up time to the first frame: the player's own start-up steps (window, Direct3D object
// and device, the sequencer with the sound library and the render resources and their shader
// compilation, the script load) and its first frame, presented and finished with glFinish,
// timed in a fresh process each run, from just before the process is started (so the
// program's loading and linking count). The fullscreen question is answered "No" at once:
// the viewer's answer is not start-up time. Needs a display (run under Xvfb).
//
// Usage: bench_startup [show]  (default: the current folder). <show> is the show's folder of
// loose files, or a program file with the show's archive appended, which is then mounted as
// the player mounts its own, from an empty folder. Runs with the driver's shader cache off,
// then warm: a cache folder of its own, filled by one start that is not counted.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include <GLHeaders.h>
#include <TextNumber.h>
#include <atlhost.h>
#include <windows.h>

#include "DriverShaderCache.h"
#include "app/WinMain.h"
#include "archive/GRZArchive.h"
#include "archive/ProgramArchive.h"
#include "base/DemoClock.h"
#include "script/Scripter.h"

namespace {

// Milliseconds of CLOCK_MONOTONIC, the clock both parent and child read.
double NowMs() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// The phases of one start, in ms since the parent started the process.
struct Phases {
  double main = 0, window = 0, device = 0, scripter = 0, script = 0, frame = 0;
};

// The child: one start-up as WinMain makes it, then one frame; writes its phases to fd.
int Child(double startMs, const char* folder, int fd) {
  Phases p;
  p.main = NowMs() - startMs;
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  MessageBoxTestMode(true);  // a failing step's box answers at once instead of waiting
  g_hInstance = GetModuleHandleA(nullptr);
  g_archive = new GRZArchive;
  struct stat st;
  char emptyDir[] = "/tmp/bench_startup_XXXXXX";
  const bool packed = stat(folder, &st) == 0 && S_ISREG(st.st_mode);
  if (packed ? !MountProgramArchive(g_archive, folder) || !mkdtemp(emptyDir) || chdir(emptyDir) != 0
             : chdir(folder) != 0) {
    std::fprintf(stderr, "bench_startup: no show in %s\n", folder);
    return 1;
  }
  _Module.Init(nullptr, g_hInstance);
  AtlAxWinInit();
  g_fullscreen = false;
  CreateMainWindow();
  p.window = NowMs() - startMs;
  InitDirect3D();
  p.device = NowMs() - startMs;
  // StartDemo's steps, timed apart: the sequencer compiles the shaders.
  g_scripter = new Scripter(g_device, kScreenWidth, kScreenHeight);
  p.scripter = NowMs() - startMs;
  g_scripter->Load("demo.qsx", 0.0f);
  StartDemoClock();
  p.script = NowMs() - startMs;
  RunFrame();
  glFinish();
  p.frame = NowMs() - startMs;
  if (write(fd, &p, sizeof p) != ssize_t(sizeof p)) return 1;
  Shutdown();
  if (packed) rmdir(emptyDir);
  return 0;
}

// Starts the benchmark itself as a child; returns false when it failed.
// cacheDir empty: the driver's shader cache off.
bool RunOnce(const char* self, const char* folder, const std::string& cacheDir, Phases* phases, long* peakKiB) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  std::fflush(stdout);
  const double start = NowMs();
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    UseDriverShaderCache(cacheDir);
    const std::string startText = std::to_string(start), fdText = std::to_string(fds[1]);
    execl(self, self, "--child", startText.c_str(), folder, fdText.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  const ssize_t got = read(fds[0], phases, sizeof *phases);
  close(fds[0]);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  *peakKiB = usage.ru_maxrss;
  return got == ssize_t(sizeof *phases) && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "--child") {
    return Child(TextToDouble(argv[2]), argv[3], TextToInt(argv[4]));
  }
  char* cwd = getcwd(nullptr, 0);
  std::string folder = argc > 1 ? argv[1] : (cwd ? cwd : ".");
  std::free(cwd);
  // The show's name in the rows: its folder's name, or for a program file "folder/program".
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  struct stat st;
  size_t cut = folder.find_last_of('/');
  if (stat(folder.c_str(), &st) == 0 && S_ISREG(st.st_mode) && cut != std::string::npos && cut > 0)
    cut = folder.find_last_of('/', cut - 1);
  const std::string show = cut == std::string::npos ? folder : folder.substr(cut + 1);
  constexpr int kRuns = 5;
  char cacheDir[] = "/tmp/bench_startup_cache_XXXXXX";
  if (!mkdtemp(cacheDir)) {
    std::printf("BENCH start-up to first frame (%s) | failed | no temporary folder\n", show.c_str());
    return 1;
  }
  const char* self = "/proc/self/exe";
  bool ok = true;
  for (bool cache : {false, true}) {
    std::vector<Phases> runs;
    long peak = 0;
    const std::string dir = cache ? cacheDir : "";
    for (int i = cache ? -1 : 0; ok && i < kRuns; ++i) {
      Phases p;
      long kib = 0;
      ok = RunOnce(self, folder.c_str(), dir, &p, &kib);
      if (ok && i >= 0) {
        runs.push_back(p);
        peak = std::max(peak, kib);
      }
    }
    if (!ok) {
      std::printf("BENCH start-up to first frame (%s) | failed | no first frame (its messages are in "
                  "this program's output)\n", show.c_str());
      break;
    }
    // The run with the median total; its phases are reported with it.
    std::sort(runs.begin(), runs.end(), [](const Phases& a, const Phases& b) { return a.frame < b.frame; });
    const Phases& m = runs[kRuns / 2];
    std::printf("BENCH start-up to first frame (%s, shader cache %s) | %.0f ms | median of %d; "
                "to main %.0f, window %.0f, device %.0f, shaders and sound %.0f, script %.0f, "
                "first frame %.0f ms; fastest %.0f ms; peak %.1f MiB\n",
                show.c_str(), cache ? "warm" : "off", m.frame, kRuns, m.main, m.window - m.main,
                m.device - m.window, m.scripter - m.device, m.script - m.scripter, m.frame - m.script,
                runs.front().frame, double(peak) / 1024.0);
  }
  std::error_code ignored;
  std::filesystem::remove_all(cacheDir, ignored);
  return ok ? 0 : 1;
}
