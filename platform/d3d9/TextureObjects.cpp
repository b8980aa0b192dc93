// 2D textures, cube textures and surfaces on GL textures and renderbuffers.
#include "TextureObjects.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Device.h"
#include "Dxt5Decoder.h"

namespace d3d9gl {

// Keeps Direct3D textures and surfaces on GL objects and lets callers lock their memory. The
// format lookup decides how each level is laid out for the caller and for GL, and the pitch, row
// and offset sums all rest on it. Lock hands out a CPU copy of one level, filled from GL if
// needed, and Unlock uploads that copy whole. Texture and CubeTexture wrap this storage: they make
// the context current before it runs and have the device forget its texture binding afterwards,
// because the storage binds textures itself. A texture's level surfaces share its reference count
// and die with it.
bool LookupTextureFormat(D3DFORMAT format, FormatInfo& info, bool compressedTextures, bool decodeDxt5) {
  info = FormatInfo();
  auto plain = [&](GLenum internal, GLenum layout, GLenum type, UINT bytes) {
    info.internalFormat = internal;
    info.format = layout;
    info.type = type;
    info.bytesPerUnit = bytes;
    return true;
  };
  // The swizzle is applied when the texture is sampled, so shaders need not know about channels
  // the format lacks or holds elsewhere.
  auto swizzle = [&](GLint r, GLint g, GLint b, GLint a) {
    info.swizzle[0] = r, info.swizzle[1] = g, info.swizzle[2] = b, info.swizzle[3] = a;
  };
  switch (format) {
    // The REV type reads each texel as one 32-bit word with alpha in the top byte, which is
    // Direct3D's layout: 0xFF112233 is opaque with red 0x11, green 0x22 and blue 0x33.
    case D3DFMT_A8R8G8B8: return plain(GL_RGBA8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, 4);
    case D3DFMT_X8R8G8B8:
      swizzle(GL_RED, GL_GREEN, GL_BLUE, GL_ONE);
      return plain(GL_RGBA8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, 4);
    case D3DFMT_A8B8G8R8: return plain(GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4);
    case D3DFMT_X8B8G8R8:
      swizzle(GL_RED, GL_GREEN, GL_BLUE, GL_ONE);
      return plain(GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4);
    case D3DFMT_R8G8B8: return plain(GL_RGB8, GL_BGR, GL_UNSIGNED_BYTE, 3);  // bytes B, G, R
    case D3DFMT_R5G6B5: return plain(GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 2);
    case D3DFMT_A1R5G5B5: return plain(GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, 2);
    case D3DFMT_X1R5G5B5:
      swizzle(GL_RED, GL_GREEN, GL_BLUE, GL_ONE);
      return plain(GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, 2);
    case D3DFMT_A4R4G4B4: return plain(GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, 2);
    case D3DFMT_L8:
      // The single stored channel is repeated into red, green and blue, and alpha reads as 1.
      swizzle(GL_RED, GL_RED, GL_RED, GL_ONE);
      return plain(GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1);
    case D3DFMT_A8:  // samples as (0, 0, 0, A)
      swizzle(GL_ZERO, GL_ZERO, GL_ZERO, GL_RED);
      return plain(GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1);
    case D3DFMT_A8L8:  // bytes L, A
      swizzle(GL_RED, GL_RED, GL_RED, GL_GREEN);
      return plain(GL_RG8, GL_RG, GL_UNSIGNED_BYTE, 2);
    case D3DFMT_DXT1:
    case D3DFMT_DXT3:
      // Held compressed only: without S3TC in the driver they are not available.
      if (!compressedTextures) return false;
      // For block formats a unit is a block of 4x4 texels, not one texel.
      info.bytesPerUnit = format == D3DFMT_DXT1 ? 8 : 16;
      info.internalFormat = format == D3DFMT_DXT1 ? GL_COMPRESSED_RGBA_S3TC_DXT1_EXT : GL_COMPRESSED_RGBA_S3TC_DXT3_EXT;
      info.compressed = true;
      return true;
    case D3DFMT_DXT5:
      info.bytesPerUnit = 16;
      // Here the two sides differ: callers still lock 16-byte blocks, while GL holds 4-byte texels
      // that Unlock decodes. Hence compressed stays false and decodeBlocks marks the case.
      if (!compressedTextures || decodeDxt5) {
        info.internalFormat = GL_RGBA8;
        info.format = GL_BGRA;
        info.type = GL_UNSIGNED_INT_8_8_8_8_REV;
        info.decodeBlocks = true;
        return true;
      }
      info.internalFormat = GL_COMPRESSED_RGBA_S3TC_DXT5_EXT;
      info.compressed = true;
      return true;
    default:
      return false;
  }
}

namespace {
// Goes by the Direct3D format, not by how GL holds it, because a DXT5 level that is decoded for GL
// is still locked as blocks.
bool IsBlockFormat(D3DFORMAT format) {
  return format == D3DFMT_DXT1 || format == D3DFMT_DXT3 || format == D3DFMT_DXT5;
}
}  // namespace

// Bytes from one row to the next, or from one row of blocks to the next, with no padding. A DXT1
// level 10 texels wide has (10 + 3) / 4 = 3 blocks of 8 bytes, so 24. An unknown format counts as
// 4 bytes per texel.
UINT FormatPitch(D3DFORMAT format, UINT width) {
  FormatInfo info;
  if (!LookupTextureFormat(format, info)) return width * 4;
  if (IsBlockFormat(format)) return std::max(1u, (width + 3) / 4) * info.bytesPerUnit;
  return width * info.bytesPerUnit;
}

// The number of pitch-sized rows in a level: 10 texel rows make 3 block rows in a DXT format.
// Pitch times this is the size of the level's CPU copy.
UINT FormatRows(D3DFORMAT format, UINT height) {
  return IsBlockFormat(format) ? std::max(1u, (height + 3) / 4) : height;
}

UINT FormatUnitBytes(D3DFORMAT format) {
  FormatInfo info;
  return LookupTextureFormat(format, info) ? info.bytesPerUnit : 4;
}

// ---- TextureStorage ---------------------------------------------------------------------

TextureStorage::~TextureStorage() {
  // Needs a current context. The textures' destructors provide it, since their bodies run before
  // their members are destroyed. The name is still 0 when Init refused the arguments.
  if (name) glDeleteTextures(1, &name);
}

// Halves per level, rounding down and never below 1: a width of 10 gives 10, 5, 2, 1.
UINT TextureStorage::LevelWidth(UINT level) const { return std::max(1u, width >> level); }
UINT TextureStorage::LevelHeight(UINT level) const { return std::max(1u, height >> level); }

GLenum TextureStorage::ImageTarget(UINT face) const {
  // GL numbers the six face targets in a row, in the same order as D3DCUBEMAP_FACES, so face 3 is
  // negative Y in both.
  return target == GL_TEXTURE_CUBE_MAP ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + face : target;
}

// Checks all arguments before it sets the size fields or creates a GL object, so a refused call
// leaves no texture behind and no binding changed.
HRESULT TextureStorage::Init(GLenum target_, UINT width_, UINT height_, UINT levels_, DWORD usage_,
                             D3DFORMAT format_, D3DPOOL pool_, bool compressedTextures, bool decodeDxt5) {
  if (width_ == 0 || height_ == 0 || width_ > 8192 || height_ > 8192) return D3DERR_INVALIDCALL;
  if (!LookupTextureFormat(format_, info, compressedTextures, decodeDxt5) ||
      ((usage_ & D3DUSAGE_RENDERTARGET) && format_ != D3DFMT_A8R8G8B8 && format_ != D3DFMT_X8R8G8B8)) {
    std::fprintf(stderr, "d3d9: texture format %u%s is not supported\n", unsigned(format_),
                 (usage_ & D3DUSAGE_RENDERTARGET) ? " as a render target" : "");
    return D3DERR_INVALIDCALL;
  }
  if ((usage_ & D3DUSAGE_AUTOGENMIPMAP) && info.compressed) {
    std::fprintf(stderr, "d3d9: AUTOGENMIPMAP on a compressed format is not supported\n");
    return D3DERR_INVALIDCALL;
  }
  // A target without alpha keeps none, so blending reads its destination alpha as 1.
  if ((usage_ & D3DUSAGE_RENDERTARGET) && format_ == D3DFMT_X8R8G8B8) info.internalFormat = GL_RGB8;
  // Counts the levels down to 1x1 from the larger side: 256x64 gives 9, since 256 >> 8 is 1 and
  // 256 >> 9 is 0.
  UINT full = 1;
  while ((std::max(width_, height_) >> full) > 0) ++full;
  // Zero asks for the full chain, a count that is too high is cut to it, and automatic mipmaps
  // always get it.
  if (levels_ == 0 || levels_ > full || (usage_ & D3DUSAGE_AUTOGENMIPMAP)) levels_ = full;
  target = target_;
  width = width_;
  height = height_;
  levels = levels_;
  usage = usage_;
  format = format_;
  pool = pool_;
  UINT faces = target == GL_TEXTURE_CUBE_MAP ? 6 : 1;
  // Both arrays hold one entry per face and level at face * levels + level; Lock and Unlock use
  // the same sum.
  images_.resize(size_t(faces) * levels);
  written_.assign(size_t(faces) * levels, false);

  glGenTextures(1, &name);
  glBindTexture(target, name);
  glTexParameteri(target, GL_TEXTURE_BASE_LEVEL, 0);
  // GL's default maximum level is far higher, so a texture with a shorter chain would be
  // incomplete and could not be sampled with mipmaps.
  glTexParameteri(target, GL_TEXTURE_MAX_LEVEL, GLint(levels - 1));
  glTexParameteriv(target, GL_TEXTURE_SWIZZLE_RGBA, info.swizzle);
  for (UINT face = 0; face < faces; ++face) {
    for (UINT level = 0; level < levels; ++level) {
      UINT w = LevelWidth(level), h = LevelHeight(level);
      if (info.compressed) {
        // One call both allocates the level and fills it with zero blocks, so compressed levels
        // skip the clearing pass below.
        std::vector<uint8_t> zero(size_t(FormatPitch(format, w)) * FormatRows(format, h));
        glCompressedTexImage2D(ImageTarget(face), GLint(level), info.internalFormat, GLsizei(w), GLsizei(h), 0,
                               GLsizei(zero.size()), zero.data());
      } else {
        glTexImage2D(ImageTarget(face), GLint(level), GLint(info.internalFormat), GLsizei(w), GLsizei(h), 0,
                     info.format, info.type, nullptr);
      }
    }
  }
  if (!info.compressed && (usage & D3DUSAGE_RENDERTARGET) == 0) {
    // Direct3D's new textures read as zero; GL leaves them undefined.
    for (UINT face = 0; face < faces; ++face)
      for (UINT level = 0; level < levels; ++level) {
        UINT w = LevelWidth(level), h = LevelHeight(level);
        // Decoded levels need 4 bytes per texel here, because bytesPerUnit is the size of a block
        // for them. An 8x8 level takes 256 bytes.
        std::vector<uint8_t> zero(size_t(w) * h * (info.decodeBlocks ? 4 : info.bytesPerUnit));
        // Rows are packed without padding. A 5-texel R8G8B8 row has 15 bytes, and GL's default
        // alignment of 4 would step 16 and read past the end.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexSubImage2D(ImageTarget(face), GLint(level), 0, 0, GLsizei(w), GLsizei(h), info.format, info.type,
                        zero.data());
      }
  }
  return D3D_OK;
}

