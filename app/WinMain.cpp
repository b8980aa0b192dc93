/*
 * Runs the demo from entry to exit. WinMain prepares the archive, asks for the screen mode, opens
 * the window, creates the device and loads the script, then repeats RunFrame until g_quit is set
 * and calls Shutdown. The steps share their results through globals, so their order matters: the
 * window depends on g_fullscreen, the device on g_hWnd and the sequencer on g_device. The window
 * procedure and the end of the script only set g_quit, so teardown waits until the current frame
 * is done. Start-up failures go through FatalError, which does not return.
 */
#include "app/WinMain.h"

#include <atlhost.h>
#include <atlstr.h>

#include <vector>

#include "archive/GRZArchive.h"
#include "archive/ProgramArchive.h"
#include "base/DemoClock.h"
#include "base/FatalError.h"
#include "script/Scripter.h"

HINSTANCE g_hInstance = nullptr;
bool g_fullscreen = false;
HWND g_hWnd = nullptr;
bool g_quit = false;
// This pointer and g_device each hold one COM reference, given back by ReleaseStartup or Shutdown.
IDirect3D9* g_d3d = nullptr;
IDirect3DDevice9* g_device = nullptr;
Scripter* g_scripter = nullptr;
CComModule _Module;
StartupCalls g_startupCalls;

namespace {

// The SDK version number the program was built against.
constexpr UINT kSdkVersion = 31;
constexpr UINT kWarningStyle = MB_OK | MB_ICONERROR | MB_TOPMOST;

// The part of FatalError that runs before the box: what start-up has made so far.
void ReleaseStartup() {
  // A failure can come at any start-up step, so each global is tested before its release. The
  // sequencer was given the device and goes first; the window goes last because the device
  // presents to it.
  if (g_scripter) {
    delete g_scripter;
    g_scripter = nullptr;
  }
  if (g_device) {
    g_device->Release();
    g_device = nullptr;
  }
  if (g_d3d) {
    g_d3d->Release();
    g_d3d = nullptr;
  }
  DestroyMainWindow();
}

}  // namespace

void FatalError(const char* message) {
  // The release function has to be registered first, since FatalStartupError does not come back.
  SetStartupErrorRelease(ReleaseStartup);
  FatalStartupError(message);
}

void AskFullscreen() {
  int answer = MessageBoxA(nullptr, "Would you like to run in fullscreen mode?", kDemoCaption,
                           MB_YESNOCANCEL | MB_ICONQUESTION);
  switch (answer) {
    case IDYES:
      g_fullscreen = true;
      break;
    case IDNO:
      g_fullscreen = false;
      break;
    case IDCANCEL:
      OutputDebugStringA("User Abort");
      MessageBoxA(nullptr, "User Abort", kDemoCaption, MB_OK);
      ExitProcess(kExitStartupError);
    // MessageBoxA returns 0 when it cannot show the box. IDCANCEL does not fall through to here,
    // because ExitProcess does not return.
    case 0:
      OutputDebugStringA("Couldn't open MessageBox, dying");
      ExitProcess(kExitNoQuestionBox);
    default:
      break;
  }
}

void CreateMainWindow() {
  WNDCLASSA wc{};
  wc.style = CS_OWNDC;
  wc.lpfnWndProc = MainWndProc;
  wc.cbClsExtra = 0;
  wc.cbWndExtra = 0;
  wc.hInstance = g_hInstance;
  wc.hIcon = LoadIconA(nullptr, IDI_APPLICATION);
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  wc.hbrBackground = (HBRUSH)GetStockObject(BLACK_BRUSH);
  wc.lpszMenuName = nullptr;
  wc.lpszClassName = kWindowClassName;
  // Callers go on without a further check after FatalError; they rely on it never returning.
  if (!g_startupCalls.registerClass(&wc)) FatalError("Error registering window class");

  int width = kScreenWidth, height = kScreenHeight;
  DWORD style = WS_SYSMENU;
  if (g_fullscreen) {
    width = GetSystemMetrics(SM_CXSCREEN);
    height = GetSystemMetrics(SM_CYSCREEN);
    style = WS_POPUP;
  }
  g_hWnd = g_startupCalls.createWindow(0, kWindowClassName, kDemoCaption, style, 0, 0, width,
                                       height, nullptr, nullptr, g_hInstance, nullptr);
  if (!g_hWnd) FatalError("Error opening window");
  ShowWindow(g_hWnd, SW_SHOW);
  UpdateWindow(g_hWnd);
  SetFocus(g_hWnd);
}

