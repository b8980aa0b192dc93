// Per-pixel lighting of one normal-mapped item (a sub-mesh on a node) outside the glow pass:
// lit by the scene light nearest to the node relative to its range, with the per-pixel
// programs of ShaderPrograms.h, in up to three passes over the same geometry (diffuse with
// the material's blending; additive specular when the material's specular colour is bright
// enough; additive environment when it has an environment map). Everything reaches the
// device through shader constants: no fixed-function lighting, no world transform.
//
// Not here: choosing which items go this way and resetting the fixed-function caches after
// it (DefaultProcessor::DrawItem).
#pragma once

class Group;
class SceneGraph;
class SubMesh;

// Draws subMesh on node per pixel with the node's scene's nearest light, its active camera
// and the device's current D3DTS_VIEW and D3DTS_PROJECTION. The material must resolve and
// have a normal map, and the scene must have an active camera. Returns false, drawing
// nothing and changing no state, when the scene gives no light: the caller then draws the
// item by its fixed-function steps. Leaves ALPHABLENDENABLE 0 and FOGENABLE as the camera's
// fog has it; the shaders, BumpVertexDecl and the textures of the last pass stay set.
bool RenderPerPixelLighting(SubMesh* subMesh, Group* node);
