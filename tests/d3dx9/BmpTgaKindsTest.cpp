// BMP and TGA kinds written by other programs: files that ImageMagick writes at build time
// from the pixel lists in images/ (compared pixel for pixel with those lists), and files
// written here byte by byte from the formats' documentation, for the kinds ImageMagick does
// not write.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "ImageDecoder.h"

using d3dximage::DecodeImage;
using d3dximage::FileKind;
using d3dximage::Image;
using d3dximage::ImageInfo;
using d3dximage::PixelLayout;
using d3dximage::ReadImageInfo;

namespace {

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A pixel list in ImageMagick's text format: "x,y: (r,g,b)" or "(r,g,b,a)" lines after one
// header line; each pixel as 0xAARRGGBB (alpha 255 when the list has none).
struct PixelList {
  uint32_t width = 0, height = 0;
  std::vector<uint32_t> argb;
};

PixelList ReadPixelList(const std::string& path) {
  PixelList list;
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  if (std::sscanf(line.c_str(), "# ImageMagick pixel enumeration: %u,%u", &list.width, &list.height) != 2)
    return list;
  list.argb.assign(size_t(list.width) * list.height, 0);
  while (std::getline(in, line)) {
    unsigned x, y, r, g, b, a = 255;
    if (std::sscanf(line.c_str(), "%u,%u: (%u,%u,%u,%u)", &x, &y, &r, &g, &b, &a) < 5 || x >= list.width ||
        y >= list.height)
      continue;
    list.argb[size_t(y) * list.width + x] = (a << 24) | (r << 16) | (g << 8) | b;
  }
  return list;
}

uint32_t Argb(const Image& img, uint32_t x, uint32_t y) {
  const uint8_t* p = img.Row(y) + 4 * x;
  return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24);
}

uint32_t Le32At(const std::vector<uint8_t>& v, size_t at) {
  return v[at] | (v[at + 1] << 8) | (v[at + 2] << 16) | (uint32_t(v[at + 3]) << 24);
}
uint32_t Le16At(const std::vector<uint8_t>& v, size_t at) { return v[at] | (v[at + 1] << 8); }

struct FixtureCase {
  const char* file;
  const char* list;
  PixelLayout layout;
  // What the file must be, so that a change in what ImageMagick writes cannot empty the test:
  // BMP header size, bits per pixel and compression; TGA image type, pixel and map entry bits.
  uint32_t header, bits, compression;
};

const FixtureCase kFixtures[] = {
    {"bmp-1bit.bmp", "palette2", PixelLayout::XRGB8, 40, 1, 0},
    {"bmp-4bit.bmp", "palette5", PixelLayout::XRGB8, 40, 4, 0},
    {"bmp-8bit.bmp", "palette24", PixelLayout::XRGB8, 40, 8, 0},
    {"bmp-rle8.bmp", "palette5", PixelLayout::XRGB8, 40, 8, 1},
    {"bmp-os2-4bit.bmp", "palette5", PixelLayout::XRGB8, 12, 4, 0},
    {"bmp-os2-24bit.bmp", "palette24", PixelLayout::XRGB8, 12, 24, 0},
    {"bmp-rgb555.bmp", "rgb555", PixelLayout::XRGB8, 124, 16, 3},
    {"bmp-rgb565.bmp", "rgb565", PixelLayout::XRGB8, 124, 16, 3},
    {"bmp-argb1555.bmp", "argb1555", PixelLayout::ARGB8, 124, 16, 3},
    {"bmp-argb4444.bmp", "argb4444", PixelLayout::ARGB8, 124, 16, 3},
    {"bmp-v5-argb.bmp", "rgba", PixelLayout::ARGB8, 124, 32, 3},
    {"tga-mapped.tga", "palette5", PixelLayout::XRGB8, 1, 8, 24},
    {"tga-mapped-rle.tga", "palette5", PixelLayout::XRGB8, 9, 8, 24},
};

// What kind of file it is, read from its header as the format documents it.
void HeaderFields(const std::vector<uint8_t>& f, uint32_t* header, uint32_t* bits, uint32_t* compression) {
  if (f.size() >= 18 && f[0] == 'B' && f[1] == 'M') {
    *header = Le32At(f, 14);
    const bool core = *header == 12;
    *bits = Le16At(f, core ? 24 : 28);
    *compression = core ? 0 : Le32At(f, 30);
  } else if (f.size() >= 18) {
    *header = f[2], *bits = f[16], *compression = f[7];
  }
}

}  // namespace

