/*
 * Encodes small pixel arrays as PNG, JPEG, TGA, BMP and DDS files in memory and returns the bytes.
 * The PNG and JPEG writers drive libpng and libjpeg, while the others lay out headers and pixels
 * by hand through the little-endian Put helpers. Each writer that takes a Pixels first checks that
 * the array matches its stated size, then that the format can hold its channels, and throws
 * std::invalid_argument if not. Samples come in as R G B (A) and are reordered to B G R (A) for
 * TGA, BMP and DDS. No state is kept between calls.
 */
#include "ImageWriter.h"

#include <cstdio>  // jpeglib.h needs FILE first
#include <jpeglib.h>
#include <png.h>

#include <cstdlib>
#include <map>
#include <stdexcept>
#include <string>

namespace imagewriter {
namespace {

// Keeps later reads through At inside the array. The product is widened to size_t before the first
// multiplication; a 5 x 3 image of 3 channels must hold exactly 45 bytes. Images without pixels
// are refused too.
void CheckSize(const Pixels& p) {
  if (p.width == 0 || p.height == 0 || p.data.size() != size_t(p.width) * p.height * p.channels)
    throw std::invalid_argument("pixel array does not match its size");
}

// Low byte first: 0x1234 is stored as 34 12. Bits above the 16th are dropped, so callers check
// ranges beforehand.
void Put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}

// Low half first, which makes the whole value little-endian: 0x31545844 comes out as 44 58 54 31,
// the letters DXT1.
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// libpng calls this for each piece of output. The io pointer is the vector that WritePng
// registered, which must outlive the write.
void AppendToVector(png_structp png, png_bytep data, size_t length) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

// libpng requires that an error handler does not return. Aborting here is why WritePng needs no
// setjmp.
[[noreturn]] void PngFailed(png_structp, png_const_charp message) {
  // Only reachable through a writer bug: libpng validates what we give it.
  std::fprintf(stderr, "imagewriter: libpng: %s\n", message);
  std::abort();
}

}  // namespace

