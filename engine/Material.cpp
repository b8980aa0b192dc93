/*
 * Translates material settings into fixed-function device state for a draw. Init derives the
 * device material once, and Apply rebuilds its diffuse part at each draw because opacity,
 * visibility and the presence of a diffuse texture all affect it. Apply first settles the lighting
 * mode (glow, light map or plain lighting), then lets the textures take stages through one running
 * counter, and last sends the material and blend states. State changes go through the shared state
 * cache, whose glowPass value selects the glow variant.
 */
#include "engine/Material.h"

#include <cstring>

#include "base/FatalError.h"
#include "engine/SceneGraph.h"
#include "engine/StateCache.h"
#include "engine/Texture.h"

namespace {

DWORD PackChannel(float v) {
  if (v >= 1.0f) return 255;
  if (!(v > 0.0f)) return 0;  // also NaN
  // The added half rounds to nearest: 0.5 becomes 127.5 + 0.5 = 128.
  return static_cast<DWORD>(v * 255.0f + 0.5f);
}

D3DCOLORVALUE Colour(const float c[4]) {
  D3DCOLORVALUE v;
  v.r = c[0];
  v.g = c[1];
  v.b = c[2];
  v.a = c[3];
  return v;
}

}  // namespace

DWORD PackColor(float r, float g, float b, float a) {
  // For example, (1, 0.5, 0, 1) packs to 0xFFFF8000.
  return (PackChannel(a) << 24) | (PackChannel(r) << 16) | (PackChannel(g) << 8) | PackChannel(b);
}

Material::Material(int32_t id, SceneGraph* scene)
    : Base(id, scene),
      diffuseMap(scene),
      environmentMap(scene),
      specularMap(scene),
      detailMap(scene),
      lightMap(scene),
      normalMap(scene) {
  std::memset(&d3dMaterial, 0, sizeof d3dMaterial);
}

void Material::Init() {
  // The alphas are set before the colours are copied below, so the device material picks up the
  // opacity.
  color[3] = opacity;
  specularColor[3] = opacity;
  ambientColor[3] = opacity;
  d3dMaterial.Diffuse = Colour(color);
  d3dMaterial.Ambient = Colour(ambientColor);
  d3dMaterial.Specular.r = specularColor[0] * specularLevel;
  d3dMaterial.Specular.g = specularColor[1] * specularLevel;
  d3dMaterial.Specular.b = specularColor[2] * specularLevel;
  d3dMaterial.Specular.a = specularColor[3] * specularLevel;
  d3dMaterial.Emissive.r = d3dMaterial.Emissive.g = d3dMaterial.Emissive.b = selfIllumination;
  d3dMaterial.Emissive.a = 1.0f;
  d3dMaterial.Power = 32.0f;
  Texture* diffuse = diffuseMap.As<Texture>();
  // Only mode 0 is replaced; an additive material stays additive even when its texture has alpha.
  if (diffuse && diffuse->HasAlpha() && blendMode == 0) blendMode = 2;
}

float* Material::GetControlField(const char* name) {
  if (std::strcmp(name, "OPACITY") == 0) return &opacity;
  FatalContentError("Material: Invalid control field!");
}

bool Material::HasNormalMap() { return normalMap.As<Texture>() != nullptr; }

bool Material::IsTransparent(float visibility) {
  if (visibility <= 0.99f) return true;
  // The order of the tests matters: a specular map makes the material opaque whatever its opacity
  // or diffuse alpha, and only a faded visibility overrides it.
  if (specularMap.As<Texture>()) return false;
  if (opacity <= 0.99f) return true;
  Texture* diffuse = diffuseMap.As<Texture>();
  return diffuse && diffuse->HasAlpha();
}

