// Truevision TGA files of image types 1 (colour-mapped), 2 (true colour), 3 (grey) and 9, 10,
// 11 (the same, run-length encoded):
// - colour-mapped: 8 or 16-bit indices into a map of 15, 16, 24 or 32-bit entries, counted
//   from the header's first-entry index (indices outside the map are black);
// - true colour of 15, 16, 24 or 32 bits (5-5-5 channels scaled to 0..255; the top bit of
//   a 16-bit pixel is alpha when the descriptor gives one attribute bit or more);
// - grey of 8 bits, or 16 bits of grey and alpha.
// 24-bit colour and 15/16-bit colour without alpha give XRGB8, 32-bit colour, 16-bit colour
// with alpha and grey with alpha ARGB8, 8-bit grey L8; a colour-mapped image takes the
// layout of its map entries. The descriptor's origin bits are honoured (rows bottom-up unless
// bit 5 is set; columns right to left when bit 4 is set). An RLE packet that runs past the
// last pixel is cut there. A colour map of a true-colour or grey image is skipped. The
// format has no signature, so it is tried after every other kind.
#include <cstddef>
#include <new>
#include <vector>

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
  bool mapped = false;
  uint32_t depth = 0;         // bits of a stored pixel (an index, when mapped)
  uint32_t colourBits = 0;    // bits of a colour: of a map entry, when mapped
  bool grey = false;
  bool oneBitAlpha = false;   // 16-bit colours carry alpha in their top bit
  uint32_t mapFirst = 0, mapLength = 0;
  uint64_t mapOffset = 0;
  uint64_t dataOffset = 0;
};

uint32_t BytesOf(uint32_t bits) { return (bits + 7) / 8; }

bool ParseTga(const uint8_t* data, size_t size, TgaLayout* out) {
  if (size < kHeaderSize) return false;
  const uint32_t idLength = data[0], mapType = data[1], type = data[2];
  const uint32_t mapFirst = data[3] | (uint32_t(data[4]) << 8);
  const uint32_t mapLength = data[5] | (uint32_t(data[6]) << 8), mapEntryBits = data[7];
  const uint32_t width = data[12] | (uint32_t(data[13]) << 8);
  const uint32_t height = data[14] | (uint32_t(data[15]) << 8);
  const uint32_t depth = data[16], descriptor = data[17];
  if (mapType > 1 || (mapType == 1 && mapEntryBits == 0) || (descriptor & 0xC0) != 0) return false;
  const uint32_t alphaBits = descriptor & 0x0F;
  auto colourBitsOk = [](uint32_t bits) { return bits == 15 || bits == 16 || bits == 24 || bits == 32; };

  TgaLayout t;
  const uint32_t base = type & 7;
  if ((type & ~8u) != base) return false;
  if (base == 1) {
    if (mapType != 1 || (depth != 8 && depth != 16) || !colourBitsOk(mapEntryBits))
      return false;
    t.mapped = true;
    t.colourBits = mapEntryBits;
  } else if (base == 2) {
    if (!colourBitsOk(depth)) return false;
    t.colourBits = depth;
  } else if (base == 3) {
    if (depth != 8 && depth != 16) return false;
    t.grey = true;
  } else {
    return false;
  }
  t.oneBitAlpha = t.colourBits == 16 && alphaBits >= 1;
  PixelLayout layout;
  if (t.grey)
    layout = depth == 8 ? PixelLayout::L8 : PixelLayout::ARGB8;
  else
    layout = t.colourBits == 32 || t.oneBitAlpha ? PixelLayout::ARGB8 : PixelLayout::XRGB8;
  if (!ImageSizeAllowed(width, height, layout)) return false;

  const uint64_t mapBytes = mapType ? uint64_t(mapLength) * BytesOf(mapEntryBits) : 0;
  const uint64_t mapOffset = kHeaderSize + uint64_t(idLength);
  const uint64_t offset = mapOffset + mapBytes;
  if (offset > size) return false;
  const uint64_t pixels = uint64_t(width) * height;
  const uint64_t present = size - offset;
  t.rle = type >= 9;
  if (t.rle ? pixels > present * kMaxPixelsPerRleByte : pixels * BytesOf(depth) > present) return false;

  t.info.width = width;
  t.info.height = height;
  t.info.layout = layout;
  t.info.kind = FileKind::Tga;
  t.topDown = (descriptor & 0x20) != 0;
  t.rightToLeft = (descriptor & 0x10) != 0;
  t.depth = depth;
  t.mapFirst = mapFirst;
  t.mapLength = t.mapped ? mapLength : 0;
  t.mapOffset = mapOffset;
  t.dataOffset = offset;
  *out = t;
  return true;
}

// A stored colour of 15, 16, 24 or 32 bits as 0xAARRGGBB.
uint32_t Colour(const uint8_t* p, uint32_t bits, bool oneBitAlpha) {
  switch (bits) {
    case 32: return p[0] | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
    case 24: return 0xFF000000 | p[0] | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16);
    default: {
      const uint32_t v = p[0] | (uint32_t(p[1]) << 8);
      auto five = [](uint32_t c) { return (c * 255 + 15) / 31; };
      const uint32_t a = !oneBitAlpha || (v & 0x8000) ? 0xFF : 0;
      return (a << 24) | (five((v >> 10) & 31) << 16) | (five((v >> 5) & 31) << 8) | five(v & 31);
    }
  }
}

