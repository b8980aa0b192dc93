/*
 * Draws the collected sprite items with blending over the finished frame. RenderSpritePass sorts
 * the items, sets the state that all sprites share once, then gives each drawable item its world
 * matrix, texture and blend factors and hands it to one of two helpers. DrawCloud uses the sprite
 * vertex program, DrawPointSprite the fixed-function pipeline; each sets the shaders, vertex
 * format and point-sprite switch it relies on. Render and stage states go through the scene's
 * StateCache, while shaders, transforms, textures and buffers go straight to the device.
 */
#include "engine/render/SpritePass.h"

#include <d3dx9.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "engine/Camera.h"
#include "engine/Group.h"
#include "engine/SceneGraph.h"
#include "engine/Sprite.h"
#include "engine/SpriteCloud.h"
#include "engine/SpriteVertex.h"
#include "engine/StateCache.h"
#include "engine/Texture.h"
#include "engine/render/ShaderPrograms.h"

const float PointSpriteOrigin[3] = {0.0f, 0.0f, 0.0f};

namespace {

DWORD FloatBits(float v) {
  DWORD bits;
  std::memcpy(&bits, &v, sizeof bits);
  return bits;
}

// Relies on BLENDOP ADD. For a source of 0.5 over a frame value of 0.5, mode 0 gives 1.0, mode 2
// gives 0.25 and screen gives 0.75. No factor reads alpha, so only the sprite's colour counts.
void SetBlendFactors(StateCache* cache, int blendMode) {
  switch (blendMode) {
    case 0:  // additive
      cache->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
      cache->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
      break;
    case 2:  // darkens the frame by the sprite's colour
      cache->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ZERO);
      cache->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCCOLOR);
      break;
    default:  // 1 and every unknown mode: screen
      cache->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
      cache->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCCOLOR);
      break;
  }
}

// Needs a cloud with a vertex buffer and an active camera. The buffer holds plain triangles
// without indices, six vertices to a particle.
void DrawCloud(SceneGraph* scene, SpriteCloud* cloud, Group* node) {
  StateCache* cache = scene->stateCache;
  IDirect3DDevice9* device = cache->device;
  Camera* camera = scene->activeCamera;
  cache->SetRenderState(D3DRS_POINTSPRITEENABLE, FALSE);
  device->SetFVF(kSpriteVertexFVF);
  device->SetVertexShader(SpriteProgram.shader);
  device->SetPixelShader(nullptr);
  device->SetStreamSource(0, cloud->vertexBuffer, 0, sizeof(SpriteVertex));
  if (ID3DXConstantTable* constants = SpriteProgram.constants) {
    D3DXMATRIX view, projection, worldView, worldViewProj;
    // View and projection are read back from the device, so they must already be set there for
    // this camera.
    device->GetTransform(D3DTS_VIEW, &view);
    device->GetTransform(D3DTS_PROJECTION, &projection);
    // Vectors are rows here, so the order is world, view, projection; swapping the factors would
    // misplace the cloud.
    D3DXMatrixMultiply(&worldView, &node->worldMatrix, &view);
    D3DXMatrixMultiply(&worldViewProj, &worldView, &projection);
    // The fourth row of a world matrix is its translation, here the camera's position.
    const D3DXVECTOR4 eye(camera->worldMatrix._41, camera->worldMatrix._42,
                          camera->worldMatrix._43, 1.0f);
    // Defaults go in first, because they would overwrite the values set below.
    constants->SetDefaults(device);
    constants->SetMatrix(device, "World", &node->worldMatrix);
    constants->SetMatrix(device, "WorldViewProj", &worldViewProj);
    constants->SetVector(device, "EyePos", &eye);
    constants->SetFloat(device, "FarClip", camera->farClip);
    // The reciprocal of 60% of the far distance: a farClip of 1000 gives 1/600. farClip must not
    // be 0.
    constants->SetFloat(device, "IFarClip", 1.0f / (camera->farClip * 0.6f));
  }
  // particleCount is at most the cloud cap, so the count fits with room to spare.
  device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, cloud->particleCount * 2u);
}

