// Property-text animations: controllers and keys made from the "animations" keys of a
// property text, with the time mapping, and the counts that are negative, huge or past the
// text.
#include <gtest/gtest.h>

#include "SceneTestSupport.h"
#include "engine/Configuration.h"
#include "engine/KeyframeController.h"

namespace {

std::vector<KeyframeFloatController*> Animate(SceneGraph* scene, Preparable* target,
                                              const std::string& text, float offset = 0,
                                              float scale = 1) {
  Configuration c;
  c.Parse(text);
  const size_t before = scene->controllers.size();
  target->LoadAnimations(scene, &c, offset, scale);
  std::vector<KeyframeFloatController*> out;
  for (size_t i = before; i < scene->controllers.size(); ++i)
    out.push_back(dynamic_cast<KeyframeFloatController*>(scene->controllers[i]));
  return out;
}

TEST(PropertyAnimations, KeysFieldsLoopingAndTimeMapping) {
  SceneGraph scene(nullptr);
  Group* g = new Group(scene.NextId(), &scene);
  auto c = Animate(&scene, g,
                   "animations = 2\na0.field = VISTRACK\na0.looping = 2\na0.keyframes = 5\n"
                   "a0.kf0 = 1000 0.5\na0.kf1 = 1500\na0.kf2 =\na0.kf3 =   200   7 9\n"
                   "a0.kf4 = 1000\t0.5\n"
                   "a1.field = VISTRACK\na1.looping = 1\n",
                   250, 2);
  ASSERT_EQ(c.size(), 2u);
  EXPECT_FALSE(c[0]->looping);
  EXPECT_EQ(c[0]->field, &g->visibility);
  EXPECT_EQ(c[0]->target, g);
  ASSERT_EQ(c[0]->keys.size(), 4u);  // the empty kf2 adds none; the list stays unsorted
  const float times[] = {2250, 3250, 650, 2250};
  const float values[] = {0.5f, 0, 7, 0};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(c[0]->keys[i].time, times[i]) << i;
    EXPECT_EQ(c[0]->keys[i].value, values[i]) << i;
  }
  EXPECT_TRUE(c[1]->looping);
  EXPECT_TRUE(c[1]->keys.empty());
}

TEST(PropertyAnimations, CountsNegativeHugeOrPastTheText) {
  SceneGraph scene(nullptr);
  Group* g = new Group(scene.NextId(), &scene);
  EXPECT_TRUE(Animate(&scene, g, "animations = -3").empty());
  auto neg = Animate(&scene, g, "animations = 1\na0.field = VISTRACK\na0.keyframes = -1\na0.kf0 = 1 1");
  ASSERT_EQ(neg.size(), 1u);
  EXPECT_TRUE(neg[0]->keys.empty());
  // A huge key count takes exactly the keys present below it, in index order.
  auto huge = Animate(&scene, g,
                      "animations = 1\na0.field = VISTRACK\na0.keyframes = 2000000000\n"
                      "a0.kf7 = 70 7\na0.kf100000 = 90 9\na0.kf01 = 5 5\na0.kf3 = 30 3\n");
  ASSERT_EQ(huge.size(), 1u);
  ASSERT_EQ(huge[0]->keys.size(), 3u);
  EXPECT_EQ(huge[0]->keys[0].time, 30);
  EXPECT_EQ(huge[0]->keys[1].time, 70);
  EXPECT_EQ(huge[0]->keys[2].time, 90);
  // A count within the number of pairs walks the keys directly, to the same effect.
  auto bounded = Animate(&scene, g,
                         "animations = 1\na0.field = VISTRACK\na0.keyframes = 5\n"
                         "a0.kf4 = 70 7\na0.kf3 = 30 3\na0.kf5 = 80 8\n");
  ASSERT_EQ(bounded[0]->keys.size(), 2u);
  EXPECT_EQ(bounded[0]->keys[0].time, 30);

  // More animations than the text has lines: the first without a field asks for the empty
  // name, which a node does not know.
  const ChildResult r = RunFatalPath([] {
    SceneGraph s(nullptr);
    Group* n = new Group(s.NextId(), &s);
    Configuration c;
    c.Parse("animations = 2000000000\na0.field = VISTRACK\n");
    n->LoadAnimations(&s, &c, 0, 1);
  });
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.stderrText.find("Error: Group: Invalid control field!"), std::string::npos)
      << r.stderrText;
}

}  // namespace
