// SpritePass: the last step of the default render pass, which draws the sprite items a
// processor collected. Clouds come first (they switch to the sprite vertex program), then plain
// sprites, each group by texture id so that sprites of one texture follow each other. Every
// sprite is blended by its blend mode over the frame with depth test on and depth writes off;
// a plain sprite is one hardware point sprite at its node's origin whose size is a world-space
// diameter, a cloud is its baked particle quads drawn with the sprite program.
//
// Not here: collecting the items (DefaultProcessor::Submit), making a cloud's particles
// (SpriteCloud::Init), compiling the sprite program (ShaderPrograms).
#pragma once

#include <vector>

#include "engine/render/DefaultProcessor.h"

class SceneGraph;
class Sprite;

// The single point drawn for a plain sprite: the node's origin.
extern const float PointSpriteOrigin[3];

// Sprite order: a cloud before a plain sprite; otherwise the id held in the texture reference,
// compared as unsigned 32-bit (so -1, no texture, sorts last). Equal keys give false.
bool SpriteLess(Sprite* a, Sprite* b);
// SpriteLess of the two items' sprites (RenderItem::object is a Sprite).
bool SpriteItemLess(const RenderItem& a, const RenderItem& b);

// Sorts `items` in place with SpriteItemLess and draws them onto the current render target
// with the scene's active camera (which must exist). Nothing at all when `items` is empty.
// Skipped whole: a sprite whose texture reference does not resolve, a cloud without particles,
// and in the glow pass (StateCache::glowPass) a sprite with skipInGlowPass. Afterwards
// ZWRITEENABLE 1, LIGHTING 1, POINTSPRITEENABLE 0; alpha blending stays on with BLENDOP ADD and
// the last sprite's factors, and the last shaders stay set.
void RenderSpritePass(SceneGraph* scene, std::vector<RenderItem>& items);
