/*
 * Adds a blurred glow over a frame that is already drawn. Render draws the scene again into the
 * first of eight textures, blurs each texture into the next with growing tap distances, then adds
 * all eight onto the frame's target. The constructor picks four texture units or two, and that
 * choice decides how many taps or levels one quad can carry. SetupBlurPass and DrawQuad rely on
 * the transforms, stream and vertex format that Render sets after the scene draw.
 */
#include "engine/render/GlowProcessor.h"

#include <d3dx9.h>

#include <cstring>

#include "engine/Camera.h"
#include "engine/SceneGraph.h"
#include "engine/StateCache.h"
#include "engine/render/GlowAmount.h"
#include "engine/render/RenderResources.h"

const float GlowQuadVertices[20] = {
    -1.0f, -1.0f, 1.0f, 0.0f, 1.0f,  //
    -1.0f, 1.0f,  1.0f, 0.0f, 0.0f,  //
    1.0f,  -1.0f, 1.0f, 1.0f, 1.0f,  //
    1.0f,  1.0f,  1.0f, 1.0f, 0.0f,
};

// Entry i is taken as the width and height of GlowTargets[i]. The blur derives its half-texel
// shift from it, so a texture of another size would be sampled off centre.
const int GlowLevelSizes[8] = {512, 256, 256, 256, 256, 256, 256, 256};

namespace {

constexpr DWORD kQuadFVF = D3DFVF_XYZ | D3DFVF_TEX1;
constexpr UINT kQuadStride = 5 * sizeof(float);
// 64/255 in every channel: four taps sum to 256/255 of their average.
constexpr DWORD kTapWeight = 0x40404040;

D3DTRANSFORMSTATETYPE TextureTransform(int stage) {
  return static_cast<D3DTRANSFORMSTATETYPE>(D3DTS_TEXTURE0 + stage);
}

bool GlowChainExists() {
  // The chain counts only as a whole, because Render indexes every target without further checks.
  if (!GlowDepthStencil) return false;
  for (IDirect3DTexture9* target : GlowTargets) {
    if (!target) return false;
  }
  return true;
}

}  // namespace

GlowProcessor::GlowProcessor(int32_t id, SceneGraph* scene) : DefaultProcessor(id, scene) {
  IDirect3DDevice9* device = stateCache->device;
  D3DCAPS9 caps;
  // Zeroed first, so that a failed caps query reads as 0 units and selects the two-unit path.
  std::memset(&caps, 0, sizeof caps);
  device->GetDeviceCaps(&caps);
  twoUnits = caps.MaxSimultaneousTextures < 4;

  // Default-pool memory doesn't survive a device reset, so this buffer has to be released before
  // one.
  if (device->CreateVertexBuffer(sizeof GlowQuadVertices, D3DUSAGE_WRITEONLY, kQuadFVF,
                                 D3DPOOL_DEFAULT, &quad, nullptr) < 0 ||
      !quad) {
    RenderResourceCreationFailed("GlowQuad");
  }
  void* data = nullptr;
  // A size of 0 locks the entire buffer.
  if (quad->Lock(0, 0, &data, 0) < 0 || !data) RenderResourceCreationFailed("GlowQuad");
  std::memcpy(data, GlowQuadVertices, sizeof GlowQuadVertices);
  quad->Unlock();
}

GlowProcessor::~GlowProcessor() {
  if (quad) quad->Release();
}

void GlowProcessor::SetOrthoTransforms() {
  IDirect3DDevice9* device = stateCache->device;
  D3DXMATRIX ortho, identity;
  D3DXMatrixOrthoLH(&ortho, 2.0f, 2.0f, 0.0f, 1.0f);
  D3DXMatrixIdentity(&identity);
  device->SetTransform(D3DTS_PROJECTION, &ortho);
  device->SetTransform(D3DTS_WORLD, &identity);
  device->SetTransform(D3DTS_VIEW, &identity);
}