TEST(BmpTgaKinds, FilesWrittenByImageMagickDecodeToTheirPixelLists) {
  for (const FixtureCase& c : kFixtures) {
    SCOPED_TRACE(c.file);
    const std::vector<uint8_t> file = ReadBytes(std::string(DEMO_IMAGE_FIXTURES) + "/" + c.file);
    const PixelList want = ReadPixelList(std::string(DEMO_IMAGE_LISTS) + "/" + c.list + ".txt");
    ASSERT_FALSE(file.empty());
    ASSERT_FALSE(want.argb.empty());
    uint32_t header = 0, bits = 0, compression = 0;
    HeaderFields(file, &header, &bits, &compression);
    EXPECT_EQ(header, c.header);
    EXPECT_EQ(bits, c.bits);
    EXPECT_EQ(compression, c.compression);

    ImageInfo info;
    ASSERT_TRUE(ReadImageInfo(file.data(), file.size(), &info));
    EXPECT_EQ(info.kind, c.file[0] == 'b' ? FileKind::Bmp : FileKind::Tga);
    EXPECT_EQ(info.layout, c.layout);
    Image img;
    ASSERT_TRUE(DecodeImage(file.data(), file.size(), &img));
    ASSERT_EQ(img.info.width, want.width);
    ASSERT_EQ(img.info.height, want.height);
    ASSERT_EQ(img.info.layout, c.layout);
    for (uint32_t y = 0; y < want.height; ++y)
      for (uint32_t x = 0; x < want.width; ++x)
        EXPECT_EQ(Argb(img, x, y), want.argb[y * want.width + x]) << std::hex << "at " << x << "," << y;
  }
}

namespace {

void Put16(std::vector<uint8_t>& v, uint32_t x) { v.insert(v.end(), {uint8_t(x), uint8_t(x >> 8)}); }
void Put32(std::vector<uint8_t>& v, uint32_t x) {
  v.insert(v.end(), {uint8_t(x), uint8_t(x >> 8), uint8_t(x >> 16), uint8_t(x >> 24)});
}

// A bitmap file: BITMAPFILEHEADER, a header of headerSize bytes (BITMAPINFOHEADER fields,
// then masks for V2 and longer headers, zeros after), extra (masks after a 40-byte header,
// then the colour table) and the pixel data.
std::vector<uint8_t> Bmp(uint32_t headerSize, int32_t w, int32_t h, uint16_t bits, uint32_t compression,
                         const std::vector<uint8_t>& extra, const std::vector<uint8_t>& pixels,
                         const std::vector<uint32_t>& headerMasks = {}, uint32_t colorsUsed = 0) {
  std::vector<uint8_t> v = {'B', 'M'};
  const uint32_t offset = 14 + headerSize + uint32_t(extra.size());
  Put32(v, offset + uint32_t(pixels.size()));
  Put32(v, 0);
  Put32(v, offset);
  Put32(v, headerSize);
  Put32(v, uint32_t(w));
  Put32(v, uint32_t(h));
  Put16(v, 1);
  Put16(v, bits);
  Put32(v, compression);
  Put32(v, uint32_t(pixels.size()));
  Put32(v, 2835);
  Put32(v, 2835);
  // The colour table's length: what extra holds, unless given.
  Put32(v, colorsUsed ? colorsUsed : bits <= 8 ? uint32_t(extra.size() / 4) : 0);
  Put32(v, 0);
  for (uint32_t m : headerMasks) Put32(v, m);
  v.resize(14 + headerSize, 0);
  v.insert(v.end(), extra.begin(), extra.end());
  v.insert(v.end(), pixels.begin(), pixels.end());
  return v;
}

// Colour table entries: blue, green, red, reserved.
std::vector<uint8_t> Table(std::initializer_list<uint32_t> rgb, uint8_t reserved = 0) {
  std::vector<uint8_t> t;
  for (uint32_t c : rgb) t.insert(t.end(), {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), reserved});
  return t;
}

struct HandCase {
  const char* name;
  std::vector<uint8_t> file;
  PixelLayout layout;
  uint32_t width, height;
  std::vector<uint32_t> argb;  // rows top first
};

constexpr uint32_t R = 0xFFFF0000, G = 0xFF00FF00, B = 0xFF0000FF, W = 0xFFFFFFFF, K = 0xFF000000;

