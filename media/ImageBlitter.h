// ImageBlitter: one 2D picture of the show - a still image file, a timed frame sequence
// (a file whose name ends in "seq"), or a solid colour over the whole logical screen - drawn
// as a screen-aligned quad straight on the device, with the position, opacity and blending
// its layer pushed into it. Layer: the per-layer-number values the layer commands set.
//
// Files are read through the resource streams (a loose file first, then the archive). A
// missing or undecodable file ends the program ("Image load failed: %s", caption "Error").
// Not here: which layers exist and their order (the Scripter's layer table), the commands.
#pragma once

#include <d3d9.h>

#include <cstdint>
#include <vector>

// The whole resource `name` in a new buffer of exactly *size bytes (no terminating zero),
// freed by the caller with free(). A missing resource ends the program with
// "Image load failed: %s".
void* LoadFileToMemory(const char* name, uint32_t* size);

struct ImageFrame {
  float time;                  // milliseconds within the loop
  IDirect3DSurface9* surface;  // owned; system memory, in the texture's format
};

class ImageBlitter {
 public:
  struct Vertex {
    float x, y, z, u, v;
  };

  // solidColor: a colour of argb over the whole screen (file is not read). Otherwise file is
  // a still image, or a frame sequence when its last three characters are "seq" in any case.
  ImageBlitter(IDirect3DDevice9* device, const char* file, uint32_t screenWidth,
               uint32_t screenHeight, bool solidColor, uint32_t argb);
  virtual ~ImageBlitter();

  ImageBlitter(const ImageBlitter&) = delete;
  ImageBlitter& operator=(const ImageBlitter&) = delete;

  // Draws once at x, y (top-left corner, pixels from the top-left of the screen), alpha and
  // additive. timeMs is the script time, used by sequences to choose their frame. Leaves the
  // world transform, FVF, blend, stage and sampler states as it set them; restores the
  // projection and view.
  void Draw(float timeMs);

  // Copies a system-memory surface of the texture's format into the texture: as many rows as
  // both have, as many bytes of each as both pitches hold.
  void UploadFrame(IDirect3DSurface9* frame);

  Vertex vertices[4];
  bool solidColor;
  uint32_t color;
  IDirect3DDevice9* device;
  IDirect3DTexture9* texture = nullptr;
  std::vector<ImageFrame> frames;
  uint32_t current = 0;
  float period = 0.0f;
  bool hasAlpha = false;
  uint32_t imageWidth = 0, imageHeight = 0;
  D3DFORMAT format = D3DFMT_UNKNOWN;
  uint32_t screenWidth, screenHeight;
  bool additive = true;
  float x = 0.0f, y = 0.0f;
  float alpha = 1.0f;

 private:
  void LoadSequence(const char* seqFile);
  // Decodes file into a new system-memory surface of the given format (converting when the
  // file's own format differs) and appends it.
  void AddFrame(float timeMs, const char* file, const void* data, uint32_t size, D3DFORMAT asFormat);
  void CreateTextureOrFail(const char* name);
  void BuildQuad();

  std::vector<float> frameTimes_;  // the frames' times, for the frame step
};

// The values kept for one layer number. The layer shows an image of an image slot, which it
// does not own.
struct Layer {
  ImageBlitter* image = nullptr;
  bool additive = false;
  float x = 0.0f, y = 0.0f;      // drawn by the next Draw
  float alpha = 1.0f;            // drawn by the next Draw, clamped to [0, 1] for drawing only
  float dx = 0.0f, dy = 0.0f;    // pixels per second
  float dalpha = 0.0f;           // per second
  float posStartTime = 0.0f, alphaStartTime = 0.0f;  // script ms
  float baseX = 0.0f, baseY = 0.0f, baseAlpha = 1.0f;

  // Pushes the values into the image and draws it at script time t, then computes x, y and
  // alpha for the next frame from the bases, rates and start times.
  void Draw(float t);
};

// 255 when v >= 1, 0 when v <= 0 or NaN, else v * 255 + 0.5 truncated.
uint32_t ColorByte(float v);
