// Keyframe and camera-switch controllers: interpolation, holding at the ends, looping (also
// at the seam), unsorted and missing keys, and camera schedules across loops.
#include <gtest/gtest.h>

#include <cmath>

#include "SceneTestSupport.h"
#include "engine/Camera.h"
#include "engine/CameraActivatorController.h"
#include "engine/KeyframeController.h"

namespace {

// A Preparable with one field "F" that counts its Prepare calls.
class Animated : public Preparable {
 public:
  void Prepare(bool transformChanged) override {
    ++prepares;
    lastArg = transformChanged;
  }
  float* GetControlField(const char* name) override {
    return std::string(name) == "F" ? &value : nullptr;
  }
  float value = -99;
  int prepares = 0;
  bool lastArg = true;
};

TEST(KeyframeFloat, InterpolatesHoldsAndLoops) {
  struct Case {
    bool looping;
    float t;
    float expected;
  };
  const Case cases[] = {
      {false, 500, 15},  {false, -5, 10},  {false, 1000, 20}, {false, 1e9f, 20},
      {false, 0, 10},    {false, 250, 12.5f},
      {true, 500, 15},   {true, 2500, 15}, {true, 3000, 10},  {true, 1000, 10},
      {true, -5, 10},    {true, 1000250, 12.5f},
  };
  for (const Case& c : cases) {
    Animated a;
    KeyframeFloatController k(&a, "F", c.looping);
    k.AddKey({1000, 20});
    k.AddKey({0, 10});
    k.SortKeys();
    k.Update(c.t);
    EXPECT_FLOAT_EQ(a.value, c.expected) << c.looping << " t=" << c.t;
    EXPECT_EQ(a.prepares, 1);
    EXPECT_FALSE(a.lastArg);
  }
}

// A track whose first key is not at 0 (as in every sub-scene with a time offset) wraps from
// its first key's time: with keys (300, 10) and (1300, 20), t = 2500 is 2200 after the first
// key, 200 into the third loop, so it plays at 500.
TEST(KeyframeFloat, LoopsFromTheFirstKeysTime) {
  struct Case {
    bool looping;
    float t;
    float expected;
  };
  const Case cases[] = {
      {true, 2500, 12},   {true, 1300, 10},    {true, 5050, 17.5f}, {true, 2299.5f, 19.995f},
      {true, 300, 10},    {true, 299, 10},     {false, 2500, 20},   {false, 800, 15},
  };
  for (const Case& c : cases) {
    Animated a;
    KeyframeFloatController k(&a, "F", c.looping);
    k.AddKey({300, 10});
    k.AddKey({1300, 20});
    k.Update(c.t);
    EXPECT_NEAR(a.value, c.expected, 1e-4) << c.looping << " t=" << c.t;
  }
  // The PRS controller wraps the same way.
  SceneGraph scene(nullptr);
  Group* g = new Group(scene.NextId(), &scene);
  KeyframePRSController k(g, true);
  PRSKey first{300, {}}, last{1300, {}};
  first.value.position[0] = 10;
  last.value.position[0] = 20;
  k.AddKey(first);
  k.AddKey(last);
  k.Update(2500);
  EXPECT_FLOAT_EQ(g->prs.position[0], 12);
}

TEST(KeyframeFloat, LoopSeamNeverLandsOutsideTheKeys) {
  // Times where float rounding of the wrap would give minTime - e or exactly maxTime.
  Animated a;
  KeyframeFloatController k(&a, "F", true);
  k.AddKey({0.1f, 1});
  k.AddKey({0.3f, 3});
  for (float t = 0.3f; t < 5000.0f; t = std::nextafter(t * 1.37f, 1e9f)) {
    k.Update(t);
    EXPECT_GE(a.value, 1.0f) << t;
    EXPECT_LE(a.value, 3.0f) << t;
  }
}

TEST(KeyframeFloat, SingleKeyAndDegenerateControllers) {
  Animated a;
  KeyframeFloatController hold(&a, "F", false);
  hold.AddKey({200, 7});
  for (float t : {-1.0f, 200.0f, 1e6f}) {
    a.value = 0;
    hold.Update(t);
    EXPECT_EQ(a.value, 7);
  }
  // No keys, or a target that answered no field: nothing is written or prepared.
  Animated b;
  KeyframeFloatController empty(&b, "F", true);
  empty.Update(5);
  KeyframeFloatController noField(&b, "G", true);
  EXPECT_EQ(noField.field, nullptr);
  noField.AddKey({0, 1});
  noField.AddKey({10, 2});
  noField.Update(5);
  EXPECT_EQ(b.value, -99);
  EXPECT_EQ(b.prepares, 0);
  // Unsorted keys (property text): a first later key at the head of the list takes its value.
  Animated c;
  KeyframeFloatController unsorted(&c, "F", false);
  unsorted.AddKey({500, 5});
  unsorted.AddKey({100, 1});
  unsorted.Update(300);
  EXPECT_EQ(c.value, 5);
}

TEST(Keyframe, KeysAtOneTimeHoldLoopingOrNot) {
  // A one-key track (every top-level track loops) and two keys sharing one time: the first
  // key up to that time, the last after it, whether the track loops or not.
  MessageBoxTestMode(true);  // a regression ends the test with its box instead of waiting
  struct Case {
    bool looping;
    std::vector<float> values;  // all keys at time 200, in list order
    float t;
    float expected;
  };
  const Case cases[] = {
      {true, {7}, 200, 7},         {true, {7}, 201, 7},         {true, {7}, 1e7f, 7},
      {true, {7}, -50, 7},         {false, {7}, 201, 7},        {true, {7, 9}, 100, 7},
      {true, {7, 9}, 200, 7},      {true, {7, 9}, 200.5f, 9},   {false, {7, 9}, 5000, 9},
  };
  for (const Case& c : cases) {
    Animated a;
    KeyframeFloatController k(&a, "F", c.looping);
    SceneGraph scene(nullptr);
    Group* g = new Group(scene.NextId(), &scene);
    KeyframePRSController p(g, c.looping);
    for (float v : c.values) {
      k.AddKey({200, v});
      PRSKey key{200, {}};
      key.value.position[1] = v;
      p.AddKey(key);
    }
    k.SortKeys();
    p.SortKeys();
    k.Update(c.t);
    p.Update(c.t);
    EXPECT_EQ(a.value, c.expected) << c.looping << " " << c.values.size() << " t=" << c.t;
    EXPECT_EQ(a.prepares, 1);
    EXPECT_EQ(g->prs.position[1], c.expected) << c.looping << " " << c.values.size() << " t=" << c.t;
  }
}

TEST(KeyframePRS, LerpsPositionAndScaleSlerpsRotation) {
  SceneGraph scene(nullptr);
  Group* g = new Group(scene.NextId(), &scene);
  KeyframePRSController k(g, false);
  PRSKey a{0, {}}, b{100, {}};
  b.value.position[0] = 10;
  b.value.scale[1] = 3;
  const float s = std::sin(0.7853982f), c = std::cos(0.7853982f);  // 90 degrees about Y
  b.value.rotation[1] = s;
  b.value.rotation[3] = c;
  k.AddKey(b);
  k.AddKey(a);
  k.SortKeys();
  k.Update(50);
  EXPECT_FLOAT_EQ(g->prs.position[0], 5);
  EXPECT_FLOAT_EQ(g->prs.scale[1], 2);
  EXPECT_NEAR(g->prs.rotation[1], std::sin(0.3926991f), 1e-5);
  EXPECT_NEAR(g->prs.rotation[3], std::cos(0.3926991f), 1e-5);
  // The world matrix follows (Prepare(true)).
  EXPECT_FLOAT_EQ(g->worldMatrix._41, 5);
  k.Update(1000);
  EXPECT_FLOAT_EQ(g->prs.position[0], 10);
  EXPECT_NEAR(g->prs.rotation[1], s, 1e-6);
}

using CameraActivator = scenetest::SceneDeviceTest;

TEST_F(CameraActivator, SwitchesOnScheduleLoopingOrNot) {
  for (bool looping : {true, false}) {
    SceneGraph& scene = *this->scene;
    Camera* cam = new Camera(scene.NextId(), &scene);
    Camera* other = new Camera(scene.NextId(), &scene);
    CameraActivatorController k(cam, looping);
    k.AddSwitchTime(5000);
    k.AddSwitchTime(0);
    k.Finish();
    k.loopLength = 10000;
    std::vector<float> fired;
    for (float t = 0; t <= 25000; t += 250) {
      scene.activeCamera = other;
      k.Update(t);
      if (scene.activeCamera == cam) fired.push_back(t);
    }
    // A switch fires at the first update strictly after its time.
    const std::vector<float> expected =
        looping ? std::vector<float>{250, 5250, 10250, 15250, 20250}
                : std::vector<float>{250, 5250};
    EXPECT_EQ(fired, expected) << looping;
  }
}

TEST_F(CameraActivator, OneSwitchPerUpdateAfterALongFrame) {
  SceneGraph& scene = *this->scene;
  Camera* cam = new Camera(scene.NextId(), &scene);
  CameraActivatorController k(cam, true);
  for (uint32_t t : {100u, 200u, 300u}) k.AddSwitchTime(t);
  k.Finish();
  k.loopLength = 1000;
  EXPECT_EQ(k.next, 100u);
  k.Update(950);
  EXPECT_EQ(k.next, 200u);
  k.Update(950);
  k.Update(950);
  EXPECT_EQ(k.next, 1100u);
  EXPECT_EQ(k.base, 1000u);
}

}  // namespace
