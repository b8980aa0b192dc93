// DXT5 block decoding.
#include "Dxt5Decoder.h"

namespace d3d9gl {
namespace {

// Widens 5 and 6 bit channels to 8 by repeating their top bits below, so the ends stay exact: 0
// gives 0 and 31 gives 248 | 7 = 255.
void Expand565(uint32_t c, uint32_t rgb[3]) {
  uint32_t r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
  rgb[0] = (r << 3) | (r >> 2);
  rgb[1] = (g << 2) | (g >> 4);
  rgb[2] = (b << 3) | (b >> 2);
}

// The 16 texels of one block, row-major, as 0xAARRGGBB.
void DecodeBlock(const uint8_t* b, uint32_t out[16]) {
  uint32_t a0 = b[0], a1 = b[1];
  uint32_t alpha[8] = {a0, a1};
  // The order of the end points picks the palette: six blends, or four blends plus 0 and 255. With
  // 255 and 0, entry 2 is (6 * 255 + 3) / 7 = 219.
  if (a0 > a1) {
    for (uint32_t i = 1; i < 7; ++i) alpha[i + 1] = ((7 - i) * a0 + i * a1 + 3) / 7;
  } else {
    for (uint32_t i = 1; i < 5; ++i) alpha[i + 1] = ((5 - i) * a0 + i * a1 + 2) / 5;
    alpha[6] = 0;
    alpha[7] = 255;
  }
  // Sixteen 3-bit indices take 48 bits, low byte first, hence the 64-bit word.
  uint64_t alphaBits = 0;
  for (int i = 0; i < 6; ++i) alphaBits |= uint64_t(b[2 + i]) << (8 * i);
  uint32_t c[4][3];
  Expand565(uint32_t(b[8]) | uint32_t(b[9]) << 8, c[0]);
  Expand565(uint32_t(b[10]) | uint32_t(b[11]) << 8, c[1]);
  for (int k = 0; k < 3; ++k) {
    // The added 1 rounds the division by 3 to nearest.
    c[2][k] = (2 * c[0][k] + c[1][k] + 1) / 3;
    c[3][k] = (c[0][k] + 2 * c[1][k] + 1) / 3;
  }
  uint32_t colourBits = uint32_t(b[12]) | uint32_t(b[13]) << 8 | uint32_t(b[14]) << 16 | uint32_t(b[15]) << 24;
  for (int i = 0; i < 16; ++i) {
    const uint32_t* rgb = c[(colourBits >> (2 * i)) & 3];
    out[i] = alpha[(alphaBits >> (3 * i)) & 7] << 24 | rgb[0] << 16 | rgb[1] << 8 | rgb[2];
  }
}

}  // namespace

void DecodeDxt5(const uint8_t* blocks, uint32_t width, uint32_t height, uint32_t* texels) {
  uint32_t blocksWide = (width + 3) / 4, blocksHigh = (height + 3) / 4;
  uint32_t block[16];
  for (uint32_t by = 0; by < blocksHigh; ++by) {
    for (uint32_t bx = 0; bx < blocksWide; ++bx) {
      DecodeBlock(blocks + (uint64_t(by) * blocksWide + bx) * 16, block);
      // Blocks at the right and bottom edges are clipped: at width 5 the second block supplies
      // only column 4, so nothing is written past the row.
      for (uint32_t y = 0; y < 4 && by * 4 + y < height; ++y)
        for (uint32_t x = 0; x < 4 && bx * 4 + x < width; ++x)
          texels[uint64_t(by * 4 + y) * width + bx * 4 + x] = block[y * 4 + x];
    }
  }
}

}  // namespace d3d9gl
