/*
 * Checks how MessageBoxA answers and what it writes to standard error when nobody is there to
 * click. The fixture turns test mode on around its tests, where queued replies are used first and
 * the default button after them. The last test stays outside the fixture and lets a child process
 * try a real box with no display to show it on.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <MessageBoxTest.h>

#include <cstdlib>
#include <string>

namespace {

struct BoxCase {
  UINT type;
  int answer;  // the default button
};

// Switched off again after each test, so the mode does not leak into tests that expect the
// ordinary path.
class MessageBoxTestModeOn : public ::testing::Test {
 protected:
  void SetUp() override { MessageBoxTestMode(true); }
  void TearDown() override { MessageBoxTestMode(false); }
};

TEST_F(MessageBoxTestModeOn, AnswersTheDefaultButtonOfEveryStyle) {
  // MB_DEFBUTTON picks by position and the answer is that button's id: the second of Yes, No,
  // Cancel gives IDNO.
  const BoxCase cases[] = {
      {MB_OK, IDOK},
      {MB_OK | MB_ICONERROR | MB_TOPMOST, IDOK},
      {MB_OKCANCEL, IDOK},
      {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
      {MB_YESNOCANCEL | MB_ICONQUESTION, IDYES},
      {MB_YESNOCANCEL | MB_DEFBUTTON2, IDNO},
      {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
      {MB_YESNOCANCEL | MB_DEFBUTTON4, IDYES},  // no fourth button: the first
      {MB_YESNO | MB_DEFBUTTON2, IDNO},
      {MB_ABORTRETRYIGNORE | MB_DEFBUTTON3, IDIGNORE},
      {MB_RETRYCANCEL, IDRETRY},
      {MB_CANCELTRYCONTINUE | MB_DEFBUTTON3, IDCONTINUE},
  };
  // Standard error is captured just to keep the boxes' text out of the test log.
  for (const BoxCase& c : cases) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(MessageBoxA(nullptr, "t", "c", c.type), c.answer) << std::hex << c.type;
    ::testing::internal::GetCapturedStderr();
  }
}

// Input bytes are Windows-1252: 0x96 is U+2013 and comes out as E2 80 93, 0x80 is U+20AC and comes
// out as E2 82 AC. A null caption is written as "Error", a null text as nothing after the colon.
TEST_F(MessageBoxTestModeOn, WritesCaptionAndTextAsUtf8) {
  struct {
    const char* text;
    const char* caption;
    const char* line;
  } cases[] = {
      {"Would you like to run in fullscreen mode?", "Demo",
       "Demo: Would you like to run in fullscreen mode?\n"},
      {"Mit\xE4hittoo", "Error", "Error: Mit\xC3\xA4hittoo\n"},
      {"\x80 \x81 \x9F \xFF", "\x96", "\xE2\x80\x93: \xE2\x82\xAC \xC2\x81 \xC5\xB8 \xC3\xBF\n"},
      {"no caption", nullptr, "Error: no caption\n"},
      {nullptr, "Demo", "Demo: \n"},
      {"two\nlines", "Demo", "Demo: two\nlines\n"},
  };
  for (const auto& c : cases) {
    ::testing::internal::CaptureStderr();
    MessageBoxA(nullptr, c.text, c.caption, MB_OK);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.line);
  }
}

TEST_F(MessageBoxTestModeOn, RepliesAreUsedInOrderThenTheDefault) {
  ::testing::internal::CaptureStderr();
  // Two replies for three calls: the third finds none left and falls back to the first button,
  // Yes.
  MessageBoxTestReplies({IDCANCEL, IDNO});
  EXPECT_EQ(MessageBoxA(nullptr, "q", "Demo", MB_YESNOCANCEL), IDCANCEL);
  EXPECT_EQ(MessageBoxA(nullptr, "q", "Demo", MB_YESNOCANCEL), IDNO);
  EXPECT_EQ(MessageBoxA(nullptr, "q", "Demo", MB_YESNOCANCEL), IDYES);
  ::testing::internal::GetCapturedStderr();
}

// The environment changes and the exit happen in the death test's child, so the other tests keep
// their display. Exit code 42 stands for a return of 0, and 1 for any other answer; the text must
// still have reached standard error.
TEST(MessageBox, ReturnsZeroWhenNoBoxCanBeShown) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        setenv("SDL_VIDEODRIVER", "x11", 1);
        int r = MessageBoxA(nullptr, "Would you like to run in fullscreen mode?", "Demo",
                            MB_YESNOCANCEL | MB_ICONQUESTION);
        std::exit(r == 0 ? 42 : 1);
      },
      ::testing::ExitedWithCode(42), "Demo: Would you like to run in fullscreen mode\\?");
}

}  // namespace
