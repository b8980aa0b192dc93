/*
 * Gives the current scene a new camera shake, starting at script time converted to the scene's
 * clock: at 5000 with base 2000 and speed 0.5 that is 1500.
 */
#include "script/ShakeItem.h"

#include "engine/SceneGraph.h"
#include "engine/ShakeController.h"
#include "script/Scripter.h"

bool ShakeCamera::Execute(float scriptTimeMs) {
  SceneGraph* scene = owner->currentScene;
  if (scene == nullptr || scene->activeCamera == nullptr) return true;
  float startMs = (scriptTimeMs - owner->sceneTimeBase) * owner->sceneSpeed;
  scene->controllers.push_back(new ShakeController(scene->activeCamera, startMs, period,
                                                   amplitude * 0.017453292f, axis, attack, decay));
  return true;
}