// Works on whatever is bound to target, so the texture must be bound before the call. Unlock calls
// it right after its upload, while that still holds.
void TextureStorage::GenerateMipmapsIfStale() {
  if (!mipmapsStale) return;
  glGenerateMipmap(target);
  mipmapsStale = false;
}

HRESULT TextureStorage::LevelDesc(UINT level, D3DSURFACE_DESC* desc, D3DRESOURCETYPE type) const {
  if (!desc || level >= VisibleLevels()) return D3DERR_INVALIDCALL;
  desc->Format = format;
  desc->Type = type;
  desc->Usage = usage;
  desc->Pool = pool;
  desc->MultiSampleType = D3DMULTISAMPLE_NONE;
  desc->MultiSampleQuality = 0;
  desc->Width = LevelWidth(level);
  desc->Height = LevelHeight(level);
  return D3D_OK;
}

// Returns a pointer into the level's CPU copy, which stays valid until Unlock. GL sees no change
// before then.
HRESULT TextureStorage::Lock(UINT face, UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) {
  if (!locked || level >= VisibleLevels() || (usage & D3DUSAGE_RENDERTARGET)) return D3DERR_INVALIDCALL;
  size_t index = size_t(face) * levels + level;
  // Catches a face the texture lacks: a 2D texture with 9 levels has 9 entries, and face 1 would
  // start at 9.
  if (index >= images_.size()) return D3DERR_INVALIDCALL;
  Image& image = images_[index];
  // A level takes one lock at a time; other levels and faces can be locked meanwhile.
  if (image.locked) return D3DERR_INVALIDCALL;
  UINT w = LevelWidth(level), h = LevelHeight(level);
  UINT pitch = FormatPitch(format, w);
  UINT rows = FormatRows(format, h);
  size_t offset = 0;
  if (rect) {
    // right and bottom are exclusive, so they may equal the level's size, but an empty or reversed
    // rectangle is refused.
    if (rect->left < 0 || rect->top < 0 || rect->right > LONG(w) || rect->bottom > LONG(h) ||
        rect->left >= rect->right || rect->top >= rect->bottom)
      return D3DERR_INVALIDCALL;
    if (info.compressed || info.decodeBlocks) {
      // Or-ing the two values tests both at once: a block cannot be entered midway, so left and
      // top must both be multiples of 4.
      if ((rect->left | rect->top) & 3) return D3DERR_INVALIDCALL;
      // In a DXT5 level 16 texels wide the pitch is 64, so left 8 and top 4 give 1 * 64 + 2 * 16 =
      // 96.
      offset = size_t(rect->top / 4) * pitch + size_t(rect->left / 4) * info.bytesPerUnit;
    } else {
      offset = size_t(rect->top) * pitch + size_t(rect->left) * info.bytesPerUnit;
    }
  }
  size_t bytes = size_t(pitch) * rows;
  // A copy of the right size is left from an earlier lock, as dynamic textures and decoded DXT5
  // keep theirs, and is used as it stands without reading GL.
  if (image.bytes.size() != bytes) {
    image.bytes.assign(bytes, 0);
    // The old contents are fetched only if something was uploaded and the caller wants them;
    // otherwise the fresh copy stays zero. Without this, a lock of part of a level would lose the
    // rest, since Unlock uploads all of it.
    if (written_[index] && !(flags & D3DLOCK_DISCARD)) {
      glBindTexture(target, name);
      // Matches the unpadded pitch; with wider alignment GL could write past the end of the copy.
      glPixelStorei(GL_PACK_ALIGNMENT, 1);
      if (target == GL_TEXTURE_CUBE_MAP || info.compressed) {
        // glGetTexImage reads whole levels of every face; read the level of this face.
        if (info.compressed)
          glGetCompressedTexImage(ImageTarget(face), GLint(level), image.bytes.data());
        else
          glGetTexImage(ImageTarget(face), GLint(level), info.format, info.type, image.bytes.data());
      } else {
        glGetTexImage(target, GLint(level), info.format, info.type, image.bytes.data());
      }
    }
  }
  image.locked = true;
  image.readOnly = (flags & D3DLOCK_READONLY) != 0;
  // The pitch is that of the whole level even for a small rectangle, because pBits points into the
  // full copy.
  locked->Pitch = INT(pitch);
  locked->pBits = image.bytes.data() + offset;
  return D3D_OK;
}

