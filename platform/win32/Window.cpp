// Window classes and windows on SDL2: registration, creation, destruction, showing, focus,
// sizes, window data, painting state, the cursor and the stock handles.
#include <windows.h>

#include <algorithm>
#include <cstring>

#include "AnsiText.h"
#include "SdlWindow.h"
#include "WindowTable.h"

namespace win32 {

namespace {
// Keyed by the lower-cased name. Each class is held by pointer so its address stays fixed: windows
// keep a WindowClass*, and info points into the class's own strings.
std::map<std::string, std::unique_ptr<WindowClass>>& Classes() {
  static std::map<std::string, std::unique_ptr<WindowClass>> classes;
  return classes;
}
// Atoms start at 0xC000 and fit in 16 bits, so an atom passed as a class name satisfies
// IS_INTRESOURCE and cannot be mistaken for a string pointer.
ATOM g_nextAtom = 0xC000;
// Counts up by 4 and is not wound back when a window goes, so a stale handle finds nothing. Rising
// values also make the handle-ordered window map run in creation order.
uintptr_t g_nextHandle = 0x10000;
HWND g_focus = nullptr;
int g_cursorCount = 0;

// Folds only A to Z, independent of the locale; other bytes stay as they are, and null gives an
// empty string.
std::string Lower(const char* s) {
  std::string out = s ? s : "";
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

// A class named by an atom (MAKEINTATOM) or by its name.
WindowClass* FindClass(LPCSTR name) {
  if (!name) return nullptr;
  // This test must come before any string use: an atom is a small number in a pointer's clothing,
  // and reading through it would crash.
  if (IS_INTRESOURCE(name)) {
    ATOM atom = ATOM(reinterpret_cast<uintptr_t>(name));
    for (auto& [k, c] : Classes())
      if (c->atom == atom) return c.get();
    return nullptr;
  }
  auto it = Classes().find(Lower(name));
  return it == Classes().end() ? nullptr : it->second.get();
}

// SDL applies these attributes when a window is created, so this has to run before
// SDL_CreateWindow; setting them later does not change an existing window.
void SetGlAttributes() {
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
}

void ApplyCursor() {
  if (EnsureVideo()) SDL_ShowCursor(g_cursorCount >= 0 ? SDL_ENABLE : SDL_DISABLE);
}
}  // namespace

// Tries once and remembers the outcome: after a failure every later call returns false without
// another attempt. The hints are set ahead of SDL_InitSubSystem so they are in place when video
// starts.
bool EnsureVideo() {
  static int state = 0;  // 0 not tried, 1 up, -1 failed
  if (state == 0) {
    // Windows keeps a window visible and the desktop as it is when the window loses focus.
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    state = SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) == 0 ? 1 : -1;
  }
  return state == 1;
}

// Owns every live window; a Window* from any lookup is valid only until DestroyWindow erases its
// entry.
std::map<HWND, std::unique_ptr<Window>>& Windows() {
  static std::map<HWND, std::unique_ptr<Window>> windows;
  return windows;
}

Window* FindWindow(HWND wnd) {
  auto it = Windows().find(wnd);
  return it == Windows().end() ? nullptr : it->second.get();
}

Window* FindWindowBySdlId(Uint32 id) {
  return FindWindowIf([id](Window& w) { return w.sdl && SDL_GetWindowID(w.sdl) == id; });
}

// A window stays in the table while its destroy messages run, so the destroying flag is checked to
// avoid choosing one on its way out.
Window* FirstTopLevelWindow() {
  return FindWindowIf([](Window& w) { return w.sdl && w.visible && !w.destroying; });
}

// The flag is read when a window is created, so set it after registering the class and before
// creating its windows; existing windows keep what they have.
bool SetClassWithoutSurface(const char* className) {
  WindowClass* c = FindClass(className);
  if (!c) return false;
  c->noSurface = true;
  return true;
}

}  // namespace win32

using namespace win32;

