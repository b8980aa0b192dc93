/*
 * Composes three scene files in memory and saves them. One function per scene fills its own
 * SceneWriter with materials, textures, nodes, meshes, lights, cameras and tracks, and saves it as
 * its last step. Ids are handed out by hand, and materials, tracks, sprites and clouds refer to
 * other objects by these numbers, so an id that changes has to change wherever it is named.
 * Geometry is collected in a MeshBuilder first and then written under a base id. Group 1 is the
 * root in each scene, and the other nodes name it as parent.
 */
#include "tools/sampleshow/SampleScenes.h"

#include <cmath>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "tools/sampleshow/MeshBuilder.h"
#include "tools/scenewriter/SceneWriter.h"

namespace sampleshow {

namespace {

using scenewriter::kNone;
using scenewriter::SceneWriter;

// Turns the writer's false into an exception, so a failed scene ends the run before the next one
// is built.
void Save(const SceneWriter& w, const std::string& path) {
  if (!w.Save(path)) throw std::runtime_error("cannot write " + path);
}

// The fields not set here keep the defaults of NodeRecord, and callers change them afterwards. A
// parent of -1 marks a root and reaches the file as 0xFFFFFFFF.
scenewriter::NodeRecord Node(const std::string& name, Vec3 p, int32_t parent = -1) {
  scenewriter::NodeRecord n;
  n.name = name;
  n.parent = parent;
  n.position[0] = p.x;
  n.position[1] = p.y;
  n.position[2] = p.z;
  return n;
}

// The direction is target minus position, so both points must be given in the same space and must
// differ. The spot at {0, -18, 22} aimed at the origin looks along {0, 18, -22}. The rotation is
// worked out once and does not follow a later move.
scenewriter::NodeRecord Aimed(const std::string& name, Vec3 p, Vec3 target, int32_t parent = -1) {
  scenewriter::NodeRecord n = Node(name, p, parent);
  LookRotation({target.x - p.x, target.y - p.y, target.z - p.z}, n.rotation);
  return n;
}

// Gives the ambient colour the same value as the main colour; callers then add maps and specular
// values to the returned record. Blend 2 is alpha blending, 1 additive and 0 subtractive.
scenewriter::MaterialRecord Mat(uint32_t color, uint8_t blend = 2, float opacity = 1.0f) {
  scenewriter::MaterialRecord m;
  m.color = color;
  m.ambient = color;
  m.blendMode = blend;
  m.opacity = opacity;
  return m;
}

// A track that flies a node around the circle of radius r at height z about `centre`,
// looking at `look`, once every `period` ms, with a key every `step` ms.
scenewriter::PRSTrackRecord Orbit(uint32_t node, Vec3 centre, float r, float z, Vec3 look, uint32_t period,
                                  uint32_t step, float startAngle) {
  scenewriter::PRSTrackRecord t;
  t.node = node;
  // Bit 1 stores positions and bit 2 rotations; without a bit the writer leaves that part out of
  // the keys.
  t.flags = 1 | 2;
  // The end time is included so that the last key repeats the first pose and the loop closes
  // without a jump. This needs a step above zero that divides the period: 8000 by 1000 gives nine
  // keys, 45 degrees apart.
  for (uint32_t ms = 0; ms <= period; ms += step) {
    const float a = startAngle + 2.0f * float(M_PI) * float(ms) / float(period);
    scenewriter::PRSKeyRecord k;
    // Keys carry the time since the key before, not the absolute time.
    k.delta = ms == 0 ? 0 : step;
    // The height swings twice in a round, between z - 1.5 and z + 1.5, and is back at its start
    // value when the circle closes.
    const Vec3 p = {centre.x + r * std::cos(a), centre.y + r * std::sin(a), z + 1.5f * std::sin(a * 2)};
    k.position[0] = p.x;
    k.position[1] = p.y;
    k.position[2] = p.z;
    // Aimed anew from each key's own position, since one fixed rotation would lose the target as
    // the node moves.
    LookRotation({look.x - p.x, look.y - p.y, look.z - p.z}, k.rotation);
    t.keys.push_back(k);
  }
  return t;
}

// A turn about the world axis, once every `period` ms, in four keys.
scenewriter::PRSTrackRecord Spin(uint32_t node, Vec3 axis, uint32_t period) {
  scenewriter::PRSTrackRecord t;
  t.node = node;
  t.flags = 2;
  // Five keys at 0, 90, 180, 270 and 360 degrees bound four quarter turns. Steps below half a turn
  // keep the direction of the turn unambiguous between two keys. A period of 4000 puts 1000 ms
  // between keys; one that is not a multiple of 4 would come out slightly short.
  for (int i = 0; i <= 4; ++i) {
    scenewriter::PRSKeyRecord k;
    k.delta = i == 0 ? 0 : period / 4;
    AxisRotation(axis, float(i) * float(M_PI) / 2.0f, k.rotation);
    t.keys.push_back(k);
  }
  return t;
}

// Takes absolute times in ms and stores differences: 0, 2500, 5000 become 0, 2500, 2500. The times
// must not decrease, because the unsigned subtraction would wrap to a huge delta.
scenewriter::FloatTrackRecord Track(uint32_t object, const std::string& field,
                                    std::vector<std::pair<uint32_t, float>> keys) {
  scenewriter::FloatTrackRecord t;
  t.object = object;
  t.field = field;
  uint32_t last = 0;
  for (auto [time, value] : keys) {
    t.keys.push_back({time - last, value});
    last = time;
  }
  return t;
}

// Texture file ids shared by the scenes' writers.
enum Tex : uint32_t {
  // The ids run from 200 to 209, above the hand-given ids of the temple (up to 170) and the garden
  // (up to 105), so they cannot collide with them.
  kSky = 200, kGround, kDetail, kLightMap, kStone, kStoneNormal, kStoneSpecular, kEnv, kFlare, kScreen
};

// Writes one texture chunk for each listed id, in list order. A new id needs a case of its own in
// the switch, otherwise its chunk gets an empty file name.
void Textures(SceneWriter& w, std::initializer_list<Tex> which) {
  for (Tex t : which) {
    const char* name = "";
    switch (t) {
      case kSky: name = "textures/sky.jpg"; break;
      case kGround: name = "textures/ground.jpg"; break;
      case kDetail: name = "textures/detail.png"; break;
      case kLightMap: name = "textures/lightmap.png"; break;
      case kStone: name = "textures/stone.jpg"; break;
      case kStoneNormal: name = "textures/stone_n.png"; break;
      case kStoneSpecular: name = "textures/stone_s.jpg"; break;
      case kEnv: name = "textures/env.jpg"; break;
      case kFlare: name = "textures/flare.png"; break;
      case kScreen: name = "textures/screen.tga"; break;
    }
    w.Texture(1, t, name);
  }
}

// Id ranges keep the kinds apart: 1 is the root, 10 to 120 hold the meshes with the materials at
// 100 to 108 between them, 140 to 143 the lights and the flare, 150 to 152 the cameras, and 160
// upwards the dust and the sub-scene.
void Temple(const std::string& path) {
  SceneWriter w;
  w.Ambient(0xFF303038);
  const Vec3 centre = {0, 0, 4};

  // Materials first: a normal map's texture chunk must follow the material naming it.
  enum : uint32_t { mSky = 100, mGround, mStone, mGlass, mChrome, mOrb, mShadow, mScreen, mGold };
  scenewriter::MaterialRecord sky = Mat(0xFFFFFFFF);
  sky.diffuse = kSky;
  w.Material(3, mSky, sky);
  scenewriter::MaterialRecord ground = Mat(0xFFFFFFFF);
  ground.diffuse = kGround;
  ground.detail = kDetail;
  ground.lightMap = kLightMap;
  w.Material(3, mGround, ground);
  scenewriter::MaterialRecord stone = Mat(0xFFFFFFFF);
  stone.diffuse = kStone;
  stone.normalMap = kStoneNormal;
  stone.specularMap = kStoneSpecular;
  stone.specular = 0xFFFFFFFF;
  stone.specularLevel = 1.0f;
  w.Material(3, mStone, stone);
  scenewriter::MaterialRecord glass = Mat(0xFF80C0FF, 2, 0.6f);  // alpha blend, opacity animated
  glass.specular = 0xFFFFFFFF;
  glass.specularLevel = 0.8f;
  w.Material(3, mGlass, glass);
  scenewriter::MaterialRecord chrome = Mat(0xFF9090A0, 1, 0.8f);  // per-pixel, additive
  chrome.normalMap = kStoneNormal;
  chrome.environment = kEnv;
  chrome.specular = 0xFFFFFFFF;
  chrome.specularLevel = 1.0f;
  w.Material(3, mChrome, chrome);
  scenewriter::MaterialRecord orb = Mat(0xFFFFB040, 1, 0.9f);  // fixed-function, additive, glowing
  orb.environment = kEnv;
  // 0x70 is 112 of 255, a level of about 0.44.
  orb.emissive = 0xFF700000;  // red channel: the self-illumination level
  w.Material(3, mOrb, orb);
  scenewriter::MaterialRecord shadow = Mat(0xFF202020, 0, 0.7f);  // subtractive
  w.Material(3, mShadow, shadow);
  scenewriter::MaterialRecord screen = Mat(0xFFFFFFFF);
  screen.diffuse = kScreen;
  screen.emissive = 0xFF200000;
  w.Material(3, mScreen, screen);
  scenewriter::MaterialRecord gold = Mat(0xFFE0B050);
  gold.specular = 0xFFFFFFE0;
  gold.specularLevel = 1.5f;
  gold.emissive = 0xFF280000;
  w.Material(3, mGold, gold);
  Textures(w, {kSky, kGround, kDetail, kLightMap, kStone, kStoneNormal, kStoneSpecular, kEnv, kFlare, kScreen});

  // The root of the scene, and the sky box hanging in no tree.
  w.Group(3, 1, Node("Temple", {0, 0, 0}));
  {
    // This builder hides the material record of the same name, which has already been written.
    MeshBuilder sky;
    sky.BeginPart(mSky);
    sky.Box({0, 0, 0}, {30, 30, 30}, true);
    scenewriter::NodeRecord n = Node("Sky", {0, 0, 0}, 1);  // a parent, so that it is not the root
    n.properties = "skybox\n";
    sky.Write(w, 10, n);
  }
  {
    MeshBuilder g;
    g.BeginPart(mGround);
    g.Grid({0, 0, 0}, 30, 30, 12, 6);
    g.Write(w, 20, Node("Ground", {0, 0, 0}, 1));
  }
  // Eight pillars in a ring, each with a gold cap.
  for (int i = 0; i < 8; ++i) {
    // 0.3926991 is pi / 8, half the 45 degree step, so the pillars stand at 22.5, 67.5 degrees and
    // so on, and the x and y axes run through the gaps.
    const float a = float(i) * float(M_PI) / 4.0f + 0.3926991f;
    MeshBuilder p;
    p.BeginPart(mStone);
    // The sizes are half extents: a shaft centred at 5 with half height 5 reaches from 0 to 10,
    // and the cap centred at 10.4 with half height 0.4 sits on it from 10 to 10.8.
    p.Box({0, 0, 5}, {1.2f, 1.2f, 5}, false, 2);
    p.BeginPart(mGold);
    p.Box({0, 0, 10.4f}, {1.6f, 1.6f, 0.4f}, false);
    // Base ids go 30, 34 up to 58. The step of four leaves room for the further ids a mesh takes
    // after its base id, such as the vertex buffer at base plus 2.
    p.Write(w, 30 + uint32_t(i) * 4, Node("Pillar" + std::to_string(i), {14 * std::cos(a), 14 * std::sin(a), 0}, 1));
  }
  {
    MeshBuilder g;
    g.BeginPart(mGlass);
    g.Box({0, 0, 0}, {2.5f, 2.5f, 2.5f}, false);
    // The height equals the half size, so the cube stands on the ground at z = 0. The chrome ball
    // and the orb use their radius in the same way.
    scenewriter::NodeRecord n = Node("Glass", {-6, 4, 2.5f}, 1);
    g.Write(w, 70, n);
    // The track targets the material, not the mesh node, so anything else using mGlass would fade
    // too. It begins and ends at 0.6, the material's own opacity, which avoids a jump at the start
    // and at the loop.
    w.FloatTrack(2, Track(mGlass, "OPACITY", {{0, 0.6f}, {2500, 0.15f}, {5000, 0.6f}}));
  }
  {
    MeshBuilder c;
    c.BeginPart(mChrome);
    c.Sphere({0, 0, 0}, 2.2f, 12, 24);
    c.Write(w, 80, Node("Chrome", {6, 4, 2.2f}, 1));
  }
  {
    MeshBuilder o;
    o.BeginPart(mOrb);
    o.Sphere({0, 0, 0}, 1.6f, 10, 20);
    o.Write(w, 90, Node("Orb", {6, -5, 1.6f}, 1));
  }
  {
    MeshBuilder s;
    s.BeginPart(mShadow);
    // A slab from z = 0 to 0.1: its top lies just above the ground instead of in the same plane,
    // where the two surfaces would flicker.
    s.Box({0, 0, 0}, {3, 3, 0.05f}, false);
    s.Write(w, 110, Node("Shadow", {-6, -5, 0.05f}, 1));
  }
  {
    // The animated screen, shown only while the close-up camera is active (6 to 12 s of
    // every 12 s), through the node's own property animation of its visibility.
    MeshBuilder s;
    s.BeginPart(mScreen);
    s.Box({0, 0, 0}, {4, 0.2f, 2.5f}, false);
    scenewriter::NodeRecord n = Node("Screen", {0, 19, 5}, 1);
    // The pairs 5999/6000 and 11999/12000 squeeze each change into one millisecond, so the screen
    // switches instead of fading. The times follow the switch times of the Close camera, and
    // a0.keyframes has to match the number of kf lines.
    n.properties =
        "animations = 1\na0.field = VISTRACK\na0.looping = 1\na0.keyframes = 5\n"
        "a0.kf0 = 0 0\na0.kf1 = 5999 0\na0.kf2 = 6000 1\na0.kf3 = 11999 1\na0.kf4 = 12000 0\n";
    s.Write(w, 120, n);
  }

  // Lights: a lamp circling the centre with a flare, a spot from above, a dim moon.
  scenewriter::LightRecord lamp;
  lamp.node = Node("Lamp", {8, 0, 5}, 1);
  lamp.type = 1;
  lamp.color = 0xFFFFC080;
  lamp.intensity = 1.4f;
  lamp.range = 30;
  w.Light(3, 140, lamp);
  // The first key, at angle 0, is {8, 0, 5}, the place the lamp's node already has.
  w.PRSTrack(2, Orbit(140, {0, 0, 0}, 8, 5, centre, 8000, 1000, 0));
  // Hung on the lamp's own node, so the flare travels with the light.
  w.Sprite(2, 141, {140, kFlare, 4.0f, 0, 0});
  scenewriter::LightRecord spot;
  spot.node = Aimed("Spot", {0, -18, 22}, {0, 0, 0}, 1);
  // Type 1 above is a point light, 2 a spot and 3 a directional light.
  spot.type = 2;
  spot.color = 0xFFA0C0FF;
  spot.intensity = 1.2f;
  spot.range = 80;
  spot.hotspot = 25;
  spot.falloff = 40;
  spot.shadowColor = 0xFF101020;
  w.Light(3, 142, spot);
  scenewriter::LightRecord moon;
  moon.node = Aimed("Moon", {0, 0, 40}, {10, 20, 0}, 1);
  moon.type = 3;
  moon.color = 0xFF6070A0;
  moon.intensity = 0.7f;
  moon.range = 1000;
  w.Light(3, 143, moon);

  // Cameras: Orbit (fogged, flying) from 0 s, Close from 6 s, every 12 s; Top on request.
  // The fog is drawn into the glow picture too, and the glow's levels add it onto the frame
  // about twelve times over: a dark fog colour keeps the far side of the ring from turning
  // into a white haze, and lets it sink into a blue night instead.
  scenewriter::CameraRecord orbit;
  orbit.node = Aimed("Orbit", {30, 0, 12}, centre, 1);
  orbit.fov = 0.9f;
  orbit.farClip = 75;
  orbit.switchTimes = {0};
  orbit.loopLength = 12000;
  orbit.fog = 1;
  orbit.fogColor = 0xFF101828;
  w.Camera(5, 150, orbit);
  // A round takes 24 s against a switch loop of 12 s. The camera is therefore on screen for the
  // first quarter of the circle (0 to 6 s), then for the third (12 to 18 s), and shows the temple
  // from opposite sides in turn.
  w.PRSTrack(2, Orbit(150, {0, 0, 0}, 30, 12, centre, 24000, 1000, 0));
  scenewriter::CameraRecord close;
  close.node = Aimed("Close", {-3, 10, 4}, {0, 19, 5}, 1);
  close.fov = 1.0f;
  close.farClip = 200;
  // Both scheduled cameras need the same loop length, or their switches would drift apart. The
  // visibility keys of the Screen node rely on the 6000 and 12000 here.
  close.switchTimes = {6000};
  close.loopLength = 12000;
  w.Camera(5, 151, close);
  scenewriter::CameraRecord top;
  // Without switch times the schedule has no entry for this camera. The offset of -2 in y keeps
  // the view off the exact vertical, where a direction alone leaves the roll undefined.
  top.node = Aimed("Top", {0, -2, 45}, {0, 0, 0}, 1);
  top.fov = 1.0f;
  top.farClip = 300;
  w.Camera(5, 152, top);

  // Dust drifting through the temple, and the spinner sub-scene above the centre: its clock
  // runs at half speed, a second late.
  w.Group(3, 160, Node("Dust", {0, 0, 8}, 1));
  scenewriter::SpriteCloudRecord dust;
  // A cloud record has an extent but no position, so the empty group 160 supplies its place.
  dust.node = 160;
  dust.extent[0] = 44;
  dust.extent[1] = 44;
  dust.extent[2] = 16;
  dust.particleCount = 400;
  dust.concentration = 0.2f;
  dust.size = 0.9f;
  dust.sizeFalloff = 0.3f;
  dust.brightness = 0.8f;
  dust.brightnessFalloff = 0.6f;
  dust.texture = kFlare;
  dust.glow = 0;
  dust.blendMode = 0;
  w.SpriteCloud(2, 161, dust);
  scenewriter::NodeRecord spinner = Node("Spinner", {0, 0, 6}, 1);
  spinner.scale[0] = spinner.scale[1] = spinner.scale[2] = 1.5f;
  // The file name is relative to the show's folder and must match the path given to Spinner in
  // WriteSampleScenes. At half speed the sub-scene's 4 s turn takes 8 s, and the scale of 1.5
  // widens its ring from radius 3 to 4.5.
  spinner.properties = "loader\nfilename = scenes/spinner.vxm\nanimoffset = 1000\nanimscale = 0.5\nlooping = 1\n";
  w.Group(3, 170, spinner);
  Save(w, path);
}

void Spinner(const std::string& path) {
  SceneWriter w;
  enum : uint32_t { mRing = 100, mBlob };
  scenewriter::MaterialRecord ring = Mat(0xFF40E0FF);
  ring.specular = 0xFFFFFFFF;
  ring.specularLevel = 1.0f;
  ring.emissive = 0xFF300000;
  w.Material(3, mRing, ring);
  scenewriter::MaterialRecord blob = Mat(0xFFFF4080);
  blob.specular = 0xFFFFFFFF;
  blob.specularLevel = 0.8f;
  // Id 7 is local to this scene and must match the Texture call below; the shared Tex ids are not
  // used here.
  blob.environment = 7;
  w.Material(3, mBlob, blob);
  w.Texture(1, 7, "textures/env.jpg");

  w.Group(3, 1, Node("SpinRoot", {0, 0, 0}));
  // The track turns the root, so the ring and the blob, both its children, spin together.
  w.PRSTrack(2, Spin(1, {0, 0, 1}, 4000));
  MeshBuilder r;
  r.BeginPart(mRing);
  // Six cubes, 60 degrees apart at radius 3, go into one part and so share one material and one
  // node.
  for (int i = 0; i < 6; ++i) {
    const float a = float(i) * float(M_PI) / 3.0f;
    r.Box({3 * std::cos(a), 3 * std::sin(a), 0}, {0.45f, 0.45f, 0.45f}, false);
  }
  r.Write(w, 10, Node("Ring", {0, 0, 0}, 1));

  // The blob morphs through four shapes: a sphere, spikes, a squashed disc and the sphere.
  MeshBuilder b;
  b.BeginPart(mBlob);
  b.Sphere({0, 0, 0}, 1.3f, 12, 24);
  // A copy taken after the sphere is added; the other shapes are derived from it.
  const std::vector<float> base = b.Positions();
  // Applies f to one vertex (three floats) at a time. Count and order of the vertices stay the
  // same, so the one index list fits every shape.
  auto shape = [&](auto f) {
    std::vector<float> out(base.size());
    for (size_t i = 0; i < base.size(); i += 3) f(&base[i], &out[i]);
    return out;
  };
  const std::vector<float> spikes = shape([](const float* p, float* o) {
    // The factor lies between 0.65 and 1.35 and moves a vertex along its own radius, so a point at
    // 1.3 ends between about 0.85 and 1.76.
    const float k = 1.0f + 0.35f * std::sin(p[0] * 5) * std::sin(p[1] * 5) * std::sin(p[2] * 5 + 1);
    for (int c = 0; c < 3; ++c) o[c] = p[c] * k;
  });
  const std::vector<float> disc = shape([](const float* p, float* o) {
    o[0] = p[0] * 1.4f;
    o[1] = p[1] * 1.4f;
    o[2] = p[2] * 0.4f;
  });
  // The builder's own sphere is the first frame and the list supplies the other three. Ending on
  // base again makes the last frame equal the first, so the morph loops smoothly.
  b.Write(w, 20, Node("Blob", {0, 0, 0}, 1), {spikes, disc, base});
  // Buffer 22 is the vertex buffer of the mesh written at 20; changing that base id means changing
  // this number too. The loop lasts 3000 ms.
  w.VertexAnim(1, {22, 0, 3000, 0, 3000});
  Save(w, path);
}

// Built like the temple, with materials before textures. The sky texture is not listed, as no
// material here uses it.
void Garden(const std::string& path) {
  SceneWriter w;
  w.Ambient(0xFF202830);
  enum : uint32_t { mWater = 100, mRock, mGhost, mDark, mBox, mLantern };
  scenewriter::MaterialRecord water = Mat(0xFF306080, 2, 0.85f);
  water.environment = kEnv;
  water.specular = 0xFFFFFFFF;
  water.specularLevel = 0.6f;
  w.Material(3, mWater, water);
  scenewriter::MaterialRecord rock = Mat(0xFFFFFFFF);
  rock.diffuse = kStone;
  rock.normalMap = kStoneNormal;
  rock.specular = 0xFFFFFFFF;
  rock.specularLevel = 0.7f;
  w.Material(3, mRock, rock);
  scenewriter::MaterialRecord ghost = Mat(0xFFFFFFFF, 2, 0.5f);  // per-pixel, alpha blend
  ghost.diffuse = kStone;
  ghost.normalMap = kStoneNormal;
  ghost.environment = kEnv;
  w.Material(3, mGhost, ghost);
  scenewriter::MaterialRecord dark = Mat(0xFF404040, 0, 0.6f);  // per-pixel, subtractive
  dark.normalMap = kStoneNormal;
  w.Material(3, mDark, dark);
  scenewriter::MaterialRecord box = Mat(0xFFFFFFFF);
  box.diffuse = kGround;
  box.specularMap = kStoneSpecular;
  box.detail = kDetail;
  box.specular = 0xFFFFFFFF;
  box.specularLevel = 1.0f;
  w.Material(3, mBox, box);
  scenewriter::MaterialRecord lantern = Mat(0xFFFFE080);
  lantern.emissive = 0xFF800000;
  w.Material(3, mLantern, lantern);
  Textures(w, {kGround, kDetail, kStone, kStoneNormal, kStoneSpecular, kEnv, kFlare});

  w.Group(3, 1, Node("Garden", {0, 0, 0}));
  {
    // Water: a grid whose four frames are ripples a quarter wave apart.
    MeshBuilder g;
    g.BeginPart(mWater);
    g.Grid({0, 0, 0}, 24, 24, 24, 4);
    const std::vector<float> flat = g.Positions();
    std::vector<std::vector<float>> frames;
    for (int f = 1; f <= 4; ++f) {
      std::vector<float> p = flat;
      // Only the height changes, from the distance to the centre: rings 0.6 high and about 10.5
      // units from crest to crest. The growing phase moves them outwards.
      for (size_t i = 0; i < p.size(); i += 3)
        p[i + 2] = 0.6f * std::sin(std::hypot(p[i], p[i + 1]) * 0.6f - float(f % 4) * float(M_PI) / 2);
      frames.push_back(p);
    }
    // The last frame made, f = 4, has phase 0. It becomes the builder's own first frame and leaves
    // the list, which then holds phases 1/4, 1/2 and 3/4, so the frames play in rising order.
    g.Positions() = frames.back();
    frames.pop_back();
    g.Write(w, 10, Node("Water", {0, 0, 0}, 1), frames);
    w.VertexAnim(1, {12, 0, 2000, 0, 2000});
  }
  // The third number is both the height of the centre and the size. A radius of 1.4 times the
  // height sinks the stone: the first has radius 2.1 at height 1.5 and reaches down to -0.6, the
  // lowest level of the ripples.
  const Vec3 rocks[4] = {{-7, -3, 1.5f}, {5, 6, 2}, {8, -6, 1.2f}, {-4, 8, 1.8f}};
  for (int i = 0; i < 4; ++i) {
    MeshBuilder r;
    r.BeginPart(i == 1 ? mGhost : i == 3 ? mDark : mRock);
    r.Sphere({0, 0, 0}, rocks[i].z * 1.4f, 10, 20);
    r.Write(w, 20 + uint32_t(i) * 4, Node("Rock" + std::to_string(i), {rocks[i].x, rocks[i].y, rocks[i].z}, 1));
  }
  for (int i = 0; i < 3; ++i) {
    MeshBuilder b;
    b.BeginPart(mBox);
    b.Box({0, 0, 1.5f}, {1.5f, 1.5f, 1.5f}, false);
    b.BeginPart(mLantern);
    b.Box({0, 0, 3.5f}, {0.4f, 0.4f, 0.5f}, false);
    // The boxes stand at x = -2, 2 and 6. Their base at 0.6 is the crest height of the water, so
    // the ripples do not wash over them.
    b.Write(w, 40 + uint32_t(i) * 4, Node("Box" + std::to_string(i), {-2 + 4.0f * float(i), -9, 0.6f}, 1));
  }

  scenewriter::LightRecord sun;
  sun.node = Aimed("Sun", {0, 0, 30}, {-10, 5, 0}, 1);
  sun.type = 3;
  sun.color = 0xFFFFD0A0;
  sun.intensity = 0.8f;
  sun.range = 1000;
  w.Light(3, 60, sun);
  scenewriter::LightRecord firefly;
  firefly.node = Node("Firefly", {0, 0, 3}, 1);
  firefly.type = 1;
  firefly.color = 0xFF80FF80;
  firefly.intensity = 1.5f;
  firefly.range = 20;
  w.Light(3, 61, firefly);
  // The start angle is in radians: the first key lies at about {3.24, 5.05, 4.36}, not at the
  // node's own position. Steps of 500 ms make thirteen keys.
  w.PRSTrack(2, Orbit(61, {0, 0, 0}, 6, 3, {0, 0, 3}, 6000, 500, 1.0f));
  w.Sprite(2, 62, {61, kFlare, 2.5f, 0, 1});
  scenewriter::LightRecord beam;
  beam.node = Aimed("Beam", {-10, -14, 16}, {0, 0, 0}, 1);
  beam.type = 2;
  beam.color = 0xFFFFFFFF;
  beam.range = 60;
  beam.hotspot = 15;
  beam.falloff = 30;
  w.Light(3, 63, beam);
  // Here the target is the light itself. The record leaves its intensity at the default, as this
  // track drives it from 0.2 to 1.6 and back in 4 s.
  w.FloatTrack(2, Track(63, "Intensity", {{0, 0.2f}, {2000, 1.6f}, {4000, 0.2f}}));

  scenewriter::CameraRecord drift;
  drift.node = Aimed("Drift", {0, -26, 9}, {0, 0, 1}, 1);
  drift.fov = 0.9f;
  drift.farClip = 80;
  drift.switchTimes = {0};
  drift.loopLength = 16000;
  drift.fog = 1;
  drift.fogColor = 0xFF203040;
  w.Camera(5, 70, drift);
  // Starting at -pi / 2 places the first key at {0, -24, 8}, on the side where the boxes stand. A
  // round of 32 s spans two switch loops of 16 s.
  w.PRSTrack(2, Orbit(70, {0, 0, 0}, 24, 8, {0, 0, 1}, 32000, 2000, -float(M_PI) / 2));
  scenewriter::CameraRecord low;
  low.node = Aimed("Low", {16, -12, 5}, {0, 0, 1}, 1);
  low.fov = 1.1f;
  low.farClip = 120;
  // Drift therefore has the first 10 s of each 16 s loop and this camera the last 6.
  low.switchTimes = {10000};
  low.loopLength = 16000;
  low.fog = 1;
  low.fogColor = 0xFF203040;
  w.Camera(5, 71, low);

  w.Group(3, 80, Node("Fireflies", {0, 0, 4}, 1));
  scenewriter::SpriteCloudRecord flies;
  flies.node = 80;
  flies.extent[0] = 30;
  flies.extent[1] = 30;
  flies.extent[2] = 6;
  flies.particleCount = 90;
  flies.concentration = 0.1f;
  flies.size = 0.8f;
  flies.sizeFalloff = 0.2f;
  flies.brightness = 1.0f;
  flies.brightnessFalloff = 0.3f;
  flies.texture = kFlare;
  flies.glow = 1;
  flies.blendMode = 1;
  w.SpriteCloud(2, 81, flies);
  // A dark smudge of smoke that darkens what lies behind it.
  w.Group(3, 82, Node("Smoke", {-7, -3, 5}, 1));
  // Group 82 gives the sprite its place, straight above the first stone at x = -7, y = -3.
  w.Sprite(2, 83, {82, kFlare, 5.0f, 1, 2});
  Save(w, path);
}

}  // namespace

// The folder must exist first, because SceneWriter::Save opens the file without creating folders.
// A failure leaves the scenes already written in place.
void WriteSampleScenes(const std::string& showDir) {
  std::filesystem::create_directories(showDir + "/scenes");
  Temple(showDir + "/scenes/temple.vxm");
  Spinner(showDir + "/scenes/spinner.vxm");
  Garden(showDir + "/scenes/garden.vxm");
}

}  // namespace sampleshow
