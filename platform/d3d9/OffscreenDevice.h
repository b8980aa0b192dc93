// A device without a window, for tests and benchmarks: an EGL surfaceless OpenGL 3.3 core
// context, an X8R8G8B8 back buffer and a D24X8 depth buffer of the given size. Present never
// waits. ReadRenderTarget reads a target back for checking what was drawn.
#pragma once

#include <cstddef>
#include <vector>

#include <d3d9.h>

// Creates the device (count one); D3DERR_NOTAVAILABLE when no surfaceless context exists.
HRESULT CreateOffscreenDevice9(UINT width, UINT height, IDirect3DDevice9** device);

// Tests of drivers without S3TC: with false, DXT5 textures the device creates afterwards are
// stored decoded and DXT1 and DXT3 refused, as on such a driver; with true, DXT5 is stored
// compressed wherever the driver takes S3TC (also on a software rasteriser, which otherwise
// keeps it decoded).
void SetOffscreenCompressedTextures(IDirect3DDevice9* device, bool available);

// Reads a render-target surface of a device made by this layer (the back buffer or a level of
// a render-target texture) as 0xAARRGGBB words, row 0 at the top; formats without alpha read
// with alpha 0xFF.
HRESULT ReadRenderTarget(IDirect3DDevice9* device, IDirect3DSurface9* surface, std::vector<DWORD>& pixels);

// Test hook: how many GL programs (pairs of stages) the device has linked and keeps.
size_t OffscreenProgramCountForTest(IDirect3DDevice9* device);

// Test hook: the MaxSimultaneousTextures that GetDeviceCaps reports from now on, on every
// device (the drawing is unchanged); 0 reports the layer's own count again.
void SetReportedSimultaneousTexturesForTest(DWORD count);
