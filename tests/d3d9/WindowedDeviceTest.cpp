// The device on a window: created on the SDL window of a window handle with the client area
// as its back buffer, cleared and presented (the blit to the window), and the refusal of a
// multisampled request that the player's retry path relies on.
#include <gtest/gtest.h>

#include <d3d9.h>
#include <windows.h>

namespace {

LRESULT CALLBACK Proc(HWND wnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(wnd, message, wParam, lParam);
}

TEST(WindowedDevice, PresentsTheBackBufferOfTheClientArea) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = Proc;
  wc.lpszClassName = "DeviceWindow";
  ASSERT_NE(RegisterClassA(&wc), 0);
  HWND wnd = CreateWindowExA(0, "DeviceWindow", "Demo", WS_POPUP, 0, 0, 320, 240, nullptr, nullptr, nullptr,
                             nullptr);
  ASSERT_NE(wnd, nullptr);
  IDirect3D9* d3d = Direct3DCreate9(31);
  ASSERT_NE(d3d, nullptr);
  D3DDISPLAYMODE mode;
  ASSERT_EQ(d3d->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &mode), D3D_OK);
  D3DPRESENT_PARAMETERS pp{};
  pp.BackBufferFormat = mode.Format;
  pp.BackBufferCount = 1;
  pp.MultiSampleType = D3DMULTISAMPLE_NONMASKABLE;
  pp.MultiSampleQuality = 2;
  pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
  pp.hDeviceWindow = wnd;
  pp.Windowed = TRUE;
  pp.EnableAutoDepthStencil = TRUE;
  pp.AutoDepthStencilFormat = D3DFMT_D24X8;
  IDirect3DDevice9* dev = nullptr;
  EXPECT_LT(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, wnd, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &dev), 0);
  pp.MultiSampleType = D3DMULTISAMPLE_NONE;
  pp.MultiSampleQuality = 0;
  ASSERT_EQ(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, wnd, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &dev),
            D3D_OK);
  IDirect3DSurface9* bb = nullptr;
  ASSERT_EQ(dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb), D3D_OK);
  D3DSURFACE_DESC desc;
  bb->GetDesc(&desc);
  EXPECT_EQ(desc.Width, 320u);
  EXPECT_EQ(desc.Height, 240u);
  EXPECT_EQ(desc.Format, D3DFMT_X8R8G8B8);
  bb->Release();
  for (int frame = 0; frame < 3; ++frame) {
    EXPECT_EQ(dev->BeginScene(), D3D_OK);
    EXPECT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF204080, 1.0f, 127), D3D_OK);
    EXPECT_EQ(dev->EndScene(), D3D_OK);
    EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  }
  EXPECT_EQ(dev->Release(), 0u);
  EXPECT_EQ(d3d->Release(), 0u);
  DestroyWindow(wnd);
}

}  // namespace
