// Flexible vertex formats and declarations as attribute lists.
#include "VertexLayout.h"

#include <ShaderBlob.h>

namespace d3d9gl {
namespace {

// Appends one attribute and sets its bit in the location mask, so location must stay below 32;
// location 9, for example, sets 0x200. Duplicates are not checked here.
void Add(VertexLayout& layout, int location, GLint size, GLenum type, GLboolean normalized, UINT offset) {
  VertexAttribute a;
  a.location = location;
  a.size = size;
  a.type = type;
  a.normalized = normalized;
  a.offset = offset;
  layout.attributes.push_back(a);
  layout.locations |= 1u << location;
}

}  // namespace

// The tests run in the order in which the components lie in the vertex, because each offset is the
// sum of the sizes before it. XYZ, NORMAL and one two-float texture set land at 0, 12 and 24,
// giving a stride of 32. After a false return the layout may be partly filled.
bool LayoutFromFVF(DWORD fvf, VertexLayout& layout) {
  layout = VertexLayout();
  // The position field holds one of several codes, not independent flags: XYZB1 (6) contains the
  // XYZ bit (2), so only a comparison of the whole field keeps blended formats out.
  if ((fvf & D3DFVF_POSITION_MASK) != D3DFVF_XYZ) return false;
  UINT offset = 0;
  Add(layout, shaderblob::kAttrPosition, 3, GL_FLOAT, GL_FALSE, offset);
  offset += 12;
  if (fvf & D3DFVF_NORMAL) {
    Add(layout, shaderblob::kAttrNormal, 3, GL_FLOAT, GL_FALSE, offset);
    offset += 12;
  }
  if (fvf & D3DFVF_PSIZE) {
    Add(layout, shaderblob::kAttrPSize, 1, GL_FLOAT, GL_FALSE, offset);
    offset += 4;
  }
  if (fvf & D3DFVF_DIFFUSE) {
    Add(layout, shaderblob::kAttrColor0, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, offset);
    offset += 4;
  }
  if (fvf & D3DFVF_SPECULAR) {
    Add(layout, shaderblob::kAttrColor1, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, offset);
    offset += 4;
  }
  UINT sets = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
  // The count field is four bits wide and can exceed 8, which would run past texSize.
  if (sets > 8) return false;
  for (UINT i = 0; i < sets; ++i) {
    static const GLint kSizes[4] = {2, 3, 4, 1};  // D3DFVF_TEXTUREFORMAT2, 3, 4, 1
    // Two bits for each set, starting at bit 16. Code 0 means two floats, so a format without size
    // bits gets 2D coordinates; code 1 in bits 18 and 19 gives set 1 three floats, 12 bytes.
    GLint size = kSizes[(fvf >> (16 + 2 * i)) & 3];
    Add(layout, shaderblob::kAttrTexCoord0 + int(i), size, GL_FLOAT, GL_FALSE, offset);
    layout.texSize[i] = uint8_t(size);
    offset += UINT(size) * 4;
  }
  layout.stride = offset;
  return true;
}

// Offsets come from the elements, and stride stays 0. Success is reported only at the end marker;
// a declaration holding nothing else succeeds with no attributes.
bool LayoutFromDeclaration(const D3DVERTEXELEMENT9* elements, VertexLayout& layout) {
  layout = VertexLayout();
  if (!elements) return false;
  for (int i = 0; i < MAXD3DDECLLENGTH; ++i) {
    const D3DVERTEXELEMENT9& e = elements[i];
    // Tested before the stream check, which would otherwise refuse the marker as a nonzero stream.
    if (e.Stream == 0xFF) return true;
    if (e.Stream != 0) return false;
    GLint size = 0;
    GLenum type = GL_FLOAT;
    GLboolean normalized = GL_FALSE;
    switch (e.Type) {
      case D3DDECLTYPE_FLOAT1: size = 1; break;
      case D3DDECLTYPE_FLOAT2: size = 2; break;
      case D3DDECLTYPE_FLOAT3: size = 3; break;
      case D3DDECLTYPE_FLOAT4: size = 4; break;
      case D3DDECLTYPE_D3DCOLOR: size = GL_BGRA; type = GL_UNSIGNED_BYTE; normalized = GL_TRUE; break;
      case D3DDECLTYPE_UBYTE4: size = 4; type = GL_UNSIGNED_BYTE; break;
      case D3DDECLTYPE_UBYTE4N: size = 4; type = GL_UNSIGNED_BYTE; normalized = GL_TRUE; break;
      case D3DDECLTYPE_SHORT2: size = 2; type = GL_SHORT; break;
      case D3DDECLTYPE_SHORT4: size = 4; type = GL_SHORT; break;
      default: return false;
    }
    // Stays -1 for a usage or index without a location, which refuses the declaration below.
    int location = -1;
    switch (e.Usage) {
      case D3DDECLUSAGE_POSITION: location = e.UsageIndex == 0 ? shaderblob::kAttrPosition : -1; break;
      case D3DDECLUSAGE_BLENDWEIGHT: location = shaderblob::kAttrBlendWeight; break;
      case D3DDECLUSAGE_NORMAL: location = e.UsageIndex == 0 ? shaderblob::kAttrNormal : -1; break;
      case D3DDECLUSAGE_COLOR:
        location = e.UsageIndex == 0 ? shaderblob::kAttrColor0 : e.UsageIndex == 1 ? shaderblob::kAttrColor1 : -1;
        break;
      case D3DDECLUSAGE_PSIZE: location = shaderblob::kAttrPSize; break;
      case D3DDECLUSAGE_TANGENT: location = shaderblob::kAttrTangent; break;
      case D3DDECLUSAGE_BINORMAL: location = shaderblob::kAttrBinormal; break;
      case D3DDECLUSAGE_TEXCOORD:
        location = e.UsageIndex < 8 ? shaderblob::kAttrTexCoord0 + e.UsageIndex : -1;
        // GL_BGRA is an enum value too large for a byte, so a colour is recorded as its 4
        // components. The location test also keeps UsageIndex inside texSize.
        if (location >= 0) layout.texSize[e.UsageIndex] = uint8_t(size == GL_BGRA ? 4 : size);
        break;
      default: break;
    }
    if (location < 0) return false;
    Add(layout, location, size, type, normalized, e.Offset);
  }
  return false;  // no end marker within the longest declaration
}

}  // namespace d3d9gl
