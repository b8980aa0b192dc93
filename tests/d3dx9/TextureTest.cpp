/*
 * Tests how D3DX9 reads image files from memory and turns them into surfaces and textures on an
 * offscreen device. Pictures with computable texels are built as raw pixels, encoded by the image
 * writer and passed to the D3DX loaders as byte buffers, so no files on disk are needed. The tests
 * then check the reported file information and the created resource's size, format and level
 * count, and lock levels to compare stored texels or compressed blocks. The fixture owns the
 * device, while each test unlocks and releases the resources it creates before the device goes.
 */
#include <gtest/gtest.h>

#include <cstring>

#include <OffscreenDevice.h>
#include <d3dx9.h>

#include "ImageDecoder.h"
#include "ImageWriter.h"

using imagewriter::Pixels;

namespace {

class D3DXTexture : public ::testing::Test {
 protected:
  // A failed ASSERT here makes gtest skip the test body but still run TearDown, which is why
  // TearDown checks the pointer before releasing.
  void SetUp() override { ASSERT_TRUE(SUCCEEDED(CreateOffscreenDevice9(64, 64, &device_))); }
  void TearDown() override {
    if (device_) device_->Release();
  }
  IDirect3DDevice9* device_ = nullptr;
};

// A w by h RGBA picture: red grows left to right, green top to bottom, blue constant, alpha
// 0x80 in the left half.
Pixels Gradient(uint32_t w, uint32_t h) {
  // Both sides must be at least 2, because the ramps divide by w - 1 and h - 1. That divisor makes
  // the last column and row reach exactly 255: with w = 30, x = 14 gives 14 * 255 / 29 = 123 and x
  // = 29 gives 255.
  Pixels p(w, h, 4);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* px = p.At(x, y);
      px[0] = uint8_t(x * 255 / (w - 1));
      px[1] = uint8_t(y * 255 / (h - 1));
      px[2] = 77;
      px[3] = x < w / 2 ? 0x80 : 0xFF;
    }
  return p;
}

// Fills each channel with the same byte, so a four-channel picture also gets v as its alpha.
Pixels Flat(uint32_t w, uint32_t h, int channels, uint8_t v) {
  Pixels p(w, h, channels);
  std::memset(p.data.data(), v, p.data.size());
  return p;
}

// Counts the levels from side down to 1, halving and rounding down: 16, 8, 4, 2, 1 makes 5. For a
// texture pass the longer side, since the shorter one reaches 1 earlier and stays there.
uint32_t FullChainOf(uint32_t side) {
  uint32_t levels = 1;
  while (side > 1) side >>= 1, ++levels;
  return levels;
}

// Suits formats of four bytes per texel only. Rows are found through Pitch, which may exceed the
// row's own bytes, and the little-endian read yields 0xAARRGGBB. memcpy avoids reading the bytes
// through a pointer of another type.
uint32_t Texel(const D3DLOCKED_RECT& r, uint32_t x, uint32_t y) {
  uint32_t v;
  std::memcpy(&v, static_cast<const uint8_t*>(r.pBits) + size_t(r.Pitch) * y + 4 * x, 4);
  return v;
}

}  // namespace

