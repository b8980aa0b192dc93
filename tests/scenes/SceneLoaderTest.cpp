// The scene loader against the scene writer: every chunk type in every version round-trips,
// and the loader's mappings (ids per file, times with offset and scale, old-format track
// keys, sub-scenes, root and sky box, textures and their frame lists) hold.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "SceneTestSupport.h"
#include "engine/Camera.h"
#include "engine/CameraActivatorController.h"
#include "engine/IndexBuffer.h"
#include "engine/KeyframeController.h"
#include "engine/Light.h"
#include "engine/Material.h"
#include "engine/Mesh.h"
#include "engine/SpriteCloud.h"
#include "engine/StateCache.h"
#include "engine/Texture.h"
#include "engine/VertexBuffer.h"
#include "engine/VertexController.h"

namespace {

using namespace scenewriter;
using scenetest::ScratchDir;

// Fixture for the loader tests, built on the scene and device of SceneDeviceTest. Its helpers
// reach loaded objects through the ids used in the file, because the scene hands out its own ids
// at load time. The controller helper searches the whole scene, so tests that load repeatedly and
// count controllers replace the scene between cases.
class SceneLoad : public scenetest::SceneDeviceTest {
 protected:
  // Loads w's bytes directly (no file) with the given time mapping.
  VXMSceneLoader* LoadBytes(const SceneWriter& w, float offset = 0, float scale = 1,
                            bool looping = true, int32_t parentId = -1) {
    // The loader is itself an object of the scene, which owns it. The returned pointer, like
    // everything the load made, dies when a test deletes the scene.
    VXMSceneLoader* l = new VXMSceneLoader(scene->NextId(), scene);
    l->Load(w.Bytes().data(), uint32_t(w.Bytes().size()), parentId, offset, scale, looping);
    return l;
  }
  // Goes from file id to scene id through this loader's own map, then to the object. The result is
  // null both for an id the file never mentioned and for an object of another type, so callers
  // assert on it before reading fields. Passing the loader matters, since two loaders can hold the
  // same file id for different objects.
  template <class T>
  T* Object(VXMSceneLoader* l, uint32_t fileId) {
    auto it = l->idMap.find(fileId);
    return it == l->idMap.end() ? nullptr : dynamic_cast<T*>(scene->FindObject(it->second));
  }
  // Collects the controllers of one type in the order the scene registered them, which is the
  // order the tests index by. Controllers left by an earlier load into the same scene would be
  // counted as well.
  template <class T>
  std::vector<T*> Controllers() {
    std::vector<T*> out;
    for (Controller* c : scene->controllers)
      if (T* t = dynamic_cast<T*>(c)) out.push_back(t);
    return out;
  }
};

// A node record whose position components all differ, so a value read from the wrong place shows
// up in the checks. The mesh id 9 names a mesh that the files using this helper do not define,
// which lets the tests look at the bare reference. Tests overwrite what they need to vary.
NodeRecord Node(const char* name, int32_t parent = -1) {
  NodeRecord n;
  n.parent = parent;
  n.name = name;
  n.position[0] = 1;
  n.position[1] = 2;
  n.position[2] = 3;
  n.rotation[0] = 0.5f;
  n.rotation[3] = 0.5f;
  n.scale[2] = 4;
  n.visibility = 1.5f;  // clamped to 1 where present
  n.mesh = 9;
  return n;
}

// Writes the same node as a group (2), a camera (4) or a light (5) and checks that the shared node
// fields load alike, whichever chunk type and version carried them.
TEST_F(SceneLoad, NodeFieldsByTypeAndVersion) {
  struct Case {
    int type;
    uint16_t version;
    bool visibility, mesh;
  };
  // The versions at which fields appear differ by type. Visibility starts at version 2 for groups
  // and lights but at 3 for cameras; the mesh reference starts at 3 for groups and lights but at 5
  // for cameras.
  const Case cases[] = {{2, 1, false, false}, {2, 2, true, false}, {2, 3, true, true},
                        {4, 1, false, false}, {4, 2, false, false}, {4, 3, true, false},
                        {4, 4, true, false},  {4, 5, true, true},  {5, 1, false, false},
                        {5, 2, true, false},  {5, 3, true, true}};
  for (const Case& c : cases) {
    SceneWriter w;
    NodeRecord n = Node("n");
    n.properties = "key = Value";
    if (c.type == 2) w.Group(c.version, 5, n);
    if (c.type == 4) {
      CameraRecord r;
      r.node = n;
      w.Camera(c.version, 5, r);
    }
    if (c.type == 5) {
      LightRecord r;
      r.node = n;
      w.Light(c.version, 5, r);
    }
    w.AppendToLast({1, 2, 3});  // extra payload bytes are skipped
    // This chunk follows the padded one on purpose. The ambient colour checked below comes out
    // right only if the loader moves on by the chunk's stated size and not by the number of bytes
    // it understood.
    w.Ambient(0x80FF0000);
    VXMSceneLoader* l = LoadBytes(w);
    Group* g = Object<Group>(l, 5);
    ASSERT_NE(g, nullptr) << c.type << "/" << c.version;
    EXPECT_EQ(std::string(g->name), "n");
    EXPECT_EQ(g->prs.position[1], 2);
    EXPECT_EQ(g->prs.rotation[0], 0.5f);
    EXPECT_EQ(g->prs.scale[2], 4);
    // The property was written as "key" and is looked up as "KEY": names match without regard to
    // case, while the value keeps its capital letter.
    EXPECT_EQ(std::string(g->properties.GetString("KEY")), "Value");
    EXPECT_EQ(g->parent.id, -1);
    EXPECT_EQ(scene->root, g);
    // One in every row, by two routes: the written 1.5 is clamped where the version carries a
    // visibility, and a node without the field starts fully visible.
    EXPECT_EQ(g->visibility, 1.0f);
    // No chunk defines mesh 9, yet at(9) must succeed: mentioning an id is enough for the loader
    // to map it. Versions without the field leave the reference at -1.
    EXPECT_EQ(g->mesh.id, c.mesh ? l->idMap.at(9) : -1) << c.type << "/" << c.version;
    EXPECT_FLOAT_EQ(scene->ambient[0], 1.0f);
    // Colours are packed with alpha in the top byte, then red, green and blue, and unpack to red
    // first and alpha last. Here 0x80FF0000 gives red 255 / 255 = 1 and alpha 128 / 255, about
    // 0.502.
    EXPECT_FLOAT_EQ(scene->ambient[3], 128 * 0.003921569f);
    // A fresh scene for the next case, so that root, objects and controllers do not carry over.
    // The pointers l and g are dangling from here on.
    delete scene;
    scene = new SceneGraph(device);
  }
  // Visibility below 0 clamps to 0.
  SceneWriter w;
  NodeRecord n = Node("low");
  n.visibility = -2;
  // Version 2 is the first group version that stores a visibility; with version 1 the -2 would not
  // reach the file and the clamp would go untested.
  w.Group(2, 1, n);
  EXPECT_EQ(Object<Group>(LoadBytes(w), 1)->visibility, 0.0f);
}

TEST_F(SceneLoad, CameraClipSwitchesAndFogByVersion) {
  struct Case {
    uint16_t version;
    std::vector<uint32_t> switches;
    float nearClip;
    float expectNear;
    bool expectSchedule, expectFog;
  };
  // A near plane below 0.00001 is replaced by far x 0.00001, here 1000 x 0.00001 = 0.01, while
  // exactly 0.00001 is kept. Version 1 has no switch times, so its {100} makes no controller, and
  // from version 2 an empty list makes none either. Fog is read from version 4.
  const Case cases[] = {
      {1, {100}, 0.5f, 0.5f, false, false},   {2, {}, 0.5f, 0.5f, false, false},
      {2, {300, 100}, 0.5f, 0.5f, true, false}, {3, {}, 0.0f, 0.01f, false, false},
      {4, {}, 0.000009f, 0.01f, false, true}, {4, {7}, 0.00001f, 0.00001f, true, true},
      {5, {7}, 2.0f, 2.0f, true, true},
  };
  for (const Case& c : cases) {
    SceneWriter w;
    CameraRecord r;
    r.node = Node("cam");
    r.fov = 0.75f;
    r.nearClip = c.nearClip;
    r.farClip = 1000;
    r.switchTimes = c.switches;
    r.loopLength = 4000;
    r.fog = 1;
    r.fogColor = 0xFF00FF00;
    w.Camera(c.version, 3, r);
    // Offset 500, scale 2 and no looping are all unlike the defaults, so the checks below can tell
    // which camera values go through the time mapping and whether the looping flag is passed on.
    VXMSceneLoader* l = LoadBytes(w, 500, 2, false);
    Camera* cam = Object<Camera>(l, 3);
    ASSERT_NE(cam, nullptr);
    EXPECT_EQ(cam->fov, 0.75f);
    EXPECT_FLOAT_EQ(cam->nearClip, c.expectNear) << c.version;
    EXPECT_EQ(cam->fogEnabled, c.expectFog) << c.version;
    // Green is the one full channel of the written fog colour besides alpha. Before version 4 the
    // colour stays at its default, black with alpha 1, which is why the alpha check on the next
    // line holds for all versions.
    EXPECT_EQ(cam->fogColor[1], c.expectFog ? 1.0f : 0.0f);
    EXPECT_EQ(cam->fogColor[3], 1.0f);
    auto ctl = Controllers<CameraActivatorController>();
    ASSERT_EQ(ctl.size(), c.expectSchedule ? 1u : 0u) << c.version;
    if (c.expectSchedule) {
      // The file may list switch times in any order, and the controller keeps them sorted with the
      // earliest as the next to fire: {300, 100} becomes {100, 300} with next = 100.
      std::vector<uint32_t> sorted = c.switches;
      std::sort(sorted.begin(), sorted.end());
      EXPECT_EQ(ctl[0]->switchTimes, sorted);  // not time-mapped
      EXPECT_EQ(ctl[0]->next, sorted[0]);
      // The loop length is mapped, unlike the switch times: 4000 x 2 + 500 = 8500.
      EXPECT_EQ(ctl[0]->loopLength, 2 * 4000u + 500);
      EXPECT_FALSE(ctl[0]->looping);
      EXPECT_EQ(ctl[0]->camera, cam);
    }
    delete scene;
    scene = new SceneGraph(device);
  }
}

// One file with a light, buffers, materials, a mesh, sprites and vertex animations, using
// different values for neighbouring fields so that swapped reads are caught. Versions of one chunk
// type get consecutive ids, and the expectations then depend on the version.
TEST_F(SceneLoad, LightMaterialBuffersMeshAndSprites) {
  MessageBoxTestMode(true);  // the zero-index warning below answers itself
  SceneWriter w;
  LightRecord lr;
  lr.node = Node("light");
  lr.type = 2;
  lr.color = 0x00FF8000;
  lr.intensity = 2;
  lr.attenuation[1] = 0.25f;
  lr.range = 50;
  lr.hotspot = 20;
  lr.falloff = 40;
  lr.shadowColor = 0xFF0000FF;
  w.Light(3, 1, lr);
  VertexBufferRecord plain;
  // Bit 2 is already part of 31, so the value stays 31, which selects normals, both texture
  // coordinate sets and smoothing on top of the positions.
  plain.flags = 31 | 2;
  plain.vertexCount = 2;
  plain.positions = {{1, 2, 3, 4, 5, 6}};
  plain.normals = {0, 0, 1, 0, 1, 0};
  plain.uv0 = {0.25f, 0.5f, 1, 1};
  plain.uv1 = {0.75f, 0.125f, 0, 0};
  plain.smoothing = {7, 8};
  w.VertexBuffer(1, 2, plain);
  VertexBufferRecord multi;
  // Several position frames are what turn a vertex buffer into a MultiVertexBuffer; the
  // single-frame buffer above must stay a plain one.
  multi.vertexCount = 1;
  multi.positions = {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}};
  w.VertexBuffer(1, 3, multi);
  // Five indices make one whole triangle with two left over, and 70000 does not fit 16 bits: it is
  // stored as 70000 - 65536 = 4464. The checks below expect all five indices to be kept and one
  // triangle to be counted.
  w.IndexBuffer(1, 4, {0, 1, 70000, 1, 0});
  for (uint16_t v : {1, 2, 3}) {
    MaterialRecord m;
    m.emissive = 0xFF800000;
    m.specularLevel = 3;
    m.blendMode = 1;
    m.opacity = 0.5f;
    m.diffuse = 20;
    m.environment = 21;
    m.lightMap = 22;
    m.specularMap = 23;
    m.detail = 24;
    m.normalMap = 25;
    w.Material(v, 10 + v, m);
  }
  MeshRecord mr;
  mr.owner = 1;
  mr.vertexBuffer = 2;
  mr.indexBuffer = 4;
  // Each entry gives the start index first, the material second and the index count last. The
  // second one has a count of 0, which raises the warning that test mode answers, and it must
  // still end up in the mesh.
  mr.subMeshes = {{3, 11, 0, 6}, {0, 12, 0, 0}};
  w.Mesh(1, 5, mr);
  w.Group(1, 6, Node("s1"));
  w.Group(1, 7, Node("s2"));
  // Both versions attach to the same node, so the second sprite replaces the first as the node's
  // sprite, while both remain objects of the scene that can be looked up.
  for (uint16_t v : {1, 2}) {
    SpriteRecord s;
    s.node = 6;
    s.texture = 30;
    s.size = 4;
    s.glow = 1;
    s.blendMode = 2;
    w.Sprite(v, 40 + v, s);
    SpriteCloudRecord sc;
    sc.node = 7;
    sc.extent[0] = 2;
    sc.extent[1] = 4;
    sc.extent[2] = 4;
    sc.particleCount = 12;
    sc.concentration = 0.5f;
    sc.size = 3;
    sc.sizeFalloff = 0.1f;
    sc.brightness = 0.9f;
    sc.brightnessFalloff = 0.2f;
    sc.glow = 1;
    sc.blendMode = 1;
    w.SpriteCloud(v, 50 + v, sc);
  }
  // The fields are the buffer's file id, a value the loader ignores, the loop length, the start
  // and the end. Buffer 3 has three frames to blend between.
  w.VertexAnim(1, {3, 0, 100, 10, 90});
  w.VertexAnim(1, {2, 0, 100, 10, 90});  // a single frame: no controller, no error
  VXMSceneLoader* l = LoadBytes(w, 0, 1, true);