std::vector<HandCase> BmpHandCases() {
  // A colour table of black, red, green, blue, white; the fourth byte of each entry is set,
  // and must not read as alpha.
  const std::vector<uint8_t> table = Table({0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF}, 0x7F);
  std::vector<HandCase> cases;
  // RLE4, 5 by 3, bottom row first: a run of 5 alternating red/green; end of line; absolute
  // mode of 3 indices (blue, white, red; an odd count, padded to a word); end of line; a
  // delta of 2 right, 0 up; a run of 9 blues, clipped at the row's end; end of bitmap.
  cases.push_back({"RLE4 runs, absolute, delta, clipped run",
                   Bmp(40, 5, 3, 4, 2, table,
                       {5, 0x12, 0, 0, 0, 3, 0x34, 0x10, 0, 0, 0, 2, 2, 0, 9, 0x33, 0, 1}),
                   PixelLayout::XRGB8, 5, 3,
                   {K, K, B, B, B,  //
                    B, W, R, K, K,  //
                    R, G, R, G, R}});
  // RLE8, 4 by 2: a run of 2 whites, then end of bitmap: every other pixel is black.
  cases.push_back({"RLE8 ended early", Bmp(40, 4, 2, 8, 1, table, {2, 4, 0, 1}), PixelLayout::XRGB8, 4, 2,
                   {K, K, K, K, W, W, K, K}});
  // 1 bit, top-down, 10 by 2: bits 1 0 1 1 0 0 0 0 1 1 / 0 ..., rows padded to 4 bytes.
  cases.push_back({"1 bit top-down", Bmp(40, 10, -2, 1, 0, Table({0x0000FF, 0xFF0000}), {0xB0, 0xC0, 0, 0, 0x00, 0x40, 0, 0}),
                   PixelLayout::XRGB8, 10, 2,
                   {R, B, R, R, B, B, B, B, R, R,  //
                    B, B, B, B, B, B, B, B, B, R}});
  // 8 bits, indices past the two-entry table (colours used 2) read black.
  cases.push_back({"8 bits, index past the table", Bmp(40, 3, 1, 8, 0, Table({0xFF0000, 0x00FF00}), {1, 0, 200, 0}, {}, 2),
                   PixelLayout::XRGB8, 3, 1, {G, R, K}});
  // 32 bits without masks: the fourth byte is unused (no alpha), whatever it holds.
  cases.push_back({"32 bits, fourth byte unused", Bmp(40, 2, 1, 32, 0, {}, {0x10, 0x20, 0x30, 0x40, 0xFF, 0, 0, 0}),
                   PixelLayout::XRGB8, 2, 1, {0xFF302010, B}});
  // 16 bits, no masks: 5-5-5.
  cases.push_back({"16 bits 5-5-5", Bmp(40, 3, 1, 16, 0, {}, {0x00, 0x7C, 0xE0, 0x03, 0xFF, 0x7F, 0, 0}),
                   PixelLayout::XRGB8, 3, 1, {R, G, W}});
  // 16 bits with 5-6-5 masks after a 40-byte header.
  std::vector<uint8_t> masks565;
  for (uint32_t m : {0xF800u, 0x07E0u, 0x001Fu}) Put32(masks565, m);
  cases.push_back({"16 bits 5-6-5 masks after the header",
                   Bmp(40, 3, 1, 16, 3, masks565, {0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00, 0, 0}), PixelLayout::XRGB8, 3, 1,
                   {R, G, B}});
  // A V4 header (108 bytes) with masks in A B G R byte order and alpha.
  cases.push_back({"V4 header, 32 bits, masks A B G R",
                   Bmp(108, 2, 1, 32, 3, {}, {0x11, 0x22, 0x33, 0x44, 0xFF, 0x00, 0x00, 0x80},
                       {0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000}),
                   PixelLayout::ARGB8, 2, 1, {0x44112233, 0x80FF0000}});
  // A V3 header (56 bytes): masks and alpha mask inside the header, 16 bits 4-4-4-4.
  cases.push_back({"V3 header, 16 bits 4-4-4-4",
                   Bmp(56, 2, 1, 16, 3, {}, {0x0F, 0xF0, 0xF0, 0x0F}, {0x0F00, 0x00F0, 0x000F, 0xF000}),
                   PixelLayout::ARGB8, 2, 1, {0xFF0000FF, 0x00FFFF00}});
  return cases;
}

std::vector<uint8_t> Tga(uint8_t type, uint16_t w, uint16_t h, uint8_t depth, uint8_t descriptor,
                         const std::vector<uint8_t>& data, uint8_t mapType = 0, uint16_t mapFirst = 0,
                         uint16_t mapLength = 0, uint8_t mapBits = 0, const std::vector<uint8_t>& map = {}) {
  std::vector<uint8_t> v = {0, mapType, type};
  Put16(v, mapFirst);
  Put16(v, mapLength);
  v.push_back(mapBits);
  Put32(v, 0);  // origin
  Put16(v, w);
  Put16(v, h);
  v.insert(v.end(), {depth, descriptor});
  v.insert(v.end(), map.begin(), map.end());
  v.insert(v.end(), data.begin(), data.end());
  return v;
}

