// The D3DX image-file and texture functions of d3dx9tex.h, on the decoders and filters of
// ImageDecoder.h and ImageFilter.h and the device's lockable surfaces and textures.
#include <algorithm>
#include <cstring>

#include "ImageDecoder.h"
#include "ImageFilter.h"
#include "d3dx9tex.h"

using d3dximage::FileKind;
using d3dximage::Image;
using d3dximage::ImageInfo;
using d3dximage::PixelLayout;

namespace {

D3DFORMAT FormatOf(PixelLayout layout) {
  switch (layout) {
    case PixelLayout::ARGB8: return D3DFMT_A8R8G8B8;
    case PixelLayout::XRGB8: return D3DFMT_X8R8G8B8;
    case PixelLayout::L8: return D3DFMT_L8;
  }
  return D3DFMT_UNKNOWN;
}

// On false `*layout` is left as it was, so a caller must not read it unless it set a value first.
bool LayoutOf(D3DFORMAT format, PixelLayout* layout) {
  switch (format) {
    case D3DFMT_A8R8G8B8: *layout = PixelLayout::ARGB8; return true;
    case D3DFMT_X8R8G8B8: *layout = PixelLayout::XRGB8; return true;
    case D3DFMT_L8: *layout = PixelLayout::L8; return true;
    default: return false;
  }
}

void FillInfo(const ImageInfo& in, D3DXIMAGE_INFO* out) {
  if (!out) return;
  out->Width = in.width;
  out->Height = in.height;
  out->Depth = 1;
  out->MipLevels = in.fileLevels;
  // A block-compressed file reports its four-character code, which is also the D3DFORMAT value,
  // rather than the layout its pixels were decoded to.
  out->Format = in.fourCC ? D3DFORMAT(in.fourCC) : FormatOf(in.layout);
  out->ResourceType = D3DRTYPE_TEXTURE;
  switch (in.kind) {
    case FileKind::Bmp: out->ImageFileFormat = D3DXIFF_BMP; break;
    case FileKind::Jpg: out->ImageFileFormat = D3DXIFF_JPG; break;
    case FileKind::Tga: out->ImageFileFormat = D3DXIFF_TGA; break;
    case FileKind::Png: out->ImageFileFormat = D3DXIFF_PNG; break;
    case FileKind::Dds: out->ImageFileFormat = D3DXIFF_DDS; break;
  }
}

// Transparent black for every pixel whose A8R8G8B8 value is the key (0: no key).
void ApplyColorKey(Image* img, D3DCOLOR key) {
  if (key == 0) return;
  // The comparison below needs four bytes per pixel. This can change the image's layout, so both
  // loaders convert to their target layout after keying.
  if (img->info.layout != PixelLayout::ARGB8) *img = d3dximage::ConvertLayout(*img, PixelLayout::ARGB8);
  for (size_t i = 0; i + 4 <= img->pixels.size(); i += 4) {
    uint8_t* p = &img->pixels[i];
    // Bytes lie in memory as B, G, R, A: FF 00 00 FF reads as 0xFF0000FF, opaque blue. Alpha takes
    // part in the match, so a key of 0x000000FF would not hit that pixel.
    const D3DCOLOR v = p[0] | (p[1] << 8) | (p[2] << 16) | (D3DCOLOR(p[3]) << 24);
    if (v == key) std::memset(p, 0, 4);
  }
}

// 300 gives 512, 256 stays 256, and 0 gives 1.
uint32_t RoundUpPow2(uint32_t v) {
  uint32_t p = 1;
  while (p < v) p <<= 1;
  return p;
}

// Counts halvings of the longer side down to 1, so 256x64 has 9 levels; the shorter side does not
// shorten the chain.
uint32_t FullChain(uint32_t w, uint32_t h) {
  uint32_t levels = 1;
  for (uint32_t s = std::max(w, h); s > 1; s >>= 1) ++levels;
  return levels;
}

uint32_t SideFor(UINT asked, uint32_t fromFile, DWORD deviceMax) {
  uint32_t side;
  if (asked == 0 || asked == D3DX_DEFAULT)
    side = RoundUpPow2(fromFile);
  else if (asked == D3DX_DEFAULT_NONPOW2 || asked == D3DX_FROM_FILE)
    side = fromFile;
  else
    side = asked;
  // The limit comes last and so also cuts a rounded or explicitly asked side: 4096 on a device
  // limited to 2048 gives 2048. Width and height are limited separately, which can change the
  // proportions. A limit of 0 means none.
  if (deviceMax != 0 && side > deviceMax) side = deviceMax;
  return side;
}

// Copies rows of rowBytes from src (rows srcPitch apart) into a locked rectangle.
bool CopyRows(const D3DLOCKED_RECT& locked, const uint8_t* src, size_t srcPitch, size_t rowBytes,
              uint32_t rows) {
  // The sign is tested before the cast, because a negative pitch would turn into a huge size_t and
  // pass the width test.
  if (!locked.pBits || locked.Pitch < 0 || size_t(locked.Pitch) < rowBytes) return false;
  auto* dst = static_cast<uint8_t*>(locked.pBits);
  for (uint32_t y = 0; y < rows; ++y) std::memcpy(dst + size_t(locked.Pitch) * y, src + srcPitch * y, rowBytes);
  return true;
}

// Rows are counted in the units of the format: for DXT5 a row is a line of 4x4 blocks, so a 16x16
// level copies 4 rows of 64 bytes. Once locked, the level is unlocked whether or not the copy
// succeeded.
HRESULT FillTextureLevel(IDirect3DTexture9* tex, UINT level, const Image& img, bool dxt5) {
  D3DLOCKED_RECT locked{};
  HRESULT hr = tex->LockRect(level, &locked, nullptr, 0);
  if (FAILED(hr)) return hr;
  bool ok;
  if (dxt5) {
    const std::vector<uint8_t> blocks = d3dximage::CompressDxt5(img);
    const size_t rowBytes = d3dximage::Dxt5RowBytes(img.info.width);
    ok = CopyRows(locked, blocks.data(), rowBytes, rowBytes, d3dximage::Dxt5Rows(img.info.height));
  } else {
    ok = CopyRows(locked, img.pixels.data(), img.Pitch(), img.Pitch(), img.info.height);
  }
  tex->UnlockRect(level);
  return ok ? D3D_OK : D3DERR_INVALIDCALL;
}

// Empty and inverted rectangles fail. The tests on left and top run first, so right and bottom are
// known to be positive when they are cast to unsigned.
bool ValidRect(const RECT& r, uint32_t width, uint32_t height) {
  return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && uint32_t(r.right) <= width &&
         uint32_t(r.bottom) <= height;
}

// The rectangle must already have passed ValidRect against this image. The new width is set before
// Pitch() is used, so the buffer and each copy have the cropped row size.
Image Crop(const Image& src, const RECT& r) {
  Image out;
  out.info = src.info;
  out.info.width = uint32_t(r.right - r.left);
  out.info.height = uint32_t(r.bottom - r.top);
  out.pixels.resize(out.Pitch() * out.info.height);
  const size_t bpp = d3dximage::BytesPerPixel(src.info.layout);
  for (uint32_t y = 0; y < out.info.height; ++y)
    std::memcpy(out.Row(y), src.Row(uint32_t(r.top) + y) + size_t(r.left) * bpp, out.Pitch());
  return out;
}

}  // namespace

