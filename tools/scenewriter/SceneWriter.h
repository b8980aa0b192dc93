// SceneWriter: builds a scene file in memory, chunk by chunk, from plain records: every chunk
// type of the format in every version (the version decides which optional fields are
// written). Nothing in the player writes scene files; tests, benchmarks and the sample show's
// recipe do, through this.
//
// Ids and times are written exactly as given (file-local ids, file times); the writer checks
// nothing, so tests can also write what the format forbids (Raw, and the Patch helpers).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace scenewriter {

constexpr uint32_t kNone = 0xFFFFFFFFu;

struct NodeRecord {
  int32_t parent = -1;
  std::string name;
  float position[3] = {0, 0, 0};
  float rotation[4] = {0, 0, 0, 1};
  float scale[3] = {1, 1, 1};
  std::string properties;
  uint8_t flag1 = 0, flag2 = 0;
  float visibility = 1.0f;  // written from group/light version 2, camera version 3
  uint32_t mesh = kNone;    // written from group/light version 3, camera version 5
};

struct SubMeshRecord {
  uint32_t startIndex = 0;
  uint32_t material = kNone;
  uint32_t unused = 0;
  uint32_t indexCount = 0;
};

struct MeshRecord {
  uint32_t owner = 0;
  std::string name;
  uint32_t vertexBuffer = kNone;
  uint32_t indexBuffer = kNone;
  std::vector<SubMeshRecord> subMeshes;
};

struct CameraRecord {
  NodeRecord node;
  float fov = 1.0f, nearClip = 1.0f, farClip = 1000.0f;
  std::vector<uint32_t> switchTimes;  // version 2 or more
  uint32_t ignoredTime = 0, loopLength = 0;
  uint8_t fog = 0;          // version 4 or more
  uint32_t fogColor = 0;    // 0xAARRGGBB
};

struct LightRecord {
  NodeRecord node;
  uint8_t type = 1;
  uint32_t color = 0xFFFFFFFF;
  float intensity = 1.0f;
  float attenuation[3] = {1, 0, 0};
  float range = 100.0f;
  float hotspot = 30.0f, falloff = 45.0f;
  uint8_t castsShadow = 0;
  uint32_t shadowColor = 0;
};

// Frame count = positions.size() (each 3 * vertexCount floats); the attribute arrays are
// written for frame 0 when their flag is set (normals 1, uv0 4, uv1 8, smoothing 16).
struct VertexBufferRecord {
  uint32_t flags = 0;
  uint32_t vertexCount = 0;
  std::vector<std::vector<float>> positions;
  std::vector<float> normals, uv0, uv1;
  std::vector<uint32_t> smoothing;
};

struct MaterialRecord {
  uint32_t color = 0xFFFFFFFF, specular = 0, ambient = 0, emissive = 0;
  float ignored = 0, specularLevel = 0;
  uint8_t blendMode = 2;
  float opacity = 1.0f;
  uint32_t diffuse = kNone, environment = kNone, lightMap = kNone, specularMap = kNone;
  uint32_t detail = kNone;     // version 2 or more
  uint32_t normalMap = kNone;  // version 3 or more
};

struct PRSKeyRecord {
  uint32_t delta = 0;  // new format only
  float position[3] = {0, 0, 0};
  float rotation[4] = {0, 0, 0, 1};
  float scale[3] = {1, 1, 1};
};

// Version 2 or more: flags, count, keys with deltas. Version 0 or 1: start, end, first, last,
// flags, count, keys without deltas.
struct PRSTrackRecord {
  uint32_t node = 0;
  uint32_t flags = 7;
  uint32_t start = 0, end = 0, first = 0, last = 0;
  std::vector<PRSKeyRecord> keys;
};

struct VertexAnimRecord {
  uint32_t buffer = 0;
  uint32_t unused = 0, loopLength = 0, start = 0, end = 0;
};

struct FloatKeyRecord {
  uint32_t delta = 0;  // new format only
  float value = 0;
};

struct FloatTrackRecord {
  uint32_t object = 0;
  std::string field;
  uint32_t start = 0, end = 0, first = 0, last = 0;  // version 0 or 1
  std::vector<FloatKeyRecord> keys;
};

struct SpriteRecord {
  uint32_t node = 0, texture = kNone;
  float size = 1.0f;
  uint8_t glow = 0;
  uint8_t blendMode = 0;  // version 2 or more
};

struct SpriteCloudRecord {
  uint32_t node = 0;
  float extent[3] = {1, 1, 1};
  uint32_t particleCount = 0;
  float concentration = 0, size = 1, sizeFalloff = 0, brightness = 1, brightnessFalloff = 0;
  uint32_t texture = kNone;
  uint8_t glow = 1;
  uint8_t blendMode = 0;  // version 2 or more
};

class SceneWriter {
 public:
  void Ambient(uint32_t color);
  void Group(uint16_t version, uint32_t id, const NodeRecord& r);
  void Mesh(uint16_t version, uint32_t id, const MeshRecord& r);
  void Camera(uint16_t version, uint32_t id, const CameraRecord& r);
  void Light(uint16_t version, uint32_t id, const LightRecord& r);
  void VertexBuffer(uint16_t version, uint32_t id, const VertexBufferRecord& r);
  void IndexBuffer(uint16_t version, uint32_t id, const std::vector<uint32_t>& indices);
  void Material(uint16_t version, uint32_t id, const MaterialRecord& r);
  void Texture(uint16_t version, uint32_t id, const std::string& fileName);
  void PRSTrack(uint16_t version, const PRSTrackRecord& r);
  void VertexAnim(uint16_t version, const VertexAnimRecord& r);
  void FloatTrack(uint16_t version, const FloatTrackRecord& r);
  void Sprite(uint16_t version, uint32_t id, const SpriteRecord& r);
  void SpriteCloud(uint16_t version, uint32_t id, const SpriteCloudRecord& r);
  // Any chunk, payload as given.
  void Raw(uint16_t type, uint16_t version, uint32_t id, const std::vector<uint8_t>& payload);
  // Appends bytes to the payload of the last chunk (and grows its size field).
  void AppendToLast(const std::vector<uint8_t>& bytes);

  // Offset in the file of each chunk's header, in order.
  const std::vector<size_t>& ChunkOffsets() const { return offsets_; }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }
  // Writes the bytes to path; false when the file cannot be written whole.
  bool Save(const std::string& path) const;

 private:
  void Begin(uint16_t type, uint16_t version, uint32_t id);
  void End();
  void Node(uint16_t type, uint16_t version, const NodeRecord& r);

  std::vector<uint8_t> bytes_;
  std::vector<size_t> offsets_;
};

// Little-endian encoders, shared with tests that patch files.
void PutU8(std::vector<uint8_t>* out, uint8_t v);
void PutU16(std::vector<uint8_t>* out, uint16_t v);
void PutU32(std::vector<uint8_t>* out, uint32_t v);
void PutFloat(std::vector<uint8_t>* out, float v);
void PutString(std::vector<uint8_t>* out, const std::string& s);
// One byte below 255, else 255 followed by the u32.
void PutDelta(std::vector<uint8_t>* out, uint32_t v);
// Overwrites the u32 at offset.
void PatchU32(std::vector<uint8_t>* bytes, size_t offset, uint32_t v);

}  // namespace scenewriter
