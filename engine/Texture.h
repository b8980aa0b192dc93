// Texture and AnimatedTexture: one texture of a scene, obtained from the scene's texture cache
// (which owns the device texture), with a U/V scale and offset, and the set-up of one
// fixed-function texture stage for each role in which materials use textures.
//
// An AnimatedTexture swaps between frame images listed in its frame-list text; the control
// field "Active Image" picks the frame. Only animated textures have control fields.
#pragma once

#include <d3d9.h>
#include <d3dx9.h>

#include <string>
#include <vector>

#include "engine/Base.h"
#include "engine/Configuration.h"

enum TextureStageMode {
  Diffuse = 0,
  Environment = 1,
  SpecularMap = 3,
  Detail = 4,
  LightMap = 5,
};

class Texture : public Base {
 public:
  // Reads MaxSimultaneousTextures from the device caps.
  Texture(int32_t id, SceneGraph* scene);
  ~Texture() override = default;

  // texture = the cache's texture of `name` (fatal when it cannot be loaded); hasAlpha = the
  // name ends in "tga" or "png" in any case (a name shorter than three characters has none).
  virtual void Load(const char* name, bool compress);
  // Sets up stage *stage for `mode` (stage and sampler states, the texture transform except
  // for light maps, the texture) and advances *stage; nothing once *stage reaches maxStages.
  virtual void Apply(int* stage, TextureStageMode mode, unsigned texCoordIndex);
  virtual bool HasAlpha();

  // The texture matrix of the Diffuse, SpecularMap and Detail modes: scale about the texture
  // centre, U offset subtracted, V offset added.
  void GetTextureMatrix(D3DXMATRIX* out) const;

  IDirect3DTexture9* texture = nullptr;
  bool hasAlpha = false;
  std::string fileName = "not loaded";
  uint32_t maxStages = 0;
  float uScale = 1.0f;
  float vScale = 1.0f;
  float uOffset = 0.0f;
  float vOffset = 0.0f;
};

class AnimatedTexture : public Texture, public Preparable {
 public:
  AnimatedTexture(int32_t id, SceneGraph* scene) : Texture(id, scene) {}

  // Parses the frame-list text; "images" = n frames named by the keys "i0" .. "i<n-1>" (a
  // missing key names the empty file), each loaded compressed; n of 0 or less makes the
  // texture's own fileName the single frame. Shows frame 0. Then the text's property
  // animations (Preparable::LoadAnimations) are added to the scene's controllers, their key
  // times mapped by timeScale and timeOffset.
  void Load(const char* text, float timeScale, float timeOffset);
  // texture = frame (activeImage truncated toward zero, modulo the frame count, wrapped to
  // the end when negative); NaN and infinities select frame 0.
  void Prepare(bool transformChanged) override;
  // "Active Image", "Tex U Offset", "Tex V Offset", "Tex U Scale", "Tex V Scale"; any other
  // name shows "Invalid control field in AnimatedTexture" and returns null (not fatal).
  float* GetControlField(const char* name) override;

  using Texture::Load;

  std::vector<IDirect3DTexture9*> frames;
  Configuration properties;
  float activeImage = 0.0f;
};
