/*
 * Turns a scene file held in memory into objects of a scene. Load stores placement, timing and
 * looping in members that the readers share, then hands each chunk to the reader for its type.
 * Links between objects are mostly kept as mapped ids, so a mesh can name a buffer whose chunk
 * comes later. Tracks, vertex controllers and sprites look their target up at once, so its chunk
 * must come before theirs. A node can start a further loader for a sub-scene under itself.
 */
#include "engine/VXMSceneLoader.h"

#include <windows.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "archive/DiskFile.h"
#include "base/FatalError.h"
#include "engine/CameraActivatorController.h"
#include "engine/Camera.h"
#include "engine/Chunk.h"
#include "engine/Configuration.h"
#include "engine/IndexBuffer.h"
#include "engine/KeyframeController.h"
#include "engine/Light.h"
#include "engine/Material.h"
#include "engine/Mesh.h"
#include "engine/SceneGraph.h"
#include "engine/SpriteCloud.h"
#include "engine/Texture.h"
#include "engine/VertexBuffer.h"
#include "engine/VertexController.h"

namespace {

constexpr float kColorScale = 0.003921569f;

// A SpriteCloud's particles fill one vertex buffer of particleCount x 6 x 28 bytes, whose
// length is a 32-bit count.
constexpr uint64_t kMaxParticles = 0xFFFFFFFFull / (6 * 28);

// The time of key i of the n keys of an old-format track, spread in whole steps from its
// first key time towards its last (a last time before the first steps backwards).
int64_t OldKeyTime(int64_t first, int64_t last, uint32_t n, uint32_t i) {
  // The division drops its remainder, so the last key can fall short of the last time: 0 to 100
  // with 4 keys gives 0, 33, 66 and 99. A single key would divide by zero, so it takes step 0.
  const int64_t step = n > 1 ? (last - first) / int64_t(n - 1) : 0;
  return first + int64_t(i) * step;
}

}  // namespace

int64_t SceneTimeFromFloat(float v) {
  // Converting NaN or a double outside the range of int64_t to an integer is undefined, so this
  // test and the clamp must come before the cast.
  if (std::isnan(v)) return 0;
  constexpr double kLimit = 2305843009213693952.0;  // 2^61
  double d = std::trunc(double(v));
  if (d > kLimit) d = kLimit;
  if (d < -kLimit) d = -kLimit;
  return static_cast<int64_t>(d);
}

// An id is given out at its first mention, be that a reference or the object's own chunk, so a
// link stored early and the chunk read later get the same scene id.
int32_t VXMSceneLoader::MapId(uint32_t fileId) {
  auto it = idMap.find(fileId);
  if (it != idMap.end()) return it->second;
  const int32_t id = scene->NextId();
  idMap.emplace(fileId, id);
  return id;
}

int64_t VXMSceneLoader::MapTime(uint32_t fileTime) const {
  return SceneTimeFromFloat(static_cast<float>(fileTime) * timeScale + timeOffset);
}

void VXMSceneLoader::InvalidReference() {
  const std::string text = "Invalid object reference in file " + fileName_ + "!";
  FatalContentError(text.c_str(), "Error");
}

// A target whose chunk has not been read yet only gets a fresh id from MapId, finds no object and
// ends as an invalid reference.
Base* VXMSceneLoader::FindReferenced(uint32_t fileId) {
  Base* b = scene->FindObject(MapId(fileId));
  if (!b) InvalidReference();
  return b;
}

void VXMSceneLoader::Load(const uint8_t* data, uint32_t size, int32_t parent, float offset,
                          float scale, bool loop) {
  parentId = parent;
  timeOffset = offset;
  timeScale = scale;
  looping = loop;
  normalMapIds.clear();
  const uint8_t* cursor = data;
  const uint8_t* end = data + size;
  while (cursor < end) {
    Chunk c;
    c.Read(cursor, end, fileName_);
    switch (c.type) {
      case 1: ReadAmbient(c); break;
      case 2: ReadGroup(c); break;
      case 3: ReadMesh(c); break;
      case 4: ReadCamera(c); break;
      case 5: ReadLight(c); break;
      case 6: ReadVertexBuffer(c); break;
      case 7: ReadIndexBuffer(c); break;
      case 8: ReadMaterial(c); break;
      case 9: ReadTexture(c); break;
      case 10: ReadPRSTrack(c); break;
      case 11: ReadVertexController(c); break;
      case 12: ReadFloatTrack(c); break;
      case 13: ReadSprite(c); break;
      case 14: ReadSpriteCloud(c); break;
      default: FatalContentError("Unknown chunk in file!", "Error");
    }
  }
}

