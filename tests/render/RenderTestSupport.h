// Helpers of the render tests: an offscreen device with a scene, and scenes built in code
// (quads facing an unrotated camera, materials, lights) with pixels read back.
#pragma once

#include <OffscreenDevice.h>
#include <d3d9.h>
#include <gtest/gtest.h>

#include <d3dx9.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/Camera.h"
#include "engine/Group.h"
#include "engine/IndexBuffer.h"
#include "engine/Light.h"
#include "engine/Material.h"
#include "engine/Mesh.h"
#include "engine/SceneGraph.h"
#include "engine/StateCache.h"
#include "engine/VertexBuffer.h"
#include "engine/render/DefaultProcessor.h"

namespace rendertest {

// An unrotated camera at the origin looks along world -Y with +X to the right and +Z up.
// A square of half-size h centred on the view axis at distance d, front face towards the
// camera (clockwise as seen), with one material; its vertices lie at height y of the mesh.
inline Mesh* MakeQuad(SceneGraph* scene, float h, int32_t materialId, float y = 0.0f) {
  VertexBuffer* vb = new VertexBuffer(scene->NextId(), scene);
  IndexBuffer* ib = new IndexBuffer(scene->NextId(), scene);
  vb->Resize(4);
  const float corners[4][2] = {{-h, -h}, {-h, h}, {h, -h}, {h, h}};
  for (int i = 0; i < 4; ++i) {
    vb->vertices[i].position[0] = corners[i][0];
    vb->vertices[i].position[1] = y;
    vb->vertices[i].position[2] = corners[i][1];
    vb->vertices[i].uv0[0] = corners[i][0] > 0 ? 1.0f : 0.0f;
    vb->vertices[i].uv0[1] = corners[i][1] > 0 ? 0.0f : 1.0f;
  }
  ib->indices = {0, 1, 2, 2, 1, 3};
  ib->triangleCount = 2;
  Mesh* mesh = new Mesh(scene->NextId(), scene);
  mesh->vertexBuffer.id = vb->id;
  mesh->indexBuffer.id = ib->id;
  SubMesh* sub = new SubMesh(scene->NextId(), scene);
  sub->owner = mesh;
  sub->material.id = materialId;
  sub->indexCount = 6;
  mesh->subMeshes.push_back(sub);
  return mesh;
}

// A material of diffuse colour (r, g, b), ambient colour (ar, ag, ab), opaque, no textures.
inline Material* MakeMaterial(SceneGraph* scene, float r, float g, float b, float ar = 0, float ag = 0,
                              float ab = 0) {
  Material* m = new Material(scene->NextId(), scene);
  m->color[0] = r;
  m->color[1] = g;
  m->color[2] = b;
  m->ambientColor[0] = ar;
  m->ambientColor[1] = ag;
  m->ambientColor[2] = ab;
  return m;
}

template <class T = Group>
T* MakeNode(SceneGraph* scene, const char* name, float x = 0, float y = 0, float z = 0,
            int32_t parentId = -1) {
  T* node = new T(scene->NextId(), scene);
  node->name = name;
  node->prs.position[0] = x;
  node->prs.position[1] = y;
  node->prs.position[2] = z;
  node->parent.id = parentId;
  return node;
}

// A managed 2 x 2 texture of one ARGB colour; the caller releases it.
inline IDirect3DTexture9* SolidDeviceTexture(IDirect3DDevice9* device, DWORD texel) {
  IDirect3DTexture9* t = nullptr;
  EXPECT_GE(device->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), 0);
  if (!t) return nullptr;
  D3DLOCKED_RECT rect;
  EXPECT_GE(t->LockRect(0, &rect, nullptr, 0), 0);
  for (int row = 0; row < 2; ++row) {
    DWORD* line = reinterpret_cast<DWORD*>(static_cast<char*>(rect.pBits) + row * rect.Pitch);
    line[0] = line[1] = texel;
  }
  t->UnlockRect(0);
  return t;
}