TEST_F(D3DXTexture, ImageInfoReportsFileSizeFormatAndKind) {
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    UINT width, height;
    D3DFORMAT format;
    D3DXIMAGE_FILEFORMAT kind;
    // Defaults to 1 so that only the mipmapped DDS row states a count. That row's 24 bytes are
    // three DXT1 blocks of 8, because the 4, 2 and 1 texel levels each occupy a whole block.
    UINT levels = 1;
  } cases[] = {
      {"PNG RGBA", imagewriter::WritePng(Gradient(300, 200)), 300, 200, D3DFMT_A8R8G8B8, D3DXIFF_PNG},
      {"PNG grey", imagewriter::WritePng(Flat(7, 3, 1, 9)), 7, 3, D3DFMT_L8, D3DXIFF_PNG},
      {"JPEG colour", imagewriter::WriteJpeg(Flat(20, 10, 3, 50)), 20, 10, D3DFMT_X8R8G8B8, D3DXIFF_JPG},
      {"TGA 32", imagewriter::WriteTga(Flat(5, 6, 4, 1)), 5, 6, D3DFMT_A8R8G8B8, D3DXIFF_TGA},
      {"BMP 24", imagewriter::WriteBmp(Flat(5, 6, 3, 1)), 5, 6, D3DFMT_X8R8G8B8, D3DXIFF_BMP},
      {"DDS L8", imagewriter::WriteDds(Flat(5, 6, 1, 1)), 5, 6, D3DFMT_L8, D3DXIFF_DDS},
      {"DDS DXT1 with three levels",
       imagewriter::WriteDdsData(imagewriter::DdsFormat::Dxt1, 4, 4, std::vector<uint8_t>(24, 0), 3), 4, 4,
       D3DFMT_DXT1, D3DXIFF_DDS, 3},
  };
  for (const Case& c : cases) {
    D3DXIMAGE_INFO info{};
    ASSERT_EQ(D3DXGetImageInfoFromFileInMemory(c.file.data(), UINT(c.file.size()), &info), D3D_OK) << c.name;
    EXPECT_EQ(info.Width, c.width) << c.name;
    EXPECT_EQ(info.Height, c.height) << c.name;
    EXPECT_EQ(info.Format, c.format) << c.name;
    EXPECT_EQ(info.ImageFileFormat, c.kind) << c.name;
    EXPECT_EQ(info.Depth, 1u);
    EXPECT_EQ(info.MipLevels, c.levels) << c.name;
    EXPECT_EQ(info.ResourceType, D3DRTYPE_TEXTURE);
  }
  const char junk[] = "GIF89a, which is not supported";
  D3DXIMAGE_INFO info{};
  EXPECT_TRUE(FAILED(D3DXGetImageInfoFromFileInMemory(junk, sizeof junk, &info)));
}

TEST_F(D3DXTexture, LoadSurfaceDecodesIntoASystemMemorySurface) {
  const Pixels src = Gradient(30, 20);
  const std::vector<uint8_t> png = imagewriter::WritePng(src);
  struct Case {
    D3DFORMAT format;
    // X8R8G8B8 has no alpha, so the picture's 0x80 is expected to be stored as 0xFF there.
    uint32_t alphaOfLeftTexel;
  } cases[] = {{D3DFMT_A8R8G8B8, 0x80}, {D3DFMT_X8R8G8B8, 0xFF}};
  for (const Case& c : cases) {
    IDirect3DSurface9* surface = nullptr;
    ASSERT_EQ(device_->CreateOffscreenPlainSurface(30, 20, c.format, D3DPOOL_SYSTEMMEM, &surface, nullptr), D3D_OK);
    D3DXIMAGE_INFO info{};
    // The surface has the picture's own 30 by 20 size and null rectangles select the whole of
    // both, so nothing is stretched and the texels can be compared exactly.
    ASSERT_EQ(D3DXLoadSurfaceFromFileInMemory(surface, nullptr, nullptr, png.data(), UINT(png.size()), nullptr,
                                              D3DX_DEFAULT, 0, &info),
              D3D_OK);
    EXPECT_EQ(info.Width, 30u);
    D3DLOCKED_RECT r{};
    ASSERT_EQ(surface->LockRect(&r, nullptr, D3DLOCK_READONLY), D3D_OK);
    // Columns 14 and 15 lie on either side of the alpha step at half the width; the other samples
    // include the outer edges, where a row or pitch mistake shows.
    for (uint32_t y : {0u, 7u, 19u})
      for (uint32_t x : {0u, 14u, 15u, 29u}) {
        const uint8_t* p = src.At(x, y);
        const uint32_t a = x < 15 ? c.alphaOfLeftTexel : 0xFF;
        EXPECT_EQ(Texel(r, x, y), (a << 24) | (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2])
            << x << "," << y;
      }
    surface->UnlockRect();

    // A corrupt file fails and leaves the surface as it was.
    std::vector<uint8_t> bad(png.begin(), png.begin() + png.size() / 2);
    // Half of the PNG keeps a valid header, so the failure has to come from the pixel data, after
    // the size and format can already be read.
    EXPECT_TRUE(FAILED(D3DXLoadSurfaceFromFileInMemory(surface, nullptr, nullptr, bad.data(), UINT(bad.size()),
                                                       nullptr, D3DX_DEFAULT, 0, nullptr)));
    ASSERT_EQ(surface->LockRect(&r, nullptr, D3DLOCK_READONLY), D3D_OK);
    // The bottom-right texel has red and green 255 and blue 77 = 0x4D. Alpha is masked off so one
    // constant serves both formats.
    EXPECT_EQ(Texel(r, 29, 19) & 0xFFFFFF, 0xFFFF4Du);
    surface->UnlockRect();
    surface->Release();
  }
}