// The packed value holds alpha in its top byte, then red, green and blue, while out is ordered
// red, green, blue, alpha: 0x80FF0000 gives 1, 0, 0 and about 0.502.
void VXMSceneLoader::ReadColor(Chunk& c, float out[4]) {
  const uint32_t v = c.ReadU32();
  out[0] = float((v >> 16) & 0xFF) * kColorScale;
  out[1] = float((v >> 8) & 0xFF) * kColorScale;
  out[2] = float(v & 0xFF) * kColorScale;
  out[3] = float(v >> 24) * kColorScale;
}

// Reads the fields that groups, cameras and lights share, so callers must call it before reading
// their own. The two flags say whether this chunk's version carries a visibility and a mesh id.
void VXMSceneLoader::ReadNode(Chunk& c, Group* node, bool hasVisibility, bool hasMesh) {
  const int32_t parent = c.ReadI32();
  // A parentless node of the top-level file; it takes the root once its properties are known.
  const bool topLevel = parent == -1 && parentId == -1;
  // A file parent of -1 means the node that loaded this file, or none for the top-level file. It
  // must not go through MapId, which would turn it into a fresh id.
  if (parent == -1) {
    node->parent.id = parentId;
  } else {
    node->parent.id = MapId(uint32_t(parent));
  }
  node->name = c.ReadString();
  for (float& f : node->prs.position) f = c.ReadFloat();
  for (float& f : node->prs.rotation) f = c.ReadFloat();
  for (float& f : node->prs.scale) f = c.ReadFloat();
  node->propertyText = c.ReadString();
  Configuration& properties = node->properties;
  properties.Parse(static_cast<const char*>(node->propertyText));
  node->LoadAnimations(scene, &properties, timeOffset, timeScale);
  c.Skip(2);
  if (hasVisibility) {
    float v = c.ReadFloat();
    if (v < 0.0f) v = 0.0f;
    if (v > 1.0f) v = 1.0f;
    node->visibility = v;
  }
  if (hasMesh) node->mesh.id = MapId(c.ReadU32());
  if (properties.GetString("loader")) {
    const float offset = properties.GetFloat("animoffset");
    float scale = properties.GetFloat("animscale");
    // A scale of 0 would put all key times of the sub-scene at one moment, so it counts as 1.
    if (scale == 0.0f) scale = 1.0f;
    const bool loop = properties.GetInt("looping") != 0;
    const char* file = properties.GetString("filename");
    VXMSceneLoader* sub = new VXMSceneLoader(scene->NextId(), scene);
    // The sub-scene's parentless nodes hang under this node. Its times pass through both scales,
    // but animoffset is added unscaled: with our offset 100 and scale 2, animoffset 10 and
    // animscale 0.5 give offset 110 and scale 1, so its file time 40 becomes 150.
    sub->LoadFile(file ? file : "", node->id, offset + timeOffset, scale * timeScale, loop);
  }
  const bool isSkybox = properties.GetString("skybox") != nullptr;
  if (isSkybox) {
    scene->skybox = node;
    // Clearing the parent overrides the link set above when the sky box belongs to a sub-scene or
    // names a parent.
    node->parent.id = -1;
  }
  // The last parentless node is the root, but a sky box only stands in while there is no
  // other: the sky box is drawn apart from the tree, so as the root it would hide the scene.
  if (topLevel && (!isSkybox || scene->root == nullptr)) scene->root = node;
}

void VXMSceneLoader::ReadAmbient(Chunk& c) { ReadColor(c, scene->ambient); }

void VXMSceneLoader::ReadGroup(Chunk& c) {
  Group* g = new Group(MapId(c.id), scene);
  ReadNode(c, g, c.version > 1, c.version > 2);
}

