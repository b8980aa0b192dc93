// IUnknown: the reference-counting base of every COM-style interface the platform layers
// offer (Direct3D objects, D3DX buffers and tables, the Flash control). Objects are created
// with a count of one and delete themselves when Release brings it to zero.
#pragma once

#include "WinTypes.h"

struct IUnknown {
  virtual HRESULT QueryInterface(REFIID riid, void** object) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  virtual ~IUnknown() = default;
};
typedef IUnknown* LPUNKNOWN;
