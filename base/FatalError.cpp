#include "FatalError.h"

#include <windows.h>

namespace {
void (*g_release)() = nullptr;
}

void FatalContentError(const char* text, const char* caption) {
  MessageBoxA(nullptr, text, caption, MB_OK);
  ExitProcess(kExitContentError);
}

void SetStartupErrorRelease(void (*release)()) { g_release = release; }

void FatalStartupError(const char* text) {
  if (g_release) {
    // Once only: a failure inside the release must not come back here forever.
    void (*release)() = g_release;
    g_release = nullptr;
    release();
  }
  OutputDebugStringA(text);
  OutputDebugStringA("\n");
  MessageBoxA(nullptr, text, "Demo", MB_OK);
  ExitProcess(kExitStartupError);
}