  Light* light = Object<Light>(l, 1);
  ASSERT_NE(light, nullptr);
  EXPECT_EQ(light->d3dLight.Type, D3DLIGHT_SPOT);
  EXPECT_FLOAT_EQ(light->color[1], 128 * 0.003921569f);
  EXPECT_EQ(light->color[3], 0.0f);
  EXPECT_EQ(light->intensity, 2);
  EXPECT_EQ(light->d3dLight.Range, 50);
  EXPECT_EQ(light->hotspotDeg, 20);
  EXPECT_EQ(light->falloffDeg, 40);
  EXPECT_EQ(light->shadowColor[2], 1.0f);

  VertexBuffer* vb = Object<VertexBuffer>(l, 2);
  ASSERT_NE(vb, nullptr);
  // Object finds derived types too, so this extra cast is what proves that one frame gave a plain
  // buffer.
  EXPECT_EQ(dynamic_cast<MultiVertexBuffer*>(vb), nullptr);
  ASSERT_EQ(vb->vertexCount, 2u);
  EXPECT_EQ(vb->stride, 64u);
  EXPECT_EQ(vb->fvf, 0x500412u);
  EXPECT_EQ(vb->vertices[1].position[2], 6);
  EXPECT_EQ(vb->vertices[1].normal[1], 1);
  EXPECT_EQ(vb->vertices[0].uv0[1], 0.5f);
  EXPECT_EQ(vb->vertices[0].uv1[0], 0.75f);
  EXPECT_EQ(vb->vertexInfo[1].smoothing, 8u);
  MultiVertexBuffer* mvb = Object<MultiVertexBuffer>(l, 3);
  ASSERT_NE(mvb, nullptr);
  ASSERT_EQ(mvb->frames.size(), 3u);
  // A frame is a flat run of floats, three to a vertex, so index 1 is the y of the only vertex.
  // The drawable vertices start out holding frame 0, as the next line checks.
  EXPECT_EQ(mvb->frames[2][1], 3);
  EXPECT_EQ(mvb->vertices[0].position[0], 1);
  // Components the file leaves out (flags 0) are zero, never what the memory held.
  const MeshVertex& bare = mvb->vertices[0];
  for (float f : {bare.normal[0], bare.normal[2], bare.uv0[0], bare.uv0[1], bare.uv1[0], bare.uv1[1],
                  bare.tangent[1], bare.binormal[2]})
    EXPECT_EQ(f, 0.0f);
  EXPECT_EQ(mvb->vertexInfo[0].smoothing, 0u);

  IndexBuffer* ib = Object<IndexBuffer>(l, 4);
  ASSERT_NE(ib, nullptr);
  EXPECT_EQ(ib->triangleCount, 1u);
  EXPECT_EQ(ib->indices, (std::vector<uint16_t>{0, 1, uint16_t(70000 & 0xFFFF), 1, 0}));

