// Vertex layouts: what a flexible vertex format or a vertex declaration says about the bytes of
// stream 0, mapped to the fixed attribute locations of ShaderBlob.h (POSITION 0, NORMAL 2,
// COLOR0 3, COLOR1 4, PSIZE 5, TEXCOORDn 8+n). D3DCOLOR attributes are read as BGRA bytes.
// Only stream 0 is supported; XYZRHW is not (the player draws no pretransformed vertices).
#pragma once

#include <cstdint>
#include <vector>

#include <d3d9.h>

#include "GLHeaders.h"

namespace d3d9gl {

struct VertexAttribute {
  int location = 0;
  GLint size = 4;  // component count, or GL_BGRA for a D3DCOLOR
  GLenum type = GL_FLOAT;
  GLboolean normalized = GL_FALSE;
  UINT offset = 0;
};

struct VertexLayout {
  std::vector<VertexAttribute> attributes;
  UINT stride = 0;           // bytes a vertex as the format defines it (0 for declarations)
  uint32_t locations = 0;    // bit n set when location n is fed
  uint8_t texSize[8] = {};   // components of texture-coordinate set n (0: absent)
  bool HasLocation(int location) const { return (locations >> location) & 1u; }
};

// False for formats the device does not draw (XYZRHW, blend weights, no position).
bool LayoutFromFVF(DWORD fvf, VertexLayout& layout);
// False when an element has an unsupported type or stream.
bool LayoutFromDeclaration(const D3DVERTEXELEMENT9* elements, VertexLayout& layout);

}  // namespace d3d9gl
