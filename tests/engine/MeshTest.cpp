// Meshes and geometry buffers: face normals and tangent frames, smoothing across coincident
// vertices (the linear grouping against the pairwise construction), radii, and the mesh's
// preparation with its faults.
#include <gtest/gtest.h>

#include <windows.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "EngineTestSupport.h"
#include "engine/IndexBuffer.h"
#include "engine/Mesh.h"
#include "engine/VertexBuffer.h"

namespace {

uint32_t Bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}

struct V {
  float x, y, z;
  float u = 0, v = 0;  // uv1
  uint32_t smoothing = 0;
};

void Fill(VertexBuffer* vb, IndexBuffer* ib, const std::vector<V>& vs,
          const std::vector<uint16_t>& indices) {
  vb->Resize(static_cast<uint32_t>(vs.size()));
  for (size_t i = 0; i < vs.size(); ++i) {
    vb->vertices[i].position[0] = vs[i].x;
    vb->vertices[i].position[1] = vs[i].y;
    vb->vertices[i].position[2] = vs[i].z;
    vb->vertices[i].uv1[0] = vs[i].u;
    vb->vertices[i].uv1[1] = vs[i].v;
    vb->vertexInfo[i].smoothing = vs[i].smoothing;
  }
  ib->indices = indices;
  ib->triangleCount = static_cast<uint32_t>(indices.size() / 3);
}

// The pairwise construction, literally: per-vertex face lists in triangle order, coincident
// lists from every pair i < j, and each vertex's normal summed over its faces, then over the
// faces of its list in list order.
struct Reference {
  std::vector<std::vector<uint32_t>> faces, coincident;
  std::vector<D3DXVECTOR3> normals;

  explicit Reference(const VertexBuffer& vb) {
    const uint32_t n = vb.vertexCount;
    faces.resize(n);
    coincident.resize(n);
    for (uint32_t t = 0; t < vb.faceCount; ++t)
      for (int k = 0; k < 3; ++k) faces[vb.faces[t].corners[k]].push_back(t);
    for (uint32_t i = 0; i < n; ++i) {
      for (uint32_t j = i + 1; j < n; ++j) {
        const float* a = vb.vertices[i].position;
        const float* b = vb.vertices[j].position;
        if (a[0] == b[0] && a[1] == b[1] && a[2] == b[2] &&
            vb.vertexInfo[i].smoothing == vb.vertexInfo[j].smoothing) {
          coincident[i].push_back(j);
          coincident[j].push_back(i);
        }
      }
    }
    for (uint32_t v = 0; v < n; ++v) {
      D3DXVECTOR3 sum(0, 0, 0);
      for (uint32_t f : faces[v]) sum += vb.faces[f].normal;
      for (uint32_t o : coincident[v])
        for (uint32_t f : faces[o]) sum += vb.faces[f].normal;
      D3DXVec3Normalize(&sum, &sum);
      normals.push_back(sum);
    }
  }
};

class GeometryTest : public ::testing::Test {
 protected:
  SceneGraph scene{nullptr};
  VertexBuffer* vb = new VertexBuffer(scene.NextId(), &scene);
  IndexBuffer* ib = new IndexBuffer(scene.NextId(), &scene);

  void Derive() {
    vb->BuildAdjacency(ib);
    vb->ComputeFaceData();
    vb->SmoothVertexData();
  }
};

