/*
 * Loads and draws flat pictures over the frame: a solid colour, a single image or a timed sequence
 * of images. The constructor decodes files into system-memory surfaces, copies the first into one
 * dynamic texture and builds a quad of the picture's size. ImageBlitter::Draw picks the frame for
 * the given time, uploads it if it changed, and draws the quad under an orthographic projection.
 * Layer::Draw hands its position and alpha to its image, draws it, then works out the values for
 * the next call. Content that cannot be loaded ends the program.
 */
#include "media/ImageBlitter.h"

#include <d3dx9.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "archive/ResourceStream.h"
#include "base/FatalError.h"
#include "media/FrameSequence.h"

namespace {

// Does not return, so callers free what they hold first and need no path after the call.
[[noreturn]] void ImageLoadFailed(const char* name) {
  std::string text = std::string("Image load failed: ") + (name ? name : "");
  FatalContentError(text.c_str(), "Error");
}

// Only the last three letters count, in any case and without a dot: both "intro.SEQ" and "subseq"
// are taken as sequences.
bool EndsWithSeq(const char* file) {
  size_t n = std::strlen(file);
  if (n < 3) return false;
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
  return lower(file[n - 3]) == 's' && lower(file[n - 2]) == 'e' && lower(file[n - 1]) == 'q';
}

// A float of [0, 1] (NaN as 0) times 255, truncated: the byte of a fading texture's factor.
uint32_t TruncatedByte(float a) {
  if (!(a > 0.0f)) return 0;
  if (a >= 1.0f) return 255;
  return uint32_t(a * 255.0f);
}

float ClampUnit(float a) {
  if (!(a > 0.0f)) return 0.0f;  // NaN too
  return a >= 1.0f ? 1.0f : a;
}

}  // namespace

// Rounds to nearest, where TruncatedByte cuts off: 0.5 gives 128 here and 127 there. Rounding lets
// a colour byte that was divided by 255 come back unchanged. Negative values and NaN give 0.
uint32_t ColorByte(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 1.0f) return 255;
  return uint32_t(v * 255.0f + 0.5f);
}

// The caller owns the returned block and releases it with std::free. A name that cannot be opened
// ends the program.
void* LoadFileToMemory(const char* name, uint32_t* size) {
  ResHandle* h = ResOpen(name);
  if (!h) ImageLoadFailed(name);
  // The stream's own bytes, not a copy: the file is in memory once.
  return ResTake(h, size);
}

ImageBlitter::ImageBlitter(IDirect3DDevice9* device, const char* file, uint32_t screenWidth,
                           uint32_t screenHeight, bool solidColor, uint32_t argb)
    : solidColor(solidColor), color(argb), device(device), screenWidth(screenWidth), screenHeight(screenHeight) {
  if (!file) file = "";
  // A solid colour fills the whole screen and needs no texture, so it leaves before the loading
  // and the format check.
  if (solidColor) {
    imageWidth = screenWidth;
    imageHeight = screenHeight;
    BuildQuad();
    return;
  }
  if (EndsWithSeq(file)) {
    LoadSequence(file);
    CreateTextureOrFail(file);
    // The first frame exists, since LoadSequence ends the program when the text names none.
    UploadFrame(frames[0].surface);
    current = 0;
  } else {
    uint32_t size = 0;
    void* data = LoadFileToMemory(file, &size);
    D3DXIMAGE_INFO info{};
    if (FAILED(D3DXGetImageInfoFromFileInMemory(data, size, &info))) {
      std::free(data);
      ImageLoadFailed(file);
    }
    imageWidth = info.Width;
    imageHeight = info.Height;
    format = info.Format;
    IDirect3DSurface9* surface = nullptr;
    // A lockable surface with the file's own size and format, from which UploadFrame copies the
    // rows into the texture.
    if (FAILED(device->CreateOffscreenPlainSurface(imageWidth, imageHeight, format, D3DPOOL_SYSTEMMEM,
                                                   &surface, nullptr)) || !surface) {
      std::free(data);
      ImageLoadFailed(file);
    }
    D3DXLoadSurfaceFromFileInMemory(surface, nullptr, nullptr, data, size, nullptr, D3DX_DEFAULT, 0, nullptr);
    std::free(data);
    CreateTextureOrFail(file);
    UploadFrame(surface);
    // A single image keeps no surface once it is uploaded; frames stays empty, so Draw never
    // steps.
    surface->Release();
  }
  D3DSURFACE_DESC desc{};
  texture->GetLevelDesc(0, &desc);
  // hasAlpha makes Draw blend even at full opacity. A texture format outside these three ends the
  // program.
  if (desc.Format == D3DFMT_A8R8G8B8 || desc.Format == D3DFMT_L8) {
    hasAlpha = true;
  } else if (desc.Format == D3DFMT_X8R8G8B8) {
    hasAlpha = false;
  } else {
    FatalContentError("Unknown texture format", "Error");
  }
  BuildQuad();
}

