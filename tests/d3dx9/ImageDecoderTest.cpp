/*
 * Checks DecodeImage and ReadImageInfo against PNG, TGA, BMP, DDS and JPEG files built in memory.
 * A test either has the imagewriter functions encode a small known picture or puts the bytes
 * together by hand, then compares what is decoded with values derived from the source, not from
 * the decoder. LosslessCases feeds three of the tests: exact pixels, truncation and single damaged
 * bytes. The helpers ahead of the last test forge headers whose sizes or formats have to be
 * refused.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <functional>
#include <string>

#include "ImageDecoder.h"
#include "ImageWriter.h"

using d3dximage::DecodeImage;
using d3dximage::FileKind;
using d3dximage::Image;
using d3dximage::ImageInfo;
using d3dximage::PixelLayout;
using d3dximage::ReadImageInfo;
using imagewriter::Pixels;

namespace {

// A 5 by 3 picture with a different value in every channel of every pixel, except a run of
// four equal pixels in row 1 (so RLE writers make a repeat packet). Width 5 makes 24-bit BMP
// rows need padding.
Pixels Pattern(int channels) {
  // Outside the run the values go up by 8 per pixel and 40 per row, and c adds at most 3, so no
  // two channels share a value and a swapped channel, column or row shows up. The highest is 10 +
  // 80 + 32 + 3 = 125, well below the run's 200 and within a byte.
  Pixels p(5, 3, channels);
  for (uint32_t y = 0; y < p.height; ++y)
    for (uint32_t x = 0; x < p.width; ++x)
      for (int c = 0; c < channels; ++c) {
        const bool run = y == 1 && x < 4;
        p.At(x, y)[c] = uint8_t(run ? 200 + c : 10 + 40 * y + 8 * x + c);
      }
  return p;
}

// The bytes a decoder must deliver for source pixel p (channels grey / grey+alpha / RGB / RGBA).
std::vector<uint8_t> Expected(const uint8_t* p, int channels, PixelLayout layout) {
  // Reads only the first channel, so L8 may be paired with grey sources only; for an RGB source
  // this would be just its red.
  if (layout == PixelLayout::L8) return {p[0]};
  // Sources without an alpha channel count as opaque.
  uint8_t r, g, b, a = 255;
  if (channels <= 2) {
    r = g = b = p[0];
    if (channels == 2) a = p[1];
  } else {
    r = p[0], g = p[1], b = p[2];
    if (channels == 4) a = p[3];
  }
  // Decoded pixels lie in memory as B, G, R, A, the reverse of the layout's name. For XRGB8 the
  // unused fourth byte has to be 255 whatever the source holds.
  return {b, g, r, layout == PixelLayout::XRGB8 ? uint8_t(255) : a};
}

// A failed ASSERT leaves only this helper, so the calling test goes on with its next case. The
// size checks come first because the loop reads through Row() and would otherwise run past a
// buffer that is too short.
void ExpectPixelsExact(const Image& img, const Pixels& src, const std::string& what) {
  ASSERT_EQ(img.info.width, src.width) << what;
  ASSERT_EQ(img.info.height, src.height) << what;
  const uint32_t bpp = d3dximage::BytesPerPixel(img.info.layout);
  ASSERT_EQ(img.pixels.size(), size_t(src.width) * src.height * bpp) << what;
  for (uint32_t y = 0; y < src.height; ++y)
    for (uint32_t x = 0; x < src.width; ++x) {
      // The wanted bytes follow the layout the decoder reported, so callers check that layout
      // separately.
      const std::vector<uint8_t> want = Expected(src.At(x, y), src.channels, img.info.layout);
      const std::vector<uint8_t> got(img.Row(y) + x * bpp, img.Row(y) + (x + 1) * bpp);
      ASSERT_EQ(got, want) << what << " at " << x << "," << y;
    }
}

// One file to build and what it must decode to. The picture itself is not stored: tests call
// Pattern(channels) again, so channels has to match the count that make uses.
struct FileCase {
  const char* name;
  std::function<std::vector<uint8_t>()> make;
  int channels;  // of the source pattern
  FileKind kind;
  PixelLayout layout;
};

std::vector<FileCase> LosslessCases() {
  using namespace imagewriter;
  // These helpers return a generator, not the file, so bytes are made only when a test calls
  // make(). Capturing by value is needed: ch and o are parameters of the outer lambda and are gone
  // by the time the inner one runs.
  auto png = [](int ch, PngOptions o) { return [=] { return WritePng(Pattern(ch), o); }; };
  auto tga = [](int ch, TgaOptions o) { return [=] { return WriteTga(Pattern(ch), o); }; };
  auto bmp = [](int ch, BmpOptions o) { return [=] { return WriteBmp(Pattern(ch), o); }; };
  auto dds = [](int ch) { return [=] { return WriteDds(Pattern(ch)); }; };
  // All three PNG variants are compared with the same 8-bit pattern. With sixteenBit, the writer's
  // widening and the decoder's narrowing therefore have to give back the exact byte.
  PngOptions sixteen, palette, interlaced;
  sixteen.sixteenBit = true;
  palette.palette = true;
  interlaced.interlaced = true;
  TgaOptions top, rle, rleTop;
  top.topDown = true;
  rle.rle = true;
  rleTop.rle = rleTop.topDown = true;
  BmpOptions bmpTop;
  bmpTop.topDown = true;
  // The layout follows the channels: grey alone gives L8, colour without alpha XRGB8, and anything
  // with alpha ARGB8, grey with alpha included. The truncation test recognises names that start
  // with "BMP 24", so keep that prefix for padded bitmaps.
  return {
      {"PNG RGBA", png(4, {}), 4, FileKind::Png, PixelLayout::ARGB8},
      {"PNG RGB", png(3, {}), 3, FileKind::Png, PixelLayout::XRGB8},
      {"PNG grey", png(1, {}), 1, FileKind::Png, PixelLayout::L8},
      {"PNG grey and alpha", png(2, {}), 2, FileKind::Png, PixelLayout::ARGB8},
      {"PNG palette", png(3, palette), 3, FileKind::Png, PixelLayout::XRGB8},
      {"PNG palette with transparency", png(4, palette), 4, FileKind::Png, PixelLayout::ARGB8},
      {"PNG RGB 16 bits", png(3, sixteen), 3, FileKind::Png, PixelLayout::XRGB8},
      {"PNG RGBA 16 bits", png(4, sixteen), 4, FileKind::Png, PixelLayout::ARGB8},
      {"PNG grey 16 bits", png(1, sixteen), 1, FileKind::Png, PixelLayout::L8},
      {"PNG interlaced", png(4, interlaced), 4, FileKind::Png, PixelLayout::ARGB8},
      {"TGA 24 bottom-up", tga(3, {}), 3, FileKind::Tga, PixelLayout::XRGB8},
      {"TGA 24 top-down", tga(3, top), 3, FileKind::Tga, PixelLayout::XRGB8},
      {"TGA 32", tga(4, {}), 4, FileKind::Tga, PixelLayout::ARGB8},
      {"TGA grey", tga(1, top), 1, FileKind::Tga, PixelLayout::L8},
      {"TGA RLE 24", tga(3, rle), 3, FileKind::Tga, PixelLayout::XRGB8},
      {"TGA RLE 32 top-down", tga(4, rleTop), 4, FileKind::Tga, PixelLayout::ARGB8},
      {"TGA RLE grey", tga(1, rle), 1, FileKind::Tga, PixelLayout::L8},
      {"BMP 24 bottom-up", bmp(3, {}), 3, FileKind::Bmp, PixelLayout::XRGB8},
      {"BMP 24 top-down", bmp(3, bmpTop), 3, FileKind::Bmp, PixelLayout::XRGB8},
      {"BMP 32 with alpha", bmp(4, {}), 4, FileKind::Bmp, PixelLayout::ARGB8},
      {"DDS A8R8G8B8", dds(4), 4, FileKind::Dds, PixelLayout::ARGB8},
      {"DDS X8R8G8B8", dds(3), 3, FileKind::Dds, PixelLayout::XRGB8},
      {"DDS L8", dds(1), 1, FileKind::Dds, PixelLayout::L8},
  };
}

}  // namespace

// Runs both entry points on the same bytes: the header-only answer has to agree with what the full
// decode then delivers.
TEST(ImageDecoder, EachKindAndColourTypeToItsLayoutAndPixels) {
  for (const FileCase& c : LosslessCases()) {
    const std::vector<uint8_t> file = c.make();
    ImageInfo info;
    ASSERT_TRUE(ReadImageInfo(file.data(), file.size(), &info)) << c.name;
    EXPECT_EQ(info.kind, c.kind) << c.name;
    EXPECT_EQ(info.layout, c.layout) << c.name;
    EXPECT_EQ(info.width, 5u) << c.name;
    EXPECT_EQ(info.height, 3u) << c.name;
    Image img;
    ASSERT_TRUE(DecodeImage(file.data(), file.size(), &img)) << c.name;
    EXPECT_EQ(img.info.layout, c.layout) << c.name;
    ExpectPixelsExact(img, Pattern(c.channels), c.name);
  }
}

// JPEG is lossy, so this test stays out of LosslessCases and compares a few pixels within a
// tolerance. The colour changes at x = 8, exactly on a block edge, which keeps each 8x8 block
// flat.
TEST(ImageDecoder, JpegGreyAndColour) {
  // Flat 8x8 blocks survive compression almost exactly.
  Pixels colour(16, 8, 3), grey(16, 8, 1);
  for (uint32_t y = 0; y < 8; ++y)
    for (uint32_t x = 0; x < 16; ++x) {
      uint8_t* c = colour.At(x, y);
      c[0] = x < 8 ? 200 : 20;
      c[1] = x < 8 ? 40 : 220;
      c[2] = x < 8 ? 90 : 128;
      grey.At(x, y)[0] = x < 8 ? 30 : 230;
    }
  // src points at the local pictures above, which outlive the table.
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    const Pixels* src;
    PixelLayout layout;
  } cases[] = {
      {"baseline colour", imagewriter::WriteJpeg(colour), &colour, PixelLayout::XRGB8},
      {"progressive colour", imagewriter::WriteJpeg(colour, 95, true), &colour, PixelLayout::XRGB8},
      {"grey", imagewriter::WriteJpeg(grey), &grey, PixelLayout::L8},
  };
  for (const Case& c : cases) {
    Image img;
    ASSERT_TRUE(DecodeImage(c.file.data(), c.file.size(), &img)) << c.name;
    EXPECT_EQ(img.info.kind, FileKind::Jpg);
    // Has to be an ASSERT: the byte offsets below are computed from c.layout and would be wrong
    // for any other layout.
    ASSERT_EQ(img.info.layout, c.layout) << c.name;
    ASSERT_EQ(img.info.width, 16u);
    ASSERT_EQ(img.info.height, 8u);
    const uint32_t bpp = d3dximage::BytesPerPixel(c.layout);
    // Two columns from each half, none of them next to the colour change at x = 8, where the
    // halves could bleed into each other.
    for (uint32_t x : {0u, 3u, 12u, 15u}) {
      const std::vector<uint8_t> want = Expected(c.src->At(x, 4), c.src->channels, c.layout);
      // At x = 3 a colour case wants 90, 40, 200, 255 in B, G, R, X order, each within 4.
      for (uint32_t k = 0; k < bpp; ++k)
        EXPECT_NEAR(img.Row(4)[x * bpp + k], want[k], 4) << c.name << " pixel " << x << " byte " << k;
    }
  }
}

// Written byte by byte so that the skipped fields and the origin bits are tested without relying
// on the writer. Pixel data starts at byte 18 + 3 + 2 * 3 = 27; a decoder that skips too little
// picks up letters or nines instead of 1 to 4.
TEST(ImageDecoder, TgaDescriptorAndHeaderFieldsByHand) {
  // 2 by 2, 24 bits, with a 3-byte ID field and a 2-entry colour map to skip.
  std::vector<uint8_t> tga = {3, 1, 2, 0, 0, 2, 0, 24, 0, 0, 0, 0, 2, 0, 2, 0, 24, 0};
  tga.insert(tga.end(), {'a', 'b', 'c', 9, 9, 9, 9, 9, 9});
  // File pixels B G R: row 0 = (1 2), row 1 = (3 4).
  tga.insert(tga.end(), {1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4});
  // Each file pixel has the same value in B, G and R, so one byte identifies it. With 0x10, file
  // row (1 2) is the bottom one and is mirrored to (2 1), and the top becomes (4 3): hence 4, 3,
  // 2.
  struct Case {
    uint8_t descriptor;
    uint8_t topLeft, topRight, bottomLeft;
  } cases[] = {
      {0x00, 3, 4, 1},  // bottom-up, left to right
      {0x20, 1, 2, 3},  // top-down
      {0x10, 4, 3, 2},  // bottom-up, right to left
      {0x30, 2, 1, 4},  // top-down, right to left
  };
  for (const Case& c : cases) {
    // Byte 17 is the last of the header, the image descriptor; bit 0x20 means top-down and bit
    // 0x10 right to left.
    tga[17] = c.descriptor;
    Image img;
    ASSERT_TRUE(DecodeImage(tga.data(), tga.size(), &img)) << int(c.descriptor);
    EXPECT_EQ(img.info.layout, PixelLayout::XRGB8);
    EXPECT_EQ(img.Row(0)[0], c.topLeft) << int(c.descriptor);
    // Byte 4 is the blue of the second pixel, since 24-bit input is widened to four bytes a pixel.
    EXPECT_EQ(img.Row(0)[4], c.topRight) << int(c.descriptor);
    EXPECT_EQ(img.Row(1)[0], c.bottomLeft) << int(c.descriptor);
    EXPECT_EQ(img.Row(1)[3], 0xFF);
  }
}

namespace {

// Colour end points whose thirds and halves are whole numbers in every channel: red 0xF800
// expands to (255, 0, 0), blue 0x001F to (0, 0, 255).
constexpr uint8_t kRedThenBlue[4] = {0x00, 0xF8, 0x1F, 0x00};
// Swapping the ends makes c0 = 0x001F smaller than c1 = 0xF800, and that order is what selects
// three-colour mode in DXT1.
constexpr uint8_t kBlueThenRed[4] = {0x1F, 0x00, 0x00, 0xF8};

// A colour block whose 16 texels use the indices 0, 1, 2, 3, 0, 1, 2, 3, ... row by row.
std::vector<uint8_t> ColourBlock(const uint8_t ends[4]) {
  // The ends are two little-endian 565 words, c0 and then c1.
  std::vector<uint8_t> b(ends, ends + 4);
  b.insert(b.end(), {0xE4, 0xE4, 0xE4, 0xE4});  // 0b11100100: texels 0..3 = 0, 1, 2, 3
  return b;
}

// 0xAARRGGBB of texel (x, y) of a decoded ARGB8 image.
uint32_t Argb(const Image& img, uint32_t x, uint32_t y) {
  const uint8_t* p = img.Row(y) + 4 * x;
  // The alpha byte is cast before the shift because it would otherwise be promoted to int, where
  // 255 << 24 does not fit.
  return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24);
}

}  // namespace

// Expected colours and alphas are worked out from the block formats. A third of 255 is 85 (0x55)
// and two thirds 170 (0xAA), while the half-way mix of 127.5 has to round up to 0x80.
TEST(ImageDecoder, DdsBlocksByHand) {
  using imagewriter::DdsFormat;
  using imagewriter::WriteDdsData;
  // Four-colour mode: red, blue, 2/3 red + 1/3 blue, 1/3 red + 2/3 blue, all opaque.
  const uint32_t four[4] = {0xFFFF0000, 0xFF0000FF, 0xFFAA0055, 0xFF5500AA};
  // DXT1 with c0 <= c1: blue, red, the half-way mix, transparent black.
  const uint32_t three[4] = {0xFF0000FF, 0xFFFF0000, 0xFF800080, 0x00000000};

  // The low nibble comes first, so 0x10 holds alpha 0 for texel 0 and 1 for texel 1. A 4-bit value
  // n widens to n * 17, which takes 15 to 255.
  std::vector<uint8_t> dxt3 = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE};  // alpha 0, 1, ... 15
  // In DXT3 and DXT5 the eight alpha bytes come before the eight colour bytes, hence the append.
  const std::vector<uint8_t> colour = ColourBlock(kRedThenBlue);
  dxt3.insert(dxt3.end(), colour.begin(), colour.end());
  // DXT5 end points 255 and 0 (eight-value mode); indices 0, 1, ..., 7, 0, 1, ... (3 bits each).
  std::vector<uint8_t> dxt5 = {255, 0, 0x88, 0xC6, 0xFA, 0x88, 0xC6, 0xFA};
  // 0x88, 0xC6, 0xFA read as a little-endian 24-bit number are 0xFAC688, whose 3-bit groups from
  // the low end are 0 to 7. The three bytes appear twice to cover 16 texels.
  dxt5.insert(dxt5.end(), colour.begin(), colour.end());
  // End points 0 and 255 (six-value mode, then 0 and 255).
  std::vector<uint8_t> dxt5six = dxt5;
  // Only the end points change; a first end no greater than the second is what selects six-value
  // mode.
  dxt5six[0] = 0, dxt5six[1] = 255;
  // Steps of sevenths rounded to nearest: 255 * 6 / 7 = 218.57 gives 219 and 255 * 5 / 7 = 182.14
  // gives 182. The six-value table needs no rounding, as 255 / 5 = 51.
  const uint8_t eight[8] = {255, 0, 219, 182, 146, 109, 73, 36};
  const uint8_t six[8] = {0, 255, 51, 102, 153, 204, 0, 255};

  struct Case {
    const char* name;
    DdsFormat format;
    uint32_t fourCC;
    std::vector<uint8_t> block;
    const uint32_t* colours;                   // 0xAARRGGBB by colour index
    // Takes the texel's number in its block, 0 to 15, because DXT3 and DXT5 store alpha apart from
    // the colour index.
    std::function<int(int texel)> alpha;       // -1: the colour's own alpha
  } cases[] = {
      {"DXT1 four colours", DdsFormat::Dxt1, 0x31545844, ColourBlock(kRedThenBlue), four, [](int) { return -1; }},
      {"DXT1 three colours and transparent", DdsFormat::Dxt1, 0x31545844, ColourBlock(kBlueThenRed), three,
       [](int) { return -1; }},
      {"DXT3", DdsFormat::Dxt3, 0x33545844, dxt3, four, [](int t) { return t * 17; }},
      {"DXT5 eight alphas", DdsFormat::Dxt5, 0x35545844, dxt5, four, [&](int t) { return int(eight[t % 8]); }},
      {"DXT5 six alphas, 0 and 255", DdsFormat::Dxt5, 0x35545844, dxt5six, four,
       [&](int t) { return int(six[t % 8]); }},
  };
  for (const Case& c : cases) {
    // 5 by 3: two blocks side by side, the second and the bottom row cut by the image's edge.
    std::vector<uint8_t> data = c.block;
    // Both blocks are the same, so column 4 of the image has to repeat column 0.
    data.insert(data.end(), c.block.begin(), c.block.end());
    const std::vector<uint8_t> file = WriteDdsData(c.format, 5, 3, data);
    Image img;
    ASSERT_TRUE(DecodeImage(file.data(), file.size(), &img)) << c.name;
    EXPECT_EQ(img.info.kind, FileKind::Dds);
    EXPECT_EQ(img.info.layout, PixelLayout::ARGB8);
    EXPECT_EQ(img.info.fourCC, c.fourCC) << c.name;
    ASSERT_EQ(img.info.width, 5u);
    ASSERT_EQ(img.info.height, 3u);
    for (uint32_t y = 0; y < 3; ++y)
      for (uint32_t x = 0; x < 5; ++x) {
        // Texel number within the block: pixel (4, 2) is column 0 of the second block, so t = 8,
        // and DXT3 wants alpha 8 * 17 = 136 there.
        const int t = int(4 * y + x % 4);
        uint32_t want = c.colours[x % 4];
        const int a = c.alpha(t);
        // Replaces the table's alpha; for -1 it stays, which keeps index 3 of three-colour DXT1
        // fully transparent.
        if (a >= 0) want = (want & 0xFFFFFF) | (uint32_t(a) << 24);
        EXPECT_EQ(Argb(img, x, y), want) << c.name << " at " << x << "," << y;
      }
    // One byte short of the two blocks.
    const std::vector<uint8_t> cut(file.begin(), file.end() - 1);
    EXPECT_FALSE(DecodeImage(cut.data(), cut.size(), &img)) << c.name;
  }
}

// Cuts every sample file to each shorter length, from nothing up to one byte less than it needs,
// and expects a refusal each time, even where only trailing bytes are lost.
TEST(ImageDecoder, TruncatedFilesAreRefusedAtEveryLength) {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
  for (const FileCase& c : LosslessCases()) files.emplace_back(c.name, c.make());
  files.emplace_back("JPEG", imagewriter::WriteJpeg(Pattern(3)));
  files.emplace_back("progressive JPEG", imagewriter::WriteJpeg(Pattern(3), 90, true));
  // A 5 by 3 DXT5 image takes two blocks of 16 bytes, so these 32 bytes hold no surplus that could
  // be cut without harm.
  files.emplace_back("DDS DXT5", imagewriter::WriteDdsData(imagewriter::DdsFormat::Dxt5, 5, 3,
                                                           std::vector<uint8_t>(32, 0x5A)));
  for (const auto& [name, file] : files) {
    // The padding of a bitmap's last row may be missing: its pixels are all there.
    const size_t complete = name.rfind("BMP 24", 0) == 0 ? file.size() - 1 : file.size();
    // A 24-bit row of 5 pixels has 15 bytes and one of padding, so for those bitmaps the length
    // file.size() - 1 is left out. The rfind call with position 0 is a prefix test. At len 0 the
    // vector is empty and data() may be null.
    for (size_t len = 0; len < complete; ++len) {
      // A copy of exactly len bytes, so that reading past it is caught by the sanitizers.
      std::vector<uint8_t> cut(file.begin(), file.begin() + len);
      Image img;
      EXPECT_FALSE(DecodeImage(cut.data(), cut.size(), &img)) << name << " cut to " << len;
    }
  }
}

// Damages one byte at a time. Decoding may succeed or fail, as many changes only alter a pixel;
// what counts is that it returns and that a reported success comes with a buffer of the right
// size.
TEST(ImageDecoder, CorruptBytesNeverCrash) {
  std::vector<std::vector<uint8_t>> files;
  for (const FileCase& c : LosslessCases()) files.push_back(c.make());
  files.push_back(imagewriter::WriteJpeg(Pattern(3)));
  files.push_back(imagewriter::WriteJpeg(Pattern(1), 90, true));
  // The 32 bytes are exactly two DXT3 or DXT5 blocks but twice what DXT1 needs, so that file also
  // carries surplus data.
  for (auto f : {imagewriter::DdsFormat::Dxt1, imagewriter::DdsFormat::Dxt3, imagewriter::DdsFormat::Dxt5})
    files.push_back(imagewriter::WriteDdsData(f, 5, 3, std::vector<uint8_t>(32, 0xA5)));
  for (const auto& file : files)
    for (size_t i = 0; i < file.size(); ++i)
      for (uint8_t flip : {0x01, 0x80, 0xFF}) {
        // A fresh copy for each flip, so damage never adds up. The masks change the lowest bit,
        // the highest bit and the whole byte.
        std::vector<uint8_t> bad = file;
        bad[i] ^= flip;
        Image img;
        if (DecodeImage(bad.data(), bad.size(), &img)) {
          // Callers walk the rows by pitch and height, so after a success the buffer has to match
          // both, even if the damage changed the size in the header.
          EXPECT_EQ(img.pixels.size(), img.Pitch() * img.info.height);
        }
      }
  // A damaged PNG chunk fails its checksum.
  std::vector<uint8_t> png = imagewriter::WritePng(Pattern(4));
  // IEND takes the last 12 bytes and the checksum of IDAT the 4 before them, so 20 from the end
  // falls on the chunk's data.
  png[png.size() - 20] ^= 0x55;  // inside IDAT
  Image img;
  EXPECT_FALSE(DecodeImage(png.data(), png.size(), &img));
  const uint8_t junk[] = "not an image at all";
  EXPECT_FALSE(DecodeImage(junk, sizeof junk, &img));
  EXPECT_FALSE(DecodeImage(junk, 0, &img));
}

namespace {

// Most significant byte first, as PNG stores its numbers: 13 becomes 0, 0, 0, 13. The counter has
// to be signed, since the loop ends when it reaches -8.
void PutBe32(std::vector<uint8_t>& v, uint32_t x) {
  for (int s = 24; s >= 0; s -= 8) v.push_back(uint8_t(x >> s));
}

// A PNG signature and an IHDR chunk (with a valid checksum) claiming the given size.
std::vector<uint8_t> PngHeader(uint32_t w, uint32_t h, uint8_t colorType) {
  std::vector<uint8_t> v = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // Type and data are gathered apart from the length because a PNG checksum covers those two but
  // not the length field.
  std::vector<uint8_t> chunk = {'I', 'H', 'D', 'R'};
  PutBe32(chunk, w);
  PutBe32(chunk, h);
  // Bit depth 8, the colour type, then compression, filter and interlace methods, all 0.
  chunk.insert(chunk.end(), {8, colorType, 0, 0, 0});
  // The length counts the data alone, 4 + 4 + 5 bytes, without the type.
  PutBe32(v, 13);
  v.insert(v.end(), chunk.begin(), chunk.end());
  PutBe32(v, uint32_t(crc32(0, chunk.data(), uInt(chunk.size()))));
  // An empty IDAT and IEND, so that only the size can make the header fail.
  for (const char* name : {"IDAT", "IEND"}) {
    std::vector<uint8_t> c(name, name + 4);
    PutBe32(v, 0);
    v.insert(v.end(), c.begin(), c.end());
    PutBe32(v, uint32_t(crc32(0, c.data(), 4)));
  }
  return v;
}

// A 32-bit, bottom-up TGA with 8 alpha bits and no ID or colour map, followed by dataBytes zeros.
// Sizes are stored in 16 bits, so w and h must not exceed 65535.
std::vector<uint8_t> TgaHeader(uint32_t w, uint32_t h, uint8_t type, size_t dataBytes) {
  std::vector<uint8_t> v = {0, 0, type, 0, 0, 0, 0, 0, 0, 0, 0, 0, uint8_t(w), uint8_t(w >> 8),
                            uint8_t(h), uint8_t(h >> 8), 32, 8};
  v.resize(v.size() + dataBytes, 0);
  return v;
}

// Overwrites the width and height fields of a valid 5 by 3 bitmap at bytes 18 and 22. The pixel
// data stays at three rows of 16 bytes, so a larger size claims more than the file holds.
std::vector<uint8_t> BmpWithSize(int32_t w, int32_t h) {
  std::vector<uint8_t> v = imagewriter::WriteBmp(Pattern(3));
  std::memcpy(&v[18], &w, 4);
  std::memcpy(&v[22], &h, 4);
  return v;
}

// A DDS file made by the writer with one 32-bit header field (at its offset in the file)
// replaced.
std::vector<uint8_t> DdsWith(imagewriter::DdsFormat format, uint32_t w, uint32_t h, size_t dataBytes,
                             size_t offset = 0, uint32_t value = 0) {
  std::vector<uint8_t> v = imagewriter::WriteDdsData(format, w, h, std::vector<uint8_t>(dataBytes, 0));
  // Offset 0 stands for "change nothing", so the first field of the file cannot be replaced this
  // way.
  if (offset) std::memcpy(&v[offset], &value, 4);
  return v;
}

// Finds the baseline frame header, marker FF C0, and overwrites its size. After the marker come
// two length bytes and one of precision, then height before width, both big-endian. The search
// relies on WriteJpeg making a baseline file by default; if no marker is found, the file comes
// back unchanged.
std::vector<uint8_t> JpegWithSize(uint16_t w, uint16_t h) {
  std::vector<uint8_t> v = imagewriter::WriteJpeg(Pattern(3));
  // Written as i + 9 < size, not i < size - 9, which would wrap around for a short vector.
  for (size_t i = 0; i + 9 < v.size(); ++i)
    if (v[i] == 0xFF && v[i + 1] == 0xC0) {
      v[i + 5] = uint8_t(h >> 8), v[i + 6] = uint8_t(h);
      v[i + 7] = uint8_t(w >> 8), v[i + 8] = uint8_t(w);
      break;
    }
  return v;
}

}  // namespace

// Covers the limits themselves, then files that break them or that claim more data than they hold.
TEST(ImageDecoder, HostileSizesAreRefusedBeforeDecoding) {
  using Dds = imagewriter::DdsFormat;
  EXPECT_TRUE(d3dximage::ImageSizeAllowed(16384, 4096, PixelLayout::ARGB8));  // exactly 256 MB
  EXPECT_FALSE(d3dximage::ImageSizeAllowed(16384, 4097, PixelLayout::ARGB8));
  // Both sides at their limit and again exactly 256 MB, this time at one byte a pixel. The next
  // check goes one past the side limit with a tiny area, so only the side can fail.
  EXPECT_TRUE(d3dximage::ImageSizeAllowed(16384, 16384, PixelLayout::L8));
  EXPECT_FALSE(d3dximage::ImageSizeAllowed(16385, 1, PixelLayout::L8));
  EXPECT_FALSE(d3dximage::ImageSizeAllowed(0, 5, PixelLayout::L8));

  // Sizes are picked to hit one rule or one overflow. 16384 square at 4 bytes is 1 GB though both
  // sides are allowed; 0xFFFFFFFF + 3 wraps in 32 bits when rounding up to blocks; INT32_MIN has
  // no positive counterpart.
  struct Case {
    const char* name;
    // Data lengths are chosen as well: 100 bytes of 32-bit RLE hold 20 packets of at most 128
    // pixels, 2560 and not the million claimed. The cube map gets 48 bytes, enough for six DXT1
    // faces, so a lack of data cannot be the reason for refusing it.
    std::vector<uint8_t> file;
    // What ReadImageInfo must return; DecodeImage has to fail in every case. The one true entry
    // has an allowed size but an empty IDAT, so only the full decode can notice.
    bool infoOk;
  } cases[] = {
      {"PNG 8192 square grey: header fine", PngHeader(8192, 8192, 0), true},
      {"PNG wider than 16384", PngHeader(16385, 1, 0), false},
      {"PNG of 1 GB", PngHeader(16384, 16384, 6), false},
      {"PNG of 2^31 - 1 square", PngHeader(0x7FFFFFFF, 0x7FFFFFFF, 6), false},
      {"TGA 65535 square", TgaHeader(65535, 65535, 2, 64), false},
      {"TGA raw data missing", TgaHeader(100, 100, 2, 100 * 100 * 4 - 1), false},
      {"TGA RLE claiming more than its bytes can hold", TgaHeader(1000, 1000, 10, 100), false},
      {"BMP wider than 16384", BmpWithSize(16385, 1), false},
      {"BMP rows past the end", BmpWithSize(5, 4), false},
      {"BMP of the most negative height", BmpWithSize(5, INT32_MIN), false},
      {"BMP of negative width", BmpWithSize(-5, 3), false},
      {"JPEG 65535 square", JpegWithSize(65535, 65535), false},
      {"JPEG of zero height", JpegWithSize(5, 0), false},
      {"DDS DXT1 one block short", DdsWith(Dds::Dxt1, 8, 4, 8), false},
      {"DDS DXT5 wider than 16384", DdsWith(Dds::Dxt5, 16388, 4, 64), false},
      {"DDS DXT5 of 2^32 - 1 square", DdsWith(Dds::Dxt5, 0xFFFFFFFF, 0xFFFFFFFF, 64), false},
      {"DDS A8R8G8B8 of 1 GB", DdsWith(Dds::A8R8G8B8, 16384, 16384, 64), false},
      {"DDS of zero width", DdsWith(Dds::A8R8G8B8, 0, 4, 64), false},
      {"DDS L8 rows past the end", DdsWith(Dds::L8, 5, 3, 14), false},
      {"DDS of a wrong header size", DdsWith(Dds::Dxt1, 4, 4, 8, 4, 100), false},
      {"DDS of a wrong pixel-format size", DdsWith(Dds::Dxt1, 4, 4, 8, 76, 33), false},
      {"DDS of an unknown FOURCC", DdsWith(Dds::Dxt1, 4, 4, 8, 84, 0x32545844), false},  // "DXT2"
      {"DDS DX10 header", DdsWith(Dds::Dxt1, 4, 4, 64, 84, 0x30315844), false},
      {"DDS cube map", DdsWith(Dds::Dxt1, 4, 4, 48, 112, 0xFE00), false},
      {"DDS volume", DdsWith(Dds::Dxt1, 4, 4, 48, 112, 0x200000), false},
      {"DDS 16-bit RGB", DdsWith(Dds::X8R8G8B8, 4, 4, 64, 88, 16), false},
      {"DDS red mask not on a byte", DdsWith(Dds::X8R8G8B8, 4, 4, 64, 92, 0x00FF8000), false},
      {"DDS without a blue mask", DdsWith(Dds::X8R8G8B8, 4, 4, 64, 100, 0), false},
  };
  for (const Case& c : cases) {
    ImageInfo info;
    EXPECT_EQ(ReadImageInfo(c.file.data(), c.file.size(), &info), c.infoOk) << c.name;
    Image img;
    EXPECT_FALSE(DecodeImage(c.file.data(), c.file.size(), &img)) << c.name;
  }
}
