// The thread's message queue on SDL events: translation of SDL events into the messages a
// Win32 program would find queued, retrieval, character translation, dispatch and the default
// window procedure.
#include <windows.h>

#include <deque>

#include "WindowTable.h"

namespace {

using win32::Window;

// Kept apart from g_input because PeekMessageA searches this queue first: a posted message
// overtakes keys and mouse moves that arrived earlier.
std::deque<MSG> g_posted;  // PostMessageA, TranslateMessage
std::deque<MSG> g_input;   // keys, WM_CLOSE requests, the one WM_MOUSEMOVE
// A flag rather than a queued message, so WM_QUIT is handed out only when neither queue has a
// message matching the request.
bool g_quitPending = false;
int g_quitCode = 0;
POINT g_cursor{0, 0};  // last known pointer position on the screen

// The key message most recently taken from the queue, with the character it types (0: none),
// for TranslateMessage.
MSG g_lastKey{};
unsigned g_lastKeyChar = 0;

struct QueuedKeyChar {
  MSG msg;
  unsigned ch;
};
// MSG has no field for the typed character, so it waits here beside a copy of its key message
// until NoteKey pairs the two again.
std::deque<QueuedKeyChar> g_keyChars;  // characters of key messages still queued

MSG Make(HWND wnd, UINT message, WPARAM wParam, LPARAM lParam) {
  MSG m{};
  m.hwnd = wnd;
  m.message = message;
  m.wParam = wParam;
  m.lParam = lParam;
  m.time = GetTickCount();
  m.pt = g_cursor;
  return m;
}

// A null wnd accepts messages of all windows, and a range of 0 to 0 accepts all messages;
// otherwise both ends of the range are included.
bool Matches(const MSG& m, HWND wnd, UINT lo, UINT hi) {
  if (wnd && m.hwnd != wnd) return false;
  if (lo == 0 && hi == 0) return true;
  return m.message >= lo && m.message <= hi;
}

UINT VirtualKey(const SDL_Keysym& k) {
  // Letters and digits go by the symbol, so they follow the keyboard layout; keys such as arrows
  // and the keypad go by position, and punctuation by symbol again. 0 means no virtual key, and
  // QueueKey then drops the event.
  SDL_Keycode s = k.sym;
  if (s >= SDLK_a && s <= SDLK_z) return UINT('A' + (s - SDLK_a));
  if (s >= SDLK_0 && s <= SDLK_9) return UINT('0' + (s - SDLK_0));
  switch (k.scancode) {
    case SDL_SCANCODE_ESCAPE: return VK_ESCAPE;
    case SDL_SCANCODE_RETURN: return VK_RETURN;
    case SDL_SCANCODE_KP_ENTER: return VK_RETURN;
    case SDL_SCANCODE_SPACE: return VK_SPACE;
    case SDL_SCANCODE_TAB: return VK_TAB;
    case SDL_SCANCODE_BACKSPACE: return VK_BACK;
    case SDL_SCANCODE_LSHIFT: case SDL_SCANCODE_RSHIFT: return VK_SHIFT;
    case SDL_SCANCODE_LCTRL: case SDL_SCANCODE_RCTRL: return VK_CONTROL;
    case SDL_SCANCODE_LALT: case SDL_SCANCODE_RALT: return VK_MENU;
    case SDL_SCANCODE_LGUI: return VK_LWIN;
    case SDL_SCANCODE_RGUI: return VK_RWIN;
    case SDL_SCANCODE_APPLICATION: return VK_APPS;
    case SDL_SCANCODE_PAUSE: return VK_PAUSE;
    case SDL_SCANCODE_CAPSLOCK: return VK_CAPITAL;
    case SDL_SCANCODE_PAGEUP: return VK_PRIOR;
    case SDL_SCANCODE_PAGEDOWN: return VK_NEXT;
    case SDL_SCANCODE_END: return VK_END;
    case SDL_SCANCODE_HOME: return VK_HOME;
    case SDL_SCANCODE_LEFT: return VK_LEFT;
    case SDL_SCANCODE_UP: return VK_UP;
    case SDL_SCANCODE_RIGHT: return VK_RIGHT;
    case SDL_SCANCODE_DOWN: return VK_DOWN;
    case SDL_SCANCODE_PRINTSCREEN: return VK_SNAPSHOT;
    case SDL_SCANCODE_INSERT: return VK_INSERT;
    case SDL_SCANCODE_DELETE: return VK_DELETE;
    case SDL_SCANCODE_NUMLOCKCLEAR: return VK_NUMLOCK;
    case SDL_SCANCODE_SCROLLLOCK: return VK_SCROLL;
    case SDL_SCANCODE_KP_MULTIPLY: return VK_MULTIPLY;
    case SDL_SCANCODE_KP_PLUS: return VK_ADD;
    case SDL_SCANCODE_KP_MINUS: return VK_SUBTRACT;
    case SDL_SCANCODE_KP_PERIOD: return VK_DECIMAL;
    case SDL_SCANCODE_KP_DIVIDE: return VK_DIVIDE;
    case SDL_SCANCODE_KP_0: return VK_NUMPAD0;
    default: break;
  }
  // SDL numbers keypad 1 to 9 in a row with 0 after 9, while Windows puts 0 before 1; that is why
  // 0 has its own case above and the rest need only an offset.
  if (k.scancode >= SDL_SCANCODE_KP_1 && k.scancode <= SDL_SCANCODE_KP_9)
    return UINT(VK_NUMPAD1 + (k.scancode - SDL_SCANCODE_KP_1));
  if (k.scancode >= SDL_SCANCODE_F1 && k.scancode <= SDL_SCANCODE_F12)
    return UINT(VK_F1 + (k.scancode - SDL_SCANCODE_F1));
  if (k.scancode >= SDL_SCANCODE_F13 && k.scancode <= SDL_SCANCODE_F24)
    return UINT(VK_F13 + (k.scancode - SDL_SCANCODE_F13));
  switch (s) {
    case SDLK_SEMICOLON: return VK_OEM_1;
    case SDLK_EQUALS: return VK_OEM_PLUS;
    case SDLK_COMMA: return VK_OEM_COMMA;
    case SDLK_MINUS: return VK_OEM_MINUS;
    case SDLK_PERIOD: return VK_OEM_PERIOD;
    case SDLK_SLASH: return VK_OEM_2;
    case SDLK_BACKQUOTE: return VK_OEM_3;
    case SDLK_LEFTBRACKET: return VK_OEM_4;
    case SDLK_BACKSLASH: return VK_OEM_5;
    case SDLK_RIGHTBRACKET: return VK_OEM_6;
    case SDLK_QUOTE: return VK_OEM_7;
    default: return 0;
  }
}

// The character a key types with the modifiers held (US layout for shifted symbols).
unsigned KeyChar(const SDL_Keysym& k) {
  bool shift = (k.mod & KMOD_SHIFT) != 0;
  bool ctrl = (k.mod & KMOD_CTRL) != 0;
  SDL_Keycode s = k.sym;
  if (s >= SDLK_a && s <= SDLK_z) {
    // Ctrl with a letter types a control character, 1 for A to 26 for Z: Ctrl+C gives 3.
    if (ctrl) return unsigned(s - SDLK_a + 1);
    // Shift and Caps Lock cancel each other, so a letter is upper case when exactly one of them is
    // on.
    bool upper = shift != ((k.mod & KMOD_CAPS) != 0);
    return unsigned(upper ? 'A' + (s - SDLK_a) : 'a' + (s - SDLK_a));
  }
  if (ctrl) return 0;
  switch (k.scancode) {
    case SDL_SCANCODE_ESCAPE: return 0x1B;
    case SDL_SCANCODE_RETURN: case SDL_SCANCODE_KP_ENTER: return 0x0D;
    case SDL_SCANCODE_BACKSPACE: return 0x08;
    case SDL_SCANCODE_TAB: return 0x09;
    default: break;
  }
  if (s < 0x20 || s > 0x7E) return 0;
  if (!shift) return unsigned(s);
  // The two tables run in parallel and must keep the same order and length: Shift+2 finds '2' at
  // index 1 and gives '@'. A character not listed, such as space, is returned unchanged.
  static const char kPlain[] = "1234567890-=[]\\;',./`";
  static const char kShifted[] = "!@#$%^&*()_+{}|:\"<>?~";
  for (int i = 0; kPlain[i]; ++i)
    if (kPlain[i] == char(s)) return unsigned(static_cast<unsigned char>(kShifted[i]));
  return unsigned(s);
}

void QueueKey(const SDL_KeyboardEvent& e) {
  Window* w = win32::FindWindowBySdlId(e.windowID);
  if (!w) return;
  UINT vk = VirtualKey(e.keysym);
  if (vk == 0) return;
  bool down = e.type == SDL_KEYDOWN;
  // The Alt key itself counts even when the modifier state no longer shows it, so its own release
  // is still a system key message.
  bool alt = (e.keysym.mod & KMOD_ALT) != 0 || vk == VK_MENU;
  // Alt and F10 give the system forms, as does every key while Alt is held.
  bool sys = alt || vk == VK_F10;
  UINT message = down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
  // lParam: repeat count 1, context code (Alt held) in bit 29, previous state in bit 30,
  // transition state in bit 31. Scan-code bits stay 0.
  uint32_t lp = 1;
  if (alt) lp |= 1u << 29;
  if (!down || e.repeat) lp |= 1u << 30;
  if (!down) lp |= 1u << 31;
  MSG m = Make(w->handle, message, vk, LPARAM(int32_t(lp)));
  g_input.push_back(m);
  if (down) {
    // The character is fixed now, from the modifiers of this event; by the time the program
    // translates the message, Shift may have been released. Storing the same m keeps the time
    // stamp equal, which NoteKey relies on.
    unsigned ch = KeyChar(e.keysym);
    if (ch) g_keyChars.push_back({m, ch});
  }
}

void QueueClose(Window* w) {
  if (!w) return;
  // Repeated close requests merge while one is waiting, so a busy program does not get a pile of
  // them. Once that one is removed, the next request is queued again.
  for (const MSG& m : g_input)
    if (m.hwnd == w->handle && m.message == WM_CLOSE) return;
  g_input.push_back(Make(w->handle, WM_CLOSE, 0, 0));
}

void QueueMouseMove(const SDL_MouseMotionEvent& e) {
  Window* w = win32::FindWindowBySdlId(e.windowID);
  if (!w) return;
  int wx = 0, wy = 0;
  if (w->sdl) SDL_GetWindowPosition(w->sdl, &wx, &wy);
  // Event coordinates are relative to the window, so its position is added: x 30 in a window at
  // 100 gives 130. Make stamps this point on later messages of every kind.
  g_cursor = POINT{wx + e.x, wy + e.y};
  WPARAM keys = 0;
  if (e.state & SDL_BUTTON_LMASK) keys |= MK_LBUTTON;
  if (e.state & SDL_BUTTON_RMASK) keys |= MK_RBUTTON;
  if (e.state & SDL_BUTTON_MMASK) keys |= MK_MBUTTON;
  SDL_Keymod mod = SDL_GetModState();
  if (mod & KMOD_SHIFT) keys |= MK_SHIFT;
  if (mod & KMOD_CTRL) keys |= MK_CONTROL;
  LPARAM lp = MAKELPARAM(e.x, e.y);
  // The pending move is updated in place, even when it was for another window, so it keeps its
  // position in the queue and its first time stamp.
  for (MSG& m : g_input) {
    if (m.message == WM_MOUSEMOVE) {
      // One pending move at most: later motion only updates it.
      m.hwnd = w->handle;
      m.wParam = keys;
      m.lParam = lp;
      m.pt = g_cursor;
      return;
    }
  }
  g_input.push_back(Make(w->handle, WM_MOUSEMOVE, keys, lp));
}

void Pump() {
  if (!win32::EnsureVideo()) return;
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    switch (e.type) {
      case SDL_KEYDOWN:
      case SDL_KEYUP:
        QueueKey(e.key);
        break;
      case SDL_MOUSEMOTION:
        QueueMouseMove(e.motion);
        break;
      case SDL_QUIT:
        // A quit request becomes WM_CLOSE for a window, leaving the decision to the program. When
        // SDL reports both a window's close and the quit, QueueClose merges them if they concern
        // the same window.
        QueueClose(win32::FirstTopLevelWindow());
        break;
      case SDL_WINDOWEVENT: {
        Window* w = win32::FindWindowBySdlId(e.window.windowID);
        if (!w) break;
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) QueueClose(w);
        else if (e.window.event == SDL_WINDOWEVENT_EXPOSED) w->needsPaint = true;
        break;
      }
      default:
        break;
    }
  }
}

