// Transform nodes: world matrices and bounding spheres, attachment to parents (including the
// cases that must stay unattached), the culled walk, and very deep hierarchies.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "EngineTestSupport.h"
#include "engine/Camera.h"
#include "engine/Mesh.h"

namespace {

D3DXQUATERNION AxisTurn(float x, float y, float z, float radians) {
  D3DXQUATERNION q;
  const float s = std::sin(radians / 2), c = std::cos(radians / 2);
  q.x = x * s;
  q.y = y * s;
  q.z = z * s;
  q.w = c;
  return q;
}

void SetRotation(Group* g, const D3DXQUATERNION& q) {
  g->prs.rotation[0] = q.x;
  g->prs.rotation[1] = q.y;
  g->prs.rotation[2] = q.z;
  g->prs.rotation[3] = q.w;
}

TEST(GroupTest, ToMatrixScalesThenRotatesThenTranslates) {
  PRS prs;
  prs.scale[0] = 2;
  prs.scale[1] = 3;
  prs.scale[2] = 4;
  const D3DXQUATERNION q = AxisTurn(0, 0, 1, 1.5707964f);  // 90 degrees about Z
  prs.rotation[0] = q.x;
  prs.rotation[1] = q.y;
  prs.rotation[2] = q.z;
  prs.rotation[3] = q.w;
  prs.position[0] = 7;
  prs.position[1] = 8;
  prs.position[2] = 9;
  D3DXMATRIX m;
  prs.ToMatrix(&m);
  // Row vectors: x scaled by 2 then turned onto +y; y scaled by 3 turned onto -x.
  const float expected[4][4] = {{0, 2, 0, 0}, {-3, 0, 0, 0}, {0, 0, 4, 0}, {7, 8, 9, 1}};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(m.m[r][c], expected[r][c], 1e-6) << r << c;
}

TEST(GroupTest, WorldMatricesAndSpheresOfASmallHierarchy) {
  SceneGraph scene(nullptr);
  // root: scaled by 2, turned 90 degrees about Z, at (1, 2, 3), with a mesh of radius^2 4.
  Group* root = MakeNode(&scene, "root", 1, 2, 3);
  root->prs.scale[0] = root->prs.scale[1] = root->prs.scale[2] = 2;
  SetRotation(root, AxisTurn(0, 0, 1, 1.5707964f));
  Mesh* mesh = new Mesh(scene.NextId(), &scene);
  mesh->radiusSq = 4;
  root->mesh.id = mesh->id;
  // a: at local (1, 0, 0), a sprite of radius^2 16 in a's own units (a inherits scale 2).
  Group* a = MakeNode(&scene, "a", 1, 0, 0, root->id);
  a->sprite = new FixedSprite(&scene, 16);
  // b: child of a at local (0, 10, 0), with both a mesh and a sprite: the larger counts.
  Group* b = MakeNode(&scene, "b", 0, 10, 0, a->id);
  b->mesh.id = mesh->id;
  b->sprite = new FixedSprite(&scene, 1);
  // leaf: no mesh, no sprite, no children.
  Group* leaf = MakeNode(&scene, "leaf", 0, 0, 0, root->id);
  // A mesh reference that names something else contributes nothing.
  leaf->mesh.id = a->id;
  for (Base* o : scene.objects) o->Init();
  root->Prepare(true);

  struct Case {
    Group* node;
    float x, y, z;  // world position
    float radiusSq;
  };
  // a: (1,0,0) * 2 turned onto +y -> (0, 2, 0) + (1, 2, 3). b: (0,10,0) * 2 turned onto -x.
  // Spheres hold their children's spheres whole: b = max(4, 1) * s(4) = 16;
  // a = max(16 * 4, (20 + 4)^2) = 576; root = max(4 * 4, (2 + 24)^2, 0) = 676.
  const Case cases[] = {
      {root, 1, 2, 3, 676},
      {a, 1, 4, 3, 576},
      {b, -19, 4, 3, 16},
      {leaf, 1, 2, 3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<const char*>(c.node->name));
    EXPECT_NEAR(c.node->worldMatrix._41, c.x, 1e-5);
    EXPECT_NEAR(c.node->worldMatrix._42, c.y, 1e-5);
    EXPECT_NEAR(c.node->worldMatrix._43, c.z, 1e-5);
    EXPECT_NEAR(c.node->radiusSq, c.radiusSq, 1e-3);
  }

  // A child at distance 3 with radius^2 16 gives (3 + 4)^2 = 49, not 3^2 + 16 = 25.
  Group* p = MakeNode(&scene, "p");
  Group* q = MakeNode(&scene, "q", 3, 0, 0, p->id);
  q->sprite = new FixedSprite(&scene, 16);
  q->Init();
  p->Prepare(true);
  EXPECT_EQ(p->radiusSq, 49.0f);
  // Prepare(false) on a plain node changes nothing.
  p->prs.position[0] = 100;
  p->Prepare(false);
  EXPECT_EQ(p->worldMatrix._41, 0.0f);
}

// The sphere's scale factor is the squared length of the world matrix's first row: with a
// non-uniform scale under a turn of 90 degrees about Z, the first column would give another.
TEST(GroupTest, SphereScaleIsTheFirstRowOfTheWorldMatrix) {
  struct Case {
    float scale[3];
    float radiusSq;  // of a mesh of squared radius 1
  } cases[] = {{{2, 1, 1}, 4}, {{1, 3, 1}, 1}, {{2, 2, 2}, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.scale[0] << " " << c.scale[1]);
    SceneGraph scene(nullptr);
    Group* g = MakeNode(&scene, "g");
    for (int i = 0; i < 3; ++i) g->prs.scale[i] = c.scale[i];
    SetRotation(g, AxisTurn(0, 0, 1, 1.5707964f));
    Mesh* mesh = new Mesh(scene.NextId(), &scene);
    mesh->radiusSq = 1;
    g->mesh.id = mesh->id;
    g->Prepare(true);
    EXPECT_NEAR(g->radiusSq, c.radiusSq, 1e-5);
  }
}

TEST(GroupTest, InitAttachesOnlyToAnExistingGroupWithoutClosingACycle) {
  struct Case {
    const char* what;
    // parent of node i, as an index into the nodes (-2: the mesh; -3: id 999; -1: none)
    std::vector<int> parents;
    std::vector<int> attached;  // for each node, the index of the node it hangs under
    int messages;               // lines written to standard error
  };
  const Case cases[] = {
      {"chain", {-1, 0, 1}, {-1, 0, 1}, 0},
      {"self", {0}, {-1}, 1},
      {"two-cycle", {1, 0}, {1, -1}, 1},
      {"three-cycle", {1, 2, 0}, {1, 2, -1}, 1},
      {"cycle below a root", {-1, 0, 3, 4, 2}, {-1, 0, 3, 4, -1}, 1},
      {"no such object", {-3}, {-1}, 1},
      {"not a group", {-2}, {-1}, 1},
      {"registered after", {1, -1}, {1, -1}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SceneGraph scene(nullptr);
    Mesh* mesh = new Mesh(100, &scene);
    std::vector<Group*> nodes;
    for (size_t i = 0; i < c.parents.size(); ++i) nodes.push_back(new Group(static_cast<int32_t>(i), &scene));
    for (size_t i = 0; i < c.parents.size(); ++i) {
      const int p = c.parents[i];
      nodes[i]->parent.id = p >= 0 ? p : p == -2 ? mesh->id : p == -3 ? 999 : -1;
    }
    testing::internal::CaptureStderr();
    for (Group* n : nodes) n->Init();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(static_cast<int>(std::count(err.begin(), err.end(), '\n')), c.messages) << err;
    for (size_t i = 0; i < nodes.size(); ++i) {
      std::vector<Group*> expectedChildren;
      for (size_t j = 0; j < nodes.size(); ++j)
        if (c.attached[j] == static_cast<int>(i)) expectedChildren.push_back(nodes[j]);
      EXPECT_EQ(nodes[i]->children, expectedChildren) << "node " << i;
    }
    // Whatever was refused, preparing every node terminates.
    for (Group* n : nodes) n->Prepare(true);
  }
}

TEST(GroupTest, OwnSphereIsTheLargerOfMeshAndSprite) {
  struct Case {
    float mesh, sprite;  // radius^2 of each; < 0: none
    float radiusSq;      // the node's, scaled by 2 (s = 4)
  };
  const Case cases[] = {{4, 1, 16}, {1, 4, 16}, {4, -1, 16}, {-1, 4, 16}, {-1, -1, 0}, {0, 0, 0}};
  for (const Case& c : cases) {
    SceneGraph scene(nullptr);
    Group* g = MakeNode(&scene, "g", 5, 0, 0);
    g->prs.scale[0] = g->prs.scale[1] = g->prs.scale[2] = 2;
    if (c.mesh >= 0) {
      Mesh* mesh = new Mesh(scene.NextId(), &scene);
      mesh->radiusSq = c.mesh;
      g->mesh.id = mesh->id;
    }
    if (c.sprite >= 0) g->sprite = new FixedSprite(&scene, c.sprite);
    g->Prepare(true);
    EXPECT_EQ(g->radiusSq, c.radiusSq) << c.mesh << " " << c.sprite;
  }
}

TEST(GroupTest, OnlyMinusOneMeansNoParent) {
  // Ids whose low 16 bits are all set name their nodes like any other id.
  for (int32_t parentId : {65535, 131071, 0x2FFFF, 0x7FFFFFFF, -1}) {
    SceneGraph scene(nullptr);
    for (int32_t id : {65535, 131071, 0x2FFFF, 0x7FFFFFFF}) new Group(id, &scene);
    Group* child = new Group(7, &scene);
    child->parent.id = parentId;
    testing::internal::CaptureStderr();
    child->Init();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    Group* parent = parentId == -1 ? nullptr : static_cast<Group*>(scene.FindObject(parentId));
    for (Base* o : scene.objects) {
      Group* g = static_cast<Group*>(o);
      EXPECT_EQ(g->children, g == parent ? std::vector<Group*>{child} : std::vector<Group*>{})
          << parentId << " under " << g->id;
    }
  }
}

// A processor that only counts, for walks too long to log.
class CountingProcessor : public Processor {
 public:
  explicit CountingProcessor(SceneGraph* scene) : Processor(scene->NextId(), scene) {}
  void Submit(Group*) override { ++count; }
  size_t count = 0;
};

class GroupWalkTest : public DeviceTest {
 protected:
  // The active camera at the origin, looking along world -Y.
  Camera* AddCamera() {
    Camera* camera = MakeNode<Camera>(scene, "camera");
    camera->fov = 1.0f;
    camera->farClip = 1e7f;
    camera->Init();
    return camera;
  }
};

TEST_F(GroupWalkTest, CulledNodesHideTheirWholeSubtree) {
  AddCamera();
  std::vector<std::string> log;
  RecordingProcessor* processor = new RecordingProcessor(scene, "P", &log);
  Group* root = MakeNode(scene, "root");
  Group* front = MakeNode(scene, "front", 0, 0, 0, root->id);
  Group* frontChild = MakeNode(scene, "frontChild", 0, 0, 0, front->id);
  Group* back = MakeNode(scene, "back", 0, 0, 0, root->id);
  Group* backChild = MakeNode(scene, "backChild", 0, 0, 0, back->id);
  Group* front2 = MakeNode(scene, "front2", 0, 0, 0, root->id);
  for (Group* g : {front, frontChild, back, backChild, front2}) g->Init();
  // Spheres set by hand: "back" lies behind the camera with radius 1 although its child,
  // in front, would pass on its own.
  struct Place {
    Group* node;
    float y, radiusSq;
  };
  const Place places[] = {{root, -5, 100}, {front, -10, 1}, {frontChild, -20, 0},
                          {back, 10, 1},   {backChild, -20, 0}, {front2, -30, 4}};
  for (const Place& p : places) {
    p.node->worldMatrix._42 = p.y;
    p.node->radiusSq = p.radiusSq;
  }
  root->Submit(processor);
  EXPECT_EQ(log, (std::vector<std::string>{"P:root", "P:front", "P:frontChild", "P:front2"}));

  // Without an active camera nothing is submitted.
  log.clear();
  scene->activeCamera = nullptr;
  root->Submit(processor);
  EXPECT_TRUE(log.empty());
}

TEST_F(GroupWalkTest, AChildReachingIntoViewKeepsItsParentsSubtree) {
  AddCamera();
  std::vector<std::string> log;
  RecordingProcessor* processor = new RecordingProcessor(scene, "P", &log);
  // parent: behind the camera at y = 10, nothing of its own. child: 8 nearer, at y = 2, with a
  // sphere of radius 3 that crosses the near plane. Adding squares would give the parent a
  // radius of sqrt(73) = 8.5, all behind the camera; the child's whole sphere needs 11.
  Group* parent = MakeNode(scene, "parent", 0, 10, 0);
  Group* child = MakeNode(scene, "child", 0, -8, 0, parent->id);
  child->sprite = new FixedSprite(scene, 9);
  for (Group* g : {parent, child}) g->Init();
  parent->Prepare(true);
  EXPECT_FLOAT_EQ(parent->radiusSq, 121.0f);
  parent->Submit(processor);
  EXPECT_EQ(log, (std::vector<std::string>{"P:parent", "P:child"}));
}

TEST_F(GroupWalkTest, DeepChainPreparesAndSubmitsWithoutRecursion) {
  AddCamera();
  const int kDepth = 100000;
  for (bool deepestFirst : {false, true}) {
    SCOPED_TRACE(deepestFirst);
    SceneGraph chain(device);
    std::vector<Group*> nodes(kDepth);
    // Node k (id 2k) hangs under node k - 1, one unit further along -Y; created top first
    // or bottom first. The camera takes the odd id 1.
    for (int i = 0; i < kDepth; ++i) {
      const int k = deepestFirst ? kDepth - 1 - i : i;
      nodes[k] = new Group(2 * k, &chain);
      nodes[k]->prs.position[1] = -1;
      nodes[k]->parent.id = k == 0 ? -1 : 2 * (k - 1);
    }
    chain.root = nodes[0];
    Camera* camera = new Camera(1, &chain);
    camera->fov = 1.0f;
    camera->farClip = 1e7f;
    chain.Prepare();
    ASSERT_EQ(chain.activeCamera, camera);
    EXPECT_EQ(nodes[kDepth - 1]->worldMatrix._42, -static_cast<float>(kDepth));
    // Each level adds 1 to the radius: the root covers (kDepth - 1)^2 (as near as floats hold
    // squares this large).
    const auto squared = [](int n) { return static_cast<double>(n) * n; };
    EXPECT_NEAR(nodes[0]->radiusSq, squared(kDepth - 1), squared(kDepth - 1) * 1e-5);
    EXPECT_NEAR(nodes[kDepth / 2]->radiusSq, squared(kDepth - 1 - kDepth / 2),
                squared(kDepth - 1 - kDepth / 2) * 1e-5);
    CountingProcessor* counter = new CountingProcessor(&chain);
    chain.root->Submit(counter);
    EXPECT_EQ(counter->count, static_cast<size_t>(kDepth));
    // A cycle closed at the very end of a deep chain is refused as well.
    nodes[0]->parent.id = 2 * (kDepth - 1);
    testing::internal::CaptureStderr();
    nodes[0]->Init();
    EXPECT_NE(testing::internal::GetCapturedStderr().find("cycle"), std::string::npos);
    EXPECT_TRUE(nodes[kDepth - 1]->children.empty());
  }
}

TEST(GroupControlFieldTest, VisibilityIsTheOnlyField) {
  SceneGraph scene(nullptr);
  Group* g = new Group(0, &scene);
  EXPECT_EQ(g->GetControlField("VISTRACK"), &g->visibility);
}

}  // namespace
