// The default render pass: frames per second of one scene of 200 meshes (boxes of 24 vertices
// and 12 triangles, each its own mesh), 50 materials and 8 point lights at 800 by 600 on the
// offscreen device, 500 frames at a fixed scene time, each ended with glFinish. Then the same
// frames with every sub-mesh's index count set to 0, so that each draw call names no
// triangles: what is left is the engine's own cost per frame (culling, sorting, material and
// light set-up, state calls).
#include <chrono>
#include <cstdio>

#include <GLHeaders.h>
#include <OffscreenDevice.h>
#include <d3d9.h>

#include "engine/Camera.h"
#include "engine/Group.h"
#include "engine/IndexBuffer.h"
#include "engine/Light.h"
#include "engine/Material.h"
#include "engine/Mesh.h"
#include "engine/SceneGraph.h"
#include "engine/VertexBuffer.h"

namespace {

constexpr int kMeshes = 200;
constexpr int kMaterials = 50;
constexpr int kLights = 8;
constexpr int kFrames = 500;

Mesh* MakeBox(SceneGraph* scene, float h, int32_t materialId) {
  VertexBuffer* vb = new VertexBuffer(scene->NextId(), scene);
  IndexBuffer* ib = new IndexBuffer(scene->NextId(), scene);
  vb->Resize(24);
  // Each face: an axis, a sign, and the two in-plane axes.
  int v = 0;
  for (int axis = 0; axis < 3; ++axis) {
    for (int sign = -1; sign <= 1; sign += 2) {
      const int u = (axis + 1) % 3, w = (axis + 2) % 3;
      const float corners[4][2] = {{-h, -h}, {-h, h}, {h, -h}, {h, h}};
      const int base = v;
      for (const auto& c : corners) {
        MeshVertex& mv = vb->vertices[v++];
        mv.position[axis] = float(sign) * h;
        mv.position[u] = c[0];
        mv.position[w] = c[1];
        mv.uv1[0] = c[0] > 0 ? 1.0f : 0.0f;
        mv.uv1[1] = c[1] > 0 ? 1.0f : 0.0f;
      }
      const uint16_t b = uint16_t(base);
      if (sign > 0) ib->indices.insert(ib->indices.end(), {b, uint16_t(b + 1), uint16_t(b + 2), uint16_t(b + 2), uint16_t(b + 1), uint16_t(b + 3)});
      else ib->indices.insert(ib->indices.end(), {b, uint16_t(b + 2), uint16_t(b + 1), uint16_t(b + 2), uint16_t(b + 3), uint16_t(b + 1)});
    }
  }
  ib->triangleCount = 12;
  Mesh* mesh = new Mesh(scene->NextId(), scene);
  mesh->vertexBuffer.id = vb->id;
  mesh->indexBuffer.id = ib->id;
  SubMesh* sub = new SubMesh(scene->NextId(), scene);
  sub->owner = mesh;
  sub->material.id = materialId;
  sub->indexCount = 36;
  mesh->subMeshes.push_back(sub);
  return mesh;
}

double RunFrames(IDirect3DDevice9* device, SceneGraph& scene) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kFrames; ++i) {
    device->Clear(0, NULL, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    device->BeginScene();
    scene.Update(1000.0f);
    scene.Render();
    device->EndScene();
    glFinish();
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
  IDirect3DDevice9* device = nullptr;
  if (CreateOffscreenDevice9(800, 600, &device) < 0) {
    std::fprintf(stderr, "bench_scene: no offscreen device\n");
    return 1;
  }
  {
    SceneGraph scene(device);
    Group* root = new Group(scene.NextId(), &scene);
    scene.root = root;
    Camera* camera = new Camera(scene.NextId(), &scene);
    camera->parent.id = root->id;
    camera->fov = 1.2f;
    int32_t materials[kMaterials];
    for (int m = 0; m < kMaterials; ++m) {
      Material* material = new Material(scene.NextId(), &scene);
      material->color[0] = float(m % 5) / 4.0f;
      material->color[1] = float(m % 7) / 6.0f;
      material->color[2] = 0.5f;
      material->ambientColor[0] = material->ambientColor[1] = material->ambientColor[2] = 0.2f;
      material->specularColor[0] = material->specularColor[1] = material->specularColor[2] = 1.0f;
      material->specularLevel = 0.5f;
      materials[m] = material->id;
    }
    // A 20 by 10 grid of boxes 30 units ahead of the camera (which looks along -Y).
    for (int i = 0; i < kMeshes; ++i) {
      Group* node = new Group(scene.NextId(), &scene);
      node->parent.id = root->id;
      node->prs.position[0] = float(i % 20) * 2.0f - 19.0f;
      node->prs.position[1] = -30.0f;
      node->prs.position[2] = float(i / 20) * 2.0f - 9.0f;
      node->mesh.id = MakeBox(&scene, 0.7f, materials[(i * 7) % kMaterials])->id;
    }
    for (int l = 0; l < kLights; ++l) {
      Light* light = new Light(scene.NextId(), &scene);
      light->parent.id = root->id;
      light->prs.position[0] = float(l % 4) * 10.0f - 15.0f;
      light->prs.position[1] = -25.0f;
      light->prs.position[2] = float(l / 4) * 10.0f - 5.0f;
      light->d3dLight.Type = D3DLIGHT_POINT;
      light->d3dLight.Range = 40.0f;
      light->intensity = 1.0f;
      light->color[0] = light->color[1] = light->color[2] = light->color[3] = 1.0f;
    }
    scene.ambient[0] = scene.ambient[1] = scene.ambient[2] = 0.3f;
    scene.ambient[3] = 1.0f;
    scene.loaded = true;
    scene.Prepare();

    RunFrames(device, scene);  // warm-up: programs compiled, buffers resident
    const double drawn = RunFrames(device, scene);
    for (Base* object : scene.objects)
      if (SubMesh* sub = dynamic_cast<SubMesh*>(object)) sub->indexCount = 0;
    const double empty = RunFrames(device, scene);
    std::printf("BENCH scene render: %d meshes, %d materials, %d point lights, 800x600 | %.1f frames/s | "
                "%.3f ms/frame; with no triangles (the engine's own cost) %.1f frames/s, %.3f ms/frame\n",
                kMeshes, kMaterials, kLights, kFrames / drawn, drawn * 1000.0 / kFrames, kFrames / empty,
                empty * 1000.0 / kFrames);
  }
  device->Release();
  return 0;
}
