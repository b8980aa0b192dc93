// Helpers of the music tests: the sound layer started as the Scripter starts it, a working
// directory of the test's own, and running a fatal path in a child process.
#pragma once

#include "../fmod/AudioCapture.h"

#include <fmod.h>
#include <windows.h>

#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "media/FmodFileCallbacks.h"

namespace musictest {

// Starts the sound layer with the player's settings and file callbacks.
inline void StartPlayerSound() {
  FSOUND_SetOutput(FSOUND_OUTPUT_DSOUND);
  FSOUND_SetDriver(0);
  FSOUND_SetBufferSize(150);
  ASSERT_TRUE(FSOUND_Init(44100, 32, 0)) << FSOUND_GetError();
  FSOUND_Stream_SetBufferSize(2000);
  FSOUND_File_SetCallbacks(FmodFileOpen, FmodFileClose, FmodFileRead, FmodFileSeek, FmodFileTell);
}

// Makes dir the current directory for the object's lifetime.
class InDirectory {
 public:
  explicit InDirectory(const std::string& dir) {
    char* cwd = getcwd(nullptr, 0);
    if (cwd) old_ = cwd;
    free(cwd);
    EXPECT_EQ(chdir(dir.c_str()), 0);
  }
  ~InDirectory() { (void)!chdir(old_.c_str()); }
 private:
  std::string old_;
};

struct ChildResult {
  int exitCode = -1;   // -1: did not exit normally
  std::string stderrText;
};

// Runs body in a child process with message boxes answering themselves; body is expected to
// end the process. Returns its exit code and what it wrote to standard error.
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
    _exit(99);  // the fatal path did not end the process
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

}  // namespace musictest
