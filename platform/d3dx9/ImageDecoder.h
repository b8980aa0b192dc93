// Image files decoded into 8-bit pixel arrays: PNG (libpng), JPEG (libjpeg-turbo), TGA
// (image types 1, 2, 3, 9, 10, 11: colour-mapped, 15 to 32-bit colour, 8-bit grey, 16-bit grey
// and alpha), BMP (every kind the Windows loaders read: 1 to 32 bits, colour tables, RLE4 and
// RLE8, bit-field masks) and DDS (DXT1/3/5, 24/32-bit RGB, L8). This is the part of D3DX's image
// loading that needs no device; d3dx9tex.h builds surfaces and textures on it.
//
// Every decoder delivers row 0 at the top, rows packed without padding, in one of three
// layouts: ARGB8 and XRGB8 are 32-bit 0xAARRGGBB words in memory order (bytes B, G, R, A;
// the X byte of XRGB8 is 0xFF), L8 one grey byte per pixel.
//
// Input is untrusted. Decoders check every size against the bytes present (64-bit
// arithmetic) and refuse images above kMaxImageSide pixels on a side or kMaxImageBytes
// decoded, before allocating; library errors come back as a false result, never as an abort
// or exit. Not here: palettised output (colour tables are resolved to XRGB8 or ARGB8), 16-bit
// output, colour keys, other file kinds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace d3dximage {

enum class PixelLayout { ARGB8, XRGB8, L8 };
enum class FileKind { Bmp, Jpg, Tga, Png, Dds };

constexpr uint32_t kMaxImageSide = 16384;
constexpr uint64_t kMaxImageBytes = 256ull << 20;

struct ImageInfo {
  uint32_t width = 0;
  uint32_t height = 0;
  PixelLayout layout = PixelLayout::XRGB8;
  FileKind kind = FileKind::Png;
  uint32_t fourCC = 0;      // DDS only: the FOURCC of DXT1/DXT3/DXT5 blocks, else 0
  uint32_t fileLevels = 1;  // mip levels the file holds (DDS); only the first is decoded
};

struct Image {
  ImageInfo info;
  std::vector<uint8_t> pixels;  // height rows of width * BytesPerPixel(layout) bytes

  size_t Pitch() const;
  uint8_t* Row(uint32_t y) { return pixels.data() + Pitch() * y; }
  const uint8_t* Row(uint32_t y) const { return pixels.data() + Pitch() * y; }
};

uint32_t BytesPerPixel(PixelLayout layout);

// True when an image of this size and layout is within the limits above (and non-empty).
bool ImageSizeAllowed(uint64_t width, uint64_t height, PixelLayout layout);

// Reads the size and layout from the file's header only. False when the data is none of the
// supported kinds or its header is invalid or over the limits.
bool ReadImageInfo(const void* data, size_t size, ImageInfo* info);

// Decodes the whole file. False (and *image unspecified) when the data is not a supported,
// complete and valid image.
bool DecodeImage(const void* data, size_t size, Image* image);

// One reader per file kind; each checks its own signature and returns false on anything else.
bool ReadPngInfo(const uint8_t* data, size_t size, ImageInfo* info);
bool DecodePng(const uint8_t* data, size_t size, Image* image);
bool ReadJpegInfo(const uint8_t* data, size_t size, ImageInfo* info);
bool DecodeJpeg(const uint8_t* data, size_t size, Image* image);
bool ReadBmpInfo(const uint8_t* data, size_t size, ImageInfo* info);
bool DecodeBmp(const uint8_t* data, size_t size, Image* image);
bool ReadTgaInfo(const uint8_t* data, size_t size, ImageInfo* info);
bool DecodeTga(const uint8_t* data, size_t size, Image* image);
bool ReadDdsInfo(const uint8_t* data, size_t size, ImageInfo* info);
bool DecodeDds(const uint8_t* data, size_t size, Image* image);

}  // namespace d3dximage