  for (uint16_t v : {1, 2, 3}) {
    Material* m = Object<Material>(l, 10u + v);
    ASSERT_NE(m, nullptr);
    // The self-illumination is the red channel of the emissive colour alone: 0x80 in 0xFF800000
    // gives 128 / 255.
    EXPECT_FLOAT_EQ(m->selfIllumination, 128 * 0.003921569f);
    EXPECT_EQ(m->specularLevel, 3);
    EXPECT_EQ(m->blendMode, 1);
    EXPECT_EQ(m->opacity, 0.5f);
    EXPECT_EQ(m->diffuseMap.id, l->idMap.at(20));
    EXPECT_EQ(m->specularMap.id, l->idMap.at(23));
    // Detail maps come with version 2 and normal maps with version 3. A material from an older
    // version keeps -1, even though the record given to the writer had both ids set.
    EXPECT_EQ(m->detailMap.id, v > 1 ? l->idMap.at(24) : -1) << v;
    EXPECT_EQ(m->normalMap.id, v > 2 ? l->idMap.at(25) : -1) << v;
  }
  // The loader remembers normal maps by file id, not scene id, because texture chunks are matched
  // against this list when they are read later. The one entry comes from the version 3 material.
  EXPECT_EQ(l->normalMapIds, std::vector<uint32_t>{25});

  Mesh* mesh = Object<Mesh>(l, 5);
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(mesh->vertexBuffer.id, l->idMap.at(2));
  EXPECT_EQ(mesh->indexBuffer.id, l->idMap.at(4));
  ASSERT_EQ(mesh->subMeshes.size(), 2u);
  EXPECT_EQ(mesh->subMeshes[0]->startIndex, 3u);
  EXPECT_EQ(mesh->subMeshes[0]->indexCount, 6u);
  EXPECT_EQ(mesh->subMeshes[0]->material.id, l->idMap.at(11));
  EXPECT_EQ(mesh->subMeshes[1]->owner, mesh);
  EXPECT_EQ(mesh->subMeshes[1]->indexCount, 0u);  // kept after its warning

  for (uint16_t v : {1, 2}) {
    Sprite* s = Object<Sprite>(l, 40u + v);
    ASSERT_NE(s, nullptr);
    EXPECT_FALSE(s->IsCloud());
    EXPECT_EQ(s->size, 4);
    // For a sprite this is half the size squared: (4 / 2)² = 4. For a cloud it is the squared half
    // diagonal of the box: extents 2, 4, 4 halve to 1, 2, 2, and 1 + 4 + 4 = 9, as checked further
    // down.
    EXPECT_EQ(s->GetRadiusSq(), 4);
    EXPECT_TRUE(s->skipInGlowPass);
    // Version 1 sprites and clouds store no blend mode, so the written value is lost and the mode
    // stays 0.
    EXPECT_EQ(s->blendMode, v > 1 ? 2 : 0);
    EXPECT_EQ(s->texture.id, l->idMap.at(30));
    SpriteCloud* sc = Object<SpriteCloud>(l, 50u + v);
    ASSERT_NE(sc, nullptr);
    EXPECT_TRUE(sc->IsCloud());
    EXPECT_EQ(sc->halfExtent[1], 2);
    EXPECT_EQ(sc->GetRadiusSq(), 9);
    EXPECT_EQ(sc->particleCount, 12u);
    EXPECT_EQ(sc->concentration, 0.5f);
    EXPECT_EQ(sc->size, 3);
    EXPECT_EQ(sc->sizeFalloff, 0.1f);
    EXPECT_EQ(sc->brightness, 0.9f);
    EXPECT_EQ(sc->brightnessFalloff, 0.2f);
    EXPECT_FALSE(sc->skipInGlowPass);  // the opposite sense of the sprite's byte
    EXPECT_EQ(sc->blendMode, v > 1 ? 1 : 0);
    EXPECT_EQ(sc->GetControlField("Size"), &sc->size);
  }
  // The last chunk read for a node is its sprite.
  EXPECT_EQ(Object<Group>(l, 6)->sprite, Object<Sprite>(l, 42));
  EXPECT_EQ(Object<Group>(l, 7)->sprite, Object<Sprite>(l, 52));

  auto vc = Controllers<VertexController>();
  // Two animation chunks were written but one controller is expected, because the one for the
  // single-frame buffer has nothing to blend.
  ASSERT_EQ(vc.size(), 1u);
  EXPECT_EQ(vc[0]->buffer, mvb);
  EXPECT_EQ(vc[0]->loopLength, 100u);
  EXPECT_EQ(vc[0]->start, 10u);
  EXPECT_EQ(vc[0]->end, 90u);
  EXPECT_TRUE(vc[0]->looping);
}

