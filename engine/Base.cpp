/*
 * Registers each scene object before its derived constructor runs.
 */
#include "engine/Base.h"

#include "engine/SceneGraph.h"

Base::Base(int32_t id, SceneGraph* scene) : stateCache(scene->stateCache), scene(scene), id(id) {
  scene->Register(this);
}

void Base::Init() {}

Base::~Base() = default;