TEST_F(D3DXTexture, FileTextureGetsPowerOfTwoSizeAndFullMipChain) {
  const std::vector<uint8_t> png = imagewriter::WritePng(Gradient(300, 200));
  IDirect3DTexture9* tex = nullptr;
  D3DXIMAGE_INFO info{};
  // Zero width and height take the file's size rounded up to powers of two, 300 to 512 and 200 to
  // 256. Zero levels asks for the full chain, and the unknown format for the file's own.
  ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(device_, png.data(), UINT(png.size()), 0, 0, 0, 0, D3DFMT_UNKNOWN,
                                                D3DPOOL_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0, &info, nullptr, &tex),
            D3D_OK);
  EXPECT_EQ(info.Width, 300u);
  ASSERT_EQ(tex->GetLevelCount(), 10u);
  for (UINT l = 0; l < 10; ++l) {
    D3DSURFACE_DESC d{};
    ASSERT_EQ(tex->GetLevelDesc(l, &d), D3D_OK);
    // Without the max the height would shift to 0 at level 9, since 256 >> 9 is 0, while a level
    // is at least one texel high.
    EXPECT_EQ(d.Width, std::max(1u, 512u >> l)) << l;
    EXPECT_EQ(d.Height, std::max(1u, 256u >> l)) << l;
    EXPECT_EQ(d.Format, D3DFMT_A8R8G8B8);
  }
  // Stretched, not padded: the corners keep the picture's corners, the middle its middle.
  D3DLOCKED_RECT r{};
  ASSERT_EQ(tex->LockRect(0, &r, nullptr, D3DLOCK_READONLY), D3D_OK);
  EXPECT_EQ(Texel(r, 0, 0), 0x8000004Du);
  EXPECT_EQ(Texel(r, 511, 255), 0xFFFFFF4Du);
  // Red there is about 0.75 * 255 = 191 and green about 0.5 * 255 = 128. Had the picture been
  // padded instead, column 384 would lie beyond its 300 columns.
  const uint32_t mid = Texel(r, 384, 128);  // 3/4 across, half way down
  EXPECT_NEAR(int((mid >> 16) & 0xFF), 191, 2);
  EXPECT_NEAR(int((mid >> 8) & 0xFF), 128, 2);
  tex->UnlockRect(0);
  // The 1 by 1 level is the mean of the whole picture.
  ASSERT_EQ(tex->LockRect(9, &r, nullptr, D3DLOCK_READONLY), D3D_OK);
  const uint32_t last = Texel(r, 0, 0);
  // Half the picture has alpha 128 and half 255, so the mean is about 191. Blue is the same
  // everywhere, so averaging must keep it at exactly 77.
  EXPECT_NEAR(int(last >> 24), (0x80 + 0xFF) / 2, 2);
  EXPECT_NEAR(int((last >> 16) & 0xFF), 128, 3);
  EXPECT_EQ(last & 0xFF, 77u);
  tex->UnlockRect(9);
  tex->Release();
}

