#include "media/FlashPlayer.h"

#include <atlhost.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "archive/DiskFile.h"
#include "archive/GRZArchive.h"
#include "base/FatalError.h"

namespace {

const char kClassName[] = "CAxFlashWindow";
const char kCannotLoad[] = "Couldn't load 2d content!";

// A name that may be written out in the current directory: not empty, not absolute (no
// leading separator, no drive letter) and without ".." components.
bool IsSafeRelativeName(std::string_view name) {
  if (name.empty() || name[0] == '/' || name[0] == '\\') return false;
  if (name.size() >= 2 && name[1] == ':') return false;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = name.size();
    if (name.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

// The temporary copy of an archive entry: created only where no file exists, never through
// a link, readable by the owner only; removed only while the name still refers to it.
class TemporaryMovie {
 public:
  ~TemporaryMovie() { Remove(); }

  bool Write(const char* name, const void* data, size_t size) {
    int fd = ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    struct stat st{};
    if (fstat(fd, &st) == 0) {
      name_ = name;
      dev_ = st.st_dev;
      ino_ = st.st_ino;
    }
    const char* p = static_cast<const char*>(data);
    size_t left = size;
    bool ok = !name_.empty();
    while (ok && left > 0) {
      ssize_t n = ::write(fd, p, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) ok = false;
      else {
        p += n;
        left -= size_t(n);
      }
    }
    if (::close(fd) != 0) ok = false;
    return ok;
  }

  void Remove() {
    if (name_.empty()) return;
    struct stat st{};
    if (lstat(name_.c_str(), &st) == 0 && st.st_dev == dev_ && st.st_ino == ino_) DeleteFileA(name_.c_str());
    name_.clear();
  }

 private:
  std::string name_;
  dev_t dev_ = 0;
  ino_t ino_ = 0;
};

[[noreturn]] void CannotLoad(TemporaryMovie& temp) {
  temp.Remove();  // the fatal exit runs no destructors
  FatalContentError(kCannotLoad, "Error");
}

// Every control call is checked; one that fails ends the program the way a failure while
// loading does.
void CheckControlCall(HRESULT result) {
  if (FAILED(result)) FatalContentError(kCannotLoad, "Error");
}

// The disk test: a regular file for name that can also be opened for reading, as fopen
// with "r" would test it; its path in *found.
bool ReadableOnDisk(const std::string& name, std::string* found) {
  if (!FindDiskFile(name.c_str(), found)) return false;
  FILE* fp = OpenRegularFile(found->c_str());
  if (!fp) return false;
  fclose(fp);
  return true;
}

}  // namespace

CAxFlashWindow::~CAxFlashWindow() {
  if (flash) flash->Release();
  if (viewObject) viewObject->Release();
  flash = nullptr;
  viewObject = nullptr;
  if (m_hWnd) DestroyWindow(m_hWnd);
  m_hWnd = nullptr;
}

HWND CAxFlashWindow::Create(HWND parent, RECT* rect, const char* name, DWORD style, DWORD exStyle, UINT id,
                            void* param) {
  AtlAxWinInit();
  if (!AtlAxRegisterHostSuperclass(kClassName)) return nullptr;
  RECT r = rect ? *rect : RECT{0, 0, 0, 0};
  m_hWnd = CreateWindowExA(exStyle, kClassName, name, style, r.left, r.top, r.right - r.left, r.bottom - r.top,
                           parent, reinterpret_cast<HMENU>(uintptr_t(id)), GetModuleHandleA(nullptr), param);
  if (!m_hWnd) return nullptr;
  LPOLESTR clsid = nullptr;
  if (SUCCEEDED(StringFromCLSID(CLSID_ShockwaveFlash, &clsid))) {
    AtlAxCreateControlEx(clsid, m_hWnd, nullptr, nullptr, nullptr, IID_IUnknown, nullptr);
    CoTaskMemFree(clsid);
  }
  IUnknown* control = nullptr;
  if (SUCCEEDED(AtlAxGetControl(m_hWnd, &control)) && control) {
    control->QueryInterface(IID_IShockwaveFlash, reinterpret_cast<void**>(&flash));
    control->QueryInterface(IID_IViewObjectEx, reinterpret_cast<void**>(&viewObject));
    control->Release();
  }
  return m_hWnd;
}

FlashPlayer::FlashPlayer(IDirect3DDevice9*, int width, int height, const char* movieFile) : window(nullptr) {
  std::string file = movieFile ? movieFile : "";
  TemporaryMovie temp;

  // 1. The movie: a readable regular file on disk (any name), else the archive entry
  // written out.
  std::string onDisk;
  if (ReadableOnDisk(file, &onDisk)) {
    file = onDisk;
  } else if (g_archive && g_archive->Exists(file.c_str()) && IsSafeRelativeName(file)) {
    void* data = g_archive->GetData(file.c_str());
    const uint32_t size = g_archive->GetSize(file.c_str());
    const bool written = data && temp.Write(file.c_str(), data, size);
    std::free(data);
    if (!written) CannotLoad(temp);
  } else {
    CannotLoad(temp);
  }

  // 2. The window rectangle of the logical screen.
  RECT rect{0, 0, width, height};
  AdjustWindowRect(&rect, 0, FALSE);

  // 3. The full path for the control.
  std::string path;
  if (file.size() >= 2 && file[1] == ':') {
    path = file;
  } else {
    DWORD need = GetCurrentDirectoryA(0, nullptr);
    std::vector<char> dir(size_t(need) + 1, '\0');
    DWORD got = GetCurrentDirectoryA(DWORD(dir.size()), dir.data());
    path.assign(dir.data(), got < dir.size() ? got : 0);
    if (path.empty() || (path.back() != '\\' && path.back() != '/')) path += '/';
    path += file;
  }
  int wideCount = MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, nullptr, 0);
  std::vector<wchar_t> widePath(size_t(wideCount > 0 ? wideCount : 1), L'\0');
  if (wideCount > 0) MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, widePath.data(), wideCount);

  // 4. The hidden window and its control.
  window = new CAxFlashWindow();
  window->Create(nullptr, &rect, nullptr, WS_POPUP, 0, 0, nullptr);

  // 5. The control's properties; the movie is loaded and left stopped.
  IShockwaveFlash* flash = window->flash;
  if (!flash || FAILED(flash->put_Menu(VARIANT_FALSE)) || FAILED(flash->put_BackgroundColor(0)) ||
      FAILED(flash->put_Quality(0)) || FAILED(flash->put_Movie(widePath.data())) ||
      FAILED(flash->put_Playing(VARIANT_FALSE))) {
    CannotLoad(temp);
  }
  // 6. The temporary copy goes when this scope ends.
}

FlashPlayer::~FlashPlayer() { delete window; }

void FlashPlayer::SetQuality(int quality) {
  CheckControlCall(window->flash ? window->flash->put_Quality(quality) : E_POINTER);
}

void FlashPlayer::SetMode(int mode) {
  if (mode == 1) CheckControlCall(window->flash ? window->flash->put_BackgroundColor(0) : E_POINTER);
}
