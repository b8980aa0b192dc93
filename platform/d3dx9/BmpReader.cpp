// Windows bitmap files: BITMAPFILEHEADER, then a BITMAPCOREHEADER (12 bytes), a
// BITMAPINFOHEADER (40) or one of its longer versions (V2 to V5, OS/2 2.x), as the Windows
// image loaders read them:
// - 1, 4 and 8 bits through a colour table (RLE8 and RLE4 compression too), 16 bits (5-5-5,
//   or bit-field masks), 24 bits, 32 bits (8-8-8 with the fourth byte unused, or masks).
// - Palette images, 24-bit images and masks without alpha give XRGB8; masks that name an
//   alpha channel (in a V3 header or longer) give ARGB8. A colour table's fourth byte is
//   reserved, never alpha. Channels narrower or wider than 8 bits are scaled to 0..255.
// - Rows are stored bottom-up unless the height is negative (never for RLE); each
//   uncompressed row is padded to a multiple of 4 bytes.
// - RLE: pixels that the codes skip (end of line, delta, early end of bitmap) are black;
//   runs past a row's end are clipped there. Pixel indices past the colour table are black.
#include <new>

#include "ImageDecoder.h"

namespace d3dximage {
namespace {

constexpr uint32_t kFileHeaderSize = 14;
constexpr uint32_t kCoreHeaderSize = 12, kInfoHeaderSize = 40, kOs2HeaderSize = 64;
constexpr uint32_t kBiRgb = 0, kBiRle8 = 1, kBiRle4 = 2, kBiBitFields = 3;
// RLE data is refused when it claims more pixels than this per byte present: a two-byte
// run codes at most 255 pixels, and real files end every row with a two-byte code.
constexpr uint64_t kMaxPixelsPerRleByte = 256;
constexpr uint32_t kOpaqueBlack = 0xFF000000;

uint32_t Le16(const uint8_t* p) { return p[0] | (uint32_t(p[1]) << 8); }
uint32_t Le32(const uint8_t* p) {
  return p[0] | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// One colour channel of a bit-field pixel: its position and width in the pixel value.
struct Channel {
  uint32_t mask = 0, shift = 0, max = 0;  // max = mask >> shift; 0: the channel reads 0
  uint8_t Scale(uint32_t value) const {
    if (max == 0) return 0;
    const uint64_t v = (value & mask) >> shift;
    return uint8_t((v * 255 + max / 2) / max);
  }
};

// False when the mask's bits are not one contiguous run.
bool MakeChannel(uint32_t mask, Channel* c) {
  c->mask = mask;
  if (mask == 0) return true;
  while (!((mask >> c->shift) & 1)) ++c->shift;
  c->max = mask >> c->shift;
  return (c->max & (c->max + 1)) == 0;
}

struct BmpLayout {
  ImageInfo info;
  bool topDown = false;
  uint32_t bits = 0, compression = 0;
  Channel channels[4];  // red, green, blue, alpha (16 and 32 bits)
  uint64_t paletteOffset = 0;
  uint32_t paletteEntries = 0, paletteEntryBytes = 4;
  uint64_t dataOffset = 0;
  uint64_t stride = 0;  // uncompressed only
};

bool ParseBmp(const uint8_t* data, size_t size, BmpLayout* out) {
  if (size < kFileHeaderSize + 4 || data[0] != 'B' || data[1] != 'M') return false;
  const uint8_t* h = data + kFileHeaderSize;
  const uint64_t headerSize = Le32(h);
  const bool core = headerSize == kCoreHeaderSize;
  if ((!core && headerSize < kInfoHeaderSize) || kFileHeaderSize + headerSize > size) return false;

  int64_t width, height;
  uint32_t planes, bits, compression = kBiRgb, colorsUsed = 0;
  if (core) {
    width = Le16(h + 4);
    height = Le16(h + 6);
    planes = Le16(h + 8);
    bits = Le16(h + 10);
  } else {
    width = int32_t(Le32(h + 4));
    height = int32_t(Le32(h + 8));
    planes = Le16(h + 12);
    bits = Le16(h + 14);
    compression = Le32(h + 16);
    colorsUsed = Le32(h + 32);
  }
  if (planes != 1 || width <= 0 || height == 0) return false;
  // OS/2 2.x headers use compression 3 and 4 for Huffman and RLE24 codings.
  if (headerSize == kOs2HeaderSize && compression >= kBiBitFields) return false;

  const bool palette = bits == 1 || bits == 4 || bits == 8;
  const bool rle = compression == kBiRle8 || compression == kBiRle4;
  bool valid;
  switch (compression) {
    case kBiRgb: valid = palette || bits == 16 || bits == 24 || bits == 32; break;
    case kBiRle8: valid = bits == 8; break;
    case kBiRle4: valid = bits == 4; break;
    case kBiBitFields: valid = bits == 16 || bits == 32; break;
    default: valid = false;
  }
  if (!valid || (rle && height < 0)) return false;

  // The masks: inside a V2 header or longer, else the three words right after the header.
  // The colour table follows the header and those words.
  uint32_t masks[4] = {0, 0, 0, 0};
  uint64_t tableOffset = kFileHeaderSize + headerSize;
  if (compression == kBiBitFields) {
    if (kFileHeaderSize + kInfoHeaderSize + 12 > size) return false;
    for (int i = 0; i < 3; ++i) masks[i] = Le32(h + kInfoHeaderSize + 4 * i);
    if (headerSize >= kInfoHeaderSize + 16) masks[3] = Le32(h + kInfoHeaderSize + 12);
    if (headerSize == kInfoHeaderSize) tableOffset += 12;
  } else if (bits == 16) {
    masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
  } else if (bits == 32) {
    masks[0] = 0x00FF0000, masks[1] = 0x0000FF00, masks[2] = 0x000000FF;
  }
  if (bits == 16 || bits == 32) {
    uint32_t seen = 0;
    for (int i = 0; i < 4; ++i) {
      if (bits == 16 && masks[i] > 0xFFFF) return false;
      if ((seen & masks[i]) != 0 || !MakeChannel(masks[i], &out->channels[i])) return false;
      seen |= masks[i];
    }
  }

  if (palette) {
    const uint32_t full = 1u << bits;
    out->paletteEntries = colorsUsed == 0 || colorsUsed > full ? full : colorsUsed;
    out->paletteEntryBytes = core ? 3 : 4;
    out->paletteOffset = tableOffset;
    if (tableOffset + uint64_t(out->paletteEntries) * out->paletteEntryBytes > size) return false;
  }

  const PixelLayout layout = masks[3] ? PixelLayout::ARGB8 : PixelLayout::XRGB8;
  const uint64_t rows = height < 0 ? uint64_t(-height) : uint64_t(height);
  if (!ImageSizeAllowed(uint64_t(width), rows, layout)) return false;
  const uint64_t offset = Le32(data + 10);
  if (offset > size) return false;
  const uint64_t present = size - offset;
  if (rle) {
    if (uint64_t(width) * rows > present * kMaxPixelsPerRleByte) return false;
  } else {
    const uint64_t rowBytes = (uint64_t(width) * bits + 7) / 8;
    out->stride = (rowBytes + 3) & ~uint64_t(3);
    // The last row need not carry its padding.
    if (out->stride * (rows - 1) + rowBytes > present) return false;
  }

  out->info.width = uint32_t(width);
  out->info.height = uint32_t(rows);
  out->info.layout = layout;
  out->info.kind = FileKind::Bmp;
  out->topDown = height < 0;
  out->bits = bits;
  out->compression = compression;
  out->dataOffset = offset;
  return true;
}

// The colour table as 0xAARRGGBB words, opaque; unused entries (indices past the table)
// black.
void ReadPalette(const uint8_t* data, const BmpLayout& bmp, uint32_t table[256]) {
  for (uint32_t i = 0; i < 256; ++i) table[i] = kOpaqueBlack;
  const uint8_t* p = data + bmp.paletteOffset;
  for (uint32_t i = 0; i < bmp.paletteEntries; ++i, p += bmp.paletteEntryBytes)
    table[i] = kOpaqueBlack | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
}

void Put(uint8_t* dst, uint32_t argb) {
  dst[0] = uint8_t(argb);
  dst[1] = uint8_t(argb >> 8);
  dst[2] = uint8_t(argb >> 16);
  dst[3] = uint8_t(argb >> 24);
}

void DecodeRow(const uint8_t* src, const BmpLayout& bmp, const uint32_t* table, uint8_t* dst) {
  const uint32_t width = bmp.info.width;
  switch (bmp.bits) {
    case 8:
      for (uint32_t x = 0; x < width; ++x, dst += 4) Put(dst, table[src[x]]);
      break;
    case 1:
    case 4: {
      const uint32_t perByte = 8 / bmp.bits, mask = (1u << bmp.bits) - 1;
      for (uint32_t x = 0; x < width; ++x, dst += 4) {
        const uint32_t shift = 8 - bmp.bits * (x % perByte + 1);
        Put(dst, table[(src[x / perByte] >> shift) & mask]);
      }
      break;
    }
    case 24:
      for (uint32_t x = 0; x < width; ++x, src += 3, dst += 4) {
        dst[0] = src[0], dst[1] = src[1], dst[2] = src[2], dst[3] = 0xFF;
      }
      break;
    default: {  // 16 and 32 bits through the masks
      const Channel* c = bmp.channels;
      const bool alpha = c[3].max != 0;
      const uint32_t bytes = bmp.bits / 8;
      for (uint32_t x = 0; x < width; ++x, src += bytes, dst += 4) {
        const uint32_t v = bytes == 2 ? Le16(src) : Le32(src);
        dst[0] = c[2].Scale(v), dst[1] = c[1].Scale(v), dst[2] = c[0].Scale(v);
        dst[3] = alpha ? c[3].Scale(v) : 0xFF;
      }
    }
  }
}

// Runs the RLE8 or RLE4 codes into the image (rows counted from the bottom). False when the
// data ends before the end-of-bitmap code and before the last row was reached.
bool DecodeRle(const uint8_t* data, size_t size, const BmpLayout& bmp, const uint32_t* table, Image* image) {
  const bool four = bmp.compression == kBiRle4;
  const uint32_t width = bmp.info.width, rows = bmp.info.height;
  uint64_t x = 0, y = 0;
  auto put = [&](uint32_t index) {
    if (x < width && y < rows) Put(image->Row(rows - 1 - uint32_t(y)) + 4 * x, table[index]);
    ++x;
  };
  for (uint64_t pos = bmp.dataOffset; y < rows;) {
    if (size - pos < 2) return false;
    const uint32_t count = data[pos], value = data[pos + 1];
    pos += 2;
    if (count > 0) {  // a run: count pixels of one index (RLE4: two alternating indices)
      for (uint32_t k = 0; k < count; ++k) put(four ? (k % 2 ? value & 15 : value >> 4) : value);
    } else if (value == 0) {  // end of line
      x = 0, ++y;
    } else if (value == 1) {  // end of bitmap
      break;
    } else if (value == 2) {  // delta: move right and up
      if (size - pos < 2) return false;
      x += data[pos], y += data[pos + 1];
      pos += 2;
    } else {  // absolute: value indices follow, padded to a 16-bit boundary
      const uint64_t bytes = four ? (value + 1) / 2 : value;
      const uint64_t padded = (bytes + 1) & ~uint64_t(1);
      if (size - pos < padded) return false;
      for (uint32_t k = 0; k < value; ++k) {
        const uint8_t b = data[pos + (four ? k / 2 : k)];
        put(four ? (k % 2 ? b & 15 : b >> 4) : b);
      }
      pos += padded;
    }
  }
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
  const bool rle = bmp.compression == kBiRle8 || bmp.compression == kBiRle4;
  try {
    image->pixels.assign(image->Pitch() * bmp.info.height, 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  uint32_t table[256];
  if (bmp.paletteEntries) ReadPalette(data, bmp, table);
  if (rle) {
    for (size_t i = 3; i < image->pixels.size(); i += 4) image->pixels[i] = 0xFF;
    return DecodeRle(data, size, bmp, table, image);
  }
  for (uint32_t y = 0; y < bmp.info.height; ++y) {
    const uint32_t fileRow = bmp.topDown ? y : bmp.info.height - 1 - y;
    DecodeRow(data + bmp.dataOffset + bmp.stride * fileRow, bmp, table, image->Row(y));
  }
  return true;
}

}  // namespace d3dximage