// Sends the level's CPU copy to GL unless the lock was read-only, then frees it if a later lock
// can fetch it back.
HRESULT TextureStorage::Unlock(UINT face, UINT level) {
  size_t index = size_t(face) * levels + level;
  if (level >= levels || index >= images_.size() || !images_[index].locked) return D3DERR_INVALIDCALL;
  Image& image = images_[index];
  image.locked = false;
  if (!image.readOnly) {
    UINT w = LevelWidth(level), h = LevelHeight(level);
    // The upload calls act on the bound texture and use the current unpack settings, so all three
    // are set here instead of relying on what earlier code left.
    glBindTexture(target, name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    if (info.compressed) {
      glCompressedTexSubImage2D(ImageTarget(face), GLint(level), 0, 0, GLsizei(w), GLsizei(h), info.internalFormat,
                                GLsizei(image.bytes.size()), image.bytes.data());
    } else if (info.decodeBlocks) {
      std::vector<uint32_t> texels(size_t(w) * h);
      // The caller's blocks stay in image.bytes and only the temporary texels go to GL, so the
      // next lock finds the blocks unchanged.
      DecodeDxt5(image.bytes.data(), w, h, texels.data());
      glTexSubImage2D(ImageTarget(face), GLint(level), 0, 0, GLsizei(w), GLsizei(h), info.format, info.type,
                      texels.data());
    } else
      glTexSubImage2D(ImageTarget(face), GLint(level), 0, 0, GLsizei(w), GLsizei(h), info.format, info.type,
                      image.bytes.data());
    // From now on a lock that has no CPU copy must read the level back from GL.
    written_[index] = true;
    if (usage & D3DUSAGE_AUTOGENMIPMAP) {
      mipmapsStale = true;
      GenerateMipmapsIfStale();
    }
  }
  // Decoded blocks cannot be read back from GL: their level keeps its CPU copy.
  if (!(usage & D3DUSAGE_DYNAMIC) && !info.decodeBlocks) std::vector<uint8_t>().swap(image.bytes);
  return D3D_OK;
}

TextureSource* AsTextureSource(IDirect3DBaseTexture9* texture) {
  if (!texture) return nullptr;
  // Moves from the Direct3D interface to TextureSource through the object's real type, and gives
  // null when the object does not implement it.
  return dynamic_cast<TextureSource*>(texture);
}

// ---- Texture ----------------------------------------------------------------------------

HRESULT Texture::Init(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool) {
  DeviceOf(device_).MakeCurrent();
  // A render target must be in the default pool and have a single level, unless its mipmaps are
  // generated.
  if ((usage & D3DUSAGE_RENDERTARGET) && (pool != D3DPOOL_DEFAULT || (levels != 1 && !(usage & D3DUSAGE_AUTOGENMIPMAP))))
    return D3DERR_INVALIDCALL;
  HRESULT hr = storage_.Init(GL_TEXTURE_2D, width, height, levels, usage, format, pool,
                             DeviceOf(device_).CompressedTextures(), DeviceOf(device_).DecodesDxt5());
  // No binding has to be forgotten on this path: storage_.Init fails only before it binds
  // anything.
  if (FAILED(hr)) return hr;
  // One empty slot per level; GetSurfaceLevel fills a slot when that level is first asked for.
  surfaces_.assign(storage_.levels, nullptr);
  DeviceOf(device_).ForgetTextureBinding();
  return D3D_OK;
}

Texture::~Texture() {
  Device& device = DeviceOf(device_);
  device.MakeCurrent();
  // The level surfaces have no count of their own and can go only here. The device forgets each
  // one before it is deleted, so it is not left with a dangling pointer.
  for (Surface* s : surfaces_)
    if (s) {
      device.ForgetSurface(s);
      s->DestroyLevel();
    }
  device.ForgetTexture(storage_.name);
}

HRESULT Texture::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) {
  return storage_.LevelDesc(level, desc, D3DRTYPE_SURFACE);
}