void VXMSceneLoader::ReadMesh(Chunk& c) {
  Mesh* mesh = new Mesh(MapId(c.id), scene);
  // The owner is used only for its name in the warning below; naming no node is harmless.
  Group* owner = dynamic_cast<Group*>(scene->FindObject(MapId(c.ReadU32())));
  c.ReadString();
  mesh->vertexBuffer.id = MapId(c.ReadU32());
  mesh->indexBuffer.id = MapId(c.ReadU32());
  const uint16_t count = c.ReadU16();
  // One submesh record is 17 bytes: start index, material id, an unused word, index count and an
  // unused byte. The whole table is checked before a submesh is made.
  c.Need(uint64_t(count) * 17);
  for (uint32_t i = 0; i < count; ++i) {
    SubMesh* sm = new SubMesh(scene->NextId(), scene);
    sm->owner = mesh;
    sm->startIndex = c.ReadU32();
    sm->material.id = MapId(c.ReadU32());
    c.ReadU32();
    sm->indexCount = c.ReadU32();
    c.Skip(1);
    mesh->subMeshes.push_back(sm);
    // An empty submesh is only reported: it stays in the mesh, and loading waits until the message
    // box is closed.
    if (sm->indexCount == 0) {
      const std::string text = std::string("One of the submeshes of ") +
                               (owner ? static_cast<const char*>(owner->name) : "") +
                               " has 0 vertices! Something is teh fuked!";
      MessageBoxA(nullptr, text.c_str(), "Teh errorz!", MB_OK);
    }
  }
}

void VXMSceneLoader::ReadCamera(Chunk& c) {
  Camera* cam = new Camera(MapId(c.id), scene);
  // Optional parts by version: switch times from 2, visibility from 3, fog from 4 and the mesh id
  // from 5.
  ReadNode(c, cam, c.version > 2, c.version > 4);
  cam->fov = c.ReadFloat();
  cam->nearClip = c.ReadFloat();
  cam->farClip = c.ReadFloat();
  // A near plane at or below zero gives no usable perspective depth, so a tiny or negative one is
  // derived from the far plane: a far plane of 1000 gives 0.01.
  if (cam->nearClip < 0.00001f) cam->nearClip = cam->farClip * 0.00001f;
  if (c.version > 1) {
    const uint32_t n = c.ReadU32();
    if (n > 0) {
      c.Need(uint64_t(n) * 4 + 8);
      CameraActivatorController* ctl = new CameraActivatorController(cam, looping);
      for (uint32_t i = 0; i < n; ++i) ctl->AddSwitchTime(c.ReadU32());
      ctl->Finish();
      MapTime(c.ReadU32());
      ctl->loopLength = MapTime(c.ReadU32());
      scene->controllers.push_back(ctl);
    }
  }
  if (c.version > 3) {
    cam->fogEnabled = c.ReadU8() != 0;
    ReadColor(c, cam->fogColor);
  } else {
    cam->fogEnabled = false;
    cam->fogColor[0] = cam->fogColor[1] = cam->fogColor[2] = 0.0f;
    cam->fogColor[3] = 1.0f;
  }
}

void VXMSceneLoader::ReadLight(Chunk& c) {
  Light* light = new Light(MapId(c.id), scene);
  ReadNode(c, light, c.version > 1, c.version > 2);
  // Kept as read, a known type or not: the device refuses a light of any other type.
  light->d3dLight.Type = D3DLIGHTTYPE(c.ReadU8());
  ReadColor(c, light->color);
  light->intensity = c.ReadFloat();
  light->d3dLight.Attenuation0 = c.ReadFloat();
  light->d3dLight.Attenuation1 = c.ReadFloat();
  light->d3dLight.Attenuation2 = c.ReadFloat();
  light->d3dLight.Range = c.ReadFloat();
  light->hotspotDeg = c.ReadFloat();
  light->falloffDeg = c.ReadFloat();
  c.ReadU8();
  ReadColor(c, light->shadowColor);
}

