// The Win32 surface the player and the other platform layers call: window classes and
// windows, the message queue, message boxes, debugger output, the performance counter, the
// module path, the cursor, the current directory, file deletion, text conversion and the few
// COM memory helpers. Constants carry their documented values.
//
// Built on SDL2 (video and events). One message queue serves the whole process: the player
// runs everything on one thread, and so do these functions (none of them is thread-safe).
// Not here: GDI drawing, menus, dialogs, timers, child-window layout, the registry.
#pragma once

#include "WinTypes.h"

// ---- window messages ----------------------------------------------------------------------
#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_MOVE 0x0003
#define WM_SIZE 0x0005
#define WM_ACTIVATE 0x0006
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_ENABLE 0x000A
#define WM_SETTEXT 0x000C
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
#define WM_QUIT 0x0012
#define WM_ERASEBKGND 0x0014
#define WM_SHOWWINDOW 0x0018
#define WM_ACTIVATEAPP 0x001C
#define WM_SETCURSOR 0x0020
#define WM_NCCREATE 0x0081
#define WM_NCDESTROY 0x0082
#define WM_KEYFIRST 0x0100
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_DEADCHAR 0x0103
#define WM_SYSKEYDOWN 0x0104
#define WM_SYSKEYUP 0x0105
#define WM_SYSCHAR 0x0106
#define WM_KEYLAST 0x0109
#define WM_SYSCOMMAND 0x0112
#define WM_TIMER 0x0113
#define WM_MOUSEFIRST 0x0200
#define WM_MOUSEMOVE 0x0200
#define WM_LBUTTONDOWN 0x0201
#define WM_LBUTTONUP 0x0202
#define WM_RBUTTONDOWN 0x0204
#define WM_RBUTTONUP 0x0205
#define WM_MBUTTONDOWN 0x0207
#define WM_MBUTTONUP 0x0208
#define WM_MOUSEWHEEL 0x020A
#define WM_MOUSELAST 0x020E
#define WM_USER 0x0400
#define WM_APP 0x8000

// ---- mouse-message key flags (wParam of WM_MOUSEMOVE) --------------------------------------
#define MK_LBUTTON 0x0001
#define MK_RBUTTON 0x0002
#define MK_SHIFT 0x0004
#define MK_CONTROL 0x0008
#define MK_MBUTTON 0x0010
#define MAKELPARAM(l, h) ((LPARAM)(DWORD)((WORD)(DWORD_PTR)(l) | ((DWORD)((WORD)(DWORD_PTR)(h))) << 16))
#define GET_X_LPARAM(lp) ((int)(short)LOWORD(lp))
#define GET_Y_LPARAM(lp) ((int)(short)HIWORD(lp))

// ---- PeekMessage options ------------------------------------------------------------------
#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001
#define PM_NOYIELD 0x0002

