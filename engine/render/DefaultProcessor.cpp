/*
 * Queues nodes as draw items and draws them in key order, spending device calls only where state
 * changes. Submit fills two lists that stay filled until Clear, and Render sorts the lit list in
 * place, then passes its items to DrawItem one by one. DrawItem compares each item with the three
 * globals below, so code that changes the vertex format, shaders or material behind them has to
 * zero them before the next item. The flag stateCache->glowPass switches the same path to its glow
 * variant: no ambient light and no per-pixel lighting.
 */
#include "engine/render/DefaultProcessor.h"

#include <d3dx9.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/Camera.h"
#include "engine/Group.h"
#include "engine/Material.h"
#include "engine/Mesh.h"
#include "engine/SceneGraph.h"
#include "engine/Sprite.h"
#include "engine/StateCache.h"
#include "engine/VertexBuffer.h"
#include "engine/render/PerPixelLighting.h"
#include "engine/render/SpritePass.h"

Material* g_lastMaterial = nullptr;
float g_lastVisibility = 0.0f;
uint32_t g_lastFVF = 0;

// The strip runs bottom left, top left, bottom right, top right, so its first triangle is
// clockwise and survives the D3DCULL_CCW mode that Render leaves set.
const float FullscreenQuadVertices[20] = {
    -1.0f, -1.0f, 1.0f, 0.0f, 1.0f,  //
    -1.0f, 1.0f,  1.0f, 0.0f, 0.0f,  //
    1.0f,  -1.0f, 1.0f, 1.0f, 1.0f,  //
    1.0f,  1.0f,  1.0f, 1.0f, 0.0f,
};

namespace {

// Render states take a DWORD, so float states are passed as their bit pattern: 1.0f becomes
// 0x3F800000. A numeric cast would give 1, which the device would read as a tiny fraction.
DWORD FloatBits(float v) {
  DWORD bits;
  std::memcpy(&bits, &v, sizeof bits);
  return bits;
}

// Transparency, normal map and material id packed so that ascending keys give the lit
// list's order; an unresolved material sorts as opaque, without a normal map, id 0xFFFFFFFF.
uint64_t SortKey(const RenderItem& item) {
  // The cast holds only for lit items; a sprite item's object is of another type.
  SubMesh* subMesh = static_cast<SubMesh*>(item.object);
  Material* material = subMesh->material.As<Material>();
  if (!material) return 0xFFFFFFFFull;
  const uint64_t transparent = material->IsTransparent(item.node->visibility) ? 1 : 0;
  const uint64_t normalMap = material->HasNormalMap() ? 1 : 0;
  // A transparent material with a normal map and id 5 gives 0x300000005, an opaque one without a
  // map and with id 9 gives 0x9 and sorts first. The cast to 32 bits keeps a negative id from
  // spreading its sign into the two flag bits.
  return (transparent << 33) | (normalMap << 32) | static_cast<uint32_t>(material->id);
}

// The indexed draw of one sub-mesh; the caller has checked SubMesh::InRange.
void DrawSubMesh(StateCache* cache, SubMesh* subMesh) {
  VertexBuffer* vb = subMesh->owner->vertexBuffer.As<VertexBuffer>();
  // startIndex counts indices while the draw call wants triangles: 36 indices draw 12.
  cache->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, vb->vertexCount, subMesh->startIndex,
                              subMesh->indexCount / 3);
}

}  // namespace

bool RenderItemLess(const RenderItem& a, const RenderItem& b) { return SortKey(a) < SortKey(b); }

DefaultProcessor::DefaultProcessor(int32_t id, SceneGraph* scene) : Processor(id, scene) {}

DefaultProcessor::~DefaultProcessor() = default;

void DefaultProcessor::Clear() {
  // Calling clear() would keep the capacity; the swap hands the storage to a temporary that frees
  // it at once.
  std::vector<RenderItem>().swap(litItems);
  std::vector<RenderItem>().swap(spriteItems);
}

void DefaultProcessor::Submit(Group* node) {
  // Written as a negated test so that a NaN visibility is skipped too.
  if (!(node->visibility > 0.5f)) return;
  if (Mesh* mesh = node->mesh.As<Mesh>()) {
    for (SubMesh* subMesh : mesh->subMeshes) litItems.push_back({subMesh, node});
  }
  if (node->sprite) spriteItems.push_back({node->sprite, node});
}