// The texture and the sequence surfaces are owned here.
ImageBlitter::~ImageBlitter() {
  if (texture) texture->Release();
  for (ImageFrame& f : frames)
    if (f.surface) f.surface->Release();
  frames.clear();
}

// imageWidth, imageHeight and format must be set before this call. Dynamic usage is what allows a
// default-pool texture to be locked in UploadFrame.
void ImageBlitter::CreateTextureOrFail(const char* name) {
  if (FAILED(device->CreateTexture(imageWidth, imageHeight, 1, D3DUSAGE_DYNAMIC, format, D3DPOOL_DEFAULT,
                                   &texture, nullptr)) || !texture) {
    texture = nullptr;
    ImageLoadFailed(name);
  }
}

// Corners in triangle-strip order, each with position and then texture coordinates. Draw's
// projection has y pointing up, so the picture's top row (v = 0) belongs at y = h and its bottom
// row (v = 1) at y = 0.
void ImageBlitter::BuildQuad() {
  const float w = float(imageWidth), h = float(imageHeight);
  vertices[0] = {0.0f, 0.0f, 1.0f, 0.0f, 1.0f};
  vertices[1] = {0.0f, h, 1.0f, 0.0f, 0.0f};
  vertices[2] = {w, 0.0f, 1.0f, 1.0f, 1.0f};
  vertices[3] = {w, h, 1.0f, 1.0f, 0.0f};
}

// Works in two passes: the first loads every file and reads its header, the second decodes. The
// common format is known only after the last header, so the passes cannot be merged.
void ImageBlitter::LoadSequence(const char* seqFile) {
  uint32_t size = 0;
  void* data = LoadFileToMemory(seqFile, &size);
  std::vector<SequenceEntry> entries =
      ParseFrameSequence(std::string_view(static_cast<const char*>(data), size));
  // The entries hold their own copies of the file names, so the text can go.
  std::free(data);
  if (entries.empty()) ImageLoadFailed(seqFile);

  // Every frame is decoded into the format of the last one, in which the texture is made, so
  // a frame change is a plain row copy whatever the files hold.
  struct Loaded {
    void* data;
    uint32_t size;
  };
  std::vector<Loaded> files;
  files.reserve(entries.size());
  D3DXIMAGE_INFO info{};
  for (const SequenceEntry& e : entries) {
    Loaded l{};
    l.data = LoadFileToMemory(e.file.c_str(), &l.size);
    // Each file overwrites info, so after the loop it describes the last one.
    if (FAILED(D3DXGetImageInfoFromFileInMemory(l.data, l.size, &info))) {
      std::free(l.data);
      for (Loaded& f : files) std::free(f.data);
      ImageLoadFailed(e.file.c_str());
    }
    files.push_back(l);
  }
  imageWidth = info.Width;
  imageHeight = info.Height;
  format = info.Format;
  for (size_t i = 0; i < entries.size(); ++i) {
    AddFrame(entries[i].time, entries[i].file.c_str(), files[i].data, files[i].size, format);
    // Freed right after decoding, so the file bytes shrink as the decoded frames grow.
    std::free(files[i].data);
    files[i].data = nullptr;
  }
  // Frames at 0, 100 and 200 ms give 200 * 4 / 3, about 266.7 ms, which leaves the last frame some
  // time before the loop restarts.
  period = SequencePeriod(entries);
}

