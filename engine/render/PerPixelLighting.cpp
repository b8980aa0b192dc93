/*
 * Draws one sub-mesh with per-pixel lighting by sending the same indexed triangles up to three
 * times. The light, material, camera and mesh are looked up first, and a missing one ends the call
 * before a state changes. Textures, matrices and shader constants follow, then the base pass. The
 * specular pass adds to that picture with the vertex shader and textures still in place, while the
 * environment pass binds its own, so the order of the passes matters.
 */
#include "engine/render/PerPixelLighting.h"

#include <d3dx9.h>

#include <cmath>

#include "engine/Camera.h"
#include "engine/Group.h"
#include "engine/Light.h"
#include "engine/Material.h"
#include "engine/Mesh.h"
#include "engine/SceneGraph.h"
#include "engine/StateCache.h"
#include "engine/Texture.h"
#include "engine/VertexBuffer.h"
#include "engine/render/ShaderPrograms.h"

namespace {

IDirect3DTexture9* DeviceTexture(ObjectRef& ref) {
  Texture* texture = ref.As<Texture>();
  return texture ? texture->texture : nullptr;
}

D3DXVECTOR4 Vec4(float x, float y, float z, float w = 0.0f) { return D3DXVECTOR4(x, y, z, w); }

}  // namespace