// ---- virtual-key codes (letters and digits are their upper-case ASCII codes) --------------
#define VK_LBUTTON 0x01
#define VK_RBUTTON 0x02
#define VK_CANCEL 0x03
#define VK_MBUTTON 0x04
#define VK_BACK 0x08
#define VK_TAB 0x09
#define VK_CLEAR 0x0C
#define VK_RETURN 0x0D
#define VK_SHIFT 0x10
#define VK_CONTROL 0x11
#define VK_MENU 0x12
#define VK_PAUSE 0x13
#define VK_CAPITAL 0x14
#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20
#define VK_PRIOR 0x21
#define VK_NEXT 0x22
#define VK_END 0x23
#define VK_HOME 0x24
#define VK_LEFT 0x25
#define VK_UP 0x26
#define VK_RIGHT 0x27
#define VK_DOWN 0x28
#define VK_SELECT 0x29
#define VK_PRINT 0x2A
#define VK_EXECUTE 0x2B
#define VK_SNAPSHOT 0x2C
#define VK_INSERT 0x2D
#define VK_DELETE 0x2E
#define VK_HELP 0x2F
#define VK_LWIN 0x5B
#define VK_RWIN 0x5C
#define VK_APPS 0x5D
#define VK_SLEEP 0x5F
#define VK_NUMPAD0 0x60
#define VK_NUMPAD1 0x61
#define VK_NUMPAD2 0x62
#define VK_NUMPAD3 0x63
#define VK_NUMPAD4 0x64
#define VK_NUMPAD5 0x65
#define VK_NUMPAD6 0x66
#define VK_NUMPAD7 0x67
#define VK_NUMPAD8 0x68
#define VK_NUMPAD9 0x69
#define VK_MULTIPLY 0x6A
#define VK_ADD 0x6B
#define VK_SEPARATOR 0x6C
#define VK_SUBTRACT 0x6D
#define VK_DECIMAL 0x6E
#define VK_DIVIDE 0x6F
#define VK_F1 0x70
#define VK_F2 0x71
#define VK_F3 0x72
#define VK_F4 0x73
#define VK_F5 0x74
#define VK_F6 0x75
#define VK_F7 0x76
#define VK_F8 0x77
#define VK_F9 0x78
#define VK_F10 0x79
#define VK_F11 0x7A
#define VK_F12 0x7B
#define VK_F13 0x7C
#define VK_F14 0x7D
#define VK_F15 0x7E
#define VK_F16 0x7F
#define VK_F17 0x80
#define VK_F18 0x81
#define VK_F19 0x82
#define VK_F20 0x83
#define VK_F21 0x84
#define VK_F22 0x85
#define VK_F23 0x86
#define VK_F24 0x87
#define VK_NUMLOCK 0x90
#define VK_SCROLL 0x91
#define VK_LSHIFT 0xA0
#define VK_RSHIFT 0xA1
#define VK_LCONTROL 0xA2
#define VK_RCONTROL 0xA3
#define VK_LMENU 0xA4
#define VK_RMENU 0xA5
#define VK_OEM_1 0xBA
#define VK_OEM_PLUS 0xBB
#define VK_OEM_COMMA 0xBC
#define VK_OEM_MINUS 0xBD
#define VK_OEM_PERIOD 0xBE
#define VK_OEM_2 0xBF
#define VK_OEM_3 0xC0
#define VK_OEM_4 0xDB
#define VK_OEM_5 0xDC
#define VK_OEM_6 0xDD
#define VK_OEM_7 0xDE
#define VK_OEM_102 0xE2

// ---- message boxes ------------------------------------------------------------------------
#define MB_OK 0x00000000L
#define MB_OKCANCEL 0x00000001L
#define MB_ABORTRETRYIGNORE 0x00000002L
#define MB_YESNOCANCEL 0x00000003L
#define MB_YESNO 0x00000004L
#define MB_RETRYCANCEL 0x00000005L
#define MB_CANCELTRYCONTINUE 0x00000006L
#define MB_ICONHAND 0x00000010L
#define MB_ICONQUESTION 0x00000020L
#define MB_ICONEXCLAMATION 0x00000030L
#define MB_ICONASTERISK 0x00000040L
#define MB_ICONERROR MB_ICONHAND
#define MB_ICONSTOP MB_ICONHAND
#define MB_ICONWARNING MB_ICONEXCLAMATION
#define MB_ICONINFORMATION MB_ICONASTERISK
#define MB_DEFBUTTON1 0x00000000L
#define MB_DEFBUTTON2 0x00000100L
#define MB_DEFBUTTON3 0x00000200L
#define MB_DEFBUTTON4 0x00000300L
#define MB_APPLMODAL 0x00000000L
#define MB_SYSTEMMODAL 0x00001000L
#define MB_TASKMODAL 0x00002000L
#define MB_SETFOREGROUND 0x00010000L
#define MB_TOPMOST 0x00040000L
#define MB_TYPEMASK 0x0000000FL
#define MB_ICONMASK 0x000000F0L
#define MB_DEFMASK 0x00000F00L

#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7
#define IDTRYAGAIN 10
#define IDCONTINUE 11

// ---- window and class styles --------------------------------------------------------------
#define WS_OVERLAPPED 0x00000000L
#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_MINIMIZE 0x20000000L
#define WS_VISIBLE 0x10000000L
#define WS_DISABLED 0x08000000L
#define WS_CLIPSIBLINGS 0x04000000L
#define WS_CLIPCHILDREN 0x02000000L
#define WS_MAXIMIZE 0x01000000L
#define WS_CAPTION 0x00C00000L
#define WS_BORDER 0x00800000L
#define WS_DLGFRAME 0x00400000L
#define WS_VSCROLL 0x00200000L
#define WS_HSCROLL 0x00100000L
#define WS_SYSMENU 0x00080000L
#define WS_THICKFRAME 0x00040000L
#define WS_MINIMIZEBOX 0x00020000L
#define WS_MAXIMIZEBOX 0x00010000L
#define WS_OVERLAPPEDWINDOW \
  (WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)
#define WS_POPUPWINDOW (WS_POPUP | WS_BORDER | WS_SYSMENU)

