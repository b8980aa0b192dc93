#include "engine/Group.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/FatalError.h"
#include "engine/Camera.h"
#include "engine/Mesh.h"
#include "engine/SceneGraph.h"
#include "engine/Sprite.h"
#include "engine/render/Processor.h"

void PRS::ToMatrix(D3DXMATRIX* out) const {
  D3DXQUATERNION q;
  q.x = rotation[0];
  q.y = rotation[1];
  q.z = rotation[2];
  q.w = rotation[3];
  D3DXMATRIX r;
  D3DXMatrixRotationQuaternion(&r, &q);
  D3DXMATRIX s;
  D3DXMatrixScaling(&s, scale[0], scale[1], scale[2]);
  D3DXMatrixMultiply(out, &s, &r);
  out->_41 = position[0];
  out->_42 = position[1];
  out->_43 = position[2];
}

Group::Group(int32_t id, SceneGraph* scene) : Base(id, scene), parent(scene), mesh(scene) {
  D3DXMatrixIdentity(&localMatrix);
  D3DXMatrixIdentity(&worldMatrix);
}

Group::~Group() = default;

void Group::PrepareNode(bool) {}

void Group::PrepareTransform() {
  prs.ToMatrix(&localMatrix);
  if (Group* p = parent.GetGroup()) {
    D3DXMatrixMultiply(&worldMatrix, &localMatrix, &p->worldMatrix);
  } else {
    worldMatrix = localMatrix;
  }
  radiusSq = 0.0f;
  const float s = worldMatrix._11 * worldMatrix._11 + worldMatrix._12 * worldMatrix._12 +
                  worldMatrix._13 * worldMatrix._13;
  // A node with both a mesh and a sprite draws both: its sphere covers the larger.
  if (Mesh* m = mesh.As<Mesh>()) radiusSq = m->radiusSq * s;
  if (sprite) {
    const float spriteSq = sprite->GetRadiusSq() * s;
    if (spriteSq > radiusSq) radiusSq = spriteSq;
  }
}

void Group::Prepare(bool transformChanged) {
  if (transformChanged) {
    // Post-order walk: a node's sphere takes in each child once the child's own subtree is
    // done. The stack holds the path from this node down to the node at hand.
    struct Frame {
      Group* node;
      size_t nextChild;
    };
    std::vector<Frame> path;
    PrepareTransform();
    path.push_back({this, 0});
    while (!path.empty()) {
      Frame& top = path.back();
      if (top.nextChild < top.node->children.size()) {
        Group* child = top.node->children[top.nextChild++];
        child->PrepareTransform();
        path.push_back({child, 0});
        continue;
      }
      Group* done = top.node;
      path.pop_back();
      if (path.empty()) break;
      done->PrepareNode(true);
      Group* p = path.back().node;
      const float dx = done->worldMatrix._41 - p->worldMatrix._41;
      const float dy = done->worldMatrix._42 - p->worldMatrix._42;
      const float dz = done->worldMatrix._43 - p->worldMatrix._43;
      // The parent's sphere must hold the child's whole sphere, (d + r)^2: adding the squares
      // instead would let the walk cull a subtree whose child still reaches into view.
      const float reach = std::sqrt(dx * dx + dy * dy + dz * dz) + std::sqrt(done->radiusSq);
      const float cover = reach * reach;
      if (cover > p->radiusSq) p->radiusSq = cover;
    }
  }
  PrepareNode(transformChanged);
}

float* Group::GetControlField(const char* name) {
  if (std::strcmp(name, "VISTRACK") == 0) return &visibility;
  FatalContentError("Group: Invalid control field!");
}

void Group::Submit(Processor* processor) {
  Camera* camera = scene->activeCamera;
  if (!camera) return;
  // Pre-order walk; children are pushed last first so that they come out in list order.
  std::vector<Group*> pending{this};
  while (!pending.empty()) {
    Group* node = pending.back();
    pending.pop_back();
    const float center[3] = {node->worldMatrix._41, node->worldMatrix._42,
                             node->worldMatrix._43};
    if (!scene->submitAll && !camera->frustum.TestSphere(center, std::sqrt(node->radiusSq))) continue;
    processor->Submit(node);
    for (size_t i = node->children.size(); i-- > 0;) pending.push_back(node->children[i]);
  }
}

Group* Group::TreeSet() {
  Group* g = this;
  while (g->treeSet_) {
    if (g->treeSet_->treeSet_) g->treeSet_ = g->treeSet_->treeSet_;  // path halving
    g = g->treeSet_;
  }
  return g;
}

void Group::Init() {
  if (parent.id == -1) return;
  Group* p = parent.GetGroup();
  if (!p) {
    std::fprintf(stderr, "Node \"%s\": parent id %d names no node; left unattached\n",
                 static_cast<const char*>(name), static_cast<int>(parent.id));
    return;
  }
  // This node has no parent yet, so it is the top of its tree: the attachment closes a cycle
  // exactly when the new parent already lies in that tree.
  Group* mine = TreeSet();
  Group* theirs = p->TreeSet();
  if (mine == theirs) {
    std::fprintf(stderr, "Node \"%s\": parent id %d would close a cycle; left unattached\n",
                 static_cast<const char*>(name), static_cast<int>(parent.id));
    return;
  }
  mine->treeSet_ = theirs;
  p->children.push_back(this);
}
