// The program's entry module: start-up (the fullscreen question, the main window, the
// Direct3D object and device, the sequencer and its script, the demo clock), the frame loop,
// the main window procedure, the orderly shutdown and the fatal exit of the start-up steps.
// Everything runs on the program's one thread. The picture itself comes from
// Scripter::Update; this module draws nothing of its own.
#pragma once

#include <atlbase.h>
#include <d3d9.h>
#include <windows.h>

class Scripter;

// Process-wide state, zero, false or null at start.
extern HINSTANCE g_hInstance;
extern bool g_fullscreen;        // the viewer answered Yes
extern HWND g_hWnd;              // the main window; null again after DestroyMainWindow
extern bool g_quit;              // end request, tested before every frame
extern IDirect3D9* g_d3d;
extern IDirect3DDevice9* g_device;
extern Scripter* g_scripter;     // owned
extern CComModule _Module;

// The logical screen, the main window's class, and the caption of this module's boxes.
constexpr int kScreenWidth = 800;
constexpr int kScreenHeight = 600;
constexpr const char* kWindowClassName = "Tovel window class";
constexpr const char* kDemoCaption = "Demo";

// The start-up calls that can fail, so tests can reach every failure of start-up. They are
// the real functions unless a test replaces them; nothing in the program does.
struct StartupCalls {
  ATOM(WINAPI* registerClass)(const WNDCLASSA*) = RegisterClassA;
  HWND(WINAPI* createWindow)(DWORD, LPCSTR, LPCSTR, DWORD, int, int, int, int, HWND, HMENU,
                             HINSTANCE, LPVOID) = CreateWindowExA;
  IDirect3D9*(WINAPI* direct3DCreate)(UINT) = Direct3DCreate9;
};
extern StartupCalls g_startupCalls;

// Asks "Would you like to run in fullscreen mode?" and sets g_fullscreen. Cancel ends the
// program (box "User Abort", exit code 5), and so does a question that cannot be shown
// (exit code 10, no box).
void AskFullscreen();
// Registers the window class and creates, shows and focuses g_hWnd (fullscreen: a popup of
// the screen's size; windowed: 800 by 600 titled "Demo"). A failure is fatal.
void CreateMainWindow();
// Creates g_d3d and g_device on g_hWnd; a failure is fatal.
void InitDirect3D();
// Creates the sequencer on g_device, loads "demo.qsx" whole, then starts the demo clock.
void StartDemo();
// One pass of the frame loop: at most one window message, clear, Scripter::Update between
// BeginScene and EndScene (its end of script sets g_quit), Present.
void RunFrame();
// Releases everything start-up made, in shutdown order; leaves the globals null.
void Shutdown();
LRESULT CALLBACK MainWndProc(HWND wnd, UINT message, WPARAM wParam, LPARAM lParam);
// Releases what exists (sequencer, device, Direct3D, window), shows message in a "Demo" box
// and ends the program with exit code 5.
[[noreturn]] void FatalError(const char* message);
// Destroys g_hWnd (dispatching what is still queued) and unregisters the window class. Its
// failures show a warning and go on.
void DestroyMainWindow();
