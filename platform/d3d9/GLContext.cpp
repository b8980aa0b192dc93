// EGL surfaceless and SDL window contexts for the device.
#include "GLContext.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <SDL.h>

#include <cstring>

#include "GLHeaders.h"

namespace d3d9gl {
namespace {

// Opens the OpenGL 3.3 core contexts a device renders through, one kind on EGL with no surface and
// one on an SDL window, behind the same interface. Each factory creates the native context, makes
// it current on the calling thread and hands back a wrapper that destroys it. The EGL contexts
// share one display, which is opened on first use and kept from then on, a failed attempt
// included.
EGLDisplay SurfacelessDisplay() {
  static EGLDisplay display = [] {
    EGLDisplay d = EGL_NO_DISPLAY;
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (getPlatformDisplay) d = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (d == EGL_NO_DISPLAY) d = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    EGLint major = 0, minor = 0;
    if (d != EGL_NO_DISPLAY && !eglInitialize(d, &major, &minor)) d = EGL_NO_DISPLAY;
    return d;
  }();
  return display;
}

class EglContext final : public GLContext {
 public:
  EglContext(EGLDisplay display, EGLContext context) : display_(display), context_(context) {}
  ~EglContext() override {
    // EGL only marks a context for deletion while it is still current, so it is released first for
    // the destruction to take effect at once.
    if (eglGetCurrentContext() == context_) eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display_, context_);
  }
  bool MakeCurrent() override {
    return eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_) == EGL_TRUE;
  }
  void ReleaseCurrent() override { eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT); }
  void Swap() override {}
  void DrawableSize(int& width, int& height) override { width = height = 0; }
  bool IsOffscreen() const override { return true; }
  bool SwapWaits() const override { return false; }
  int RefreshRate() const override { return 60; }

 private:
  EGLDisplay display_;
  EGLContext context_;
};

class SdlContext final : public GLContext {
 public:
  // The context must already be current here, because the renderer query and the swap interval
  // both act on the current one. On a software rasteriser the interval is not requested at all and
  // swapWaits_ stays false.
  SdlContext(SDL_Window* window, SDL_GLContext context) : window_(window), context_(context) {
    // Software rasterisers accept a swap interval but do not wait for the display.
    swapWaits_ = !SoftwareRasteriser() && SDL_GL_SetSwapInterval(1) == 0;
    SDL_DisplayMode mode;
    int index = SDL_GetWindowDisplayIndex(window_);
    // SDL gives a negative index on failure and a rate of 0 when it is unspecified; either way the
    // default of 60 stays.
    if (index >= 0 && SDL_GetCurrentDisplayMode(index, &mode) == 0 && mode.refresh_rate > 0)
      refreshRate_ = mode.refresh_rate;
  }
  ~SdlContext() override { SDL_GL_DeleteContext(context_); }
  bool MakeCurrent() override { return SDL_GL_MakeCurrent(window_, context_) == 0; }
  void ReleaseCurrent() override { SDL_GL_MakeCurrent(window_, nullptr); }
  void Swap() override { SDL_GL_SwapWindow(window_); }
  void DrawableSize(int& width, int& height) override { SDL_GL_GetDrawableSize(window_, &width, &height); }
  bool IsOffscreen() const override { return false; }
  bool SwapWaits() const override { return swapWaits_; }
  int RefreshRate() const override { return refreshRate_; }

 private:
  SDL_Window* window_;
  SDL_GLContext context_;
  bool swapWaits_ = false;
  int refreshRate_ = 60;
};

}  // namespace

bool SoftwareRasteriser() {
  // With no context current glGetString returns null, and the answer is false.
  const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  return renderer && (std::strstr(renderer, "llvmpipe") || std::strstr(renderer, "softpipe") ||
                      std::strstr(renderer, "Software"));
}

std::unique_ptr<GLContext> GLContext::CreateOffscreen() {
  EGLDisplay display = SurfacelessDisplay();
  // The bound API is per thread and starts as OpenGL ES, so without this call eglCreateContext
  // would not make a desktop GL context.
  if (display == EGL_NO_DISPLAY || !eglBindAPI(EGL_OPENGL_API)) return nullptr;
  // EGL_SURFACE_TYPE defaults to requiring window support; the 0 mask lifts that, as these
  // contexts use no surface.
  EGLint configAttribs[] = {EGL_SURFACE_TYPE, 0, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
  EGLConfig config = nullptr;
  EGLint count = 0;
  // eglChooseConfig can succeed with no match, hence the test of count as well.
  if (!eglChooseConfig(display, configAttribs, &config, 1, &count) || count < 1) config = nullptr;
  EGLint contextAttribs[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
                             EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                             EGL_NONE};
  EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttribs);
  if (context == EGL_NO_CONTEXT) return nullptr;
  auto result = std::make_unique<EglContext>(display, context);
  if (!result->MakeCurrent()) return nullptr;
  return result;
}

std::unique_ptr<GLContext> GLContext::CreateForWindow(SDL_Window* window) {
  if (!window) return nullptr;
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GLContext context = SDL_GL_CreateContext(window);
  if (!context) return nullptr;
  // No SdlContext owns the context yet, so a failure must delete it by hand.
  if (SDL_GL_MakeCurrent(window, context) != 0) {
    SDL_GL_DeleteContext(context);
    return nullptr;
  }
  return std::make_unique<SdlContext>(window, context);
}

}  // namespace d3d9gl
