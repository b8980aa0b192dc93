// D3DX image files and textures: image information, decoding a file held in memory into a
// surface, texture creation from such a file, and empty cube textures. Files may be PNG,
// JPEG, TGA (types 2, 3, 10, 11), BMP (24 and 32 bits) or DDS (DXT1/3/5, 24/32-bit RGB, L8;
// the top level only); each decodes to D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8 or D3DFMT_L8 as its
// colour type and alpha say (ImageDecoder.h). The information of a DXT file reports its DXTn
// format (and its stored level count).
//
// Not here: files on disk or in resources, other file kinds, DDS cube maps and volumes, palettes,
// volume textures, saving. Filters other than the defaults are accepted and treated as the
// defaults (a triangle filter for the image, a box filter for mip levels).
#pragma once

#include <d3d9.h>

#include "d3dx9math.h"

#ifndef D3DXERR_INVALIDDATA
#define D3DXERR_INVALIDDATA MAKE_HRESULT(1, 0x876, 2905)
#endif

#define D3DX_DEFAULT ((UINT)-1)
#define D3DX_DEFAULT_NONPOW2 ((UINT)-2)
#define D3DX_FROM_FILE ((UINT)-3)
#define D3DFMT_FROM_FILE ((D3DFORMAT)-3)

#define D3DX_FILTER_NONE (1 << 0)
#define D3DX_FILTER_POINT (2 << 0)
#define D3DX_FILTER_LINEAR (3 << 0)
#define D3DX_FILTER_TRIANGLE (4 << 0)
#define D3DX_FILTER_BOX (5 << 0)
#define D3DX_FILTER_DITHER (1 << 19)

struct tagPALETTEENTRY;
typedef struct tagPALETTEENTRY PALETTEENTRY;

typedef enum _D3DXIMAGE_FILEFORMAT {
  D3DXIFF_BMP = 0,
  D3DXIFF_JPG = 1,
  D3DXIFF_TGA = 2,
  D3DXIFF_PNG = 3,
  D3DXIFF_DDS = 4,
  D3DXIFF_PPM = 5,
  D3DXIFF_DIB = 6,
  D3DXIFF_HDR = 7,
  D3DXIFF_PFM = 8,
} D3DXIMAGE_FILEFORMAT;

typedef struct _D3DXIMAGE_INFO {
  UINT Width;
  UINT Height;
  UINT Depth;      // 1
  UINT MipLevels;  // 1
  D3DFORMAT Format;
  D3DRESOURCETYPE ResourceType;  // D3DRTYPE_TEXTURE
  D3DXIMAGE_FILEFORMAT ImageFileFormat;
} D3DXIMAGE_INFO;

// Width, height (as stored in the file, however large a texture may be) and format of an
// image file held in memory; reads only the header. D3DXERR_INVALIDDATA when the data is not
// a supported image (or its header is invalid or over the size limits).
HRESULT D3DXGetImageInfoFromFileInMemory(LPCVOID data, UINT size, D3DXIMAGE_INFO* info);

// Decodes the file into the surface, which must be lockable (a SYSTEMMEM plain surface or a
// texture level) of format A8R8G8B8, X8R8G8B8 or L8; the image is converted to it. destRect
// and srcRect (null: whole) choose the part of each; when their sizes differ the image is
// resampled with the triangle filter. Palette and colour key are not supported (palette must
// be null, colorKey 0). D3DXERR_INVALIDDATA for a bad file (the surface is left as it was),
// D3DERR_INVALIDCALL for bad arguments.
HRESULT D3DXLoadSurfaceFromFileInMemory(IDirect3DSurface9* surface, const PALETTEENTRY* palette,
                                        const RECT* destRect, LPCVOID data, UINT size,
                                        const RECT* srcRect, DWORD filter, D3DCOLOR colorKey,
                                        D3DXIMAGE_INFO* srcInfo);

// Creates a texture from an image file held in memory. width/height 0 or D3DX_DEFAULT take
// the file's size rounded up to powers of two (D3DX_DEFAULT_NONPOW2 or D3DX_FROM_FILE: the
// file's size exactly); a size above the device's maximum texture size is reduced to it.
// mipLevels 0 or D3DX_DEFAULT makes the full chain down to 1 by 1 (D3DX_FROM_FILE: one). The
// image is resampled with a triangle filter, each further level box-filtered from the one
// above. format D3DFMT_UNKNOWN (or D3DX_DEFAULT, D3DFMT_FROM_FILE) keeps the file's format
// (a DXT1, DXT3 or DXT5 file gives DXT5, re-encoded from its top level);
// D3DFMT_DXT5 compresses every level (falling back to the file's format when the device
// refuses DXT5); A8R8G8B8, X8R8G8B8 and L8 convert; any other is D3DERR_INVALIDCALL.
// srcInfo, when given, receives the file's information. The caller owns *texture.
HRESULT D3DXCreateTextureFromFileInMemoryEx(IDirect3DDevice9* device, LPCVOID data, UINT size, UINT width,
                                            UINT height, UINT mipLevels, DWORD usage, D3DFORMAT format,
                                            D3DPOOL pool, DWORD filter, DWORD mipFilter, D3DCOLOR colorKey,
                                            D3DXIMAGE_INFO* srcInfo, PALETTEENTRY* palette,
                                            IDirect3DTexture9** texture);

// An empty cube texture: size 0 or D3DX_DEFAULT gives 256, levels 0 or D3DX_DEFAULT the full
// chain, format D3DFMT_UNKNOWN gives A8R8G8B8; the size is reduced to the device's maximum.
// The device's error when it cannot create it. The caller owns *texture.
HRESULT D3DXCreateCubeTexture(IDirect3DDevice9* device, UINT size, UINT mipLevels, DWORD usage,
                              D3DFORMAT format, D3DPOOL pool, IDirect3DCubeTexture9** texture);
