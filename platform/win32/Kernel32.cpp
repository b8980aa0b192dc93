// kernel32 and ole32 functions of the layer: debug output, the performance counter, the
// module path, last error, current directory, file deletion, text conversion, process exit.
#include <windows.h>

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "AnsiText.h"

namespace {
// One value per thread, so a failure on one thread does not overwrite the code another is about to
// read. Successful calls mostly leave it alone; GetModuleFileNameA is the one here that clears it.
thread_local DWORD t_lastError = ERROR_SUCCESS;
// The program's one module handle; any non-null value would do.
HINSTANCE const kProgramModule = reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(0x400000));

// The monotonic clock does not jump when the wall clock is set, so the differences callers take
// never go negative. The performance counter and the tick count both derive from it.
int64_t MonotonicNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// readlink with a buffer that grows until the link fits.
bool ReadLink(const char* link, std::string& out) {
  std::vector<char> buf(256);
  for (;;) {
    ssize_t n = readlink(link, buf.data(), buf.size());
    if (n < 0) return false;
    // readlink cuts a long target silently and adds no terminator, so a result that fills the
    // buffer may be incomplete. A 256-byte target therefore goes round again with 512 bytes.
    if (size_t(n) < buf.size()) {
      out.assign(buf.data(), size_t(n));
      return true;
    }
    buf.resize(buf.size() * 2);
  }
}
}  // namespace

// Set when the last message had its line feed added here, so that a "\n" sent right after
// it (the "text, then a line feed" pair) ends that line instead of adding an empty one.
static bool s_lineFeedAdded = false;

void WINAPI OutputDebugStringA(LPCSTR text) {
  if (!text) return;
  std::string s = win32::AnsiToUtf8(text);
  // "abc" followed by "\n" prints one line: the second text becomes empty and writes nothing. The
  // flag is then cleared, so a further "\n" does print an empty line.
  if (s_lineFeedAdded && !s.empty() && s[0] == '\n') s.erase(0, 1);
  s_lineFeedAdded = false;
  if (!s.empty() && s.back() != '\n') {
    // A debugger shows each message on a line of its own; standard error needs the line feed.
    s += '\n';
    s_lineFeedAdded = true;
  }
  std::fwrite(s.data(), 1, s.size(), stderr);
  std::fflush(stderr);
}

BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
  if (!frequency) return FALSE;
  // Must agree with the division in QueryPerformanceCounter: one tick is 100 ns, so a second is
  // 1000000000 / 100 = 10000000 ticks.
  frequency->QuadPart = 10000000;
  return TRUE;
}

BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER* count) {
  if (!count) return FALSE;
  count->QuadPart = MonotonicNs() / 100;
  return TRUE;
}

DWORD WINAPI GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size) {
  if (module != nullptr && module != kProgramModule) {
    t_lastError = ERROR_INVALID_HANDLE;
    return 0;
  }
  std::string path;
  if (!ReadLink("/proc/self/exe", path)) {
    t_lastError = ERROR_FILE_NOT_FOUND;
    return 0;
  }
  if (!buffer || size == 0) {
    t_lastError = ERROR_INSUFFICIENT_BUFFER;
    return 0;
  }
  // The terminator needs a byte too, so a path of exactly size characters is already too long.
  // With size 10 and a 10-character path, 9 characters and the terminator are stored and 10 is
  // returned, which marks the cut.
  if (path.size() >= size) {
    std::memcpy(buffer, path.data(), size - 1);
    buffer[size - 1] = '\0';
    t_lastError = ERROR_INSUFFICIENT_BUFFER;
    return size;
  }
  std::memcpy(buffer, path.c_str(), path.size() + 1);
  t_lastError = ERROR_SUCCESS;
  return DWORD(path.size());
}

HMODULE WINAPI GetModuleHandleA(LPCSTR name) {
  if (name == nullptr) return kProgramModule;
  t_lastError = ERROR_FILE_NOT_FOUND;
  return nullptr;
}

DWORD WINAPI GetLastError() { return t_lastError; }
void WINAPI SetLastError(DWORD error) { t_lastError = error; }

DWORD WINAPI GetCurrentDirectoryA(DWORD size, LPSTR buffer) {
  std::vector<char> buf(256);
  while (!getcwd(buf.data(), buf.size())) {
    if (errno != ERANGE) {
      t_lastError = ERROR_PATH_NOT_FOUND;
      return 0;
    }
    buf.resize(buf.size() * 2);
  }
  size_t len = std::strlen(buf.data());
  // The two results count differently: the size needed includes the terminator, the length copied
  // does not. For "/tmp", size 4 returns 5 and copies nothing, while size 5 copies and returns 4.
  if (!buffer || size <= len) return DWORD(len + 1);
  std::memcpy(buffer, buf.data(), len + 1);
  return DWORD(len);
}

