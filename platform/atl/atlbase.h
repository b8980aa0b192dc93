// CComModule: the class library's module object. The player initialises it with its
// instance handle at start-up and terminates it at shutdown; it registers no COM objects in
// it, so the object only keeps the instance handle. Not here: object maps, class factories,
// the registry, locking counts.
#pragma once

#include <windows.h>

struct _ATL_OBJMAP_ENTRY;

class CComModule {
 public:
  // Keeps the instance handle (the object map and type library are not used). S_OK; calling
  // it again before Term replaces the handle.
  HRESULT Init(_ATL_OBJMAP_ENTRY* objectMap, HINSTANCE instance, const GUID* libraryId = nullptr);
  // Forgets the instance handle. Safe without Init and more than once.
  void Term();

  HINSTANCE GetModuleInstance() const { return instance_; }
  bool IsInitialized() const { return initialized_; }

 private:
  HINSTANCE instance_ = nullptr;
  bool initialized_ = false;
};
