/*
 * Compares Win32 calls with what the Linux host reports for the same facts: clock_gettime for the
 * counter, /proc/self/exe for the program path and getcwd for the directory. Text conversion,
 * debug output and CLSID formatting are held against fixed expected values instead. The long path
 * test runs in two roles: the parent starts a link or copy of this binary through a shell, and the
 * child, told apart by an environment variable, prints the path for the parent to search for.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <string>
#include <vector>

namespace {

// Whole seconds and nanoseconds both become 100 ns units, the remainder cut off: 2 s and 550 ns
// give 20000000 + 5 = 20000005.
int64_t MonotonicTicks() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 10000000 + ts.tv_nsec / 100;
}

TEST(PerformanceCounter, IsTheMonotonicClockIn100NsTicks) {
  LARGE_INTEGER f{}, c{};
  ASSERT_TRUE(QueryPerformanceFrequency(&f));
  EXPECT_EQ(f.QuadPart, 10000000);
  // Bracketing the call between two readings of the same clock needs no tolerance for slow
  // machines. Equality is allowed because neighbouring readings can fall in the same tick.
  int64_t before = MonotonicTicks();
  ASSERT_TRUE(QueryPerformanceCounter(&c));
  int64_t after = MonotonicTicks();
  EXPECT_LE(before, c.QuadPart);
  EXPECT_LE(c.QuadPart, after);
  EXPECT_FALSE(QueryPerformanceCounter(nullptr));
}

TEST(ModuleFileName, IsTheProgramPathAndCutsToTheBuffer) {
  std::vector<char> link(4096);
  // readlink writes no terminator, so the string is built from the returned length.
  ssize_t n = readlink("/proc/self/exe", link.data(), link.size());
  ASSERT_GT(n, 4);
  std::string exe(link.data(), size_t(n));

  // Exactly the path plus its terminator. The returned length leaves the terminator out.
  std::vector<char> buf(exe.size() + 1, 'x');
  EXPECT_EQ(GetModuleFileNameA(nullptr, buf.data(), DWORD(buf.size())), DWORD(exe.size()));
  EXPECT_EQ(std::string(buf.data()), exe);
  EXPECT_EQ(GetModuleFileNameA(GetModuleHandleA(nullptr), buf.data(), DWORD(buf.size())),
            DWORD(exe.size()));

  // One byte short: cut, terminated, the buffer size returned.
  std::vector<char> small(exe.size(), 'x');
  // Cleared first, so the error read below must come from this call.
  SetLastError(0);
  EXPECT_EQ(GetModuleFileNameA(nullptr, small.data(), DWORD(small.size())), DWORD(small.size()));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
  // The terminator takes the last of the exe.size() bytes, which leaves room for one character
  // less than the path.
  EXPECT_EQ(std::string(small.data()), exe.substr(0, exe.size() - 1));

  EXPECT_EQ(GetModuleHandleA("other.dll"), nullptr);
}

// The program's path has no length limit of its own: run this test binary again from a
// folder whose path is far longer than 1024 bytes and have it report its path.
TEST(ModuleFileName, LongPathIsReportedWhole) {
  // The child's role. It must return before the code below, or each child would build folders and
  // start another child.
  if (std::getenv("MODULE_PATH_CHILD")) {
    std::vector<char> buf(8192);
    DWORD n = GetModuleFileNameA(nullptr, buf.data(), DWORD(buf.size()));
    std::printf("PATH=%.*s\n", int(n), buf.data());
    return;
  }
  namespace fs = std::filesystem;
  // The process id keeps runs that share a build folder apart.
  fs::path deep = fs::path(DEMO_BUILD_DIR) / ("modpath-" + std::to_string(getpid()));
  // Each name of 200 characters stays below the usual limit of 255 for one path component. With
  // separators the eight add 8 x 201 = 1608 characters, so the length check holds wherever the
  // build folder is.
  for (int i = 0; i < 8; ++i) deep /= std::string(200, char('a' + i));
  fs::create_directories(deep);
  fs::path exe = deep / "self";
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe");
  // A symbolic link would not do, since /proc/self/exe would then name its target. A hard link
  // fails across file systems; the copy then sets ec anew, so the check below judges whichever
  // attempt came last.
  fs::create_hard_link(self, exe, ec);
  if (ec) fs::copy_file(self, exe, ec);
  ASSERT_FALSE(ec) << ec.message();
  ASSERT_GT(exe.string().size(), 1600u);
  std::string cmd = "MODULE_PATH_CHILD=1 '" + exe.string() +
                    "' --gtest_filter=ModuleFileName.LongPathIsReportedWhole";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  std::vector<char> chunk(4096);
  // Read to the end before pclose, so that the child can finish writing. The output also holds the
  // test framework's own lines, hence the search below.
  for (size_t n; (n = std::fread(chunk.data(), 1, chunk.size(), p)) > 0;) out.append(chunk.data(), n);
  pclose(p);
  fs::remove_all(fs::path(DEMO_BUILD_DIR) / ("modpath-" + std::to_string(getpid())));
  // The line feed right after the path makes a path that was cut short or has extra characters
  // fail.
  EXPECT_NE(out.find("PATH=" + exe.string() + "\n"), std::string::npos) << out;
}

TEST(AnsiText, WideConversionUsesWindows1252) {
  // 0x81 has no character in Windows-1252 and is expected to come through as U+0081.
  const char in[] = "A\x80\x81\x8C\x9F\xE4";
  const wchar_t expected[] = {L'A', 0x20AC, 0x0081, 0x0152, 0x0178, 0x00E4, 0};
  // A length of -1 converts up to and including the terminator: six characters and the zero make
  // 7.
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, in, -1, nullptr, 0), 7);
  wchar_t out[7] = {};
  ASSERT_EQ(MultiByteToWideChar(CP_ACP, 0, in, -1, out, 7), 7);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(unsigned(out[i]), unsigned(expected[i])) << i;
  // Too small a buffer fails whole.
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, in, -1, out, 3), 0);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
}

TEST(DebugOutput, EveryMessageEndsOnItsOwnLine) {
  struct Case {
    std::vector<const char*> messages;
    const char* written;
  };
  // A message without a final line feed gets one at once, and a line feed that opens the next
  // message is then swallowed: "a", "\nb" gives "a\nb\n". After a message that ended its own line,
  // a lone "\n" writes an empty line. Null and empty messages write nothing.
  const Case cases[] = {
      {{"User Abort"}, "User Abort\n"},
      {{"User Abort", "Couldn't open MessageBox, dying"}, "User Abort\nCouldn't open MessageBox, dying\n"},
      {{"Error opening window", "\n"}, "Error opening window\n"},  // text, then its line feed
      {{"Error getting display mode\n", "\n"}, "Error getting display mode\n\n"},
      {{"   Failed to DestroyWindow\n"}, "   Failed to DestroyWindow\n"},
      {{"a", "\nb"}, "a\nb\n"},
      {{"\n", "\n"}, "\n\n"},
      {{"a\xE4", nullptr, ""}, "a\xC3\xA4\n"},
  };
  for (const Case& c : cases) {
    OutputDebugStringA("\n");  // ends a line the case before left to be ended, if any
    ::testing::internal::CaptureStderr();
    for (const char* m : c.messages) OutputDebugStringA(m);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.written) << c.messages[0];
  }
}

TEST(CurrentDirectory, ReportsTheSizeNeededThenCopies) {
  std::vector<char> cwd(4096);
  ASSERT_NE(getcwd(cwd.data(), cwd.size()), nullptr);
  std::string dir(cwd.data());
  // The size query counts the terminator; the successful copy below returns the length without it.
  EXPECT_EQ(GetCurrentDirectoryA(0, nullptr), DWORD(dir.size() + 1));
  std::vector<char> buf(dir.size() + 1);
  EXPECT_EQ(GetCurrentDirectoryA(DWORD(buf.size()), buf.data()), DWORD(dir.size()));
  EXPECT_EQ(std::string(buf.data()), dir);
}

TEST(Clsid, StringFormIsBracedUpperHex) {
  // The values carry leading zeros and a lower-case 0x9a, so padding and upper case both show. The
  // first two of the last eight bytes form the fourth group.
  const CLSID id = {0x0A1B2C3D, 0xBEEF, 0x00F1, {0x9a, 0xB8, 0x01, 0x02, 0x03, 0x04, 0x05, 0xFF}};
  LPOLESTR s = nullptr;
  ASSERT_EQ(StringFromCLSID(id, &s), S_OK);
  // Copied before the string, which the caller has to free, is released.
  std::wstring w(s);
  CoTaskMemFree(s);
  EXPECT_EQ(w, L"{0A1B2C3D-BEEF-00F1-9AB8-0102030405FF}");
}

}  // namespace
