// ObjectRef: a reference from one scene object to another by scene id, resolved on first use
// so that it may name an object created after its holder.
//
// Resolution is checked: As<T>() yields the object only when it is a T or of a class derived
// from T; an object of any other class counts as unresolved (null), never as a pointer of the
// wrong type.
#pragma once

#include <cstdint>

class Base;
class Group;
class SceneGraph;

class ObjectRef {
 public:
  // A reference that names nothing (id -1) and belongs to `scene`.
  explicit ObjectRef(SceneGraph* scene) : scene(scene) {}

  // The named object: looked up with SceneGraph::FindObject while nothing is cached and the id
  // is not -1. A hit is kept for every later call; a miss is not remembered (the next call
  // searches again). Null when no object has the id.
  Base* Get();
  // Get(), converted to T with a run-time class test: null when unresolved or not a T.
  template <class T>
  T* As() {
    return dynamic_cast<T*>(Get());
  }
  // As<Group>(): cameras and lights are Groups too.
  Group* GetGroup();

  int32_t id = -1;
  Base* cached = nullptr;
  SceneGraph* scene;
};
