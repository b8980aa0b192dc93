// DefaultProcessor: the render pass that draws one scene onto the current render target.
// Submit turns every visible node into render items (one per sub-mesh of its mesh, one for
// its sprite); Render draws the sky box without depth, sets the frame's ambient light and the
// active camera's fog, sorts the lit items (opaque before transparent, fixed-function before
// normal-mapped, then by material id, equal keys in submission order) and draws each through
// DrawItem. DrawFullscreenQuad covers the viewport with one textured quad for the cross-fade.
//
// Normal-mapped items outside the glow pass are handed to the per-pixel path
// (PerPixelLighting.h); the sprite items are drawn last, by the sprite pass (SpritePass.h).
// Items alias objects the scene owns and live from one Clear to the next.
#pragma once

#include <d3d9.h>

#include <cstdint>
#include <vector>

#include "engine/render/Processor.h"

class Material;
class SubMesh;

// One thing to draw: the object (a SubMesh in the lit list, a Sprite in the sprite list) and
// the node whose world matrix and visibility apply to the draw.
struct RenderItem {
  Base* object;
  Group* node;
};

// What DrawItem last set on the device; shared by every DefaultProcessor of every scene and
// zeroed at the start of every Render.
extern Material* g_lastMaterial;
extern float g_lastVisibility;
extern uint32_t g_lastFVF;

// Four {x, y, z, u, v} vertices, a two-triangle strip over the viewport under a 2 by 2
// orthographic projection, texture coordinate (0, 0) at the top left.
extern const float FullscreenQuadVertices[20];

// Sort order of the lit list: opaque before transparent (SubMesh::IsTransparent with the
// node), without a normal map before with one, then ascending material id as unsigned 32-bit.
// An item whose material does not resolve counts as opaque, without a normal map, id
// 0xFFFFFFFF. Equal keys give false.
bool RenderItemLess(const RenderItem& a, const RenderItem& b);

class DefaultProcessor : public Processor {
 public:
  // Registers with the scene under `id`; both lists empty.
  DefaultProcessor(int32_t id, SceneGraph* scene);
  ~DefaultProcessor() override;

  // Empties both lists and releases their storage.
  void Clear() override;
  // Draws what was submitted since Clear: the sky box, then the lit items in RenderItemLess
  // order (a stable sort), then the sprite pass. Ends with FOGENABLE 0, ZENABLE 1, CULLMODE CCW and SPECULARENABLE 1
  // left on the device. Needs the scene's active camera; nothing without one.
  void Render() override;
  // A node at visibility 0.5 or less adds nothing; otherwise one lit item per sub-mesh of the
  // node's mesh (in the mesh's order), then one sprite item when it has a sprite.
  void Submit(Group* node) override;
  // The quad of FullscreenQuadVertices over the whole viewport with identity view and world
  // and an orthographic 2 by 2 projection, depth and lighting off during the draw. Sets no
  // texture, stage, blend state or shader. Afterwards view and projection are as before and
  // world is the identity; ZENABLE, ZWRITEENABLE and LIGHTING are 1.
  virtual void DrawFullscreenQuad();

  // One lit item: nothing when the sub-mesh's material does not resolve or its range does not
  // lie within its mesh. A normal-mapped material outside the glow pass is drawn per pixel
  // (RenderPerPixel), after which the draw-state caches are zeroed. Otherwise, and when the
  // scene has no light to light it per pixel, the fixed-function pipeline: the material is
  // applied only when it or the visibility differs from the last item's, the vertex format
  // only when it differs; the lights in range of the node are enabled before the draw.
  void DrawItem(SubMesh* subMesh, Group* node);
  // The per-pixel passes of one normal-mapped item (RenderPerPixelLighting); false, with
  // nothing drawn, when the scene gives no light.
  bool RenderPerPixel(SubMesh* subMesh, Group* node);

  std::vector<RenderItem> litItems;
  std::vector<RenderItem> spriteItems;

 private:
  void RenderSkyBox();
  // Sort keys of litItems, built once per Render.
  struct Keyed {
    uint64_t key;
    uint32_t index;
  };
  std::vector<Keyed> order_;
};
