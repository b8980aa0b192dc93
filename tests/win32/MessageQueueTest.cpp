/*
 * Pushes synthetic SDL events at a real window and checks the Win32 messages that PeekMessageA
 * makes of them. SetUp creates the window and waits for its own start-up events to pass, so that a
 * test sees little beyond what it pushes. Messages are then taken either through One and its
 * drains, which also translate and dispatch, or by bare PeekMessageA where dispatching would
 * change the result. Dispatched messages reach Proc, which records them and counts close requests
 * in globals that SetUp resets.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <SdlWindow.h>

#include <vector>

namespace {

std::vector<MSG> g_dispatched;
int g_closes = 0;

// WM_CLOSE is answered here and not passed on, because the default handling destroys the window
// and the tests go on using it after a close.
LRESULT CALLBACK Proc(HWND wnd, UINT message, WPARAM wParam, LPARAM lParam) {
  MSG m{wnd, message, wParam, lParam, 0, {}};
  g_dispatched.push_back(m);
  if (message == WM_CLOSE) {
    ++g_closes;
    return 0;
  }
  return DefWindowProcA(wnd, message, wParam, lParam);
}

class MessageQueue : public ::testing::Test {
 protected:
  void SetUp() override {
    WNDCLASSA wc{};
    wc.lpfnWndProc = Proc;
    wc.lpszClassName = "Queue test";
    ASSERT_NE(RegisterClassA(&wc), 0);
    wnd_ = CreateWindowExA(0, "Queue test", "Demo", WS_SYSMENU, 0, 0, 320, 240, nullptr, nullptr,
                           nullptr, nullptr);
    ASSERT_NE(wnd_, nullptr);
    ShowWindow(wnd_, SW_SHOW);
    // Drops the paint request that showing the window may have raised.
    ValidateRect(wnd_, nullptr);
    // Pushed events carry this id, which ties them to the window under test.
    id_ = SDL_GetWindowID(GetSdlWindow(wnd_));
    // Let the X server's own events for the new window (exposure, focus) come and go.
    for (int quiet = 0; quiet < 10;) {
      SDL_Delay(10);
      quiet = Drain().empty() ? quiet + 1 : 0;
    }
    // Cleared last, as the drains above have dispatched start-up messages into Proc.
    g_dispatched.clear();
    g_closes = 0;
  }
  // The window goes before its class, since a class with live windows cannot be unregistered.
  void TearDown() override {
    DestroyWindow(wnd_);
    UnregisterClassA("Queue test", nullptr);
  }

  // The modifiers travel inside the event, so a test sets Shift or Alt through mod without
  // pressing that key first.
  void Key(Uint32 type, SDL_Keycode sym, SDL_Scancode sc, Uint16 mod = KMOD_NONE, Uint8 repeat = 0) {
    SDL_Event e{};
    e.type = type;
    e.key.windowID = id_;
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = repeat;
    e.key.keysym.sym = sym;
    e.key.keysym.scancode = sc;
    e.key.keysym.mod = mod;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
  }
  void Motion(int x, int y) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = id_;
    e.motion.x = x;
    e.motion.y = y;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
  }
  void WindowEvent(Uint8 event) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = id_;
    e.window.event = event;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
  }
  // Takes one message, the way the player's frame loop does.
  bool One(MSG& m) {
    // Translation comes before dispatch, as in an ordinary message loop, and may post a character
    // message that a later call picks up.
    if (!PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) return false;
    TranslateMessage(&m);
    DispatchMessageA(&m);
    return true;
  }
  // Also collects the character messages posted along the way. A pending paint cannot keep the
  // loop going, because One dispatches it and DefWindowProcA validates the window.
  std::vector<MSG> Drain() {
    std::vector<MSG> got;
    MSG m;
    while (One(m)) got.push_back(m);
    return got;
  }
  // Drain without the paint requests a late exposure from the X server may add.
  std::vector<MSG> DrainInput() {
    // Paints are still dispatched, and so validated, by Drain; they are just left out of the
    // result.
    std::vector<MSG> got;
    for (const MSG& m : Drain())
      if (m.message != WM_PAINT) got.push_back(m);
    return got;
  }

  HWND wnd_ = nullptr;
  Uint32 id_ = 0;
};

// The virtual key stays the same whatever the modifiers, while the character follows them: the A
// key with Shift gives 'A' as key and 'A' as character, without it 'A' and 'a'. Alt turns the
// messages into their WM_SYS forms, and F10 and the Alt key itself use those forms without any
// modifier set.
TEST_F(MessageQueue, KeysBecomeKeyMessagesWithVirtualKeyCodes) {
  struct {
    SDL_Keycode sym;
    SDL_Scancode sc;
    Uint16 mod;
    UINT down, up;
    WPARAM vk;
    UINT charMessage;  // 0: none
    WPARAM ch;
  } cases[] = {
      {SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, KMOD_NONE, WM_KEYDOWN, WM_KEYUP, VK_ESCAPE, WM_CHAR, 0x1B},
      {SDLK_a, SDL_SCANCODE_A, KMOD_NONE, WM_KEYDOWN, WM_KEYUP, 'A', WM_CHAR, 'a'},
      {SDLK_a, SDL_SCANCODE_A, KMOD_LSHIFT, WM_KEYDOWN, WM_KEYUP, 'A', WM_CHAR, 'A'},
      {SDLK_1, SDL_SCANCODE_1, KMOD_LSHIFT, WM_KEYDOWN, WM_KEYUP, '1', WM_CHAR, '!'},
      {SDLK_RETURN, SDL_SCANCODE_RETURN, KMOD_NONE, WM_KEYDOWN, WM_KEYUP, VK_RETURN, WM_CHAR, 0x0D},
      {SDLK_F4, SDL_SCANCODE_F4, KMOD_NONE, WM_KEYDOWN, WM_KEYUP, VK_F4, 0, 0},
      {SDLK_F10, SDL_SCANCODE_F10, KMOD_NONE, WM_SYSKEYDOWN, WM_SYSKEYUP, VK_F10, 0, 0},
      {SDLK_LEFT, SDL_SCANCODE_LEFT, KMOD_NONE, WM_KEYDOWN, WM_KEYUP, VK_LEFT, 0, 0},
      {SDLK_x, SDL_SCANCODE_X, KMOD_LALT, WM_SYSKEYDOWN, WM_SYSKEYUP, 'X', WM_SYSCHAR, 'x'},
      {SDLK_LALT, SDL_SCANCODE_LALT, KMOD_NONE, WM_SYSKEYDOWN, WM_SYSKEYUP, VK_MENU, 0, 0},
      {SDLK_SPACE, SDL_SCANCODE_SPACE, KMOD_NONE, WM_KEYDOWN, WM_KEYUP, VK_SPACE, WM_CHAR, ' '},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.sym));
    Key(SDL_KEYDOWN, c.sym, c.sc, c.mod);
    Key(SDL_KEYUP, c.sym, c.sc, c.mod);
    std::vector<MSG> got = DrainInput();
    // Key-down and key-up, plus the character where the key has one.
    size_t expected = c.charMessage ? 3 : 2;
    ASSERT_EQ(got.size(), expected);
    EXPECT_EQ(got[0].message, c.down);
    EXPECT_EQ(got[0].wParam, c.vk);
    EXPECT_EQ(got[0].hwnd, wnd_);
    // The shift leaves bit 30, the previous state, and bit 31, the transition. A first press has
    // both clear; a release has both set, which reads as 3.
    EXPECT_EQ(uint32_t(got[0].lParam) >> 30, 0u);  // first press: previous state up
    if (c.charMessage) {
      // The character comes before the key-up: TranslateMessage posts it.
      EXPECT_EQ(got[1].message, c.charMessage);
      EXPECT_EQ(got[1].wParam, c.ch);
    }
    const MSG& up = got.back();
    EXPECT_EQ(up.message, c.up);
    EXPECT_EQ(up.wParam, c.vk);
    EXPECT_EQ(uint32_t(up.lParam) >> 30, 3u);  // previous state down, transition up
  }
}

TEST_F(MessageQueue, AltF4ClosesAndF4AloneDoesNothing) {
  // Without Alt the key-down is dispatched like any other and must not reach the WM_CLOSE branch
  // of Proc.
  Key(SDL_KEYDOWN, SDLK_F4, SDL_SCANCODE_F4);
  DrainInput();
  EXPECT_EQ(g_closes, 0);

  Key(SDL_KEYDOWN, SDLK_F4, SDL_SCANCODE_F4, KMOD_LALT);
  MSG m;
  ASSERT_TRUE(One(m));
  EXPECT_EQ(m.message, UINT(WM_SYSKEYDOWN));
  // Bit 29 is the context code, set while Alt is held.
  EXPECT_TRUE(uint32_t(m.lParam) & (1u << 29));
  EXPECT_EQ(g_closes, 1);  // sent at once, within the same dispatch
}

TEST_F(MessageQueue, MouseMotionIsCoalescedIntoOneMove) {
  // The loop ends at (99, 199), and the motion pushed after the key replaces even that. The one
  // move therefore comes out before the key-down yet carries the position (5, 6) that was pushed
  // behind it.
  for (int i = 0; i < 1000; ++i) Motion(i % 300, i % 200);
  Key(SDL_KEYDOWN, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
  Motion(5, 6);
  MSG m;
  ASSERT_TRUE(One(m));
  EXPECT_EQ(m.message, UINT(WM_MOUSEMOVE));
  EXPECT_EQ(GET_X_LPARAM(m.lParam), 5);  // the latest position
  EXPECT_EQ(GET_Y_LPARAM(m.lParam), 6);
  ASSERT_TRUE(One(m));
  EXPECT_EQ(m.message, UINT(WM_KEYDOWN));
  EXPECT_EQ(m.wParam, WPARAM(VK_ESCAPE));
}

TEST_F(MessageQueue, CloseRequestsBecomeOneWmClose) {
  // Closing a window by its frame can bring both a window close event and SDL_QUIT. The pair must
  // not ask the player to close twice.
  WindowEvent(SDL_WINDOWEVENT_CLOSE);
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  SDL_PushEvent(&quit);
  std::vector<MSG> got = DrainInput();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].message, UINT(WM_CLOSE));
  EXPECT_EQ(got[0].hwnd, wnd_);

  SDL_PushEvent(&quit);  // alone (Ctrl+C, SIGTERM): a close request for the window
  // The first pair has been drained, so this quit has no close event to be merged with and must
  // produce its own WM_CLOSE.
  got = DrainInput();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].message, UINT(WM_CLOSE));
}

// Covers focus, resize, text input and mouse buttons. Typed characters come from TranslateMessage,
// so passing SDL_TEXTINPUT on as well would deliver them twice.
TEST_F(MessageQueue, OtherEventsAreDropped) {
  WindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
  WindowEvent(SDL_WINDOWEVENT_RESIZED);
  SDL_Event text{};
  text.type = SDL_TEXTINPUT;
  text.text.windowID = id_;
  text.text.text[0] = 'a';
  SDL_PushEvent(&text);
  SDL_Event click{};
  click.type = SDL_MOUSEBUTTONDOWN;
  click.button.windowID = id_;
  SDL_PushEvent(&click);
  EXPECT_TRUE(DrainInput().empty());
}

TEST_F(MessageQueue, PaintComesOnlyWhenNothingElseWaitsAndUntilValidated) {
  // The exposure is pushed first, yet the key must come out first: a paint waits until no other
  // message is left.
  WindowEvent(SDL_WINDOWEVENT_EXPOSED);
  Key(SDL_KEYDOWN, SDLK_F4, SDL_SCANCODE_F4);
  MSG m;
  // PeekMessageA is called directly because One would dispatch the paint and validate the window,
  // and the repeated WM_PAINT below would not appear.
  ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, UINT(WM_KEYDOWN));
  ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, UINT(WM_PAINT));
  ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));  // not validated yet
  EXPECT_EQ(m.message, UINT(WM_PAINT));
  DispatchMessageA(&m);  // DefWindowProcA validates
  // With the window validated and the queue empty, nothing is left to return. The F4 key-down was
  // never translated, so it added no message either.
  EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
}

}  // namespace
