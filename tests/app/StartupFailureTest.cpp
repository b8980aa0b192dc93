// Every start-up failure of the entry module, each in a child process: its standard-error
// lines (the boxes answer by the test hook) and its exit code.
#include <gtest/gtest.h>

#include <MessageBoxTest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "app/WinMain.h"

namespace {

// A Direct3D object that fails where it is told to.
struct FailingD3D : IDirect3D9 {
  // True stops start-up at the display mode; false lets it go on to CreateDevice, which fails on
  // each call.
  bool failMode = false;
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return 1; }
  // Frees nothing, because the object handed out is the global g_failingD3D.
  ULONG Release() override { return 0; }
  HRESULT GetAdapterDisplayMode(UINT, D3DDISPLAYMODE* mode) override {
    if (failMode) return D3DERR_INVALIDCALL;
    *mode = D3DDISPLAYMODE{1024, 768, 60, D3DFMT_X8R8G8B8};
    return D3D_OK;
  }
  HRESULT GetDeviceCaps(UINT, D3DDEVTYPE, D3DCAPS9* caps) override {
    *caps = D3DCAPS9{};
    return D3D_OK;
  }
  HRESULT CreateDevice(UINT, D3DDEVTYPE, HWND, DWORD, D3DPRESENT_PARAMETERS* pp,
                       IDirect3DDevice9** device) override {
    // The printed multisample type lets the expected text check the number and order of the
    // attempts: 1 is D3DMULTISAMPLE_NONMASKABLE, 0 is D3DMULTISAMPLE_NONE.
    std::fprintf(stderr, "CreateDevice %d\n", int(pp->MultiSampleType));
    *device = nullptr;
    // This result is 0x8876086A, which reads as -2005530518 when printed as a signed 32-bit
    // number.
    return D3DERR_NOTAVAILABLE;
  }
};
FailingD3D g_failingD3D;

// The question mark is escaped because this text goes into a regular expression, where a bare one
// would make the "e" before it optional and not match the printed mark.
const char kQuestion[] = "Demo: Would you like to run in fullscreen mode\\?\n";

struct FailureCase {
  const char* name;
  std::function<void()> arrange;  // runs in the child before WinMain
  int exitCode;
  std::string stderrPattern;  // whole standard error (a POSIX extended regex)
};

class StartupFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(StartupFailure, ShowsItsBoxWritesItsLinesAndExits) {
  // Starts the test program anew for the child instead of only forking, so threads already running
  // in the parent cannot disturb it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const FailureCase& c = GetParam();
  // Because arrange runs in the child, replaced start-up calls, environment changes and queued
  // replies do not leak into the next case. Should WinMain return, the child exits with 99, a code
  // no case expects, so the test fails.
  EXPECT_EXIT(
      {
        c.arrange();
        char commandLine[] = "";
        WinMain(GetModuleHandleA(nullptr), nullptr, commandLine, SW_SHOWDEFAULT);
        std::fputs("WinMain returned\n", stderr);
        std::exit(99);
      },
      ::testing::ExitedWithCode(c.exitCode), c.stderrPattern);
}

// A zero atom is how RegisterClassA reports failure.
ATOM WINAPI RefuseClass(const WNDCLASSA*) { return 0; }
HWND WINAPI RefuseWindow(DWORD, LPCSTR, LPCSTR, DWORD, int, int, int, int, HWND, HMENU, HINSTANCE, LPVOID) {
  return nullptr;
}
IDirect3D9* WINAPI NoDirect3D(UINT) { return nullptr; }
IDirect3D9* WINAPI FailingDirect3D(UINT) { return &g_failingD3D; }

// Queues one reply, the one for the fullscreen question: IDYES leads to fullscreen, IDNO to a
// window and IDCANCEL to the abort.
void Answer(int id) {
  MessageBoxTestMode(true);
  MessageBoxTestReplies({id});
}

// The patterns are anchored at both ends, so an extra or missing line fails the case.
const FailureCase kCases[] = {
    {"Cancel",
     [] {
       Answer(IDCANCEL);
       // Prints a line the pattern does not contain, so the case also fails if cancelling still
       // gets as far as registering the class.
       g_startupCalls.registerClass = [](const WNDCLASSA*) -> ATOM {
         std::fputs("window class registered\n", stderr);
         return 0;
       };
     },
     5, std::string("^") + kQuestion + "User Abort\nDemo: User Abort\n$"},
    {"QuestionCannotBeShown",
     [] {
       // Answer is not called here: SDL is held to its x11 driver with no display to open, so the
       // real box fails.
       unsetenv("DISPLAY");
       unsetenv("WAYLAND_DISPLAY");
       setenv("SDL_VIDEODRIVER", "x11", 1);
     },
     10, std::string("^") + kQuestion + "Couldn't open MessageBox, dying\n$"},
    {"RegisterClassFails",
     [] {
       Answer(IDNO);
       // With no class registered, unregistering fails too, and its warning comes before the
       // error's own lines.
       g_startupCalls.registerClass = RefuseClass;
     },
     5,
     std::string("^") + kQuestion +
         "   Failed to Unregister Window\nDemo: Unregister Failed\n"
         "Error registering window class\nDemo: Error registering window class\n$"},
    {"CreateWindowFails",
     [] {
       Answer(IDYES);
       // Only the window is refused; the class registers normally, so no unregister warning is
       // expected.
       g_startupCalls.createWindow = RefuseWindow;
     },
     5, std::string("^") + kQuestion + "Error opening window\nDemo: Error opening window\n$"},
    {"Direct3DCreateFails",
     [] {
       Answer(IDNO);
       g_startupCalls.direct3DCreate = NoDirect3D;
     },
     5, std::string("^") + kQuestion + "Error getting Direct3D\nDemo: Error getting Direct3D\n$"},
    {"DisplayModeFails",
     [] {
       Answer(IDNO);
       g_failingD3D.failMode = true;
       g_startupCalls.direct3DCreate = FailingDirect3D;
     },
     5,
     std::string("^") + kQuestion +
         "Error getting display mode\n\nDemo: Error getting display mode\n\n$"},
    // Fullscreen asks with multisampling first, then without; the result is printed signed.
    {"CreateDeviceFailsTwiceFullscreen",
     [] {
       Answer(IDYES);
       g_startupCalls.direct3DCreate = FailingDirect3D;
     },
     5,
     std::string("^") + kQuestion +
         "CreateDevice 1\nCreateDevice 0\n"
         "Error creating Device: -2005530518\n\nDemo: Error creating Device: -2005530518\n\n$"},
    {"CreateDeviceFailsTwiceWindowed",
     [] {
       // In a window both attempts ask without multisampling, hence two lines with 0.
       Answer(IDNO);
       g_startupCalls.direct3DCreate = FailingDirect3D;
     },
     5,
     std::string("^") + kQuestion +
         "CreateDevice 0\nCreateDevice 0\n"
         "Error creating Device: -2005530518\n\nDemo: Error creating Device: -2005530518\n\n$"},
};

// The case name becomes part of the test name, so it must be unique and hold only letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Table, StartupFailure, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
