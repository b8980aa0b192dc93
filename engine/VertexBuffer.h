// VertexBuffer and MultiVertexBuffer: the vertices of the scene's meshes. A vertex buffer
// keeps a working (system) copy of its vertices, builds the triangle adjacency once from the
// index buffer of its first mesh, derives face normals and tangent frames and per-vertex
// smoothed normals, tangents and binormals, and uploads the whole working copy to a managed
// device buffer. A MultiVertexBuffer also keeps several frames of positions for morphing; its
// vertex controller blends them into the working copy and uploads again, and every upload
// recomputes the derived data in time linear in the mesh size.
//
// Smoothing merges vertices whose positions are equal as floats (0.0 equals -0.0, NaN matches
// nothing) and whose smoothing values are equal: such a coincident group is stored once.
// Each vertex sums the normals of its own faces, then those of the other members of its group
// in ascending index order; a group of more than 64 members (degenerate content) shares one
// sum, taken over the members in ascending order, so that the work stays linear.
#pragma once

#include <d3d9.h>
#include <d3dx9.h>

#include <cstdint>
#include <vector>

#include "engine/Base.h"

class IndexBuffer;

// The 64-byte vertex of every mesh, FVF 0x500412: position, normal, two 2D and two 3D
// texture coordinate sets (uv0, uv1, then tangent and binormal, both stored negated).
struct MeshVertex {
  float position[3];
  float normal[3];
  float uv0[2];
  float uv1[2];
  float tangent[3];
  float binormal[3];
};
static_assert(sizeof(MeshVertex) == 64, "MeshVertex is a hardware format");

// Normal and (unnormalised) tangent frame of one triangle.
struct FaceInfo {
  uint32_t corners[3];
  D3DXVECTOR3 normal;
  D3DXVECTOR3 tangent;
  D3DXVECTOR3 binormal;
};

// Per-vertex build record: the smoothing value from the scene file (0 when absent).
struct VertexInfo {
  uint32_t smoothing = 0;
};

class VertexBuffer : public Base {
 public:
  static constexpr uint32_t kStride = 64;
  static constexpr uint32_t kFVF = 0x500412;
  // Groups of up to this many coincident vertices sum in each vertex's own order.
  static constexpr uint32_t kExactGroupLimit = 64;

  VertexBuffer(int32_t id, SceneGraph* scene) : Base(id, scene) {}
  // Releases the device buffer.
  ~VertexBuffer() override;

  // Sizes `vertices` and `vertexInfo` for n vertices, every component and smoothing value 0.
  void Resize(uint32_t n);
  // Squared radius about the origin of the box that holds every vertex (0 without vertices).
  virtual float GetRadiusSq();

  // Faces of every triangle of ib, the faces of each vertex in triangle order, and the
  // coincident groups of the current positions. Every index must be below vertexCount.
  void BuildAdjacency(const IndexBuffer* ib);
  // Normal and tangent frame of every face from the current positions and uv1.
  void ComputeFaceData();
  // Normal, tangent and binormal of every vertex from the face data.
  void SmoothVertexData();
  // ComputeFaceData, SmoothVertexData, then the whole working copy into deviceBuffer.
  // Ends the program with "Vertex buffer lock failed!" when the lock fails.
  void Upload();

  // The coincident group of v: the other vertices merged with it, ascending (empty for none).
  std::vector<uint32_t> CoincidentOf(uint32_t v) const;

  std::vector<VertexInfo> vertexInfo;
  std::vector<FaceInfo> faces;
  uint32_t faceCount = 0;
  uint32_t vertexCount = 0;
  uint32_t stride = kStride;
  uint32_t fvf = kFVF;
  IDirect3DVertexBuffer9* deviceBuffer = nullptr;
  std::vector<MeshVertex> vertices;
  // Set by the first mesh that prepares the buffer; later meshes reuse it as it is.
  bool prepared = false;

 private:
  // Faces of vertex v: faceIndex_[faceStart_[v] .. faceStart_[v + 1]), in triangle order
  // (a triangle that repeats a vertex is listed twice on it).
  std::vector<uint32_t> faceStart_;
  std::vector<uint32_t> faceIndex_;
  // groupOf_[v]: index of v's group in groupStart_, or kNoGroup for a vertex merged with none.
  // Members of group g: groupMembers_[groupStart_[g] .. groupStart_[g + 1]), ascending.
  static constexpr uint32_t kNoGroup = 0xFFFFFFFFu;
  std::vector<uint32_t> groupOf_;
  std::vector<uint32_t> groupStart_;
  std::vector<uint32_t> groupMembers_;

  void BuildGroups();
  void AddFaceNormals(uint32_t v, D3DXVECTOR3* sum) const;
};

class MultiVertexBuffer : public VertexBuffer {
 public:
  MultiVertexBuffer(int32_t id, SceneGraph* scene) : VertexBuffer(id, scene) {}
  // The box over the positions of every frame.
  float GetRadiusSq() override;

  // One array of vertexCount x, y, z triples per frame; frame 0 is also in `vertices`. A
  // buffer of no vertex keeps no frame (the loader stores none).
  std::vector<std::vector<float>> frames;
};