BOOL WINAPI DeleteFileA(LPCSTR path) {
  struct stat st {};
  if (!path || stat(path, &st) != 0) {
    t_lastError = ERROR_FILE_NOT_FOUND;
    return FALSE;
  }
  if (S_ISDIR(st.st_mode) || unlink(path) != 0) {
    t_lastError = ERROR_ACCESS_DENIED;
    return FALSE;
  }
  return TRUE;
}

int WINAPI MultiByteToWideChar(UINT codePage, DWORD, LPCSTR in, int inSize, LPWSTR out,
                               int outSize) {
  if (!in || inSize == 0 || outSize < 0 || (codePage != CP_ACP && codePage != CP_UTF8)) {
    t_lastError = ERROR_INVALID_PARAMETER;
    return 0;
  }
  // A negative size means terminated text, and its terminator is converted and counted as well.
  // With an explicit size the output ends in a terminator only if the input range holds one.
  size_t n = inSize < 0 ? std::strlen(in) + 1 : size_t(inSize);
  std::u32string wide;
  if (codePage == CP_ACP) {
    for (size_t i = 0; i < n; ++i) wide += win32::AnsiToCodePoint(static_cast<unsigned char>(in[i]));
  } else {
    // UTF-8; a malformed sequence gives U+FFFD for its first byte.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(in);
    for (size_t i = 0; i < n;) {
      unsigned c = p[i];
      // The lead byte gives the number of continuation bytes: 0xC3 >> 5 is 6, so one follows; a
      // stray continuation byte such as 0xA9 matches no case and gives -1.
      int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
      // The lead byte's payload bits start the value and each continuation byte adds six: C3 A9
      // gives (3 << 6) | 0x29 = 0xE9.
      char32_t cp = extra == 0 ? c : extra == 1 ? (c & 0x1F) : extra == 2 ? (c & 0x0F) : (c & 0x07);
      bool ok = extra >= 0 && i + size_t(extra) < n;
      for (int k = 1; ok && k <= extra; ++k) {
        if ((p[i + size_t(k)] & 0xC0) != 0x80) ok = false;
        else cp = (cp << 6) | (p[i + size_t(k)] & 0x3F);
      }
      if (!ok) {
        wide += U'\xFFFD';
        // Steps over one byte only, so what follows a broken lead byte is still decoded: E2 41 42
        // gives U+FFFD, 'A', 'B'.
        ++i;
      } else {
        wide += cp;
        i += size_t(extra) + 1;
      }
    }
  }
  if (wide.size() > 0x7FFFFFFF) {
    t_lastError = ERROR_INVALID_PARAMETER;
    return 0;
  }
  // A zero outSize asks for the size needed, so it is answered before out is looked at and out may
  // be null.
  if (outSize == 0) return int(wide.size());
  if (!out || size_t(outSize) < wide.size()) {
    t_lastError = ERROR_INSUFFICIENT_BUFFER;
    return 0;
  }
  for (size_t i = 0; i < wide.size(); ++i) out[i] = wchar_t(wide[i]);
  return int(wide.size());
}

void WINAPI Sleep(DWORD milliseconds) {
  // nanosleep writes the time left back into ts, so a signal resumes the remainder instead of
  // cutting the sleep short or starting it again.
  timespec ts{time_t(milliseconds / 1000), long(milliseconds % 1000) * 1000000L};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

// Wraps to 0 after 2^32 ms, about 49.7 days; unsigned subtraction of two readings still gives the
// right interval across one wrap.
DWORD WINAPI GetTickCount() { return DWORD(uint64_t(MonotonicNs() / 1000000)); }

void WINAPI ExitProcess(UINT exitCode) {
  // _Exit runs no destructors or atexit handlers and need not flush stdio, so buffered output is
  // written out first.
  std::fflush(nullptr);
  std::_Exit(int(exitCode));
}

// malloc(0) may return null, which a caller would take for lack of memory, so a zero size still
// asks for one byte.
LPVOID WINAPI CoTaskMemAlloc(SIZE_T size) { return std::malloc(size ? size : 1); }
void WINAPI CoTaskMemFree(LPVOID block) { std::free(block); }

HRESULT WINAPI StringFromCLSID(REFCLSID clsid, LPOLESTR* text) {
  if (!text) return E_INVALIDARG;
  std::string s(40, '\0');
  int n = std::snprintf(s.data(), s.size(), "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                        unsigned(clsid.Data1), unsigned(clsid.Data2), unsigned(clsid.Data3),
                        clsid.Data4[0], clsid.Data4[1], clsid.Data4[2], clsid.Data4[3],
                        clsid.Data4[4], clsid.Data4[5], clsid.Data4[6], clsid.Data4[7]);
  // The 38 characters plus terminator are widened one by one into a block the caller owns and
  // releases with CoTaskMemFree.
  auto* out = static_cast<LPOLESTR>(CoTaskMemAlloc(sizeof(OLECHAR) * size_t(n + 1)));
  if (!out) return E_OUTOFMEMORY;
  for (int i = 0; i <= n; ++i) out[i] = OLECHAR(static_cast<unsigned char>(s[size_t(i)]));
  *text = out;
  return S_OK;
}
