// The scene's registry and references, its life cycle (prepare, update, render, delete) and
// the light selection rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "EngineTestSupport.h"
#include "engine/Camera.h"
#include "engine/Controller.h"
#include "engine/Light.h"
#include "engine/Mesh.h"
#include "engine/ObjectRef.h"
#include "engine/IndexBuffer.h"
#include "engine/Material.h"
#include "engine/StateCache.h"
#include "engine/Texture.h"
#include "engine/VXMSceneLoader.h"
#include "engine/VertexBuffer.h"
#include "engine/render/GlowProcessor.h"

namespace {

// What each kind of object resolves to through each checked conversion.
TEST(ObjectRefTest, CheckedConversionsAcceptTheClassAndItsSubclassesOnly) {
  SceneGraph scene(nullptr);
  Group* group = new Group(10, &scene);
  Camera* camera = new Camera(11, &scene);
  Light* light = new Light(12, &scene);
  Mesh* mesh = new Mesh(13, &scene);
  FixedSprite* sprite = new FixedSprite(&scene, 1.0f);
  struct Case {
    Base* object;
    bool isGroup, isCamera, isLight, isMesh, isPreparable;
  };
  const Case cases[] = {
      {group, true, false, false, false, true},   {camera, true, true, false, false, true},
      {light, true, false, true, false, true},    {mesh, false, false, false, true, true},
      {sprite, false, false, false, false, true},
  };
  for (const Case& c : cases) {
    ObjectRef ref(&scene);
    ref.id = c.object->id;
    SCOPED_TRACE(c.object->id);
    EXPECT_EQ(ref.Get(), c.object);
    EXPECT_EQ(ref.GetGroup() != nullptr, c.isGroup);
    EXPECT_EQ(ref.As<Group>() != nullptr, c.isGroup);
    EXPECT_EQ(ref.As<Camera>() != nullptr, c.isCamera);
    EXPECT_EQ(ref.As<Light>() != nullptr, c.isLight);
    EXPECT_EQ(ref.As<Mesh>() != nullptr, c.isMesh);
    EXPECT_EQ(ref.As<Preparable>() != nullptr, c.isPreparable);
    // The converted pointer is the object itself, not its Base part reinterpreted.
    if (c.isGroup) {
      EXPECT_EQ(static_cast<Base*>(ref.GetGroup()), c.object);
    }
  }
}

class ObjectRefDeviceTest : public DeviceTest {};

// The derived classes of textures and vertex buffers resolve as their base; nothing else does.
TEST_F(ObjectRefDeviceTest, TexturesAndBuffersResolveThroughTheirBaseClass) {
  Texture* texture = new Texture(20, scene);
  AnimatedTexture* animated = new AnimatedTexture(21, scene);
  VertexBuffer* vb = new VertexBuffer(22, scene);
  MultiVertexBuffer* multi = new MultiVertexBuffer(23, scene);
  IndexBuffer* ib = new IndexBuffer(24, scene);
  Material* material = new Material(25, scene);
  struct Case {
    Base* object;
    bool isTexture, isAnimated, isVertexBuffer, isMulti, isPreparable;
  };
  const Case cases[] = {
      {texture, true, false, false, false, false},  {animated, true, true, false, false, true},
      {vb, false, false, true, false, false},       {multi, false, false, true, true, false},
      {ib, false, false, false, false, false},      {material, false, false, false, false, true},
  };
  for (const Case& c : cases) {
    ObjectRef ref(scene);
    ref.id = c.object->id;
    SCOPED_TRACE(c.object->id);
    EXPECT_EQ(ref.As<Texture>() != nullptr, c.isTexture);
    EXPECT_EQ(ref.As<AnimatedTexture>() != nullptr, c.isAnimated);
    EXPECT_EQ(ref.As<VertexBuffer>() != nullptr, c.isVertexBuffer);
    EXPECT_EQ(ref.As<MultiVertexBuffer>() != nullptr, c.isMulti);
    EXPECT_EQ(ref.As<Preparable>() != nullptr, c.isPreparable);
    EXPECT_EQ(ref.GetGroup(), nullptr);
  }
  // A material whose maps name an animated texture and a vertex buffer: the first counts as
  // its diffuse texture, the second as no texture at all.
  animated->hasAlpha = true;
  material->diffuseMap.id = animated->id;
  material->specularMap.id = vb->id;
  material->normalMap.id = ib->id;
  EXPECT_TRUE(material->IsTransparent(1.0f));  // diffuse alpha; the "specular map" is absent
  EXPECT_FALSE(material->HasNormalMap());
}

TEST(ObjectRefTest, ResolvesOnFirstUseAndRetriesAMiss) {
  SceneGraph scene(nullptr);
  ObjectRef none(&scene);
  EXPECT_EQ(none.id, -1);
  EXPECT_EQ(none.Get(), nullptr);

  ObjectRef later(&scene);
  later.id = 7;
  EXPECT_EQ(later.Get(), nullptr);  // not created yet
  EXPECT_EQ(later.cached, nullptr);  // the miss is not remembered
  Group* g = new Group(7, &scene);
  EXPECT_EQ(later.GetGroup(), g);
  EXPECT_EQ(later.cached, g);
  // From now on the cached pointer is returned without a search, even for a changed id.
  later.id = 8;
  EXPECT_EQ(later.Get(), g);
}

TEST(SceneGraphTest, RegistryHandsOutIdsAndFindsTheFirstObjectOfAnId) {
  SceneGraph scene(nullptr);
  EXPECT_EQ(scene.NextId(), 0);
  EXPECT_EQ(scene.NextId(), 1);
  EXPECT_EQ(scene.nextId, 2);
  Group* a = new Group(5, &scene);
  Group* b = new Group(5, &scene);
  Group* minusOne = new Group(-1, &scene);
  ASSERT_EQ(scene.objects, (std::vector<Base*>{a, b, minusOne}));
  EXPECT_EQ(a->scene, &scene);
  EXPECT_EQ(a->stateCache, scene.stateCache);
  EXPECT_EQ(scene.FindObject(5), a);
  EXPECT_EQ(scene.FindObject(6), nullptr);
  EXPECT_EQ(scene.FindObject(-1), nullptr);  // -1 names nothing, even when an object has it
}

TEST(SceneGraphTest, FreshSceneHasBlackAmbientAndIdentityNodes) {
  SceneGraph scene(nullptr);
  for (float c : scene.ambient) EXPECT_EQ(c, 0.0f);
  EXPECT_EQ(scene.gamma, 1.0f);
  Group* g = new Group(0, &scene);
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  EXPECT_EQ(0, memcmp(&g->localMatrix, &identity, sizeof identity));
  EXPECT_EQ(0, memcmp(&g->worldMatrix, &identity, sizeof identity));
  EXPECT_EQ(g->radiusSq, 0.0f);
  EXPECT_EQ(g->visibility, 1.0f);
}

int g_destroyed = 0;

class CountedObject : public Base {
 public:
  using Base::Base;
  ~CountedObject() override { ++g_destroyed; }
};

class CountedController : public Controller {
 public:
  explicit CountedController(std::vector<float>* times) : times_(times) {}
  ~CountedController() override { ++g_destroyed; }
  void Update(float t) override { times_->push_back(t); }

