// Linking and caching of the device's GL programs.
#include "ProgramCache.h"

#include <cstdio>
#include <string>

#include "ShaderObjects.h"

namespace d3d9gl {

// Turns a key describing a pair of shader stages into a linked GL program and keeps it for later
// draws. Get looks the key up and calls Link on a miss; Link compiles a generated stage where the
// key's shader pointer is null, takes the caller's GL shader otherwise, and stores the result with
// its uniform locations. The map owns the programs but only borrows the shader pointers, so Forget
// must run before a released shader's address can be reused. The GL calls, deletion included, need
// the device's context current.
size_t ProgramCache::Hash::operator()(const ProgramKey& k) const {
  uint64_t h = HashKey(k.vertex) * 31 + HashKey(k.pixel);
  h ^= reinterpret_cast<uintptr_t>(k.vs) * 0x9E3779B97F4A7C15ull;
  // The pixel shader variants take separate bits: psFog bit 0, psTableFog bits 1 to 8, psAlphaFunc
  // from bit 9. With true, 3 and 5 they add 1 + 6 + 2560 = 2567.
  h ^= reinterpret_cast<uintptr_t>(k.ps) * 0xC2B2AE3D27D4EB4Full + (k.psFog ? 1 : 0) + (uint64_t(k.psTableFog) << 1) +
       (uint64_t(k.psAlphaFunc) << 9);
  return size_t(h);
}

ProgramCache::~ProgramCache() { Clear(); }

void ProgramCache::Clear() {
  for (auto& entry : programs_)
    if (entry.second && entry.second->name) glDeleteProgram(entry.second->name);
  programs_.clear();
}

void ProgramCache::Forget(const void* shader) {
  for (auto it = programs_.begin(); it != programs_.end();) {
    if (static_cast<const void*>(it->first.vs) == shader || static_cast<const void*>(it->first.ps) == shader) {
      if (it->second && it->second->name) glDeleteProgram(it->second->name);
      it = programs_.erase(it);
    } else {
      ++it;
    }
  }
}

Program* ProgramCache::Get(const ProgramKey& key, GLuint vsShader, GLuint psShader) {
  auto it = programs_.find(key);
  if (it != programs_.end()) return it->second.get();
  Program* p = Link(key, vsShader, psShader);
  return p;
}

Program* ProgramCache::Link(const ProgramKey& key, GLuint vsShader, GLuint psShader) {
  GLuint vs = vsShader, ps = psShader;
  bool ownVs = false, ownPs = false;
  if (!key.vs) {
    vs = CompileShader(GL_VERTEX_SHADER, GenerateVertexShader(key.vertex));
    ownVs = true;
  }
  if (!key.ps) {
    ps = CompileShader(GL_FRAGMENT_SHADER, GeneratePixelShader(key.pixel));
    ownPs = true;
  }
  std::unique_ptr<Program> program;
  if (vs && ps) {
    GLuint name = glCreateProgram();
    glAttachShader(name, vs);
    glAttachShader(name, ps);
    glLinkProgram(name);
    GLint ok = 0;
    glGetProgramiv(name, GL_LINK_STATUS, &ok);
    // The linked program no longer needs its shaders; detaching them lets glDeleteShader below
    // free the generated ones at once instead of when the program goes.
    glDetachShader(name, vs);
    glDetachShader(name, ps);
    if (!ok) {
      GLint length = 0;
      glGetProgramiv(name, GL_INFO_LOG_LENGTH, &length);
      std::string log(size_t(length > 0 ? length : 1), '\0');
      glGetProgramInfoLog(name, GLsizei(log.size()), nullptr, log.data());
      std::fprintf(stderr, "d3d9: program link failed: %s\n", log.c_str());
      glDeleteProgram(name);
    } else {
      program = std::make_unique<Program>();
      Program& p = *program;
      p.name = name;
      p.key = key;
      auto loc = [&](const char* n) { return glGetUniformLocation(name, n); };
      p.worldView = loc("uWorldView");
      p.proj = loc("uProj");
      p.normalMatrix = loc("uNormalMatrix");
      p.pixel = loc("uPixel");
      p.depthBias = loc("uDepthBias");
      p.matDiffuse = loc("uMatDiffuse");
      p.matAmbient = loc("uMatAmbient");
      p.matSpecular = loc("uMatSpecular");
      p.matEmissive = loc("uMatEmissive");
      p.matPower = loc("uMatPower");
      p.ambient = loc("uAmbient");
      p.lightDiffuse = loc("uLightDiffuse");
      p.lightSpecular = loc("uLightSpecular");
      p.lightAmbient = loc("uLightAmbient");
      p.lightPosition = loc("uLightPosition");
      p.lightDirection = loc("uLightDirection");
      p.lightAttenuation = loc("uLightAttenuation");
      p.lightSpot = loc("uLightSpot");
      p.fog = loc("uFog");
      p.texMatrix = loc("uTexMatrix");
      p.point = loc("uPoint");
      p.pointScale = loc("uPointScale");
      p.tfactor = loc("uTFactor");
      p.constant = loc("uConstant");
      p.fogColor = loc("uFogColor");
      p.alphaRef = loc("uAlphaRef");
      // glUniform1i writes to the program in use, so this one is bound before its samplers are
      // set. It stays bound when Link returns.
      glUseProgram(name);
      // Samplers: generated stages name them uTex<stage>; compiled shaders list theirs.
      for (int s = 0; s < 8; ++s) {
        GLint l = loc(("uTex" + std::to_string(s)).c_str());
        if (l >= 0) glUniform1i(l, s);
      }
      // Each sampler reads the texture unit of its stage number, and the constant block gets
      // binding 0 for vertex or 1 for pixel, which keeps the two buffers apart. The index stays -1
      // when the linked program has no such active block.
      auto bindBlock = [&](const shaderblob::Blob& blob, GLuint binding, GLint& index) {
        for (const shaderblob::Sampler& s : blob.samplers) {
          GLint l = loc(s.glslName.c_str());
          if (l >= 0) glUniform1i(l, GLint(s.stage));
        }
        if (!blob.blockName.empty()) {
          GLuint i = glGetUniformBlockIndex(name, blob.blockName.c_str());
          if (i != GL_INVALID_INDEX) {
            glUniformBlockBinding(name, i, binding);
            index = GLint(i);
          }
        }
      };
      if (key.vs) bindBlock(key.vs->blob(), 0, p.vsBlock);
      if (key.ps) bindBlock(key.ps->blob(), 1, p.psBlock);
    }
  }
  if (ownVs && vs) glDeleteShader(vs);
  if (ownPs && ps) glDeleteShader(ps);
  // A failed link is cached as null so it is not retried every draw.
  Program* result = program.get();
  // Each Program has its own heap allocation, so the returned pointer survives a rehash of the map
  // and ends only when Forget or Clear drops the entry.
  programs_[key] = std::move(program);
  return result;
}

}  // namespace d3d9gl
