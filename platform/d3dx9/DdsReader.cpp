// DirectDraw Surface files: the "DDS " magic, a 124-byte header with a 32-byte pixel format,
// then the top mip level (the only one read; texture creation builds its own chain).
// Block-compressed DXT1, DXT3 and DXT5 decode to ARGB8 and keep their FOURCC in the info;
// uncompressed 24- and 32-bit RGB with byte-aligned channel masks give ARGB8 when an alpha
// mask is present and XRGB8 otherwise; 8-bit luminance gives L8. Cube maps, volumes, the
// "DX10" extended header and every other pixel format are refused.
#include <new>

#include "ImageDecoder.h"

namespace d3dximage {
namespace {

constexpr uint64_t kDataOffset = 128;  // magic, header
constexpr uint32_t kHeaderSize = 124, kPixelFormatSize = 32;
constexpr uint32_t kPfAlphaPixels = 0x1, kPfFourCC = 0x4, kPfRgb = 0x40, kPfLuminance = 0x20000;
constexpr uint32_t kCaps2Cubemap = 0x200, kCaps2Volume = 0x200000;
constexpr uint32_t kFlagMipMapCount = 0x20000;

constexpr uint32_t FourCC(char a, char b, char c, char d) {
  return uint32_t(uint8_t(a)) | (uint32_t(uint8_t(b)) << 8) | (uint32_t(uint8_t(c)) << 16) |
         (uint32_t(uint8_t(d)) << 24);
}
constexpr uint32_t kDxt1 = FourCC('D', 'X', 'T', '1');
constexpr uint32_t kDxt3 = FourCC('D', 'X', 'T', '3');
constexpr uint32_t kDxt5 = FourCC('D', 'X', 'T', '5');

uint32_t Le32(const uint8_t* p) {
  return p[0] | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Where an 8-bit channel sits in a pixel: its byte index, or -1 for an absent (zero) mask.
bool ByteOfMask(uint32_t mask, uint32_t bytesPerPixel, int* byteIndex) {
  if (mask == 0) {
    *byteIndex = -1;
    return true;
  }
  for (uint32_t b = 0; b < bytesPerPixel; ++b) {
    if (mask == 0xFFu << (8 * b)) {
      *byteIndex = int(b);
      return true;
    }
  }
  return false;
}

struct DdsLayout {
  ImageInfo info;
  uint32_t blockBytes = 0;     // 8 or 16 for DXT files, else 0
  uint32_t bytesPerPixel = 0;  // uncompressed files
  int channel[4] = {-1, -1, -1, -1};  // byte index of B, G, R, A (uncompressed)
};

bool ParseDds(const uint8_t* data, size_t size, DdsLayout* out) {
  if (size < kDataOffset || Le32(data) != FourCC('D', 'D', 'S', ' ')) return false;
  const uint8_t* h = data + 4;
  if (Le32(h) != kHeaderSize || Le32(h + 72) != kPixelFormatSize) return false;
  const uint32_t flags = Le32(h + 4), height = Le32(h + 8), width = Le32(h + 12);
  const uint32_t mipCount = Le32(h + 24);
  const uint32_t pfFlags = Le32(h + 76), fourCC = Le32(h + 80), bits = Le32(h + 84);
  const uint32_t masks[4] = {Le32(h + 96), Le32(h + 92), Le32(h + 88), Le32(h + 100)};  // B G R A
  const uint32_t caps2 = Le32(h + 108);
  if (caps2 & (kCaps2Cubemap | kCaps2Volume)) return false;
  // Bounds the products below; ImageSizeAllowed adds the decoded-bytes limit.
  if (width == 0 || height == 0 || width > kMaxImageSide || height > kMaxImageSide) return false;

  DdsLayout dds;
  uint64_t levelBytes;
  if (pfFlags & kPfFourCC) {
    if (fourCC == kDxt1)
      dds.blockBytes = 8;
    else if (fourCC == kDxt3 || fourCC == kDxt5)
      dds.blockBytes = 16;
    else
      return false;
    dds.info.layout = PixelLayout::ARGB8;
    dds.info.fourCC = fourCC;
    levelBytes = ((uint64_t(width) + 3) / 4) * ((uint64_t(height) + 3) / 4) * dds.blockBytes;
  } else if (pfFlags & (kPfRgb | kPfLuminance)) {
    const bool grey = (pfFlags & kPfLuminance) != 0;
    if (grey ? bits != 8 : (bits != 24 && bits != 32)) return false;
    dds.bytesPerPixel = bits / 8;
    if (grey) {
      if (masks[2] != 0xFF || (pfFlags & kPfAlphaPixels)) return false;
      dds.channel[0] = 0;
      dds.info.layout = PixelLayout::L8;
    } else {
      for (int c = 0; c < 4; ++c) {
        const uint32_t mask = (c == 3 && !(pfFlags & kPfAlphaPixels)) ? 0 : masks[c];
        if (!ByteOfMask(mask, dds.bytesPerPixel, &dds.channel[c])) return false;
      }
      if (dds.channel[0] < 0 || dds.channel[1] < 0 || dds.channel[2] < 0) return false;
      dds.info.layout = dds.channel[3] >= 0 ? PixelLayout::ARGB8 : PixelLayout::XRGB8;
    }
    levelBytes = uint64_t(width) * height * dds.bytesPerPixel;
  } else {
    return false;
  }
  if (!ImageSizeAllowed(width, height, dds.info.layout)) return false;
  if (levelBytes > size - kDataOffset) return false;

  dds.info.width = width;
  dds.info.height = height;
  dds.info.kind = FileKind::Dds;
  dds.info.fileLevels = ((flags & kFlagMipMapCount) && mipCount > 1) ? mipCount : 1;
  *out = dds;
  return true;
}

// 5:6:5 colour to B, G, R bytes.
void Expand565(uint32_t c, uint8_t* bgr) {
  const uint32_t r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
  bgr[0] = uint8_t((b << 3) | (b >> 2));
  bgr[1] = uint8_t((g << 2) | (g >> 4));
  bgr[2] = uint8_t((r << 3) | (r >> 2));
}

uint8_t Mix(uint32_t a, uint32_t wa, uint32_t b, uint32_t wb) {
  const uint32_t n = wa + wb;
  return uint8_t((a * wa + b * wb + n / 2) / n);
}

// The 16 texels (B, G, R, A each, row-major) of one colour block. Unless threeColourAllowed
// (DXT1), the block always has four colours, as in DXT3 and DXT5.
void DecodeColourBlock(const uint8_t* block, bool threeColourAllowed, uint8_t texels[16][4]) {
  const uint32_t c0 = block[0] | (uint32_t(block[1]) << 8), c1 = block[2] | (uint32_t(block[3]) << 8);
  uint8_t palette[4][4];
  Expand565(c0, palette[0]);
  Expand565(c1, palette[1]);
  palette[0][3] = palette[1][3] = 0xFF;
  const bool four = !threeColourAllowed || c0 > c1;
  for (int k = 0; k < 3; ++k) {
    palette[2][k] = four ? Mix(palette[0][k], 2, palette[1][k], 1) : Mix(palette[0][k], 1, palette[1][k], 1);
    palette[3][k] = four ? Mix(palette[0][k], 1, palette[1][k], 2) : 0;
  }
  palette[2][3] = 0xFF;
  palette[3][3] = four ? 0xFF : 0;  // the transparent black of a three-colour block
  const uint32_t indices = Le32(block + 4);
  for (int t = 0; t < 16; ++t) {
    const uint8_t* p = palette[(indices >> (2 * t)) & 3];
    for (int k = 0; k < 4; ++k) texels[t][k] = p[k];
  }
}

// Explicit 4-bit alpha (DXT3).
void DecodeExplicitAlpha(const uint8_t* block, uint8_t texels[16][4]) {
  for (int t = 0; t < 16; ++t) {
    const uint32_t a = (block[t / 2] >> (4 * (t & 1))) & 15;
    texels[t][3] = uint8_t(a * 17);
  }
}

// Interpolated alpha (DXT5): two end points, then 3-bit indices for the 16 texels.
void DecodeInterpolatedAlpha(const uint8_t* block, uint8_t texels[16][4]) {
  const uint32_t a0 = block[0], a1 = block[1];
  uint8_t palette[8];
  palette[0] = uint8_t(a0);
  palette[1] = uint8_t(a1);
  if (a0 > a1) {
    for (uint32_t k = 1; k <= 6; ++k) palette[1 + k] = Mix(a0, 7 - k, a1, k);
  } else {
    for (uint32_t k = 1; k <= 4; ++k) palette[1 + k] = Mix(a0, 5 - k, a1, k);
    palette[6] = 0;
    palette[7] = 0xFF;
  }
  uint64_t bits = 0;
  for (int b = 0; b < 6; ++b) bits |= uint64_t(block[2 + b]) << (8 * b);
  for (int t = 0; t < 16; ++t) texels[t][3] = palette[(bits >> (3 * t)) & 7];
}

void DecodeBlocks(const DdsLayout& dds, const uint8_t* src, Image* image) {
  const uint32_t w = dds.info.width, h = dds.info.height;
  const uint32_t fourCC = dds.info.fourCC;
  for (uint32_t by = 0; by < h; by += 4) {
    for (uint32_t bx = 0; bx < w; bx += 4, src += dds.blockBytes) {
      uint8_t texels[16][4];
      if (fourCC == kDxt1) {
        DecodeColourBlock(src, true, texels);
      } else {
        DecodeColourBlock(src + 8, false, texels);
        if (fourCC == kDxt3)
          DecodeExplicitAlpha(src, texels);
        else
          DecodeInterpolatedAlpha(src, texels);
      }
      for (uint32_t y = 0; y < 4 && by + y < h; ++y) {
        uint8_t* row = image->Row(by + y) + size_t(bx) * 4;
        for (uint32_t x = 0; x < 4 && bx + x < w; ++x)
          for (int k = 0; k < 4; ++k) row[4 * x + k] = texels[4 * y + x][k];
      }
    }
  }
}

void DecodePixels(const DdsLayout& dds, const uint8_t* src, Image* image) {
  const uint32_t inBytes = dds.bytesPerPixel, outBytes = BytesPerPixel(dds.info.layout);
  for (uint32_t y = 0; y < dds.info.height; ++y) {
    uint8_t* row = image->Row(y);
    for (uint32_t x = 0; x < dds.info.width; ++x, src += inBytes, row += outBytes) {
      if (outBytes == 1) {
        row[0] = src[0];
        continue;
      }
      for (int k = 0; k < 4; ++k) row[k] = dds.channel[k] >= 0 ? src[dds.channel[k]] : 0xFF;
    }
  }
}

}  // namespace

bool ReadDdsInfo(const uint8_t* data, size_t size, ImageInfo* info) {
  DdsLayout dds;
  if (!ParseDds(data, size, &dds)) return false;
  *info = dds.info;
  return true;
}

bool DecodeDds(const uint8_t* data, size_t size, Image* image) {
  DdsLayout dds;
  if (!ParseDds(data, size, &dds)) return false;
  image->info = dds.info;
  try {
    image->pixels.assign(image->Pitch() * dds.info.height, 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (dds.blockBytes)
    DecodeBlocks(dds, data + kDataOffset, image);
  else
    DecodePixels(dds, data + kDataOffset, image);
  return true;
}

}  // namespace d3dximage