// Takes the first matching message of q into msg (removing it when asked).
bool Take(std::deque<MSG>& q, LPMSG msg, HWND wnd, UINT lo, UINT hi, bool remove) {
  for (auto it = q.begin(); it != q.end(); ++it) {
    if (!Matches(*it, wnd, lo, hi)) continue;
    *msg = *it;
    // The message has been copied out by now; the erase invalidates the iterator, so the loop must
    // end here.
    if (remove) q.erase(it);
    return true;
  }
  return false;
}

void NoteKey(const MSG& m, bool removed) {
  g_lastKey = m;
  // Cleared before the search, so a key that types nothing does not inherit the character of the
  // key before it.
  g_lastKeyChar = 0;
  for (auto it = g_keyChars.begin(); it != g_keyChars.end(); ++it) {
    if (it->msg.hwnd == m.hwnd && it->msg.message == m.message && it->msg.wParam == m.wParam &&
        it->msg.time == m.time) {
      g_lastKeyChar = it->ch;
      // A message that was only peeked at stays queued, so its character must stay too, for the
      // later call that removes it. Entries are in arrival order, so of two identical presses with
      // equal time stamps the earlier is paired first.
      if (removed) g_keyChars.erase(it);
      break;
    }
  }
}

}  // namespace

namespace win32 {
// The characters go along with the key messages: an entry is otherwise erased only when its key
// message is taken, which can no longer happen. A pending quit belongs to no window and is kept.
void RemoveQueuedMessages(HWND wnd) {
  auto drop = [wnd](std::deque<MSG>& q) {
    for (auto it = q.begin(); it != q.end();) it = it->hwnd == wnd ? q.erase(it) : it + 1;
  };
  drop(g_posted);
  drop(g_input);
  for (auto it = g_keyChars.begin(); it != g_keyChars.end();)
    it = it->msg.hwnd == wnd ? g_keyChars.erase(it) : it + 1;
}
}  // namespace win32