TEST_F(D3DXTexture, CompressedAndConvertedTextures) {
  // A flat grey-blue 64 by 32 picture without alpha, asked for as DXT5.
  Pixels flat(64, 32, 3);
  for (uint32_t i = 0; i < 64 * 32; ++i) flat.data[i * 3] = 40, flat.data[i * 3 + 1] = 80, flat.data[i * 3 + 2] = 160;
  const std::vector<uint8_t> jpg = imagewriter::WriteJpeg(flat);
  IDirect3DTexture9* tex = nullptr;
  ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(device_, jpg.data(), UINT(jpg.size()), 0, 0, 0, 0, D3DFMT_DXT5,
                                                D3DPOOL_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr, &tex),
            D3D_OK);
  EXPECT_EQ(tex->GetLevelCount(), 7u);
  D3DSURFACE_DESC d{};
  tex->GetLevelDesc(0, &d);
  EXPECT_EQ(d.Format, D3DFMT_DXT5);
  D3DLOCKED_RECT r{};
  ASSERT_EQ(tex->LockRect(0, &r, nullptr, D3DLOCK_READONLY), D3D_OK);
  // A DXT5 block has 16 bytes: the two alpha end points come first, and the colour end points
  // start at byte 8 as little-endian 5:6:5 values.
  const auto* block = static_cast<const uint8_t*>(r.pBits);
  EXPECT_EQ(block[0], 255);  // opaque: both alpha end points 255
  EXPECT_EQ(block[1], 255);
  const uint16_t c0 = uint16_t(block[8] | (block[9] << 8));
  // Each field is scaled back to 0..255 before comparing. The tolerance of 10 absorbs both the
  // JPEG loss and the 5 or 6 bit rounding: 160 becomes 19 of 31, which scales back to 156.
  EXPECT_NEAR(((c0 >> 11) & 31) * 255 / 31, 40, 10);
  EXPECT_NEAR(((c0 >> 5) & 63) * 255 / 63, 80, 10);
  EXPECT_NEAR((c0 & 31) * 255 / 31, 160, 10);
  tex->UnlockRect(0);
  tex->Release();

  // A grey file asked for as X8R8G8B8, one level, its own size.
  const std::vector<uint8_t> grey = imagewriter::WritePng(Flat(3, 5, 1, 0x42));
  // The NONPOW2 constants keep the file's 3 by 5 size, where zeros would round it up to 4 by 8.
  ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(device_, grey.data(), UINT(grey.size()), D3DX_DEFAULT_NONPOW2,
                                                D3DX_DEFAULT_NONPOW2, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED,
                                                D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr, &tex),
            D3D_OK);
  tex->GetLevelDesc(0, &d);
  EXPECT_EQ(d.Width, 3u);
  EXPECT_EQ(d.Height, 5u);
  EXPECT_EQ(tex->GetLevelCount(), 1u);
  ASSERT_EQ(tex->LockRect(0, &r, nullptr, D3DLOCK_READONLY), D3D_OK);
  EXPECT_EQ(Texel(r, 2, 4), 0xFF424242u);
  tex->UnlockRect(0);
  tex->Release();

  // Bad data: a negative result and no texture.
  IDirect3DTexture9* none = nullptr;
  // A PNG's signature and header chunk take 33 bytes, so 30 bytes end inside the header's
  // checksum.
  const std::vector<uint8_t> cut(grey.begin(), grey.begin() + 30);
  EXPECT_TRUE(FAILED(D3DXCreateTextureFromFileInMemoryEx(device_, cut.data(), UINT(cut.size()), 0, 0, 0, 0,
                                                         D3DFMT_UNKNOWN, D3DPOOL_DEFAULT, D3DX_DEFAULT,
                                                         D3DX_DEFAULT, 0, nullptr, nullptr, &none)));
  EXPECT_EQ(none, nullptr);
}

TEST_F(D3DXTexture, BlockCompressedFilesMakeDxt5Textures) {
  // A 6 by 4 DXT3 file: red with alpha 0x88 everywhere; asked for in the file's own format.
  std::vector<uint8_t> data(32, 0x88);
  // Both colour end points become 0xF800, pure red in 5:6:5, stored low byte first. The 8 bytes
  // before them are left at 0x88, explicit 4-bit alphas of 8, which expand to 8 * 17 = 0x88. Six
  // texels across need two blocks, at offsets 0 and 16.
  for (size_t b : {0, 16}) data[b + 8] = data[b + 10] = 0x00, data[b + 9] = data[b + 11] = 0xF8;
  for (size_t b : {0, 16}) data[b + 12] = data[b + 13] = data[b + 14] = data[b + 15] = 0;
  const std::vector<uint8_t> dds = imagewriter::WriteDdsData(imagewriter::DdsFormat::Dxt3, 6, 4, data);
  IDirect3DTexture9* tex = nullptr;
  D3DXIMAGE_INFO info{};
  ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(device_, dds.data(), UINT(dds.size()), 0, 0, 0, 0, D3DFMT_UNKNOWN,
                                                D3DPOOL_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0, &info, nullptr, &tex),
            D3D_OK);
  // The information describes the file, so it says DXT3 even though the texture made from it is
  // checked below to be DXT5.
  EXPECT_EQ(info.Format, D3DFMT_DXT3);
  ASSERT_EQ(tex->GetLevelCount(), 4u);  // 8 by 4, 4 by 2, 2 by 1, 1 by 1
  D3DSURFACE_DESC d{};
  tex->GetLevelDesc(0, &d);
  EXPECT_EQ(d.Width, 8u);
  EXPECT_EQ(d.Height, 4u);
  EXPECT_EQ(d.Format, D3DFMT_DXT5);
  D3DLOCKED_RECT r{};
  ASSERT_EQ(tex->LockRect(0, &r, nullptr, D3DLOCK_READONLY), D3D_OK);
  const auto* b = static_cast<const uint8_t*>(r.pBits);
  EXPECT_EQ(b[0], 0x88);  // alpha end point
  EXPECT_EQ(b[8] | (b[9] << 8), 0xF800);  // colour end point: pure red
  tex->UnlockRect(0);
  tex->Release();
}

