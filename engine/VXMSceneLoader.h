// VXMSceneLoader: the scene-file reader. It walks a file's chunks and builds their objects in
// the loader's scene: nodes (with their property animations and sub-scenes), meshes and their
// buffers, materials, textures, sprites and the controllers of the animation tracks and camera
// schedules. File ids are mapped to scene ids per loader; file times are mapped onto the scene
// clock with the file's offset and scale.
//
// Bad input never reads outside the file: a chunk or field that does not fit, or a count past
// the bytes left, ends the program with "Corrupt chunk in file %s!"; a load-time reference to
// no object or one of the wrong class with "Invalid object reference in file %s!"; an unknown
// chunk type with "Unknown chunk in file!" (all captioned "Error", exit code 0).
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "engine/SceneLoader.h"

class Base;
class Chunk;
class Group;

class VXMSceneLoader : public SceneLoader {
 public:
  VXMSceneLoader(int32_t id, SceneGraph* scene) : SceneLoader(id, scene) {}

  void Load(const uint8_t* data, uint32_t size, int32_t parentId, float timeOffset,
            float timeScale, bool looping) override;

  // The scene id of a file id: the one given before, else SceneGraph::NextId() remembered.
  int32_t MapId(uint32_t fileId);
  // trunc(float(fileTime) * timeScale + timeOffset), signed (SceneTimeFromFloat): a time
  // mapped before the scene's start stays below 0.
  int64_t MapTime(uint32_t fileTime) const;

  int32_t parentId = -1;
  float timeOffset = 0.0f;
  float timeScale = 1.0f;
  bool looping = true;
  std::unordered_map<uint32_t, int32_t> idMap;
  std::vector<uint32_t> normalMapIds;

 private:
  void ReadColor(Chunk& c, float out[4]);
  void ReadNode(Chunk& c, Group* node, bool hasVisibility, bool hasMesh);
  void ReadAmbient(Chunk& c);
  void ReadGroup(Chunk& c);
  void ReadMesh(Chunk& c);
  void ReadCamera(Chunk& c);
  void ReadLight(Chunk& c);
  void ReadVertexBuffer(Chunk& c);
  void ReadIndexBuffer(Chunk& c);
  void ReadMaterial(Chunk& c);
  void ReadTexture(Chunk& c);
  void ReadPRSTrack(Chunk& c);
  void ReadVertexController(Chunk& c);
  void ReadFloatTrack(Chunk& c);
  void ReadSprite(Chunk& c);
  void ReadSpriteCloud(Chunk& c);

  // The object a load-time reference names; fatal when there is none.
  Base* FindReferenced(uint32_t fileId);
  [[noreturn]] void InvalidReference();
};

// trunc(v) (toward zero) as a signed integer; NaN gives 0, and values are clamped into
// -2^61 .. 2^61, so that sums and differences of two mapped times stay inside 64 bits.
int64_t SceneTimeFromFloat(float v);
