// Pixel operations on decoded images (ImageDecoder.h) that texture creation needs: resizing
// with a triangle filter, the box-filtered next mip level, layout conversion and DXT5 block
// compression. All work on whole images in memory; none touches a device.
#pragma once

#include <cstdint>
#include <vector>

#include "ImageDecoder.h"

namespace d3dximage {

// src resampled to width by height (both at least 1) with a separable triangle filter: a tent
// one source pixel wide when enlarging (linear interpolation), as wide as the reduction ratio
// when reducing; edges clamp. The same size gives an exact copy.
Image ResizeTriangle(const Image& src, uint32_t width, uint32_t height);

// The next mip level: each side halved (at least 1), every texel the rounded mean of the 2x2
// (or 2x1, 1x2) texels it covers.
Image HalveBox(const Image& src);

// src in another layout: ARGB8 to XRGB8 sets alpha to 0xFF; colour to L8 keeps the luminance
// (0.299 R + 0.587 G + 0.114 B); L8 to colour repeats the grey with alpha 0xFF.
Image ConvertLayout(const Image& src, PixelLayout layout);

// DXT5 (BC3) blocks of a colour image (ARGB8 or XRGB8): rows of 4x4 blocks, top row first,
// 16 bytes a block (alpha, then colour); a partial block repeats the edge texels.
std::vector<uint8_t> CompressDxt5(const Image& src);

// Bytes of one row of DXT5 blocks for a level of the given width, and the number of such rows.
inline uint32_t Dxt5RowBytes(uint32_t width) { return ((width + 3) / 4) * 16; }
inline uint32_t Dxt5Rows(uint32_t height) { return (height + 3) / 4; }

}  // namespace d3dximage