// A file wider than the device allows is reduced to the device's maximum texture size, the
// information still giving the file's size.
TEST_F(D3DXTexture, SizeAboveTheDeviceMaximumIsReduced) {
  D3DCAPS9 caps{};
  ASSERT_EQ(device_->GetDeviceCaps(&caps), D3D_OK);
  // Widened to 64 bits so that doubling a large device limit cannot wrap round before it is
  // compared with the decoder's limit.
  const uint64_t wide = uint64_t(caps.MaxTextureWidth) * 2;
  if (caps.MaxTextureWidth == 0 || wide > d3dximage::kMaxImageSide)
    GTEST_SKIP() << "no file can be wider than this device's maximum of " << caps.MaxTextureWidth;
  const std::vector<uint8_t> png = imagewriter::WritePng(Flat(uint32_t(wide), 3, 1, 0x30));
  IDirect3DTexture9* tex = nullptr;
  D3DXIMAGE_INFO info{};
  ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(device_, png.data(), UINT(png.size()), 0, 0, 0, 0, D3DFMT_UNKNOWN,
                                                D3DPOOL_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0, &info, nullptr, &tex),
            D3D_OK);
  EXPECT_EQ(info.Width, wide);
  D3DSURFACE_DESC d{};
  tex->GetLevelDesc(0, &d);
  EXPECT_EQ(d.Width, caps.MaxTextureWidth);
  EXPECT_EQ(d.Height, 4u);
  // The width is the longer side, so it alone sets the chain: a maximum of 4096 would give 13
  // levels.
  EXPECT_EQ(tex->GetLevelCount(), FullChainOf(caps.MaxTextureWidth));
  D3DLOCKED_RECT r{};
  ASSERT_EQ(tex->LockRect(0, &r, nullptr, D3DLOCK_READONLY), D3D_OK);
  // The one-channel file gives an L8 texture of one byte per texel, so the column is added without
  // a factor. This is the last texel of the last row, reached only if the stretch from 3 to 4 rows
  // fills the whole level.
  EXPECT_EQ(static_cast<const uint8_t*>(r.pBits)[size_t(r.Pitch) * 3 + caps.MaxTextureWidth - 1], 0x30);
  tex->UnlockRect(0);
  tex->Release();
}

TEST_F(D3DXTexture, EmptyCubeTexture) {
  IDirect3DCubeTexture9* cube = nullptr;
  ASSERT_EQ(D3DXCreateCubeTexture(device_, 256, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &cube), D3D_OK);
  EXPECT_EQ(cube->GetLevelCount(), 1u);
  D3DSURFACE_DESC d{};
  ASSERT_EQ(cube->GetLevelDesc(0, &d), D3D_OK);
  EXPECT_EQ(d.Width, 256u);
  EXPECT_EQ(d.Height, 256u);
  EXPECT_EQ(d.Format, D3DFMT_X8R8G8B8);
  D3DLOCKED_RECT r{};
  ASSERT_EQ(cube->LockRect(D3DCUBEMAP_FACE_NEGATIVE_Z, 0, &r, nullptr, 0), D3D_OK);
  // The pitch may be padded, so only the minimum of four bytes for each of 256 texels is required.
  EXPECT_GE(r.Pitch, 256 * 4);
  cube->UnlockRect(D3DCUBEMAP_FACE_NEGATIVE_Z, 0);
  cube->Release();
  // A level count of 0 asks for the full chain, unlike the 1 above: 16, 8, 4, 2, 1.
  ASSERT_EQ(D3DXCreateCubeTexture(device_, 16, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube), D3D_OK);
  EXPECT_EQ(cube->GetLevelCount(), 5u);
  cube->Release();
}