bool RenderPerPixelLighting(SubMesh* subMesh, Group* node) {
  SceneGraph* scene = node->scene;
  StateCache* cache = scene->stateCache;
  IDirect3DDevice9* device = cache->device;
  Material* material = subMesh->material.As<Material>();
  Camera* camera = scene->activeCamera;
  Mesh* mesh = subMesh->owner;

  const float nodePos[3] = {node->worldMatrix._41, node->worldMatrix._42, node->worldMatrix._43};
  Light* light = scene->FindNearestLight(nodePos);
  // Must stay ahead of the first state change, because the caller answers false by drawing the
  // item another way. node, its scene, the state cache and subMesh are dereferenced above and must
  // not be null.
  if (!light || !material || !camera || !mesh) return false;

  material->SetBlendStates(node->visibility);

  const bool spot = light->d3dLight.Type == D3DLIGHT_SPOT;
  VertexProgram& vertex = spot ? PPLVSpotProgram : PPLVProgram;
  device->SetVertexShader(vertex.shader);
  device->SetVertexDeclaration(BumpVertexDecl);
  cache->ResetTextureStages(0);

  IDirect3DTexture9* diffuse = DeviceTexture(material->diffuseMap);
  PixelProgram& pixel = diffuse ? PPLPProgram : PPLPNoTexProgram;
  device->SetPixelShader(pixel.shader);
  device->SetTexture(0, diffuse);

  IDirect3DTexture9* normalMap = DeviceTexture(material->normalMap);
  device->SetTexture(1, normalMap);
  device->SetSamplerState(1, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
  device->SetSamplerState(1, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
  // A ps_1_1 shader samples a stage with that stage's own coordinate set, so one cube map is bound
  // twice: stage 2 normalizes the light vector, stage 3 the half vector of the specular pass.
  device->SetTexture(2, NormalizationCubeMap);
  device->SetTexture(3, NormalizationCubeMap);

  const D3DXMATRIX& world = node->worldMatrix;
  D3DXMATRIX worldAf = world;
  worldAf._41 = worldAf._42 = worldAf._43 = 0.0f;
  D3DXMATRIX view, projection, worldView, worldViewProj;
  device->GetTransform(D3DTS_VIEW, &view);
  device->GetTransform(D3DTS_PROJECTION, &projection);
  D3DXMatrixMultiply(&worldViewProj, &world, &view);
  D3DXMatrixMultiply(&worldViewProj, &worldViewProj, &projection);
  // worldView turns normals from model space to the camera's axes for the environment lookup.
  // Translations are cleared first, so the result depends on how node and camera are turned, not
  // where they stand.
  D3DXMATRIX cameraTurn = camera->worldMatrix;
  cameraTurn._41 = cameraTurn._42 = cameraTurn._43 = 0.0f;
  D3DXMATRIX inverseTurn;
  D3DXMatrixInverse(&inverseTurn, nullptr, &cameraTurn);
  D3DXMatrixMultiply(&worldView, &worldAf, &inverseTurn);

  const float farClip = camera->farClip;
  const D3DXVECTOR4 lightPos =
      Vec4(light->worldMatrix._41, light->worldMatrix._42, light->worldMatrix._43);
  const D3DXVECTOR4 eyePos =
      Vec4(camera->worldMatrix._41, camera->worldMatrix._42, camera->worldMatrix._43);
  const float range = light->d3dLight.Range;

  ID3DXConstantTable* v = vertex.constants;
  v->SetDefaults(device);
  v->SetMatrix(device, "World", &world);
  v->SetMatrix(device, "WorldViewProj", &worldViewProj);
  v->SetMatrix(device, "WorldAf", &worldAf);
  v->SetVector(device, "LightPos", &lightPos);
  v->SetVector(device, "EyePos", &eyePos);
  // The shader takes 1 - squared distance * this value: with range 200, a point 100 away gets 1 -
  // 10000 / 40000 = 0.75.
  v->SetFloat(device, "InvLightRangeSq", 1.0f / (range * range));
  v->SetFloat(device, "FarClip", farClip);
  // The fog factor is (farClip - distance) / (0.6 * farClip). With farClip 1000 it is 1 at
  // distance 400, 0.5 at 700 and 0 at 1000.
  v->SetFloat(device, "IFarClip", 1.0f / (farClip * 0.6f));
  v->SetFloat(device, "FogAtten", 1.0f);
  if (spot) {
    const D3DVECTOR& d = light->d3dLight.Direction;
    const D3DXVECTOR4 lightDir = Vec4(d.x, d.y, d.z);
    v->SetVector(device, "LightDir", &lightDir);
    // Theta spans the whole inner cone, but the shader measures from the axis, hence the half: 60
    // degrees gives cos 30 = 0.866.
    v->SetFloat(device, "cosHotSpot", std::cos(light->d3dLight.Theta * 0.5f));
  }

  ID3DXConstantTable* p = pixel.constants;
  const D3DXVECTOR4 lightColor = Vec4(light->color[0], light->color[1], light->color[2], light->color[3]);
  const D3DXVECTOR4 shadowColor =
      Vec4(light->shadowColor[0], light->shadowColor[1], light->shadowColor[2], light->shadowColor[3]);
  const D3DXVECTOR4 ambient = Vec4(scene->ambient[0], scene->ambient[1], scene->ambient[2], scene->ambient[3]);
  p->SetDefaults(device);
  p->SetVector(device, "LightColor", &lightColor);
  p->SetVector(device, "ShadowColor", &shadowColor);
  p->SetVector(device, "AmbientColor", &ambient);
  if (!diffuse) {
    const D3DXVECTOR4 colour = Vec4(material->color[0], material->color[1], material->color[2], material->color[3]);
    p->SetVector(device, "DiffuseColor", &colour);
  }

  const UINT vertexCount = [&]() -> UINT {
    VertexBuffer* vb = mesh->vertexBuffer.As<VertexBuffer>();
    return vb ? UINT(vb->vertexCount) : 0u;
  }();
  auto draw = [&] {
    cache->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, vertexCount, subMesh->startIndex,
                                subMesh->indexCount / 3);
  };

  mesh->Bind();
  draw();  // diffuse pass, fogged as the frame set it

  // The passes below add to the picture. With fog on, each would add the fog colour once more to
  // pixels the first pass has already fogged.
  cache->SetRenderState(D3DRS_FOGENABLE, FALSE);

  const float* sc = material->specularColor;
  const float level = material->specularLevel;
  const D3DXVECTOR4 specular = Vec4(sc[0] * level, sc[1] * level, sc[2] * level, sc[3] * level);
  // Alpha does not count here. Grey 0.5 at level 0.005 sums to 0.0075 and saves the pass.
  if (specular.x + specular.y + specular.z >= 0.01f) {
    cache->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    cache->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
    cache->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    cache->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    device->SetPixelShader(PPLPSpecularProgram.shader);
    PPLPSpecularProgram.constants->SetDefaults(device);
    PPLPSpecularProgram.constants->SetVector(device, "SpecularColor", &specular);
    // Under fog the highlight fades with the fog factor instead of being fogged.
    if (camera->fogEnabled) v->SetFloat(device, "FogAtten", 0.0f);
    draw();
  }

  IDirect3DTexture9* environment = DeviceTexture(material->environmentMap);
  if (environment) {
    device->SetVertexShader(PPLVEnvProgram.shader);
    device->SetPixelShader(PPLPEnvProgram.shader);
    cache->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    cache->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
    cache->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    // Brightens without passing 1: a source of 0.5 over 0.8 gives 0.5 + 0.8 * (1 - 0.5) = 0.9.
    cache->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCCOLOR);
    cache->ResetTextureStages(0);
    // Stages follow the environment shader's registers, s0 and s2. Its two matrix rows arrive in
    // coordinate sets 1 and 2, and the lookup uses the texture at the last row's stage.
    device->SetTexture(0, normalMap);
    device->SetTexture(2, environment);
    ID3DXConstantTable* e = PPLVEnvProgram.constants;
    e->SetDefaults(device);
    e->SetMatrix(device, "WorldViewProj", &worldViewProj);
    e->SetMatrix(device, "World", &world);
    e->SetMatrix(device, "WorldView", &worldView);
    e->SetVector(device, "EyePos", &eyePos);
    if (camera->fogEnabled) {
      e->SetFloat(device, "FarClip", farClip);
      e->SetFloat(device, "IFarClip", 1.0f / (farClip * 0.6f));
    } else {
      // A fade factor of at least 1 up to the far plane: the environment does not fade.
      e->SetFloat(device, "FarClip", farClip * 1000.0f);
      // At distance farClip the fade is (1000 - 1) / 999 = 1; nearer points get slightly more.
      e->SetFloat(device, "IFarClip", 1.0f / (farClip * 999.0f));
    }
    PPLPEnvProgram.constants->SetDefaults(device);
    draw();
  }

  cache->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  if (camera->fogEnabled) cache->SetRenderState(D3DRS_FOGENABLE, TRUE);
  return true;
}
