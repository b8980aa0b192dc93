// Writes image files from pixel arrays: PNG through libpng, JPEG through libjpeg, TGA, BMP
// and DDS by hand. Used to make test fixtures and the sample show's pictures in code.
//
// Pixels are rows top first, tightly packed, 1 to 4 channels per pixel in the order grey,
// grey + alpha, R G B, or R G B A. Each writer accepts the channel counts its format can
// hold and throws std::invalid_argument for others. Not a general encoder: no metadata, no
// colour profiles, fixed choices where the format offers many.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace imagewriter {

struct Pixels {
  uint32_t width = 0;
  uint32_t height = 0;
  int channels = 4;
  std::vector<uint8_t> data;  // width * height * channels bytes

  Pixels() = default;
  Pixels(uint32_t w, uint32_t h, int c) : width(w), height(h), channels(c), data(size_t(w) * h * c) {}
  uint8_t* At(uint32_t x, uint32_t y) { return data.data() + (size_t(y) * width + x) * channels; }
  const uint8_t* At(uint32_t x, uint32_t y) const { return data.data() + (size_t(y) * width + x) * channels; }
};

struct PngOptions {
  bool sixteenBit = false;  // store every sample as 16 bits (the 8-bit value times 257)
  bool palette = false;     // indexed colour (3 or 4 channels, at most 256 colours); alpha in tRNS
  bool interlaced = false;  // Adam7
};

// Any of 1 to 4 channels.
std::vector<uint8_t> WritePng(const Pixels& pixels, const PngOptions& options = {});

// 1 (grey) or 3 channels; baseline unless progressive.
std::vector<uint8_t> WriteJpeg(const Pixels& pixels, int quality = 95, bool progressive = false);

struct TgaOptions {
  bool rle = false;      // image types 10 / 11 in place of 2 / 3
  bool topDown = false;  // descriptor bit 5: rows stored top first
};

// 1 (grey, 8 bits), 3 (24 bits) or 4 channels (32 bits, 8 alpha bits).
std::vector<uint8_t> WriteTga(const Pixels& pixels, const TgaOptions& options = {});

struct BmpOptions {
  bool topDown = false;  // negative height
};

// 3 channels (24 bits) or 4 channels (32 bits: a BITMAPV4HEADER with bit-field masks naming
// the alpha channel).
std::vector<uint8_t> WriteBmp(const Pixels& pixels, const BmpOptions& options = {});

// DDS: 1 channel (L8), 3 channels (X8R8G8B8, 32 bits) or 4 channels (A8R8G8B8); one level.
std::vector<uint8_t> WriteDds(const Pixels& pixels);

// A DDS file of already encoded data: the header for a width by height image in the given
// format, then `data` as given (blocks or pixels, every stored level). mipLevels > 1 records
// a mip count in the header. The data's size is not checked, so corrupt files can be made.
enum class DdsFormat { Dxt1, Dxt3, Dxt5, A8R8G8B8, X8R8G8B8, L8 };
std::vector<uint8_t> WriteDdsData(DdsFormat format, uint32_t width, uint32_t height,
                                  const std::vector<uint8_t>& data, uint32_t mipLevels = 1);

}  // namespace imagewriter