// Frame 0 stores each vertex as a position followed by the attributes named in flags; later frames
// store positions alone. The vertices array takes frame 0, and a MultiVertexBuffer also keeps the
// positions of each frame, the first included.
void VXMSceneLoader::ReadVertexBuffer(Chunk& c) {
  const uint32_t frames = c.ReadU32();
  const uint32_t flags = c.ReadU32();
  if (frames == 0) c.Corrupt();
  c.Skip(2);
  const uint32_t n = c.ReadU32();
  // Bytes of optional data per vertex. With flags 5 that is 20, so 100 vertices in 3 frames need
  // 3600 bytes of positions and 2000 of attributes.
  const uint64_t attr = ((flags & 1) ? 12 : 0) + ((flags & 4) ? 8 : 0) + ((flags & 8) ? 8 : 0) +
                        ((flags & 16) ? 4 : 0);
  // Frames and vertices are each bounded by the payload first, so that their product and
  // the total stay far inside 64 bits. Frames of no vertex take no bytes: any number of
  // them is legal, and none is stored (there is nothing to morph).
  if (n > 0 && uint64_t(frames) > c.Left() / 12 + 1) c.Corrupt();
  c.Need(uint64_t(n) * 12);
  c.Need(uint64_t(frames) * n * 12 + uint64_t(n) * attr);
  VertexBuffer* vb = frames == 1 ? new VertexBuffer(MapId(c.id), scene)
                                 : new MultiVertexBuffer(MapId(c.id), scene);
  MultiVertexBuffer* multi = frames == 1 ? nullptr : static_cast<MultiVertexBuffer*>(vb);
  vb->Resize(n);
  vb->stride = VertexBuffer::kStride;
  vb->fvf = VertexBuffer::kFVF;
  for (uint32_t f = 0; f < (n > 0 ? frames : 0); ++f) {
    std::vector<float>* frame = nullptr;
    if (multi) {
      multi->frames.emplace_back(size_t(n) * 3);
      frame = &multi->frames.back();
    }
    for (uint32_t v = 0; v < n; ++v) {
      float p[3];
      for (float& x : p) x = c.ReadFloat();
      if (frame) {
        for (int i = 0; i < 3; ++i) (*frame)[size_t(v) * 3 + i] = p[i];
      }
      // Attributes exist for frame 0 only; reading them for a later frame would eat into the
      // positions that follow.
      if (f != 0) continue;
      MeshVertex& mv = vb->vertices[v];
      for (int i = 0; i < 3; ++i) mv.position[i] = p[i];
      if (flags & 1)
        for (float& x : mv.normal) x = c.ReadFloat();
      if (flags & 4)
        for (float& x : mv.uv0) x = c.ReadFloat();
      if (flags & 8)
        for (float& x : mv.uv1) x = c.ReadFloat();
      if (flags & 16) vb->vertexInfo[v].smoothing = c.ReadU32();
    }
  }
}

void VXMSceneLoader::ReadIndexBuffer(Chunk& c) {
  IndexBuffer* ib = new IndexBuffer(MapId(c.id), scene);
  const uint32_t n = c.ReadU32();
  c.Need(uint64_t(n) * 4);
  ib->triangleCount = n / 3;
  ib->indices.resize(n);
  for (uint32_t i = 0; i < n; ++i) ib->indices[i] = uint16_t(c.ReadU32() & 0xFFFF);
}

void VXMSceneLoader::ReadMaterial(Chunk& c) {
  Material* m = new Material(MapId(c.id), scene);
  ReadColor(c, m->color);
  ReadColor(c, m->specularColor);
  ReadColor(c, m->ambientColor);
  float emissive[4];
  ReadColor(c, emissive);
  m->d3dMaterial.Emissive = {emissive[0], emissive[1], emissive[2], emissive[3]};
  m->selfIllumination = emissive[0];
  c.ReadFloat();
  m->specularLevel = c.ReadFloat();
  m->blendMode = c.ReadU8();
  m->opacity = c.ReadFloat();
  m->diffuseMap.id = MapId(c.ReadU32());
  m->environmentMap.id = MapId(c.ReadU32());
  m->lightMap.id = MapId(c.ReadU32());
  m->specularMap.id = MapId(c.ReadU32());
  // A version without the field gets -1 directly, since MapId would hand out an id for it.
  m->detailMap.id = c.version > 1 ? MapId(c.ReadU32()) : -1;
  if (c.version > 2) {
    const uint32_t raw = c.ReadU32();
    m->normalMap.id = MapId(raw);
    // The file id is kept, not the scene id, because ReadTexture compares it with the id of its
    // chunk. It affects only texture chunks read after this one.
    if (raw != 0xFFFFFFFFu) normalMapIds.push_back(raw);
  } else {
    m->normalMap.id = -1;
  }
}

