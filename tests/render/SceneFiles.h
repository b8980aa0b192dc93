// Small scene files written with the scene writer for the render tests and the end-to-end
// show: flat-coloured quads seen by an unrotated camera, and a lit cube. Every scene has a
// root group and one camera at the origin (fov 90 degrees, far 1000), which looks along
// world -Y with +X to the right and +Z up. Colours are 0xRRGGBB.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "SceneWriter.h"

namespace scenefiles {

using namespace scenewriter;

// File ids used below.
enum : uint32_t { kRoot = 0, kCamera = 1, kFirstFree = 2 };

inline void RootAndCamera(SceneWriter& w, bool fog = false, uint32_t fogColor = 0) {
  NodeRecord root;
  root.name = "root";
  w.Group(3, kRoot, root);
  CameraRecord camera;
  camera.node.parent = kRoot;
  camera.node.name = "camera";
  camera.fov = 1.5707964f;
  camera.nearClip = 1.0f;
  camera.farClip = 1000.0f;
  camera.fog = fog ? 1 : 0;
  camera.fogColor = 0xFF000000u | fogColor;
  w.Camera(5, kCamera, camera);
}

// An opaque material lit by the ambient light only: its ambient colour is rgb.
inline MaterialRecord AmbientMaterial(uint32_t rgb) {
  MaterialRecord m;
  m.color = 0xFF000000u;
  m.ambient = 0xFF000000u | rgb;
  return m;
}

// One square of half-size 1 in the x-z plane, front face towards +Y (vertices and indices,
// ids vb and ib), so a node at y = -d faces the camera.
inline void UnitSquare(SceneWriter& w, uint32_t vb, uint32_t ib) {
  VertexBufferRecord v;
  v.flags = 1 | 4 | 8;
  v.vertexCount = 4;
  v.positions = {{-1, 0, -1, -1, 0, 1, 1, 0, -1, 1, 0, 1}};
  v.normals = {0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0};
  v.uv0 = v.uv1 = {0, 1, 0, 0, 1, 1, 1, 0};
  w.VertexBuffer(1, vb, v);
  w.IndexBuffer(1, ib, {0, 1, 2, 2, 1, 3});
}

// A mesh of the shared square with one material, on a node at distance d, scaled by half.
inline void SquareNode(SceneWriter& w, uint32_t firstId, uint32_t vb, uint32_t ib, uint32_t rgb,
                       float half, float d, const char* name) {
  const uint32_t material = firstId, mesh = firstId + 1, node = firstId + 2;
  w.Material(3, material, AmbientMaterial(rgb));
  MeshRecord m;
  m.owner = node;
  m.name = name;
  m.vertexBuffer = vb;
  m.indexBuffer = ib;
  m.subMeshes = {{0, material, 0, 6}};
  w.Mesh(1, mesh, m);
  NodeRecord n;
  n.parent = kRoot;
  n.name = name;
  n.position[1] = -d;
  n.scale[0] = n.scale[1] = n.scale[2] = half;
  n.mesh = mesh;
  w.Group(3, node, n);
}

struct Square {
  uint32_t rgb;
  float half, distance;
};

// A scene of ambient light 1 with the given squares centred on the view axis, named "s0",
// "s1", ... A square of half-size 100 at distance 6 fills the view.
inline SceneWriter Squares(const std::vector<Square>& squares, bool fog = false, uint32_t fogColor = 0) {
  SceneWriter w;
  w.Ambient(0xFFFFFFFFu);
  RootAndCamera(w, fog, fogColor);
  UnitSquare(w, 2, 3);
  for (size_t i = 0; i < squares.size(); ++i) {
    const std::string name = "s" + std::to_string(i);
    SquareNode(w, uint32_t(4 + 3 * i), 2, 3, squares[i].rgb, squares[i].half, squares[i].distance, name.c_str());
  }
  return w;
}

// A square of colour back filling the view at distance 6, and one of colour front and
// half-size frontHalf at distance 5 in the middle (none when frontHalf is 0).
inline SceneWriter TwoSquares(uint32_t back, uint32_t front, float frontHalf) {
  std::vector<Square> squares = {{back, 100.0f, 6.0f}};
  if (frontHalf > 0) squares.push_back({front, frontHalf, 5.0f});
  return Squares(squares);
}

// A sky box (a parentless node, written before the root, with the property "skybox") whose
// mesh is a square of half-size 10 two units ahead of its node, placed far off at (50, 50, 50),
// and a square of colour front and half-size 1 at distance 5 in front of the camera.
inline SceneWriter SkyAndSquare(uint32_t front) {
  SceneWriter w;
  w.Ambient(0xFFFFFFFFu);
  VertexBufferRecord v;
  v.flags = 1 | 4 | 8;
  v.vertexCount = 4;
  v.positions = {{-10, -2, -10, -10, -2, 10, 10, -2, -10, 10, -2, 10}};
  v.normals = {0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0};
  v.uv0 = v.uv1 = {0, 1, 0, 0, 1, 1, 1, 0};
  w.VertexBuffer(1, 20, v);
  w.IndexBuffer(1, 21, {0, 1, 2, 2, 1, 3});
  w.Material(3, 22, AmbientMaterial(0xFF0000));
  MeshRecord mesh;
  mesh.owner = 24;
  mesh.name = "sky";
  mesh.vertexBuffer = 20;
  mesh.indexBuffer = 21;
  mesh.subMeshes = {{0, 22, 0, 6}};
  w.Mesh(1, 23, mesh);
  NodeRecord sky;
  sky.name = "sky";
  sky.position[0] = sky.position[1] = sky.position[2] = 50.0f;
  sky.properties = "skybox";
  sky.mesh = 23;
  w.Group(3, 24, sky);
  RootAndCamera(w);
  UnitSquare(w, 2, 3);
  SquareNode(w, 4, 2, 3, front, 1.0f, 5.0f, "front");
  return w;
}

// A cube of half-size 1 at distance 5, turned 45 degrees about the vertical axis so that the
// faces of normals (-0.7071, 0.7071, 0) and (0.7071, 0.7071, 0) face the camera on the left
// and on the right, diffuse colour (0.8, 0.4, 0.2), under a white directional light turned
// 30 degrees about the vertical axis (its direction is the negated second column of its
// world matrix: towards the light is (0.5, 0.866, 0)) and no ambient light. Each face has its own smoothing value, so its vertices keep the face normal.
inline SceneWriter LitCube() {
  SceneWriter w;
  w.Ambient(0xFF000000u);
  RootAndCamera(w);
  // Per face: outward normal n and in-plane axes a, b with cross(b, a) = n; the corners run
  // (-a-b), (-a+b), (+a-b), (+a+b) as in the square above.
  const float faces[6][3][3] = {
      {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}},  {{0, -1, 0}, {0, 0, 1}, {1, 0, 0}},
      {{1, 0, 0}, {0, 0, 1}, {0, 1, 0}},  {{-1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
      {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}},  {{0, 0, -1}, {1, 0, 0}, {0, 1, 0}},
  };
  VertexBufferRecord v;
  v.flags = 1 | 4 | 8 | 16;
  v.vertexCount = 24;
  v.positions.resize(1);
  std::vector<uint32_t> indices;
  const float signs[4][2] = {{-1, -1}, {-1, 1}, {1, -1}, {1, 1}};
  for (uint32_t f = 0; f < 6; ++f) {
    for (int c = 0; c < 4; ++c) {
      for (int k = 0; k < 3; ++k) {
        v.positions[0].push_back(faces[f][0][k] + signs[c][0] * faces[f][1][k] + signs[c][1] * faces[f][2][k]);
        v.normals.push_back(faces[f][0][k]);
      }
      v.uv0.push_back(signs[c][0] > 0 ? 1.0f : 0.0f);
      v.uv0.push_back(signs[c][1] > 0 ? 0.0f : 1.0f);
      v.smoothing.push_back(f + 1);
    }
    for (uint32_t i : {0u, 1u, 2u, 2u, 1u, 3u}) indices.push_back(f * 4 + i);
  }
  v.uv1 = v.uv0;
  w.VertexBuffer(1, 2, v);
  w.IndexBuffer(1, 3, indices);
  MaterialRecord m;
  m.color = 0xFFCC6633u;  // (0.8, 0.4, 0.2)
  m.ambient = 0xFF000000u;
  w.Material(3, 4, m);
  MeshRecord mesh;
  mesh.owner = 6;
  mesh.name = "cube";
  mesh.vertexBuffer = 2;
  mesh.indexBuffer = 3;
  mesh.subMeshes = {{0, 4, 0, 36}};
  w.Mesh(1, 5, mesh);
  NodeRecord node;
  node.parent = kRoot;
  node.name = "cube";
  node.position[1] = -5;
  node.rotation[2] = std::sin(0.3926991f);  // 45 degrees about z
  node.rotation[3] = std::cos(0.3926991f);
  node.mesh = 5;
  w.Group(3, 6, node);
  LightRecord light;
  light.node.parent = kRoot;
  light.node.name = "sun";
  light.node.rotation[2] = std::sin(0.2617994f);  // 30 degrees about z
  light.node.rotation[3] = std::cos(0.2617994f);
  light.type = 3;  // directional
  light.color = 0xFFFFFFFFu;
  light.intensity = 1.0f;
  light.range = 100000.0f;
  w.Light(3, 7, light);
  return w;
}

}  // namespace scenefiles