using namespace win32;

BOOL WINAPI PeekMessageA(LPMSG msg, HWND wnd, UINT filterMin, UINT filterMax, UINT remove) {
  if (!msg) return FALSE;
  // Events are collected on each call, whatever the filter. The search then runs in a fixed order:
  // posted messages, input, quit and last paint, so painting waits until nothing else matches.
  Pump();
  bool take = (remove & PM_REMOVE) != 0;
  if (Take(g_posted, msg, wnd, filterMin, filterMax, take)) return TRUE;
  if (Take(g_input, msg, wnd, filterMin, filterMax, take)) {
    // Only key presses from the input queue are noted. Key messages a program posts itself have no
    // recorded character.
    if (msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN) NoteKey(*msg, take);
    return TRUE;
  }
  // Quit has no window, so a call that asks for one window's messages never receives it; the
  // message range still applies.
  if (g_quitPending && !wnd && Matches(Make(nullptr, WM_QUIT, 0, 0), nullptr, filterMin, filterMax)) {
    *msg = Make(nullptr, WM_QUIT, WPARAM(g_quitCode), 0);
    if (take) g_quitPending = false;
    return TRUE;
  }
  Window* w = FindWindowIf([&](Window& o) {
    return o.needsPaint && o.visible && !o.destroying &&
           Matches(Make(o.handle, WM_PAINT, 0, 0), wnd, filterMin, filterMax);
  });
  if (w) {
    // WM_PAINT stays pending until the window is validated (BeginPaint), as on Windows.
    *msg = Make(w->handle, WM_PAINT, 0, 0);
    return TRUE;
  }
  return FALSE;
}

