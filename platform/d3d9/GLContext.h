// The GL context a device draws with: an EGL surfaceless context (offscreen device, tests and
// benchmarks) or the GL context of an SDL window. Both are OpenGL 3.3 core.
// Not here: any drawing; the device owns the default framebuffer's contents only at Present.
#pragma once

#include <memory>

struct SDL_Window;

namespace d3d9gl {

class GLContext {
 public:
  virtual ~GLContext() = default;
  // Makes the context current on the calling thread; false when that fails.
  virtual bool MakeCurrent() = 0;
  // Makes no context current on the calling thread (so a context of the other API, EGL or
  // the window system's, can be made current next).
  virtual void ReleaseCurrent() = 0;
  // Shows the default framebuffer (no-op offscreen).
  virtual void Swap() = 0;
  // Size of the default framebuffer in pixels (0, 0 offscreen).
  virtual void DrawableSize(int& width, int& height) = 0;
  virtual bool IsOffscreen() const = 0;
  // True when the swap waits for the display (swap interval 1 took effect).
  virtual bool SwapWaits() const = 0;
  // Refresh rate of the display in Hz (60 when unknown).
  virtual int RefreshRate() const = 0;

  // A new surfaceless context, or null when EGL offers none.
  static std::unique_ptr<GLContext> CreateOffscreen();
  // A new context on an SDL window created with SDL_WINDOW_OPENGL, or null.
  static std::unique_ptr<GLContext> CreateForWindow(SDL_Window* window);
};

// True when the context current on this thread rasterises on the CPU (Mesa's llvmpipe or
// softpipe, or another renderer that names itself software).
bool SoftwareRasteriser();

}  // namespace d3d9gl
