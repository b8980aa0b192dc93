// The device's image objects: 2D textures, cube textures and surfaces (texture levels,
// system-memory plain surfaces, depth-stencil surfaces and the back buffer).
//
// Pixel formats: A8R8G8B8 and X8R8G8B8 are 32-bit words 0xAARRGGBB (bytes B, G, R, A in
// memory), stored as GL RGBA8 (X8 samples with alpha 1; an X8 render target is RGB8, so
// blending reads its alpha as 1); L8 is one byte sampled as (L, L, L, 1); A8 samples as
// (0, 0, 0, A); A8L8, A8B8G8R8, X8B8G8R8, R8G8B8 and the 16-bit formats are GL's packed
// equivalents. DXT5 is stored compressed, or decoded to RGBA8 where the driver takes no S3TC
// or rasterises in software (locks still see the blocks); DXT1 and DXT3 need S3TC. Textures
// keep no CPU copy except while locked (DYNAMIC textures keep theirs,
// since the player relocks them every frame change, and so do decoded DXT5 levels, which GL
// cannot give back as blocks); UnlockRect uploads the level. Render-target textures are GL textures attached to the device's framebuffer.
#pragma once

#include <cstdint>
#include <vector>

#include "DeviceChild.h"
#include "GLHeaders.h"

namespace d3d9gl {

struct FormatInfo {
  GLenum internalFormat = 0;
  GLenum format = 0;
  GLenum type = 0;
  bool compressed = false;   // stored compressed in GL
  bool decodeBlocks = false; // DXT5 blocks for the CPU, stored decoded (RGBA8) in GL
  UINT bytesPerUnit = 0;  // per texel, or per 4x4 block when compressed
  GLint swizzle[4] = {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};
};
// False for a format the device cannot hold as a texture. compressedTextures: the driver takes
// S3TC (without it DXT1 and DXT3 are not held); DXT5 is held decoded without it or with
// decodeDxt5.
bool LookupTextureFormat(D3DFORMAT format, FormatInfo& info, bool compressedTextures = true, bool decodeDxt5 = false);
// Bytes of one row (or one row of blocks) and number of rows (of blocks) of a level.
UINT FormatPitch(D3DFORMAT format, UINT width);
UINT FormatRows(D3DFORMAT format, UINT height);
UINT FormatUnitBytes(D3DFORMAT format);  // per texel, or per 4 x 4 block

// GL storage of a 2D or cube texture, with the lock logic both share. Image index =
// face * levels + level.
class TextureStorage {
 public:
  TextureStorage() = default;
  TextureStorage(const TextureStorage&) = delete;
  TextureStorage& operator=(const TextureStorage&) = delete;
  ~TextureStorage();
  // compressedTextures, decodeDxt5: as for LookupTextureFormat.
  HRESULT Init(GLenum target, UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
               D3DPOOL pool, bool compressedTextures, bool decodeDxt5);
  HRESULT Lock(UINT face, UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags);
  HRESULT Unlock(UINT face, UINT level);
  HRESULT LevelDesc(UINT level, D3DSURFACE_DESC* desc, D3DRESOURCETYPE type) const;
  UINT LevelWidth(UINT level) const;
  UINT LevelHeight(UINT level) const;
  // Levels the caller sees: an AUTOGENMIPMAP texture shows level 0 alone.
  UINT VisibleLevels() const { return (usage & D3DUSAGE_AUTOGENMIPMAP) ? 1 : levels; }
  // Regenerates the lower levels of an AUTOGENMIPMAP texture whose level 0 changed (the
  // texture must be bound on the active unit).
  void GenerateMipmapsIfStale();

  GLuint name = 0;
  GLenum target = GL_TEXTURE_2D;
  UINT width = 0, height = 0, levels = 0;
  DWORD usage = 0;
  D3DFORMAT format = D3DFMT_UNKNOWN;
  D3DPOOL pool = D3DPOOL_DEFAULT;
  FormatInfo info;
  bool mipmapsStale = false;  // AUTOGENMIPMAP: level 0 was drawn into since the last generation

