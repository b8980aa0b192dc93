/*
 * Builds triangle meshes in flat arrays and writes them out as one scene object. Box, Sphere and
 * Grid add their corners through Vertex, which returns indices, and pass those to Triangle, which
 * settles the winding. The arrays only grow and are shared by the parts; a part is just a start
 * position in the index array, so BeginPart has to come before the triangles it should hold. Write
 * turns the arrays into four records and leaves the builder unchanged. Two free functions at the
 * end make quaternions for scene nodes.
 */
#include "tools/sampleshow/MeshBuilder.h"

#include <d3dx9math.h>

#include <cmath>

namespace sampleshow {

namespace {

Vec3 Sub(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 Add(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 Scale(Vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
Vec3 Cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

}  // namespace

void MeshBuilder::BeginPart(uint32_t material) { parts_.push_back({material, uint32_t(indices_.size())}); }

// The arrays grow in step, by three position floats, two floats per uv set and one smoothing
// value, so the same index finds a vertex in each of them.
uint32_t MeshBuilder::Vertex(Vec3 p, float u, float v, float u1, float v1, uint32_t smoothing) {
  positions_.insert(positions_.end(), {p.x, p.y, p.z});
  uv0_.insert(uv0_.end(), {u, v});
  uv1_.insert(uv1_.end(), {u1, v1});
  smoothing_.push_back(smoothing);
  return VertexCount() - 1;
}

void MeshBuilder::Triangle(uint32_t a, uint32_t b, uint32_t c, Vec3 outward) {
  auto at = [&](uint32_t i) { return Vec3{positions_[i * 3], positions_[i * 3 + 1], positions_[i * 3 + 2]}; };
  // In the player's left-handed world a triangle is clockwise as seen from the side that
  // (b - a) x (c - a) points to.
  const Vec3 n = Cross(Sub(at(b), at(a)), Sub(at(c), at(a)));
  // Zero also lands here, so a triangle without area, or one edge-on to `outward`, keeps the order
  // given.
  if (Dot(n, outward) >= 0) indices_.insert(indices_.end(), {a, b, c});
  else indices_.insert(indices_.end(), {a, c, b});
}

void MeshBuilder::Box(Vec3 c, Vec3 h, bool inside, float uvRepeat) {
  const Vec3 normals[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  for (int f = 0; f < 6; ++f) {
    const Vec3 n = normals[f];
    // up must not be parallel to n, or the cross product below would be zero; the two z faces
    // therefore take y.
    const Vec3 up = std::fabs(n.z) > 0.5f ? Vec3{0, 1, 0} : Vec3{0, 0, 1};
    const Vec3 right = Cross(n, up);
    const Vec3 half = {n.x * h.x, n.y * h.y, n.z * h.z};
    const Vec3 centre = Add(c, half);
    // right may run down a negative axis: for n = (1, 0, 0) it is (0, -1, 0). fabs keeps the half
    // width positive.
    const float hr = std::fabs(Dot(right, h)), hu = std::fabs(Dot(up, h));
    const Vec3 r = Scale(right, hr), u = Scale(up, hu);
    const Vec3 corner[4] = {Sub(Sub(centre, r), u), Add(Sub(centre, r), u), Add(Add(centre, r), u),
                            Sub(Add(centre, r), u)};
    const float uv[4][2] = {{0, 1}, {0, 0}, {1, 0}, {1, 1}};
    uint32_t i[4];
    for (int k = 0; k < 4; ++k)
      i[k] = Vertex(corner[k], uv[k][0] * uvRepeat, uv[k][1] * uvRepeat, uv[k][0], uv[k][1], uint32_t(f + 1));
    // Only the winding changes for an inside box; corners and uv stay the same.
    const Vec3 out = inside ? Scale(n, -1) : n;
    Triangle(i[0], i[1], i[2], out);
    Triangle(i[0], i[2], i[3], out);
  }
}

void MeshBuilder::Sphere(Vec3 c, float r, int rings, int segments) {
  const uint32_t first = VertexCount();
  for (int i = 0; i <= rings; ++i) {
    const float lat = float(M_PI) * (float(i) / float(rings) - 0.5f);
    // The last column repeats the first one's positions but has u = 2 in place of 0. With shared
    // vertices the last quad would run the texture backwards to 0.
    for (int j = 0; j <= segments; ++j) {
      const float lon = 2.0f * float(M_PI) * float(j) / float(segments);
      const Vec3 d = {std::cos(lat) * std::cos(lon), std::cos(lat) * std::sin(lon), std::sin(lat)};
      Vertex(Add(c, Scale(d, r)), float(j) / float(segments) * 2.0f, float(i) / float(rings), 0, 0, 1);
    }
  }
  const uint32_t row = uint32_t(segments + 1);
  for (int i = 0; i < rings; ++i) {
    for (int j = 0; j < segments; ++j) {
      const uint32_t a = first + uint32_t(i) * row + uint32_t(j);
      const uint32_t b = a + 1, d = a + row, e = d + 1;
      // The triangle's centroid relative to the sphere's centre serves as its outward direction.
      auto mid = [&](uint32_t p, uint32_t q, uint32_t s) {
        Vec3 m{};
        for (uint32_t k : {p, q, s}) m = Add(m, Vec3{positions_[k * 3], positions_[k * 3 + 1], positions_[k * 3 + 2]});
        return Sub(Scale(m, 1.0f / 3.0f), c);
      };
      // At the poles a whole row falls on one point, so each quad there has one triangle without
      // area: a, b, e in the first ring and a, e, d in the last. Both are skipped.
      if (i > 0) Triangle(a, b, e, mid(a, b, e));
      if (i < rings - 1) Triangle(a, e, d, mid(a, e, d));
    }
  }
}

void MeshBuilder::Grid(Vec3 c, float hx, float hy, int n, float uvRepeat) {
  const uint32_t first = VertexCount();
  for (int i = 0; i <= n; ++i) {
    for (int j = 0; j <= n; ++j) {
      const float s = float(j) / float(n), t = float(i) / float(n);
      Vertex({c.x - hx + 2 * hx * s, c.y - hy + 2 * hy * t, c.z}, s * uvRepeat, t * uvRepeat, s, t, 1);
    }
  }
  const uint32_t row = uint32_t(n + 1);
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      // With n = 2 a row has 3 vertices, so cell i = 1, j = 0 of a fresh builder has a = 3 and
      // gives the triangles 3, 4, 7 and 3, 7, 6.
      const uint32_t a = first + uint32_t(i) * row + uint32_t(j);
      Triangle(a, a + 1, a + row + 1, {0, 0, 1});
      Triangle(a, a + row + 1, a + row, {0, 0, 1});
    }
  }
}

void MeshBuilder::Write(scenewriter::SceneWriter& w, uint32_t id, scenewriter::NodeRecord node,
                        const std::vector<std::vector<float>>& frames) const {
  node.mesh = id + 1;
  w.Group(3, id, node);

  scenewriter::MeshRecord mesh;
  mesh.owner = id;
  mesh.name = node.name;
  mesh.vertexBuffer = id + 2;
  mesh.indexBuffer = id + 3;
  for (size_t p = 0; p < parts_.size(); ++p) {
    // A part ends where the next begins, the last at the end of the indices. Starts 0 and 36 with
    // 60 indices give counts 36 and 24. Triangles added before the first BeginPart fall in no
    // sub-mesh.
    const uint32_t end = p + 1 < parts_.size() ? parts_[p + 1].start : uint32_t(indices_.size());
    mesh.subMeshes.push_back({parts_[p].start, parts_[p].material, 0, end - parts_[p].start});
  }
  w.Mesh(1, id + 1, mesh);

  scenewriter::VertexBufferRecord vb;
  vb.flags = 4 | 8 | 16;
  vb.vertexCount = VertexCount();
  vb.positions.push_back(positions_);
  for (const auto& f : frames) vb.positions.push_back(f);
  vb.uv0 = uv0_;
  vb.uv1 = uv1_;
  vb.smoothing = smoothing_;
  w.VertexBuffer(1, id + 2, vb);
  w.IndexBuffer(1, id + 3, indices_);
}

void LookRotation(Vec3 d, float out[4]) {
  // Pitch about the node's x axis first (raising the view), then the heading about world z.
  const float heading = std::atan2(d.x, -d.y);
  // Only ratios enter the angles, so d need not have unit length. For d = (1, 0, 0) the heading is
  // 90 degrees and the elevation 0.
  const float elevation = std::atan2(d.z, std::sqrt(d.x * d.x + d.y * d.y));
  D3DXQUATERNION pitch, yaw, q;
  const D3DXVECTOR3 xAxis(1, 0, 0), zAxis(0, 0, 1);
  D3DXQuaternionRotationAxis(&pitch, &xAxis, -elevation);
  D3DXQuaternionRotationAxis(&yaw, &zAxis, heading);
  D3DXQuaternionMultiply(&q, &pitch, &yaw);
  out[0] = q.x;
  out[1] = q.y;
  out[2] = q.z;
  out[3] = q.w;
}

void AxisRotation(Vec3 axis, float angle, float out[4]) {
  D3DXQUATERNION q;
  const D3DXVECTOR3 a(axis.x, axis.y, axis.z);
  D3DXQuaternionRotationAxis(&q, &a, angle);
  out[0] = q.x;
  out[1] = q.y;
  out[2] = q.z;
  out[3] = q.w;
}

}  // namespace sampleshow