TEST_F(GeometryTest, FaceNormalsAndTangentFrames) {
  struct Case {
    const char* what;
    V a, b, c;
    float normal[3], tangent[3], binormal[3];
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  (void)nan;
  const Case cases[] = {
      // Unit right triangle in the XY plane, uv1 equal to x and y.
      {"planar uv", {0, 0, 0, 0, 0}, {1, 0, 0, 1, 0}, {0, 1, 0, 0, 1},
       {0, 0, 1}, {1, 0, 0}, {0, 1, 0}},
      // Twice the size in space, same uv: the frame is not normalised.
      {"scaled", {0, 0, 0, 0, 0}, {2, 0, 0, 1, 0}, {0, 2, 0, 0, 1},
       {0, 0, 1}, {2, 0, 0}, {0, 2, 0}},
      // Degenerate uv (all equal): every axis fails the |c.x| test and stays 0.
      {"degenerate uv", {0, 0, 0, 0.5f, 0.5f}, {0, 0, 1, 0.5f, 0.5f}, {1, 0, 0, 0.5f, 0.5f},
       {0, 1, 0}, {0, 0, 0}, {0, 0, 0}},
      // uv area 0.00005 < 0.0001: degenerate as well.
      {"tiny uv area", {0, 0, 0, 0, 0}, {1, 0, 0, 0.01f, 0}, {0, 1, 0, 0, 0.005f},
       {0, 0, 1}, {0, 0, 0}, {0, 0, 0}},
      // Zero-area triangle: normalising the zero normal gives 0.
      {"zero area", {1, 1, 1, 0, 0}, {1, 1, 1, 1, 0}, {1, 1, 1, 0, 1},
       {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fill(vb, ib, {c.a, c.b, c.c}, {0, 1, 2});
    Derive();
    const FaceInfo& f = vb->faces[0];
    EXPECT_NEAR(f.normal.x, c.normal[0], 1e-6);
    EXPECT_NEAR(f.normal.y, c.normal[1], 1e-6);
    EXPECT_NEAR(f.normal.z, c.normal[2], 1e-6);
    EXPECT_NEAR(f.tangent.x, c.tangent[0], 1e-6);
    EXPECT_NEAR(f.tangent.y, c.tangent[1], 1e-6);
    EXPECT_NEAR(f.tangent.z, c.tangent[2], 1e-6);
    EXPECT_NEAR(f.binormal.x, c.binormal[0], 1e-6);
    EXPECT_NEAR(f.binormal.y, c.binormal[1], 1e-6);
    EXPECT_NEAR(f.binormal.z, c.binormal[2], 1e-6);
    // Vertices store the normalised frame, tangent and binormal negated.
    const MeshVertex& m = vb->vertices[0];
    D3DXVECTOR3 t = f.tangent;
    D3DXVec3Normalize(&t, &t);
    EXPECT_EQ(m.tangent[0], -t.x);
    EXPECT_EQ(m.tangent[1], -t.y);
    EXPECT_EQ(m.tangent[2], -t.z);
  }
}

TEST_F(GeometryTest, SmoothingMergesEqualPositionsWithEqualSmoothingOnly) {
  // Two triangles meeting at a fold along the Y axis: the left one in the XY plane, the right
  // one in the YZ plane. Vertices 1/3 and 2/4 sit at the same places.
  struct Case {
    const char* what;
    float x34;            // the x coordinate of vertices 3 and 4 (vertices 1 and 2 have 0)
    uint32_t smoothing3;  // smoothing value of vertex 3
    bool merged13, merged24;
  };
  const Case cases[] = {
      {"same place, same smoothing", 0.0f, 0, true, true},
      {"-0.0 against 0.0", -0.0f, 0, true, true},
      {"hard edge by smoothing", 0.0f, 7, false, true},
      {"1e-7 apart", 1e-7f, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fill(vb, ib,
         {{-1, 0, 0, 0, 0}, {0, 0, 0, 1, 0}, {0, 1, 0, 1, 1}, {c.x34, 0, 0, 0, 0, c.smoothing3},
          {c.x34, 1, 0}, {0, 0, -1}},
         {0, 1, 2, 3, 5, 4});
    Derive();
    EXPECT_EQ(vb->CoincidentOf(1) == std::vector<uint32_t>{3}, c.merged13);
    EXPECT_EQ(vb->CoincidentOf(2) == std::vector<uint32_t>{4}, c.merged24);
    const float* n1 = vb->vertices[1].normal;
    const float* n3 = vb->vertices[3].normal;
    if (c.merged13) {
      // The normalised sum of (0, 0, 1) and (1, 0, 0).
      EXPECT_NEAR(n1[0], std::sqrt(0.5f), 1e-6);
      EXPECT_NEAR(n1[2], std::sqrt(0.5f), 1e-6);
      EXPECT_EQ(0, std::memcmp(n1, n3, 12));
    } else {
      EXPECT_EQ(n1[0], 0.0f);
      EXPECT_EQ(n1[2], 1.0f);
      EXPECT_NEAR(n3[0], 1.0f, 1e-6);
    }
    // Tangents are never smoothed: vertex 1 keeps its own face's frame.
    EXPECT_EQ(vb->vertices[1].tangent[0], -1.0f);
  }
}

// The grouping must give exactly the pairwise construction's lists and normals, bit for bit.
TEST_F(GeometryTest, LinearGroupingMatchesThePairwiseConstruction) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // A pseudo-random mesh over a small lattice, so that many positions coincide, with -0.0,
  // NaN, infinities and denormals mixed in and a few smoothing values.
  std::vector<V> vs;
  uint32_t state = 12345;
  auto next = [&] { return (state = state * 1103515245u + 12345u) >> 16; };
  const float specials[] = {0.0f, -0.0f, nan, inf, -inf, 1e-45f, 0.5f};
  for (int i = 0; i < 600; ++i) {
    V v{static_cast<float>(next() % 4), static_cast<float>(next() % 3), static_cast<float>(next() % 2)};
    if (next() % 5 == 0) v.x = specials[next() % 7];
    if (next() % 7 == 0) v.z = specials[next() % 7];
    v.u = static_cast<float>(next() % 100) / 37.0f;
    v.v = static_cast<float>(next() % 100) / 53.0f;
    v.smoothing = next() % 3;
    vs.push_back(v);
  }
  std::vector<uint16_t> indices;
  for (int t = 0; t < 700; ++t)
    for (int k = 0; k < 3; ++k) indices.push_back(static_cast<uint16_t>(next() % 590));  // 10 unused
  Fill(vb, ib, vs, indices);
  Derive();
  const Reference ref(*vb);
  size_t merged = 0;
  for (uint32_t v = 0; v < vb->vertexCount; ++v) {
    ASSERT_EQ(vb->CoincidentOf(v), ref.coincident[v]) << v;
    ASSERT_LE(ref.coincident[v].size() + 1, VertexBuffer::kExactGroupLimit);
    merged += !ref.coincident[v].empty();
    const float* n = vb->vertices[v].normal;
    EXPECT_EQ(Bits(n[0]), Bits(ref.normals[v].x)) << v;
    EXPECT_EQ(Bits(n[1]), Bits(ref.normals[v].y)) << v;
    EXPECT_EQ(Bits(n[2]), Bits(ref.normals[v].z)) << v;
  }
  EXPECT_GT(merged, 300u);  // the fixture really exercises merging
  // An unused vertex merged with nothing normalises a zero sum: (0, 0, 0).
  Fill(vb, ib, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 5, 5}}, {0, 1, 2});
  Derive();
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(vb->vertices[3].normal[k], 0.0f);
    EXPECT_EQ(vb->vertices[3].tangent[k], 0.0f);
    EXPECT_EQ(vb->vertices[3].binormal[k], 0.0f);
  }
}

