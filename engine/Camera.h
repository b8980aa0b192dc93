// Camera: a transform node that, while it is the scene's active camera, turns its transform
// into the device's view and projection matrices and into the frustum the node walk culls
// against. It also carries the fog settings the render pass reads while it is active.
//
// Exactly one camera of a scene is active (SceneGraph::activeCamera); an inactive camera keeps
// its last matrices and frustum but neither rebuilds nor sends them.
#pragma once

#include "engine/Frustum.h"
#include "engine/Group.h"

// The turn applied before the node's own rotation: very nearly 90 degrees about X
// (2a with a = 3.14159 / 4 in single precision), x = sin a, w = cos a.
extern const D3DXQUATERNION CameraTurn;

class Camera : public Group {
 public:
  Camera(int32_t id, SceneGraph* scene);
  // Leaves SceneGraph::cameras.
  ~Camera() override;

  // Group::Init, then joins SceneGraph::cameras; the first camera initialised in a scene
  // becomes the active camera at once.
  void Init() override;
  // "FOVTRACK", "NearClip", "FarClip", then the names of Group.
  float* GetControlField(const char* name) override;
  // active = true, then Prepare(false): view, projection, device transforms and frustum.
  void Activate();
  // active = false; nothing else.
  void Deactivate();

  Frustum frustum;
  bool active = false;
  D3DXMATRIX view;        // identity until the first Prepare while active
  D3DXMATRIX projection;  // identity until the first Prepare while active
  float fov = 90.0f;      // vertical field of view, radians
  float aspect;           // the state cache's aspect once prepared while active
  float nearClip = 0.1f;
  float farClip = 1000.0f;
  bool fogEnabled = false;
  float fogColor[4] = {0.0f, 0.0f, 0.0f, 1.0f};

 protected:
  // While active: view = inverse of (the node's transform with CameraTurn applied first,
  // times the parent's world matrix), projection = perspective (fov, aspect, near, far) with
  // the state cache's aspect, Z test on, both sent to the device, frustum rebuilt.
  void PrepareNode(bool transformChanged) override;
};
