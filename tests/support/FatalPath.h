// Shared by the tests of fatal paths: runs code that is expected to end the process in a
// child, with message boxes answering themselves, and returns its exit code and standard error.
#pragma once

#include <windows.h>

#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

struct ChildResult {
  int exitCode = -1;  // -1: did not exit normally
  std::string stderrText;
};

// body runs in a forked child; if it returns, the child exits with 99.
inline ChildResult RunFatalPath(const std::function<void()>& body) {
  int fds[2];
  ChildResult result;
  if (pipe(fds) != 0) return result;
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    dup2(fds[1], 2);
    MessageBoxTestMode(true);
    body();
    _exit(99);
  }
  close(fds[1]);
  char buffer[4096];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0) result.stderrText.append(buffer, size_t(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  return result;
}
