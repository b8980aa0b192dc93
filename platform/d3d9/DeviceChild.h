// Reference counting shared by every object a device creates. An object keeps its device
// alive through the device's internal count (so GL names can be deleted with the right
// context current), while the device's public count only tracks the player's references:
// when that reaches zero the device drops everything it binds, and it is destroyed once its
// last object is gone.
#pragma once

#include <d3d9.h>

namespace d3d9gl {

class Device;
// Defined in Device.cpp: the counts objects hold on their device.
void AddDeviceRef(Device* device);
void ReleaseDeviceRef(Device* device);
IDirect3DDevice9* PublicDevice(Device* device);

template <class Interface>
class DeviceChild : public Interface {
 public:
  explicit DeviceChild(Device* device) : device_(device) { AddDeviceRef(device_); }
  DeviceChild(const DeviceChild&) = delete;
  DeviceChild& operator=(const DeviceChild&) = delete;

  HRESULT QueryInterface(REFIID, void** object) override {
    if (object) *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    ULONG left = --refs_;
    if (left == 0) {
      Device* device = device_;
      delete this;
      ReleaseDeviceRef(device);
    }
    return left;
  }
  HRESULT GetDevice(IDirect3DDevice9** device) override {
    if (!device) return D3DERR_INVALIDCALL;
    *device = PublicDevice(device_);
    (*device)->AddRef();
    return D3D_OK;
  }
  Device* OwnerDevice() const { return device_; }

 protected:
  ~DeviceChild() override = default;
  Device* device_;
  ULONG refs_ = 1;
};

// Holds one reference to a COM-style object; assignment releases the old one. A copy holds
// a reference of its own.
template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(const Ref& o) { Set(o.p_); }
  Ref& operator=(const Ref& o) {
    Set(o.p_);
    return *this;
  }
  ~Ref() { Reset(); }
  void Set(T* p) {
    if (p) p->AddRef();
    T* old = p_;
    p_ = p;
    if (old) old->Release();
  }
  void Reset() { Set(nullptr); }
  T* Get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

}  // namespace d3d9gl
