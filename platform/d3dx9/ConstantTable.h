// ID3DXConstantTable of a compiled shader: finds a constant by its name in the shader's
// reflection (ShaderBlob.h) and writes the value to the constant's registers on the device.
//
// Encode is the whole conversion from a Set call to register contents, public so it can be
// checked without a device. Not here: handles other than names, constant descriptions.
#pragma once

#include <atomic>
#include <vector>

#include "ShaderBlob.h"
#include "d3dx9shader.h"

class ConstantTable final : public ID3DXConstantTable {
 public:
  enum class Kind { Float, Vector, Matrix };

  // A table over the blob's constants; clampToUnit for ps_1_x tables.
  ConstantTable(const shaderblob::Blob& blob, bool clampToUnit);

  // The constant called `name` (exact, case-sensitive), or null.
  const shaderblob::Constant* Find(D3DXHANDLE name) const;

  // The registers a Set call writes: `values` holds 1 (Float), 4 (Vector) or 16 (Matrix, the
  // D3DX matrix in its memory order) floats; `registers` receives 4 floats per register,
  // starting at c.reg, clamped to [-1, 1] when the table clamps.
  void Encode(const shaderblob::Constant& c, Kind kind, const float* values,
              std::vector<float>& registers) const;

  HRESULT QueryInterface(REFIID riid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT SetDefaults(IDirect3DDevice9* device) override;
  HRESULT SetFloat(IDirect3DDevice9* device, D3DXHANDLE constant, FLOAT f) override;
  HRESULT SetVector(IDirect3DDevice9* device, D3DXHANDLE constant, const D3DXVECTOR4* v) override;
  HRESULT SetMatrix(IDirect3DDevice9* device, D3DXHANDLE constant, const D3DXMATRIX* m) override;

 private:
  ~ConstantTable() override = default;
  HRESULT Set(IDirect3DDevice9* device, D3DXHANDLE constant, Kind kind, const float* values);
  HRESULT Upload(IDirect3DDevice9* device, uint32_t reg, const std::vector<float>& registers);
  float Range(float v) const;

  std::atomic<ULONG> refs_{1};
  shaderblob::Stage stage_;
  bool clamp_;
  std::vector<shaderblob::Constant> constants_;
};
