// Truevision TGA files of image types 2 (true colour), 3 (grey), 10 and 11 (the same,
// run-length encoded). 24-bit colour gives XRGB8, 32-bit colour ARGB8, 8-bit grey L8. The
// descriptor's origin bits are honoured (rows bottom-up unless bit 5 is set; columns right
// to left when bit 4 is set). A colour map, if present, is skipped. The format has no
// signature, so it is tried after every other kind.
#include <cstddef>
#include <new>

#include "ImageDecoder.h"

namespace d3dximage {
namespace {

constexpr uint32_t kHeaderSize = 18;
// The most pixels one byte of RLE data can stand for (a 2-byte packet repeats 128 pixels).
constexpr uint64_t kMaxPixelsPerRleByte = 64;

struct TgaLayout {
  ImageInfo info;
  bool rle = false;
  bool topDown = false;
  bool rightToLeft = false;
  uint32_t bytesPerPixel = 0;
  uint64_t dataOffset = 0;
};

bool ParseTga(const uint8_t* data, size_t size, TgaLayout* out) {
  if (size < kHeaderSize) return false;
  const uint32_t idLength = data[0], mapType = data[1], type = data[2];
  const uint32_t mapLength = data[5] | (uint32_t(data[6]) << 8), mapEntryBits = data[7];
  const uint32_t width = data[12] | (uint32_t(data[13]) << 8);
  const uint32_t height = data[14] | (uint32_t(data[15]) << 8);
  const uint32_t depth = data[16], descriptor = data[17];
  if (mapType > 1 || (mapType == 1 && mapEntryBits == 0) || (descriptor & 0xC0) != 0) return false;

  PixelLayout layout;
  if ((type == 2 || type == 10) && depth == 24)
    layout = PixelLayout::XRGB8;
  else if ((type == 2 || type == 10) && depth == 32)
    layout = PixelLayout::ARGB8;
  else if ((type == 3 || type == 11) && depth == 8)
    layout = PixelLayout::L8;
  else
    return false;
  if (!ImageSizeAllowed(width, height, layout)) return false;

  const uint64_t mapBytes = mapType ? uint64_t(mapLength) * ((mapEntryBits + 7) / 8) : 0;
  const uint64_t offset = kHeaderSize + uint64_t(idLength) + mapBytes;
  if (offset > size) return false;
  const uint64_t pixels = uint64_t(width) * height;
  const uint64_t present = size - offset;
  const bool rle = type >= 10;
  if (rle ? pixels > present * kMaxPixelsPerRleByte : pixels * (depth / 8) > present) return false;

  out->info.width = width;
  out->info.height = height;
  out->info.layout = layout;
  out->info.kind = FileKind::Tga;
  out->rle = rle;
  out->topDown = (descriptor & 0x20) != 0;
  out->rightToLeft = (descriptor & 0x10) != 0;
  out->bytesPerPixel = depth / 8;
  out->dataOffset = offset;
  return true;
}

// Stores the file's pixels, in file order, at their places in the top-down image.
class PixelPlacer {
 public:
  PixelPlacer(const TgaLayout& tga, Image& image)
      : tga_(tga), image_(image), outBytes_(BytesPerPixel(tga.info.layout)) {
    StartRow();
  }

  void Put(const uint8_t* src) {
    if (outBytes_ == 1) {
      dst_[0] = src[0];
    } else {
      dst_[0] = src[0];
      dst_[1] = src[1];
      dst_[2] = src[2];
      dst_[3] = tga_.bytesPerPixel == 4 ? src[3] : 0xFF;
    }
    dst_ += step_;
    if (++col_ == tga_.info.width) {
      col_ = 0;
      if (++fileRow_ < tga_.info.height) StartRow();
    }
  }

 private:
  void StartRow() {
    const uint32_t y = tga_.topDown ? fileRow_ : tga_.info.height - 1 - fileRow_;
    dst_ = image_.Row(y);
    step_ = ptrdiff_t(outBytes_);
    if (tga_.rightToLeft) {
      dst_ += size_t(tga_.info.width - 1) * outBytes_;
      step_ = -step_;
    }
  }

  const TgaLayout& tga_;
  Image& image_;
  const uint32_t outBytes_;
  uint32_t fileRow_ = 0, col_ = 0;
  uint8_t* dst_ = nullptr;
  ptrdiff_t step_ = 0;
};

}  // namespace

bool ReadTgaInfo(const uint8_t* data, size_t size, ImageInfo* info) {
  TgaLayout layout;
  if (!ParseTga(data, size, &layout)) return false;
  *info = layout.info;
  return true;
}

bool DecodeTga(const uint8_t* data, size_t size, Image* image) {
  TgaLayout tga;
  if (!ParseTga(data, size, &tga)) return false;
  image->info = tga.info;
  try {
    image->pixels.assign(image->Pitch() * tga.info.height, 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  PixelPlacer placer(tga, *image);
  const uint64_t pixels = uint64_t(tga.info.width) * tga.info.height;
  const uint64_t bpp = tga.bytesPerPixel;
  uint64_t pos = tga.dataOffset;
  if (!tga.rle) {
    for (uint64_t i = 0; i < pixels; ++i, pos += bpp) placer.Put(data + pos);
    return true;
  }
  // Packets may run across row ends but not past the last pixel.
  for (uint64_t i = 0; i < pixels;) {
    if (pos >= size) return false;
    const uint8_t head = data[pos++];
    const uint64_t count = (head & 0x7F) + 1;
    if (count > pixels - i) return false;
    if (head & 0x80) {
      if (bpp > size - pos) return false;
      for (uint64_t k = 0; k < count; ++k) placer.Put(data + pos);
      i += count;
      pos += bpp;
    } else {
      if (count * bpp > size - pos) return false;
      for (uint64_t k = 0; k < count; ++k, pos += bpp) placer.Put(data + pos);
      i += count;
    }
  }
  return true;
}

}  // namespace d3dximage