// Beyond 64 members a group shares one sum: every member gets the same normal, the first
// member's exactly as in the pairwise construction, the others within rounding of it.
TEST_F(GeometryTest, HugeGroupsShareOneSum) {
  std::vector<V> vs;
  std::vector<uint16_t> indices;
  for (int i = 0; i < 100; ++i) {
    // A fan around the shared apex, vertex 3i: each triangle tilted differently.
    const float a = 0.0628f * i;
    vs.push_back({0, 0, 0});
    vs.push_back({std::cos(a), std::sin(a), 0.3f});
    vs.push_back({std::cos(a + 1), std::sin(a + 1), -0.2f + 0.01f * i});
    indices.insert(indices.end(), {static_cast<uint16_t>(3 * i), static_cast<uint16_t>(3 * i + 1),
                                   static_cast<uint16_t>(3 * i + 2)});
  }
  Fill(vb, ib, vs, indices);
  Derive();
  const Reference ref(*vb);
  ASSERT_EQ(ref.coincident[0].size(), 99u);
  for (int i = 0; i < 100; ++i) {
    const float* n = vb->vertices[3 * i].normal;
    EXPECT_EQ(0, std::memcmp(n, vb->vertices[0].normal, 12)) << i;
    EXPECT_NEAR(n[0], ref.normals[3 * i].x, 1e-6);
    EXPECT_NEAR(n[1], ref.normals[3 * i].y, 1e-6);
    EXPECT_NEAR(n[2], ref.normals[3 * i].z, 1e-6);
  }
  EXPECT_EQ(Bits(vb->vertices[0].normal[0]), Bits(ref.normals[0].x));
  EXPECT_EQ(Bits(vb->vertices[0].normal[2]), Bits(ref.normals[0].z));
}

TEST_F(GeometryTest, SquaredRadiusIsMeasuredFromTheOrigin) {
  Fill(vb, ib, {{5, 0, 0}, {6, 0, 0}, {5.5f, 0, 0}}, {});
  EXPECT_EQ(vb->GetRadiusSq(), 36.0f);
  Fill(vb, ib, {{-3, 1, 0}, {2, -4, 0.5f}}, {});
  EXPECT_EQ(vb->GetRadiusSq(), 9.0f + 16.0f + 0.25f);
  Fill(vb, ib, {}, {});
  EXPECT_EQ(vb->GetRadiusSq(), 0.0f);
  MultiVertexBuffer* multi = new MultiVertexBuffer(scene.NextId(), &scene);
  multi->Resize(2);
  multi->frames = {{1, 0, 0, 0, 0, 0}, {0, 0, 0, 0, -2, 3}};
  EXPECT_EQ(multi->GetRadiusSq(), 1.0f + 4.0f + 9.0f);
}