 private:
  std::vector<float>* times_;
};

// Appends a second controller on its first update: the pass must run it too.
class SpawningController : public Controller {
 public:
  SpawningController(SceneGraph* scene, std::vector<float>* times)
      : scene_(scene), times_(times) {}
  void Update(float t) override {
    times_->push_back(-t);
    if (!spawned_) scene_->controllers.push_back(new CountedController(times_));
    spawned_ = true;
  }

 private:
  SceneGraph* scene_;
  std::vector<float>* times_;
  bool spawned_ = false;
};

TEST(SceneGraphTest, UpdateRunsControllersOnlyOnceLoaded) {
  std::vector<float> times;
  SceneGraph scene(nullptr);
  scene.controllers.push_back(new SpawningController(&scene, &times));
  scene.Update(5.0f);
  EXPECT_TRUE(times.empty());
  scene.loaded = true;
  scene.Update(10.0f);
  EXPECT_EQ(times, (std::vector<float>{-10.0f, 10.0f}));
}

TEST(SceneGraphTest, DestructorDeletesObjectsControllersAndLists) {
  g_destroyed = 0;
  std::vector<float> times;
  {
    SceneGraph scene(nullptr);
    new CountedObject(0, &scene);
    new Camera(1, &scene);
    new Light(2, &scene);
    new CountedObject(3, &scene);
    scene.controllers.push_back(new CountedController(&times));
    scene.controllers.push_back(nullptr);
  }
  EXPECT_EQ(g_destroyed, 3);
}

TEST(SceneGraphTest, CameraAndLightLeaveTheirListsWhenDeleted) {
  SceneGraph scene(nullptr);
  Light* a = new Light(0, &scene);
  Light* b = new Light(1, &scene);
  scene.lights = {a, b, a};
  scene.RemoveLight(a);
  EXPECT_EQ(scene.lights, (std::vector<Light*>{b, a}));
  scene.RemoveLight(nullptr);  // absent: nothing
  EXPECT_EQ(scene.lights.size(), 2u);
  Camera* c = new Camera(2, &scene);
  scene.cameras = {c};
  scene.RemoveCamera(c);
  EXPECT_TRUE(scene.cameras.empty());
  scene.lights.clear();  // a and b would leave on their own; keep the test's list simple
}

class SceneLifecycleTest : public DeviceTest {};

class CountedLoader : public VXMSceneLoader {
 public:
  using VXMSceneLoader::VXMSceneLoader;
  ~CountedLoader() override { ++g_destroyed; }
};

// The scene also owns its loaders and the two processors that Prepare made: deleting it
// deletes them (the glow processor gives back its quad).
TEST_F(SceneLifecycleTest, DeletingASceneDeletesItsLoadersAndProcessors) {
  g_destroyed = 0;
  new CountedLoader(scene->NextId(), scene);
  scene->root = MakeNode(scene, "root");
  scene->Prepare();
  ASSERT_EQ(scene->processors.size(), 2u);
  auto* glow = dynamic_cast<GlowProcessor*>(scene->processors[1]);
  ASSERT_NE(glow, nullptr);
  ASSERT_NE(glow->quad, nullptr);
  IDirect3DVertexBuffer9* quad = glow->quad;
  quad->AddRef();
  for (Processor* p : scene->processors)
    EXPECT_NE(std::find(scene->objects.begin(), scene->objects.end(), p), scene->objects.end());
  delete scene;
  scene = nullptr;
  EXPECT_EQ(g_destroyed, 1);
  EXPECT_EQ(quad->Release(), 0u);
}

TEST_F(SceneLifecycleTest, PrepareInitialisesOnceAndTheFirstCameraBecomesActive) {
  Group* root = MakeNode(scene, "root");
  Camera* first = MakeNode<Camera>(scene, "first", 0, 0, 0, root->id);
  Camera* second = MakeNode<Camera>(scene, "second", 0, 0, 0, root->id);
  Light* light = MakeNode<Light>(scene, "light", 0, 0, 0, root->id);
  scene->root = root;
  scene->Prepare();
  EXPECT_TRUE(scene->prepared);
  EXPECT_EQ(scene->cameras, (std::vector<Camera*>{first, second}));
  EXPECT_EQ(scene->lights, (std::vector<Light*>{light}));
  EXPECT_EQ(scene->activeCamera, first);
  EXPECT_TRUE(first->active);
  EXPECT_FALSE(second->active);
  EXPECT_EQ(root->children, (std::vector<Group*>{first, second, light}));
  scene->Prepare();  // a second call does nothing
  EXPECT_EQ(root->children.size(), 3u);
  EXPECT_EQ(scene->cameras.size(), 2u);
}

TEST_F(SceneLifecycleTest, ActiveCameraByNameIsExactAndCaseSensitive) {
  Group* root = MakeNode(scene, "root");
  Camera* a = MakeNode<Camera>(scene, "Cam", 0, 0, 0, root->id);
  Camera* b = MakeNode<Camera>(scene, "cam", 0, 0, 0, root->id);
  Camera* c = MakeNode<Camera>(scene, "cam", 0, 0, 0, root->id);
  scene->root = root;
  scene->Prepare();
  ASSERT_EQ(scene->activeCamera, a);
  struct Case {
    const char* name;
    Camera* expected;
  };
  const Case cases[] = {{"cam", b}, {"CAM", b}, {"Cam", a}, {"", a}, {"cam", b}};
  for (const Case& k : cases) {
    scene->SetActiveCameraByName(k.name);
    EXPECT_EQ(scene->activeCamera, k.expected) << k.name;
    EXPECT_TRUE(k.expected->active);
    for (Camera* other : {a, b, c}) {
      if (other != k.expected) {
        EXPECT_FALSE(other->active) << k.name;
      }
    }
  }
}

TEST_F(SceneLifecycleTest, RenderRunsEveryProcessorOverTheVisibleTree) {
  std::vector<std::string> log;
  // An unrotated camera looks along world -Y (its built-in turn about X).
  Group* root = MakeNode(scene, "root", 0, -10, 0);
  MakeNode(scene, "ahead", 0, -10, 0, root->id);
  MakeNode(scene, "behind", 0, 50, 0, root->id);
  MakeNode<Camera>(scene, "camera")->fov = 1.0f;
  scene->root = root;
  scene->processors.push_back(new RecordingProcessor(scene, "A", &log));
  scene->processors.push_back(new RecordingProcessor(scene, "B", &log));
  scene->Prepare();

  scene->Render();  // not loaded yet: nothing
  EXPECT_TRUE(log.empty());
  scene->loaded = true;
  scene->stateCache->glowPass = 1;
  scene->Render();
  EXPECT_EQ(scene->stateCache->glowPass, 0);
  EXPECT_EQ(log, (std::vector<std::string>{"A:begin", "B:begin", "A:clear", "A:root", "A:ahead",
                                           "A:render", "B:clear", "B:root", "B:ahead",
                                           "B:render"}));
}

// Render activates the active camera again before the processors run, so a camera moved
// without a Prepare culls from where it is now. Turned half round about Z, the camera looks
// along +Y: "behind" comes into view and "ahead" leaves it.
TEST_F(SceneLifecycleTest, RenderActivatesTheCameraAgainEveryFrame) {
  std::vector<std::string> log;
  Group* root = MakeNode(scene, "root", 0, -10, 0);
  MakeNode(scene, "ahead", 0, -10, 0, root->id);
  MakeNode(scene, "behind", 0, 50, 0, root->id);
  Camera* camera = MakeNode<Camera>(scene, "camera");
  camera->fov = 1.0f;
  scene->root = root;
  scene->processors.push_back(new RecordingProcessor(scene, "A", &log));
  scene->Prepare();
  scene->loaded = true;
  scene->Render();
  EXPECT_EQ(log, (std::vector<std::string>{"A:begin", "A:clear", "A:root", "A:ahead", "A:render"}));
  log.clear();
  camera->prs.rotation[2] = 1.0f;
  camera->prs.rotation[3] = 0.0f;
  scene->Render();
  EXPECT_EQ(log, (std::vector<std::string>{"A:begin", "A:clear", "A:root", "A:behind", "A:render"}));
}

// In a scene whose objects took the ids 0 to n - 1, Prepare gives the default processor id n
// and the glow processor n + 1, both registered; the next id handed out is n + 2.
TEST_F(SceneLifecycleTest, ProcessorsTakeTheNextTwoIds) {
  Group* root = MakeNode(scene, "root");
  MakeNode<Camera>(scene, "camera", 0, 0, 0, root->id);
  MakeNode(scene, "other", 0, 0, 0, root->id);
  scene->root = root;
  ASSERT_EQ(scene->nextId, 3);
  scene->Prepare();
  ASSERT_EQ(scene->processors.size(), 2u);
  EXPECT_EQ(scene->processors[0], scene->defaultProcessor);
  EXPECT_EQ(scene->defaultProcessor->id, 3);
  EXPECT_NE(dynamic_cast<GlowProcessor*>(scene->processors[1]), nullptr);
  EXPECT_EQ(scene->processors[1]->id, 4);
  EXPECT_EQ(scene->FindObject(3), scene->defaultProcessor);
  EXPECT_EQ(scene->FindObject(4), scene->processors[1]);
  EXPECT_EQ(scene->NextId(), 5);
}

// The sky box hangs in no tree; Prepare prepares it on its own after the root.
TEST_F(SceneLifecycleTest, PrepareAlsoPreparesTheSkyBox) {
  Group* root = MakeNode(scene, "root", 5, 0, 0);
  Group* sky = MakeNode(scene, "sky", 1, 2, 3);
  sky->prs.scale[0] = 2;
  Group* star = MakeNode(scene, "star", 0, 1, 0, sky->id);
  scene->root = root;
  scene->skybox = sky;
  scene->Prepare();
  EXPECT_EQ(root->worldMatrix._41, 5.0f);
  EXPECT_EQ(sky->worldMatrix._11, 2.0f);
  EXPECT_EQ(sky->worldMatrix._42, 2.0f);
  EXPECT_EQ(star->worldMatrix._42, 3.0f);  // its subtree with it
}

TEST_F(SceneLifecycleTest, NoRootOrNoCameraIsSafe) {
  std::vector<std::string> log;
  MakeNode(scene, "orphan", 0, 0, 0, 12345);
  scene->processors.push_back(new RecordingProcessor(scene, "P", &log));
  scene->loaded = true;
  scene->Prepare();  // no root: objects initialised, the root steps skipped
  EXPECT_TRUE(scene->prepared);
  scene->Render();  // no camera: nothing at all
  EXPECT_TRUE(log.empty());

  Camera* camera = MakeNode<Camera>(scene, "camera");
  camera->Init();
  ASSERT_EQ(scene->activeCamera, camera);
  scene->Render();  // a camera but no root: the processors run with nothing submitted
  EXPECT_EQ(log, (std::vector<std::string>{"P:begin", "P:clear", "P:render"}));
}

// Light selection: a light at distance d from the point, with range R, for a draw of radius r.
class LightSelectionTest : public DeviceTest {
 protected:
  Light* AddLight(float x, float range) {
    Light* light = MakeNode<Light>(scene, "light", x, 0, 0);
    light->d3dLight.Range = range;
    light->color[0] = light->color[1] = light->color[2] = light->color[3] = 1.0f;
    light->intensity = 1.0f;
    light->Init();
    light->Prepare(true);
    return light;
  }
  BOOL DeviceEnabled(DWORD index) {
    BOOL on = FALSE;
    device->GetLightEnable(index, &on);
    return on;
  }
};

TEST_F(LightSelectionTest, RangeIsStrict) {
  struct Case {
    float x, range, radius;
    bool enabled;
  };
  const Case cases[] = {
      {10, 5, 5, false},     // d == R + r exactly
      {10, 5, 5.001f, true},  // just inside
      {-10, 20, 0, true},     {3, 1, 1, false}, {0, 0, 0, false},  // range 0 at the point
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << " " << c.range << " " << c.radius);
    scene->lights.clear();
    Light* light = AddLight(c.x, c.range);
    const float origin[3] = {0, 0, 0};
    scene->EnableLightsInRange(origin, c.radius);
    EXPECT_EQ(light->enabled, c.enabled);
    EXPECT_EQ(light->hwIndex, c.enabled ? 0 : -1);
    EXPECT_EQ(DeviceEnabled(0), c.enabled ? TRUE : FALSE);
    scene->DisableAllLights();
    EXPECT_EQ(DeviceEnabled(0), FALSE);
    EXPECT_EQ(g_lightIndexCounter, 0);
  }
}

