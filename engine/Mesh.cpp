/*
 * Readies a mesh's vertex and index buffers for the device and binds them for drawing. Init checks
 * the indices, then builds whichever of the two buffers is not prepared yet, and the prepared
 * flags on the buffers let meshes share them. CanDraw is the gate that both Bind and the range
 * test of a sub-mesh pass through.
 */
#include "engine/Mesh.h"

#include "base/FatalError.h"
#include "engine/Group.h"
#include "engine/IndexBuffer.h"
#include "engine/Material.h"
#include "engine/StateCache.h"
#include "engine/VertexBuffer.h"

Mesh::Mesh(int32_t id, SceneGraph* scene)
    : Base(id, scene), vertexBuffer(scene), indexBuffer(scene) {}

float* Mesh::GetControlField(const char*) { FatalContentError("Mesh: Invalid control field!"); }

void Mesh::Init() {
  VertexBuffer* vb = vertexBuffer.As<VertexBuffer>();
  IndexBuffer* ib = indexBuffer.As<IndexBuffer>();
  if (!vb || !ib) return;  // draws nothing, radius 0
  const size_t used = 3 * static_cast<size_t>(ib->triangleCount);
  if (used > ib->indices.size()) FatalContentError("Mesh index out of range in scene!");
  // Only indices that form whole triangles are checked. This runs for each mesh, since a shared
  // index buffer may be paired with a different vertex buffer.
  for (size_t i = 0; i < used; ++i) {
    if (ib->indices[i] >= vb->vertexCount) FatalContentError("Mesh index out of range in scene!");
  }
  // An empty buffer (no vertex, fewer than three indices) makes no device buffer, which the
  // device would refuse at 0 bytes; the mesh then draws nothing.
  const bool vbFresh = !vb->prepared;
  if (vbFresh) {
    vb->BuildAdjacency(ib);
    if (vb->vertexCount > 0 && !stateCache->CreateVertexBuffer(vb))
      FatalContentError("Vertex buffer creation failed!");
  }
  // Outside the fresh branch because the radius is stored per mesh, so one that reuses a prepared
  // vertex buffer needs it too.
  radiusSq = vb->GetRadiusSq();
  if (vbFresh) {
    vb->Upload();
    vb->prepared = true;
  }
  // Tested apart from the vertex buffer, as either may already have been prepared through another
  // mesh.
  if (!ib->prepared) {
    if (ib->triangleCount > 0 && !stateCache->CreateIndexBuffer(ib))
      FatalContentError("Index buffer creation failed!");
    ib->Upload();
    ib->prepared = true;
  }
}

bool Mesh::CanDraw() {
  VertexBuffer* vb = vertexBuffer.As<VertexBuffer>();
  IndexBuffer* ib = indexBuffer.As<IndexBuffer>();
  return vb && ib && vb->prepared && ib->prepared && vb->deviceBuffer && ib->deviceBuffer;
}

void Mesh::Bind() {
  if (!CanDraw()) return;
  VertexBuffer* vb = vertexBuffer.As<VertexBuffer>();
  IndexBuffer* ib = indexBuffer.As<IndexBuffer>();
  stateCache->device->SetStreamSource(0, vb->deviceBuffer, 0, vb->stride);
  stateCache->device->SetIndices(ib->deviceBuffer);
}

void Mesh::SetWorld(Group* node) { stateCache->device->SetTransform(D3DTS_WORLD, &node->worldMatrix); }

bool SubMesh::IsTransparent(Group* node) {
  Material* m = material.As<Material>();
  return m ? m->IsTransparent(node->visibility) : false;
}

bool SubMesh::InRange() {
  if (!owner || !owner->CanDraw()) return false;
  IndexBuffer* ib = owner->indexBuffer.As<IndexBuffer>();
  // Summed in 64 bits so that a large startIndex cannot wrap round. A start of 6 and a count of 7
  // use two triangles and end at 12, which fits a buffer of four triangles.
  const uint64_t end = static_cast<uint64_t>(startIndex) + (indexCount / 3) * 3ull;
  return end <= 3ull * ib->triangleCount;
}