HRESULT D3DXGetImageInfoFromFileInMemory(LPCVOID data, UINT size, D3DXIMAGE_INFO* info) {
  if (!data || size == 0 || !info) return D3DERR_INVALIDCALL;
  ImageInfo found;
  if (!d3dximage::ReadImageInfo(data, size, &found)) return D3DXERR_INVALIDDATA;
  FillInfo(found, info);
  return D3D_OK;
}

HRESULT D3DXLoadSurfaceFromFileInMemory(IDirect3DSurface9* surface, const PALETTEENTRY*, const RECT* destRect,
                                        LPCVOID data, UINT size, const RECT* srcRect, DWORD filter,
                                        D3DCOLOR colorKey, D3DXIMAGE_INFO* srcInfo) {
  if (!surface || !data || size == 0) return D3DERR_INVALIDCALL;
  D3DSURFACE_DESC desc{};
  if (FAILED(surface->GetDesc(&desc))) return D3DERR_INVALIDCALL;
  PixelLayout target;
  if (!LayoutOf(desc.Format, &target)) return D3DERR_INVALIDCALL;
  const RECT whole{0, 0, LONG(desc.Width), LONG(desc.Height)};
  const RECT dest = destRect ? *destRect : whole;
  if (!ValidRect(dest, desc.Width, desc.Height)) return D3DERR_INVALIDCALL;

  Image img;
  if (!d3dximage::DecodeImage(data, size, &img)) return D3DXERR_INVALIDDATA;
  // Filled before cropping and conversion, so the caller sees the file's own size and format.
  FillInfo(img.info, srcInfo);
  if (srcRect) {
    if (!ValidRect(*srcRect, img.info.width, img.info.height)) return D3DERR_INVALIDCALL;
    img = Crop(img, *srcRect);
  }
  // Keying comes before conversion and scaling, while pixels still have their decoded values;
  // filtering would blend key pixels with their neighbours and they would no longer match.
  ApplyColorKey(&img, colorKey);
  img = d3dximage::ConvertLayout(img, target);
  const uint32_t dw = uint32_t(dest.right - dest.left), dh = uint32_t(dest.bottom - dest.top);
  // Only the low byte selects the filter; higher bits are flags. Every choice other than NONE goes
  // through the triangle filter.
  if ((filter & 0xFF) == D3DX_FILTER_NONE) {
    // No scaling: the overlap of the image and the destination, the rest transparent black.
    Image fitted;
    fitted.info = img.info;
    fitted.info.width = dw;
    fitted.info.height = dh;
    fitted.pixels.assign(fitted.Pitch() * dh, 0);
    // The shorter row wins: a 100-pixel ARGB8 image in a 64-pixel destination copies 256 of its
    // 400 bytes per row.
    const size_t rowBytes = std::min(fitted.Pitch(), img.Pitch());
    for (uint32_t y = 0; y < std::min(dh, img.info.height); ++y) std::memcpy(fitted.Row(y), img.Row(y), rowBytes);
    img = std::move(fitted);
  } else {
    img = d3dximage::ResizeTriangle(img, dw, dh);
  }

  D3DLOCKED_RECT locked{};
  HRESULT hr = surface->LockRect(&locked, nullptr, 0);
  if (FAILED(hr)) return hr;
  const size_t bpp = d3dximage::BytesPerPixel(target);
  D3DLOCKED_RECT at = locked;
  // The whole surface is locked, so the start is moved to the destination corner: top 2, left 8,
  // pitch 1024 and 4 bytes per pixel give offset 2080. A negative pitch counts as 0 here and is
  // then refused by CopyRows, which still sees the original value.
  at.pBits = static_cast<uint8_t*>(locked.pBits) + size_t(dest.top) * size_t(std::max(0, locked.Pitch)) +
             size_t(dest.left) * bpp;
  const bool ok = CopyRows(at, img.pixels.data(), img.Pitch(), img.Pitch(), dh);
  surface->UnlockRect();
  return ok ? D3D_OK : D3DERR_INVALIDCALL;
}

