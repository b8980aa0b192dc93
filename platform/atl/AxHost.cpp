#include "atlhost.h"

namespace {
LRESULT CALLBACK HostWindowProc(HWND wnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(wnd, message, wParam, lParam);
}

bool EnsureClass(const char* name) {
  WNDCLASSEXA existing{};
  existing.cbSize = sizeof(existing);
  if (GetClassInfoExA(nullptr, name, &existing)) return true;
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof(wc);
  wc.style = CS_DBLCLKS | CS_GLOBALCLASS;
  wc.lpfnWndProc = HostWindowProc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  wc.hbrBackground = (HBRUSH)GetStockObject(WHITE_BRUSH);
  wc.lpszClassName = name;
  return RegisterClassExA(&wc) != 0;
}
}  // namespace

BOOL AtlAxWinInit() {
  bool ok = EnsureClass(CAxWindowClassName);
  ok = EnsureClass(CAxWindowLicClassName) && ok;
  return ok ? TRUE : FALSE;
}
