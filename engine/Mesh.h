// Mesh: triangle geometry drawn by the nodes that name it. It owns no vertices itself; the
// node transform reads its squared bounding radius about the mesh's own origin.
#pragma once

#include "engine/Base.h"

class Mesh : public Preparable, public Base {
 public:
  Mesh(int32_t id, SceneGraph* scene) : Base(id, scene) {}
  ~Mesh() override = default;

  // Nothing to re-derive.
  void Prepare(bool) override {}
  // A mesh has no control fields: every name ends the program with
  // "Mesh: Invalid control field!".
  float* GetControlField(const char* name) override;

  float radiusSq = 0.0f;
};
