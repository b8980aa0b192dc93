// Linked GL programs of the device, one per pair of vertex and pixel stages: a generated
// fixed-function stage (by its key) or a compiled shader object on each side. Programs are
// linked on first use and kept until the device goes or one of their shaders is released.
// Each program remembers which state it last received, so uniforms are uploaded only when the
// state they come from has changed since.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "FixedFunction.h"
#include "GLHeaders.h"

namespace d3d9gl {

class VertexShader;
class PixelShader;

struct ProgramKey {
  const VertexShader* vs = nullptr;  // null: the fixed-function vertex stage of `vertex`
  const PixelShader* ps = nullptr;   // null: the fixed-function pixel stage of `pixel`
  FFVertexKey vertex;
  FFPixelKey pixel;
  bool psFog = false;                // the pixel shader's fogged variant
  uint8_t psTableFog = 0;            // its table fog: D3DFOG_ mode, | 0x80 from the eye depth w
  uint8_t psAlphaFunc = 0;           // its alpha test: D3DCMP_, 0 for none
  bool operator==(const ProgramKey& o) const {
    return vs == o.vs && ps == o.ps && psFog == o.psFog && psTableFog == o.psTableFog &&
           psAlphaFunc == o.psAlphaFunc && vertex == o.vertex && pixel == o.pixel;
  }
};

struct Program {
  GLuint name = 0;
  ProgramKey key;
  // Fixed-function uniforms (-1 when absent).
  GLint worldView = -1, proj = -1, normalMatrix = -1, pixel = -1, depthBias = -1;
  GLint matDiffuse = -1, matAmbient = -1, matSpecular = -1, matEmissive = -1, matPower = -1, ambient = -1;
  GLint lightDiffuse = -1, lightSpecular = -1, lightAmbient = -1, lightPosition = -1, lightDirection = -1,
        lightAttenuation = -1, lightSpot = -1;
  GLint fog = -1, texMatrix = -1, point = -1, pointScale = -1, tfactor = -1, constant = -1, fogColor = -1,
        alphaRef = -1;
  // Uniform blocks of compiled shaders (binding 0: vertex, 1: pixel).
  GLint vsBlock = -1, psBlock = -1;
  // Serials of the device state last uploaded.
  uint64_t seenTransform = 0, seenWorld = 0, seenLight = 0, seenMaterial = 0, seenMisc = 0, seenViewport = 0;
  uint64_t seenVsConst = 0, seenPsConst = 0;
};

class ProgramCache {
 public:
  ProgramCache() = default;
  ProgramCache(const ProgramCache&) = delete;
  ProgramCache& operator=(const ProgramCache&) = delete;
  ~ProgramCache();
  // The program of `key`, linked on first use; null when it does not link (logged once).
  Program* Get(const ProgramKey& key, GLuint vsShader, GLuint psShader);
  // Drops every program using the shader (it is being released).
  void Forget(const void* shader);
  void Clear();
  size_t size() const { return programs_.size(); }

 private:
  struct Hash {
    size_t operator()(const ProgramKey& k) const;
  };
  Program* Link(const ProgramKey& key, GLuint vsShader, GLuint psShader);
  std::unordered_map<ProgramKey, std::unique_ptr<Program>, Hash> programs_;
};

}  // namespace d3d9gl
