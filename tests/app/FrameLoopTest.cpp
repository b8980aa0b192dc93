// The entry module's window, device and frame loop on the real layers (under a virtual X
// display): how the show ends, and what the device is asked for.
#include <gtest/gtest.h>

#include <MessageBoxTest.h>
#include <SdlWindow.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/WinMain.h"

namespace fs = std::filesystem;

namespace {

// Runs each test in a fresh folder holding the given demo.qsx (none when text is null).
class FrameLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    MessageBoxTestMode(true);
    dir_ = fs::temp_directory_path() / ("frameloop-" + std::to_string(getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
    old_ = fs::current_path();
    fs::current_path(dir_);
  }
  void TearDown() override {
    if (g_scripter || g_device || g_d3d || g_hWnd) Shutdown();
    g_quit = false;
    g_fullscreen = false;
    fs::current_path(old_);
    fs::remove_all(dir_);
    MessageBoxTestMode(false);
  }
  void Script(const char* text) { std::ofstream(dir_ / "demo.qsx") << text; }
  // Start-up as WinMain does it, windowed.
  void Start() {
    g_hInstance = GetModuleHandleA(nullptr);
    MessageBoxTestReplies({IDNO});
    AskFullscreen();
    CreateMainWindow();
    InitDirect3D();
    StartDemo();
  }
  // Frames until g_quit, at most limit.
  int FramesToQuit(int limit) {
    int n = 0;
    while (!g_quit && n < limit) {
      RunFrame();
      ++n;
    }
    return n;
  }
  void Push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1); }
  SDL_Event Key(SDL_Keycode sym, SDL_Scancode sc, Uint16 mod = KMOD_NONE) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.windowID = SDL_GetWindowID(GetSdlWindow(g_hWnd));
    e.key.state = SDL_PRESSED;
    e.key.keysym.sym = sym;
    e.key.keysym.scancode = sc;
    e.key.keysym.mod = mod;
    return e;
  }

  fs::path dir_, old_;
};

TEST_F(FrameLoop, EscapeAfterAThousandMouseMovesEndsWithinThreeFrames) {
  Script("wait 100000\n");
  Start();
  RunFrame();
  SDL_Event move{};
  move.type = SDL_MOUSEMOTION;
  move.motion.windowID = SDL_GetWindowID(GetSdlWindow(g_hWnd));
  for (int i = 0; i < 1000; ++i) {
    move.motion.x = i % 400;
    move.motion.y = i % 300;
    Push(move);
  }
  Push(Key(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE));
  EXPECT_LE(FramesToQuit(100), 3);
  EXPECT_TRUE(g_quit);
  EXPECT_TRUE(IsWindow(g_hWnd));  // only the shutdown destroys the window
}

TEST_F(FrameLoop, AltF4AndTheCloseBoxEndTheShowButF4AloneDoesNot) {
  Script("wait 100000\n");
  Start();
  Push(Key(SDLK_F4, SDL_SCANCODE_F4));
  Push(Key(SDLK_a, SDL_SCANCODE_A));
  EXPECT_EQ(FramesToQuit(10), 10);
  EXPECT_FALSE(g_quit);

  Push(Key(SDLK_F4, SDL_SCANCODE_F4, KMOD_LALT));
  EXPECT_LE(FramesToQuit(10), 2);
  EXPECT_TRUE(g_quit);

  g_quit = false;
  SDL_Event close{};
  close.type = SDL_WINDOWEVENT;
  close.window.windowID = SDL_GetWindowID(GetSdlWindow(g_hWnd));
  close.window.event = SDL_WINDOWEVENT_CLOSE;
  Push(close);
  EXPECT_LE(FramesToQuit(10), 2);
  EXPECT_TRUE(g_quit);
  EXPECT_TRUE(IsWindow(g_hWnd));
}

TEST_F(FrameLoop, MissingScriptEndsAfterTheFirstFrame) {
  Start();
  EXPECT_EQ(FramesToQuit(10), 1);
}

