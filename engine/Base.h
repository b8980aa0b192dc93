// Base and Preparable: the two roots of every scene object.
//
// Base registers the object with its scene at construction and gives it the scene's state
// cache and a scene-wide id; the scene owns every registered object and deletes it. Init is
// called once per object when the scene is prepared, in registration order.
//
// Preparable is the interface of objects that re-derive state after a change (Prepare) and
// expose animatable floats by name (GetControlField). It holds no fields.
#pragma once

#include <cstdint>

class Configuration;
class SceneGraph;
class StateCache;

class Base {
 public:
  // Stores the scene's state cache, the scene and the id, and appends this object to
  // SceneGraph::objects, which takes ownership.
  Base(int32_t id, SceneGraph* scene);
  // Called once by SceneGraph::Prepare after loading; the default does nothing.
  virtual void Init();
  // Does not unregister: objects die only with their scene.
  virtual ~Base();

  Base(const Base&) = delete;
  Base& operator=(const Base&) = delete;

  StateCache* stateCache;
  SceneGraph* scene;
  int32_t id;
};

class Preparable {
 public:
  virtual ~Preparable() = default;
  // Re-derives what depends on the object's fields. transformChanged true: the transform
  // changed (matrices and bounds are rebuilt); false: only animated fields changed.
  virtual void Prepare(bool transformChanged) = 0;
  // The address of the animatable float called `name` (exact, case-sensitive). A name the
  // class does not know ends the program with that class's message, except where a class
  // says otherwise.
  virtual float* GetControlField(const char* name) = 0;
  // Appends to scene->controllers one KeyframeFloatController on this object per animation
  // that `properties` describes ("animations", "a<i>.looping", "a<i>.field",
  // "a<i>.keyframes", "a<i>.kf<j>" = "time value"); key times are time * timeScale +
  // timeOffset, in list order, unsorted. Defined with the property animations.
  void LoadAnimations(SceneGraph* scene, Configuration* properties, float timeOffset,
                      float timeScale);
};