void DrawPointSprite(StateCache* cache, Sprite* sprite) {
  IDirect3DDevice9* device = cache->device;
  // A cloud drawn earlier leaves its vertex program set, and point scaling belongs to the
  // fixed-function pipeline.
  device->SetVertexShader(nullptr);
  device->SetPixelShader(nullptr);
  cache->SetRenderState(D3DRS_POINTSPRITEENABLE, TRUE);
  cache->SetRenderState(D3DRS_POINTSCALEENABLE, TRUE);
  cache->SetRenderState(D3DRS_POINTSIZE_MIN, FloatBits(0.0f));
  cache->SetRenderState(D3DRS_POINTSIZE_MAX, FloatBits(1024.0f));
  // Size on screen = viewport height * size / distance: the size is a world-space diameter.
  cache->SetRenderState(D3DRS_POINTSCALE_A, FloatBits(0.0f));
  cache->SetRenderState(D3DRS_POINTSCALE_B, FloatBits(0.0f));
  // With A and B at 0 and C at 1, a size of 2 at distance 10 in a viewport 600 high covers 600 * 2
  // / 10 = 120 pixels.
  cache->SetRenderState(D3DRS_POINTSCALE_C, FloatBits(1.0f));
  device->SetFVF(D3DFVF_XYZ);
  cache->SetRenderState(D3DRS_POINTSIZE, FloatBits(sprite->size));
  device->DrawPrimitiveUP(D3DPT_POINTLIST, 1, PointSpriteOrigin, sizeof PointSpriteOrigin);
}

}  // namespace

bool SpriteLess(Sprite* a, Sprite* b) {
  const bool cloudA = a->IsCloud();
  const bool cloudB = b->IsCloud();
  if (cloudA != cloudB) return cloudA;
  return static_cast<uint32_t>(a->texture.id) < static_cast<uint32_t>(b->texture.id);
}

bool SpriteItemLess(const RenderItem& a, const RenderItem& b) {
  return SpriteLess(static_cast<Sprite*>(a.object), static_cast<Sprite*>(b.object));
}

void RenderSpritePass(SceneGraph* scene, std::vector<RenderItem>& items) {
  if (items.empty()) return;
  StateCache* cache = scene->stateCache;
  IDirect3DDevice9* device = cache->device;
  // The sort is not stable and ignores depth, so sprites with equal keys may be drawn in any
  // order.
  std::sort(items.begin(), items.end(), SpriteItemLess);

  cache->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  cache->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
  cache->SetRenderState(D3DRS_ZENABLE, TRUE);
  // Solid geometry still hides sprites, but sprites do not hide one another.
  cache->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
  cache->SetRenderState(D3DRS_LIGHTING, FALSE);
  cache->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  cache->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  cache->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  cache->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  cache->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
  cache->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  cache->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  cache->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);

  for (const RenderItem& item : items) {
    Sprite* sprite = static_cast<Sprite*>(item.object);
    if (cache->glowPass && sprite->skipInGlowPass) continue;
    Texture* texture = sprite->texture.As<Texture>();
    if (!texture) continue;
    SpriteCloud* cloud = sprite->IsCloud() ? dynamic_cast<SpriteCloud*>(sprite) : nullptr;
    // A cloud of 0 particles has no buffer: nothing to draw. A sprite that only says it is a
    // cloud has no particles either.
    if (sprite->IsCloud() && (!cloud || !cloud->vertexBuffer)) continue;

    // The point sprite depends on this matrix to reach its node; DrawCloud passes the node's
    // matrix to its program itself.
    device->SetTransform(D3DTS_WORLD, &item.node->worldMatrix);
    device->SetTexture(0, texture->texture);
    cache->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    cache->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
    SetBlendFactors(cache, sprite->blendMode);
    if (cloud) {
      DrawCloud(scene, cloud, item.node);
    } else {
      DrawPointSprite(cache, sprite);
    }
  }

  // Depth writes must be back on before solid geometry is drawn again.
  cache->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
  cache->SetRenderState(D3DRS_LIGHTING, TRUE);
  cache->SetRenderState(D3DRS_POINTSPRITEENABLE, FALSE);
}