// New-format tracks store each key's time as a delta from the key before it. The test covers both
// sizes of delta and the way rounding builds up when the deltas are scaled.
TEST_F(SceneLoad, NewFormatTracksDeltasAndTimeMapping) {
  SceneWriter w;
  w.Group(1, 0, Node("n"));
  PRSTrackRecord t;
  t.node = 0;
  t.flags = 1;  // position only: rotation and scale keep the node's own
  // The values sit around the limit of the short form. A delta up to 254 takes one byte; from 255
  // on, a byte of 255 announces a four-byte delta, so 255 itself already needs the long form.
  for (uint32_t d : {254u, 255u, 300u}) {
    PRSKeyRecord k;
    k.delta = d;
    k.position[0] = float(d);
    t.keys.push_back(k);
  }
  w.PRSTrack(2, t);
  FloatTrackRecord f;
  f.object = 0;
  f.field = "VISTRACK";
  f.keys = {{1, 0.1f}, {1, 0.2f}, {1, 0.3f}};
  w.FloatTrack(2, f);
  // Both tracks start from the integer part of the offset and truncate at every key.
  struct Case {
    float offset, scale;
    float prsTimes[3], floatTimes[3];
  };
  // Truncation happens at each key and the truncated time is the base for the next. In the last
  // row 250.7 becomes 250, 250 + 381 = 631, 631 + 382.5 gives 1013, and 1013 + 450 = 1463. The
  // float deltas of 1 scale to 1.5, so 251.5, 252.5 and 253.5 become 251, 252 and 253; adding
  // without truncation would drift to 254.5.
  const Case cases[] = {
      {0, 1.5f, {381, 763, 1213}, {1, 2, 3}},  // 254 * 1.5; trunc(382.5 + 381); 450 + 763
      {250, 1, {504, 759, 1059}, {251, 252, 253}},
      {250.7f, 1.5f, {631, 1013, 1463}, {251, 252, 253}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    VXMSceneLoader* l = LoadBytes(w, c.offset, c.scale, false);
    auto prs = Controllers<KeyframePRSController>();
    ASSERT_EQ(prs.size(), 1u);
    ASSERT_EQ(prs[0]->keys.size(), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(prs[0]->keys[i].time, c.prsTimes[i]) << i;
    EXPECT_EQ(prs[0]->keys[2].value.position[0], 300);
    // The track carries positions only, so its keys take the scale from the node, which Node set
    // to 4. A key with a default scale would resize the node as soon as the track played.
    EXPECT_EQ(prs[0]->keys[2].value.scale[2], 4);
    EXPECT_FALSE(prs[0]->looping);
    EXPECT_EQ(prs[0]->target, Object<Group>(l, 0));
    auto fl = Controllers<KeyframeFloatController>();
    ASSERT_EQ(fl.size(), 1u);
    ASSERT_EQ(fl[0]->keys.size(), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(fl[0]->keys[i].time, c.floatTimes[i]) << i;
    EXPECT_EQ(fl[0]->keys[2].value, 0.3f);
    EXPECT_EQ(fl[0]->field, &Object<Group>(l, 0)->visibility);
    delete scene;
    scene = new SceneGraph(device);
  }
}

// Old-format tracks store values without times. The values are spread evenly from C to D, and A
// and B are the ends of the whole track: where A differs from C the first value is repeated at A,
// and where B differs from D the last value is repeated at B.
TEST_F(SceneLoad, OldFormatTracksAddTheirEndKeys) {
  struct Case {
    uint32_t a, b, c, d;
    std::vector<float> values;
    std::vector<float> times;  // expected key times after sorting
    std::vector<float> got;    // expected key values
  };
  // In the first row the step is (900 - 100) / 2 = 400, giving keys at 100, 500 and 900, plus 1 at
  // time 0 and 3 at time 1000. In the second row the ends coincide, so nothing is added. In the
  // last row the step is (4 - 10) / 2 = -3, so the values 1, 2, 3 land on 10, 7 and 4 and come out
  // reversed after sorting, behind the two end keys at 0.
  const Case cases[] = {
      {0, 1000, 100, 900, {1, 2, 3}, {0, 100, 500, 900, 1000}, {1, 1, 2, 3, 3}},
      {100, 900, 100, 900, {1, 2, 3}, {100, 500, 900}, {1, 2, 3}},
      {0, 10, 5, 5, {4}, {0, 5, 10}, {4, 4, 4}},       // one key: step 0
      {0, 10, 0, 0, {}, {10}, {-99}},                  // no key: the field's value
      // D < C: the keys step backwards from C to D, in whole steps.
      {0, 0, 10, 4, {1, 2}, {0, 0, 4, 10}, {1, 2, 2, 1}},
      {0, 0, 10, 4, {1, 2, 3}, {0, 0, 4, 7, 10}, {1, 3, 3, 2, 1}},
  };
  for (const Case& c : cases) {
    SceneWriter w;
    w.Group(1, 0, Node("n"));
    FloatTrackRecord f;
    f.object = 0;
    f.field = "VISTRACK";
    f.start = c.a;
    f.end = c.b;
    f.first = c.c;
    f.last = c.d;
    // The 0 is a filler for the delta, which the old format does not store.
    for (float v : c.values) f.keys.push_back({0, v});
    w.FloatTrack(1, f);
    PRSTrackRecord t;
    t.flags = 1;
    t.start = c.a;
    t.end = c.b;
    t.first = c.c;
    t.last = c.d;
    for (float v : c.values) {
      PRSKeyRecord k;
      k.position[0] = v;
      t.keys.push_back(k);
    }
    // Version 0 is read with the same old layout as version 1, which the hand-written file further
    // down uses.
    w.PRSTrack(0, t);
    VXMSceneLoader* l = LoadBytes(w);
    Object<Group>(l, 0)->visibility = -99;  // not read: the key values were taken at load
    auto fl = Controllers<KeyframeFloatController>();
    auto prs = Controllers<KeyframePRSController>();
    ASSERT_EQ(fl.size(), 1u);
    ASSERT_EQ(prs.size(), 1u);
    std::vector<float> times, values, prsValues;
    for (const FloatKey& k : fl[0]->keys) {
      times.push_back(k.time);
      values.push_back(k.value);
    }
    for (const PRSKey& k : prs[0]->keys) prsValues.push_back(k.value.position[0]);
    std::vector<float> expectedValues = c.got;
    std::vector<float> expectedPrs = c.got;
    // With no stored values the single end key is filled from the target itself. The -99 in the
    // table is a placeholder, because the float track and the PRS track take their value from
    // different places.
    if (c.values.empty()) {
      expectedValues = {1.0f};  // the visibility when the track was read
      expectedPrs = {1.0f};     // the node's own position
    }
    EXPECT_EQ(times, c.times) << c.a << " " << c.b << " " << c.c << " " << c.d;
    EXPECT_EQ(values, expectedValues);
    EXPECT_EQ(prsValues, expectedPrs);
    delete scene;
    scene = new SceneGraph(device);
  }
}

TEST_F(SceneLoad, MapTimeOffsetsScalesAndWraps) {
  VXMSceneLoader& l = *new VXMSceneLoader(scene->NextId(), scene);  // owned by the scene
  struct Case {
    float offset, scale;
    uint32_t in;
    int64_t out;
  };
  // Mapped times stay signed: a time before the scene's start is below 0.
  const Case cases[] = {{0, 1, 1000, 1000},        {1000, 2, 500, 2000},
                        {-1000, 1, 10, -990},      {-0.5f, 1, 0, 0},
                        {-500, 0.5f, 3, -498},     {0, 0.5f, 3, 1},
                        {0, 1, 0xFFFFFFFFu, 4294967296}, {0, NAN, 5, 0},
                        {-1e30f, 1, 0, -(int64_t(1) << 61)}, {1e30f, 1, 0, int64_t(1) << 61}};
  for (const Case& c : cases) {
    l.timeOffset = c.offset;
    l.timeScale = c.scale;
    EXPECT_EQ(l.MapTime(c.in), c.out) << c.offset << " " << c.scale << " " << c.in;
  }
}

// A top-level file whose nodes pull in the same sub-scene twice, once with its own time mapping
// and once with the defaults. Both files use file id 0 for their first node, so any sharing of ids
// between loaders would attach tracks or parents to the wrong objects.
TEST_F(SceneLoad, SubScenesRootSkyboxAndIdsPerFile) {
  ScratchDir dir;
  SceneWriter sub;
  sub.Group(1, 0, Node("inner"));  // file id 0 again: another object
  CameraRecord cr;
  cr.node = Node("subcam", 0);
  cr.switchTimes = {0, 1000, 2000};
  cr.loopLength = 3000;
  sub.Camera(2, 1, cr);
  FloatTrackRecord f;
  f.object = 0;
  f.field = "VISTRACK";
  f.keys = {{10, 0}, {10, 1}};
  sub.FloatTrack(2, f);
  ASSERT_TRUE(sub.Save(dir / "sub.vxm"));

  SceneWriter top;
  NodeRecord holder = Node("holder");
  // The word "loader" in a node's properties makes it load the named file as a sub-scene, with the
  // anim keys as time mapping and "looping" for its controllers.
  holder.properties = "loader\nfilename = " + (dir / "sub.vxm") +
                      "\nanimoffset = 500\nanimscale = 2\nlooping = 0";
  top.Group(1, 0, holder);
  NodeRecord sky = Node("sky");
  sky.properties = "skybox";
  top.Group(1, 1, sky);
  NodeRecord again = Node("again", 0);  // the same file from a second node: legal
  again.properties = "loader\nfilename=" + (dir / "sub.vxm");
  top.Group(1, 2, again);
  FloatTrackRecord tf;
  tf.object = 0;
  tf.field = "VISTRACK";
  tf.keys = {{10, 0}, {10, 1}};
  top.FloatTrack(2, tf);
  VXMSceneLoader* l = scenetest::LoadWritten(scene, top, dir / "top.vxm");
  EXPECT_TRUE(scene->loaded);

  Group* holderNode = Object<Group>(l, 0);
  ASSERT_NE(holderNode, nullptr);
  EXPECT_EQ(scene->skybox, Object<Group>(l, 1));
  EXPECT_EQ(scene->skybox->parent.id, -1);
  // The third node does not compete for the root either, since it has a parent.
  EXPECT_EQ(scene->root, holderNode);  // a later sky box does not take the root
  // Each sub-scene loader has its own ids; its parentless nodes hang under the loading node.
  std::vector<VXMSceneLoader*> loaders;
  for (Base* b : scene->objects)
    if (auto* x = dynamic_cast<VXMSceneLoader*>(b)) loaders.push_back(x);
  // One loader for the top-level file and one for each loading node. They are listed in
  // registration order, so index 1 belongs to "holder" and index 2 to "again".
  ASSERT_EQ(loaders.size(), 3u);
  Group* inner1 = Object<Group>(loaders[1], 0);
  Group* inner2 = Object<Group>(loaders[2], 0);
  ASSERT_NE(inner1, nullptr);
  ASSERT_NE(inner2, nullptr);
  EXPECT_NE(inner1, holderNode);
  EXPECT_NE(inner1, inner2);
  EXPECT_EQ(inner1->parent.id, holderNode->id);
  // The sub-scene's node was written with parent -1 both times; the parent comes from the node
  // that did the loading, so the two copies hang in different places.
  EXPECT_EQ(inner2->parent.id, Object<Group>(l, 2)->id);
  // Registration order: the sub-scene's objects right after its loader, after the holder.
  EXPECT_EQ(scene->FindObject(holderNode->id + 1), loaders[1]);
  auto cams = Controllers<CameraActivatorController>();
  ASSERT_EQ(cams.size(), 2u);
  EXPECT_EQ(cams[0]->switchTimes, (std::vector<uint32_t>{0, 1000, 2000}));
  // The first sub-scene's mapping applied to its loop length: 3000 x 2 + 500 = 6500. The switch
  // times above stay as written.
  EXPECT_EQ(cams[0]->loopLength, 2 * 3000u + 500);
  EXPECT_FALSE(cams[0]->looping);
  EXPECT_EQ(cams[1]->loopLength, 3000u);  // offset 0, scale 1 from the second node
  EXPECT_FALSE(cams[1]->looping);         // "looping" absent on that node
  auto fl = Controllers<KeyframeFloatController>();
  // Sub-scenes load while their node's chunk is being read, so their tracks are registered before
  // the top-level track, whose chunk comes last in the file. That makes index 2 the top-level one.
  ASSERT_EQ(fl.size(), 3u);
  EXPECT_EQ(fl[0]->keys[0].time, 520);  // 10 * 2 + 500
  EXPECT_EQ(fl[0]->keys[1].time, 540);
  EXPECT_FALSE(fl[0]->looping);
  EXPECT_TRUE(fl[2]->looping);  // the top-level file's own track loops
  EXPECT_EQ(fl[2]->keys[1].time, 20);
}

// The loader does not judge the type byte; the decision falls when the light is enabled. Values on
// both sides of the range 1 to 3 are tried, up to the largest byte.
TEST_F(SceneLoad, LightTypeIsKeptAsReadAndOnlyAKnownOneReachesTheDevice) {
  int index = 0;  // a device light index of its own for each type
  for (uint8_t type : {0, 1, 2, 3, 4, 200, 255}) {
    SceneWriter w;
    LightRecord lr;
    lr.node = Node("light");
    lr.type = type;
    w.Light(1, 0, lr);
    VXMSceneLoader* l = LoadBytes(w);
    Light* light = Object<Light>(l, 0);
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(uint32_t(light->d3dLight.Type), type);
    // A type the device refuses is neither set nor switched on.
    light->Disable();
    testing::internal::CaptureStderr();
    // A refusal is reported on stderr, so the output is captured around this one call and must be
    // empty exactly for the known types.
    light->Enable(index);
    const std::string err = testing::internal::GetCapturedStderr();
    const bool known = type >= 1 && type <= 3;
    // Starts as FALSE so that a query that fails for an index without a light counts as off. Since
    // no index is reused, a light set for an earlier type cannot make the checks below pass or
    // fail by accident.
    BOOL on = FALSE;
    device->GetLightEnable(DWORD(index), &on);
    EXPECT_EQ(on != FALSE, known) << int(type);
    D3DLIGHT9 set{};
    EXPECT_EQ(device->GetLight(DWORD(index), &set) == D3D_OK, known) << int(type);
    EXPECT_EQ(err.empty(), known) << err;
    ++index;
  }
}

// Covers all controller kinds a sub-scene can bring in. Mapped times have to stay signed the whole
// way, because a -500 turned into an unsigned number would lie far in the future and the tracks
// would hold their first key.
TEST_F(SceneLoad, NegativeAnimOffsetPlaysBeforeTheSceneStarts) {
  // A sub-scene with "animoffset" -500 whose tracks have keys at 0 and 1000 (both formats)
  // plays them at -500 and 500: at scene time 0 every track is half way.
  ScratchDir dir;
  SceneWriter sub;
  sub.Group(1, 0, Node("inner"));
  FloatTrackRecord oldTrack;
  oldTrack.object = 0;
  oldTrack.field = "VISTRACK";
  oldTrack.start = oldTrack.first = 0;
  oldTrack.end = oldTrack.last = 1000;
  oldTrack.keys = {{0, 0.0f}, {0, 1.0f}};
  sub.FloatTrack(1, oldTrack);
  PRSTrackRecord prs;
  prs.flags = 1;
  prs.keys.resize(2);
  prs.keys[1].delta = 1000;
  prs.keys[1].position[0] = 10;
  prs.keys[0].position[0] = 0;
  sub.PRSTrack(2, prs);
  CameraRecord cr;
  cr.node = Node("subcam", 0);
  cr.switchTimes = {100};
  cr.loopLength = 300;  // ends before the scene starts: -200
  sub.Camera(2, 1, cr);
  VertexBufferRecord vb;
  vb.vertexCount = 1;
  vb.positions = {{0, 0, 0}, {1, 1, 1}};
  sub.VertexBuffer(1, 2, vb);
  // After mapping, the loop length is 400 - 500 = -100, the start is -500 and the end is 500. The
  // length ends up negative while the frames still span scene time 0.
  sub.VertexAnim(1, {2, 0, 400, 0, 1000});
  ASSERT_TRUE(sub.Save(dir / "sub.vxm"));

  SceneWriter top;
  NodeRecord holder = Node("holder");
  holder.properties = "loader\nfilename = " + (dir / "sub.vxm") + "\nanimoffset = -500\nlooping = 1";
  top.Group(1, 0, holder);
  scenetest::LoadWritten(scene, top, dir / "top.vxm");

  auto fl = Controllers<KeyframeFloatController>();
  ASSERT_EQ(fl.size(), 1u);
  std::vector<float> times;
  for (const FloatKey& k : fl[0]->keys) times.push_back(k.time);
  EXPECT_EQ(times, (std::vector<float>{-500, 500}));
  auto pc = Controllers<KeyframePRSController>();
  ASSERT_EQ(pc.size(), 1u);
  ASSERT_EQ(pc[0]->keys.size(), 2u);
  EXPECT_EQ(pc[0]->keys[0].time, -500);
  EXPECT_EQ(pc[0]->keys[1].time, 500);
  auto cams = Controllers<CameraActivatorController>();
  ASSERT_EQ(cams.size(), 1u);
  EXPECT_EQ(cams[0]->loopLength, -200);
  auto vc = Controllers<VertexController>();
  ASSERT_EQ(vc.size(), 1u);
  EXPECT_EQ(vc[0]->loopLength, -100);
  EXPECT_EQ(vc[0]->start, -500);
  EXPECT_EQ(vc[0]->end, 500);

  // Time 0 is 500 of the 1000 units between -500 and 500, so each track is at one half: visibility
  // 0.5, position 5 of 10, and the vertex half way from 0 to 1.
  scene->Update(0);
  EXPECT_FLOAT_EQ(*fl[0]->field, 0.5f);
  EXPECT_FLOAT_EQ(pc[0]->target->prs.position[0], 5.0f);
  EXPECT_FLOAT_EQ(vc[0]->buffer->vertices[0].position[0], 0.5f);
}

TEST_F(SceneLoad, SkyBoxTakesTheRootOnlyWhileThereIsNoOther) {
  struct Case {
    const char* what;
    std::vector<const char*> nodes;  // parentless nodes in file order; "sky..." are sky boxes
    const char* root;
    const char* skybox;
  };
  // Among ordinary parentless nodes the last one read becomes the root. A sky box takes the root
  // only if none is set and gives it up to the next ordinary node, so file order does not matter
  // between the two. The sky box slot goes to the last sky box, which is why two of them alone
  // split the roles: the first stays root, the second is the sky box.
  const Case cases[] = {
      {"root then sky box", {"scene", "sky"}, "scene", "sky"},
      {"sky box then root", {"sky", "scene"}, "scene", "sky"},
      {"sky box alone", {"sky"}, "sky", "sky"},
      {"two ordinary nodes", {"a", "b"}, "b", nullptr},
      {"two sky boxes then a node", {"sky1", "sky2", "scene"}, "scene", "sky2"},
      {"two sky boxes", {"sky1", "sky2"}, "sky1", "sky2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SceneWriter w;
    uint32_t id = 0;
    for (const char* name : c.nodes) {
      NodeRecord n = Node(name);
      // Searching backwards from position 0 can match at the very start only, so this is a prefix
      // test.
      if (std::string(name).rfind("sky", 0) == 0) n.properties = "skybox";
      w.Group(1, id++, n);
    }
    LoadBytes(w);
    ASSERT_NE(scene->root, nullptr);
    EXPECT_STREQ(static_cast<const char*>(scene->root->name), c.root);
    if (c.skybox) {
      ASSERT_NE(scene->skybox, nullptr);
      EXPECT_STREQ(static_cast<const char*>(scene->skybox->name), c.skybox);
      EXPECT_EQ(scene->skybox->parent.id, -1);
    } else {
      EXPECT_EQ(scene->skybox, nullptr);
    }
    delete scene;
    scene = new SceneGraph(device);
  }
}

// A texture cache that records what it is asked to create and answers with a 1x1 texture.
class RecordingCache : public StateCache {
 public:
  explicit RecordingCache(IDirect3DDevice9* d) : StateCache(d) {}
  // The requests in order, each with its compress flag. The tests compare the whole list, so a
  // missing, repeated or reordered request fails as well as a wrong flag.
  std::vector<std::pair<std::string, bool>> asked;

 protected:
  // Replaces the step that would read an image, so the named files need not exist. A real texture
  // is returned because the tests check that the loaded object holds one; it stays null if the
  // device fails to create it, and the caller takes over its reference.
  IDirect3DTexture9* CreateTexture(const std::string& name, bool compress) override {
    asked.emplace_back(name, compress);
    IDirect3DTexture9* t = nullptr;
    device->CreateTexture(1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr);
    return t;
  }
};

TEST_F(SceneLoad, TexturesFrameListsAndNormalMaps) {
  ScratchDir dir;
  RecordingCache* cache = new RecordingCache(device);
  // The scene's own cache is deleted first, since replacing the pointer would leak it. The test
  // does not delete the new one. The swap has to come before the load, or the requests would go to
  // the old cache.
  delete scene->stateCache;
  scene->stateCache = cache;
  {
    // A frame list sits beside the texture under the same base name with the extension .seq. The
    // texture chunk names anim.png, and finding anim.seq makes the loader build an animated
    // texture.
    FILE* f = std::fopen((dir / "anim.seq").c_str(), "wb");
    const std::string text = "images = 2\ni0 = " + (dir / "frame.png") + "\ni1 = " +
                             (dir / "plain.png") + "\n";
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  ASSERT_EQ(mkdir((dir / "dir.seq").c_str(), 0700), 0);  // a directory is no frame list
  SceneWriter w;
  MaterialRecord m;
  m.normalMap = 5;
  // The material has to come before the textures. The loader learns from it that id 5 is a normal
  // map, and by the time the texture chunk is read the choice about compression is made.
  w.Material(3, 9, m);
  w.Texture(1, 1, dir / "plain.png");
  w.Texture(1, 2, dir / "anim.png");
  w.Texture(1, 3, dir / "dir.png");
  w.Texture(1, 5, dir / "nrm.png");
  VXMSceneLoader* l = LoadBytes(w, 100, 2);
  Texture* plain = Object<Texture>(l, 1);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(dynamic_cast<AnimatedTexture*>(plain), nullptr);
  EXPECT_EQ(plain->fileName, dir / "plain.png");
  EXPECT_NE(plain->texture, nullptr);
  AnimatedTexture* anim = Object<AnimatedTexture>(l, 2);
  ASSERT_NE(anim, nullptr);
  EXPECT_EQ(anim->frames.size(), 2u);
  // The object keeps the name from the file, although anim.png itself is never requested; its
  // frames are.
  EXPECT_EQ(anim->fileName, dir / "anim.png");
  Texture* d = Object<Texture>(l, 3);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(dynamic_cast<AnimatedTexture*>(d), nullptr);
  // Only the normal map that a material named earlier loads uncompressed; frames compress.
  const std::vector<std::pair<std::string, bool>> expected = {
      {dir / "plain.png", true}, {dir / "frame.png", true}, {dir / "dir.png", true},
      {dir / "nrm.png", false}};
  EXPECT_EQ(cache->asked, expected);
}

// Scene bytes laid out field by field from the format, without the scene writer: a chunk's
// size is the length of what its fields put down.
class HandChunks {
 public:
  // Writes the 12-byte chunk header with a size of 0 and remembers where the size sits. Each Begin
  // needs its End before the next one: there is one remembered position, so chunks cannot be
  // nested.
  void Begin(uint16_t type, uint16_t version, uint32_t id) {
    U16(type);
    U16(version);
    U32(id);
    sizeAt_ = bytes.size();
    U32(0);
  }
  // Fills in the size, which counts the payload after the size field and not the header. For the
  // ambient chunk that opens the file below, sizeAt_ is 8 and 16 bytes are written, so the size is
  // 16 - 8 - 4 = 4.
  void End() {
    const uint32_t size = uint32_t(bytes.size() - sizeAt_ - 4);
    for (int i = 0; i < 4; ++i) bytes[sizeAt_ + i] = uint8_t(size >> (8 * i));
  }
  void U8(uint8_t v) { bytes.push_back(v); }
  // Bytes go out lowest first by shifting, so the layout does not depend on the byte order of the
  // machine running the test.
  void U16(uint16_t v) { for (int i = 0; i < 2; ++i) U8(uint8_t(v >> (8 * i))); }
  void U32(uint32_t v) { for (int i = 0; i < 4; ++i) U8(uint8_t(v >> (8 * i))); }
  // Copies the bit pattern of the float; a cast to an integer would convert the value instead.
  void F(float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    U32(v);
  }
  void Fs(std::initializer_list<float> fs) { for (float f : fs) F(f); }
  // A 16-bit length followed by the characters, with no terminating zero. Text longer than 65535
  // characters would get a wrong length.
  void Str(const std::string& text) {
    U16(uint16_t(text.size()));
    bytes.insert(bytes.end(), text.begin(), text.end());
  }
  // parent, name, position, rotation, scale, properties, two flag bytes
  void Node(int32_t parent, const std::string& name, float x) {
    U32(uint32_t(parent));
    Str(name);
    // The position is (x, 0, 0), the rotation (0, 0, 0, 1), meaning none, and the scale 1 on each
    // axis. A distinct x per node lets the test recognise it afterwards.
    Fs({x, 0, 0, 0, 0, 0, 1, 1, 1, 1});
    Str("");
    U8(0);
    U8(0);
  }
  std::vector<uint8_t> bytes;

 private:
  size_t sizeAt_ = 0;
};

// One file of every chunk type in every version, each chunk's fields as the format lays them
// out, and what the loader builds of them.
TEST_F(SceneLoad, ReadsAFileWrittenByHand) {
  RecordingCache* cache = new RecordingCache(device);
  delete scene->stateCache;
  scene->stateCache = cache;
  const uint32_t kNoId = 0xFFFFFFFF;
  HandChunks h;
  h.Begin(1, 1, 0);  // ambient
  h.U32(0x80FF4000);
  h.End();
  h.Begin(2, 1, 10);  // group 1: no visibility, no mesh
  h.Node(-1, "root", 1);
  h.End();
  h.Begin(2, 2, 11);  // group 2: visibility
  h.Node(10, "g2", 2);
  h.F(0.25f);
  h.End();
  h.Begin(2, 3, 12);  // group 3: visibility (clamped), mesh
  h.Node(10, "g3", 3);
  h.F(2.0f);
  // Mesh 30 is defined further down. References may point forward, because the loader maps an id
  // when it is first mentioned.
  h.U32(30);
  h.End();
  h.Begin(4, 1, 20);  // camera 1: clip planes only; near 0 becomes far x 0.00001
  h.Node(10, "c1", 4);
  h.Fs({0.5f, 0.0f, 500.0f});
  h.End();
  h.Begin(4, 2, 21);  // camera 2: switch times, an ignored time, the loop length
  h.Node(10, "c2", 5);
  h.Fs({0.6f, 1.0f, 100.0f});
  h.U32(2);
  // The times are out of order on purpose and are expected back as 0, 1000. The 7 that follows is
  // read and dropped, and 4000 is the loop length.
  h.U32(1000);
  h.U32(0);
  h.U32(7);
  h.U32(4000);
  h.End();
  h.Begin(4, 3, 22);  // camera 3: visibility; no switch times, so it ends after the count
  h.Node(10, "c3", 6);
  h.F(0.5f);
  h.Fs({0.7f, 2.0f, 200.0f});
  // With a count of 0 neither the dropped time nor the loop length is stored. A loader that read
  // them anyway would run past the fields of this camera, and in version 4 would swallow the fog
  // fields.
  h.U32(0);
  h.End();
  h.Begin(4, 4, 23);  // camera 4: fog right after a count of 0
  h.Node(10, "c4", 7);
  h.F(1.0f);
  h.Fs({0.8f, 3.0f, 300.0f});
  h.U32(0);
  h.U8(1);
  h.U32(0xFF0000FF);
  h.End();
  h.Begin(4, 5, 24);  // camera 5: visibility, mesh, one switch time, fog off
  h.Node(10, "c5", 8);
  h.F(1.0f);
  h.U32(30);
  h.Fs({0.9f, 4.0f, 400.0f});
  h.U32(1);
  h.U32(500);
  h.U32(9);
  h.U32(2000);
  h.U8(0);
  h.U32(0x00FFFFFF);
  h.End();
  for (uint16_t v = 1; v <= 3; ++v) {  // lights: visibility from 2, mesh from 3
    h.Begin(5, v, 39 + v);
    h.Node(10, "l" + std::to_string(v), 10.0f + v);
    if (v > 1) h.F(0.75f);
    if (v > 2) h.U32(30);
    h.U8(uint8_t(v));        // point, spot, directional
    h.U32(0xFF804020);       // colour
    h.F(2.0f);               // intensity
    h.Fs({5.0f, 6.0f, 7.0f});  // attenuations
    h.F(50.0f);              // range
    h.Fs({30.0f, 45.0f});    // hot spot, falloff
    h.U8(1);                 // casts shadow
    h.U32(0x40000080);       // shadow colour
    h.End();
  }
  h.Begin(6, 1, 31);  // vertex buffer: one frame, every attribute (the value 2 changes nothing)
  h.U32(1);
  h.U32(31);
  h.U16(0);
  h.U32(2);
  // Attributes are interleaved: everything for one vertex comes before the next vertex. The values
  // that depend on v let the test tell the second vertex from the first.
  for (int v = 0; v < 2; ++v) {
    h.Fs({float(v), 1, 2});     // position
    h.Fs({0, 0, 1});            // normal
    h.Fs({0.25f, 0.5f});        // uv0
    h.Fs({0.75f, float(v)});    // uv1
    h.U32(uint32_t(v + 4));     // smoothing
  }
  h.End();
  h.Begin(6, 1, 33);  // vertex buffer: two frames of positions only
  h.U32(2);
  h.U32(0);
  h.U16(0);
  h.U32(1);
  h.Fs({1, 1, 1});
  h.Fs({2, 2, 2});
  h.End();
  h.Begin(7, 1, 32);  // index buffer: 16 bits kept of each index
  h.U32(3);
  h.U32(0);
  h.U32(1);
  // One more than 65536, so keeping the low 16 bits gives 1. The expected indices are 0, 1, 1.
  h.U32(0x10001);
  h.End();
  h.Begin(3, 1, 30);  // mesh: owner, name, buffers, one sub-mesh
  h.U32(12);
  h.Str("m");
  h.U32(31);
  h.U32(32);
  h.U16(1);
  h.U32(0);
  h.U32(50);
  h.U32(0);
  h.U32(3);
  h.U8(0);
  h.End();
  for (uint16_t v = 1; v <= 3; ++v) {  // materials: a detail map from 2, a normal map from 3
    h.Begin(8, v, 49 + v);
    h.U32(0xFF102030);  // colour
    h.U32(0xFF405060);  // specular
    h.U32(0xFF708090);  // ambient
    h.U32(0xFF800000);  // emissive: its red is the self-illumination
    h.F(99.0f);         // ignored
    h.F(0.5f);          // specular level
    h.U8(1);            // blend mode
    h.F(0.75f);         // opacity
    h.U32(60);          // diffuse
    h.U32(kNoId);       // environment
    h.U32(61);          // light map
    h.U32(kNoId);       // specular map
    if (v > 1) h.U32(60);  // detail
    if (v > 2) h.U32(61);  // normal map
    h.End();
  }
  ScratchDir dir;
  h.Begin(9, 1, 60);
  h.Str(dir / "t.png");
  h.End();
  h.Begin(9, 1, 61);  // named as a normal map by an earlier material: loads uncompressed
  h.Str(dir / "n.png");
  h.End();
  h.Begin(10, 2, 0);  // PRS track, new form: the second delta in five bytes
  h.U32(11);
  // Flags 7 mean that each key stores position, rotation and scale, hence the ten floats after
  // each delta; flags 1, used by the old-form track below, mean positions only.
  h.U32(7);
  h.U32(2);
  h.U8(10);
  h.Fs({1, 2, 3, 0, 0, 0, 1, 2, 2, 2});
  // The marker byte 255 is not itself added to the time: the second key is at 10 + 300 = 310.
  h.U8(255);
  h.U32(300);
  h.Fs({4, 5, 6, 0, 1, 0, 0, 3, 3, 3});
  h.End();
  h.Begin(10, 1, 0);  // PRS track, old form: A 0, B 1000, C 100, D 900, positions of 3 keys
  h.U32(12);
  h.U32(0);
  h.U32(1000);
  h.U32(100);
  h.U32(900);
  h.U32(1);
  h.U32(3);
  h.Fs({10, 0, 0, 20, 0, 0, 30, 0, 0});
  h.End();
  h.Begin(11, 1, 0);  // vertex animation: ignored, loop length, start, end
  h.U32(33);
  h.U32(5);
  h.U32(3000);
  h.U32(100);
  h.U32(200);
  h.End();
  h.Begin(12, 2, 0);  // float track, new form
  h.U32(11);
  h.Str("VISTRACK");
  h.U32(2);
  h.U8(254);
  h.F(0.1f);
  // Here the four-byte value is also 255, the smallest that needs the long form. The key times are
  // 254 and 254 + 255 = 509.
  h.U8(255);
  h.U32(255);
  h.F(0.9f);
  h.End();
  h.Begin(12, 1, 0);  // float track, old form: A = C = 0, B = D = 10, two values
  h.U32(20);
  h.Str("FOVTRACK");
  h.U32(0);
  h.U32(10);
  h.U32(0);
  h.U32(10);
  h.U32(2);
  h.Fs({1.0f, 2.0f});
  h.End();
  h.Begin(13, 1, 70);  // sprite 1: glow flag set leaves it out of the glow pass
  h.U32(11);
  h.U32(60);
  h.F(4.0f);
  h.U8(1);
  h.End();
  h.Begin(13, 2, 71);  // sprite 2: blend mode
  h.U32(12);
  h.U32(60);
  h.F(2.0f);
  h.U8(0);
  h.U8(2);
  h.End();
  h.Begin(14, 1, 72);  // sprite cloud 1: glow flag 0 leaves it out of the glow pass
  h.U32(10);
  h.Fs({2, 4, 6});
  h.U32(5);
  h.Fs({0.5f, 1.5f, 0.1f, 0.9f, 0.2f});  // concentration, size, size falloff, brightness, falloff
  h.U32(60);
  h.U8(0);
  h.End();
  h.Begin(14, 2, 73);  // sprite cloud 2: blend mode
  h.U32(40);
  h.Fs({1, 1, 1});
  h.U32(7);
  h.Fs({0, 1, 0, 1, 0});
  h.U32(kNoId);
  h.U8(1);
  h.U8(1);
  h.End();

  VXMSceneLoader* l = new VXMSceneLoader(scene->NextId(), scene);
  l->Load(h.bytes.data(), uint32_t(h.bytes.size()), -1, 0, 1, true);

  // The loader's factor for turning a colour byte into a float, 1 / 255 to the precision of a
  // float.
  const float k = 0.003921569f;
  EXPECT_FLOAT_EQ(scene->ambient[0], 1.0f);
  EXPECT_FLOAT_EQ(scene->ambient[1], 0x40 * k);
  EXPECT_EQ(scene->ambient[2], 0.0f);
  EXPECT_FLOAT_EQ(scene->ambient[3], 0x80 * k);

  // Nodes: position x as written, parent, visibility and mesh by version.
  struct NodeWant {
    uint32_t id;
    float x, visibility;
    // The x of the light nodes is 10 + version, so 11 to 13. Visibility is 1 where the version
    // lacks it, and the 2.0 written for node 12 is clamped to 1.
    bool parented, mesh;
  } nodes[] = {{10, 1, 1, false, false}, {11, 2, 0.25f, true, false}, {12, 3, 1, true, true},
               {20, 4, 1, true, false},  {21, 5, 1, true, false},     {22, 6, 0.5f, true, false},
               {23, 7, 1, true, false},  {24, 8, 1, true, true},      {40, 11, 1, true, false},
               {41, 12, 0.75f, true, false}, {42, 13, 0.75f, true, true}};
  for (const NodeWant& n : nodes) {
    SCOPED_TRACE(n.id);
    Group* g = Object<Group>(l, n.id);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->prs.position[0], n.x);
    EXPECT_EQ(g->prs.scale[2], 1.0f);
    EXPECT_EQ(g->visibility, n.visibility);
    EXPECT_EQ(g->parent.id, n.parented ? l->idMap.at(10) : -1);
    EXPECT_EQ(g->mesh.id, n.mesh ? l->idMap.at(30) : -1);
  }
  EXPECT_EQ(scene->root, Object<Group>(l, 10));
  EXPECT_EQ(std::string(Object<Group>(l, 11)->name), "g2");

  struct CameraWant {
    uint32_t id;
    float fov, nearClip, farClip;
    bool fog;
    uint32_t switches;
  } cameras[] = {{20, 0.5f, 500.0f * 0.00001f, 500, false, 0}, {21, 0.6f, 1, 100, false, 2},
                 {22, 0.7f, 2, 200, false, 0},                 {23, 0.8f, 3, 300, true, 0},
                 {24, 0.9f, 4, 400, false, 1}};
  for (const CameraWant& c : cameras) {
    SCOPED_TRACE(c.id);
    Camera* cam = Object<Camera>(l, c.id);
    ASSERT_NE(cam, nullptr);
    EXPECT_EQ(cam->fov, c.fov);
    EXPECT_FLOAT_EQ(cam->nearClip, c.nearClip);
    EXPECT_EQ(cam->farClip, c.farClip);
    EXPECT_EQ(cam->fogEnabled, c.fog);
  }
  Camera* fogged = Object<Camera>(l, 23);
  EXPECT_EQ(fogged->fogColor[0], 0.0f);
  EXPECT_FLOAT_EQ(fogged->fogColor[2], 1.0f);
  EXPECT_FLOAT_EQ(fogged->fogColor[3], 1.0f);
  auto switches = Controllers<CameraActivatorController>();
  // Cameras 21 and 24 are the two with switch times. The load ran with offset 0 and scale 1, so
  // the loop lengths come back unchanged.
  ASSERT_EQ(switches.size(), 2u);
  EXPECT_EQ(switches[0]->camera, Object<Camera>(l, 21));
  EXPECT_EQ(switches[0]->switchTimes, (std::vector<uint32_t>{0, 1000}));
  EXPECT_EQ(switches[0]->loopLength, 4000u);
  EXPECT_EQ(switches[1]->camera, Object<Camera>(l, 24));
  EXPECT_EQ(switches[1]->switchTimes, (std::vector<uint32_t>{500}));
  EXPECT_EQ(switches[1]->loopLength, 2000u);

  for (uint32_t v = 1; v <= 3; ++v) {
    SCOPED_TRACE(v);
    Light* light = Object<Light>(l, 39 + v);
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(light->d3dLight.Type, D3DLIGHTTYPE(v));
    EXPECT_FLOAT_EQ(light->color[0], 0x80 * k);
    EXPECT_FLOAT_EQ(light->color[2], 0x20 * k);
    EXPECT_FLOAT_EQ(light->color[3], 1.0f);
    EXPECT_EQ(light->intensity, 2.0f);
    EXPECT_EQ(light->d3dLight.Attenuation1, 6.0f);
    EXPECT_EQ(light->d3dLight.Range, 50.0f);
    EXPECT_EQ(light->hotspotDeg, 30.0f);
    EXPECT_EQ(light->falloffDeg, 45.0f);
    EXPECT_FLOAT_EQ(light->shadowColor[2], 0x80 * k);
    EXPECT_FLOAT_EQ(light->shadowColor[3], 0x40 * k);
  }

  VertexBuffer* vb = Object<VertexBuffer>(l, 31);
  ASSERT_NE(vb, nullptr);
  EXPECT_EQ(dynamic_cast<MultiVertexBuffer*>(vb), nullptr);
  ASSERT_EQ(vb->vertexCount, 2u);
  EXPECT_EQ(vb->vertices[1].position[0], 1.0f);
  EXPECT_EQ(vb->vertices[1].position[2], 2.0f);
  EXPECT_EQ(vb->vertices[1].uv0[1], 0.5f);
  EXPECT_EQ(vb->vertices[1].uv1[0], 0.75f);
  EXPECT_EQ(vb->vertices[1].uv1[1], 1.0f);
  EXPECT_EQ(vb->vertexInfo[1].smoothing, 5u);
  auto* morph = Object<MultiVertexBuffer>(l, 33);
  ASSERT_NE(morph, nullptr);
  ASSERT_EQ(morph->frames.size(), 2u);
  EXPECT_EQ(morph->frames[1], (std::vector<float>{2, 2, 2}));
  EXPECT_EQ(morph->vertices[0].position[1], 1.0f);
  IndexBuffer* ib = Object<IndexBuffer>(l, 32);
  ASSERT_NE(ib, nullptr);
  EXPECT_EQ(ib->indices, (std::vector<uint16_t>{0, 1, 1}));
  EXPECT_EQ(ib->triangleCount, 1u);
  Mesh* mesh = Object<Mesh>(l, 30);
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(mesh->vertexBuffer.id, l->idMap.at(31));
  EXPECT_EQ(mesh->indexBuffer.id, l->idMap.at(32));
  ASSERT_EQ(mesh->subMeshes.size(), 1u);
  EXPECT_EQ(mesh->subMeshes[0]->indexCount, 3u);
  EXPECT_EQ(mesh->subMeshes[0]->material.id, l->idMap.at(50));

  for (uint32_t v = 1; v <= 3; ++v) {
    SCOPED_TRACE(v);
    Material* m = Object<Material>(l, 49 + v);
    ASSERT_NE(m, nullptr);
    EXPECT_FLOAT_EQ(m->color[0], 0x10 * k);
    EXPECT_FLOAT_EQ(m->specularColor[1], 0x50 * k);
    EXPECT_FLOAT_EQ(m->ambientColor[2], 0x90 * k);
    EXPECT_FLOAT_EQ(m->selfIllumination, 0x80 * k);
    EXPECT_EQ(m->specularLevel, 0.5f);
    EXPECT_EQ(m->blendMode, 1);
    EXPECT_EQ(m->opacity, 0.75f);
    EXPECT_EQ(m->diffuseMap.id, l->idMap.at(60));
    EXPECT_EQ(m->lightMap.id, l->idMap.at(61));
    EXPECT_EQ(m->detailMap.id, v > 1 ? l->idMap.at(60) : -1);
    EXPECT_EQ(m->normalMap.id, v > 2 ? l->idMap.at(61) : -1);
  }
  EXPECT_EQ(Object<Texture>(l, 60)->fileName, dir / "t.png");
  // Texture 61 serves as light map and as normal map. Being named as a normal map by one material
  // is enough to load it uncompressed for all of them.
  const std::vector<std::pair<std::string, bool>> asked = {{dir / "t.png", true}, {dir / "n.png", false}};
  EXPECT_EQ(cache->asked, asked);

  auto prs = Controllers<KeyframePRSController>();
  ASSERT_EQ(prs.size(), 2u);
  EXPECT_EQ(prs[0]->target, Object<Group>(l, 11));
  ASSERT_EQ(prs[0]->keys.size(), 2u);
  EXPECT_EQ(prs[0]->keys[0].time, 10.0f);
  EXPECT_EQ(prs[0]->keys[1].time, 310.0f);
  EXPECT_EQ(prs[0]->keys[1].value.position[2], 6.0f);
  EXPECT_EQ(prs[0]->keys[1].value.rotation[1], 1.0f);
  EXPECT_EQ(prs[0]->keys[1].value.scale[0], 3.0f);
  EXPECT_TRUE(prs[0]->looping);
  std::vector<float> times, xs;
  for (const PRSKey& key : prs[1]->keys) {
    times.push_back(key.time);
    xs.push_back(key.value.position[0]);
  }
  // The old-form track spreads its three keys from 100 to 900 in steps of 400 and repeats the
  // first and last values at 0 and 1000.
  EXPECT_EQ(times, (std::vector<float>{0, 100, 500, 900, 1000}));
  EXPECT_EQ(xs, (std::vector<float>{10, 10, 20, 30, 30}));

  auto morphs = Controllers<VertexController>();
  ASSERT_EQ(morphs.size(), 1u);
  EXPECT_EQ(morphs[0]->buffer, morph);
  EXPECT_EQ(morphs[0]->loopLength, 3000u);
  EXPECT_EQ(morphs[0]->start, 100u);
  EXPECT_EQ(morphs[0]->end, 200u);

  auto floats = Controllers<KeyframeFloatController>();
  ASSERT_EQ(floats.size(), 2u);
  EXPECT_EQ(floats[0]->field, &Object<Group>(l, 11)->visibility);
  ASSERT_EQ(floats[0]->keys.size(), 2u);
  EXPECT_EQ(floats[0]->keys[0].time, 254.0f);
  EXPECT_EQ(floats[0]->keys[1].time, 509.0f);
  EXPECT_EQ(floats[0]->keys[1].value, 0.9f);
  EXPECT_EQ(floats[1]->field, &Object<Camera>(l, 20)->fov);
  // The start equals the first key's time and the end equals the last one's, so no end keys are
  // added and the two values sit at 0 and 10.
  ASSERT_EQ(floats[1]->keys.size(), 2u);
  EXPECT_EQ(floats[1]->keys[1].time, 10.0f);
  EXPECT_EQ(floats[1]->keys[1].value, 2.0f);

  struct SpriteWant {
    uint32_t id, node;
    float size;
    bool skip;
    int blend;
    bool cloud;
  } sprites[] = {{70, 11, 4, true, 0, false}, {71, 12, 2, false, 2, false},
                 {72, 10, 1.5f, true, 0, true}, {73, 40, 1, false, 1, true}};
  for (const SpriteWant& w : sprites) {
    SCOPED_TRACE(w.id);
    Sprite* sprite = Object<Sprite>(l, w.id);
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(Object<Group>(l, w.node)->sprite, sprite);
    EXPECT_EQ(sprite->size, w.size);
    EXPECT_EQ(sprite->skipInGlowPass, w.skip);
    EXPECT_EQ(sprite->blendMode, w.blend);
    EXPECT_EQ(sprite->IsCloud(), w.cloud);
  }
  auto* cloud = Object<SpriteCloud>(l, 72);
  // The file stores full extents and the cloud keeps halves: 2, 4, 6 become 1, 2, 3.
  EXPECT_EQ(cloud->halfExtent[0], 1.0f);
  EXPECT_EQ(cloud->halfExtent[2], 3.0f);
  EXPECT_EQ(cloud->particleCount, 5u);
  EXPECT_EQ(cloud->concentration, 0.5f);
  EXPECT_EQ(cloud->sizeFalloff, 0.1f);
  EXPECT_EQ(cloud->brightness, 0.9f);
  EXPECT_EQ(cloud->brightnessFalloff, 0.2f);
  EXPECT_EQ(cloud->texture.id, l->idMap.at(60));
}

// Zero chunks is a valid file: the load must return without creating a root or any controllers.
TEST_F(SceneLoad, AnEmptyFileDefinesNothing) {
  SceneWriter w;
  // Taken before LoadBytes, because that call adds the loader to the scene, which accounts for the
  // one extra object.
  const size_t before = scene->objects.size();
  LoadBytes(w);
  EXPECT_EQ(scene->objects.size(), before + 1);  // the loader itself
  EXPECT_EQ(scene->root, nullptr);
  EXPECT_TRUE(scene->controllers.empty());
}

}  // namespace
