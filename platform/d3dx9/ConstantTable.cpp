// Constant table of a compiled shader (see ConstantTable.h).
#include "ConstantTable.h"

#include <cmath>
#include <cstring>

#include <d3d9.h>

// A clamping table holds every constant it writes within [-1, 1]. Stage and constants are taken
// from the blob here, and later calls work from these members.
ConstantTable::ConstantTable(const shaderblob::Blob& blob, bool clampToUnit)
    : stage_(blob.stage), clamp_(clampToUnit), constants_(blob.constants) {}

const shaderblob::Constant* ConstantTable::Find(D3DXHANDLE name) const {
  if (!name) return nullptr;
  // The first constant with a matching name wins, so a duplicate further on is never reached.
  for (const shaderblob::Constant& c : constants_)
    if (c.name == name) return &c;
  return nullptr;
}

float ConstantTable::Range(float v) const {
  if (!clamp_) return v;
  // NaN needs its own test because both comparisons below are false for it and would let it
  // through.
  if (std::isnan(v)) return 0.0f;  // the fixed-point registers of ps_1_x hold no NaN
  return v < -1.0f ? -1.0f : (v > 1.0f ? 1.0f : v);
}

void ConstantTable::Encode(const shaderblob::Constant& c, Kind kind, const float* values,
                           std::vector<float>& registers) const {
  registers.clear();
  switch (kind) {
    case Kind::Float:
      // A scalar still fills a whole register: 0.5 becomes (0.5, 0, 0, 0), which overwrites y, z
      // and w.
      registers = {values[0], 0.0f, 0.0f, 0.0f};
      break;
    case Kind::Vector:
      registers.assign(values, values + 4);
      break;
    case Kind::Matrix: {
      // In HLSL's default column-major packing register r is column r of the D3DX matrix, so
      // the shader's mul(v, M) is v times M; a row_major matrix takes the rows.
      uint32_t count = c.rows < 4 ? c.rows : 4;
      // With columnMajor set, register 1 takes values[1], [5], [9] and [13]; without it, values[4]
      // to [7]. A constant with 3 rows fills three registers, so the last column or row is not
      // sent.
      for (uint32_t r = 0; r < count; ++r)
        for (uint32_t k = 0; k < 4; ++k) registers.push_back(c.columnMajor ? values[k * 4 + r] : values[r * 4 + k]);
      break;
    }
  }
  for (float& v : registers) v = Range(v);
}

HRESULT ConstantTable::Upload(IDirect3DDevice9* device, uint32_t reg,
                              const std::vector<float>& registers) {
  // The device counts registers of four floats, so 12 floats give a count of 3.
  UINT count = UINT(registers.size() / 4);
  if (stage_ == shaderblob::Stage::Vertex)
    return device->SetVertexShaderConstantF(reg, registers.data(), count);
  return device->SetPixelShaderConstantF(reg, registers.data(), count);
}

HRESULT ConstantTable::Set(IDirect3DDevice9* device, D3DXHANDLE constant, Kind kind,
                           const float* values) {
  if (!device || !values) return D3DERR_INVALIDCALL;
  const shaderblob::Constant* c = Find(constant);
  // A name the shader lacks counts as success and writes nothing, so callers can set constants
  // that a given shader does not have.
  if (!c) return D3D_OK;
  std::vector<float> registers;
  Encode(*c, kind, values, registers);
  return Upload(device, c->reg, registers);
}

HRESULT ConstantTable::SetDefaults(IDirect3DDevice9* device) {
  if (!device) return D3DERR_INVALIDCALL;
  for (const shaderblob::Constant& c : constants_) {
    // A constant without a default keeps whatever its registers hold on the device.
    if (c.defaultValue.empty()) continue;
    // Defaults bypass Encode, since they are already laid out as registers. The clamp works on a
    // copy, so constants_ keeps the original numbers.
    std::vector<float> registers(c.defaultValue);
    for (float& v : registers) v = Range(v);
    HRESULT hr = Upload(device, c.reg, registers);
    // Stops at the first failure; defaults uploaded before it stay on the device.
    if (FAILED(hr)) return hr;
  }
  return D3D_OK;
}

HRESULT ConstantTable::SetFloat(IDirect3DDevice9* device, D3DXHANDLE constant, FLOAT f) {
  return Set(device, constant, Kind::Float, &f);
}

HRESULT ConstantTable::SetVector(IDirect3DDevice9* device, D3DXHANDLE constant,
                                 const D3DXVECTOR4* v) {
  // A null v stays null through the cast and is rejected in Set.
  return Set(device, constant, Kind::Vector, reinterpret_cast<const float*>(v));
}

HRESULT ConstantTable::SetMatrix(IDirect3DDevice9* device, D3DXHANDLE constant,
                                 const D3DXMATRIX* m) {
  return Set(device, constant, Kind::Matrix, reinterpret_cast<const float*>(m));
}

HRESULT ConstantTable::QueryInterface(REFIID, void** object) {
  if (object) *object = nullptr;
  return E_NOINTERFACE;
}

ULONG ConstantTable::AddRef() { return ++refs_; }

ULONG ConstantTable::Release() {
  // The count starts at 1 for the creator. The result is kept in a local because refs_ is gone
  // once the object has deleted itself.
  ULONG left = --refs_;
  if (left == 0) delete this;
  return left;
}