std::vector<HandCase> TgaHandCases() {
  std::vector<HandCase> cases;
  // 16-bit colour, top-down (descriptor bit 5): red, green, blue, white as 1-5-5-5 words.
  const std::vector<uint8_t> rgbw = {0x00, 0x7C, 0xE0, 0x83, 0x1F, 0x00, 0xFF, 0xFF};
  cases.push_back({"type 2, 16 bits, one alpha bit", Tga(2, 4, 1, 16, 0x21, rgbw), PixelLayout::ARGB8, 4, 1,
                   {0x00FF0000, G, 0x000000FF, W}});
  cases.push_back({"type 2, 16 bits, no alpha bits", Tga(2, 4, 1, 16, 0x20, rgbw), PixelLayout::XRGB8, 4, 1,
                   {R, G, B, W}});
  cases.push_back({"type 2, 15 bits", Tga(2, 4, 1, 15, 0x20, rgbw), PixelLayout::XRGB8, 4, 1, {R, G, B, W}});
  // Grey and alpha, 2 by 2, bottom-up: (grey, alpha) pairs.
  const std::vector<uint8_t> greyAlpha = {10, 255, 20, 128, 30, 0, 40, 64};
  cases.push_back({"type 3, 16-bit grey and alpha", Tga(3, 2, 2, 16, 0x08, greyAlpha), PixelLayout::ARGB8, 2, 2,
                   {0x001E1E1E, 0x40282828, 0xFF0A0A0A, 0x80141414}});
  // The same as RLE: a repeat packet of 2, then a raw packet of 2.
  cases.push_back({"type 11, 16-bit grey and alpha",
                   Tga(11, 2, 2, 16, 0x28, {0x81, 50, 200, 0x01, 60, 100, 70, 0}), PixelLayout::ARGB8, 2, 2,
                   {0xC8323232, 0xC8323232, 0x643C3C3C, 0x00464646}});
  // Colour-mapped with 16-bit indices into a map that starts at entry 256, of 16-bit entries
  // with an alpha bit: index 256 red (opaque), 257 green (transparent); 3 lies outside.
  cases.push_back({"type 1, 16-bit indices, map from entry 256",
                   Tga(1, 3, 1, 16, 0x21, {0x01, 0x01, 0x00, 0x01, 0x03, 0x00}, 1, 256, 2, 16,
                       {0x00, 0xFC, 0xE0, 0x03}),
                   PixelLayout::ARGB8, 3, 1, {0x0000FF00, 0xFFFF0000, 0x00000000}});
  // Colour-mapped RLE with a 32-bit map.
  cases.push_back({"type 9, 32-bit map", Tga(9, 3, 1, 8, 0x28, {0x82, 1}, 1, 0, 2, 32, {1, 2, 3, 4, 5, 6, 7, 0x80}),
                   PixelLayout::ARGB8, 3, 1, {0x80070605, 0x80070605, 0x80070605}});
  // RLE 24-bit, 3 by 1, whose last repeat packet (of 4) runs one pixel past the end, and
  // whose last raw packet claims 3 pixels of which 1 is left (and present).
  cases.push_back({"type 10, repeat packet past the last pixel",
                   Tga(10, 3, 1, 24, 0x20, {0x00, 0, 0, 255, 0x83, 0, 255, 0}), PixelLayout::XRGB8, 3, 1, {R, G, G}});
  cases.push_back({"type 10, raw packet past the last pixel",
                   Tga(10, 3, 1, 24, 0x20, {0x81, 0, 0, 255, 0x02, 255, 0, 0}), PixelLayout::XRGB8, 3, 1, {R, R, B}});
  return cases;
}

}  // namespace

TEST(BmpTgaKinds, FilesWrittenByHandFromTheFormatsDocumentation) {
  std::vector<HandCase> cases = BmpHandCases();
  for (HandCase& c : TgaHandCases()) cases.push_back(std::move(c));
  for (const HandCase& c : cases) {
    SCOPED_TRACE(c.name);
    ImageInfo info;
    ASSERT_TRUE(ReadImageInfo(c.file.data(), c.file.size(), &info));
    EXPECT_EQ(info.layout, c.layout);
    Image img;
    ASSERT_TRUE(DecodeImage(c.file.data(), c.file.size(), &img));
    ASSERT_EQ(img.info.width, c.width);
    ASSERT_EQ(img.info.height, c.height);
    ASSERT_EQ(img.info.layout, c.layout);
    for (uint32_t y = 0; y < c.height; ++y)
      for (uint32_t x = 0; x < c.width; ++x)
        EXPECT_EQ(Argb(img, x, y), c.argb[y * c.width + x]) << std::hex << "at " << x << "," << y;
  }
}

