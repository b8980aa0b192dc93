// benchrun NAME PROGRAM [ARGS...]: runs one benchmark program, its output passed through, and
// then prints its peak memory (the largest resident set of the program and of the children
// it waited for) and its wall time as a result line of its own:
//   BENCH peak memory: NAME | <MiB> MiB | <seconds> s wall time
// Exits with the program's exit code (128 + the signal when a signal ended it).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: benchrun NAME PROGRAM [ARGS...]\n");
    return 2;
  }
  std::fflush(stdout);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid < 0) return 2;
  if (pid == 0) {
    execv(argv[2], argv + 2);
    std::perror(argv[2]);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return 2;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("BENCH peak memory: %s | %.1f MiB | %.1f s wall time\n", argv[1], double(usage.ru_maxrss) / 1024.0,
              seconds);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 2;
}