void DefaultProcessor::RenderSkyBox() {
  Group* sky = scene->skybox;
  Camera* camera = scene->activeCamera;
  IDirect3DDevice9* device = stateCache->device;
  // Without depth test and writes, everything drawn later covers the box. Render switches both
  // back on afterwards, also when this method returns early.
  stateCache->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
  stateCache->SetRenderState(D3DRS_ZENABLE, FALSE);
  // The box stays centred on the eye; its rotation and scale are kept as prepared.
  sky->worldMatrix._41 = camera->worldMatrix._41;
  // This overwrites the translation in the node's own matrix, which SetWorld is then given through
  // the node.
  sky->worldMatrix._42 = camera->worldMatrix._42;
  sky->worldMatrix._43 = camera->worldMatrix._43;
  Mesh* mesh = sky->mesh.As<Mesh>();
  if (!mesh || !mesh->CanDraw()) return;
  mesh->SetWorld(sky);
  mesh->Bind();
  device->SetFVF(mesh->vertexBuffer.As<VertexBuffer>()->fvf);
  device->SetVertexShader(nullptr);
  device->SetPixelShader(nullptr);
  for (SubMesh* subMesh : mesh->subMeshes) {
    Material* material = subMesh->material.As<Material>();
    if (!material || !subMesh->InRange()) continue;
    material->Apply(1.0f);
    // Set after Apply, so that the box is unlit whatever Apply does to this state.
    stateCache->SetRenderState(D3DRS_LIGHTING, FALSE);
    DrawSubMesh(stateCache, subMesh);
  }
}

void DefaultProcessor::Render() {
  // Between two calls other passes set formats and shaders directly on the device, so the
  // remembered values can't be relied on and the first item has to set everything.
  g_lastMaterial = nullptr;
  g_lastVisibility = 0.0f;
  g_lastFVF = 0;
  Camera* camera = scene->activeCamera;
  if (!camera) return;
  if (scene->skybox) RenderSkyBox();

  stateCache->SetRenderState(D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_MATERIAL);
  stateCache->SetRenderState(D3DRS_COLORVERTEX, FALSE);
  if (stateCache->glowPass) {
    stateCache->SetRenderState(D3DRS_AMBIENT, 0);
  } else {
    const float g = scene->gamma;
    const float* a = scene->ambient;
    stateCache->SetRenderState(D3DRS_AMBIENT, PackColor(a[0] * g, a[1] * g, a[2] * g, a[3] * g));
  }
  if (camera->fogEnabled) {
    const float* c = camera->fogColor;
    stateCache->SetRenderState(D3DRS_FOGENABLE, TRUE);
    stateCache->SetRenderState(D3DRS_FOGCOLOR, PackColor(c[0], c[1], c[2], c[3]));
    stateCache->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR);
    // Fog begins at 40 percent of the far distance and is full at it: a farClip of 1000 gives 400
    // to 1000.
    stateCache->SetRenderState(D3DRS_FOGSTART, FloatBits(camera->farClip * 0.4f));
    stateCache->SetRenderState(D3DRS_FOGEND, FloatBits(camera->farClip));
    stateCache->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_NONE);
  } else {
    stateCache->SetRenderState(D3DRS_FOGENABLE, FALSE);
  }
  stateCache->SetRenderState(D3DRS_SPECULARENABLE, TRUE);
  stateCache->SetRenderState(D3DRS_SPECULARMATERIALSOURCE, D3DMCS_MATERIAL);
  stateCache->SetRenderState(D3DRS_EMISSIVEMATERIALSOURCE, D3DMCS_MATERIAL);
  stateCache->SetRenderState(D3DRS_STENCILENABLE, FALSE);
  stateCache->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
  stateCache->SetRenderState(D3DRS_ZENABLE, TRUE);
  stateCache->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);

  // Keys once per item; the index breaks ties so that equal keys keep submission order.
  order_.resize(litItems.size());
  for (size_t i = 0; i < litItems.size(); ++i) order_[i] = {SortKey(litItems[i]), uint32_t(i)};
  std::sort(order_.begin(), order_.end(), [](const Keyed& a, const Keyed& b) {
    return a.key != b.key ? a.key < b.key : a.index < b.index;
  });
  std::vector<RenderItem> sorted(litItems.size());
  // Copies into a second list, since moving items in place would overwrite some still to be read.
  // Keys 7, 3, 7 give the indices 1, 0, 2.
  for (size_t i = 0; i < order_.size(); ++i) sorted[i] = litItems[order_[i].index];
  litItems.swap(sorted);
  for (const RenderItem& item : litItems) DrawItem(static_cast<SubMesh*>(item.object), item.node);

  RenderSpritePass(scene, spriteItems);

  stateCache->SetRenderState(D3DRS_FOGENABLE, FALSE);
}

