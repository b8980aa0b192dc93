/*
 * Resamples, halves, converts and block-compresses decoded images, leaving the source unchanged.
 * Resizing turns each axis into lists of source positions and weights, then builds every output
 * row by a vertical pass and a horizontal one. Newly built images start zeroed and inherit the
 * source's info apart from size and layout. Compression brings grey input to four bytes a texel
 * through the layout conversion, then hands 4x4 blocks to stb_dxt, whose implementation is
 * compiled in here.
 */
#include "ImageFilter.h"

#include <algorithm>
#include <cmath>
#include <cstring>  // the DXT encoder uses memcpy

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#endif
#define STB_DXT_STATIC
#define STB_DXT_IMPLEMENTATION
#include <stb/stb_dxt.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace d3dximage {
namespace {

struct Tap {
  uint32_t index;
  float weight;
};

// For every destination position along one axis, the source positions and weights.
std::vector<std::vector<Tap>> TriangleTaps(uint32_t srcSize, uint32_t dstSize) {
  std::vector<std::vector<Tap>> taps(dstSize);
  const double scale = double(srcSize) / dstSize;
  // Reducing widens the tent so that no source pixel is skipped; when enlarging, one narrower than
  // a pixel could fall between two pixels and find neither.
  const double radius = std::max(1.0, scale);
  for (uint32_t i = 0; i < dstSize; ++i) {
    // Pixel centres lie at half positions. From 4 to 2, scale and radius are 2 and position 0 has
    // centre 0.5, so k runs from -1 to 2 with weights 0.25, 0.75, 0.75, 0.25.
    const double centre = (i + 0.5) * scale - 0.5;
    const int64_t first = int64_t(std::floor(centre - radius)) + 1;
    const int64_t last = int64_t(std::ceil(centre + radius)) - 1;
    double total = 0;
    for (int64_t k = first; k <= last; ++k) {
      const double w = 1.0 - std::fabs(k - centre) / radius;
      if (w <= 0) continue;
      // Positions past an edge fold onto the edge pixel, so an index can occur twice: in that
      // example k = -1 adds a second tap on pixel 0.
      const int64_t clamped = std::clamp<int64_t>(k, 0, int64_t(srcSize) - 1);
      taps[i].push_back(Tap{uint32_t(clamped), float(w)});
      total += w;
    }
    // Dividing by the sum, 2 in that example, makes the weights add up to 1, so flat areas keep
    // their value.
    for (Tap& t : taps[i]) t.weight = float(t.weight / total);
  }
  return taps;
}

uint8_t ToByte(float v) {
  // The negated test also sends NaN to 0.
  if (!(v > 0.0f)) return 0;
  if (v >= 255.0f) return 255;
  return uint8_t(v + 0.5f);
}

Image Blank(const ImageInfo& like, uint32_t width, uint32_t height, PixelLayout layout) {
  Image out;
  out.info = like;
  out.info.width = width;
  out.info.height = height;
  out.info.layout = layout;
  // Pitch() reads the width and layout, so both must be set by now.
  out.pixels.assign(out.Pitch() * height, 0);
  return out;
}

}  // namespace

Image ResizeTriangle(const Image& src, uint32_t width, uint32_t height) {
  if (width == src.info.width && height == src.info.height) return src;
  const uint32_t bpp = BytesPerPixel(src.info.layout);
  const auto across = TriangleTaps(src.info.width, width);
  const auto down = TriangleTaps(src.info.height, height);
  Image dst = Blank(src.info, width, height, src.info.layout);
  // One output row at a time: the vertical pass into a float row of source width, then the
  // horizontal pass into bytes. No intermediate image, however large the change of size.
  std::vector<float> column(size_t(src.info.width) * bpp);
  for (uint32_t y = 0; y < height; ++y) {
    std::fill(column.begin(), column.end(), 0.0f);
    for (const Tap& t : down[y]) {
      const uint8_t* row = src.Row(t.index);
      // Values stay in float between the passes, so rounding happens once, in ToByte.
      for (size_t i = 0; i < column.size(); ++i) column[i] += t.weight * row[i];
    }
    uint8_t* out = dst.Row(y);
    for (uint32_t x = 0; x < width; ++x, out += bpp) {
      float sum[4] = {0, 0, 0, 0};
      for (const Tap& t : across[x]) {
        const float* p = &column[size_t(t.index) * bpp];
        for (uint32_t c = 0; c < bpp; ++c) sum[c] += t.weight * p[c];
      }
      for (uint32_t c = 0; c < bpp; ++c) out[c] = ToByte(sum[c]);
    }
  }
  return dst;
}