HRESULT Texture::GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) {
  if (!surface || level >= storage_.VisibleLevels()) return D3DERR_INVALIDCALL;
  // The surface is kept, so repeated calls for a level return the same object. The AddRef below
  // lands on this texture, which therefore outlives any surface reference the caller holds.
  if (!surfaces_[level]) surfaces_[level] = new Surface(device_, this, level);
  *surface = surfaces_[level];
  (*surface)->AddRef();
  return D3D_OK;
}

HRESULT Texture::LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) {
  Device& device = DeviceOf(device_);
  device.MakeCurrent();
  HRESULT hr = storage_.Lock(0, level, locked, rect, flags);
  // Done even when the lock fails, as Lock may have bound this texture to read it back.
  device.ForgetTextureBinding();
  return hr;
}

HRESULT Texture::UnlockRect(UINT level) {
  Device& device = DeviceOf(device_);
  device.MakeCurrent();
  HRESULT hr = storage_.Unlock(0, level);
  device.ForgetTextureBinding();
  return hr;
}

// ---- CubeTexture ------------------------------------------------------------------------

HRESULT CubeTexture::Init(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool) {
  DeviceOf(device_).MakeCurrent();
  // Surfaces attach to framebuffers as GL_TEXTURE_2D and belong to a Texture, so cube faces are
  // not offered as targets.
  if (usage & D3DUSAGE_RENDERTARGET) return D3DERR_INVALIDCALL;
  HRESULT hr = storage_.Init(GL_TEXTURE_CUBE_MAP, edge, edge, levels, usage, format, pool,
                             DeviceOf(device_).CompressedTextures(), DeviceOf(device_).DecodesDxt5());
  DeviceOf(device_).ForgetTextureBinding();
  return hr;
}

