// The SDL side of a window handle, for the device layer: it creates its OpenGL context on
// the window that CreateWindowExA made. Every top-level window is created with
// SDL_WINDOW_OPENGL after the GL attributes for a 3.3 core, double-buffered context are set.
#pragma once

#include <SDL.h>

#include "windows.h"

// The SDL window behind a top-level window; null for a handle that is no window or a child
// window. The window owns it: valid until DestroyWindow.
SDL_Window* GetSdlWindow(HWND wnd);
