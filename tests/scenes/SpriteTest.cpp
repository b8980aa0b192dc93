// Sprite and SpriteCloud data: defaults, bounding radius, kind and the one control field.
#include <gtest/gtest.h>

#include "SceneTestSupport.h"
#include "engine/SpriteCloud.h"

namespace {

TEST(SpriteData, DefaultsRadiusKindAndField) {
  SceneGraph scene(nullptr);
  Sprite* s = new Sprite(scene.NextId(), &scene);
  SpriteCloud* c = new SpriteCloud(scene.NextId(), &scene);
  EXPECT_EQ(s->texture.id, -1);
  EXPECT_EQ(s->size, 0.0f);
  EXPECT_FALSE(s->skipInGlowPass);
  EXPECT_EQ(s->blendMode, 0);
  EXPECT_EQ(c->vertexBuffer, nullptr);
  EXPECT_FALSE(s->IsCloud());
  EXPECT_TRUE(c->IsCloud());
  s->size = 4;
  EXPECT_EQ(s->GetRadiusSq(), 4.0f);
  c->size = 100;  // a cloud's sphere is its extent, not its particle size
  c->halfExtent[0] = 1;
  c->halfExtent[1] = 2;
  c->halfExtent[2] = 2;
  EXPECT_EQ(c->GetRadiusSq(), 9.0f);
  EXPECT_EQ(scene.FindObject(s->id), s);
  EXPECT_EQ(s->GetControlField("Size"), &s->size);
  EXPECT_EQ(c->GetControlField("Size"), &c->size);
  for (const char* name : {"size", "SIZE", "", "Size "}) {
    const ChildResult r = RunFatalPath([&] { c->GetControlField(name); });
    EXPECT_EQ(r.exitCode, 0) << name;
    EXPECT_NE(r.stderrText.find("Error: Sprite: Invalid control field!"), std::string::npos)
        << name << r.stderrText;
  }
}

}  // namespace