CubeTexture::~CubeTexture() {
  Device& device = DeviceOf(device_);
  device.MakeCurrent();
  device.ForgetTexture(storage_.name);
}

HRESULT CubeTexture::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) {
  return storage_.LevelDesc(level, desc, D3DRTYPE_SURFACE);
}

HRESULT CubeTexture::LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* locked, const RECT* rect,
                              DWORD flags) {
  // The cast turns a negative face into a huge number, so one comparison covers both ends.
  if (UINT(face) > 5) return D3DERR_INVALIDCALL;
  Device& device = DeviceOf(device_);
  device.MakeCurrent();
  HRESULT hr = storage_.Lock(UINT(face), level, locked, rect, flags);
  device.ForgetTextureBinding();
  return hr;
}

HRESULT CubeTexture::UnlockRect(D3DCUBEMAP_FACES face, UINT level) {
  if (UINT(face) > 5) return D3DERR_INVALIDCALL;
  Device& device = DeviceOf(device_);
  device.MakeCurrent();
  HRESULT hr = storage_.Unlock(UINT(face), level);
  device.ForgetTextureBinding();
  return hr;
}

// ---- Surface ----------------------------------------------------------------------------

Surface::Surface(Device* device, Texture* owner, UINT level)
    : DeviceChild(device), kind_(Kind::TextureLevel), owner_(owner), level_(level) {
  // Size, format and pool are copied once; they do not change after the texture's Init.
  const TextureStorage& s = owner->Storage();
  width_ = s.LevelWidth(level);
  height_ = s.LevelHeight(level);
  format_ = s.format;
  pool_ = s.pool;
}

