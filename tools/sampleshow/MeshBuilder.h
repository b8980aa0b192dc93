// MeshBuilder: triangle meshes for the sample show's scene files, built in code and written
// as the node, mesh, vertex-buffer and index-buffer chunks of one scene object; plus the
// orientation helper that aims cameras and lights. Every triangle is wound so that its front
// (clockwise as seen, the side the player does not cull) faces the outward direction given
// with it. Not a modelling library: boxes, spheres, grids and nothing else.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/scenewriter/SceneWriter.h"

namespace sampleshow {

struct Vec3 {
  float x = 0, y = 0, z = 0;
};

class MeshBuilder {
 public:
  // Starts a sub-mesh drawn with the material of that file id; later triangles belong to it.
  void BeginPart(uint32_t material);
  // Adds one vertex; returns its index.
  uint32_t Vertex(Vec3 p, float u, float v, float u1, float v1, uint32_t smoothing);
  // Adds the triangle a, b, c with its front towards `outward`.
  void Triangle(uint32_t a, uint32_t b, uint32_t c, Vec3 outward);

  // A box of half sizes h around c; inside = the faces look inwards (a sky box). Each face
  // is its own smoothing group, so its edges stay hard; uv covers each face uvRepeat times.
  void Box(Vec3 c, Vec3 h, bool inside, float uvRepeat = 1.0f);
  // A sphere of radius r around c, `rings` by `segments` quads, one smoothing group.
  void Sphere(Vec3 c, float r, int rings, int segments);
  // A flat grid in the plane z = c.z, facing up, of half sizes hx, hy and n by n cells.
  void Grid(Vec3 c, float hx, float hy, int n, float uvRepeat);

  uint32_t VertexCount() const { return uint32_t(positions_.size() / 3); }
  std::vector<float>& Positions() { return positions_; }

  // Writes the node (group chunk version 3, with `node` as given but its mesh set), then the
  // mesh, vertex buffer and index buffer chunks under ids id + 1 to id + 3. `frames` are
  // further position sets for a morphing (multi-frame) buffer, each VertexCount() * 3 floats.
  void Write(scenewriter::SceneWriter& w, uint32_t id, scenewriter::NodeRecord node,
             const std::vector<std::vector<float>>& frames = {}) const;

 private:
  struct Part {
    uint32_t material;
    uint32_t start;
  };
  std::vector<float> positions_, uv0_, uv1_;
  std::vector<uint32_t> smoothing_, indices_;
  std::vector<Part> parts_;
};

// The rotation quaternion (x, y, z, w) of a node that turns the player's unrotated view
// direction (world -Y, with +Z up) towards `direction`; cameras look and lights shine that way.
void LookRotation(Vec3 direction, float out[4]);
// The rotation by `angle` radians about the world axis (x, y, z), as a quaternion.
void AxisRotation(Vec3 axis, float angle, float out[4]);

}  // namespace sampleshow
