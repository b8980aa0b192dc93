#include <gtest/gtest.h>

#include <atlhost.h>

TEST(AxHost, InitRegistersBothHostClassesOnce) {
  ASSERT_TRUE(AtlAxWinInit());
  ASSERT_TRUE(AtlAxWinInit());  // again: the classes are kept, not registered twice
  WNDCLASSA wc{};
  EXPECT_TRUE(GetClassInfoA(nullptr, "AtlAxWin7", &wc));
  EXPECT_TRUE(GetClassInfoA(nullptr, "AtlAxWinLic7", &wc));

  // A hidden host window, as the Flash player makes, exists and goes without a sound.
  HWND w = CreateWindowExA(0, "AtlAxWin7", nullptr, WS_POPUP, 0, 0, 320, 240, nullptr, nullptr,
                           nullptr, nullptr);
  ASSERT_NE(w, nullptr);
  EXPECT_FALSE(IsWindowVisible(w));
  EXPECT_TRUE(DestroyWindow(w));
}
