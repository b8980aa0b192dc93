// Camera shake: the envelope, the axes and the turn order, the faults that must not reach the
// camera, and the shakecamera command.
#include <OffscreenDevice.h>
#include <d3dx9.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/Camera.h"
#include "engine/SceneGraph.h"
#include "engine/ShakeController.h"
#include "script/ScriptKeywords.h"
#include "script/ScriptReader.h"
#include "script/Scripter.h"
#include "script/ShakeItem.h"
#include "tests/engine/EngineTestSupport.h"

namespace {

void SetIdentity(Camera* c) {
  c->prs.rotation[0] = c->prs.rotation[1] = c->prs.rotation[2] = 0.0f;
  c->prs.rotation[3] = 1.0f;
}

// The angle of a turn about one coordinate axis (component 0 x, 1 y, 2 z of the quaternion).
float TurnAngle(const Camera* c, int component) {
  return 2.0f * std::atan2(c->prs.rotation[component], c->prs.rotation[3]);
}

class ShakeTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    camera = MakeNode<Camera>(scene, "camera");
    camera->Init();
  }
  Camera* camera = nullptr;
};

TEST_F(ShakeTest, EnvelopeRisesByAttackFallsByDecayThenStops) {
  // Period 4000 us = 4 ms: one ms after the start the sine is at its crest.
  const float amplitude = 0.2f;
  ShakeController shake(camera, 100.0f, 4000.0f, amplitude, 0, 0.25f, 0.5f);
  const float used[] = {0.25f, 0.5f, 0.75f, 1.0f, 0.5f};
  for (float fraction : used) {
    SetIdentity(camera);
    shake.Update(101.0f);
    EXPECT_NEAR(TurnAngle(camera, 1), fraction * amplitude, 1e-5f);
  }
  EXPECT_FALSE(shake.active);
  SetIdentity(camera);
  camera->prs.position[0] = 9.0f;
  shake.Update(101.0f);
  EXPECT_EQ(camera->prs.rotation[3], 1.0f);
  EXPECT_EQ(camera->worldMatrix._41, 0.0f) << "an ended shake no longer prepares the camera";
}

TEST_F(ShakeTest, DecayZeroNeverEndsAttackZeroNeverTurns) {
  ShakeController forever(camera, 0.0f, 4000.0f, 0.2f, 0, 0.5f, 0.0f);
  for (int i = 0; i < 50; ++i) forever.Update(1.0f);
  EXPECT_TRUE(forever.active);
  EXPECT_EQ(forever.currentAmplitude, 0.2f);

  SetIdentity(camera);
  ShakeController still(camera, 0.0f, 4000.0f, 0.2f, 0, 0.0f, 0.5f);
  for (int i = 0; i < 50; ++i) still.Update(1.0f);
  EXPECT_TRUE(still.active);
  EXPECT_EQ(still.currentAmplitude, 0.0f);
  EXPECT_EQ(TurnAngle(camera, 1), 0.0f);
}

TEST_F(ShakeTest, AxisChoosesYawPitchOrRollAndTurnComesFirst) {
  struct Case {
    int axis;
    int component;  // quaternion component the turn lands in; -1: no turn
  };
  const Case cases[] = {{0, 1}, {1, 0}, {2, 2}, {3, -1}, {-1, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.axis);
    SetIdentity(camera);
    camera->prs.position[0] = static_cast<float>(c.axis) + 10.0f;
    ShakeController shake(camera, 0.0f, 4000.0f, 0.3f, c.axis, 1.0f, 1.0f);
    shake.Update(1.0f);
    for (int k = 0; k < 3; ++k) {
      float expected = (k == c.component) ? 0.3f : 0.0f;
      EXPECT_NEAR(TurnAngle(camera, k), expected, 1e-5f) << "component " << k;
    }
    // Every update re-prepares the camera, turned or not.
    EXPECT_EQ(camera->worldMatrix._41, camera->prs.position[0]);
  }

  // Against an existing rotation: the shake turn is applied first (D3DX product q * r).
  D3DXQUATERNION r;
  D3DXQuaternionRotationYawPitchRoll(&r, 0.0f, 0.0f, 0.7f);
  camera->prs.rotation[0] = r.x;
  camera->prs.rotation[1] = r.y;
  camera->prs.rotation[2] = r.z;
  camera->prs.rotation[3] = r.w;
  ShakeController shake(camera, 0.0f, 4000.0f, 0.3f, 0, 1.0f, 1.0f);
  shake.Update(1.0f);
  D3DXQUATERNION q, expected;
  D3DXQuaternionRotationYawPitchRoll(&q, 0.3f, 0.0f, 0.0f);
  D3DXQuaternionMultiply(&expected, &q, &r);
  const float want[4] = {expected.x, expected.y, expected.z, expected.w};
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(camera->prs.rotation[k], want[k], 1e-6f);
}

