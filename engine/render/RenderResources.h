// Direct3D resources made once per run and shared by every scene: the shader programs (see
// ShaderPrograms.h), the normalization cube map they sample, and the glow chain (eight
// render-target textures and one depth-stencil surface) the glow processor renders into.
// The Scripter makes them in its constructor and frees them in its destructor.
//
// Not here: drawing with them (the processors).
#pragma once

#include <d3d9.h>

// Entry 0: 512 x 512, entries 1 to 7: 256 x 256; one level, render target, A8R8G8B8.
extern IDirect3DTexture9* GlowTargets[8];
// 512 x 512 D24S8 depth-stencil surface used while the glow picture is drawn into entry 0.
extern IDirect3DSurface9* GlowDepthStencil;

// Compiles the shaders (every call) and, while GlowDepthStencil is null, creates the glow
// chain. Any resource that cannot be made ends the program with the fatal box "Render
// resource creation failed: <name>" (caption "Error", exit code 0).
void InitRenderResources(IDirect3DDevice9* device);

// Releases the glow chain (every pointer null afterwards), then the shader programs.
void ReleaseRenderResources();

// A cube texture (X8R8G8B8, usage 0) whose every texel holds the unit vector pointing at it,
// packed as red = x, green = y, blue = z with c -> (c + 1) * 127 truncated (so -1 -> 0,
// 1 -> 254; 255 never occurs). levels 0 fills the whole chain. Faces narrower than two
// texels are left as created. Returns null when the texture cannot be made or locked; the
// caller owns the texture.
IDirect3DCubeTexture9* CreateNormalizationCubeMap(IDirect3DDevice9* device, unsigned size,
                                                  unsigned short levels, D3DPOOL pool);

// The fatal box "Render resource creation failed: <name>", caption "Error", exit code 0.
[[noreturn]] void RenderResourceCreationFailed(const char* name);