Image HalveBox(const Image& src) {
  const uint32_t sw = src.info.width, sh = src.info.height;
  const uint32_t w = std::max(1u, sw / 2), h = std::max(1u, sh / 2);
  const uint32_t bpp = BytesPerPixel(src.info.layout);
  Image dst = Blank(src.info, w, h, src.info.layout);
  for (uint32_t y = 0; y < h; ++y) {
    // The clamps act only on a side of 1, where both samples are the same texel. An odd side of 5
    // gives 2 texels, taken from source positions 0 to 3.
    const uint8_t* r0 = src.Row(std::min(2 * y, sh - 1));
    const uint8_t* r1 = src.Row(std::min(2 * y + 1, sh - 1));
    uint8_t* out = dst.Row(y);
    for (uint32_t x = 0; x < w; ++x) {
      const size_t a = size_t(std::min(2 * x, sw - 1)) * bpp, b = size_t(std::min(2 * x + 1, sw - 1)) * bpp;
      // Adding 2 rounds to nearest: 1, 2, 2, 2 sum to 7 and give 2, not 1.
      for (uint32_t c = 0; c < bpp; ++c)
        out[size_t(x) * bpp + c] = uint8_t((r0[a + c] + r0[b + c] + r1[a + c] + r1[b + c] + 2) / 4);
    }
  }
  return dst;
}

Image ConvertLayout(const Image& src, PixelLayout layout) {
  if (layout == src.info.layout) return src;
  const uint32_t w = src.info.width, h = src.info.height;
  Image dst = Blank(src.info, w, h, layout);
  for (uint32_t y = 0; y < h; ++y) {
    const uint8_t* in = src.Row(y);
    uint8_t* out = dst.Row(y);
    for (uint32_t x = 0; x < w; ++x) {
      // Equal layouts have already returned, so an L8 target means a four-byte source.
      if (layout == PixelLayout::L8) {
        const uint8_t* p = in + size_t(x) * 4;
        out[x] = ToByte(0.299f * p[2] + 0.587f * p[1] + 0.114f * p[0]);
      } else if (src.info.layout == PixelLayout::L8) {
        uint8_t* p = out + size_t(x) * 4;
        p[0] = p[1] = p[2] = in[x];
        p[3] = 0xFF;
      } else {
        const uint8_t* p = in + size_t(x) * 4;
        uint8_t* q = out + size_t(x) * 4;
        q[0] = p[0], q[1] = p[1], q[2] = p[2];
        q[3] = layout == PixelLayout::XRGB8 ? 0xFF : p[3];
      }
    }
  }
  return dst;
}

std::vector<uint8_t> CompressDxt5(const Image& src) {
  const Image colour = src.info.layout == PixelLayout::L8 ? ConvertLayout(src, PixelLayout::ARGB8) : src;
  const bool opaque = colour.info.layout == PixelLayout::XRGB8;
  const uint32_t w = colour.info.width, h = colour.info.height;
  const uint32_t bw = (w + 3) / 4, bh = (h + 3) / 4;
  std::vector<uint8_t> out(size_t(bw) * bh * 16);
  uint8_t block[64];
  for (uint32_t by = 0; by < bh; ++by)
    for (uint32_t bx = 0; bx < bw; ++bx) {
      for (uint32_t j = 0; j < 4; ++j)
        for (uint32_t i = 0; i < 4; ++i) {
          // At a width of 5, the second block reads x = 4 four times in each row.
          const uint32_t x = std::min(bx * 4 + i, w - 1), y = std::min(by * 4 + j, h - 1);
          const uint8_t* p = colour.Row(y) + size_t(x) * 4;
          uint8_t* q = block + (j * 4 + i) * 4;
          q[0] = p[2], q[1] = p[1], q[2] = p[0];  // the encoder takes R G B A
          q[3] = opaque ? 0xFF : p[3];
        }
      // The argument 1 asks for alpha as well as colour, which fills the 16 bytes reserved for
      // each block.
      stb_compress_dxt_block(&out[(size_t(by) * bw + bx) * 16], block, 1, STB_DXT_NORMAL);
    }
  return out;
}

}  // namespace d3dximage
