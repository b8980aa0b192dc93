/*
 * Turns scene ids into object pointers, asking the scene only until a lookup succeeds.
 */
#include "engine/ObjectRef.h"

#include "engine/Group.h"
#include "engine/SceneGraph.h"

Base* ObjectRef::Get() {
  if (!cached && id != -1) cached = scene->FindObject(id);
  return cached;
}

Group* ObjectRef::GetGroup() { return As<Group>(); }