void DefaultProcessor::DrawItem(SubMesh* subMesh, Group* node) {
  Material* material = subMesh->material.As<Material>();
  if (!material || !subMesh->InRange()) return;
  // In the glow pass normal-mapped materials take the fixed-function steps below, and so do
  // they in a scene without a light to light them by.
  if (material->HasNormalMap() && !stateCache->glowPass && RenderPerPixel(subMesh, node)) {
    // The per-pixel passes changed shaders, declaration and blending behind the caches.
    g_lastFVF = 0;
    g_lastMaterial = nullptr;
    g_lastVisibility = 0.0f;
    return;
  }
  Mesh* mesh = subMesh->owner;
  IDirect3DDevice9* device = stateCache->device;
  mesh->Bind();
  const uint32_t fvf = mesh->vertexBuffer.As<VertexBuffer>()->fvf;
  // Shaders are cleared only together with a format change, so whoever sets a shader must also
  // zero g_lastFVF, or the next item of the same format would be drawn with that shader.
  if (fvf != g_lastFVF) {
    device->SetFVF(fvf);
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    g_lastFVF = fvf;
  }
  // Visibility is an input of Apply, so one material on two nodes at 0.9 and 1.0 is applied twice.
  if (material != g_lastMaterial || node->visibility != g_lastVisibility) {
    material->Apply(node->visibility);
    g_lastMaterial = material;
    g_lastVisibility = node->visibility;
  }
  mesh->SetWorld(node);
  const float position[3] = {node->worldMatrix._41, node->worldMatrix._42, node->worldMatrix._43};
  // The radius is stored squared: a radiusSq of 25 asks for lights within reach of a sphere of
  // radius 5 about the node's position.
  scene->EnableLightsInRange(position, std::sqrt(mesh->radiusSq));
  DrawSubMesh(stateCache, subMesh);
}

bool DefaultProcessor::RenderPerPixel(SubMesh* subMesh, Group* node) {
  return RenderPerPixelLighting(subMesh, node);
}

void DefaultProcessor::DrawFullscreenQuad() {
  IDirect3DDevice9* device = stateCache->device;
  D3DXMATRIX projection, view, ortho, identity;
  // Both matrices are read back before they are overwritten, because the last two calls restore
  // them.
  device->GetTransform(D3DTS_PROJECTION, &projection);
  device->GetTransform(D3DTS_VIEW, &view);
  // This projection leaves x and y from -1 to 1 unchanged, and the quad's z of 1 lands on the far
  // plane, still inside the clip range.
  D3DXMatrixOrthoLH(&ortho, 2.0f, 2.0f, 0.0f, 1.0f);
  D3DXMatrixIdentity(&identity);
  device->SetTransform(D3DTS_PROJECTION, &ortho);
  device->SetTransform(D3DTS_WORLD, &identity);
  device->SetTransform(D3DTS_VIEW, &identity);
  device->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1);
  stateCache->SetRenderState(D3DRS_ZENABLE, FALSE);
  stateCache->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
  stateCache->SetRenderState(D3DRS_LIGHTING, FALSE);
  // Drawing from user memory leaves stream 0 without a vertex buffer, so the next buffered draw
  // has to bind its own again.
  device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, FullscreenQuadVertices, 5 * sizeof(float));
  stateCache->SetRenderState(D3DRS_ZENABLE, TRUE);
  stateCache->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
  stateCache->SetRenderState(D3DRS_LIGHTING, TRUE);
  device->SetTransform(D3DTS_PROJECTION, &projection);
  device->SetTransform(D3DTS_VIEW, &view);
}
