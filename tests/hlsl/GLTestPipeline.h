// Test fixture: a GL 3.3 core context on EGL surfaceless and a minimal stand-in for the
// device's programmable path, so compiled code buffers can be linked and drawn in tests
// before (and independently of) the device layer. It appends main() to each stage as the
// device does, copies float4 constant registers into each stage's uniform block as
// ShaderBlob.h says, binds samplers to units by s#, draws one full-target quad and reads the
// pixels back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ShaderBlob.h"

class GLTestPipeline {
 public:
  // A context with a width x height RGBA8 target; ok() is false when none can be made.
  GLTestPipeline(int width, int height);
  ~GLTestPipeline();
  bool ok() const { return ok_; }

  // Links a vertex and a pixel blob; false with the GL log in `log` when either stage does not
  // compile or the pair does not link.
  bool Link(const shaderblob::Blob& vertex, const shaderblob::Blob& pixel, std::string& log);

  // Register files of the two stages (4 floats per register), as the device keeps them.
  std::vector<float> vertexRegisters = std::vector<float>(shaderblob::kMaxConstantRegisters * 4, 0.0f);
  std::vector<float> pixelRegisters = std::vector<float>(shaderblob::kMaxConstantRegisters * 4, 0.0f);

  // One vertex attribute stream: location -> 4 floats for each of the quad's four corners.
  struct Attribute {
    int location;
    float corners[4][4];
  };
  // A 1x1 2D texture (0xAARRGGBB) on a unit, or a cube map of one colour per face (+X -X +Y
  // -Y +Z -Z).
  void Texture2D(int unit, uint32_t argb);
  void TextureCube(int unit, const uint32_t faceArgb[6]);

  // Draws the quad (corners in order: (-1,-1) (1,-1) (-1,1) (1,1) of clip space when the
  // vertex stage passes positions through) and returns the target's pixels, row 0 at the
  // bottom, as 0xAARRGGBB.
  std::vector<uint32_t> Draw(const std::vector<Attribute>& attributes);

 private:
  bool ok_ = false;
  int width_, height_;
  void* display_ = nullptr;
  void* context_ = nullptr;
  unsigned fbo_ = 0, color_ = 0, vao_ = 0, program_ = 0;
  std::vector<unsigned> buffers_, textures_;
  shaderblob::Blob vertex_, pixel_;
};