// The surface keeps this frame's own size, which may differ from the texture's. The data stays the
// caller's to free.
void ImageBlitter::AddFrame(float timeMs, const char* file, const void* data, uint32_t size, D3DFORMAT asFormat) {
  D3DXIMAGE_INFO info{};
  if (FAILED(D3DXGetImageInfoFromFileInMemory(data, size, &info))) ImageLoadFailed(file);
  IDirect3DSurface9* surface = nullptr;
  if (FAILED(device->CreateOffscreenPlainSurface(info.Width, info.Height, asFormat, D3DPOOL_SYSTEMMEM,
                                                 &surface, nullptr)) || !surface) {
    ImageLoadFailed(file);
  }
  D3DXLoadSurfaceFromFileInMemory(surface, nullptr, nullptr, data, size, nullptr, D3DX_DEFAULT, 0, nullptr);
  // Both lists grow together, because Draw uses an index found in frameTimes_ to pick from frames.
  frames.push_back({timeMs, surface});
  frameTimes_.push_back(timeMs);
}

void ImageBlitter::UploadFrame(IDirect3DSurface9* frame) {
  if (!texture || !frame) return;
  D3DSURFACE_DESC frameDesc{}, textureDesc{};
  frame->GetDesc(&frameDesc);
  texture->GetLevelDesc(0, &textureDesc);
  D3DLOCKED_RECT dst{}, src{};
  if (FAILED(texture->LockRect(0, &dst, nullptr, 0))) return;
  if (FAILED(frame->LockRect(&src, nullptr, D3DLOCK_READONLY))) {
    // The texture is already locked here and must be released before giving up.
    texture->UnlockRect(0);
    return;
  }
  // The smaller height and pitch keep the copy inside both surfaces: a 100-row frame fills a
  // 64-row texture with its first 64 rows, and a shorter frame leaves the remaining rows as they
  // were.
  const uint32_t rows = frameDesc.Height < textureDesc.Height ? frameDesc.Height : textureDesc.Height;
  const size_t pitch = size_t(src.Pitch < dst.Pitch ? src.Pitch : dst.Pitch);
  const uint8_t* s = static_cast<const uint8_t*>(src.pBits);
  uint8_t* d = static_cast<uint8_t*>(dst.pBits);
  // Rows are copied as raw bytes, which is only meaningful when both formats match.
  if (frameDesc.Format == textureDesc.Format && s && d && pitch > 0) {
    for (uint32_t r = 0; r < rows; ++r) std::memcpy(d + size_t(r) * size_t(dst.Pitch), s + size_t(r) * size_t(src.Pitch), pitch);
  }
  texture->UnlockRect(0);
  frame->UnlockRect();
}

