// Processor: a render back end of one scene. Every frame SceneGraph::Render calls Begin on
// every processor, then per processor Clear, Submit for every node of the root's tree that
// passes the active camera's frustum (parents before children), and Render. The base class
// does nothing in any of the four; it is only constructed as part of a subclass.
#pragma once

#include "engine/Base.h"

class Group;

class Processor : public Base {
 public:
  Processor(int32_t id, SceneGraph* scene) : Base(id, scene) {}
  ~Processor() override = default;

  virtual void Begin() {}
  // Forgets what was submitted for the previous frame.
  virtual void Clear() {}
  // Draws what was submitted since Clear.
  virtual void Render() {}
  // One visible node; the processor decides what of it to draw.
  virtual void Submit(Group* node) { (void)node; }
};