TEST(BmpTgaKinds, DamagedAndHostileFilesAreRefusedOrStayInBounds) {
  const std::vector<uint8_t> table = Table({0, 0xFF0000});
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
  } refused[] = {
      {"RLE8 data ending mid-image", Bmp(40, 4, 2, 8, 1, table, {2, 1, 0, 0, 2})},
      {"RLE8 absolute run past the data", Bmp(40, 4, 2, 8, 1, table, {0, 4, 1, 1})},
      {"RLE top-down", Bmp(40, 4, -2, 8, 1, table, {0, 1})},
      {"RLE4 with 8 bits", Bmp(40, 4, 1, 8, 2, table, {0, 1})},
      {"RLE8 claiming more pixels than its bytes can code", Bmp(40, 16384, 1024, 8, 1, table, {0, 1})},
      {"colour table past the end", Bmp(40, 1, 1, 8, 0, {}, {0, 0, 0, 0}, {}, 256)},
      {"1-bit row data one byte short", Bmp(40, 9, 2, 1, 0, table, {0, 0, 0, 0, 0})},
      {"overlapping masks", Bmp(56, 1, 1, 16, 3, {}, {0, 0}, {0xF800, 0x0FE0, 0x001F, 0})},
      {"mask bits not contiguous", Bmp(56, 1, 1, 16, 3, {}, {0, 0}, {0xF801, 0x07E0, 0x001E, 0})},
      {"16-bit mask wider than the pixel", Bmp(56, 1, 1, 16, 3, {}, {0, 0}, {0xF0000, 0x07E0, 0x001F, 0})},
      {"24 bits with masks", Bmp(56, 1, 1, 24, 3, {}, {0, 0, 0}, {0xFF0000, 0xFF00, 0xFF, 0})},
      {"OS/2 2.x Huffman", Bmp(64, 1, 1, 1, 3, table, {0, 0, 0, 0})},
      {"header shorter than BITMAPINFOHEADER", Bmp(20, 1, 1, 24, 0, {}, {0, 0, 0})},
      {"TGA colour-mapped without a map", Tga(1, 1, 1, 8, 0, {0})},
      {"TGA colour-mapped, map past the end", Tga(1, 1, 1, 8, 0, {0}, 1, 0, 2, 24, {0, 0, 0})},
      {"TGA colour-mapped, 24-bit indices", Tga(1, 1, 1, 24, 0, {0, 0, 0}, 1, 0, 1, 24, {0, 0, 0})},
      {"TGA colour-mapped, 8-bit map entries", Tga(1, 1, 1, 8, 0, {0}, 1, 0, 1, 8, {0})},
      {"TGA grey of 24 bits", Tga(3, 1, 1, 24, 0, {0, 0, 0})},
      {"TGA RLE packet data past the end", Tga(10, 3, 1, 24, 0, {0x02, 1, 2, 3, 4, 5})},
  };
  for (const Case& c : refused) {
    Image img;
    EXPECT_FALSE(DecodeImage(c.file.data(), c.file.size(), &img)) << c.name;
  }
  // Every cut of every file decodes to a consistent image or is refused; an exact-size copy
  // lets the sanitizers see any read past the end.
  std::vector<std::vector<uint8_t>> files;
  for (const FixtureCase& c : kFixtures) files.push_back(ReadBytes(std::string(DEMO_IMAGE_FIXTURES) + "/" + c.file));
  for (const HandCase& c : BmpHandCases()) files.push_back(c.file);
  for (const HandCase& c : TgaHandCases()) files.push_back(c.file);
  for (const std::vector<uint8_t>& file : files)
    for (size_t len = 0; len <= file.size(); ++len) {
      const std::vector<uint8_t> cut(file.begin(), file.begin() + len);
      Image img;
      if (DecodeImage(cut.data(), cut.size(), &img)) {
        EXPECT_EQ(img.pixels.size(), img.Pitch() * img.info.height);
      }
      for (size_t i = 0; i < len; i += 3) {
        std::vector<uint8_t> bad = cut;
        bad[i] ^= 0xA5;
        if (DecodeImage(bad.data(), bad.size(), &img)) {
          EXPECT_EQ(img.pixels.size(), img.Pitch() * img.info.height);
        }
      }
    }
}