void VXMSceneLoader::ReadTexture(Chunk& c) {
  const CString cname = c.ReadString();
  const std::string name = static_cast<const char*>(cname);
  // The frame list that makes the texture animated: the name ending in "seq", a regular file
  // on disk only. A name too short to end in three characters has none.
  FILE* seq = nullptr;
  if (name.size() >= 3) {
    std::string found;
    if (FindDiskFile((name.substr(0, name.size() - 3) + "seq").c_str(), &found))
      seq = OpenRegularFile(found.c_str());
  }
  if (seq) {
    std::string text;
    long size = -1;
    // size stays -1 when the seek fails, so the test below catches that and a failed ftell alike.
    if (std::fseek(seq, 0, SEEK_END) == 0) size = std::ftell(seq);
    std::rewind(seq);
    if (size < 0 || size >= 0x7FFFFFFF) {
      std::fclose(seq);
      FatalContentError("Error reading sequence file to memory!", "Error");
    }
    text.resize(size_t(size));
    const size_t got = size ? std::fread(text.data(), 1, size_t(size), seq) : 0;
    std::fclose(seq);
    if (got != size_t(size)) FatalContentError("Error reading sequence file to memory!", "Error");
    AnimatedTexture* t = new AnimatedTexture(MapId(c.id), scene);
    // Must come before Load, which uses fileName as the single frame when the text lists none.
    t->fileName = name;
    t->Load(text.c_str(), timeScale, timeOffset);
    return;
  }
  Texture* t = new Texture(MapId(c.id), scene);
  bool compress = true;
  // A texture already named as a normal map is loaded uncompressed, because block compression is
  // lossy and would bend the stored directions.
  for (uint32_t raw : normalMapIds) compress = compress && raw != c.id;
  t->Load(name.c_str(), compress);
  t->fileName = name;
}

void VXMSceneLoader::ReadPRSTrack(Chunk& c) {
  Group* node = dynamic_cast<Group*>(FindReferenced(c.ReadU32()));
  if (!node) InvalidReference();
  KeyframePRSController* ctl = new KeyframePRSController(node, looping);
  // key carries over from one key to the next and starts from the node's own transform, so a part
  // that flags leaves out holds the node's value: a rotation-only track keeps its position and
  // scale.
  PRS key = node->prs;
  auto readParts = [&](uint32_t flags) {
    if (flags & 1)
      for (float& f : key.position) f = c.ReadFloat();
    if (flags & 2)
      for (float& f : key.rotation) f = c.ReadFloat();
    if (flags & 4)
      for (float& f : key.scale) f = c.ReadFloat();
  };
  auto partsSize = [](uint32_t flags) {
    return uint64_t((flags & 1) ? 12 : 0) + ((flags & 2) ? 16 : 0) + ((flags & 4) ? 12 : 0);
  };
  // Owned by the scene from here on, so that nothing leaks when a key turns out corrupt.
  scene->controllers.push_back(ctl);
  if (c.version >= 2) {
    const uint32_t flags = c.ReadU32();
    const uint32_t n = c.ReadU32();
    c.Need(uint64_t(n) * (1 + partsSize(flags)));
    int64_t t = SceneTimeFromFloat(timeOffset);
    for (uint32_t i = 0; i < n; ++i) {
      const uint32_t delta = c.ReadDelta();
      // Each delta builds on the previous key's already truncated time, and the offset enters
      // once, through the start value. With offset 0 and scale 0.5, two deltas of 3 give times 1
      // and 2.
      t = SceneTimeFromFloat(float(delta) * timeScale + float(t));
      readParts(flags);
      ctl->AddKey(PRSKey{float(t), key});
    }
  } else {
    // a and b bound the track, first and last the keys inside it. Separate declarators are
    // evaluated in order, which keeps the reads in file order.
    const int64_t a = MapTime(c.ReadU32()), b = MapTime(c.ReadU32());
    const int64_t first = MapTime(c.ReadU32()), last = MapTime(c.ReadU32());
    const uint32_t flags = c.ReadU32();
    const uint32_t n = c.ReadU32();
    // A key of no parts still counts one byte here: a count must be bounded by the payload.
    const uint64_t keySize = partsSize(flags);
    c.Need(uint64_t(n) * (keySize ? keySize : 1));
    if (n > 0) {
      for (uint32_t i = 0; i < n; ++i) {
        readParts(flags);
        // The track is filled out to its bounds by repeating the outer keys. With bounds 0 and
        // 100, first 20, last 80 and 4 keys, the times are 0, 20, 40, 60, 80 and 100.
        if (i == 0 && first != a) ctl->AddKey(PRSKey{float(a), key});
        ctl->AddKey(PRSKey{float(OldKeyTime(first, last, n, i)), key});
      }
    }
    // When n is 0 this key holds the node's own transform.
    if (last != b) ctl->AddKey(PRSKey{float(b), key});
  }
  // Times may run backwards, through a last time before the first or a negative scale, so the keys
  // are put in order at the end.
  ctl->SortKeys();
}