#define WS_EX_TOPMOST 0x00000008L
#define WS_EX_TOOLWINDOW 0x00000080L
#define WS_EX_APPWINDOW 0x00040000L

#define CS_VREDRAW 0x0001
#define CS_HREDRAW 0x0002
#define CS_DBLCLKS 0x0008
#define CS_OWNDC 0x0020
#define CS_CLASSDC 0x0040
#define CS_PARENTDC 0x0080
#define CS_NOCLOSE 0x0200
#define CS_SAVEBITS 0x0800
#define CS_GLOBALCLASS 0x4000

#define CW_USEDEFAULT ((int)0x80000000)

// ---- ShowWindow commands ------------------------------------------------------------------
#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_NORMAL 1
#define SW_SHOWMINIMIZED 2
#define SW_SHOWMAXIMIZED 3
#define SW_MAXIMIZE 3
#define SW_SHOWNOACTIVATE 4
#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_SHOWMINNOACTIVE 7
#define SW_SHOWNA 8
#define SW_RESTORE 9
#define SW_SHOWDEFAULT 10

// ---- system metrics, resources, stock objects ---------------------------------------------
#define SM_CXSCREEN 0
#define SM_CYSCREEN 1

#define MAKEINTRESOURCEA(i) ((LPSTR)((ULONG_PTR)((WORD)(i))))
#define MAKEINTRESOURCE MAKEINTRESOURCEA
#define IS_INTRESOURCE(p) ((((ULONG_PTR)(p)) >> 16) == 0)
#define IDI_APPLICATION MAKEINTRESOURCEA(32512)
#define IDC_ARROW MAKEINTRESOURCEA(32512)

#define WHITE_BRUSH 0
#define LTGRAY_BRUSH 1
#define GRAY_BRUSH 2
#define DKGRAY_BRUSH 3
#define BLACK_BRUSH 4
#define NULL_BRUSH 5

// ---- window data indices ------------------------------------------------------------------
#define GWLP_WNDPROC (-4)
#define GWLP_HINSTANCE (-6)
#define GWLP_USERDATA (-21)
#define GWL_STYLE (-16)
#define GWL_EXSTYLE (-20)

// ---- code pages and conversion flags ------------------------------------------------------
#define CP_ACP 0
#define CP_UTF8 65001
#define MB_PRECOMPOSED 0x00000001
#define MB_ERR_INVALID_CHARS 0x00000008

// ---- error codes (GetLastError) -----------------------------------------------------------
#define ERROR_SUCCESS 0L
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_PATH_NOT_FOUND 3L
#define ERROR_ACCESS_DENIED 5L
#define ERROR_INVALID_HANDLE 6L
#define ERROR_NOT_ENOUGH_MEMORY 8L
#define ERROR_INVALID_PARAMETER 87L
#define ERROR_INSUFFICIENT_BUFFER 122L
#define ERROR_INVALID_WINDOW_HANDLE 1400L
#define ERROR_CANNOT_FIND_WND_CLASS 1407L
#define ERROR_CLASS_ALREADY_EXISTS 1410L
#define ERROR_CLASS_DOES_NOT_EXIST 1411L
#define ERROR_CLASS_HAS_WINDOWS 1412L

// ---- structures ---------------------------------------------------------------------------
typedef LRESULT(CALLBACK* WNDPROC)(HWND, UINT, WPARAM, LPARAM);

typedef struct tagWNDCLASSA {
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCSTR lpszMenuName;
  LPCSTR lpszClassName;
} WNDCLASSA, *LPWNDCLASSA;

typedef struct tagWNDCLASSEXA {
  UINT cbSize;
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCSTR lpszMenuName;
  LPCSTR lpszClassName;
  HICON hIconSm;
} WNDCLASSEXA, *LPWNDCLASSEXA;

typedef struct tagMSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
} MSG, *LPMSG;

typedef struct tagPAINTSTRUCT {
  HDC hdc;
  BOOL fErase;
  RECT rcPaint;
  BOOL fRestore;
  BOOL fIncUpdate;
  BYTE rgbReserved[32];
} PAINTSTRUCT, *LPPAINTSTRUCT;

typedef struct tagCREATESTRUCTA {
  LPVOID lpCreateParams;
  HINSTANCE hInstance;
  HMENU hMenu;
  HWND hwndParent;
  int cy;
  int cx;
  int y;
  int x;
  LONG style;
  LPCSTR lpszName;
  LPCSTR lpszClass;
  DWORD dwExStyle;
} CREATESTRUCTA, *LPCREATESTRUCTA;