void ImageBlitter::Draw(float timeMs) {
  if (!frames.empty()) {
    size_t next = SequenceFrameStep(frameTimes_, current, period, timeMs);
    if (next != current) {
      // Uploading only on a change spares the copy while a frame stays on screen.
      UploadFrame(frames[next].surface);
      current = uint32_t(next);
    }
  }

  bool blend;
  if (solidColor) {
    // Splits the ARGB colour and scales its alpha by the picture's: 0x80FF0000 at alpha 0.5 is
    // packed again as 0x40FF0000.
    const float r = float((color >> 16) & 0xFF) / 255.0f;
    const float g = float((color >> 8) & 0xFF) / 255.0f;
    const float b = float(color & 0xFF) / 255.0f;
    const float a = float((color >> 24) & 0xFF) / 255.0f * alpha;
    const DWORD packed = (ColorByte(a) << 24) | (ColorByte(r) << 16) | (ColorByte(g) << 8) | ColorByte(b);
    device->SetRenderState(D3DRS_TEXTUREFACTOR, packed);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
    device->SetTexture(0, nullptr);
    // An opaque colour is drawn without blending. The negated test also sends a NaN alpha to the
    // blended path.
    blend = additive || !(a >= 0.999f);
  } else {
    device->SetTexture(0, texture);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    if (alpha >= 0.999f) {
      device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    } else {
      device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
      device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
      // Only the factor's alpha is read, as the colour comes from the texture alone; alpha 0.5
      // gives 0x7F000000.
      device->SetRenderState(D3DRS_TEXTUREFACTOR, TruncatedByte(alpha) << 24);
    }
    blend = hasAlpha || additive || !(alpha >= 0.999f);
  }
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, blend ? TRUE : FALSE);
  // A scene drawn earlier in the frame may leave generated or transformed coordinates on stage
  // 0 (environment maps, scrolling materials); the picture reads its own coordinates as given.
  device->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
  device->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
  device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  device->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  device->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
  // Additive pictures are added at full colour, with alpha taking no part in the blend; others are
  // mixed by their alpha.
  if (additive) {
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
  } else {
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  }

  // Kept so that later drawing finds the scene's camera again; the sprite clouds, for one, read
  // both matrices from the device.
  D3DMATRIX savedProjection, savedView;
  device->GetTransform(D3DTS_PROJECTION, &savedProjection);
  device->GetTransform(D3DTS_VIEW, &savedView);
  D3DXMATRIX projection, identity, world;
  // One unit is one screen pixel, with the origin at the bottom left.
  D3DXMatrixOrthoOffCenterLH(&projection, 0.0f, float(screenWidth), 0.0f, float(screenHeight), 0.0f, 1.0f);
  D3DXMatrixIdentity(&identity);
  D3DXMatrixIdentity(&world);
  // The difference is signed: an image taller than the screen hangs below it.
  const float below = float(int64_t(screenHeight) - int64_t(imageHeight));
  world._41 = x + 0.5f;
  // Turns a y measured down from the top into one measured up from the bottom. With a screen of
  // 600, an image of 100 and y = 20, the quad's lower edge lies at 500 - 20 + 0.5 = 480.5.
  world._42 = below - y + 0.5f;
  world._43 = 0.0f;
  device->SetTransform(D3DTS_PROJECTION, &projection);
  device->SetTransform(D3DTS_VIEW, &identity);
  device->SetTransform(D3DTS_WORLD, &world);

  device->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1);
  // The picture covers whatever is there, regardless of depth, and leaves the depth buffer
  // untouched.
  device->SetRenderState(D3DRS_ZENABLE, FALSE);
  device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
  device->SetRenderState(D3DRS_LIGHTING, FALSE);
  device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, vertices, sizeof(Vertex));
  // These are set to fixed values, not to the ones found on entry.
  device->SetRenderState(D3DRS_ZENABLE, TRUE);
  device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
  device->SetRenderState(D3DRS_LIGHTING, TRUE);

  device->SetTransform(D3DTS_PROJECTION, &savedProjection);
  device->SetTransform(D3DTS_VIEW, &savedView);
  device->SetTexture(0, nullptr);
}

// Draws with the values left by the previous call, then computes those for the next one. Times are
// in milliseconds and rates per second: baseX 10 and dx 50 give 10 + 2000 * 50 * 0.001 = 110 two
// seconds after posStartTime.
void Layer::Draw(float t) {
  image->x = x;
  image->y = y;
  // Only the image's copy is clamped; the layer's own alpha may run past 0 or 1 as the fade goes
  // on.
  image->alpha = ClampUnit(alpha);
  image->additive = additive;
  image->Draw(t);
  x = (t - posStartTime) * dx * 0.001f + baseX;
  y = (t - posStartTime) * dy * 0.001f + baseY;
  alpha = (t - alphaStartTime) * dalpha * 0.001f + baseAlpha;
}
