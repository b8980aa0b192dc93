// Windows bitmap files: BITMAPFILEHEADER, then a BITMAPINFOHEADER or a later, longer version
// of it. Uncompressed 24-bit files give XRGB8; 32-bit files give XRGB8, or ARGB8 when their
// bit-field masks name an alpha channel. Rows are stored bottom-up unless the height is
// negative; each is padded to a multiple of 4 bytes.
#include <new>

#include "ImageDecoder.h"

namespace d3dximage {
namespace {

constexpr uint32_t kFileHeaderSize = 14;
constexpr uint32_t kBiRgb = 0, kBiBitFields = 3;

uint32_t Le16(const uint8_t* p) { return p[0] | (uint32_t(p[1]) << 8); }
uint32_t Le32(const uint8_t* p) {
  return p[0] | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

struct BmpLayout {
  ImageInfo info;
  bool topDown = false;
  uint32_t bytesPerPixel = 0;
  uint64_t dataOffset = 0;
  uint64_t stride = 0;
};

bool ParseBmp(const uint8_t* data, size_t size, BmpLayout* out) {
  if (size < kFileHeaderSize + 40 || data[0] != 'B' || data[1] != 'M') return false;
  const uint8_t* h = data + kFileHeaderSize;
  const uint64_t headerSize = Le32(h);
  if (headerSize < 40 || kFileHeaderSize + headerSize > size) return false;
  const int64_t width = int32_t(Le32(h + 4));
  const int64_t height = int32_t(Le32(h + 8));
  const uint32_t planes = Le16(h + 12), bits = Le16(h + 14), compression = Le32(h + 16);
  if (planes != 1 || width <= 0 || height == 0) return false;

  PixelLayout layout;
  if (bits == 24 && compression == kBiRgb) {
    layout = PixelLayout::XRGB8;
  } else if (bits == 32 && compression == kBiRgb) {
    layout = PixelLayout::XRGB8;
  } else if (bits == 32 && compression == kBiBitFields) {
    // The masks follow a 40-byte header, or sit inside a longer one (which adds alpha).
    if (kFileHeaderSize + 40 + 12 > size) return false;
    const uint8_t* masks = h + 40;
    const uint32_t alphaMask = headerSize >= 56 ? Le32(masks + 12) : 0;
    if (Le32(masks) != 0x00FF0000 || Le32(masks + 4) != 0x0000FF00 || Le32(masks + 8) != 0x000000FF)
      return false;
    if (alphaMask != 0 && alphaMask != 0xFF000000) return false;
    layout = alphaMask ? PixelLayout::ARGB8 : PixelLayout::XRGB8;
  } else {
    return false;
  }

  const uint64_t rows = height < 0 ? uint64_t(-height) : uint64_t(height);
  if (!ImageSizeAllowed(uint64_t(width), rows, layout)) return false;
  const uint64_t bytesPerPixel = bits / 8;
  const uint64_t rowBytes = uint64_t(width) * bytesPerPixel;
  const uint64_t stride = (rowBytes + 3) & ~uint64_t(3);
  const uint64_t offset = Le32(data + 10);
  // The last row need not carry its padding.
  if (offset > size || stride * (rows - 1) + rowBytes > size - offset) return false;

  out->info.width = uint32_t(width);
  out->info.height = uint32_t(rows);
  out->info.layout = layout;
  out->info.kind = FileKind::Bmp;
  out->topDown = height < 0;
  out->bytesPerPixel = uint32_t(bytesPerPixel);
  out->dataOffset = offset;
  out->stride = stride;
  return true;
}

}  // namespace

bool ReadBmpInfo(const uint8_t* data, size_t size, ImageInfo* info) {
  BmpLayout layout;
  if (!ParseBmp(data, size, &layout)) return false;
  *info = layout.info;
  return true;
}

bool DecodeBmp(const uint8_t* data, size_t size, Image* image) {
  BmpLayout bmp;
  if (!ParseBmp(data, size, &bmp)) return false;
  image->info = bmp.info;
  try {
    image->pixels.assign(image->Pitch() * bmp.info.height, 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  const bool keepAlpha = bmp.info.layout == PixelLayout::ARGB8;
  for (uint32_t y = 0; y < bmp.info.height; ++y) {
    const uint32_t fileRow = bmp.topDown ? y : bmp.info.height - 1 - y;
    const uint8_t* src = data + bmp.dataOffset + bmp.stride * fileRow;
    uint8_t* dst = image->Row(y);
    for (uint32_t x = 0; x < bmp.info.width; ++x, src += bmp.bytesPerPixel, dst += 4) {
      dst[0] = src[0];
      dst[1] = src[1];
      dst[2] = src[2];
      dst[3] = keepAlpha ? src[3] : 0xFF;
    }
  }
  return true;
}

}  // namespace d3dximage
