/*
 * Ties a COM control to a host window through one process-wide map from window handle to control.
 * The map owns one reference per entry: AtlAxCreateControlEx stores it, AtlAxGetControl hands out
 * further ones, and it is given back when the control is replaced or the window gets WM_DESTROY.
 * AtlAxWinInit must come first, because the superclass takes its window procedure from the class
 * registered there.
 */
#include "atlhost.h"

#include <flash.h>

#include <cwctype>
#include <map>

#include "WindowTable.h"

namespace {

std::map<HWND, IUnknown*>& Controls() {
  static std::map<HWND, IUnknown*> controls;
  return controls;
}

void ReleaseControl(HWND wnd) {
  auto it = Controls().find(wnd);
  if (it == Controls().end()) return;
  IUnknown* control = it->second;
  // The entry goes before Release, so a control whose teardown reaches this map again finds
  // nothing left to release twice.
  Controls().erase(it);
  control->Release();
}

LRESULT CALLBACK HostWindowProc(HWND wnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DESTROY) ReleaseControl(wnd);
  return DefWindowProcA(wnd, message, wParam, lParam);
}

bool EnsureClass(const char* name, WNDPROC proc) {
  WNDCLASSEXA existing{};
  existing.cbSize = sizeof(existing);
  // An existing class keeps its own procedure; proc is not compared with it.
  if (GetClassInfoExA(nullptr, name, &existing)) return win32::SetClassWithoutSurface(name);
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof(wc);
  wc.style = CS_DBLCLKS | CS_GLOBALCLASS;
  wc.lpfnWndProc = proc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  wc.hbrBackground = (HBRUSH)GetStockObject(WHITE_BRUSH);
  wc.lpszClassName = name;
  return RegisterClassExA(&wc) != 0 && win32::SetClassWithoutSurface(name);
}

bool SameNameNoCase(const wchar_t* a, const wchar_t* b) {
  for (; *a && *b; ++a, ++b)
    if (std::towupper(wint_t(*a)) != std::towupper(wint_t(*b))) return false;
  // True only when both strings ended together, so a mere prefix does not match.
  return *a == *b;
}

}  // namespace

BOOL AtlAxWinInit() {
  bool ok = EnsureClass(CAxWindowClassName, HostWindowProc);
  // The call stands left of && so that the second class is registered even when the first failed.
  ok = EnsureClass(CAxWindowLicClassName, HostWindowProc) && ok;
  return ok ? TRUE : FALSE;
}

ATOM AtlAxRegisterHostSuperclass(const char* className) {
  WNDCLASSEXA base{};
  base.cbSize = sizeof(base);
  if (!GetClassInfoExA(nullptr, CAxWindowClassName, &base)) return 0;
  if (!EnsureClass(className, base.lpfnWndProc)) return 0;
  WNDCLASSEXA info{};
  info.cbSize = sizeof(info);
  return GetClassInfoExA(nullptr, className, &info) ? ATOM(1) : ATOM(0);
}

HRESULT AtlAxCreateControlEx(LPCOLESTR name, HWND wnd, IUnknown*, IUnknown**, IUnknown** control, REFIID,
                             IUnknown*) {
  if (control) *control = nullptr;
  if (!name || !win32::FindWindow(wnd)) return E_INVALIDARG;
  LPOLESTR flashName = nullptr;
  if (FAILED(StringFromCLSID(CLSID_ShockwaveFlash, &flashName))) return E_OUTOFMEMORY;
  const bool isFlash = SameNameNoCase(name, flashName);
  CoTaskMemFree(flashName);
  if (!isFlash) return REGDB_E_CLASSNOTREG;
  IUnknown* created = nullptr;
  HRESULT hr = CreateShockwaveFlash(&created);
  if (FAILED(hr)) return hr;
  // The old control goes only after the new one exists, so a failed creation leaves the window as
  // it was.
  ReleaseControl(wnd);
  Controls()[wnd] = created;
  if (control) {
    // The creation reference stays with the map; the caller must release this second one.
    created->AddRef();
    *control = created;
  }
  return S_OK;
}

HRESULT AtlAxGetControl(HWND wnd, IUnknown** control) {
  if (!control) return E_POINTER;
  *control = nullptr;
  auto it = Controls().find(wnd);
  if (it == Controls().end()) return E_FAIL;
  it->second->AddRef();
  *control = it->second;
  return S_OK;
}