TEST_F(LightSelectionTest, NineLightsInRangeTheNinthStaysOffTheDevice) {
  std::vector<Light*> lights;
  AddLight(1000, 1);  // out of range: takes no index
  for (int i = 0; i < 9; ++i) lights.push_back(AddLight(static_cast<float>(i), 100));
  const float origin[3] = {0, 0, 0};
  scene->EnableLightsInRange(origin, 0);
  for (int i = 0; i < 9; ++i) {
    EXPECT_TRUE(lights[i]->enabled);
    EXPECT_EQ(lights[i]->hwIndex, i);
  }
  EXPECT_EQ(g_lightIndexCounter, 9);
  for (DWORD i = 0; i < 8; ++i) {
    EXPECT_EQ(DeviceEnabled(i), TRUE) << i;
    D3DLIGHT9 l;
    ASSERT_GE(device->GetLight(i, &l), 0);
    EXPECT_EQ(l.Position.x, static_cast<float>(i));
  }
  EXPECT_EQ(DeviceEnabled(8), FALSE);
  // Disabling switches the device lights off again, the ninth with its index 8, which the
  // device accepts without changing any of the eight.
  scene->DisableAllLights();
  EXPECT_EQ(lights[8]->hwIndex, 8);
  for (DWORD i = 0; i < 9; ++i) EXPECT_EQ(DeviceEnabled(i), FALSE) << i;
}

TEST_F(LightSelectionTest, NearestLightByDistanceToRangeRatio) {
  const float origin[3] = {0, 0, 0};
  EXPECT_EQ(scene->FindNearestLight(origin), nullptr);  // no lights
  Light* zeroRange = AddLight(0, 0);                      // NaN ratio at distance 0: never
  EXPECT_EQ(scene->FindNearestLight(origin), nullptr);
  Light* a = AddLight(10, 20);   // ratio 0.5
  Light* b = AddLight(-5, 10);   // ratio 0.5, later: a stays
  EXPECT_EQ(scene->FindNearestLight(origin), a);
  Light* c = AddLight(30, 100);  // ratio 0.3
  EXPECT_EQ(scene->FindNearestLight(origin), c);
  const float nearB[3] = {-5, 0, 0};
  EXPECT_EQ(scene->FindNearestLight(nearB), b);
  (void)zeroRange;
}

}  // namespace