TEST_F(ShakeTest, NonFiniteTurnIsNoTurnButEnvelopeSteps) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    float start, period, amplitude, time;
  };
  const Case cases[] = {
      {"period 0", 0.0f, 0.0f, 0.2f, 1.0f},
      {"period 0 at start", 0.0f, 0.0f, 0.2f, 0.0f},
      {"infinite start", inf, 4000.0f, 0.2f, 1.0f},
      {"NaN time", 0.0f, 4000.0f, 0.2f, nan},
      {"infinite amplitude", 0.0f, 4000.0f, inf, 1.0f},
      {"NaN amplitude", 0.0f, 4000.0f, nan, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetIdentity(camera);
    ShakeController shake(camera, c.start, c.period, c.amplitude, 0, 0.5f, 0.5f);
    shake.Update(c.time);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(camera->prs.rotation[k], k == 3 ? 1.0f : 0.0f);
    for (int k = 0; k < 16; ++k) EXPECT_TRUE(std::isfinite((&camera->view._11)[k]));
  }
  // The envelope moves on although the period gives no turn: 0.5 -> 1 (decaying) -> 0.5 -> 0.
  ShakeController shake(camera, 0.0f, 0.0f, 1.0f, 0, 0.5f, 0.5f);
  for (int i = 0; i < 3; ++i) shake.Update(1.0f);
  EXPECT_TRUE(shake.decaying);
  EXPECT_FALSE(shake.active);
}

// The command: start on the scene clock, degrees to radians, the keyword's conversions, and
// nothing without a scene or a camera.
TEST_F(ShakeTest, ShakeCameraCommand) {
  Scripter scripter(device, 64, 64);
  ScriptCommand command;
  ASSERT_TRUE(SplitScriptLine("ShakeCamera 250.5 90 1 0.25 0.5", command));
  ScriptItemMaker make = FindScriptKeyword(static_cast<const char*>(command.command));
  ASSERT_NE(make, nullptr);
  ScriptItem* item = make(&scripter, command, 0.0f);

  // No current scene, then a scene without an active camera: nothing happens.
  EXPECT_TRUE(item->Execute(600.0f));
  SceneGraph bare(device);
  scripter.currentScene = &bare;
  EXPECT_TRUE(item->Execute(600.0f));
  EXPECT_TRUE(bare.controllers.empty());

  scripter.currentScene = scene;
  scripter.sceneTimeBase = 100.0f;
  scripter.sceneSpeed = 2.0f;
  size_t before = scene->controllers.size();
  EXPECT_TRUE(item->Execute(600.0f));
  ASSERT_EQ(scene->controllers.size(), before + 1);
  auto* shake = dynamic_cast<ShakeController*>(scene->controllers.back());
  ASSERT_NE(shake, nullptr);
  EXPECT_EQ(shake->camera, camera);
  EXPECT_EQ(shake->start, 1000.0f);
  EXPECT_EQ(shake->period, 250.5f);
  EXPECT_EQ(shake->amplitude, 90.0f * 0.017453292f);
  EXPECT_EQ(shake->axis, 1);
  EXPECT_EQ(shake->attack, 0.25f);
  EXPECT_EQ(shake->decay, 0.5f);
  EXPECT_EQ(shake->currentAmplitude, 0.25f * shake->amplitude);
  EXPECT_TRUE(shake->active);
  EXPECT_FALSE(shake->decaying);

  scripter.currentScene = nullptr;
  delete item;
}

}  // namespace
