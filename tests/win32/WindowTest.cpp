/*
 * Exercises the Win32 window, class, message queue and cursor calls of a layer whose windows are
 * backed by SDL ones. The window tests register a class, create windows through it, and check
 * return values, last errors, the messages that reached the window procedure and the flags of the
 * SDL window behind the handle. The message record is global and outlives a test, so it has to be
 * cleared just before the step whose messages are counted. Classes are global too, so each test
 * unregisters its own once the windows are gone, and a class with living windows refuses that.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <SdlWindow.h>

#include <string>
#include <vector>

namespace {

// One call of the window procedure. Sent and dispatched messages both end up here, in the order in
// which they arrived.
struct Seen {
  HWND wnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};
std::vector<Seen> g_seen;
// The creation parameter from the latest WM_CREATE. It is compared as an address and not read
// through.
void* g_createParam = nullptr;

LRESULT CALLBACK RecordingProc(HWND wnd, UINT message, WPARAM wParam, LPARAM lParam) {
  g_seen.push_back({wnd, message, wParam, lParam});
  if (message == WM_CREATE) g_createParam = reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams;
  // BeginPaint clears the window's update region. Without it the window would stay due for
  // painting, and WM_PAINT would keep coming back, so Drain would not end.
  if (message == WM_PAINT) {
    PAINTSTRUCT ps;
    BeginPaint(wnd, &ps);
    EndPaint(wnd, &ps);
    return 0;
  }
  return DefWindowProcA(wnd, message, wParam, lParam);
}

// Answering WM_CREATE with -1 makes CreateWindowExA give the window up and return null.
LRESULT CALLBACK FailingCreateProc(HWND, UINT message, WPARAM, LPARAM) {
  return message == WM_CREATE ? -1 : 0;
}

// Returns 0 on failure. The class is registered under the module's own instance, yet the tests
// also look it up, create windows and unregister with a null instance and expect a match.
ATOM Register(const char* name, WNDPROC proc = RecordingProc) {
  WNDCLASSA wc{};
  wc.style = CS_OWNDC;
  wc.lpfnWndProc = proc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.hIcon = LoadIconA(nullptr, IDI_APPLICATION);
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  wc.hbrBackground = (HBRUSH)GetStockObject(BLACK_BRUSH);
  wc.lpszClassName = name;
  return RegisterClassA(&wc);
}

// Drains every queued message (with dispatch), returning them.
std::vector<MSG> Drain() {
  std::vector<MSG> got;
  MSG m;
  // A null window takes messages for all of the thread's windows and for the thread itself.
  // PeekMessageA returns at once when none is left, where GetMessageA would wait.
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
    got.push_back(m);
    DispatchMessageA(&m);
  }
  return got;
}

TEST(WindowClass, RegistrationAndUnregistrationRules) {
  ASSERT_NE(Register("Class Rules"), 0);
  SetLastError(0);
  EXPECT_EQ(Register("class RULES"), 0);  // names ignore case
  EXPECT_EQ(GetLastError(), DWORD(ERROR_CLASS_ALREADY_EXISTS));

  WNDCLASSA info{};
  ASSERT_TRUE(GetClassInfoA(nullptr, "CLASS rules", &info));
  EXPECT_EQ(info.lpfnWndProc, &RecordingProc);
  // The lookup ignores case, but the name comes back as it was spelled at registration.
  EXPECT_STREQ(info.lpszClassName, "Class Rules");

  HWND w = CreateWindowExA(0, "Class Rules", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                           nullptr, nullptr);
  ASSERT_NE(w, nullptr);
  EXPECT_FALSE(UnregisterClassA("Class Rules", nullptr));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_CLASS_HAS_WINDOWS));
  EXPECT_TRUE(DestroyWindow(w));
  EXPECT_TRUE(UnregisterClassA("Class Rules", nullptr));
  EXPECT_FALSE(UnregisterClassA("Class Rules", nullptr));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_CLASS_DOES_NOT_EXIST));
  EXPECT_EQ(CreateWindowExA(0, "Class Rules", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                            nullptr, nullptr),
            nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_CANNOT_FIND_WND_CLASS));
}

TEST(Window, LifecycleMessagesAndDestruction) {
  ASSERT_NE(Register("Lifecycle"), 0);
  g_seen.clear();
  int param = 7;
  HWND w = CreateWindowExA(0, "Lifecycle", "Demo", WS_SYSMENU, 0, 0, 800, 600, nullptr,
                           nullptr, GetModuleHandleA(nullptr), &param);
  ASSERT_NE(w, nullptr);
  ASSERT_FALSE(g_seen.empty());
  EXPECT_EQ(g_seen[0].message, UINT(WM_CREATE));
  EXPECT_EQ(g_createParam, &param);

  SDL_Window* sdl = GetSdlWindow(w);
  ASSERT_NE(sdl, nullptr);
  EXPECT_TRUE(SDL_GetWindowFlags(sdl) & SDL_WINDOW_OPENGL);
  EXPECT_FALSE(SDL_GetWindowFlags(sdl) & SDL_WINDOW_FULLSCREEN);
  EXPECT_STREQ(SDL_GetWindowTitle(sdl), "Demo");
  RECT rc{};
  ASSERT_TRUE(GetClientRect(w, &rc));
  // The size asked for is expected back as the client size, so the frame takes nothing from it.
  EXPECT_EQ(rc.right - rc.left, 800);
  EXPECT_EQ(rc.bottom - rc.top, 600);

  EXPECT_FALSE(IsWindowVisible(w));
  ShowWindow(w, SW_SHOW);
  EXPECT_TRUE(IsWindowVisible(w));
  g_seen.clear();
  UpdateWindow(w);  // a newly shown window needs painting: WM_PAINT is sent at once
  ASSERT_EQ(g_seen.size(), 1u);
  EXPECT_EQ(g_seen[0].message, UINT(WM_PAINT));
  SetFocus(w);
  EXPECT_EQ(GetFocus(), w);

  // Queued messages of the window go with it; WM_DESTROY and WM_NCDESTROY come at once.
  PostMessageA(w, WM_USER, 1, 2);
  // The posted WM_USER is still queued and has not reached the procedure, so the two entries
  // counted below come from DestroyWindow alone.
  g_seen.clear();
  ASSERT_TRUE(DestroyWindow(w));
  ASSERT_EQ(g_seen.size(), 2u);
  EXPECT_EQ(g_seen[0].message, UINT(WM_DESTROY));
  EXPECT_EQ(g_seen[1].message, UINT(WM_NCDESTROY));
  EXPECT_FALSE(IsWindow(w));
  EXPECT_EQ(GetSdlWindow(w), nullptr);
  EXPECT_FALSE(DestroyWindow(w));
  EXPECT_EQ(GetFocus(), nullptr);
  for (const MSG& m : Drain()) EXPECT_NE(m.hwnd, w);
  EXPECT_TRUE(UnregisterClassA("Lifecycle", nullptr));
}

TEST(Window, QuitMessageComesAfterTheQueuedOnes) {
  ASSERT_NE(Register("Quit"), 0);
  HWND w = CreateWindowExA(0, "Quit", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(w, nullptr);
  // Removes whatever creation has queued, so that the first message peeked below is the posted
  // one.
  Drain();
  PostQuitMessage(3);
  PostMessageA(w, WM_USER, 0, 0);
  MSG m;
  ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, UINT(WM_USER));
  ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, UINT(WM_QUIT));
  EXPECT_EQ(m.wParam, WPARAM(3));
  EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
  DestroyWindow(w);
  UnregisterClassA("Quit", nullptr);
}

TEST(Window, CreationFailsWhenTheProcedureRefuses) {
  ASSERT_NE(Register("Refuses", FailingCreateProc), 0);
  EXPECT_EQ(CreateWindowExA(0, "Refuses", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                            nullptr),
            nullptr);
  // This also proves the cleanup, because unregistering fails while a window of the class exists.
  EXPECT_TRUE(UnregisterClassA("Refuses", nullptr));  // no window of it is left
}

TEST(Window, ScreenSizedPopupIsFullscreenDesktop) {
  ASSERT_NE(Register("Fullscreen"), 0);
  int cx = GetSystemMetrics(SM_CXSCREEN), cy = GetSystemMetrics(SM_CYSCREEN);
  ASSERT_GT(cx, 0);
  ASSERT_GT(cy, 0);
  HWND full = CreateWindowExA(0, "Fullscreen", "Demo", WS_POPUP, 0, 0, cx, cy, nullptr, nullptr,
                              nullptr, nullptr);
  HWND small = CreateWindowExA(0, "Fullscreen", "", WS_POPUP, 0, 0, 320, 200, nullptr, nullptr,
                               nullptr, nullptr);
  ASSERT_NE(full, nullptr);
  ASSERT_NE(small, nullptr);
  // SDL's desktop fullscreen flag contains the plain fullscreen bit and one more, so the whole
  // mask is compared. For the small window it is enough that the shared bit is clear.
  EXPECT_EQ(SDL_GetWindowFlags(GetSdlWindow(full)) & SDL_WINDOW_FULLSCREEN_DESKTOP,
            Uint32(SDL_WINDOW_FULLSCREEN_DESKTOP));
  EXPECT_EQ(SDL_GetWindowFlags(GetSdlWindow(small)) & SDL_WINDOW_FULLSCREEN, 0u);
  EXPECT_TRUE(SDL_GetWindowFlags(GetSdlWindow(small)) & SDL_WINDOW_BORDERLESS);
  DestroyWindow(full);
  DestroyWindow(small);
  UnregisterClassA("Fullscreen", nullptr);
}

// The call returns the new count, starting from 0: two hides give -1 and -2, two shows give -1 and
// 0. Ending at 0 leaves the cursor as it was found.
TEST(Cursor, ShowCursorKeepsADisplayCount) {
  EXPECT_EQ(ShowCursor(FALSE), -1);
  EXPECT_EQ(ShowCursor(FALSE), -2);
  EXPECT_EQ(ShowCursor(TRUE), -1);
  EXPECT_EQ(ShowCursor(TRUE), 0);
}

}  // namespace
