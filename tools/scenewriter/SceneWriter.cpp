/*
 * Serializes scene records into one growing byte buffer and writes it to disk. The data is a flat
 * run of chunks, each with a 12-byte header (type, version, id, payload size) and little-endian
 * fields. A chunk writer calls Begin, appends its fields in fixed order and calls End, which fills
 * in the size. Chunks land in the file in the order of the calls, and references between ids are
 * not checked. The version passed in decides which optional fields are written, so it must be one
 * whose layout the reader knows.
 */
#include "SceneWriter.h"

#include <cstdio>
#include <cstring>

namespace scenewriter {

void PutU8(std::vector<uint8_t>* out, uint8_t v) { out->push_back(v); }
void PutU16(std::vector<uint8_t>* out, uint16_t v) {
  out->push_back(uint8_t(v));
  out->push_back(uint8_t(v >> 8));
}
void PutU32(std::vector<uint8_t>* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(uint8_t(v >> (8 * i)));
}
// Copies the bits through memcpy, since reading a float through an integer pointer is undefined
// behaviour.
void PutFloat(std::vector<uint8_t>* out, float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, 4);
  PutU32(out, bits);
}
// The length prefix has 16 bits, and the text is cut to the same value so that the two agree:
// 65537 characters become length 1 and one character.
void PutString(std::vector<uint8_t>* out, const std::string& s) {
  PutU16(out, uint16_t(s.size()));
  out->insert(out->end(), s.begin(), s.begin() + (s.size() & 0xFFFF));
}
// Small values take one byte; 255 is the mark for a full 32-bit value after it. So 254 is stored
// as FE, 255 as FF FF 00 00 00 and 1000 as FF E8 03 00 00.
void PutDelta(std::vector<uint8_t>* out, uint32_t v) {
  if (v < 255) {
    PutU8(out, uint8_t(v));
  } else {
    PutU8(out, 255);
    PutU32(out, v);
  }
}
// Overwrites four bytes in place; they must already be in the buffer.
void PatchU32(std::vector<uint8_t>* bytes, size_t offset, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*bytes)[offset + i] = uint8_t(v >> (8 * i));
}

// Remembers where the chunk starts, so that End can find the size field again. Chunks cannot be
// nested, as End looks at the latest start only.
void SceneWriter::Begin(uint16_t type, uint16_t version, uint32_t id) {
  offsets_.push_back(bytes_.size());
  PutU16(&bytes_, type);
  PutU16(&bytes_, version);
  PutU32(&bytes_, id);
  PutU32(&bytes_, 0);  // size, set by End
}

// The size field lies 8 bytes into the header, and the size leaves out the 12 header bytes: an
// ambient chunk of 16 bytes stores 4. The start stays in the list, so End can run again on the
// same chunk.
void SceneWriter::End() {
  const size_t start = offsets_.back();
  PatchU32(&bytes_, start + 8, uint32_t(bytes_.size() - start - 12));
}

// The payload is taken as it is; only the size is worked out here.
void SceneWriter::Raw(uint16_t type, uint16_t version, uint32_t id,
                      const std::vector<uint8_t>& payload) {
  Begin(type, version, id);
  bytes_.insert(bytes_.end(), payload.begin(), payload.end());
  End();
}

// Adds bytes to the latest chunk and lets End measure it again, so repeated calls add up. At least
// one chunk must have been written before.
void SceneWriter::AppendToLast(const std::vector<uint8_t>& extra) {
  bytes_.insert(bytes_.end(), extra.begin(), extra.end());
  End();
}

void SceneWriter::Ambient(uint32_t color) {
  Begin(1, 1, 0);
  PutU32(&bytes_, color);
  End();
}

// Writes the node fields inside the chunk of a group, camera or light; the caller has already
// called Begin. The type only selects the version thresholds: type 4, the camera, gets visibility
// from version 3 and mesh from version 5, the other types from 2 and 3.
void SceneWriter::Node(uint16_t type, uint16_t version, const NodeRecord& r) {
  PutU32(&bytes_, uint32_t(r.parent));
  PutString(&bytes_, r.name);
  for (float f : r.position) PutFloat(&bytes_, f);
  for (float f : r.rotation) PutFloat(&bytes_, f);
  for (float f : r.scale) PutFloat(&bytes_, f);
  PutString(&bytes_, r.properties);
  PutU8(&bytes_, r.flag1);
  PutU8(&bytes_, r.flag2);
  const uint16_t visibilityFrom = type == 4 ? 3 : 2;
  const uint16_t meshFrom = type == 4 ? 5 : 3;
  if (version >= visibilityFrom) PutFloat(&bytes_, r.visibility);
  if (version >= meshFrom) PutU32(&bytes_, r.mesh);
}

void SceneWriter::Group(uint16_t version, uint32_t id, const NodeRecord& r) {
  Begin(2, version, id);
  Node(2, version, r);
  End();
}