// Prepares the stages so that one quad writes a weighted sum of shifted reads of the source. With
// four units pass 0 carries all the taps; with two, pass 0 takes the horizontal pair and pass 1
// the vertical pair, which the caller blends on top. keepStageStates may be true only when an
// earlier call has set the stages and nothing has changed them since.
void GlowProcessor::SetupBlurPass(float offset, float size, int pass, bool keepStageStates) {
  IDirect3DDevice9* device = stateCache->device;
  const int n = Units();
  stateCache->SetRenderState(D3DRS_TEXTUREFACTOR, kTapWeight);
  // Half a texel of the target being drawn: for the first level this puts every read on the
  // middle of a 2 x 2 block of the 512 source.
  const float h = 0.5f / size;
  // At size 256 and offset 0.007, h is about 0.00195, so a is about 0.00895 and b about -0.00505:
  // two taps at equal distance on either side of the centre.
  const float a = h + offset;
  const float b = h - offset;
  // (du, dv) of each stage: right, left, below, above the texel centre.
  float shift[4][2];
  if (!twoUnits) {
    const float taps[4][2] = {{a, h}, {b, h}, {h, a}, {h, b}};
    std::memcpy(shift, taps, sizeof taps);
  } else if (pass == 0) {
    // The zero pairs only fill the array; the loop below stops after two stages.
    const float taps[4][2] = {{a, h}, {b, h}, {0, 0}, {0, 0}};
    std::memcpy(shift, taps, sizeof taps);
  } else {
    const float taps[4][2] = {{h, a}, {h, b}, {0, 0}, {0, 0}};
    std::memcpy(shift, taps, sizeof taps);
  }

  for (int k = 0; k < n; ++k) {
    const DWORD stage = static_cast<DWORD>(k);
    if (!keepStageStates) {
      if (k == 0) {
        // Stage 0 has no earlier result to add to, so it only multiplies.
        stateCache->SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_MODULATE);
        stateCache->SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
      } else {
        // current + texture * factor
        stateCache->SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_MULTIPLYADD);
        stateCache->SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_MULTIPLYADD);
        stateCache->SetTextureStageState(stage, D3DTSS_COLORARG0, D3DTA_CURRENT);
        stateCache->SetTextureStageState(stage, D3DTSS_ALPHAARG0, D3DTA_CURRENT);
      }
      stateCache->SetTextureStageState(stage, D3DTSS_COLORARG1, D3DTA_TEXTURE);
      stateCache->SetTextureStageState(stage, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
      stateCache->SetTextureStageState(stage, D3DTSS_COLORARG2, D3DTA_TFACTOR);
      stateCache->SetTextureStageState(stage, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
      stateCache->SetTextureStageState(stage, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
      // The quad has a single coordinate set, which every stage shares.
      stateCache->SetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, 0);
      // Shifted reads pass the texture's edge; with wrapping, glow from one border would appear at
      // the opposite one.
      device->SetSamplerState(stage, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
      device->SetSamplerState(stage, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
      device->SetSamplerState(stage, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
      device->SetSamplerState(stage, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    }
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    // A 2D coordinate enters the texture matrix as (u, v, 1), so the shift belongs in the third
    // row; in the fourth it would have no effect.
    m._31 = shift[k][0];
    m._32 = shift[k][1];
    device->SetTransform(TextureTransform(k), &m);
  }
  if (!keepStageStates) {
    // Ends the cascade here, so that a stage left enabled by the scene draw can't alter the sum.
    stateCache->SetTextureStageState(static_cast<DWORD>(n), D3DTSS_COLOROP, D3DTOP_DISABLE);
    stateCache->SetTextureStageState(static_cast<DWORD>(n), D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  }
}

void GlowProcessor::DrawQuad() { stateCache->device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2); }

void GlowProcessor::Render() {
  Camera* camera = scene->activeCamera;
  // Leaves before any device state is touched, so the frame stays as it was.
  if (!camera || !GlowChainExists()) return;
  IDirect3DDevice9* device = stateCache->device;
  const int n = Units();

  IDirect3DSurface9* frameTarget = nullptr;
  IDirect3DSurface9* frameDepth = nullptr;
  // Both getters add a reference, which is released once the surfaces are bound again.
  device->GetRenderTarget(0, &frameTarget);
  device->GetDepthStencilSurface(&frameDepth);

  // The scene again, glowing parts only, squeezed into the square target by the camera's own
  // projection; the composite stretches it back.
  stateCache->SetRenderTarget(GlowTargets[0]);
  // A depth surface of its own keeps the clear below from wiping the frame's depth. The colour is
  // cleared to 0, which adds nothing in the composite.
  device->SetDepthStencilSurface(GlowDepthStencil);
  device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 1.0f, 127);
  stateCache->glowPass = 1;
  // The qualified name calls the base version; a plain Render() would recurse. It draws this
  // processor's own lists, and the flag is lowered right after so that later draws are lit
  // normally.
  DefaultProcessor::Render();
  stateCache->glowPass = 0;

  SetOrthoTransforms();
  device->SetFVF(kQuadFVF);
  device->SetVertexShader(nullptr);
  device->SetPixelShader(nullptr);
  device->SetStreamSource(0, quad, 0, kQuadStride);
  stateCache->SetRenderState(D3DRS_ZENABLE, FALSE);
  stateCache->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
  stateCache->SetRenderState(D3DRS_LIGHTING, FALSE);
  stateCache->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);

  bool keepStageStates = false;
  // Each level reads only the one before it, so no texture is source and target at once. With
  // GlowAmount at 0.007 the offset grows from 0.007 at level 1 to 0.049 at level 7.
  for (int i = 1; i < 8; ++i) {
    const float offset = static_cast<float>(i) * GlowAmount;
    const float size = static_cast<float>(GlowLevelSizes[i]);
    IDirect3DTexture9* source = GlowTargets[i - 1];
    stateCache->SetRenderTarget(GlowTargets[i]);
    if (!twoUnits) {
      SetupBlurPass(offset, size, 0, keepStageStates);
      for (DWORD s = 0; s < 4; ++s) device->SetTexture(s, source);
      DrawQuad();
    } else {
      // The previous level's second pass left blending on, and the first pair must replace the
      // target's old content.
      stateCache->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
      SetupBlurPass(offset, size, 0, keepStageStates);
      device->SetTexture(0, source);
      device->SetTexture(1, source);
      DrawQuad();
      stateCache->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
      stateCache->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
      stateCache->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
      stateCache->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
      // Pass 0 has just set the stages, so only the shifts change. Adding this pair gives the same
      // four-tap sum as the four-unit path.
      SetupBlurPass(offset, size, 1, true);
      device->SetTexture(0, source);
      device->SetTexture(1, source);
      DrawQuad();
    }
    keepStageStates = true;
  }

  device->SetRenderTarget(0, frameTarget);
  device->SetDepthStencilSurface(frameDepth);
  if (frameTarget) frameTarget->Release();
  if (frameDepth) frameDepth->Release();

  for (int k = 0; k < n; ++k) {
    const DWORD stage = static_cast<DWORD>(k);
    stateCache->SetTextureStageState(stage, D3DTSS_COLORARG1, D3DTA_CURRENT);
    stateCache->SetTextureStageState(stage, D3DTSS_ALPHAARG1, D3DTA_CURRENT);
    stateCache->SetTextureStageState(stage, D3DTSS_COLORARG2, D3DTA_TEXTURE);
    stateCache->SetTextureStageState(stage, D3DTSS_ALPHAARG2, D3DTA_TEXTURE);
    // Stage 0 takes its texture alone and later stages add theirs, unweighted, so bright sums
    // saturate at white.
    const DWORD op = k == 0 ? D3DTOP_SELECTARG2 : D3DTOP_ADD;
    stateCache->SetTextureStageState(stage, D3DTSS_COLOROP, op);
    stateCache->SetTextureStageState(stage, D3DTSS_ALPHAOP, op);
    // Without this the last blur shifts would still move the composite's reads.
    stateCache->SetTextureStageState(stage, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    stateCache->SetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, 0);
    device->SetSamplerState(stage, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    device->SetSamplerState(stage, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    device->SetSamplerState(stage, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
  }
  stateCache->SetTextureStageState(static_cast<DWORD>(n), D3DTSS_COLOROP, D3DTOP_DISABLE);
  stateCache->SetTextureStageState(static_cast<DWORD>(n), D3DTSS_ALPHAOP, D3DTOP_DISABLE);

  stateCache->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  stateCache->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
  stateCache->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
  stateCache->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);

  // Every level once on two units; on four, entries 4 to 7 are added twice.
  for (int first = 0; first < 8; first += n) {
    // Four units bind levels 0 to 3, then 4 to 7; two units need four rounds, starting at 0, 2, 4
    // and 6.
    for (int k = 0; k < n; ++k) device->SetTexture(static_cast<DWORD>(k), GlowTargets[first + k]);
    DrawQuad();
    if (!twoUnits && first == 4) DrawQuad();
  }

  stateCache->SetRenderState(D3DRS_ZENABLE, TRUE);
  stateCache->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
  stateCache->SetRenderState(D3DRS_LIGHTING, TRUE);
  // The quad transforms replaced the camera's and were not saved, so the camera is prepared again,
  // after the last quad.
  camera->Prepare(false);
}
