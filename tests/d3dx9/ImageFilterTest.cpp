/*
 * Checks resizing, box halving, layout conversion and DXT5 compression on images small enough to
 * work out by hand. Make wraps literal bytes in an Image, and the results are compared byte for
 * byte. Compression is lossy, so there DecodeDxt5Block, a decoder kept separate from the code
 * under test, unpacks the blocks and the texels are compared within a tolerance.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "ImageFilter.h"

using namespace d3dximage;

namespace {

// Does not check the byte count: the caller has to pass width * height * bytes per pixel, rows
// packed without padding.
Image Make(uint32_t w, uint32_t h, PixelLayout layout, std::vector<uint8_t> bytes) {
  Image img;
  img.info.width = w;
  img.info.height = h;
  img.info.layout = layout;
  img.pixels = std::move(bytes);
  return img;
}

// Decodes one DXT5 block into 16 texels of B G R A, as a GPU would.
void DecodeDxt5Block(const uint8_t* b, uint8_t out[16][4]) {
  int alpha[8] = {b[0], b[1]};
  // Fills entries 2 to 7. With ends 255 and 0, entry 2 is 6 * 255 / 7 = 218, as the division
  // truncates. In six-value mode only entries 2 to 5 are mixes and the last two are set below.
  for (int i = 1; i < 7; ++i)
    alpha[i + 1] = b[0] > b[1] ? ((7 - i) * b[0] + i * b[1]) / 7 : i < 5 ? ((5 - i) * b[0] + i * b[1]) / 5 : 0;
  if (b[0] <= b[1]) alpha[6] = 0, alpha[7] = 255;
  uint64_t abits = 0;
  // Sixteen 3-bit indices make 48 bits, so the shifts need a 64-bit type.
  for (int i = 0; i < 6; ++i) abits |= uint64_t(b[2 + i]) << (8 * i);
  const uint16_t c[2] = {uint16_t(b[8] | (b[9] << 8)), uint16_t(b[10] | (b[11] << 8))};
  int rgb[4][3];
  for (int k = 0; k < 2; ++k) {
    // Scales 5 and 6 bits to the full range, so that 31 and 63 both become 255.
    rgb[k][0] = ((c[k] >> 11) & 31) * 255 / 31;
    rgb[k][1] = ((c[k] >> 5) & 63) * 255 / 63;
    rgb[k][2] = (c[k] & 31) * 255 / 31;
  }
  // Always four colours: unlike DXT1, DXT5 gives the order of the end points no meaning for
  // colour.
  for (int ch = 0; ch < 3; ++ch) {
    rgb[2][ch] = (2 * rgb[0][ch] + rgb[1][ch]) / 3;
    rgb[3][ch] = (rgb[0][ch] + 2 * rgb[1][ch]) / 3;
  }
  const uint32_t cbits = b[12] | (b[13] << 8) | (b[14] << 16) | (uint32_t(b[15]) << 24);
  for (int t = 0; t < 16; ++t) {
    const int ci = (cbits >> (2 * t)) & 3;
    // rgb is held as R, G, B, so the order is reversed here to match the images' B, G, R, A.
    out[t][0] = uint8_t(rgb[ci][2]);
    out[t][1] = uint8_t(rgb[ci][1]);
    out[t][2] = uint8_t(rgb[ci][0]);
    out[t][3] = uint8_t(alpha[(abits >> (3 * t)) & 7]);
  }
}

}  // namespace

TEST(ImageFilter, TriangleResizeWorkedByHand) {
  struct Case {
    const char* name;
    std::vector<uint8_t> src;
    uint32_t dstWidth;
    // For 4 to 2, the first pixel is 0/8 + 3 * 0/8 + 3 * 100/8 + 200/8 = 62.5, rounded to 63; the
    // edge pixel 0 stands in for its missing neighbour. For 2 to 4, the second lies a quarter of
    // the way along: 63.75 gives 64.
    std::vector<uint8_t> want;
  } cases[] = {
      {"same size is a copy", {7, 99, 3}, 3, {7, 99, 3}},
      // Enlarging interpolates between neighbours (edges clamp).
      {"2 to 4", {0, 255}, 4, {0, 64, 191, 255}},
      // Reducing by 2: a tent two pixels wide, weights 1/8, 3/8, 3/8, 1/8.
      {"4 to 2", {0, 100, 200, 40}, 2, {63, 108}},
  };
  for (const Case& c : cases) {
    const Image src = Make(uint32_t(c.src.size()), 1, PixelLayout::L8, c.src);
    const Image dst = ResizeTriangle(src, c.dstWidth, 1);
    EXPECT_EQ(dst.pixels, c.want) << c.name;
    // The same along the other axis.
    const Image tall = ResizeTriangle(Make(1, uint32_t(c.src.size()), PixelLayout::L8, c.src), 1, c.dstWidth);
    EXPECT_EQ(tall.pixels, c.want) << c.name << " (vertical)";
  }
  // Channels stay apart: a red-to-blue ramp keeps alpha and green.
  const Image argb = Make(2, 1, PixelLayout::ARGB8, {0, 10, 255, 77, 255, 10, 0, 77});
  const Image wide = ResizeTriangle(argb, 4, 1);
  EXPECT_EQ(wide.pixels, (std::vector<uint8_t>{0, 10, 255, 77, 64, 10, 191, 77, 191, 10, 64, 77, 255, 10, 0, 77}));
}

TEST(ImageFilter, BoxHalvingToOneTexel) {
  // 4 by 2 grey: halves to 2 by 1, then 1 by 1 (a side of 1 stays 1).
  Image level = Make(4, 2, PixelLayout::L8, {0, 10, 100, 101, 2, 20, 200, 200});
  level = HalveBox(level);
  EXPECT_EQ(level.info.width, 2u);
  EXPECT_EQ(level.info.height, 1u);
  EXPECT_EQ(level.pixels, (std::vector<uint8_t>{8, 150}));  // (32 + 2) / 4, (601 + 2) / 4
  // With one row left, that row counts twice, so the divisor stays 4.
  level = HalveBox(level);
  EXPECT_EQ(level.info.width, 1u);
  EXPECT_EQ(level.info.height, 1u);
  EXPECT_EQ(level.pixels, (std::vector<uint8_t>{79}));  // (8 + 150 + 8 + 150 + 2) / 4
  const Image argb = HalveBox(Make(2, 2, PixelLayout::ARGB8, {0, 0, 0, 0, 255, 255, 255, 255,
                                                              255, 0, 0, 255, 0, 0, 0, 0}));
  // Each channel is averaged alone, with no weighting by alpha: blue is (0 + 255 + 255 + 0 + 2) /
  // 4 = 128 and green (255 + 2) / 4 = 64.
  EXPECT_EQ(argb.pixels, (std::vector<uint8_t>{128, 64, 64, 128}));
}

TEST(ImageFilter, LayoutConversions) {
  const Image argb = Make(2, 1, PixelLayout::ARGB8, {255, 0, 0, 10, 0, 0, 255, 200});
  EXPECT_EQ(ConvertLayout(argb, PixelLayout::XRGB8).pixels,
            (std::vector<uint8_t>{255, 0, 0, 255, 0, 0, 255, 255}));
  // Grey weighs the channels by brightness: 0.114 * 255 gives 29 for blue and 0.299 * 255 gives 76
  // for red. Alpha plays no part.
  EXPECT_EQ(ConvertLayout(argb, PixelLayout::L8).pixels, (std::vector<uint8_t>{29, 76}));  // blue, red
  const Image grey = Make(1, 1, PixelLayout::L8, {42});
  EXPECT_EQ(ConvertLayout(grey, PixelLayout::ARGB8).pixels, (std::vector<uint8_t>{42, 42, 42, 255}));
}

TEST(ImageFilter, Dxt5BlocksDecodeBackToTheImage) {
  // 6 by 5: four blocks, three of them partial. Left half opaque orange, right half a
  // half-transparent blue; one fully transparent texel.
  const uint32_t w = 6, h = 5;
  Image img = Make(w, h, PixelLayout::ARGB8, std::vector<uint8_t>(w * h * 4));
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* p = img.Row(y) + x * 4;
      const bool left = x < 4;
      p[0] = left ? 0 : 255, p[1] = left ? 128 : 0, p[2] = left ? 255 : 0, p[3] = left ? 255 : 128;
    }
  // Pixel (5, 4) lies in the last block, which covers just two image pixels, so alphas 128 and 0
  // have to share it.
  img.Row(4)[5 * 4 + 3] = 0;
  const std::vector<uint8_t> blocks = CompressDxt5(img);
  ASSERT_EQ(blocks.size(), size_t(Dxt5RowBytes(w)) * Dxt5Rows(h));
  ASSERT_EQ(blocks.size(), 64u);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t texels[16][4];
      // Two blocks of 16 bytes per block row: pixel (5, 4) is in block 1 * 2 + 1 = 3, at byte 48.
      DecodeDxt5Block(&blocks[((y / 4) * 2 + x / 4) * 16], texels);
      const uint8_t* got = texels[(y % 4) * 4 + x % 4];
      const uint8_t* want = img.Row(y) + x * 4;
      // Colour ends keep only 5 or 6 bits a channel, steps of about 8 and 4, while alpha ends keep
      // all 8 bits, hence the tighter bound.
      for (int c = 0; c < 4; ++c)
        EXPECT_LE(std::abs(got[c] - want[c]), c == 3 ? 2 : 8) << x << "," << y << " channel " << c;
    }
  // An opaque image encodes alpha 255 everywhere.
  const std::vector<uint8_t> opaque = CompressDxt5(ConvertLayout(img, PixelLayout::XRGB8));
  uint8_t texels[16][4];
  // Byte 16 starts the top right block, where alpha was 128 before the conversion to XRGB8. All 16
  // texels are checked, including the two columns beyond the image's edge.
  DecodeDxt5Block(&opaque[16], texels);
  for (auto& t : texels) EXPECT_EQ(t[3], 255);
}
