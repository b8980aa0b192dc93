// CPU decoding of DXT5 (BC3) blocks, for drivers that do not take S3TC-compressed textures:
// the device then stores DXT5 textures decoded, while locks still see the compressed blocks.
//
// Not here: encoding (the D3DX layer encodes), DXT1 and DXT3.
#pragma once

#include <cstdint>

namespace d3d9gl {

// Decodes a level of width x height texels stored as rows of 4 x 4 blocks of 16 bytes
// (ceil(width / 4) blocks a row, ceil(height / 4) rows) into width x height 0xAARRGGBB
// words, row 0 first. `blocks` must hold all the blocks; `texels` width * height words.
// Colours are always the four-colour form (DXT5 has no transparent colour index).
void DecodeDxt5(const uint8_t* blocks, uint32_t width, uint32_t height, uint32_t* texels);

}  // namespace d3d9gl
