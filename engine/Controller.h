// Controller: the animation interface. A controller is told the scene time once per frame by
// SceneGraph::Update and writes into the objects it animates; the scene owns and deletes its
// controllers, a controller never owns what it animates.
#pragma once

class Controller {
 public:
  virtual ~Controller() = default;
  // sceneTimeMs: the scene clock in milliseconds.
  virtual void Update(float sceneTimeMs) = 0;
};