void SceneWriter::Mesh(uint16_t version, uint32_t id, const MeshRecord& r) {
  Begin(3, version, id);
  PutU32(&bytes_, r.owner);
  PutString(&bytes_, r.name);
  PutU32(&bytes_, r.vertexBuffer);
  PutU32(&bytes_, r.indexBuffer);
  // The count has 16 bits, so a mesh can hold at most 65535 sub-meshes.
  PutU16(&bytes_, uint16_t(r.subMeshes.size()));
  for (const SubMeshRecord& s : r.subMeshes) {
    PutU32(&bytes_, s.startIndex);
    PutU32(&bytes_, s.material);
    PutU32(&bytes_, s.unused);
    PutU32(&bytes_, s.indexCount);
    PutU8(&bytes_, 0);
  }
  End();
}

void SceneWriter::Camera(uint16_t version, uint32_t id, const CameraRecord& r) {
  Begin(4, version, id);
  Node(4, version, r.node);
  PutFloat(&bytes_, r.fov);
  PutFloat(&bytes_, r.nearClip);
  PutFloat(&bytes_, r.farClip);
  if (version >= 2) {
    PutU32(&bytes_, uint32_t(r.switchTimes.size()));
    // With no switch times the two fields after the list are left out as well, so a reader has to
    // go by the count.
    if (!r.switchTimes.empty()) {
      for (uint32_t t : r.switchTimes) PutU32(&bytes_, t);
      PutU32(&bytes_, r.ignoredTime);
      PutU32(&bytes_, r.loopLength);
    }
  }
  if (version >= 4) {
    PutU8(&bytes_, r.fog);
    PutU32(&bytes_, r.fogColor);
  }
  End();
}

void SceneWriter::Light(uint16_t version, uint32_t id, const LightRecord& r) {
  Begin(5, version, id);
  Node(5, version, r.node);
  PutU8(&bytes_, r.type);
  PutU32(&bytes_, r.color);
  PutFloat(&bytes_, r.intensity);
  for (float f : r.attenuation) PutFloat(&bytes_, f);
  PutFloat(&bytes_, r.range);
  // The cone fields are written for every light type, which keeps the layout the same whatever
  // r.type says.
  PutFloat(&bytes_, r.hotspot);
  PutFloat(&bytes_, r.falloff);
  PutU8(&bytes_, r.castsShadow);
  PutU32(&bytes_, r.shadowColor);
  End();
}

// The first frame interleaves position, normal, texture coordinates and smoothing as the flags
// ask; later frames hold positions alone. With flags 1 | 4 a vertex takes 32 bytes in the first
// frame and 12 in each later one.
void SceneWriter::VertexBuffer(uint16_t version, uint32_t id, const VertexBufferRecord& r) {
  Begin(6, version, id);
  PutU32(&bytes_, uint32_t(r.positions.size()));
  PutU32(&bytes_, r.flags);
  PutU16(&bytes_, 0);
  PutU32(&bytes_, r.vertexCount);
  const size_t n = r.vertexCount;
  // Arrays that are too short read as zeros, so the chunk holds vertexCount vertices in each frame
  // whatever the record supplies.
  auto at = [](const std::vector<float>& v, size_t i) { return i < v.size() ? v[i] : 0.0f; };
  for (size_t f = 0; f < r.positions.size(); ++f) {
    for (size_t v = 0; v < n; ++v) {
      for (int i = 0; i < 3; ++i) PutFloat(&bytes_, at(r.positions[f], v * 3 + i));
      if (f != 0) continue;
      if (r.flags & 1)
        for (int i = 0; i < 3; ++i) PutFloat(&bytes_, at(r.normals, v * 3 + i));
      if (r.flags & 4)
        for (int i = 0; i < 2; ++i) PutFloat(&bytes_, at(r.uv0, v * 2 + i));
      if (r.flags & 8)
        for (int i = 0; i < 2; ++i) PutFloat(&bytes_, at(r.uv1, v * 2 + i));
      if (r.flags & 16) PutU32(&bytes_, v < r.smoothing.size() ? r.smoothing[v] : 0);
    }
  }
  End();
}

void SceneWriter::IndexBuffer(uint16_t version, uint32_t id,
                              const std::vector<uint32_t>& indices) {
  Begin(7, version, id);
  PutU32(&bytes_, uint32_t(indices.size()));
  for (uint32_t i : indices) PutU32(&bytes_, i);
  End();
}

