/*
 * Turns the active camera's transform into view and projection matrices, sends both to the device
 * and rebuilds the culling frustum. Init lists the camera with its scene, and Activate reaches
 * PrepareNode through Group::Prepare. PrepareNode does nothing while active is false.
 */
#include "engine/Camera.h"

#include <cmath>
#include <cstring>

#include "engine/SceneGraph.h"
#include "engine/StateCache.h"

namespace {

D3DXQUATERNION MakeCameraTurn() {
  const float a = 0.7853975296020508f;  // 3.14159f / 4, not pi / 4
  D3DXQUATERNION q;
  q.x = static_cast<float>(std::sin(static_cast<double>(a)));
  q.y = 0.0f;
  q.z = 0.0f;
  q.w = static_cast<float>(std::cos(static_cast<double>(a)));
  return q;
}

}  // namespace

const D3DXQUATERNION CameraTurn = MakeCameraTurn();

Camera::Camera(int32_t id, SceneGraph* scene) : Group(id, scene), aspect(stateCache->aspect) {
  D3DXMatrixIdentity(&view);
  D3DXMatrixIdentity(&projection);
  for (D3DXPLANE& p : frustum.planes) p.a = p.b = p.c = p.d = 0.0f;
}

Camera::~Camera() { scene->RemoveCamera(this); }

void Camera::Init() {
  Group::Init();
  scene->cameras.push_back(this);
  if (!scene->activeCamera) scene->SetActiveCamera(this);
}

float* Camera::GetControlField(const char* name) {
  if (std::strcmp(name, "FOVTRACK") == 0) return &fov;
  if (std::strcmp(name, "NearClip") == 0) return &nearClip;
  if (std::strcmp(name, "FarClip") == 0) return &farClip;
  return Group::GetControlField(name);
}

void Camera::Activate() {
  active = true;
  // False skips Group's matrix rebuild, so the parent's worldMatrix must already be current.
  Prepare(false);
}

void Camera::Deactivate() { active = false; }

void Camera::PrepareNode(bool) {
  if (!active) return;
  // Works on a copy, so prs keeps the node's own rotation and repeated calls do not add up the
  // turn.
  PRS turned = prs;
  D3DXQUATERNION own;
  own.x = prs.rotation[0];
  own.y = prs.rotation[1];
  own.z = prs.rotation[2];
  own.w = prs.rotation[3];
  D3DXQUATERNION q;
  // D3DXQuaternionMultiply applies its first operand first, so swapping the two would turn about
  // the parent's X axis instead of the camera's own.
  D3DXQuaternionMultiply(&q, &CameraTurn, &own);
  turned.rotation[0] = q.x;
  turned.rotation[1] = q.y;
  turned.rotation[2] = q.z;
  turned.rotation[3] = q.w;

  D3DXMATRIX eye;
  turned.ToMatrix(&eye);
  if (Group* p = parent.GetGroup()) {
    D3DXMATRIX world;
    D3DXMatrixMultiply(&world, &eye, &p->worldMatrix);
    eye = world;
  }
  D3DXMatrixInverse(&view, nullptr, &eye);
  aspect = stateCache->aspect;
  D3DXMatrixPerspectiveFovLH(&projection, fov, aspect, nearClip, farClip);

  stateCache->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
  stateCache->device->SetTransform(D3DTS_VIEW, &view);
  stateCache->device->SetTransform(D3DTS_PROJECTION, &projection);

  D3DXMATRIX viewProjection;
  D3DXMatrixMultiply(&viewProjection, &view, &projection);
  // The product maps world space to clip space, so the planes come out in world space, where
  // Group::Submit tests its spheres.
  frustum.FromMatrix(viewProjection);
}