// ---- kernel32 -----------------------------------------------------------------------------
// Writes the bytes (Windows-1252, converted to UTF-8) to standard error, each message ending
// on a line of its own: a line feed is added to a message without one, and a message that
// starts with a line feed right after such a message uses it to end that line.
void WINAPI OutputDebugStringA(LPCSTR text);
// Always 10 000 000 ticks per second; both return TRUE (FALSE for a null argument).
BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER* frequency);
// CLOCK_MONOTONIC in 100-ns ticks.
BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER* count);
// The program's full path (/proc/self/exe) for a null module or the program's own handle.
// Copies at most size - 1 bytes and a terminating zero; returns the length copied, or size
// with ERROR_INSUFFICIENT_BUFFER when the path was cut; 0 on failure.
DWORD WINAPI GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size);
// The program's own handle for a null name; null (ERROR_FILE_NOT_FOUND) for any other name.
HMODULE WINAPI GetModuleHandleA(LPCSTR name);
DWORD WINAPI GetLastError();
void WINAPI SetLastError(DWORD error);
// With a buffer too small (or null) returns the size needed including the zero; otherwise
// copies the directory and returns its length.
DWORD WINAPI GetCurrentDirectoryA(DWORD size, LPSTR buffer);
BOOL WINAPI DeleteFileA(LPCSTR path);
// CP_ACP is Windows-1252. With outSize 0 returns the count needed; counts include the
// terminating zero when inSize is -1. Returns 0 (ERROR_INSUFFICIENT_BUFFER) when it does not fit.
int WINAPI MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR in, int inSize, LPWSTR out,
                               int outSize);
void WINAPI Sleep(DWORD milliseconds);
DWORD WINAPI GetTickCount();
// Ends the process at once with the code (standard streams are flushed first; no static
// destructors run, so threads of the sound layer cannot touch destroyed objects).
[[noreturn]] void WINAPI ExitProcess(UINT exitCode);

// ---- user32: classes and windows ----------------------------------------------------------
// Class names compare without regard to ASCII case. A second registration of a name fails
// (ERROR_CLASS_ALREADY_EXISTS). The result is the class atom, 0 on failure.
ATOM WINAPI RegisterClassA(const WNDCLASSA* wc);
ATOM WINAPI RegisterClassExA(const WNDCLASSEXA* wc);
// Fails for a class that is not registered (ERROR_CLASS_DOES_NOT_EXIST) or still has windows
// (ERROR_CLASS_HAS_WINDOWS).
BOOL WINAPI UnregisterClassA(LPCSTR className, HINSTANCE instance);
BOOL WINAPI GetClassInfoA(HINSTANCE instance, LPCSTR className, LPWNDCLASSA wc);
BOOL WINAPI GetClassInfoExA(HINSTANCE instance, LPCSTR className, LPWNDCLASSEXA wc);

// Makes an SDL window (OpenGL-capable, hidden until shown) of the given size. A WS_POPUP
// window at (0, 0) that covers the whole screen becomes an SDL fullscreen-desktop window; any
// other top-level window without WS_POPUP gets a frame and the title, with the size as its
// client size. WM_CREATE is sent before it returns (-1 from the window procedure fails the
// creation). Null (and GetLastError) when the class is unknown or SDL has no video.
HWND WINAPI CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style,
                            int x, int y, int width, int height, HWND parent, HMENU menu,
                            HINSTANCE instance, LPVOID param);
// Sends WM_DESTROY and WM_NCDESTROY to the window procedure at once, then removes the
// window and every message queued for it. FALSE for a handle that is no window.
BOOL WINAPI DestroyWindow(HWND wnd);
BOOL WINAPI IsWindow(HWND wnd);
BOOL WINAPI IsWindowVisible(HWND wnd);
// Returns whether the window was visible before.
BOOL WINAPI ShowWindow(HWND wnd, int command);
// Sends WM_PAINT at once when the window needs painting.
BOOL WINAPI UpdateWindow(HWND wnd);
HWND WINAPI SetFocus(HWND wnd);
HWND WINAPI GetFocus();
BOOL WINAPI SetWindowTextA(HWND wnd, LPCSTR text);
// The client area in pixels, (0, 0) at its top left.
BOOL WINAPI GetClientRect(HWND wnd, LPRECT rect);
BOOL WINAPI GetWindowRect(HWND wnd, LPRECT rect);
// The layer draws no frames of its own, so the rectangle is returned unchanged.
BOOL WINAPI AdjustWindowRect(LPRECT rect, DWORD style, BOOL menu);
BOOL WINAPI AdjustWindowRectEx(LPRECT rect, DWORD style, BOOL menu, DWORD exStyle);
LONG_PTR WINAPI GetWindowLongPtrA(HWND wnd, int index);
LONG_PTR WINAPI SetWindowLongPtrA(HWND wnd, int index, LONG_PTR value);

