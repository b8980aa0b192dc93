// Figures for texture loading: decoding PNG, JPEG, TGA (32-bit and colour-mapped), BMP (8-bit
// palette) and DDS files, the triangle resize to powers of
// two, the box-filtered mip chain and DXT5 compression, each on pictures of the sizes a
// show's textures have, then whole D3DXCreateTextureFromFileInMemoryEx calls on the offscreen
// device. Prints milliseconds per operation.
#include <chrono>
#include <cstdio>
#include <functional>

#include <OffscreenDevice.h>
#include <d3dx9.h>

#include "ImageDecoder.h"
#include "ImageFilter.h"
#include "ImageWriter.h"

namespace {

imagewriter::Pixels Picture(uint32_t w, uint32_t h, int channels) {
  imagewriter::Pixels p(w, h, channels);
  uint32_t seed = 1;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      for (int c = 0; c < channels; ++c) {
        seed = seed * 214013 + 2531011;
        // Smooth gradients with a little noise, like a photograph or a painted texture.
        p.At(x, y)[c] = uint8_t((x * (c + 1) + y * 2) / 8 + ((seed >> 16) & 7));
      }
  return p;
}

void PutLe(std::vector<uint8_t>& v, uint32_t x, int bytes) {
  for (int i = 0; i < bytes; ++i) v.push_back(uint8_t(x >> (8 * i)));
}

// An 8-bit palette image of side n: index (x + 2y + noise) & 255 into a 256-entry grey-blue
// table, as a bottom-up BMP (BITMAPINFOHEADER) or as a colour-mapped TGA (type 1, 24-bit map).
std::vector<uint8_t> Indices(uint32_t n) {
  std::vector<uint8_t> idx(size_t(n) * n);
  uint32_t seed = 1;
  for (uint32_t y = 0; y < n; ++y)
    for (uint32_t x = 0; x < n; ++x) {
      seed = seed * 214013 + 2531011;
      idx[size_t(y) * n + x] = uint8_t((x + 2 * y) / 8 + ((seed >> 16) & 7));
    }
  return idx;
}
std::vector<uint8_t> PaletteBmp(uint32_t n) {
  std::vector<uint8_t> v = {'B', 'M'};
  const uint32_t offset = 14 + 40 + 1024;
  PutLe(v, offset + n * n, 4);
  PutLe(v, 0, 4);
  PutLe(v, offset, 4);
  for (uint32_t f : {40u, n, n}) PutLe(v, f, 4);
  PutLe(v, 1, 2);
  PutLe(v, 8, 2);
  for (uint32_t f : {0u, n * n, 2835u, 2835u, 256u, 0u}) PutLe(v, f, 4);
  for (uint32_t i = 0; i < 256; ++i) PutLe(v, (i << 16) | (i << 8) | (255 - i / 2), 4);
  const std::vector<uint8_t> idx = Indices(n);
  v.insert(v.end(), idx.begin(), idx.end());
  return v;
}
std::vector<uint8_t> ColourMappedTga(uint32_t n) {
  std::vector<uint8_t> v = {0, 1, 1, 0, 0, 0, 1, 24, 0, 0, 0, 0};
  PutLe(v, n, 2);
  PutLe(v, n, 2);
  v.insert(v.end(), {8, 0});
  for (uint32_t i = 0; i < 256; ++i) v.insert(v.end(), {uint8_t(255 - i / 2), uint8_t(i), uint8_t(i)});
  const std::vector<uint8_t> idx = Indices(n);
  v.insert(v.end(), idx.begin(), idx.end());
  return v;
}

void Measure(const char* name, int repeats, const std::function<void()>& op) {
  op();  // warm-up
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < repeats; ++i) op();
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::printf("BENCH textures: %s | %.2f ms |\n", name, ms / repeats);
}

}  // namespace

int main() {
  const std::vector<uint8_t> png = imagewriter::WritePng(Picture(1024, 1024, 4));
  const std::vector<uint8_t> jpg = imagewriter::WriteJpeg(Picture(1024, 1024, 3), 90);
  const std::vector<uint8_t> tga = imagewriter::WriteTga(Picture(1024, 1024, 4));
  d3dximage::Image image;
  Measure("decode PNG 1024x1024 RGBA", 5, [&] { d3dximage::DecodeImage(png.data(), png.size(), &image); });
  Measure("decode JPEG 1024x1024 colour", 5, [&] { d3dximage::DecodeImage(jpg.data(), jpg.size(), &image); });
  Measure("decode TGA 1024x1024 32-bit", 5, [&] { d3dximage::DecodeImage(tga.data(), tga.size(), &image); });
  const std::vector<uint8_t> bmp8 = PaletteBmp(1024), tgaMapped = ColourMappedTga(1024);
  Measure("decode BMP 1024x1024 8-bit palette", 5, [&] { d3dximage::DecodeImage(bmp8.data(), bmp8.size(), &image); });
  Measure("decode TGA 1024x1024 colour-mapped", 5,
          [&] { d3dximage::DecodeImage(tgaMapped.data(), tgaMapped.size(), &image); });
  // DXT5 blocks of the same picture, as a DDS file.
  d3dximage::DecodeImage(png.data(), png.size(), &image);
  const std::vector<uint8_t> dds =
      imagewriter::WriteDdsData(imagewriter::DdsFormat::Dxt5, 1024, 1024, d3dximage::CompressDxt5(image));
  Measure("decode DDS 1024x1024 DXT5", 5, [&] { d3dximage::DecodeImage(dds.data(), dds.size(), &image); });

  d3dximage::Image odd;
  const std::vector<uint8_t> oddPng = imagewriter::WritePng(Picture(600, 400, 4));
  d3dximage::DecodeImage(oddPng.data(), oddPng.size(), &odd);
  Measure("triangle resize 600x400 -> 1024x512", 5, [&] { d3dximage::ResizeTriangle(odd, 1024, 512); });
  Measure("triangle resize 1024x1024 -> 512x512", 5, [&] { d3dximage::ResizeTriangle(image, 512, 512); });

  d3dximage::DecodeImage(png.data(), png.size(), &image);
  Measure("box mip chain below 1024x1024", 5, [&] {
    d3dximage::Image level = image;
    while (level.info.width > 1 || level.info.height > 1) level = d3dximage::HalveBox(level);
  });
  Measure("DXT5 compress 1024x1024", 3, [&] { d3dximage::CompressDxt5(image); });

  IDirect3DDevice9* device = nullptr;
  if (FAILED(CreateOffscreenDevice9(64, 64, &device))) {
    std::printf("no offscreen device: texture creation not measured\n");
    return 0;
  }
  const std::vector<uint8_t> photo = imagewriter::WriteJpeg(Picture(800, 600, 3), 90);
  for (D3DFORMAT format : {D3DFMT_UNKNOWN, D3DFMT_DXT5}) {
    const bool dxt = format == D3DFMT_DXT5;
    Measure(dxt ? "texture from JPEG 800x600, DXT5, full chain" : "texture from JPEG 800x600, full chain", 3,
            [&] {
              IDirect3DTexture9* tex = nullptr;
              if (SUCCEEDED(D3DXCreateTextureFromFileInMemoryEx(device, photo.data(), UINT(photo.size()), 0, 0, 0,
                                                                0, format, D3DPOOL_DEFAULT, D3DX_DEFAULT,
                                                                D3DX_DEFAULT, 0, nullptr, nullptr, &tex)))
                tex->Release();
            });
  }
  device->Release();
  return 0;
}