BOOL WINAPI TranslateMessage(const MSG* msg) {
  if (!msg || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN)) return FALSE;
  // Only the key message most recently retrieved can be translated, because one character is
  // remembered. All four fields must agree, so an older copy or a message built by hand yields
  // nothing.
  if (msg->hwnd != g_lastKey.hwnd || msg->message != g_lastKey.message ||
      msg->wParam != g_lastKey.wParam || msg->time != g_lastKey.time || g_lastKeyChar == 0)
    return FALSE;
  UINT charMessage = msg->message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR;
  // Characters go to the front: Windows returns posted messages before input.
  g_posted.push_front(Make(msg->hwnd, charMessage, g_lastKeyChar, msg->lParam));
  // Used up, so translating the same message twice types one character.
  g_lastKeyChar = 0;
  return TRUE;
}

LRESULT WINAPI DispatchMessageA(const MSG* msg) {
  if (!msg || !msg->hwnd) return 0;
  // Looked up again, since the window may have been destroyed after the message was retrieved.
  Window* w = FindWindow(msg->hwnd);
  if (!w) return 0;
  return CallWindowProcA(w->proc, msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

LRESULT WINAPI DefWindowProcA(HWND wnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // Bit 29 is the Alt flag set by QueueKey. WM_CLOSE is sent rather than posted, so the window
  // procedure has handled it before this call returns.
  if (message == WM_SYSKEYDOWN && wParam == VK_F4 && (uint32_t(lParam) & (1u << 29))) {
    SendMessageA(wnd, WM_CLOSE, 0, 0);
  } else if (message == WM_PAINT) {
    // Validates, as Windows does; otherwise the paint request would come back forever.
    ValidateRect(wnd, nullptr);
  }
  return 0;
}

LRESULT WINAPI CallWindowProcA(WNDPROC proc, HWND wnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return proc ? proc(wnd, message, wParam, lParam) : 0;
}

LRESULT WINAPI SendMessageA(HWND wnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // Calls the window procedure directly, bypassing the queues and the filters. An unknown window
  // gives 0, which a procedure may also return.
  Window* w = FindWindow(wnd);
  if (!w) return 0;
  return CallWindowProcA(w->proc, wnd, message, wParam, lParam);
}

BOOL WINAPI PostMessageA(HWND wnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // A null window is accepted: such a message can be retrieved only without a window filter, and
  // DispatchMessageA passes it to no procedure.
  if (wnd && !FindWindow(wnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  g_posted.push_back(Make(wnd, message, wParam, lParam));
  return TRUE;
}

void WINAPI PostQuitMessage(int exitCode) {
  // A second call before the quit is retrieved replaces the exit code; the program still gets one
  // WM_QUIT.
  g_quitPending = true;
  g_quitCode = exitCode;
}