Surface::Surface(Device* device, Kind kind, UINT width, UINT height, D3DFORMAT format, D3DPOOL pool)
    : DeviceChild(device), kind_(kind), width_(width), height_(height), format_(format), pool_(pool) {}

// Sets up the storage each kind needs: plain surfaces get zeroed CPU memory, depth and back
// buffers a GL renderbuffer, and texture levels nothing, as their texture already holds the
// pixels.
HRESULT Surface::Init() {
  if (width_ == 0 || height_ == 0 || width_ > 8192 || height_ > 8192) return D3DERR_INVALIDCALL;
  switch (kind_) {
    case Kind::Plain: {
      FormatInfo info;
      if (!LookupTextureFormat(format_, info)) {
        std::fprintf(stderr, "d3d9: surface format %u is not supported\n", unsigned(format_));
        return D3DERR_INVALIDCALL;
      }
      bytes_.assign(size_t(FormatPitch(format_, width_)) * FormatRows(format_, height_), 0);
      return D3D_OK;
    }
    case Kind::DepthStencil:
    case Kind::BackBuffer: {
      GLenum internal = 0;
      // Any back buffer format other than A8R8G8B8 gets storage without alpha, so blending reads
      // destination alpha as 1.
      if (kind_ == Kind::BackBuffer)
        internal = format_ == D3DFMT_A8R8G8B8 ? GL_RGBA8 : GL_RGB8;
      else if (format_ == D3DFMT_D24S8)
        internal = GL_DEPTH24_STENCIL8;
      else if (format_ == D3DFMT_D24X8)
        internal = GL_DEPTH_COMPONENT24;
      else if (format_ == D3DFMT_D16)
        internal = GL_DEPTH_COMPONENT16;
      else {
        std::fprintf(stderr, "d3d9: surface format %u is not supported\n", unsigned(format_));
        return D3DERR_INVALIDCALL;
      }
      DeviceOf(device_).MakeCurrent();
      glGenRenderbuffers(1, &renderbuffer_);
      glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer_);
      glRenderbufferStorage(GL_RENDERBUFFER, internal, GLsizei(width_), GLsizei(height_));
      return D3D_OK;
    }
    case Kind::TextureLevel:
      return D3D_OK;
  }
  return D3DERR_INVALIDCALL;
}