namespace {
// Shared end of both registration calls. It takes its own copies of the name and menu name, so the
// caller's strings may go away afterwards.
ATOM Register(const WNDCLASSEXA& wc) {
  if (!wc.lpszClassName || IS_INTRESOURCE(wc.lpszClassName) || !wc.lpfnWndProc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string key = Lower(wc.lpszClassName);
  if (Classes().count(key)) {
    SetLastError(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  auto c = std::make_unique<WindowClass>();
  c->name = wc.lpszClassName;
  c->info = wc;
  c->info.cbSize = sizeof(WNDCLASSEXA);
  // The struct copy still holds the caller's pointer; it is redirected to the owned string, which
  // does not move because the class lives on the heap.
  c->info.lpszClassName = c->name.c_str();
  // A menu given as a resource number is not a string, so it stays in info as the plain number.
  if (wc.lpszMenuName && !IS_INTRESOURCE(wc.lpszMenuName)) {
    c->menuName = wc.lpszMenuName;
    c->info.lpszMenuName = c->menuName.c_str();
  }
  c->atom = g_nextAtom++;
  ATOM atom = c->atom;
  Classes()[key] = std::move(c);
  return atom;
}
}  // namespace

ATOM WINAPI RegisterClassA(const WNDCLASSA* wc) {
  if (!wc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Zero-initialised because WNDCLASSA has no small icon: hIconSm stays null.
  WNDCLASSEXA ex{};
  ex.cbSize = sizeof(ex);
  ex.style = wc->style;
  ex.lpfnWndProc = wc->lpfnWndProc;
  ex.cbClsExtra = wc->cbClsExtra;
  ex.cbWndExtra = wc->cbWndExtra;
  ex.hInstance = wc->hInstance;
  ex.hIcon = wc->hIcon;
  ex.hCursor = wc->hCursor;
  ex.hbrBackground = wc->hbrBackground;
  ex.lpszMenuName = wc->lpszMenuName;
  ex.lpszClassName = wc->lpszClassName;
  return Register(ex);
}

ATOM WINAPI RegisterClassExA(const WNDCLASSEXA* wc) {
  if (!wc || wc->cbSize != sizeof(WNDCLASSEXA)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return Register(*wc);
}

BOOL WINAPI UnregisterClassA(LPCSTR className, HINSTANCE) {
  WindowClass* c = FindClass(className);
  if (!c) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  // Live windows hold a raw pointer to their class, so erasing it while the count is above zero
  // would leave them dangling.
  if (c->windows > 0) {
    SetLastError(ERROR_CLASS_HAS_WINDOWS);
    return FALSE;
  }
  // Uses the stored name rather than the argument, which may be an atom.
  Classes().erase(Lower(c->name.c_str()));
  return TRUE;
}

// The name pointers in the copy refer to strings owned by the class and stop being valid once it
// is unregistered.
BOOL WINAPI GetClassInfoExA(HINSTANCE, LPCSTR className, LPWNDCLASSEXA wc) {
  WindowClass* c = FindClass(className);
  if (!c || !wc) {
    SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
    return FALSE;
  }
  *wc = c->info;
  return TRUE;
}

BOOL WINAPI GetClassInfoA(HINSTANCE instance, LPCSTR className, LPWNDCLASSA wc) {
  WNDCLASSEXA ex{};
  if (!wc || !GetClassInfoExA(instance, className, &ex)) return FALSE;
  wc->style = ex.style;
  wc->lpfnWndProc = ex.lpfnWndProc;
  wc->cbClsExtra = ex.cbClsExtra;
  wc->cbWndExtra = ex.cbWndExtra;
  wc->hInstance = ex.hInstance;
  wc->hIcon = ex.hIcon;
  wc->hCursor = ex.hCursor;
  wc->hbrBackground = ex.hbrBackground;
  wc->lpszMenuName = ex.lpszMenuName;
  wc->lpszClassName = ex.lpszClassName;
  return TRUE;
}

HWND WINAPI CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style,
                            int x, int y, int width, int height, HWND parent, HMENU menu,
                            HINSTANCE instance, LPVOID param) {
  WindowClass* c = FindClass(className);
  if (!c) {
    SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
    return nullptr;
  }
  bool child = (style & WS_CHILD) != 0;
  // A child needs a live parent, and a null parent fails here too. For other windows the parent is
  // stored unchecked.
  if (child && !FindWindow(parent)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  // The default must be replaced before the clamp: CW_USEDEFAULT is the most negative int, and
  // std::max would turn it into 1.
  if (width == CW_USEDEFAULT) width = 640;
  if (height == CW_USEDEFAULT) height = 480;
  width = std::max(width, 1);
  height = std::max(height, 1);

  auto w = std::make_unique<Window>();
  w->handle = reinterpret_cast<HWND>(g_nextHandle);
  g_nextHandle += 4;
  w->cls = c;
  // Copied per window, so replacing the procedure through SetWindowLongPtrA affects that window
  // and not its class.
  w->proc = c->info.lpfnWndProc;
  w->instance = instance;
  w->parent = parent;
  w->style = style;
  w->exStyle = exStyle;
  w->width = width;
  w->height = height;

  // Child windows and windows of a noSurface class exist only as table entries, so they need no
  // video device.
  if (!child && !c->noSurface) {
    if (!EnsureVideo()) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN;
    SDL_DisplayMode desktop{};
    // On a 1920x1080 desktop, a popup of 1920x1080 at (0, 0) becomes fullscreen-desktop, while a
    // 1280x720 popup is only borderless.
    bool coversScreen = SDL_GetDesktopDisplayMode(0, &desktop) == 0 && x == 0 && y == 0 &&
                        width >= desktop.w && height >= desktop.h;
    if (style & WS_POPUP) {
      flags |= coversScreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : SDL_WINDOW_BORDERLESS;
    }
    int sx = x == CW_USEDEFAULT ? int(SDL_WINDOWPOS_UNDEFINED) : x;
    // A default x makes y default as well, whatever value y holds.
    int sy = (x == CW_USEDEFAULT || y == CW_USEDEFAULT) ? int(SDL_WINDOWPOS_UNDEFINED) : y;
    SetGlAttributes();
    std::string title = AnsiToUtf8(windowName ? windowName : "");
    w->sdl = SDL_CreateWindow(title.c_str(), sx, sy, width, height, flags);
    // Nothing is in the table or counted yet, so returning here just frees the Window.
    if (!w->sdl) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
  }
  HWND h = w->handle;
  Window* raw = w.get();
  // The window enters the table before WM_CREATE so that its procedure can already use the handle;
  // raw stays valid because the move transfers ownership, not the object.
  Windows()[h] = std::move(w);
  ++c->windows;

  // The fields follow CREATESTRUCTA's order, which puts height before width and y before x.
  CREATESTRUCTA cs{param, instance, menu, parent, height, width, y, x, LONG(style), windowName,
                   className, exStyle};
  if (CallWindowProcA(raw->proc, h, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    DestroyWindow(h);
    // Set after DestroyWindow, whose messages run the window procedure and could change the last
    // error.
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  if (style & WS_VISIBLE) ShowWindow(h, SW_SHOW);
  return h;
}

BOOL WINAPI DestroyWindow(HWND wnd) {
  Window* w = FindWindow(wnd);
  // The flag stops re-entry: a procedure that calls DestroyWindow again while handling WM_DESTROY
  // gets FALSE instead of a second teardown.
  if (!w || w->destroying) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  w->destroying = true;
  // Children go first, as on Windows.
  for (;;) {
    // Searches from the start each time, because destroying a child runs procedures that may add
    // or remove windows and would invalidate a held iterator. It matches any window naming this
    // one as parent, not just WS_CHILD ones.
    Window* kid = FindWindowIf([wnd](Window& o) { return o.parent == wnd && !o.destroying; });
    if (!kid) break;
    DestroyWindow(kid->handle);
  }
  CallWindowProcA(w->proc, wnd, WM_DESTROY, 0, 0);
  CallWindowProcA(w->proc, wnd, WM_NCDESTROY, 0, 0);
  if (w->sdl) SDL_DestroyWindow(w->sdl);
  // Must come before the erase below, which frees w.
  --w->cls->windows;
  if (g_focus == wnd) g_focus = nullptr;
  Windows().erase(wnd);
  // Done last so that messages posted by the destroy handlers are dropped as well.
  RemoveQueuedMessages(wnd);
  return TRUE;
}

BOOL WINAPI IsWindow(HWND wnd) { return FindWindow(wnd) ? TRUE : FALSE; }

BOOL WINAPI IsWindowVisible(HWND wnd) {
  Window* w = FindWindow(wnd);
  return w && w->visible ? TRUE : FALSE;
}

BOOL WINAPI ShowWindow(HWND wnd, int command) {
  Window* w = FindWindow(wnd);
  if (!w) return FALSE;
  BOOL was = w->visible ? TRUE : FALSE;
  bool show = command != SW_HIDE;
  // Only a change from hidden to shown requests a paint; showing a visible window again does not.
  if (show && !w->visible) w->needsPaint = true;
  w->visible = show;
  if (w->sdl) {
    if (!show) {
      SDL_HideWindow(w->sdl);
    } else {
      SDL_ShowWindow(w->sdl);
      if (command == SW_MINIMIZE || command == SW_SHOWMINIMIZED || command == SW_SHOWMINNOACTIVE)
        SDL_MinimizeWindow(w->sdl);
      else if (command == SW_MAXIMIZE)
        SDL_MaximizeWindow(w->sdl);
    }
  }
  // Keeps the style bit in step with visible, so GetWindowLongPtrA reports the current state.
  if (show) w->style |= WS_VISIBLE;
  else w->style &= ~DWORD(WS_VISIBLE);
  return was;
}

BOOL WINAPI UpdateWindow(HWND wnd) {
  Window* w = FindWindow(wnd);
  if (!w) return FALSE;
  // needsPaint is not cleared here; the procedure has to validate the window, for instance through
  // BeginPaint, or it stays due for painting.
  if (w->needsPaint && w->visible) CallWindowProcA(w->proc, wnd, WM_PAINT, 0, 0);
  return TRUE;
}

// Only records the handle and raises a visible SDL window; no focus messages are sent from here.
// Null clears the focus. A null result can mean either no previous focus or an unknown handle.
HWND WINAPI SetFocus(HWND wnd) {
  HWND previous = g_focus;
  if (wnd == nullptr) {
    g_focus = nullptr;
    return previous;
  }
  Window* w = FindWindow(wnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  g_focus = wnd;
  if (w->sdl && w->visible) SDL_RaiseWindow(w->sdl);
  return previous;
}

HWND WINAPI GetFocus() { return g_focus; }

// The text is kept only as the SDL title; for a window without one it is discarded and the call
// still succeeds.
BOOL WINAPI SetWindowTextA(HWND wnd, LPCSTR text) {
  Window* w = FindWindow(wnd);
  if (!w) return FALSE;
  if (w->sdl) SDL_SetWindowTitle(w->sdl, AnsiToUtf8(text ? text : "").c_str());
  return TRUE;
}

BOOL WINAPI GetClientRect(HWND wnd, LPRECT rect) {
  Window* w = FindWindow(wnd);
  if (!w || !rect) return FALSE;
  int cw = w->width, ch = w->height;
  // The live SDL size replaces the size asked for at creation, which can differ for a fullscreen
  // or resized window.
  if (w->sdl) SDL_GetWindowSize(w->sdl, &cw, &ch);
  *rect = RECT{0, 0, cw, ch};
  return TRUE;
}

// A 640x480 window at (100, 50) gives (100, 50, 740, 530). Without an SDL window the position is
// reported as (0, 0).
BOOL WINAPI GetWindowRect(HWND wnd, LPRECT rect) {
  Window* w = FindWindow(wnd);
  if (!w || !rect) return FALSE;
  int x = 0, y = 0, cw = w->width, ch = w->height;
  if (w->sdl) {
    SDL_GetWindowPosition(w->sdl, &x, &y);
    SDL_GetWindowSize(w->sdl, &cw, &ch);
  }
  *rect = RECT{x, y, x + cw, y + ch};
  return TRUE;
}

BOOL WINAPI AdjustWindowRect(LPRECT rect, DWORD, BOOL) { return rect ? TRUE : FALSE; }
BOOL WINAPI AdjustWindowRectEx(LPRECT rect, DWORD, BOOL, DWORD) { return rect ? TRUE : FALSE; }

LONG_PTR WINAPI GetWindowLongPtrA(HWND wnd, int index) {
  Window* w = FindWindow(wnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  switch (index) {
    case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(w->proc);
    case GWLP_USERDATA: return w->userData;
    case GWLP_HINSTANCE: return reinterpret_cast<LONG_PTR>(w->instance);
    // Going through LONG sign-extends the 32-bit style, so one with WS_POPUP (bit 31) set comes
    // back negative on 64-bit builds.
    case GWL_STYLE: return LONG_PTR(LONG(w->style));
    case GWL_EXSTYLE: return LONG_PTR(LONG(w->exStyle));
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return 0;
}

LONG_PTR WINAPI SetWindowLongPtrA(HWND wnd, int index, LONG_PTR value) {
  Window* w = FindWindow(wnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  LONG_PTR old = GetWindowLongPtrA(wnd, index);
  switch (index) {
    case GWLP_WNDPROC: w->proc = reinterpret_cast<WNDPROC>(value); break;
    case GWLP_USERDATA: w->userData = value; break;
    // Style writes only change the stored bits; they neither show, hide nor reframe the SDL
    // window.
    case GWL_STYLE: w->style = DWORD(value); break;
    case GWL_EXSTYLE: w->exStyle = DWORD(value); break;
    // GWLP_HINSTANCE ends up here too: it can be read but not replaced.
    default: SetLastError(ERROR_INVALID_PARAMETER); return 0;
  }
  return old;
}

HDC WINAPI BeginPaint(HWND wnd, LPPAINTSTRUCT paint) {
  Window* w = FindWindow(wnd);
  if (!w || !paint) return nullptr;
  std::memset(paint, 0, sizeof(*paint));
  // The whole client area is always reported, since only a single flag per window records that
  // painting is due.
  GetClientRect(wnd, &paint->rcPaint);
  w->needsPaint = false;
  // A device context is not drawn into by anyone; the handle only has to be non-null.
  paint->hdc = reinterpret_cast<HDC>(w->handle);
  return paint->hdc;
}

BOOL WINAPI EndPaint(HWND wnd, const PAINTSTRUCT*) { return FindWindow(wnd) ? TRUE : FALSE; }

// The rectangle and erase arguments are ignored: any invalidation marks the whole window.
BOOL WINAPI InvalidateRect(HWND wnd, const RECT*, BOOL) {
  Window* w = FindWindow(wnd);
  if (!w) return FALSE;
  w->needsPaint = true;
  return TRUE;
}

BOOL WINAPI ValidateRect(HWND wnd, const RECT*) {
  Window* w = FindWindow(wnd);
  if (!w) return FALSE;
  w->needsPaint = false;
  return TRUE;
}

// Calls nest: from 0, two hides give -2, and the cursor returns only after two shows bring the
// count back to 0.
int WINAPI ShowCursor(BOOL show) {
  g_cursorCount += show ? 1 : -1;
  ApplyCursor();
  return g_cursorCount;
}

// The name pointer or resource number itself becomes the handle; nothing is loaded or allocated.
HICON WINAPI LoadIconA(HINSTANCE, LPCSTR name) {
  return name ? reinterpret_cast<HICON>(const_cast<char*>(name)) : nullptr;
}

HCURSOR WINAPI LoadCursorA(HINSTANCE, LPCSTR name) {
  return name ? reinterpret_cast<HCURSOR>(const_cast<char*>(name)) : nullptr;
}

HGDIOBJ WINAPI GetStockObject(int object) {
  if (object < 0 || object > NULL_BRUSH) return nullptr;
  // The 0x100 offset keeps WHITE_BRUSH, which is 0, from yielding a null handle: results run from
  // 0x100 to 0x105.
  return reinterpret_cast<HGDIOBJ>(static_cast<uintptr_t>(0x100 + object));
}

int WINAPI GetSystemMetrics(int index) {
  // Starts video if needed, so the screen size can be asked for before any window exists.
  if (!EnsureVideo()) return 0;
  SDL_DisplayMode mode{};
  if (SDL_GetDesktopDisplayMode(0, &mode) != 0) return 0;
  if (index == SM_CXSCREEN) return mode.w;
  if (index == SM_CYSCREEN) return mode.h;
  return 0;
}

SDL_Window* GetSdlWindow(HWND wnd) {
  Window* w = FindWindow(wnd);
  return w ? w->sdl : nullptr;
}
