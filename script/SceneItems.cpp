#include "script/SceneItems.h"

#include <ProgramWarmup.h>
#include <TextNumber.h>

#include <string>

#include "base/FatalError.h"
#include "engine/Camera.h"
#include "engine/SceneGraph.h"
#include "engine/VXMSceneLoader.h"
#include "engine/render/GlowAmount.h"
#include "script/Scripter.h"

namespace {

SceneGraph* FindSlotOrFail(Scripter& s, const CString& slot, const char* failed, const char* caption) {
  auto it = s.sceneSlots.find(slot);
  if (it == s.sceneSlots.end()) {
    const std::string message = std::string("Scene slot ") + static_cast<const char*>(slot) + " is empty! " + failed;
    FatalContentError(message.c_str(), caption);
  }
  return it->second;
}

// Notes the draws the scene can make (every node, through each of its cameras, on the frame's
// target and in the cross-fade's), so that the device builds their programs a few at a time
// over the next frames instead of all in the scene's first one. Draws nothing; the scene's
// camera is as it was.
void NoteSceneDraws(Scripter& s, SceneGraph* scene) {
  IDirect3DDevice9* device = s.device;
  Camera* kept = scene->activeCamera;
  RecordWarmupDraws(device, true);
  scene->submitAll = true;
  for (Camera* camera : scene->cameras) {
    scene->SetActiveCamera(camera);
    scene->Render();
    if (s.xfadeTexture && s.xfadeDepth) s.RenderIntoXFadeTarget(scene);
  }
  scene->submitAll = false;
  RecordWarmupDraws(device, false);
  if (scene->activeCamera) scene->activeCamera->Deactivate();
  scene->activeCamera = nullptr;
  if (kept) scene->SetActiveCamera(kept);
}

}  // namespace

void EmptySceneSlot(Scripter& s, const CString& slot) {
  auto it = s.sceneSlots.find(slot);
  if (it == s.sceneSlots.end()) return;
  SceneGraph* scene = it->second;
  if (s.currentScene == scene) s.currentScene = nullptr;
  if (s.xfadeScene == scene) {
    s.xfadeScene = nullptr;
    s.xfadeActive = false;
  }
  delete scene;
  s.sceneSlots.erase(it);
}

bool LoadScene::Execute(float) {
  EmptySceneSlot(*owner, slot);
  SceneGraph* scene = new SceneGraph(owner->device);
  // The loader registers itself with the scene, which owns and deletes it.
  VXMSceneLoader* loader = new VXMSceneLoader(scene->NextId(), scene);
  loader->LoadScene(file);
  scene->Prepare();
  NoteSceneDraws(*owner, scene);
  owner->sceneSlots[slot] = scene;
  return true;
}

bool FreeScene::Execute(float) {
  EmptySceneSlot(*owner, slot);
  return true;
}

bool PlayScene::Execute(float) {
  owner->currentScene = FindSlotOrFail(*owner, slot, "PlayScene failed.", "PlayScene error");
  owner->sceneSpeed = speed;
  return true;
}

bool PlaySceneXFade::Execute(float scriptTimeMs) {
  owner->xfadeScene = FindSlotOrFail(*owner, slot, "XFadeScene failed.", "XFadeScene error");
  owner->xfadeActive = true;
  owner->xfadeDuration = duration;
  owner->xfadeOffset = offset;
  owner->xfadeSpeed = speed;
  owner->xfadeStart = scriptTimeMs;
  return true;
}

bool StopScene::Execute(float) {
  owner->currentScene = nullptr;
  return true;
}

bool SetActiveCamera::Execute(float) {
  if (owner->currentScene) owner->currentScene->SetActiveCameraByName(camera);
  return true;
}

bool SetFogColor::Execute(float) {
  SceneGraph* scene = owner->currentScene;
  // A scene without cameras has no active camera to colour.
  if (!scene || !scene->activeCamera) return true;
  const uint32_t v = TextToHex(color.view());
  const float scale = 0.003921569f;
  float* fog = scene->activeCamera->fogColor;
  fog[0] = float((v >> 16) & 0xFF) * scale;
  fog[1] = float((v >> 8) & 0xFF) * scale;
  fog[2] = float(v & 0xFF) * scale;
  fog[3] = float((v >> 24) & 0xFF) * scale;
  return true;
}

bool SetGamma::Execute(float) {
  if (owner->currentScene) owner->currentScene->gamma = gamma;
  return true;
}

bool SetGlowAmount::Execute(float) {
  GlowAmount = amount;
  return true;
}
