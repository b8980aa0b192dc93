// ID3DXBuffer as D3DXCompileShader hands it out: a reference-counted block of bytes, stored in
// whole 32-bit words so the code buffer's pointer is aligned for the device's reader.
//
// Not here: resizing; D3DXCreateBuffer.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "d3dx9shader.h"

class D3DXShaderBuffer final : public ID3DXBuffer {
 public:
  // A buffer of words.size() * 4 bytes.
  explicit D3DXShaderBuffer(std::vector<uint32_t> words);
  // A buffer holding `text` and its terminating zero (size text.size() + 1).
  explicit D3DXShaderBuffer(const std::string& text);

  HRESULT QueryInterface(REFIID riid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;
  LPVOID GetBufferPointer() override;
  DWORD GetBufferSize() override;

 private:
  ~D3DXShaderBuffer() override = default;

  std::atomic<ULONG> refs_{1};
  std::vector<uint32_t> words_;
  DWORD size_ = 0;
};
