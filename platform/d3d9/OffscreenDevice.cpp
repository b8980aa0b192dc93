// The offscreen device for tests and benchmarks.
#include "OffscreenDevice.h"

#include "Device.h"

// Builds a windowless device on a surfaceless GL context and gives tests access to its internals.
// Creation clears the output pointer before anything can fail in GL, then passes the context and a
// fixed set of present parameters to Device::Create. The other functions cast the interface
// straight to Device, so they accept only devices of this layer.
HRESULT CreateOffscreenDevice9(UINT width, UINT height, IDirect3DDevice9** device) {
  if (!device || width == 0 || height == 0) return D3DERR_INVALIDCALL;
  *device = nullptr;
  auto context = d3d9gl::GLContext::CreateOffscreen();
  if (!context) return D3DERR_NOTAVAILABLE;
  D3DPRESENT_PARAMETERS pp{};
  pp.BackBufferWidth = width;
  pp.BackBufferHeight = height;
  pp.BackBufferFormat = D3DFMT_X8R8G8B8;
  pp.BackBufferCount = 1;
  pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
  pp.Windowed = TRUE;
  pp.EnableAutoDepthStencil = TRUE;
  pp.AutoDepthStencilFormat = D3DFMT_D24X8;
  d3d9gl::Device* d = nullptr;
  HRESULT hr = d3d9gl::Device::Create(std::move(context), pp, &d);
  // The caller's pointer is still null here, so a failed creation leaves no device behind in it.
  if (FAILED(hr)) return hr;
  *device = d;
  return D3D_OK;
}

void SetOffscreenCompressedTextures(IDirect3DDevice9* device, bool available) {
  if (device) static_cast<d3d9gl::Device*>(device)->SetCompressedTextures(available);
}

size_t OffscreenProgramCountForTest(IDirect3DDevice9* device) {
  return device ? static_cast<d3d9gl::Device*>(device)->ProgramCount() : 0;
}

HRESULT ReadRenderTarget(IDirect3DDevice9* device, IDirect3DSurface9* surface, std::vector<DWORD>& pixels) {
  if (!device) return D3DERR_INVALIDCALL;
  return static_cast<d3d9gl::Device*>(device)->ReadPixels(surface, pixels);
}