// Stores runs of the file's pixels, in file order, at their places in the top-down image.
class PixelPlacer {
 public:
  PixelPlacer(const TgaLayout& tga, const uint8_t* data, Image& image)
      : tga_(tga), image_(image), outBytes_(BytesPerPixel(tga.info.layout)), inBytes_(BytesOf(tga.depth)) {
    if (tga.mapped) {
      // Indices outside the map read as black (transparent where the layout has alpha).
      map_.assign(tga.depth == 8 ? 256 : 65536, 0);
      const uint32_t entryBytes = BytesOf(tga.colourBits);
      for (uint32_t i = 0; i < tga.mapLength && tga.mapFirst + i < map_.size(); ++i)
        map_[tga.mapFirst + i] = Colour(data + tga.mapOffset + uint64_t(i) * entryBytes, tga.colourBits, tga.oneBitAlpha);
    }
    if (tga.info.layout == PixelLayout::XRGB8)
      for (uint32_t& c : map_) c |= 0xFF000000;
    StartRow();
  }

  // count pixels: the ones stored from src on, or (repeat) count times the one at src.
  void Put(const uint8_t* src, uint64_t count, bool repeat) {
    while (count > 0) {
      const uint32_t n = uint32_t(count < tga_.info.width - col_ ? count : tga_.info.width - col_);
      if (repeat) Fill(Pixel(src), n);
      else Convert(src, n);
      if (!repeat) src += size_t(n) * inBytes_;
      count -= n;
      dst_ += step_ * ptrdiff_t(n);
      if ((col_ += n) == tga_.info.width) {
        col_ = 0;
        if (++fileRow_ < tga_.info.height) StartRow();
      }
    }
  }

 private:
  // One stored pixel as 0xAARRGGBB (a grey byte for L8).
  uint32_t Pixel(const uint8_t* src) const {
    if (outBytes_ == 1) return src[0];
    uint32_t argb;
    if (tga_.grey)
      argb = (uint32_t(src[1]) << 24) | (uint32_t(src[0]) << 16) | (uint32_t(src[0]) << 8) | src[0];
    else if (tga_.mapped)
      return map_[tga_.depth == 8 ? src[0] : src[0] | (uint32_t(src[1]) << 8)];
    else
      argb = Colour(src, tga_.colourBits, tga_.oneBitAlpha);
    return tga_.info.layout == PixelLayout::XRGB8 ? argb | 0xFF000000 : argb;
  }

  void Store(uint8_t* dst, uint32_t v) const {
    if (outBytes_ == 1) {
      dst[0] = uint8_t(v);
    } else {
      dst[0] = uint8_t(v), dst[1] = uint8_t(v >> 8), dst[2] = uint8_t(v >> 16), dst[3] = uint8_t(v >> 24);
    }
  }

  void Fill(uint32_t v, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) Store(dst_ + step_ * ptrdiff_t(i), v);
  }

  // The common kinds in loops of their own; the rest pixel by pixel.
  void Convert(const uint8_t* src, uint32_t n) {
    uint8_t* d = dst_;
    if (outBytes_ == 1) {
      for (uint32_t i = 0; i < n; ++i, d += step_) d[0] = src[i];
    } else if (tga_.mapped && tga_.depth == 8) {
      for (uint32_t i = 0; i < n; ++i, d += step_) Store(d, map_[src[i]]);
    } else if (!tga_.mapped && !tga_.grey && tga_.colourBits >= 24) {
      const bool alpha = tga_.colourBits == 32;
      for (uint32_t i = 0; i < n; ++i, d += step_, src += inBytes_)
        d[0] = src[0], d[1] = src[1], d[2] = src[2], d[3] = alpha ? src[3] : 0xFF;
    } else {
      for (uint32_t i = 0; i < n; ++i, d += step_, src += inBytes_) Store(d, Pixel(src));
    }
  }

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
  const uint32_t outBytes_, inBytes_;
  std::vector<uint32_t> map_;  // by index, for colour-mapped images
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
    PixelPlacer placer(tga, data, *image);
    const uint64_t pixels = uint64_t(tga.info.width) * tga.info.height;
    const uint64_t bpp = BytesOf(tga.depth);
    uint64_t pos = tga.dataOffset;
    if (!tga.rle) {
      placer.Put(data + pos, pixels, false);
      return true;
    }
    // Packets may run across row ends; one that runs past the last pixel is cut there.
    for (uint64_t i = 0; i < pixels;) {
      if (pos >= size) return false;
      const uint8_t head = data[pos++];
      uint64_t count = (head & 0x7F) + 1;
      if (count > pixels - i) count = pixels - i;
      const bool repeat = (head & 0x80) != 0;
      const uint64_t bytes = repeat ? bpp : count * bpp;
      if (bytes > size - pos) return false;
      placer.Put(data + pos, count, repeat);
      pos += bytes;
      i += count;
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

}  // namespace d3dximage
