/*
 * Keeps a mesh's vertices in memory and works out their normals, tangents and binormals before
 * they go to the device. BuildAdjacency comes first: it lists the faces at each vertex and groups
 * vertices that share position and smoothing value. Upload then computes vectors per face, gathers
 * them per vertex and copies the result. Face lists and groups are each one flat array plus a
 * start array, where entry i runs from start i up to start i + 1.
 */
#include "engine/VertexBuffer.h"

#include <cmath>
#include <cstring>

#include "base/FatalError.h"
#include "engine/IndexBuffer.h"

namespace {

uint32_t FloatKeyBits(float f) {
  if (f == 0.0f) return 0;  // -0.0 groups with 0.0
  uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}

// Compares exactly, without tolerance, and must use the same fields as homeSlot in BuildGroups, or
// equal vertices would be probed from different slots.
bool SameKey(const MeshVertex& a, uint32_t sa, const MeshVertex& b, uint32_t sb) {
  return sa == sb && a.position[0] == b.position[0] && a.position[1] == b.position[1] &&
         a.position[2] == b.position[2];
}

uint64_t Mix(uint64_t h) {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ull;
  h ^= h >> 33;
  return h;
}

}  // namespace

VertexBuffer::~VertexBuffer() {
  if (deviceBuffer) deviceBuffer->Release();
}

// Drops the old contents but leaves faces and groups as they were, so BuildAdjacency has to run
// again afterwards.
void VertexBuffer::Resize(uint32_t n) {
  vertexCount = n;
  vertices.assign(n, MeshVertex{});
  vertexInfo.assign(n, VertexInfo{});
}

// Measures to the corner of the origin-centred box around the vertices, an upper bound and not the
// farthest vertex: (3, 0, 0) and (0, 4, 0) give 25, not 16. No vertices give 0.
float VertexBuffer::GetRadiusSq() {
  float mx = 0, my = 0, mz = 0;
  for (const MeshVertex& v : vertices) {
    if (std::fabs(v.position[0]) > mx) mx = std::fabs(v.position[0]);
    if (std::fabs(v.position[1]) > my) my = std::fabs(v.position[1]);
    if (std::fabs(v.position[2]) > mz) mz = std::fabs(v.position[2]);
  }
  return mx * mx + my * my + mz * mz;
}

// Takes the maxima over all frames, so the bound holds for each frame and for a linear blend
// between them.
float MultiVertexBuffer::GetRadiusSq() {
  float mx = 0, my = 0, mz = 0;
  for (const std::vector<float>& frame : frames) {
    const size_t n = frame.size() / 3;
    for (size_t i = 0; i < n; ++i) {
      if (std::fabs(frame[3 * i]) > mx) mx = std::fabs(frame[3 * i]);
      if (std::fabs(frame[3 * i + 1]) > my) my = std::fabs(frame[3 * i + 1]);
      if (std::fabs(frame[3 * i + 2]) > mz) mz = std::fabs(frame[3 * i + 2]);
    }
  }
  return mx * mx + my * my + mz * mz;
}

// Each index used by a triangle must be below vertexCount, since it selects a counter directly.
// Triangles 0 1 2 and 0 2 3 on 4 vertices give the starts 0, 2, 3, 5, 6 and the face list 0, 1, 0,
// 0, 1, 1.
void VertexBuffer::BuildAdjacency(const IndexBuffer* ib) {
  faceCount = ib->triangleCount;
  faces.assign(faceCount, FaceInfo{});
  // Counting sort of the corners by vertex: faces come out per vertex in triangle order.
  faceStart_.assign(static_cast<size_t>(vertexCount) + 1, 0);
  for (uint32_t t = 0; t < faceCount; ++t) {
    for (int k = 0; k < 3; ++k) {
      const uint32_t v = ib->indices[3 * static_cast<size_t>(t) + k];
      faces[t].corners[k] = v;
      ++faceStart_[v + 1];
    }
  }
  for (uint32_t v = 0; v < vertexCount; ++v) faceStart_[v + 1] += faceStart_[v];
  faceIndex_.assign(3 * static_cast<size_t>(faceCount), 0);
  std::vector<uint32_t> fill(faceStart_.begin(), faceStart_.end() - 1);
  for (uint32_t t = 0; t < faceCount; ++t) {
    for (int k = 0; k < 3; ++k) faceIndex_[fill[faces[t].corners[k]]++] = t;
  }
  BuildGroups();
}