class MeshTest : public DeviceTest {
 protected:
  struct MeshParts {
    Mesh* mesh;
    VertexBuffer* vb;
    IndexBuffer* ib;
  };
  MeshParts MakeMesh(const std::vector<V>& vs, const std::vector<uint16_t>& indices) {
    MeshParts p;
    p.vb = new VertexBuffer(scene->NextId(), scene);
    p.ib = new IndexBuffer(scene->NextId(), scene);
    Fill(p.vb, p.ib, vs, indices);
    p.mesh = new Mesh(scene->NextId(), scene);
    p.mesh->vertexBuffer.id = p.vb->id;
    p.mesh->indexBuffer.id = p.ib->id;
    return p;
  }
};

TEST_F(MeshTest, InitBuildsUploadsAndSharesBuffers) {
  MeshParts a = MakeMesh({{0, 0, 0}, {3, 0, 0}, {0, 4, 0}, {0, 0, -2}}, {0, 1, 2, 0, 3, 1});
  Mesh* second = new Mesh(scene->NextId(), scene);  // shares both buffers
  second->vertexBuffer.id = a.vb->id;
  second->indexBuffer.id = a.ib->id;
  a.mesh->Init();
  EXPECT_EQ(a.mesh->radiusSq, 9.0f + 16.0f + 4.0f);
  EXPECT_TRUE(a.mesh->CanDraw());
  ASSERT_NE(a.vb->deviceBuffer, nullptr);
  ASSERT_NE(a.ib->deviceBuffer, nullptr);
  IDirect3DVertexBuffer9* vbuf = a.vb->deviceBuffer;
  IDirect3DIndexBuffer9* ibuf = a.ib->deviceBuffer;
  second->Init();
  EXPECT_EQ(a.vb->deviceBuffer, vbuf);
  EXPECT_EQ(a.ib->deviceBuffer, ibuf);
  EXPECT_EQ(a.vb->faceCount, 2u);
  EXPECT_EQ(second->radiusSq, a.mesh->radiusSq);
  // One reference each: the buffers were created once, not leaked by the second mesh.
  vbuf->AddRef();
  EXPECT_EQ(vbuf->Release(), 1u);

  D3DVERTEXBUFFER_DESC vdesc;
  vbuf->GetDesc(&vdesc);
  EXPECT_EQ(vdesc.Size, 4u * 64u);
  EXPECT_EQ(vdesc.FVF, 0x500412u);
  EXPECT_EQ(vdesc.Pool, D3DPOOL_MANAGED);
  D3DINDEXBUFFER_DESC idesc;
  ibuf->GetDesc(&idesc);
  EXPECT_EQ(idesc.Size, 12u);
  EXPECT_EQ(idesc.Format, D3DFMT_INDEX16);
  // The device copy holds the derived vertices.
  void* data = nullptr;
  ASSERT_GE(vbuf->Lock(0, 0, &data, D3DLOCK_READONLY), 0);
  EXPECT_EQ(0, std::memcmp(data, a.vb->vertices.data(), 4 * 64));
  vbuf->Unlock();
  EXPECT_EQ(a.vb->vertices[2].normal[2], 1.0f);

  // Bind sets stream 0 and the indices.
  a.mesh->Bind();
  IDirect3DVertexBuffer9* bound = nullptr;
  UINT offset = 1, stride = 0;
  device->GetStreamSource(0, &bound, &offset, &stride);
  EXPECT_EQ(bound, vbuf);
  EXPECT_EQ(stride, 64u);
  if (bound) bound->Release();
}

TEST_F(MeshTest, UnresolvedBuffersDrawNothing) {
  MeshParts p = MakeMesh({{7, 0, 0}, {0, 0, 0}, {0, 1, 0}}, {0, 1, 2});
  struct Case {
    int32_t vbId, ibId;
  };
  const Case cases[] = {{-1, p.ib->id}, {p.vb->id, 999}, {p.ib->id, p.vb->id}};  // last: swapped
  for (const Case& c : cases) {
    Mesh* m = new Mesh(scene->NextId(), scene);
    m->vertexBuffer.id = c.vbId;
    m->indexBuffer.id = c.ibId;
    m->Init();
    EXPECT_EQ(m->radiusSq, 0.0f);
    EXPECT_FALSE(m->CanDraw());
    m->Bind();  // nothing, no crash
  }
  EXPECT_FALSE(p.vb->prepared);
}