TEST_F(FrameLoop, ShutdownReleasesEverythingAndUnregistersTheClass) {
  Start();
  HWND wnd = g_hWnd;
  Shutdown();
  EXPECT_EQ(g_scripter, nullptr);
  EXPECT_EQ(g_device, nullptr);
  EXPECT_EQ(g_d3d, nullptr);
  EXPECT_EQ(g_hWnd, nullptr);
  EXPECT_FALSE(IsWindow(wnd));
  WNDCLASSA wc{};
  EXPECT_FALSE(GetClassInfoA(nullptr, kWindowClassName, &wc));
  MSG m;
  EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));  // WM_QUIT was taken, too
}

// Records what the device is asked for, then creates it on the real Direct3D object.
struct RecordingD3D : IDirect3D9 {
  IDirect3D9* real = Direct3DCreate9(D3D_SDK_VERSION);
  std::vector<D3DPRESENT_PARAMETERS> asked;
  std::vector<DWORD> flags;
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 0; }
  HRESULT GetAdapterDisplayMode(UINT a, D3DDISPLAYMODE* m) override { return real->GetAdapterDisplayMode(a, m); }
  // Unless real caps are wanted, the caps report these two fields (the rest as the device
  // has them), or nothing at all when capsFail.
  bool realCaps = true, capsFail = false;
  DWORD vertexShaderVersion = 0, devCaps = 0;
  HRESULT GetDeviceCaps(UINT a, D3DDEVTYPE t, D3DCAPS9* c) override {
    if (capsFail) return D3DERR_INVALIDCALL;
    const HRESULT hr = real->GetDeviceCaps(a, t, c);
    if (!realCaps) {
      c->VertexShaderVersion = vertexShaderVersion;
      c->DevCaps = devCaps;
    }
    return hr;
  }
  HRESULT CreateDevice(UINT a, D3DDEVTYPE t, HWND w, DWORD f, D3DPRESENT_PARAMETERS* pp,
                       IDirect3DDevice9** d) override {
    asked.push_back(*pp);
    flags.push_back(f);
    return real->CreateDevice(a, t, w, f, pp, d);
  }
};
RecordingD3D* g_recording = nullptr;

TEST_F(FrameLoop, DeviceIsAskedForWhatEachModeNeeds) {
  RecordingD3D recording;
  g_recording = &recording;
  g_startupCalls.direct3DCreate = [](UINT) -> IDirect3D9* { return g_recording; };
  for (bool fullscreen : {true, false}) {
    SCOPED_TRACE(fullscreen);
    recording.asked.clear();
    g_hInstance = GetModuleHandleA(nullptr);
    g_fullscreen = fullscreen;
    CreateMainWindow();
    InitDirect3D();
    ASSERT_NE(g_device, nullptr);
    // The device refuses non-maskable multisampling: fullscreen gets it on the second try;
    // windowed asks without multisampling at once.
    ASSERT_EQ(recording.asked.size(), fullscreen ? 2u : 1u);
    const D3DPRESENT_PARAMETERS& first = recording.asked.front();
    const D3DPRESENT_PARAMETERS& last = recording.asked.back();
    if (fullscreen) {
      EXPECT_EQ(first.MultiSampleType, D3DMULTISAMPLE_NONMASKABLE);
      EXPECT_EQ(first.MultiSampleQuality, 2u);
      EXPECT_EQ(last.BackBufferWidth, 800u);
      EXPECT_EQ(last.BackBufferHeight, 600u);
      EXPECT_EQ(last.Windowed, FALSE);
      EXPECT_TRUE(SDL_GetWindowFlags(GetSdlWindow(g_hWnd)) & SDL_WINDOW_FULLSCREEN_DESKTOP);
    } else {
      EXPECT_EQ(last.BackBufferWidth, 0u);
      EXPECT_EQ(last.BackBufferHeight, 0u);
      EXPECT_EQ(last.Windowed, TRUE);
      EXPECT_STREQ(SDL_GetWindowTitle(GetSdlWindow(g_hWnd)), "Demo");
    }
    EXPECT_EQ(last.MultiSampleType, D3DMULTISAMPLE_NONE);
    EXPECT_EQ(last.MultiSampleQuality, 0u);
    EXPECT_EQ(last.BackBufferFormat, D3DFMT_X8R8G8B8);
    EXPECT_EQ(last.BackBufferCount, 1u);
    EXPECT_EQ(last.SwapEffect, D3DSWAPEFFECT_DISCARD);
    EXPECT_EQ(last.hDeviceWindow, g_hWnd);
    EXPECT_EQ(last.EnableAutoDepthStencil, TRUE);
    EXPECT_EQ(last.AutoDepthStencilFormat, D3DFMT_D24X8);
    EXPECT_EQ(last.PresentationInterval, 0u);
    // The device's caps report vertex shaders 1.1 and hardware transform and lighting.
    EXPECT_EQ(recording.flags.back(), DWORD(D3DCREATE_HARDWARE_VERTEXPROCESSING));
    Shutdown();
  }
  recording.real->Release();
  g_startupCalls.direct3DCreate = Direct3DCreate9;
}

