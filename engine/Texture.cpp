/*
 * Binds textures to the fixed-function stages and animates them. Load takes a texture pointer from
 * the state cache, and Apply programs one stage for the chosen mode, binds the texture there and
 * moves the caller's stage counter on, so successive calls stack layers. AnimatedTexture loads a
 * list of frames the same way; its Prepare picks the current one, which the next Apply then binds.
 */
#include "engine/Texture.h"

#include <windows.h>

#include <cmath>
#include <cstring>
#include <string>

#include "engine/SceneGraph.h"
#include "engine/StateCache.h"

Texture::Texture(int32_t id, SceneGraph* scene) : Base(id, scene) {
  D3DCAPS9 caps;
  // Zeroed first, so if the caps query fails maxStages stays 0 and Apply binds nothing.
  std::memset(&caps, 0, sizeof caps);
  stateCache->device->GetDeviceCaps(&caps);
  maxStages = caps.MaxSimultaneousTextures;
}

void Texture::Load(const char* name, bool compress) {
  texture = stateCache->LoadTexture(name, compress);
  // The last three characters, ASCII letters lower-cased; a shorter name has no file type.
  std::string ext = std::strlen(name) >= 3 ? std::string(name + std::strlen(name) - 3) : std::string();
  for (char& c : ext) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  // Judged by the name alone, not by the pixels: "wall.TGA" counts as having alpha, "wall.dds"
  // does not.
  hasAlpha = ext == "tga" || ext == "png";
}

bool Texture::HasAlpha() { return hasAlpha; }

// Scales about the texture's centre, then shifts: u' = (u - 0.5) * uScale + 0.5 - uOffset. With
// uScale 2 and uOffset 0.25, u = 1 becomes 1.25. The v offset is added, not subtracted.
void Texture::GetTextureMatrix(D3DXMATRIX* out) const {
  D3DXMATRIX toCentre, scale, back;
  D3DXMatrixIdentity(&toCentre);
  // Two-component coordinates are transformed as (u, v, 1), so the translation belongs in the
  // third row, not the fourth.
  toCentre._31 = -0.5f;
  toCentre._32 = -0.5f;
  D3DXMatrixScaling(&scale, uScale, vScale, 1.0f);
  D3DXMatrixIdentity(&back);
  back._31 = 0.5f - uOffset;
  back._32 = 0.5f + vOffset;
  D3DXMatrixMultiply(out, &toCentre, &scale);
  D3DXMatrixMultiply(out, out, &back);
}