// ---- user32: messages ---------------------------------------------------------------------
// Takes the SDL events waiting and turns them into the messages Win32 would queue: key
// messages (WM_SYSKEYDOWN/WM_SYSKEYUP while Alt is held, and for Alt itself and F10), WM_CLOSE
// for a close request and for SDL_QUIT (also sent on SIGINT and SIGTERM), at most one pending
// WM_MOUSEMOVE (later motion updates it), and WM_PAINT only when nothing else waits and a
// window needs painting. Every other event is dropped. Posted messages (PostMessageA,
// PostQuitMessage, TranslateMessage's characters) come before input. Returns TRUE with a
// message, FALSE when none matches.
BOOL WINAPI PeekMessageA(LPMSG msg, HWND wnd, UINT filterMin, UINT filterMax, UINT remove);
// For a key-down message of a key that types a character, posts WM_CHAR (WM_SYSCHAR while
// Alt is held). Returns whether it posted one.
BOOL WINAPI TranslateMessage(const MSG* msg);
// Calls the window procedure of the message's window; 0 for a message without a window.
LRESULT WINAPI DispatchMessageA(const MSG* msg);
// Alt+F4 (WM_SYSKEYDOWN of VK_F4 with Alt held) sends WM_CLOSE to the window and returns 0;
// WM_PAINT validates the window; every other message gets no action and 0.
LRESULT WINAPI DefWindowProcA(HWND wnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT WINAPI CallWindowProcA(WNDPROC proc, HWND wnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT WINAPI SendMessageA(HWND wnd, UINT message, WPARAM wParam, LPARAM lParam);
BOOL WINAPI PostMessageA(HWND wnd, UINT message, WPARAM wParam, LPARAM lParam);
void WINAPI PostQuitMessage(int exitCode);
// BeginPaint validates the window (no WM_PAINT until it is invalidated again).
HDC WINAPI BeginPaint(HWND wnd, LPPAINTSTRUCT paint);
BOOL WINAPI EndPaint(HWND wnd, const PAINTSTRUCT* paint);
BOOL WINAPI InvalidateRect(HWND wnd, const RECT* rect, BOOL erase);
BOOL WINAPI ValidateRect(HWND wnd, const RECT* rect);

// ---- user32: message boxes, cursor, resources ---------------------------------------------
// A modal SDL message box with the buttons of the style, left to right as on Windows
// (MB_YESNOCANCEL: Yes, No, Cancel); Return presses the default button (MB_DEFBUTTONn, the
// first unless asked), Escape presses Cancel, or OK when it is the only button. Text and
// caption (null caption: "Error") are Windows-1252 and shown as UTF-8; the line
// "caption: text" always goes to standard error first. The box is stacked above the owner,
// or else the first visible window still open (its transient parent), even when owner is
// null; the box stays modal to the calling thread either way. Returns the ID of the
// button pressed, or 0 when no box can be shown.
int WINAPI MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
// Test hook, called only by test binaries: while on, every MessageBoxA writes its line and
// returns its default button without showing anything.
void MessageBoxTestMode(bool on);
// The display counter: the cursor shows over the program's windows while it is 0 or more.
// Returns the new count.
int WINAPI ShowCursor(BOOL show);
// The layer has no resources: these return a non-null handle standing for the stock item.
HICON WINAPI LoadIconA(HINSTANCE instance, LPCSTR name);
HCURSOR WINAPI LoadCursorA(HINSTANCE instance, LPCSTR name);
HGDIOBJ WINAPI GetStockObject(int object);
// SM_CXSCREEN, SM_CYSCREEN: the desktop size of the first display; 0 without video.
int WINAPI GetSystemMetrics(int index);

// ---- ole32 --------------------------------------------------------------------------------
LPVOID WINAPI CoTaskMemAlloc(SIZE_T size);
void WINAPI CoTaskMemFree(LPVOID block);
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper-case hex, allocated with CoTaskMemAlloc.
HRESULT WINAPI StringFromCLSID(REFCLSID clsid, LPOLESTR* text);

// ---- the program's entry --------------------------------------------------------------------
int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show);
