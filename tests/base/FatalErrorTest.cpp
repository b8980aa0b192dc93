/*
 * Runs the fatal error functions in child processes and matches both the exit code and the whole
 * stderr text. Message box test mode is switched on inside each death statement, because it has to
 * take effect in the child; the box then appears as a "caption: text" line.
 */
#include <gtest/gtest.h>

#include <base/FatalError.h>
#include <windows.h>

#include <cstdio>

namespace {

class FatalError : public ::testing::Test {
 protected:
  // The threadsafe style starts the test program afresh for each child instead of continuing from
  // a bare fork.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(FatalError, ContentErrorShowsItsCaptionAndExitsZero) {
  EXPECT_EXIT(
      {
        MessageBoxTestMode(true);
        FatalContentError("Couldn't open file: a.vxm");
      },
      ::testing::ExitedWithCode(0), "^Error: Couldn't open file: a.vxm\n$");
  EXPECT_EXIT(
      {
        MessageBoxTestMode(true);
        FatalContentError("Music slot x is empty! PlayMusic failed.", "PlayMusic error");
      },
      ::testing::ExitedWithCode(0), "^PlayMusic error: Music slot x is empty! PlayMusic failed.\n$");
}

void Release() { std::fputs("released\n", stderr); }

// The anchored pattern also fixes the order: release output, plain text, then the box.
TEST_F(FatalError, StartupErrorReleasesThenReportsAndExitsFive) {
  EXPECT_EXIT(
      {
        MessageBoxTestMode(true);
        SetStartupErrorRelease(Release);
        FatalStartupError("Error getting Direct3D");
      },
      ::testing::ExitedWithCode(5),
      "^released\nError getting Direct3D\nDemo: Error getting Direct3D\n$");
  // Without a release function, and with a text that has its own line feed.
  EXPECT_EXIT(
      {
        MessageBoxTestMode(true);
        FatalStartupError("Error getting display mode\n");
      },
      ::testing::ExitedWithCode(5),
      "^Error getting display mode\n\nDemo: Error getting display mode\n\n$");
}

}  // namespace