void InitDirect3D() {
  g_d3d = g_startupCalls.direct3DCreate(kSdkVersion);
  if (!g_d3d) FatalError("Error getting Direct3D");

  // In windowed mode the back buffer takes its format from this desktop mode.
  D3DDISPLAYMODE mode{};
  if (FAILED(g_d3d->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &mode)))
    FatalError("Error getting display mode\n");

  D3DPRESENT_PARAMETERS pp{};
  if (g_fullscreen) {
    pp.BackBufferWidth = kScreenWidth;
    pp.BackBufferHeight = kScreenHeight;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.MultiSampleType = D3DMULTISAMPLE_NONMASKABLE;
    pp.MultiSampleQuality = 2;
    pp.Windowed = FALSE;
  } else {
    pp.BackBufferWidth = 0;  // the client area
    pp.BackBufferHeight = 0;
    pp.BackBufferFormat = mode.Format;
    pp.MultiSampleType = D3DMULTISAMPLE_NONE;
    pp.MultiSampleQuality = 0;
    pp.Windowed = TRUE;
  }
  pp.BackBufferCount = 1;
  // Direct3D 9 allows multisampling only with the DISCARD swap effect.
  pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
  pp.hDeviceWindow = g_hWnd;
  // The device makes the depth buffer itself, matching the back buffer's size and multisampling.
  // RunFrame clears it every frame, so it must exist.
  pp.EnableAutoDepthStencil = TRUE;
  pp.AutoDepthStencilFormat = D3DFMT_D24X8;
  pp.Flags = 0;
  pp.FullScreen_RefreshRateInHz = 0;
  pp.PresentationInterval = D3DPRESENT_INTERVAL_DEFAULT;

  // Its result is not looked at: where the caps cannot be read they stay zero, which asks
  // for software vertex processing.
  D3DCAPS9 caps{};
  g_d3d->GetDeviceCaps(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, &caps);
  // Shader versions compare as unsigned numbers: D3DVS_VERSION(1, 0) is 0xFFFE0100, so a card
  // reporting 0xFFFE0300 passes, while zeroed caps fail both tests and select software processing.
  DWORD flags = (uint32_t(caps.VertexShaderVersion) >= uint32_t(D3DVS_VERSION(1, 0)) ||
                 (caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT))
                    ? D3DCREATE_HARDWARE_VERTEXPROCESSING
                    : D3DCREATE_SOFTWARE_VERTEXPROCESSING;

  HRESULT hr = g_d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, g_hWnd, flags, &pp, &g_device);
  // The second attempt drops multisampling, so a fullscreen start can succeed on an adapter that
  // refuses the requested mode. Only when this fails too is the error fatal.
  if (FAILED(hr)) {
    pp.MultiSampleType = D3DMULTISAMPLE_NONE;
    pp.MultiSampleQuality = 0;
    hr = g_d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, g_hWnd, flags, &pp, &g_device);
    if (FAILED(hr)) {
      // Cleared so that ReleaseStartup, reached through FatalError, finds no device to release.
      g_device = nullptr;
      CString text;
      text.Format("Error creating Device: %d\n", int(hr));
      FatalError(text);
    }
  }
}

void StartDemo() {
  g_scripter = new Scripter(g_device, kScreenWidth, kScreenHeight);
  g_scripter->Load("demo.qsx", 0.0f);
  // Started only after Load has returned, so the time spent loading passes before the clock runs.
  StartDemoClock();
}

