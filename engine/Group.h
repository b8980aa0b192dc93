// Group: the transform node. A scene is a tree of Groups (cameras and lights are Groups too):
// each holds a local transform, a reference to its parent, the derived local and world
// matrices, an optional mesh and sprite, an animatable visibility and a bounding sphere that
// covers the node and its whole subtree.
//
// Prepare(true) rebuilds the matrices and spheres of the node and its whole subtree; Submit
// hands every node of the subtree that passes the active camera's frustum to a processor.
// Both walk the tree with an explicit stack, so hierarchies of any depth are safe. A node
// owns neither its children, nor its mesh, nor its sprite.
#pragma once

#include <atlstr.h>
#include <d3dx9.h>

#include <vector>

#include "engine/Base.h"
#include "engine/Configuration.h"
#include "engine/ObjectRef.h"

class Processor;
class Sprite;

// A local transform: scale, then rotation, then translation.
struct PRS {
  float position[3] = {0.0f, 0.0f, 0.0f};
  float rotation[4] = {0.0f, 0.0f, 0.0f, 1.0f};  // unit quaternion x, y, z, w
  float scale[3] = {1.0f, 1.0f, 1.0f};

  // out = scaling, times the rotation matrix of the quaternion, with the position in the
  // translation row.
  void ToMatrix(D3DXMATRIX* out) const;
};

class Group : public Preparable, public Base {
 public:
  Group(int32_t id, SceneGraph* scene);
  ~Group() override;

  // transformChanged true: localMatrix, worldMatrix and radiusSq of this node and of every
  // node below it are rebuilt, each child before it is folded into its parent's sphere.
  // Then PrepareNode(transformChanged) runs on this node (and PrepareNode(true) on every
  // descendant after its own subtree).
  void Prepare(bool transformChanged) override;
  // "VISTRACK" gives the visibility; any other name ends the program with
  // "Group: Invalid control field!".
  float* GetControlField(const char* name) override;
  // Frustum-culled walk: a node whose sphere fails SceneGraph::activeCamera's frustum is left
  // out with its whole subtree; every other node is handed to processor->Submit, parents
  // before children, children in list order. Nothing without an active camera.
  virtual void Submit(Processor* processor);
  // Attaches the node to the node its parent reference names. Left unattached: the parent
  // id -1 (a root or the sky box), and, with one line on standard error, a parent that names
  // no Group or whose attachment would close a cycle.
  void Init() override;

  PRS prs;
  ObjectRef parent;
  D3DXMATRIX localMatrix;  // identity until the first Prepare(true)
  D3DXMATRIX worldMatrix;  // identity until the first Prepare(true); row 4 is the position
  CString name;
  CString propertyText;
  Configuration properties;  // propertyText parsed by the scene loader
  float radiusSq = 0.0f;
  std::vector<Group*> children;
  ObjectRef mesh;
  Sprite* sprite = nullptr;
  float visibility = 1.0f;

 protected:
  // What a node class derives on top of the node transform; the default does nothing.
  // Called with the Prepare argument on the node Prepare was called on, and with true on
  // each descendant once its subtree has been rebuilt.
  virtual void PrepareNode(bool transformChanged);

 private:
  // Matrices and the node's own sphere (the larger of mesh and sprite), children not folded
  // in yet.
  void PrepareTransform();
  // Union-find link over attached trees: the representative of this node's tree.
  Group* TreeSet();
  Group* treeSet_ = nullptr;
};
