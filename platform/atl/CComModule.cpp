/*
 * Stores the instance handle and the initialised flag together; Term clears both.
 */
#include "atlbase.h"

HRESULT CComModule::Init(_ATL_OBJMAP_ENTRY*, HINSTANCE instance, const GUID*) {
  instance_ = instance;
  initialized_ = true;
  return S_OK;
}

void CComModule::Term() {
  instance_ = nullptr;
  initialized_ = false;
}