HRESULT D3DXCreateTextureFromFileInMemoryEx(IDirect3DDevice9* device, LPCVOID data, UINT size, UINT width,
                                            UINT height, UINT mipLevels, DWORD usage, D3DFORMAT format,
                                            D3DPOOL pool, DWORD, DWORD, D3DCOLOR colorKey,
                                            D3DXIMAGE_INFO* srcInfo, PALETTEENTRY*,
                                            IDirect3DTexture9** texture) {
  if (!device || !data || size == 0 || !texture) return D3DERR_INVALIDCALL;
  Image img;
  if (!d3dximage::DecodeImage(data, size, &img)) return D3DXERR_INVALIDDATA;
  FillInfo(img.info, srcInfo);

  const bool fileFormat =
      format == D3DFMT_UNKNOWN || format == D3DFMT_FROM_FILE || format == D3DFORMAT(D3DX_DEFAULT);
  // A block-compressed file keeps a compressed texture; DXT5 is the block format the device has.
  bool dxt5 = format == D3DFMT_DXT5 || (fileFormat && img.info.fourCC != 0);
  PixelLayout layout = img.info.layout;
  // For DXT5 or a format taken from the file, `layout` stays the decoded one, which also serves
  // the uncompressed fallback below.
  if (!dxt5 && !fileFormat && !LayoutOf(format, &layout)) return D3DERR_INVALIDCALL;

  D3DCAPS9 caps{};
  if (FAILED(device->GetDeviceCaps(&caps))) return D3DERR_INVALIDCALL;
  const uint32_t w = SideFor(width, img.info.width, caps.MaxTextureWidth);
  const uint32_t h = SideFor(height, img.info.height, caps.MaxTextureHeight);
  // Checked at four bytes per pixel whatever the final layout, and before the scaled image is
  // made.
  if (!d3dximage::ImageSizeAllowed(w, h, PixelLayout::ARGB8)) return E_OUTOFMEMORY;
  const uint32_t full = FullChain(w, h);
  // A request beyond the full chain is cut to it: 20 levels for 256x256 become 9.
  const uint32_t levels = (mipLevels == 0 || mipLevels == D3DX_DEFAULT) ? full
                          : mipLevels == D3DX_FROM_FILE                ? 1
                                                                       : std::min<uint32_t>(mipLevels, full);

  ApplyColorKey(&img, colorKey);
  if (colorKey != 0 && layout != PixelLayout::L8) layout = PixelLayout::ARGB8;  // keyed pixels are transparent
  Image level = d3dximage::ResizeTriangle(d3dximage::ConvertLayout(img, layout), w, h);
  img = Image();

  IDirect3DTexture9* tex = nullptr;
  HRESULT hr = D3DERR_INVALIDCALL;
  if (dxt5) {
    hr = device->CreateTexture(w, h, levels, usage, D3DFMT_DXT5, pool, &tex, nullptr);
    // Clearing the flag does two things: the next line retries with the uncompressed layout, and
    // FillTextureLevel later writes plain pixel rows to match.
    if (FAILED(hr)) dxt5 = false;
  }
  if (!dxt5) hr = device->CreateTexture(w, h, levels, usage, FormatOf(layout), pool, &tex, nullptr);
  if (FAILED(hr)) return hr;

  for (uint32_t l = 0; l < levels; ++l) {
    // Each level is made from the one before it, so the loop must run in order from level 0.
    if (l > 0) level = d3dximage::HalveBox(level);
    hr = FillTextureLevel(tex, l, level, dxt5);
    if (FAILED(hr)) {
      // The texture is dropped on failure and `*texture` is not written; the caller gets a
      // reference only when every level was filled.
      tex->Release();
      return hr;
    }
  }
  *texture = tex;
  return D3D_OK;
}

// Creates the cube without filling its faces. An unspecified size becomes 256, which gives 9
// levels when the full chain is asked for; the edge is limited before levels are counted, so the
// chain fits the final size.
HRESULT D3DXCreateCubeTexture(IDirect3DDevice9* device, UINT size, UINT mipLevels, DWORD usage,
                              D3DFORMAT format, D3DPOOL pool, IDirect3DCubeTexture9** texture) {
  if (!device || !texture) return D3DERR_INVALIDCALL;
  D3DCAPS9 caps{};
  if (FAILED(device->GetDeviceCaps(&caps))) return D3DERR_INVALIDCALL;
  uint32_t edge = (size == 0 || size == D3DX_DEFAULT) ? 256 : size;
  if (caps.MaxTextureWidth != 0 && edge > caps.MaxTextureWidth) edge = caps.MaxTextureWidth;
  const uint32_t full = FullChain(edge, edge);
  const uint32_t levels = (mipLevels == 0 || mipLevels == D3DX_DEFAULT) ? full : std::min<uint32_t>(mipLevels, full);
  if (format == D3DFMT_UNKNOWN) format = D3DFMT_A8R8G8B8;
  return device->CreateCubeTexture(edge, levels, usage, format, pool, texture, nullptr);
}