// Finds the first vertex of each key, numbers the keys shared by two or more, then lists their
// members. Keys A B A C B give group 0 with vertices 0 and 2, group 1 with 1 and 4, and none for
// vertex 3.
void VertexBuffer::BuildGroups() {
  const uint32_t n = vertexCount;
  const uint32_t kEmpty = 0xFFFFFFFFu;
  // Open-addressing table of the first vertex of every key; head[v] is that first vertex.
  size_t capacity = 16;
  while (capacity < 2 * static_cast<size_t>(n)) capacity *= 2;
  // A power of two, so mask can replace the modulo, and at most half full, so probing meets an
  // empty slot: 100 vertices take 256 slots.
  std::vector<uint32_t> table(capacity, kEmpty);
  std::vector<uint32_t> head(n, kEmpty);
  std::vector<uint32_t> count(n, 0);
  // The table is far larger than the caches: each key's home slot is worked out (and asked
  // for) kAhead vertices before its insertion, kept in a ring until then.
  const size_t mask = capacity - 1;
  auto homeSlot = [&](uint32_t v) {
    const MeshVertex& p = vertices[v];
    uint64_t h = FloatKeyBits(p.position[0]);
    h = Mix(h * 0x9E3779B97F4A7C15ull ^ FloatKeyBits(p.position[1]));
    h = Mix(h * 0x9E3779B97F4A7C15ull ^ FloatKeyBits(p.position[2]));
    h = Mix(h * 0x9E3779B97F4A7C15ull ^ vertexInfo[v].smoothing);
    return static_cast<size_t>(h) & mask;
  };
  constexpr uint32_t kAhead = 16;
  size_t ring[kAhead];
  for (uint32_t v = 0; v < kAhead && v < n; ++v) ring[v] = homeSlot(v);
  for (uint32_t v = 0; v < n; ++v) {
    // Has to be read before the ring entry is reused, as vertex v + 16 shares it with v.
    size_t slot = ring[v % kAhead];
    if (uint64_t(v) + kAhead < n) {
      const size_t ahead = homeSlot(v + kAhead);
      ring[v % kAhead] = ahead;
      __builtin_prefetch(&table[ahead]);
    }
    const MeshVertex& p = vertices[v];
    if (std::isnan(p.position[0]) || std::isnan(p.position[1]) || std::isnan(p.position[2]))
      continue;  // NaN equals nothing, not even itself
    const uint32_t s = vertexInfo[v].smoothing;
    for (;;) {
      const uint32_t w = table[slot];
      if (w == kEmpty) {
        table[slot] = v;
        head[v] = v;
        break;
      }
      if (SameKey(vertices[w], vertexInfo[w].smoothing, p, s)) {
        head[v] = w;
        break;
      }
      slot = (slot + 1) & mask;
    }
    ++count[head[v]];
  }
  table.clear();
  table.shrink_to_fit();

  groupOf_.assign(n, kNoGroup);
  groupStart_.assign(1, 0);
  for (uint32_t v = 0; v < n; ++v) {
    if (head[v] == v && count[v] > 1) {
      groupOf_[v] = static_cast<uint32_t>(groupStart_.size() - 1);
      groupStart_.push_back(groupStart_.back() + count[v]);
    }
  }
  groupMembers_.assign(groupStart_.back(), 0);
  std::vector<uint32_t> fill(groupStart_.begin(), groupStart_.end() - 1);
  for (uint32_t v = 0; v < n; ++v) {
    if (head[v] == kEmpty || count[head[v]] < 2) continue;
    const uint32_t g = groupOf_[head[v]];
    groupOf_[v] = g;
    groupMembers_[fill[g]++] = v;  // ascending, since v ascends
  }
}

std::vector<uint32_t> VertexBuffer::CoincidentOf(uint32_t v) const {
  std::vector<uint32_t> others;
  if (v >= groupOf_.size() || groupOf_[v] == kNoGroup) return others;
  const uint32_t g = groupOf_[v];
  for (uint32_t i = groupStart_[g]; i < groupStart_[g + 1]; ++i) {
    if (groupMembers_[i] != v) others.push_back(groupMembers_[i]);
  }
  return others;
}

