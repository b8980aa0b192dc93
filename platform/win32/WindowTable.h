// Internal to the win32 layer: the registered window classes and the live windows, shared by
// the window functions, the message queue and message boxes. One process-wide table; the
// layer runs on one thread.
#pragma once

#include <SDL.h>

#include <map>
#include <memory>
#include <string>

#include "windows.h"

namespace win32 {

struct WindowClass {
  std::string name;       // as registered
  std::string menuName;   // kept so GetClassInfo can hand out a pointer
  WNDCLASSEXA info{};     // lpszClassName and lpszMenuName point into this object
  ATOM atom = 0;
  int windows = 0;        // live windows of the class
  bool noSurface = false; // its top-level windows get no SDL window (hidden host windows)
};

// Marks a registered class so that its windows are handles of this layer only, never shown
// and without an SDL window (the ActiveX host windows). False when no such class exists.
bool SetClassWithoutSurface(const char* className);

struct Window {
  HWND handle = nullptr;
  SDL_Window* sdl = nullptr;  // null for child windows
  WindowClass* cls = nullptr;
  WNDPROC proc = nullptr;
  LONG_PTR userData = 0;
  HINSTANCE instance = nullptr;
  HWND parent = nullptr;
  DWORD style = 0;
  DWORD exStyle = 0;
  int width = 0, height = 0;  // client size asked for (the SDL window's size when it has one)
  bool visible = false;
  bool needsPaint = false;
  bool destroying = false;
};

// Starts SDL video (and events) once; false when there is no video device.
bool EnsureVideo();
Window* FindWindow(HWND wnd);  // null for a stale or unknown handle
Window* FindWindowBySdlId(Uint32 id);
// The first visible top-level window still open, or null.
Window* FirstTopLevelWindow();
// The first window, in creation order, for which fn returns true.
template <class F>
Window* FindWindowIf(F fn);
std::map<HWND, std::unique_ptr<Window>>& Windows();

// Message queue helpers for the window functions.
void RemoveQueuedMessages(HWND wnd);

template <class F>
Window* FindWindowIf(F fn) {
  for (auto& [h, w] : Windows())
    if (fn(*w)) return w.get();
  return nullptr;
}

}  // namespace win32
