// Named control fields: every name each class answers, and the fatal box for names it does
// not know (exact, case-sensitive comparison).
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <string>

#include "engine/Camera.h"
#include "engine/Configuration.h"
#include "engine/Light.h"
#include "engine/Material.h"
#include "engine/Mesh.h"
#include "engine/SceneGraph.h"

namespace {

// Addresses are compared, not values, so a name must lead to the object's own member. Two names
// may share one field: Intensity and Shadow Multiplier both expect the light's intensity.
TEST(ControlFieldTest, EveryNameGivesItsField) {
  SceneGraph scene(nullptr);
  Group* g = new Group(0, &scene);
  Camera* c = new Camera(1, &scene);
  Light* l = new Light(2, &scene);
  Material* m = new Material(3, &scene);
  struct Case {
    Preparable* object;
    const char* name;
    float* field;
  };
  const Case cases[] = {
      {g, "VISTRACK", &g->visibility},
      {c, "FOVTRACK", &c->fov},
      {c, "NearClip", &c->nearClip},
      {c, "FarClip", &c->farClip},
      {c, "VISTRACK", &c->visibility},
      {l, "Intensity", &l->intensity},
      {l, "Shadow Multiplier", &l->intensity},
      {l, "ColorR", &l->color[0]},
      {l, "ColorG", &l->color[1]},
      {l, "ColorB", &l->color[2]},
      {l, "ColorA", &l->color[3]},
      {l, "Shadow ColorR", &l->shadowColor[0]},
      {l, "Shadow ColorG", &l->shadowColor[1]},
      {l, "Shadow ColorB", &l->shadowColor[2]},
      {l, "Shadow ColorA", &l->shadowColor[3]},
      {l, "VISTRACK", &l->visibility},
      {m, "OPACITY", &m->opacity},
  };
  for (const Case& k : cases) EXPECT_EQ(k.object->GetControlField(k.name), k.field) << k.name;
}

TEST(ControlFieldTest, UnknownNamesEndTheProgramWithTheClassMessage) {
  // In this style each child process runs the test again from its start up to its own EXPECT_EXIT,
  // so the table and its lambdas are rebuilt there.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* what;
    std::function<void(SceneGraph*)> ask;
    const char* message;
  };
  // The message names the class where the lookup ended, not the object's own: a camera and a light
  // both report Group. The wrong names are near misses, such as "Color R" for "ColorR".
  const Case cases[] = {
      {"group, lower case", [](SceneGraph* s) { (new Group(0, s))->GetControlField("vistrack"); },
       "Group: Invalid control field!"},
      {"camera falls back to group", [](SceneGraph* s) { (new Camera(0, s))->GetControlField("fovtrack"); },
       "Group: Invalid control field!"},
      {"light falls back to group", [](SceneGraph* s) { (new Light(0, s))->GetControlField("Color R"); },
       "Group: Invalid control field!"},
      {"mesh has none", [](SceneGraph* s) { (new Mesh(0, s))->GetControlField("VISTRACK"); },
       "Mesh: Invalid control field!"},
      {"material", [](SceneGraph* s) { (new Material(0, s))->GetControlField("Opacity"); },
       "Material: Invalid control field!"},
      {"empty name", [](SceneGraph* s) { (new Group(0, s))->GetControlField(""); },
       "Group: Invalid control field!"},
  };
  for (const Case& c : cases) {
    // The statement runs in the child alone, so the exit does not end the test run. The child must
    // exit with code 0 and its stderr must match the message; a lookup that merely returned would
    // fail the case.
    EXPECT_EXIT(
        {
          MessageBoxTestMode(true);
          SceneGraph scene(nullptr);
          c.ask(&scene);
        },
        ::testing::ExitedWithCode(0), std::string("Error: ") + c.message)
        << c.what;
  }
}

TEST(ConfigurationTest, ParsesKeysValuesAndNumbers) {
  Configuration c;
  // The first entry for a key wins whatever its case, so a=2 leaves A=1 standing. A value ends at
  // the next equals sign ("scene.dat"), leading ones are skipped ("==loader" gives the key
  // loader), and an indented # starts a key, not a comment.
  c.Parse("# comment\n\nA=1\na=2\r\n  Filename = scene.dat = x \n==loader\nskybox\n"
          " #key = v\nempty =\nanimoffset = 500.5\nkf = 1000\t0.5\n");
  // A second Parse adds to the first: new appears, while a keeps 1.
  c.Parse("a=3\nnew=4\n");
  struct Case {
    const char* key;
    const char* value;  // null: absent
  };
  const Case cases[] = {{"a", "1"},         {"A", "1"},      {"filename", "scene.dat"},
                        {"loader", ""},     {"skybox", ""},  {"#key", "v"},
                        {"empty", ""},      {"new", "4"},    {"comment", nullptr},
                        {"# comment", nullptr}, {"missing", nullptr}};
  for (const Case& k : cases) {
    const char* v = c.GetString(k.key);
    // GetString tells an absent key (null) from one without a value (empty string).
    if (!k.value) {
      EXPECT_EQ(v, nullptr) << k.key;
    } else {
      ASSERT_NE(v, nullptr) << k.key;
      EXPECT_STREQ(v, k.value) << k.key;
    }
  }
  EXPECT_EQ(c.GetInt("a"), 1);
  // The number getters give 0 in both cases.
  EXPECT_EQ(c.GetInt("empty"), 0);
  EXPECT_EQ(c.GetInt("missing"), 0);
  EXPECT_FLOAT_EQ(c.GetFloat("animoffset"), 500.5f);
  EXPECT_FLOAT_EQ(c.GetFloat("kf"), 1000.0f);  // a tab is no separator; the number stops
  EXPECT_EQ(c.GetFloat("missing"), 0.0f);
}

}  // namespace