// Hardware vertex processing when the caps report vertex shaders 1.0 or later (compared as
// unsigned numbers) or hardware transform and lighting; software otherwise, also when the
// caps cannot be read. No other behaviour flag.
TEST_F(FrameLoop, VertexProcessingFollowsTheCaps) {
  RecordingD3D recording;
  g_recording = &recording;
  g_startupCalls.direct3DCreate = [](UINT) -> IDirect3D9* { return g_recording; };
  struct Case {
    const char* what;
    bool fail;
    DWORD vertexShaderVersion, devCaps, flags;
  } cases[] = {
      {"nothing", false, 0, 0, D3DCREATE_SOFTWARE_VERTEXPROCESSING},
      {"shaders 1.0", false, D3DVS_VERSION(1, 0), 0, D3DCREATE_HARDWARE_VERTEXPROCESSING},
      {"shaders 0.255", false, D3DVS_VERSION(0, 255), 0, D3DCREATE_SOFTWARE_VERTEXPROCESSING},
      {"a small number, unsigned", false, 0x00000101u, 0, D3DCREATE_SOFTWARE_VERTEXPROCESSING},
      {"transform and lighting", false, 0, D3DDEVCAPS_HWTRANSFORMANDLIGHT, D3DCREATE_HARDWARE_VERTEXPROCESSING},
      {"other device caps", false, 0, ~DWORD(D3DDEVCAPS_HWTRANSFORMANDLIGHT), D3DCREATE_SOFTWARE_VERTEXPROCESSING},
      {"caps that cannot be read", true, 0, 0, D3DCREATE_SOFTWARE_VERTEXPROCESSING},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    recording.flags.clear();
    recording.realCaps = false;
    recording.capsFail = c.fail;
    recording.vertexShaderVersion = c.vertexShaderVersion;
    recording.devCaps = c.devCaps;
    g_hInstance = GetModuleHandleA(nullptr);
    g_fullscreen = false;
    CreateMainWindow();
    InitDirect3D();
    ASSERT_NE(g_device, nullptr);
    ASSERT_EQ(recording.flags.size(), 1u);
    EXPECT_EQ(recording.flags[0], c.flags);
    Shutdown();
  }
  recording.real->Release();
  g_startupCalls.direct3DCreate = Direct3DCreate9;
}

}  // namespace

namespace {

TEST(DestroyMainWindow, WarnsAndGoesOnWhenWindowAndClassAreGone) {
  MessageBoxTestMode(true);
  g_hWnd = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x7777));  // no window of ours
  ::testing::internal::CaptureStderr();
  DestroyMainWindow();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "   Failed to DestroyWindow\nDemo: Destroy Window Failed\n"
            "   Failed to Unregister Window\nDemo: Unregister Failed\n");
  EXPECT_EQ(g_hWnd, nullptr);
  MessageBoxTestMode(false);
}

}  // namespace