void VertexBuffer::ComputeFaceData() {
  for (FaceInfo& f : faces) {
    const MeshVertex& a = vertices[f.corners[0]];
    const MeshVertex& b = vertices[f.corners[1]];
    const MeshVertex& c = vertices[f.corners[2]];
    const D3DXVECTOR3 p0(a.position), p1(b.position), p2(c.position);
    const D3DXVECTOR3 d1 = p1 - p0, d2 = p2 - p0;
    D3DXVec3Cross(&f.normal, &d1, &d2);
    // Unit length lets each face weigh the same in the sums, whatever its area.
    D3DXVec3Normalize(&f.normal, &f.normal);
    float tangent[3] = {0, 0, 0}, binormal[3] = {0, 0, 0};
    for (int axis = 0; axis < 3; ++axis) {
      const float e1x = b.position[axis] - a.position[axis], e1y = b.uv1[0] - a.uv1[0],
                  e1z = b.uv1[1] - a.uv1[1];
      const float e2x = c.position[axis] - a.position[axis], e2y = c.uv1[0] - a.uv1[0],
                  e2z = c.uv1[1] - a.uv1[1];
      // Cross product of two edges in the space of one position axis and the second UV pair; -cy /
      // cx is the change of position per unit of u. For x = 2u, edges (2, 1, 0) and (0, 0, 1) give
      // cx 1, cy -2 and tangent 2.
      const float cx = e1y * e2z - e1z * e2y;
      const float cy = e1z * e2x - e1x * e2z;
      const float cz = e1x * e2y - e1y * e2x;
      // cx depends on the UVs alone, so a face with almost no UV area keeps zero vectors and adds
      // nothing to the sums.
      if (std::fabs(cx) > 0.0001f) {
        tangent[axis] = -cy / cx;
        binormal[axis] = -cz / cx;
      }
    }
    f.tangent = D3DXVECTOR3(tangent);
    f.binormal = D3DXVECTOR3(binormal);
  }
}

void VertexBuffer::AddFaceNormals(uint32_t v, D3DXVECTOR3* sum) const {
  for (uint32_t i = faceStart_[v]; i < faceStart_[v + 1]; ++i) *sum += faces[faceIndex_[i]].normal;
}

void VertexBuffer::SmoothVertexData() {
  if (faceStart_.size() != static_cast<size_t>(vertexCount) + 1) return;  // no adjacency yet
  // Groups too large for each member's own order share one sum in ascending member order.
  const size_t groupCount = groupStart_.size() - 1;
  std::vector<D3DXVECTOR3> shared;
  // Separate sums for a group of k members would visit k times k face lists; one shared sum visits
  // k. The order of adding floats can change the last bits, so small groups keep their own order.
  for (size_t g = 0; g < groupCount; ++g) {
    if (groupStart_[g + 1] - groupStart_[g] <= kExactGroupLimit) continue;
    if (shared.empty()) shared.assign(groupCount, D3DXVECTOR3(0, 0, 0));
    for (uint32_t i = groupStart_[g]; i < groupStart_[g + 1]; ++i)
      AddFaceNormals(groupMembers_[i], &shared[g]);
  }
  for (uint32_t v = 0; v < vertexCount; ++v) {
    D3DXVECTOR3 n(0, 0, 0), t(0, 0, 0), b(0, 0, 0);
    const uint32_t g = groupOf_[v];
    if (g != kNoGroup && groupStart_[g + 1] - groupStart_[g] > kExactGroupLimit) {
      n = shared[g];
    } else {
      AddFaceNormals(v, &n);
      if (g != kNoGroup) {
        for (uint32_t i = groupStart_[g]; i < groupStart_[g + 1]; ++i) {
          if (groupMembers_[i] != v) AddFaceNormals(groupMembers_[i], &n);
        }
      }
    }
    // Unlike the normal, these come from the vertex's own faces only, not from its group.
    for (uint32_t i = faceStart_[v]; i < faceStart_[v + 1]; ++i) {
      t += faces[faceIndex_[i]].tangent;
      b += faces[faceIndex_[i]].binormal;
    }
    D3DXVec3Normalize(&n, &n);
    D3DXVec3Normalize(&t, &t);
    D3DXVec3Normalize(&b, &b);
    MeshVertex& out = vertices[v];
    out.normal[0] = n.x;
    out.normal[1] = n.y;
    out.normal[2] = n.z;
    out.tangent[0] = -t.x;
    out.tangent[1] = -t.y;
    out.tangent[2] = -t.z;
    out.binormal[0] = -b.x;
    out.binormal[1] = -b.y;
    out.binormal[2] = -b.z;
  }
}

void VertexBuffer::Upload() {
  ComputeFaceData();
  SmoothVertexData();
  if (!deviceBuffer) return;
  void* data = nullptr;
  // Offset and size 0 lock the whole buffer, which must have room for all the vertices copied
  // below.
  if (deviceBuffer->Lock(0, 0, &data, 0) < 0) FatalContentError("Vertex buffer lock failed!");
  std::memcpy(data, vertices.data(), vertices.size() * sizeof(MeshVertex));
  deviceBuffer->Unlock();
}