 private:
  struct Image {
    std::vector<uint8_t> bytes;
    bool locked = false;
    bool readOnly = false;
  };
  GLenum ImageTarget(UINT face) const;
  std::vector<Image> images_;
  std::vector<bool> written_;
};

// What SetTexture needs of a texture object.
class TextureSource {
 public:
  virtual TextureStorage& Storage() = 0;

 protected:
  ~TextureSource() = default;
};

class Texture;

// A surface: a level of a texture (its references are the texture's), a system-memory plain
// surface, a depth-stencil surface or the back buffer (GL renderbuffers).
class Surface final : public DeviceChild<IDirect3DSurface9> {
 public:
  enum class Kind { TextureLevel, Plain, DepthStencil, BackBuffer };
  // A level surface of `owner` (not referenced: the texture owns the surface).
  Surface(Device* device, Texture* owner, UINT level);
  // A plain SYSTEMMEM surface, a depth-stencil surface or a back buffer.
  Surface(Device* device, Kind kind, UINT width, UINT height, D3DFORMAT format, D3DPOOL pool);
  HRESULT Init();
  void DestroyLevel();

  ULONG AddRef() override;
  ULONG Release() override;
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_SURFACE; }
  HRESULT GetDesc(D3DSURFACE_DESC* desc) override;
  HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
  HRESULT UnlockRect() override;

  Kind kind() const { return kind_; }
  UINT width() const { return width_; }
  UINT height() const { return height_; }
  D3DFORMAT format() const { return format_; }
  bool HasStencil() const { return format_ == D3DFMT_D24S8; }
  bool HasAlpha() const { return format_ == D3DFMT_A8R8G8B8; }
  // Attaches the surface to the framebuffer bound at `target` at `attachment`.
  void Attach(GLenum target, GLenum attachment) const;
  Texture* owner() const { return owner_; }
  UINT level() const { return level_; }

 private:
  ~Surface() override;
  Kind kind_;
  Texture* owner_ = nullptr;
  UINT level_ = 0;
  UINT width_ = 0, height_ = 0;
  D3DFORMAT format_ = D3DFMT_UNKNOWN;
  D3DPOOL pool_ = D3DPOOL_DEFAULT;
  GLuint renderbuffer_ = 0;
  std::vector<uint8_t> bytes_;
  bool locked_ = false;
};

class Texture final : public DeviceChild<IDirect3DTexture9>, public TextureSource {
 public:
  explicit Texture(Device* device) : DeviceChild(device) {}
  HRESULT Init(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool);

  D3DRESOURCETYPE GetType() override { return D3DRTYPE_TEXTURE; }
  DWORD GetLevelCount() override { return storage_.VisibleLevels(); }
  HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;
  HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) override;
  HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
  HRESULT UnlockRect(UINT level) override;

  TextureStorage& Storage() override { return storage_; }

 private:
  ~Texture() override;
  TextureStorage storage_;
  std::vector<Surface*> surfaces_;
};

class CubeTexture final : public DeviceChild<IDirect3DCubeTexture9>, public TextureSource {
 public:
  explicit CubeTexture(Device* device) : DeviceChild(device) {}
  HRESULT Init(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool);

  D3DRESOURCETYPE GetType() override { return D3DRTYPE_CUBETEXTURE; }
  DWORD GetLevelCount() override { return storage_.VisibleLevels(); }
  HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;
  HRESULT LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* locked, const RECT* rect,
                   DWORD flags) override;
  HRESULT UnlockRect(D3DCUBEMAP_FACES face, UINT level) override;

  TextureStorage& Storage() override { return storage_; }

 private:
  ~CubeTexture() override;
  TextureStorage storage_;
};

// The texture behind a base-texture pointer made by this layer (null for foreign pointers).
TextureSource* AsTextureSource(IDirect3DBaseTexture9* texture);

}  // namespace d3d9gl