void VXMSceneLoader::ReadVertexController(Chunk& c) {
  Base* object = FindReferenced(c.ReadU32());
  VertexBuffer* vb = dynamic_cast<VertexBuffer*>(object);
  if (!vb) InvalidReference();
  // Covers the four words below, and is asked before the early return so that a short chunk is
  // refused for a single-frame buffer too.
  c.Need(16);
  MultiVertexBuffer* multi = dynamic_cast<MultiVertexBuffer*>(vb);
  if (!multi) return;  // a single frame has nothing to morph
  VertexController* ctl = new VertexController(multi);
  ctl->looping = looping;
  c.ReadU32();
  ctl->loopLength = MapTime(c.ReadU32());
  ctl->start = MapTime(c.ReadU32());
  ctl->end = MapTime(c.ReadU32());
  scene->controllers.push_back(ctl);
}

void VXMSceneLoader::ReadFloatTrack(Chunk& c) {
  // The target must be Preparable as well as Base, which the cast checks across the two bases: an
  // AnimatedTexture passes, a plain Texture does not.
  Preparable* object = dynamic_cast<Preparable*>(FindReferenced(c.ReadU32()));
  if (!object) InvalidReference();
  const CString field = c.ReadString();
  KeyframeFloatController* ctl = new KeyframeFloatController(object, field, looping);
  scene->controllers.push_back(ctl);
  if (c.version >= 2) {
    const uint32_t n = c.ReadU32();
    c.Need(uint64_t(n) * 5);
    int64_t t = SceneTimeFromFloat(timeOffset);
    for (uint32_t i = 0; i < n; ++i) {
      const uint32_t delta = c.ReadDelta();
      t = SceneTimeFromFloat(float(delta) * timeScale + float(t));
      ctl->AddKey(FloatKey{float(t), c.ReadFloat()});
    }
  } else {
    const int64_t a = MapTime(c.ReadU32()), b = MapTime(c.ReadU32());
    const int64_t first = MapTime(c.ReadU32()), last = MapTime(c.ReadU32());
    const uint32_t n = c.ReadU32();
    c.Need(uint64_t(n) * 4);
    // Without keys the extra key holds the field's current value.
    float value = ctl->field ? *ctl->field : 0.0f;
    if (n > 0) {
      for (uint32_t i = 0; i < n; ++i) {
        value = c.ReadFloat();
        if (i == 0 && first != a) ctl->AddKey(FloatKey{float(a), value});
        ctl->AddKey(FloatKey{float(OldKeyTime(first, last, n, i)), value});
      }
    }
    if (last != b) ctl->AddKey(FloatKey{float(b), value});
  }
  ctl->SortKeys();
}

void VXMSceneLoader::ReadSprite(Chunk& c) {
  Sprite* s = new Sprite(MapId(c.id), scene);
  Group* node = dynamic_cast<Group*>(FindReferenced(c.ReadU32()));
  if (!node) InvalidReference();
  node->sprite = s;
  s->texture.id = MapId(c.ReadU32());
  s->size = c.ReadFloat();
  s->skipInGlowPass = c.ReadU8() != 0;
  s->blendMode = c.version >= 2 ? c.ReadU8() : 0;
}

void VXMSceneLoader::ReadSpriteCloud(Chunk& c) {
  SpriteCloud* s = new SpriteCloud(MapId(c.id), scene);
  Group* node = dynamic_cast<Group*>(FindReferenced(c.ReadU32()));
  if (!node) InvalidReference();
  node->sprite = s;
  for (float& h : s->halfExtent) h = c.ReadFloat() * 0.5f;
  s->particleCount = c.ReadU32();
  // The limit is 25565281 particles, or 4294967208 bytes; one more would no longer fit the 32-bit
  // buffer length.
  if (s->particleCount > kMaxParticles) c.Corrupt();
  s->concentration = c.ReadFloat();
  s->size = c.ReadFloat();
  s->sizeFalloff = c.ReadFloat();
  s->brightness = c.ReadFloat();
  s->brightnessFalloff = c.ReadFloat();
  s->texture.id = MapId(c.ReadU32());
  // Read the other way round from ReadSprite: here a byte of 0 sets the flag.
  s->skipInGlowPass = c.ReadU8() == 0;
  s->blendMode = c.version >= 2 ? c.ReadU8() : 0;
}