Surface::~Surface() {
  // Only depth and back buffers own a GL object. Plain surfaces have none, and a texture level is
  // forgotten by its texture's destructor.
  if (renderbuffer_) {
    Device& device = DeviceOf(device_);
    device.MakeCurrent();
    device.ForgetSurface(this);
    glDeleteRenderbuffers(1, &renderbuffer_);
  }
}

void Surface::DestroyLevel() {
  // The pointer is copied first because device_ is gone after the delete, and the device reference
  // is given up last because the destructor may still use the device.
  Device* device = device_;
  delete this;
  ReleaseDeviceRef(device);
}

ULONG Surface::AddRef() {
  // A level surface counts on its texture, so holding either one keeps both alive.
  if (owner_) return owner_->AddRef();
  return DeviceChild::AddRef();
}

ULONG Surface::Release() {
  if (owner_) return owner_->Release();
  return DeviceChild::Release();
}

HRESULT Surface::GetDesc(D3DSURFACE_DESC* desc) {
  if (!desc) return D3DERR_INVALIDCALL;
  desc->Format = format_;
  desc->Type = D3DRTYPE_SURFACE;
  // The kind decides first; only a texture level has an owner to take the usage from, and a plain
  // surface reports 0.
  desc->Usage = kind_ == Kind::DepthStencil ? D3DUSAGE_DEPTHSTENCIL
                : kind_ == Kind::BackBuffer  ? D3DUSAGE_RENDERTARGET
                : owner_                     ? owner_->Storage().usage
                                             : 0;
  desc->Pool = pool_;
  desc->MultiSampleType = D3DMULTISAMPLE_NONE;
  desc->MultiSampleQuality = 0;
  desc->Width = width_;
  desc->Height = height_;
  return D3D_OK;
}

HRESULT Surface::LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) {
  if (kind_ == Kind::TextureLevel) return owner_->LockRect(level_, locked, rect, flags);
  // Depth and back buffers have no CPU memory to hand out, and a plain surface takes one lock at a
  // time.
  if (kind_ != Kind::Plain || !locked || locked_) return D3DERR_INVALIDCALL;
  UINT pitch = FormatPitch(format_, width_);
  size_t offset = 0;
  if (rect) {
    if (rect->left < 0 || rect->top < 0 || rect->right > LONG(width_) || rect->bottom > LONG(height_) ||
        rect->left >= rect->right || rect->top >= rect->bottom)
      return D3DERR_INVALIDCALL;
    if (IsBlockFormat(format_)) {
      if ((rect->left | rect->top) & 3) return D3DERR_INVALIDCALL;
      // Same sum as in TextureStorage::Lock, with the unit size looked up from the format.
      offset = size_t(rect->top / 4) * pitch + size_t(rect->left / 4) * FormatUnitBytes(format_);
    } else {
      offset = size_t(rect->top) * pitch + size_t(rect->left) * FormatUnitBytes(format_);
    }
  }
  locked_ = true;
  locked->Pitch = INT(pitch);
  locked->pBits = bytes_.data() + offset;
  return D3D_OK;
}

HRESULT Surface::UnlockRect() {
  if (kind_ == Kind::TextureLevel) return owner_->UnlockRect(level_);
  if (kind_ != Kind::Plain || !locked_) return D3DERR_INVALIDCALL;
  // Nothing is uploaded: bytes_ is the surface's only storage, so writes through the pointer have
  // already taken effect.
  locked_ = false;
  return D3D_OK;
}

// Acts on the framebuffer bound to target, which the caller must bind first. GL_TEXTURE_2D fits
// every texture level, since the owner is always a Texture and never a cube.
void Surface::Attach(GLenum target, GLenum attachment) const {
  if (kind_ == Kind::TextureLevel) {
    glFramebufferTexture2D(target, attachment, GL_TEXTURE_2D, owner_->Storage().name, GLint(level_));
  } else {
    glFramebufferRenderbuffer(target, attachment, GL_RENDERBUFFER, renderbuffer_);
  }
}

}  // namespace d3d9gl
