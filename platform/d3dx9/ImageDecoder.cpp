// Dispatch to the file-kind readers. PNG, JPEG, BMP and DDS are told by their signatures; TGA has
// none, so it is tried last.
#include "ImageDecoder.h"

namespace d3dximage {

size_t Image::Pitch() const { return size_t(info.width) * BytesPerPixel(info.layout); }

uint32_t BytesPerPixel(PixelLayout layout) { return layout == PixelLayout::L8 ? 1 : 4; }

// The side check runs first, so the 64-bit product cannot wrap, whatever width and height hold.
// The byte limit is inclusive: 8192 by 8192 at four bytes a pixel is exactly 256 MiB and passes,
// while 16384 by 16384 passes only as L8.
bool ImageSizeAllowed(uint64_t width, uint64_t height, PixelLayout layout) {
  if (width == 0 || height == 0 || width > kMaxImageSide || height > kMaxImageSide) return false;
  return width * height * BytesPerPixel(layout) <= kMaxImageBytes;
}

bool ReadImageInfo(const void* data, size_t size, ImageInfo* info) {
  if (!data || !info) return false;
  const auto* bytes = static_cast<const uint8_t*>(data);
  // The readers fill a local, so *info stays as it was when all of them refuse.
  ImageInfo found;
  if (!(ReadPngInfo(bytes, size, &found) || ReadJpegInfo(bytes, size, &found) ||
        ReadBmpInfo(bytes, size, &found) || ReadDdsInfo(bytes, size, &found) || ReadTgaInfo(bytes, size, &found)))
    return false;
  *info = found;
  return true;
}

bool DecodeImage(const void* data, size_t size, Image* image) {
  ImageInfo info;
  // Only the kind is used from this header pass; null or unrecognised data stops here, before a
  // decoder is called.
  if (!image || !ReadImageInfo(data, size, &info)) return false;
  const auto* bytes = static_cast<const uint8_t*>(data);
  switch (info.kind) {
    case FileKind::Png: return DecodePng(bytes, size, image);
    case FileKind::Jpg: return DecodeJpeg(bytes, size, image);
    case FileKind::Bmp: return DecodeBmp(bytes, size, image);
    case FileKind::Tga: return DecodeTga(bytes, size, image);
    case FileKind::Dds: return DecodeDds(bytes, size, image);
  }
  return false;
}

}  // namespace d3dximage
