// IDirect3D9: the adapter object of Direct3DCreate9. One adapter: the desktop display behind
// SDL; devices are created on the SDL window of a window handle.
#pragma once

#include <d3d9.h>

namespace d3d9gl {

class Direct3D9 final : public IDirect3D9 {
 public:
  HRESULT QueryInterface(REFIID, void** object) override;
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override;
  HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) override;
  HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) override;
  HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behaviorFlags,
                       D3DPRESENT_PARAMETERS* pp, IDirect3DDevice9** device) override;

 private:
  ~Direct3D9() override = default;
  ULONG refs_ = 1;
};

}  // namespace d3d9gl