void Texture::Apply(int* stage, TextureStageMode mode, unsigned texCoordIndex) {
  // Past the device's limit the layer is dropped and the counter stays put, so further layers are
  // dropped too.
  if (*stage < 0 || static_cast<uint32_t>(*stage) >= maxStages) return;
  const DWORD s = static_cast<DWORD>(*stage);
  StateCache* c = stateCache;
  IDirect3DDevice9* d = c->device;
  struct ModeStates {
    DWORD colorOp, colorArg1, colorArg2, alphaOp, transformFlags, address;
  };
  ModeStates m{};
  DWORD texCoord = texCoordIndex;
  switch (mode) {
    case Diffuse:
    case Detail:
      m = {D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_MODULATE, D3DTTFF_COUNT2,
           D3DTADDRESS_WRAP};
      break;
    case Environment:
      // ADDSMOOTH adds without exceeding 1: 0.5 and 0.5 give 0.75. Alpha selects argument 2, the
      // current value, so the reflection leaves it unchanged.
      m = {D3DTOP_ADDSMOOTH, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG2, D3DTTFF_COUNT2,
           D3DTADDRESS_CLAMP};
      // Coordinates come from the camera-space normal, so texCoordIndex is ignored in this mode.
      texCoord = s | D3DTSS_TCI_CAMERASPACENORMAL;
      break;
    case SpecularMap:
      // Yields argument 0 plus specular times texture; argument 0 is set to the current colour
      // further down, which keeps the earlier layers.
      m = {D3DTOP_MULTIPLYADD, D3DTA_SPECULAR, D3DTA_TEXTURE, D3DTOP_MODULATE, D3DTTFF_COUNT2,
           D3DTADDRESS_WRAP};
      break;
    case LightMap:
      // Multiplies by the texture factor instead of the current colour, so results of earlier
      // stages do not carry through.
      m = {D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_TFACTOR, D3DTOP_SELECTARG1, D3DTTFF_DISABLE,
           D3DTADDRESS_WRAP};
      break;
  }
  c->SetTextureStageState(s, D3DTSS_COLOROP, m.colorOp);
  c->SetTextureStageState(s, D3DTSS_COLORARG1, m.colorArg1);
  c->SetTextureStageState(s, D3DTSS_COLORARG2, m.colorArg2);
  c->SetTextureStageState(s, D3DTSS_ALPHAOP, m.alphaOp);
  c->SetTextureStageState(s, D3DTSS_TEXCOORDINDEX, texCoord);
  c->SetTextureStageState(s, D3DTSS_TEXTURETRANSFORMFLAGS, m.transformFlags);
  d->SetSamplerState(s, D3DSAMP_ADDRESSU, m.address);
  d->SetSamplerState(s, D3DSAMP_ADDRESSV, m.address);
  if (mode == Diffuse || mode == LightMap) d->SetSamplerState(s, D3DSAMP_MAXMIPLEVEL, 0);
  if (mode == SpecularMap) c->SetTextureStageState(s, D3DTSS_COLORARG0, D3DTA_CURRENT);
  if (mode == Detail) c->SetTextureStageState(s, D3DTSS_ALPHAARG0, D3DTA_CURRENT);

  c->SetTextureStageState(s, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  c->SetTextureStageState(s, D3DTSS_ALPHAARG2, D3DTA_CURRENT);
  d->SetSamplerState(s, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
  d->SetSamplerState(s, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
  d->SetSamplerState(s, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
  d->SetSamplerState(s, D3DSAMP_MIPMAPLODBIAS, 0);

  if (mode != LightMap) {
    D3DXMATRIX matrix;
    if (mode == Environment) {
      D3DXMatrixIdentity(&matrix);
      // Maps the normal to u = 0.4x - 0.5z and v = -0.4y - 0.5z: (0, 0, -1) lands on the centre
      // (0.5, 0.5).
      matrix._11 = 0.4f;
      matrix._22 = -0.4f;
      matrix._31 = -0.5f;
      matrix._32 = -0.5f;
    } else {
      GetTextureMatrix(&matrix);
    }
    d->SetTransform(static_cast<D3DTRANSFORMSTATETYPE>(D3DTS_TEXTURE0 + s), &matrix);
  }
  d->SetTexture(s, texture);
  *stage += 1;
}

void AnimatedTexture::Load(const char* text, float timeScale, float timeOffset) {
  properties.Parse(text);
  const int n = properties.GetInt("images");
  frames.clear();
  if (n <= 0) {
    // Without an image count the text names no frames, so fileName must already be set; it becomes
    // the only frame.
    Texture::Load(fileName.c_str(), true);
    frames.push_back(texture);
  } else {
    for (int i = 0; i < n; ++i) {
      const char* name = properties.GetString("i" + std::to_string(i));
      // Each call overwrites texture and hasAlpha, so afterwards hasAlpha describes the last
      // frame, while texture is set back to the first below.
      Texture::Load(name ? name : "", true);
      frames.push_back(texture);
    }
  }
  texture = frames[0];
  // The same text may animate "Active Image" and the U/V fields on the scene clock.
  LoadAnimations(scene, &properties, timeOffset, timeScale);
}

void AnimatedTexture::Prepare(bool) {
  if (frames.empty()) return;
  // fmod of the truncated value is exact; NaN and infinities select frame 0.
  const double n = static_cast<double>(frames.size());
  const double t = std::trunc(static_cast<double>(activeImage));
  double k = std::isfinite(t) ? std::fmod(t, n) : 0.0;
  // fmod keeps the sign, so negative indices are wrapped up: with 3 frames, 4.2 selects frame 1
  // and -1 selects frame 2.
  if (k < 0) k += n;
  texture = frames[static_cast<size_t>(k)];
}

float* AnimatedTexture::GetControlField(const char* name) {
  struct Field {
    const char* name;
    float* field;
  };
  const Field fields[] = {{"Active Image", &activeImage}, {"Tex U Offset", &uOffset},
                          {"Tex V Offset", &vOffset},     {"Tex U Scale", &uScale},
                          {"Tex V Scale", &vScale}};
  for (const Field& f : fields) {
    // The pointer leads into this object and is valid only while it lives. U/V values are read at
    // the next Apply, but "Active Image" needs a Prepare to change the frame.
    if (std::strcmp(name, f.name) == 0) return f.field;
  }
  MessageBoxA(nullptr, "Invalid control field in AnimatedTexture", "Error", MB_OK);
  return nullptr;
}
