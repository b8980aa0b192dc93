// MessageBoxA on SDL's message box, and its test hooks.
#include <windows.h>

#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "AnsiText.h"
#include "MessageBoxTest.h"
#include "WindowTable.h"

namespace {
bool g_testMode = false;
std::deque<int> g_testReplies;

struct Button {
  int id;
  const char* label;
};

// The order matters beyond the layout: MessageBoxA uses the position in this list as the
// default-button index. Unknown types get a single OK.
std::vector<Button> ButtonsOf(UINT type) {
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL: return {{IDOK, "OK"}, {IDCANCEL, "Cancel"}};
    case MB_ABORTRETRYIGNORE: return {{IDABORT, "Abort"}, {IDRETRY, "Retry"}, {IDIGNORE, "Ignore"}};
    case MB_YESNOCANCEL: return {{IDYES, "Yes"}, {IDNO, "No"}, {IDCANCEL, "Cancel"}};
    case MB_YESNO: return {{IDYES, "Yes"}, {IDNO, "No"}};
    case MB_RETRYCANCEL: return {{IDRETRY, "Retry"}, {IDCANCEL, "Cancel"}};
    case MB_CANCELTRYCONTINUE:
      return {{IDCANCEL, "Cancel"}, {IDTRYAGAIN, "Try Again"}, {IDCONTINUE, "Continue"}};
    default: return {{IDOK, "OK"}};
  }
}
}  // namespace

void MessageBoxTestMode(bool on) {
  g_testMode = on;
  // Unused replies are dropped, so they cannot answer boxes shown when test mode is next switched
  // on.
  if (!on) g_testReplies.clear();
}

void MessageBoxTestReplies(std::initializer_list<int> ids) { g_testReplies.assign(ids); }

int WINAPI MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  std::string utfText = win32::AnsiToUtf8(text ? text : "");
  std::string utfCaption = win32::AnsiToUtf8(caption ? caption : "Error");
  std::string line = utfCaption + ": " + utfText + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);

  std::vector<Button> buttons = ButtonsOf(type);
  // The default-button bits count in steps of 0x100, so the shift gives an index: MB_DEFBUTTON2
  // with MB_YESNO gives 1, "No". An index past the last button falls back to the first.
  size_t def = (type & MB_DEFMASK) >> 8;
  if (def >= buttons.size()) def = 0;
  // Escape answers Cancel where there is one, or the sole button. For Yes/No and
  // Abort/Retry/Ignore it stays 0, which matches no button, so Escape is left unassigned.
  int escapeId = buttons.size() == 1 ? buttons[0].id : 0;
  for (const Button& b : buttons)
    if (b.id == IDCANCEL) escapeId = IDCANCEL;

  // Answered before any SDL call, so tests need no display; the text has still gone to standard
  // error. A listed reply is returned without checking that the box has such a button.
  if (g_testMode) {
    if (!g_testReplies.empty()) {
      int id = g_testReplies.front();
      g_testReplies.pop_front();
      return id;
    }
    return buttons[def].id;
  }

  std::vector<SDL_MessageBoxButtonData> sdlButtons;
  for (size_t i = 0; i < buttons.size(); ++i) {
    Uint32 flags = 0;
    if (i == def) flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
    if (buttons[i].id == escapeId) flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
    sdlButtons.push_back({flags, buttons[i].id, buttons[i].label});
  }
  Uint32 flags = SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
  switch (type & MB_ICONMASK) {
    case MB_ICONHAND: flags |= SDL_MESSAGEBOX_ERROR; break;
    case MB_ICONEXCLAMATION: flags |= SDL_MESSAGEBOX_WARNING; break;
    default: flags |= SDL_MESSAGEBOX_INFORMATION; break;
  }
  // The owner, or else the first window still open, is the transient parent, so that
  // window managers keep the box above a fullscreen window.
  win32::Window* parent = win32::FindWindow(owner);
  if (!parent || !parent->sdl) parent = win32::FirstTopLevelWindow();
  // The structure only borrows pointers, so both strings and sdlButtons must live until
  // SDL_ShowMessageBox returns.
  SDL_MessageBoxData data{};
  data.flags = flags;
  data.window = parent ? parent->sdl : nullptr;
  data.title = utfCaption.c_str();
  data.message = utfText.c_str();
  data.numbuttons = int(sdlButtons.size());
  data.buttons = sdlButtons.data();
  int pressed = -1;
  if (SDL_ShowMessageBox(&data, &pressed) != 0) return 0;
  if (pressed < 0) return escapeId ? escapeId : buttons[def].id;  // closed by the window manager
  return pressed;
}