void RunFrame() {
  MSG msg;
  // PeekMessageA returns at once when the queue is empty, so drawing does not wait for input.
  // Further messages stay queued for the next passes.
  if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  // The stencil value 127 has no effect, because D3DCLEAR_STENCIL is not among the flags.
  g_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 127);
  g_device->BeginScene();
  // The frame is still finished and presented after the script ends; the loop in WinMain stops
  // before the next one.
  if (g_scripter && g_scripter->Update()) g_quit = true;
  g_device->EndScene();
  g_device->Present(nullptr, nullptr, nullptr, nullptr);
}

void Shutdown() {
  if (g_scripter) {
    delete g_scripter;
    g_scripter = nullptr;
  }
  if (g_device) {
    g_device->Release();
    g_device = nullptr;
  }
  if (g_d3d) {
    g_d3d->Release();
    g_d3d = nullptr;
  }
  // Windows keeps a display counter for the cursor; this undoes the ShowCursor(FALSE) that WinMain
  // makes in fullscreen mode.
  if (g_fullscreen) ShowCursor(TRUE);
  DestroyMainWindow();
  if (g_archive) {
    delete g_archive;
    g_archive = nullptr;
  }
  _Module.Term();
}

LRESULT CALLBACK MainWndProc(HWND wnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      // BeginPaint and EndPaint mark the window as painted. Without them Windows would keep
      // sending WM_PAINT, although the picture comes from RunFrame.
      BeginPaint(wnd, &ps);
      EndPaint(wnd, &ps);
      return 0;
    }
    case WM_CLOSE:
      g_quit = true;  // the shutdown destroys the window
      return 0;
    case WM_KEYDOWN:
      if (wParam == VK_ESCAPE) g_quit = true;
      return 0;
    default:
      return DefWindowProcA(wnd, message, wParam, lParam);
  }
}

void DestroyMainWindow() {
  if (g_hWnd) {
    if (!DestroyWindow(g_hWnd)) {
      OutputDebugStringA("   Failed to DestroyWindow\n");
      MessageBoxA(nullptr, "Destroy Window Failed", kDemoCaption, kWarningStyle);
    } else {
      // Draining the queue also removes the WM_QUIT that MainWndProc posts on WM_DESTROY. Left
      // there, it would close the next message box at once.
      MSG msg;
      while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    }
    g_hWnd = nullptr;
  }
  // Done even when there is no window, since the class may be registered although the window could
  // not be created. It must follow DestroyWindow, because a class with open windows cannot be
  // unregistered.
  if (!UnregisterClassA(kWindowClassName, g_hInstance)) {
    OutputDebugStringA("   Failed to Unregister Window\n");
    MessageBoxA(nullptr, "Unregister Failed", kDemoCaption, kWarningStyle);
  }
}

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE, LPSTR, int) {
  g_hInstance = hInstance;
  // The show's archive: appended to the program file, else beside it; without one the
  // archive stays empty and no message is shown. The path buffer grows until it fits.
  g_archive = new GRZArchive;
  std::vector<char> programPath(1024);
  DWORD pathLength;
  // A path that does not fit returns the buffer size, so any result of size - 1 or more doubles
  // the buffer: with 1024 bytes, 1023 or 1024 leads to 2048. Growth stops at 65536. A failed call
  // returns 0, which ends the loop and skips the mount.
  while ((pathLength = GetModuleFileNameA(g_hInstance, programPath.data(), DWORD(programPath.size()))) + 1 >=
             programPath.size() &&
         programPath.size() < (1u << 16))
    programPath.resize(programPath.size() * 2);
  if (pathLength > 0) MountProgramArchive(g_archive, programPath.data());
  _Module.Init(nullptr, GetModuleHandleA(nullptr));
  // Registers ATL's window class for hosting ActiveX controls, which must exist before such a host
  // window is created.
  AtlAxWinInit();
  AskFullscreen();
  CreateMainWindow();
  if (g_fullscreen) ShowCursor(FALSE);
  InitDirect3D();
  StartDemo();
  while (!g_quit) RunFrame();
  Shutdown();
  return 0;
}
