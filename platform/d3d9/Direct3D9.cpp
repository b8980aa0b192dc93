// Direct3DCreate9 and the adapter object.
#include "Direct3D9.h"

#include <SDL.h>

#include "Device.h"

#if __has_include(<SdlWindow.h>)
#include <SdlWindow.h>
#define D3D9_HAVE_SDL_WINDOW 1
#endif

namespace d3d9gl {

// No interface can be obtained here, whatever the id; the result is cleared so the caller does not
// read a stale pointer.
HRESULT Direct3D9::QueryInterface(REFIID, void** object) {
  if (object) *object = nullptr;
  return E_NOINTERFACE;
}

ULONG Direct3D9::Release() {
  // The count is copied to a local because refs_ no longer exists after delete this.
  ULONG left = --refs_;
  if (left == 0) delete this;
  return left;
}

HRESULT Direct3D9::GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) {
  if (!mode || adapter != D3DADAPTER_DEFAULT) return D3DERR_INVALIDCALL;
  // These values stand when SDL video is not initialised or the desktop query fails, so the call
  // still succeeds.
  mode->Width = 800;
  mode->Height = 600;
  mode->RefreshRate = 60;
  SDL_DisplayMode dm;
  if (SDL_WasInit(SDL_INIT_VIDEO) && SDL_GetDesktopDisplayMode(0, &dm) == 0) {
    mode->Width = UINT(dm.w);
    mode->Height = UINT(dm.h);
    // SDL reports 0 for an unspecified rate; the 60 above is then kept.
    if (dm.refresh_rate > 0) mode->RefreshRate = UINT(dm.refresh_rate);
  }
  // Display modes carry no alpha.
  mode->Format = D3DFMT_X8R8G8B8;
  return D3D_OK;
}

HRESULT Direct3D9::GetDeviceCaps(UINT adapter, D3DDEVTYPE, D3DCAPS9* caps) {
  if (!caps || adapter != D3DADAPTER_DEFAULT) return D3DERR_INVALIDCALL;
  FillCaps(caps);
  return D3D_OK;
}

HRESULT Direct3D9::CreateDevice(UINT adapter, D3DDEVTYPE, HWND focusWindow, DWORD, D3DPRESENT_PARAMETERS* pp,
                                IDirect3DDevice9** device) {
  if (!device || !pp || adapter != D3DADAPTER_DEFAULT) return D3DERR_INVALIDCALL;
  *device = nullptr;
  // Multisampled back buffers are not offered; callers retry without.
  if (pp->MultiSampleType != D3DMULTISAMPLE_NONE) return D3DERR_NOTAVAILABLE;
  if (pp->EnableAutoDepthStencil && pp->AutoDepthStencilFormat != D3DFMT_D24X8 &&
      pp->AutoDepthStencilFormat != D3DFMT_D24S8 && pp->AutoDepthStencilFormat != D3DFMT_D16)
    return D3DERR_NOTAVAILABLE;
#ifdef D3D9_HAVE_SDL_WINDOW
  // The presentation parameters' window wins; the focus window is only the fallback.
  HWND hwnd = pp->hDeviceWindow ? pp->hDeviceWindow : focusWindow;
  SDL_Window* window = GetSdlWindow(hwnd);
  if (!window) return D3DERR_INVALIDCALL;
  auto context = GLContext::CreateForWindow(window);
  if (!context) return D3DERR_NOTAVAILABLE;
  Device* d = nullptr;
  // The context is handed over by move and must not be used here afterwards. On failure the caller
  // keeps the null stored above.
  HRESULT hr = Device::Create(std::move(context), *pp, &d);
  if (FAILED(hr)) return hr;
  *device = d;
  return D3D_OK;
#else
  (void)focusWindow;
  return D3DERR_NOTAVAILABLE;
#endif
}

}  // namespace d3d9gl

IDirect3D9* WINAPI Direct3DCreate9(UINT sdkVersion) {
  // With the top bit masked off, 0x80000020 compares as 32.
  UINT version = sdkVersion & 0x7FFFFFFF;  // the top bit asks for the debug runtime
  if (version != D3D_SDK_VERSION && version != 31) return nullptr;
  // The object starts with one reference, which belongs to the caller; the matching Release
  // deletes it.
  return new d3d9gl::Direct3D9();
}