// A loaded scene with a root node and a camera at the origin (fov 90 degrees, far 1000).
struct BuiltScene {
  explicit BuiltScene(IDirect3DDevice9* device) : scene(new SceneGraph(device)) {
    root = MakeNode(scene, "root");
    camera = MakeNode<Camera>(scene, "camera", 0, 0, 0, root->id);
    camera->fov = 1.5707964f;
    scene->root = root;
  }
  // A quad of half-size h at distance d in front of the camera, of the given material.
  Group* AddQuad(float h, float d, Material* material, const char* name = "quad") {
    Group* node = MakeNode(scene, name, 0, -d, 0, root->id);
    node->mesh.id = MakeQuad(scene, h, material->id)->id;
    return node;
  }
  void Finish() {
    scene->loaded = true;
    scene->Prepare();
  }
  SceneGraph* scene;
  Group* root;
  Camera* camera;
};

// What SceneGraph::Render draws, but through the scene's default processor alone, without
// the glow added on top: the active camera's view and projection set, the visible tree
// submitted, the pass rendered. Inside BeginScene / EndScene.
inline void RenderDefaultPass(SceneGraph* scene) {
  if (!scene->activeCamera || !scene->defaultProcessor) return;
  scene->stateCache->glowPass = 0;
  scene->activeCamera->Activate();
  DefaultProcessor* p = scene->defaultProcessor;
  p->Clear();
  if (scene->root) scene->root->Submit(p);
  p->Render();
}

// Stands in for a program's constant table while it lives: every Set call is recorded by
// constant name, in order, and passed on to the real table.
class RecordingConstants : public ID3DXConstantTable {
 public:
  explicit RecordingConstants(ID3DXConstantTable** slot) : slot_(slot), real_(*slot) { *slot = this; }
  ~RecordingConstants() { *slot_ = real_; }
  RecordingConstants(const RecordingConstants&) = delete;
  RecordingConstants& operator=(const RecordingConstants&) = delete;

  HRESULT QueryInterface(REFIID riid, void** object) override { return real_->QueryInterface(riid, object); }
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT SetDefaults(IDirect3DDevice9* device) override {
    ++defaults;
    return real_->SetDefaults(device);
  }
  HRESULT SetFloat(IDirect3DDevice9* device, D3DXHANDLE name, FLOAT f) override {
    floats[name].push_back(f);
    return real_->SetFloat(device, name, f);
  }
  HRESULT SetVector(IDirect3DDevice9* device, D3DXHANDLE name, const D3DXVECTOR4* v) override {
    vectors[name].push_back(*v);
    return real_->SetVector(device, name, v);
  }
  HRESULT SetMatrix(IDirect3DDevice9* device, D3DXHANDLE name, const D3DXMATRIX* m) override {
    matrices[name].push_back(*m);
    return real_->SetMatrix(device, name, m);
  }
  // Nothing was set through the table.
  bool Untouched() const { return !defaults && floats.empty() && vectors.empty() && matrices.empty(); }

  int defaults = 0;
  std::map<std::string, std::vector<float>> floats;
  std::map<std::string, std::vector<D3DXVECTOR4>> vectors;
  std::map<std::string, std::vector<D3DXMATRIX>> matrices;

 private:
  ID3DXConstantTable** slot_;
  ID3DXConstantTable* real_;
};

// The back buffer as 0xAARRGGBB words, row 0 at the top.
inline std::vector<DWORD> ReadBackBuffer(IDirect3DDevice9* device) {
  std::vector<DWORD> pixels;
  IDirect3DSurface9* surface = nullptr;
  device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &surface);
  ReadRenderTarget(device, surface, pixels);
  if (surface) surface->Release();
  return pixels;
}

inline int Channel(DWORD pixel, int shift) { return int((pixel >> shift) & 0xFF); }

// Red, green and blue within tolerance of the expected bytes.
inline ::testing::AssertionResult NearRgb(DWORD pixel, int r, int g, int b, int tolerance = 2) {
  const int got[3] = {Channel(pixel, 16), Channel(pixel, 8), Channel(pixel, 0)};
  const int want[3] = {r, g, b};
  for (int i = 0; i < 3; ++i) {
    if (got[i] - want[i] > tolerance || want[i] - got[i] > tolerance)
      return ::testing::AssertionFailure() << "got (" << got[0] << ", " << got[1] << ", " << got[2]
                                           << "), want (" << r << ", " << g << ", " << b << ")";
  }
  return ::testing::AssertionSuccess();
}

}  // namespace rendertest
