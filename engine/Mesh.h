// Mesh and SubMesh: triangle geometry drawn by the nodes that name it. A mesh owns no
// vertices itself: it names one vertex buffer and one index buffer and lists its sub-meshes,
// each a range of the index buffer drawn with one material. Mesh::Init builds and uploads the
// geometry once when the scene is prepared; a buffer shared by several meshes is prepared by
// the first of them and reused by the others.
//
// A mesh whose buffer references do not resolve draws nothing and has radius 0; a mesh with
// an empty buffer (no vertex, fewer than three indices) draws nothing either. An index at or
// beyond the vertex count ends the program before anything is written.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/Base.h"
#include "engine/ObjectRef.h"

class Group;
class IndexBuffer;
class SubMesh;
class VertexBuffer;

class Mesh : public Preparable, public Base {
 public:
  Mesh(int32_t id, SceneGraph* scene);
  // Frees the sub-mesh list only; the sub-meshes belong to the scene.
  ~Mesh() override = default;

  // Nothing to re-derive.
  void Prepare(bool) override {}
  // A mesh has no control fields: every name ends the program with
  // "Mesh: Invalid control field!".
  float* GetControlField(const char* name) override;
  // Adjacency, device buffers and radius (see the file comment). Fatal content errors:
  // "Mesh index out of range in scene!", "Vertex buffer creation failed!",
  // "Index buffer creation failed!" and the lock failures of the buffers.
  void Init() override;
  // True when both buffers resolve, have been prepared and hold something (an empty buffer
  // has no device buffer).
  bool CanDraw();
  // Stream 0 = the vertex buffer (offset 0, its stride), indices = the index buffer.
  // Nothing when the mesh cannot draw.
  void Bind();
  // D3DTS_WORLD = the node's world matrix.
  void SetWorld(Group* node);

  float radiusSq = 0.0f;  // squared bounding radius about the mesh's own origin
  std::vector<SubMesh*> subMeshes;
  ObjectRef vertexBuffer;
  ObjectRef indexBuffer;
};

class SubMesh : public Base {
 public:
  SubMesh(int32_t id, SceneGraph* scene) : Base(id, scene), material(scene) {}

  // False when the material does not resolve; else Material::IsTransparent with the node's
  // visibility.
  bool IsTransparent(Group* node);
  // True when the owner can draw and the indexCount / 3 triangles from startIndex lie within
  // its index buffer; a sub-mesh out of range is not drawn.
  bool InRange();

  ObjectRef material;
  Mesh* owner = nullptr;
  uint32_t indexCount = 0;
  uint32_t startIndex = 0;
};
