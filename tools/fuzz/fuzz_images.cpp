// libFuzzer target: one image file (PNG, JPEG, TGA, BMP or DDS) through the D3DX image
// decoders: the header reader, then the whole decode. A decoded image must agree with its
// header and hold exactly its rows; every byte of it is read so that ASan sees the buffer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/d3dx9/ImageDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size copy, so that a read past the file's end is caught.
  const std::vector<uint8_t> file(data, data + size);
  d3dximage::ImageInfo info;
  const bool headerOk = d3dximage::ReadImageInfo(file.data(), file.size(), &info);
  d3dximage::Image image;
  if (!d3dximage::DecodeImage(file.data(), file.size(), &image)) return 0;
  if (!headerOk || image.info.width != info.width || image.info.height != info.height ||
      image.info.layout != info.layout || image.pixels.size() != image.Pitch() * image.info.height)
    abort();
  uint8_t sum = 0;
  for (uint8_t b : image.pixels) sum ^= b;
  volatile uint8_t sink = sum;
  (void)sink;
  return 0;
}