void Material::Apply(float visibility) {
  // Maps visibility 0.5..1 to a fade of 0..1: 0.75 gives 0.5, and anything at or below 0.5 gives
  // 0.
  float fade = (visibility - 0.5f) * 2.0f;
  if (fade < 0.0f) fade = 0.0f;
  if (fade > 1.0f) fade = 1.0f;
  // Compared in double, where the float nearest to 0.99 lies just above 0.99 and does not count as
  // translucent; IsTransparent compares in float and does count it.
  const bool translucent = static_cast<double>(opacity) <= 0.99;
  const bool glow = stateCache->glowPass != 0;
  Texture* diffuse = diffuseMap.As<Texture>();
  Texture* environment = environmentMap.As<Texture>();
  Texture* specular = specularMap.As<Texture>();
  Texture* detail = detailMap.As<Texture>();
  Texture* light = lightMap.As<Texture>();
  IDirect3DDevice9* device = stateCache->device;
  int stage = 0;

  // Starts again from the material's own colour, since an earlier Apply may have left white and a
  // faded alpha here.
  d3dMaterial.Diffuse = Colour(color);
  d3dMaterial.Diffuse.a = fade * color[3];
  if (translucent) d3dMaterial.Diffuse.a *= opacity;

  if (glow) {
    const float s = selfIllumination;
    // With a diffuse texture the glow factor is plain grey, leaving the tint to the texture;
    // without one the material colour has to tint it.
    const DWORD factor = diffuse ? PackColor(s, s, s, d3dMaterial.Diffuse.a)
                                 : PackColor(s * color[0], s * color[1], s * color[2], s * color[3]);
    stateCache->SetRenderState(D3DRS_TEXTUREFACTOR, factor);
    stateCache->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    stateCache->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    stateCache->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
    stateCache->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
    device->SetTexture(0, nullptr);
    stateCache->SetRenderState(D3DRS_LIGHTING, FALSE);
    // Stage 0 now holds the constant glow colour, so textures start at stage 1.
    stage = 1;
  } else if (light) {
    const float g = scene->gamma;
    stateCache->SetRenderState(D3DRS_TEXTUREFACTOR, PackColor(g, g, g, g));
    light->Apply(&stage, LightMap, 1);
    // The light map stands in for device lighting, which stays on only when there is a specular
    // map as well.
    stateCache->SetRenderState(D3DRS_LIGHTING, specular ? TRUE : FALSE);
  } else {
    stateCache->SetRenderState(D3DRS_LIGHTING, TRUE);
  }

  if (diffuse) {
    diffuse->Apply(&stage, Diffuse, 0);
    // The texture supplies the colour, so the material turns white to avoid tinting it a second
    // time.
    d3dMaterial.Diffuse.r = d3dMaterial.Diffuse.g = d3dMaterial.Diffuse.b = 1.0f;
    d3dMaterial.Diffuse.a = fade * opacity;
  }
  if (specular) {
    stateCache->SetRenderState(D3DRS_SPECULARENABLE, FALSE);
    specular->Apply(&stage, SpecularMap, 0);
  } else {
    stateCache->SetRenderState(D3DRS_SPECULARENABLE, TRUE);
  }
  if (environment && !glow) environment->Apply(&stage, Environment, 0);
  if (detail) detail->Apply(&stage, Detail, light ? 1 : 0);
  if (translucent) d3dMaterial.Diffuse.a *= opacity;
  // Has to follow the last texture, when stage has its final value.
  stateCache->ResetTextureStages(static_cast<unsigned>(stage));
  stateCache->SetMaterial(&d3dMaterial);
  // Receives the fade, not the visibility: a visibility of 0.9 arrives as 0.8 and so counts as
  // transparent.
  SetBlendStates(fade);
}

void Material::SetBlendStates(float visibility) {
  const bool transparent = IsTransparent(visibility);
  stateCache->SetRenderState(D3DRS_ALPHABLENDENABLE, transparent ? TRUE : FALSE);
  stateCache->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
  stateCache->SetRenderState(D3DRS_ALPHAREF, 1);
  if (!transparent) {
    stateCache->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    stateCache->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    return;
  }
  stateCache->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  // A node that is fading is blended additively whatever its own blend mode, and so writes no
  // depth.
  const int mode = visibility < 0.999f ? 1 : blendMode;
  struct Blend {
    DWORD op, src, dest, zwrite;
  };
  // Indexed by the blend mode; only alpha blending, the last row, writes depth.
  const Blend modes[] = {
      {D3DBLENDOP_SUBTRACT, D3DBLEND_SRCALPHA, D3DBLEND_DESTALPHA, FALSE},
      {D3DBLENDOP_ADD, D3DBLEND_SRCALPHA, D3DBLEND_DESTALPHA, FALSE},
      {D3DBLENDOP_ADD, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, TRUE},
  };
  if (mode < 0 || mode > 2) return;  // blending stays as the previous draw left it
  const Blend& b = modes[mode];
  stateCache->SetRenderState(D3DRS_BLENDOP, b.op);
  stateCache->SetRenderState(D3DRS_SRCBLEND, b.src);
  stateCache->SetRenderState(D3DRS_DESTBLEND, b.dest);
  stateCache->SetRenderState(D3DRS_ZWRITEENABLE, b.zwrite);
}