// Builds every row in its stored form first, either palette indices or samples of 8 or 16 bits,
// and then hands header, optional palette and rows to libpng in a single write.
std::vector<uint8_t> WritePng(const Pixels& pixels, const PngOptions& options) {
  CheckSize(pixels);
  if (pixels.channels < 1 || pixels.channels > 4) throw std::invalid_argument("PNG: 1 to 4 channels");
  const int ch = pixels.channels;
  const uint32_t w = pixels.width, h = pixels.height;

  // Rows of the stored samples, built first so that libpng only copies.
  std::vector<std::vector<uint8_t>> rows(h);
  // Both grow together, so entry i of one belongs to entry i of the other.
  std::vector<png_color> palette;
  std::vector<png_byte> alphas;
  int colorType = ch == 1 ? PNG_COLOR_TYPE_GRAY
                  : ch == 2 ? PNG_COLOR_TYPE_GRAY_ALPHA
                  : ch == 3 ? PNG_COLOR_TYPE_RGB
                            : PNG_COLOR_TYPE_RGBA;
  int depth = 8;
  // The palette takes precedence over sixteenBit: depth stays 8 and each pixel is one index byte.
  if (options.palette) {
    if (ch < 3) throw std::invalid_argument("PNG palette: 3 or 4 channels");
    colorType = PNG_COLOR_TYPE_PALETTE;
    std::map<uint32_t, uint8_t> index;
    bool anyAlpha = false;
    for (uint32_t y = 0; y < h; ++y) {
      rows[y].resize(w);
      for (uint32_t x = 0; x < w; ++x) {
        const uint8_t* p = pixels.At(x, y);
        const uint8_t a = ch == 4 ? p[3] : 255;
        // Alpha is part of the key, so one colour with two alphas takes two entries. The cast
        // comes before the shift because 255 << 24 does not fit a signed int.
        const uint32_t key = p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(a) << 24);
        auto it = index.find(key);
        if (it == index.end()) {
          // Tested before adding, so exactly 256 entries are allowed and the highest index, 255,
          // still fits a byte.
          if (index.size() == 256) throw std::invalid_argument("PNG palette: more than 256 colours");
          // The index is the map's size before the insertion, which is also the position the
          // colour gets in palette: the first colour is 0, the second 1.
          it = index.emplace(key, uint8_t(index.size())).first;
          palette.push_back(png_color{p[0], p[1], p[2]});
          alphas.push_back(a);
          anyAlpha = anyAlpha || a != 255;
        }
        rows[y][x] = it->second;
      }
    }
    // With every entry opaque the alphas are dropped, and no tRNS chunk is written below.
    if (!anyAlpha) alphas.clear();
  } else {
    depth = options.sixteenBit ? 16 : 8;
    const size_t samples = size_t(w) * ch;
    for (uint32_t y = 0; y < h; ++y) {
      const uint8_t* src = pixels.At(0, y);
      if (depth == 8) {
        rows[y].assign(src, src + samples);
      } else {
        rows[y].resize(samples * 2);
        // Both bytes are equal, so 0xAB becomes 0xABAB and 255 becomes 65535. This also makes the
        // byte order irrelevant, and no swap has to be asked of libpng.
        for (size_t i = 0; i < samples; ++i) rows[y][2 * i] = rows[y][2 * i + 1] = src[i];  // v * 257
      }
    }
  }

  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngFailed, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, AppendToVector, nullptr);
  png_set_IHDR(png, info, w, h, depth, colorType,
               options.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (!palette.empty()) png_set_PLTE(png, info, palette.data(), int(palette.size()));
  if (!alphas.empty()) png_set_tRNS(png, info, alphas.data(), int(alphas.size()), nullptr);
  // libpng keeps these pointers rather than copying the rows, so rows and rowPointers must stay
  // unchanged until png_write_png returns.
  std::vector<png_bytep> rowPointers(h);
  for (uint32_t y = 0; y < h; ++y) rowPointers[y] = rows[y].data();
  png_set_rows(png, info, rowPointers.data());
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// Feeds the rows to libjpeg one at a time and lets it collect the file in a buffer of its own,
// which is copied into the result.
std::vector<uint8_t> WriteJpeg(const Pixels& pixels, int quality, bool progressive) {
  CheckSize(pixels);
  if (pixels.channels != 1 && pixels.channels != 3) throw std::invalid_argument("JPEG: 1 or 3 channels");
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr errors{};
  cinfo.err = jpeg_std_error(&errors);  // default handler: a writer bug exits loudly
  jpeg_create_compress(&cinfo);
  // A null buffer makes jpeg_mem_dest allocate one and replace it as it grows. Pointer and size
  // are final only after jpeg_finish_compress.
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = pixels.width;
  cinfo.image_height = pixels.height;
  cinfo.input_components = pixels.channels;
  // Must be set before jpeg_set_defaults, which chooses the file's colour space from it.
  cinfo.in_color_space = pixels.channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  // Has to follow jpeg_set_defaults, which resets the scan script, and precede the start of
  // compression.
  if (progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    // The cast is needed because libjpeg's row type is not const; the row is only read. Writing it
    // advances next_scanline, which ends the loop.
    JSAMPROW row = const_cast<uint8_t*>(pixels.At(0, cinfo.next_scanline));
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  std::vector<uint8_t> out(buffer, buffer + size);
  jpeg_destroy_compress(&cinfo);
  // Destroying the compressor does not release the memory destination's buffer; that is left to
  // the caller.
  std::free(buffer);
  return out;
}

// Writes an 18-byte header, then the pixels, either plain or in run-length packets. Both ways work
// from the same reordered stream.
std::vector<uint8_t> WriteTga(const Pixels& pixels, const TgaOptions& options) {
  CheckSize(pixels);
  const int ch = pixels.channels;
  if (ch != 1 && ch != 3 && ch != 4) throw std::invalid_argument("TGA: 1, 3 or 4 channels");
  // The header stores each side in 16 bits, so a larger one would be cut off.
  if (pixels.width > 0xFFFF || pixels.height > 0xFFFF) throw std::invalid_argument("TGA: too large");
  std::vector<uint8_t> out;
  // Type 2 is colour and 3 is grey; run-length coding adds 8, giving 10 and 11.
  const uint8_t type = uint8_t((ch == 1 ? 3 : 2) + (options.rle ? 8 : 0));
  out.insert(out.end(), {0, 0, type, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  Put16(out, pixels.width);
  Put16(out, pixels.height);
  out.push_back(uint8_t(ch * 8));
  // The low bits give the number of alpha bits per pixel, and 0x20 says that the top row is stored
  // first.
  out.push_back(uint8_t((ch == 4 ? 8 : 0) | (options.topDown ? 0x20 : 0)));

  // The stored pixel stream: B G R (A) or grey, rows in stored order.
  std::vector<std::vector<uint8_t>> stream;
  for (uint32_t r = 0; r < pixels.height; ++r) {
    // Without topDown the last row goes first: a height of 3 stores rows 2, 1, 0.
    const uint32_t y = options.topDown ? r : pixels.height - 1 - r;
    for (uint32_t x = 0; x < pixels.width; ++x) {
      const uint8_t* p = pixels.At(x, y);
      if (ch == 1)
        stream.push_back({p[0]});
      else if (ch == 3)
        stream.push_back({p[2], p[1], p[0]});
      else
        stream.push_back({p[2], p[1], p[0], p[3]});
    }
  }
  if (!options.rle) {
    for (const auto& px : stream) out.insert(out.end(), px.begin(), px.end());
    return out;
  }
  // Runs of equal pixels become repeat packets, everything else raw packets; packets run
  // across row ends, as the format allows.
  for (size_t i = 0; i < stream.size();) {
    // A packet's count takes 7 bits and is stored less one, hence the limit of 128. Five equal
    // pixels give the header byte 0x84 and one pixel.
    size_t run = 1;
    while (i + run < stream.size() && run < 128 && stream[i + run] == stream[i]) ++run;
    if (run >= 2) {
      out.push_back(uint8_t(0x80 | (run - 1)));
      out.insert(out.end(), stream[i].begin(), stream[i].end());
      i += run;
      continue;
    }
    size_t raw = 1;
    // Stops before a pixel that equals its successor, so that pair can start a repeat packet. For
    // A B C C the raw packet takes A and B (header 0x01), then C C follows as a repeat (0x81). The
    // image's last pixel has no successor and is taken in.
    while (i + raw < stream.size() && raw < 128 &&
           !(i + raw + 1 < stream.size() && stream[i + raw] == stream[i + raw + 1]))
      ++raw;
    out.push_back(uint8_t(raw - 1));
    for (size_t k = 0; k < raw; ++k) out.insert(out.end(), stream[i + k].begin(), stream[i + k].end());
    i += raw;
  }
  return out;
}

std::vector<uint8_t> WriteBmp(const Pixels& pixels, const BmpOptions& options) {
  CheckSize(pixels);
  const int ch = pixels.channels;
  if (ch != 3 && ch != 4) throw std::invalid_argument("BMP: 3 or 4 channels");
  // Four channels need the longer header, which has room for the channel masks. With the 14-byte
  // file header the pixels start at 122, otherwise at 54.
  const uint32_t headerSize = ch == 4 ? 108 : 40;
  // Rows are rounded up to a multiple of 4 bytes: 5 pixels of 3 channels are 15 bytes, stored as
  // 16.
  const uint32_t stride = (pixels.width * ch + 3) & ~3u;
  const uint32_t offset = 14 + headerSize;
  std::vector<uint8_t> out;
  out.push_back('B');
  out.push_back('M');
  Put32(out, offset + stride * pixels.height);
  Put32(out, 0);
  Put32(out, offset);
  Put32(out, headerSize);
  Put32(out, pixels.width);
  // A negative height marks rows stored from the top: 3 becomes 0xFFFFFFFD.
  Put32(out, options.topDown ? uint32_t(-int32_t(pixels.height)) : pixels.height);
  Put16(out, 1);
  Put16(out, uint32_t(ch * 8));
  Put32(out, ch == 4 ? 3 : 0);  // BI_BITFIELDS or BI_RGB
  Put32(out, stride * pixels.height);
  Put32(out, 2835);  // 72 dpi
  Put32(out, 2835);
  Put32(out, 0);
  Put32(out, 0);
  if (ch == 4) {
    // Masks for red, green, blue and alpha, matching the B G R A byte order of the little-endian
    // pixels below.
    Put32(out, 0x00FF0000);
    Put32(out, 0x0000FF00);
    Put32(out, 0x000000FF);
    Put32(out, 0xFF000000);
    Put32(out, 0x73524742);  // LCS_sRGB
    // The 40 bytes of common fields, 20 written just above and these 48 make up the 108 announced
    // in the header.
    out.resize(out.size() + 36 + 12, 0);  // end points and gamma
  }
  for (uint32_t r = 0; r < pixels.height; ++r) {
    const uint32_t y = options.topDown ? r : pixels.height - 1 - r;
    const size_t start = out.size();
    for (uint32_t x = 0; x < pixels.width; ++x) {
      const uint8_t* p = pixels.At(x, y);
      out.insert(out.end(), {p[2], p[1], p[0]});
      if (ch == 4) out.push_back(p[3]);
    }
    // Fills the row up to its stride with zeros; without this the next row would start too early.
    out.resize(start + stride, 0);
  }
  return out;
}

// Writes a DDS header for the format and appends data unchanged. The caller supplies data already
// in the stored layout, including every mip level that mipLevels announces.
std::vector<uint8_t> WriteDdsData(DdsFormat format, uint32_t width, uint32_t height,
                                  const std::vector<uint8_t>& data, uint32_t mipLevels) {
  constexpr uint32_t kCaps = 0x1, kHeight = 0x2, kWidth = 0x4, kPixelFormat = 0x1000, kMipMapCount = 0x20000;
  constexpr uint32_t kLinearSize = 0x80000, kPitch = 0x8;
  constexpr uint32_t kPfAlphaPixels = 0x1, kPfFourCC = 0x4, kPfRgb = 0x40, kPfLuminance = 0x20000;
  const bool blocks = format == DdsFormat::Dxt1 || format == DdsFormat::Dxt3 || format == DdsFormat::Dxt5;
  uint32_t pfFlags = 0, fourCC = 0, bits = 0, r = 0, g = 0, b = 0, a = 0, pitch = 0;
  switch (format) {
    case DdsFormat::Dxt1: fourCC = 0x31545844; break;  // "DXT1"
    case DdsFormat::Dxt3: fourCC = 0x33545844; break;
    case DdsFormat::Dxt5: fourCC = 0x35545844; break;
    // Adds only what alpha needs and shares the rest with X8R8G8B8, which is why the flags there
    // are added with |= rather than assigned.
    case DdsFormat::A8R8G8B8: a = 0xFF000000; pfFlags = kPfAlphaPixels; [[fallthrough]];
    case DdsFormat::X8R8G8B8:
      pfFlags |= kPfRgb;
      bits = 32;
      r = 0x00FF0000;
      g = 0x0000FF00;
      b = 0x000000FF;
      break;
    case DdsFormat::L8: pfFlags = kPfLuminance; bits = 8; r = 0xFF; break;
  }
  if (blocks) {
    pfFlags = kPfFourCC;
    // Blocks cover 4 x 4 pixels, and partly covered ones count in full: 5 x 3 needs 2 x 1 blocks,
    // so 16 bytes in DXT1 and 32 in the others. This is the size of the top level alone.
    pitch = ((width + 3) / 4) * ((height + 3) / 4) * (format == DdsFormat::Dxt1 ? 8 : 16);
  } else {
    pitch = width * (bits / 8);
  }
  std::vector<uint8_t> out = {'D', 'D', 'S', ' '};
  // The header's own size, not counting the 4 magic bytes before it. The two zero fills below are
  // sized so that the fields add up to it.
  Put32(out, 124);
  Put32(out, kCaps | kHeight | kWidth | kPixelFormat | (blocks ? kLinearSize : kPitch) |
                 (mipLevels > 1 ? kMipMapCount : 0));
  Put32(out, height);
  Put32(out, width);
  Put32(out, pitch);
  Put32(out, 0);  // depth
  Put32(out, mipLevels > 1 ? mipLevels : 0);
  out.resize(out.size() + 44, 0);
  Put32(out, 32);
  Put32(out, pfFlags);
  Put32(out, fourCC);
  Put32(out, bits);
  Put32(out, r);
  Put32(out, g);
  Put32(out, b);
  Put32(out, a);
  Put32(out, 0x1000 | (mipLevels > 1 ? 0x400008 : 0));  // DDSCAPS_TEXTURE (| COMPLEX | MIPMAP)
  out.resize(out.size() + 16, 0);                          // caps 2 to 4, reserved
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

// Stores the pixels as a single level: grey as one byte, anything else as four.
std::vector<uint8_t> WriteDds(const Pixels& pixels) {
  CheckSize(pixels);
  const int ch = pixels.channels;
  if (ch != 1 && ch != 3 && ch != 4) throw std::invalid_argument("DDS: 1, 3 or 4 channels");
  std::vector<uint8_t> data;
  for (uint32_t y = 0; y < pixels.height; ++y) {
    for (uint32_t x = 0; x < pixels.width; ++x) {
      const uint8_t* p = pixels.At(x, y);
      if (ch == 1)
        data.push_back(p[0]);
      else
        data.insert(data.end(), {p[2], p[1], p[0], uint8_t(ch == 4 ? p[3] : 0)});
    }
  }
  const DdsFormat f = ch == 1 ? DdsFormat::L8 : ch == 3 ? DdsFormat::X8R8G8B8 : DdsFormat::A8R8G8B8;
  return WriteDdsData(f, pixels.width, pixels.height, data);
}

}  // namespace imagewriter