void SceneWriter::Material(uint16_t version, uint32_t id, const MaterialRecord& r) {
  Begin(8, version, id);
  PutU32(&bytes_, r.color);
  PutU32(&bytes_, r.specular);
  PutU32(&bytes_, r.ambient);
  PutU32(&bytes_, r.emissive);
  PutFloat(&bytes_, r.ignored);
  PutFloat(&bytes_, r.specularLevel);
  PutU8(&bytes_, r.blendMode);
  PutFloat(&bytes_, r.opacity);
  PutU32(&bytes_, r.diffuse);
  PutU32(&bytes_, r.environment);
  PutU32(&bytes_, r.lightMap);
  PutU32(&bytes_, r.specularMap);
  // A map the version does not know is dropped silently: detail needs version 2, normalMap version
  // 3.
  if (version >= 2) PutU32(&bytes_, r.detail);
  if (version >= 3) PutU32(&bytes_, r.normalMap);
  End();
}

void SceneWriter::Texture(uint16_t version, uint32_t id, const std::string& fileName) {
  Begin(9, version, id);
  PutString(&bytes_, fileName);
  End();
}

// The chunk id is 0 because the track is tied to its target through r.node. Before version 2 a
// time range is stored and the keys carry no times; from version 2 each key brings its own delta
// instead.
void SceneWriter::PRSTrack(uint16_t version, const PRSTrackRecord& r) {
  Begin(10, version, 0);
  PutU32(&bytes_, r.node);
  if (version < 2) {
    PutU32(&bytes_, r.start);
    PutU32(&bytes_, r.end);
    PutU32(&bytes_, r.first);
    PutU32(&bytes_, r.last);
  }
  PutU32(&bytes_, r.flags);
  PutU32(&bytes_, uint32_t(r.keys.size()));
  for (const PRSKeyRecord& k : r.keys) {
    if (version >= 2) PutDelta(&bytes_, k.delta);
    // The flags are stored once for the track and apply to all its keys, so a reader can tell the
    // key size from them.
    if (r.flags & 1)
      for (float f : k.position) PutFloat(&bytes_, f);
    if (r.flags & 2)
      for (float f : k.rotation) PutFloat(&bytes_, f);
    if (r.flags & 4)
      for (float f : k.scale) PutFloat(&bytes_, f);
  }
  End();
}

void SceneWriter::VertexAnim(uint16_t version, const VertexAnimRecord& r) {
  Begin(11, version, 0);
  PutU32(&bytes_, r.buffer);
  PutU32(&bytes_, r.unused);
  PutU32(&bytes_, r.loopLength);
  PutU32(&bytes_, r.start);
  PutU32(&bytes_, r.end);
  End();
}

// Follows the version rule of PRSTrack, but names its target by object id and field name. From
// version 2 a key with delta 0 takes 5 bytes and one with delta 2500 takes 9.
void SceneWriter::FloatTrack(uint16_t version, const FloatTrackRecord& r) {
  Begin(12, version, 0);
  PutU32(&bytes_, r.object);
  PutString(&bytes_, r.field);
  if (version < 2) {
    PutU32(&bytes_, r.start);
    PutU32(&bytes_, r.end);
    PutU32(&bytes_, r.first);
    PutU32(&bytes_, r.last);
  }
  PutU32(&bytes_, uint32_t(r.keys.size()));
  for (const FloatKeyRecord& k : r.keys) {
    if (version >= 2) PutDelta(&bytes_, k.delta);
    PutFloat(&bytes_, k.value);
  }
  End();
}

void SceneWriter::Sprite(uint16_t version, uint32_t id, const SpriteRecord& r) {
  Begin(13, version, id);
  PutU32(&bytes_, r.node);
  PutU32(&bytes_, r.texture);
  PutFloat(&bytes_, r.size);
  PutU8(&bytes_, r.glow);
  // Version 1 has no blend mode, so the record's value is lost there; SpriteCloud does the same.
  if (version >= 2) PutU8(&bytes_, r.blendMode);
  End();
}

void SceneWriter::SpriteCloud(uint16_t version, uint32_t id, const SpriteCloudRecord& r) {
  Begin(14, version, id);
  PutU32(&bytes_, r.node);
  for (float f : r.extent) PutFloat(&bytes_, f);
  PutU32(&bytes_, r.particleCount);
  PutFloat(&bytes_, r.concentration);
  PutFloat(&bytes_, r.size);
  PutFloat(&bytes_, r.sizeFalloff);
  PutFloat(&bytes_, r.brightness);
  PutFloat(&bytes_, r.brightnessFalloff);
  PutU32(&bytes_, r.texture);
  PutU8(&bytes_, r.glow);
  if (version >= 2) PutU8(&bytes_, r.blendMode);
  End();
}

// Replaces an existing file and does not create the folder.
bool SceneWriter::Save(const std::string& path) const {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = bytes_.empty() || std::fwrite(bytes_.data(), 1, bytes_.size(), f) == bytes_.size();
  // fclose comes first in the expression, so the file is closed even after a short write. Its
  // result counts too, because buffered data may fail to reach the disk only at this point.
  return std::fclose(f) == 0 && ok;
}

}  // namespace scenewriter
