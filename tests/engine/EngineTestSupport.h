// Shared helpers of the engine tests: an offscreen device per test, a processor that records
// what it is given, a sprite of a chosen radius, and quick node construction.
#pragma once

#include <OffscreenDevice.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/Group.h"
#include "engine/SceneGraph.h"
#include "engine/Sprite.h"
#include "engine/render/Processor.h"

// A test with its own device (64 x 64) and an empty scene on it.
class DeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GE(CreateOffscreenDevice9(64, 64, &device), 0);
    scene = new SceneGraph(device);
  }
  void TearDown() override {
    delete scene;
    if (device) device->Release();
  }

  IDirect3DDevice9* device = nullptr;
  SceneGraph* scene = nullptr;
};

// Appends "<tag>:<event>" to a shared log for every call; Submit records the node's name.
class RecordingProcessor : public Processor {
 public:
  RecordingProcessor(SceneGraph* scene, std::string tag, std::vector<std::string>* log)
      : Processor(scene->NextId(), scene), tag_(std::move(tag)), log_(log) {}
  void Begin() override { log_->push_back(tag_ + ":begin"); }
  void Clear() override { log_->push_back(tag_ + ":clear"); }
  void Render() override { log_->push_back(tag_ + ":render"); }
  void Submit(Group* node) override {
    log_->push_back(tag_ + ":" + static_cast<const char*>(node->name));
  }

 private:
  std::string tag_;
  std::vector<std::string>* log_;
};

class FixedSprite : public Sprite {
 public:
  FixedSprite(SceneGraph* scene, float radiusSq, bool cloud = false)
      : Sprite(scene->NextId(), scene), radiusSq_(radiusSq), cloud_(cloud) {}
  void Prepare(bool) override {}
  float* GetControlField(const char*) override { return nullptr; }
  float GetRadiusSq() override { return radiusSq_; }
  bool IsCloud() override { return cloud_; }

 private:
  float radiusSq_;
  bool cloud_;
};

// A node of `scene` with a fresh id, a name, a position and a parent (-1: none).
template <class T = Group>
T* MakeNode(SceneGraph* scene, const char* name, float x = 0, float y = 0, float z = 0,
            int32_t parentId = -1) {
  T* node = new T(scene->NextId(), scene);
  node->name = name;
  node->prs.position[0] = x;
  node->prs.position[1] = y;
  node->prs.position[2] = z;
  node->parent.id = parentId;
  return node;
}
