// ID3DXBuffer of the HLSL compiler (see D3DXShaderBuffer.h).
#include "D3DXShaderBuffer.h"

#include <cstring>

// Keeps words or text behind a COM reference count: the constructors record the byte size apart
// from the word storage, and the Release that reaches zero deletes the object.
D3DXShaderBuffer::D3DXShaderBuffer(std::vector<uint32_t> words)
    : words_(std::move(words)), size_(DWORD(words_.size() * 4)) {}

// "abcd" takes 2 words but reports 5 bytes; the zero fill supplies the terminator.
D3DXShaderBuffer::D3DXShaderBuffer(const std::string& text)
    : words_(text.size() / 4 + 1, 0), size_(DWORD(text.size() + 1)) {
  if (!text.empty()) std::memcpy(words_.data(), text.data(), text.size());
}

HRESULT D3DXShaderBuffer::QueryInterface(REFIID, void** object) {
  if (object) *object = nullptr;
  return E_NOINTERFACE;
}

ULONG D3DXShaderBuffer::AddRef() { return ++refs_; }

ULONG D3DXShaderBuffer::Release() {
  ULONG left = --refs_;
  if (left == 0) delete this;
  return left;
}

LPVOID D3DXShaderBuffer::GetBufferPointer() { return words_.data(); }

DWORD D3DXShaderBuffer::GetBufferSize() { return size_; }