TEST_F(MeshTest, SubMeshRangeMustLieInTheIndexBuffer) {
  MeshParts p = MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2, 2, 1, 0});
  p.mesh->Init();
  struct Case {
    uint32_t start, count;
    bool inRange;
  };
  const Case cases[] = {{0, 6, true},  {3, 3, true},  {3, 5, true},  // 5 / 3 = 1 triangle
                        {4, 3, false}, {0, 9, false}, {0xFFFFFFF0u, 0xFFFFFFF0u, false}};
  for (const Case& c : cases) {
    SubMesh* s = new SubMesh(scene->NextId(), scene);
    s->owner = p.mesh;
    s->startIndex = c.start;
    s->indexCount = c.count;
    EXPECT_EQ(s->InRange(), c.inRange) << c.start << " " << c.count;
  }
}

TEST_F(MeshTest, MorphedPositionsAreRederivedWithFrameZeroGroups) {
  MultiVertexBuffer* vb = new MultiVertexBuffer(scene->NextId(), scene);
  IndexBuffer* ib = new IndexBuffer(scene->NextId(), scene);
  // Vertices 1 and 3 coincide in frame 0.
  Fill(vb, ib, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 0}}, {0, 1, 2, 3, 4, 2});
  vb->frames = {{0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 0, 0, 1, 1, 0}};
  Mesh* mesh = new Mesh(scene->NextId(), scene);
  mesh->vertexBuffer.id = vb->id;
  mesh->indexBuffer.id = ib->id;
  mesh->Init();
  EXPECT_EQ(vb->CoincidentOf(1), std::vector<uint32_t>{3});
  // Move vertex 4 out of the plane: face 1 tilts, and vertex 1 still sums it through 3.
  vb->vertices[4].position[2] = 1;
  vb->vertices[3].position[0] = 2;  // no longer at vertex 1's place, still in its group
  vb->Upload();
  EXPECT_EQ(vb->CoincidentOf(1), std::vector<uint32_t>{3});
  EXPECT_GT(std::fabs(vb->vertices[1].normal[0]) + std::fabs(vb->vertices[1].normal[1]), 0.1f);
  EXPECT_EQ(0, std::memcmp(vb->vertices[1].normal, vb->vertices[3].normal, 12));
}

TEST(MeshEmptyTest, EmptyBuffersMakeNoDeviceBufferAndDrawNothing) {
  // Run in a fresh process each: a refused buffer of 0 bytes would end it with its box.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* what;
    std::vector<V> vertices;
    std::vector<uint16_t> indices;
  };
  const std::vector<V> three = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  const Case cases[] = {{"both empty", {}, {}},
                        {"two indices", three, {0, 1}},
                        {"no index", three, {}},
                        {"no vertex, one unused index", {}, {0}}};
  for (const Case& c : cases) {
    EXPECT_EXIT(
        {
          MessageBoxTestMode(true);
          IDirect3DDevice9* device = nullptr;
          CreateOffscreenDevice9(64, 64, &device);
          SceneGraph scene(device);
          VertexBuffer* vb = new VertexBuffer(0, &scene);
          IndexBuffer* ib = new IndexBuffer(1, &scene);
          Fill(vb, ib, c.vertices, c.indices);
          Mesh* mesh = new Mesh(2, &scene);
          mesh->vertexBuffer.id = 0;
          mesh->indexBuffer.id = 1;
          mesh->Init();
          mesh->Bind();  // nothing to bind
          const bool ok = !mesh->CanDraw() &&
                          (vb->deviceBuffer != nullptr) == !c.vertices.empty() &&
                          ib->deviceBuffer == nullptr;
          std::fprintf(stderr, ok ? "drew nothing\n" : "wrong buffers\n");
          std::_Exit(ok ? 98 : 97);
        },
        ::testing::ExitedWithCode(98), "drew nothing")
        << c.what;
  }
}

TEST(MeshFatalTest, IndexAtOrBeyondTheVertexCountIsFatalBeforeAnythingIsWritten) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        MessageBoxTestMode(true);
        SceneGraph scene(nullptr);  // no device: Init must stop before any device call
        VertexBuffer* vb = new VertexBuffer(0, &scene);
        IndexBuffer* ib = new IndexBuffer(1, &scene);
        Fill(vb, ib, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2, 0, 1, 3});
        Mesh* mesh = new Mesh(2, &scene);
        mesh->vertexBuffer.id = 0;
        mesh->indexBuffer.id = 1;
        mesh->Init();
      },
      ::testing::ExitedWithCode(0), "Error: Mesh index out of range in scene!");
}

}  // namespace
