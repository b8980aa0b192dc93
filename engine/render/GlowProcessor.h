// GlowProcessor: the scene's second processor, which adds a glow after the scene is drawn. It
// collects the same items as the DefaultProcessor into lists of its own, draws them again with
// the glow-pass flag set into the 512 x 512 glow target (only the glowing parts show), blurs
// that picture into seven 256 x 256 levels whose tap distance grows by GlowAmount per level,
// and adds all eight levels onto the target that was current when Render began. With four or
// more simultaneous textures a blur level is one pass of four taps; with fewer it is a
// horizontal pass plus an added vertical pass.
//
// Not here: the glow chain of targets (RenderResources, shared by every scene) and the
// strength setting (GlowAmount).
#pragma once

#include <d3d9.h>

#include "engine/render/DefaultProcessor.h"

// Four {x, y, z, u, v} vertices, a two-triangle strip over the whole target, texture upright.
extern const float GlowQuadVertices[20];
// The edge of each GlowTargets entry: 512, then 256 seven times.
extern const int GlowLevelSizes[8];

class GlowProcessor : public DefaultProcessor {
 public:
  // Registers with the scene under `id`, reads the device's simultaneous-texture count once
  // (twoUnits when below 4) and makes the quad buffer. A quad buffer that cannot be made or
  // filled ends the program with "Render resource creation failed: GlowQuad".
  GlowProcessor(int32_t id, SceneGraph* scene);
  // Releases quad.
  ~GlowProcessor() override;

  // The whole glow (see the file comment). Needs the scene's active camera; nothing at all
  // without one or while the glow chain does not exist. Afterwards render target 0 and the
  // depth-stencil surface are those of before, the camera's view and projection are set
  // again, ZENABLE, ZWRITEENABLE and LIGHTING are on; alpha blending stays on with ADD, ONE,
  // ONE, the composite's stage states stay with glow levels bound, and the identity world
  // transform, the quad's FVF and stream and null shaders stay too.
  void Render() override;

  // Projection = orthographic 2 x 2 (depth 0 to 1), world and view identity; nothing saved.
  void SetOrthoTransforms();
  // States and texture transforms of one blur pass drawn into a target of edge `size` with tap
  // distance `offset` (texture coordinates); pass 0 or 1 selects the horizontal or vertical
  // taps on two units (ignored on four). keepStageStates: only the texture factor and the
  // texture transforms are set.
  void SetupBlurPass(float offset, float size, int pass, bool keepStageStates);

  IDirect3DVertexBuffer9* quad = nullptr;  // owned
  bool twoUnits = false;

 private:
  int Units() const { return twoUnits ? 2 : 4; }
  void DrawQuad();
};
