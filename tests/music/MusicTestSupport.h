// Helpers of the music tests: the sound layer started as the Scripter starts it and a working
// directory of the test's own.
#pragma once

#include "../fmod/AudioCapture.h"
#include "../support/FatalPath.h"

#include <fmod.h>
#include <windows.h>

#include <unistd.h>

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

// The fatal-path runner shared by every test folder.
using ::ChildResult;
using ::RunFatalPath;

}  // namespace musictest
