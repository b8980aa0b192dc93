#include "script/Scripter.h"

#include <d3d9.h>
#include <fmod.h>

#include <algorithm>
#include <string>

#include "base/DemoClock.h"
#include "base/FatalError.h"
#include "engine/SceneGraph.h"
#include "engine/StateCache.h"
#include "engine/render/DefaultProcessor.h"
#include "engine/render/RenderResources.h"
#include "media/FlashPlayer.h"
#include "media/FmodErrorText.h"
#include "media/FmodFileCallbacks.h"
#include "media/MP3Player.h"
#include "script/ScriptKeywords.h"
#include "script/ScriptReader.h"

namespace {

const char kLoadErrorCaption[] = "Error loading script";
const float kRequiredFmodVersion = 3.73f;

}  // namespace

Scripter::Scripter(IDirect3DDevice9* device, int width, int height)
    : device(device), width(width), height(height) {
  if (FSOUND_GetVersion() < kRequiredFmodVersion) {
    CString text;
    text.Format("Error : You are using the wrong DLL version!  You should be using FMOD %.02f\n",
                double(kRequiredFmodVersion));
    FatalContentError(text, "Error in MP3Player!");
  }
  FSOUND_SetOutput(FSOUND_OUTPUT_DSOUND);
  FSOUND_SetDriver(0);
  FSOUND_SetBufferSize(150);
  if (!FSOUND_Init(44100, 32, 0)) {
    // The error is read before FSOUND_Close, which resets it; the fatal box then ends the
    // program with the sound system already shut down.
    const char* text = FmodErrorText(FSOUND_GetError());
    FSOUND_Close();
    FatalContentError(text, "MP3Player Error");
  }
  FSOUND_Stream_SetBufferSize(2000);
  FSOUND_File_SetCallbacks(FmodFileOpen, FmodFileClose, FmodFileRead, FmodFileSeek, FmodFileTell);

  // A target that cannot be made ends the program here rather than at the first cross-fade.
  if (FAILED(device->CreateTexture(512, 512, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                   &xfadeTexture, NULL)) || !xfadeTexture)
    RenderResourceCreationFailed("cross-fade target");
  if (FAILED(device->CreateDepthStencilSurface(512, 512, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, TRUE,
                                               &xfadeDepth, NULL)) || !xfadeDepth)
    RenderResourceCreationFailed("cross-fade depth surface");
  InitRenderResources(device);
}

Scripter::~Scripter() {
  for (ScriptItem* item : items) delete item;
  items.clear();
  for (auto& slot : sceneSlots) delete slot.second;
  sceneSlots.clear();
  currentScene = nullptr;
  xfadeScene = nullptr;
  xfadeActive = false;
  for (auto& slot : flashSlots) delete slot.second;
  flashSlots.clear();
  currentFlash = nullptr;
  // Players are destroyed without a stop first; each close detaches its stream from the
  // mixer before the stream goes.
  for (auto& slot : musicSlots) delete slot.second;
  musicSlots.clear();
  currentMusic = nullptr;
  for (auto& slot : imageSlots) delete slot.second;
  imageSlots.clear();
  FSOUND_Close();
  if (xfadeTexture) xfadeTexture->Release();
  if (xfadeDepth) xfadeDepth->Release();
  xfadeTexture = nullptr;
  xfadeDepth = nullptr;
  ReleaseRenderResources();
  layers.clear();
}

void Scripter::Load(const char* scriptName, float baseTimeMs) {
  ScriptText text;
  if (!ReadScriptText(scriptName, text)) return;  // a script that is not there changes nothing
  ParseScript(scriptName, text.view(), baseTimeMs);
}

void Scripter::ParseScript(const char* scriptName, std::string_view text, float baseTimeMs) {
  loading_.push_back(CString(scriptName));
  ScriptLineScanner lines(text);
  ScriptCommand command;
  std::string_view raw;
  while (lines.Next(raw)) {
    if (!SplitScriptLine(raw, command)) continue;
    if (command.command == "include") {
      const CString& included = command.Name(1);
      // A missing script is skipped before anything else is asked of it.
      ScriptText includedText;
      if (!ReadScriptText(included, includedText)) continue;
      const bool repeat = std::find(loading_.begin(), loading_.end(), included) != loading_.end();
      if (repeat || loading_.size() >= kMaxIncludeDepth) {
        CString message;
        message.Format(repeat ? "Recursive include of %s in script %s, line %d!"
                              : "Include nesting too deep: %s in script %s, line %d!",
                       ShortenForMessage(included.view()).GetString(),
                       ShortenForMessage(scriptName).GetString(), lines.LineNumber());
        FatalContentError(message, kLoadErrorCaption);
      }
      ParseScript(included, includedText.view(), command.Number(2));
      continue;
    }
    ScriptItemMaker make = FindScriptKeyword(command.command.view());
    if (!make) {
      CString message;
      message.Format("Invalid command '%s' in script %s, line %d!",
                     ShortenForMessage(command.line.view()).GetString(),
                     ShortenForMessage(scriptName).GetString(), lines.LineNumber());
      FatalContentError(message, kLoadErrorCaption);
    }
    items.push_back(make(this, command, baseTimeMs));
  }
  loading_.pop_back();
  currentItem = 0;
  timeOffset = 0.0f;
  sceneTimeBase = 0.0f;
}

bool Scripter::Update() {
  if (currentItem >= items.size()) return true;
  float t;
  for (;;) {
    t = GetDemoTime() - timeOffset;
    if (!items[currentItem]->Execute(t)) break;
    if (++currentItem >= items.size()) return true;
  }
  // Layers below zero lie behind the scene, the others in front of it.
  auto firstFront = layers.lower_bound(0);
  for (auto it = layers.begin(); it != firstFront; ++it) it->second.Draw(t);
  DrawScenes(t);
  for (auto it = firstFront; it != layers.end(); ++it) it->second.Draw(t);
  return false;
}

void Scripter::RenderIntoXFadeTarget(SceneGraph* scene) {
  IDirect3DSurface9* keptTarget = nullptr;
  IDirect3DSurface9* keptDepth = nullptr;
  device->GetRenderTarget(0, &keptTarget);
  device->GetDepthStencilSurface(&keptDepth);
  IDirect3DSurface9* level = nullptr;
  xfadeTexture->GetSurfaceLevel(0, &level);
  device->SetRenderTarget(0, level);
  if (level) level->Release();
  device->SetDepthStencilSurface(xfadeDepth);
  device->Clear(0, NULL, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 1.0f, 127);
  scene->Render();
  device->SetRenderTarget(0, keptTarget);
  device->SetDepthStencilSurface(keptDepth);
  if (keptTarget) keptTarget->Release();
  if (keptDepth) keptDepth->Release();
}

void Scripter::DrawScenes(float t) {
  if (xfadeActive && xfadeStart + xfadeDuration <= t) {
    // The fade is over: the incoming scene goes on with the clock it had during the fade.
    sceneTimeBase = xfadeStart - xfadeOffset;
    sceneSpeed = xfadeSpeed;
    currentScene = xfadeScene;
    xfadeActive = false;
    // Names the stencil, which the D24X8 back buffer lacks: the device refuses the clear, so
    // what the frame drew so far stays.
    device->Clear(0, NULL, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 1.0f, 127);
  }
  if (currentScene) {
    currentScene->Update((t - sceneTimeBase) * sceneSpeed);
    currentScene->Render();
  }
  if (!xfadeActive || !xfadeScene) return;
  // A fade needs its target; without one the incoming scene is only kept running.
  const float f = (t - xfadeStart) / xfadeDuration;
  xfadeScene->Update((t - xfadeStart + xfadeOffset) * xfadeSpeed);
  if (!xfadeTexture || !xfadeDepth || !xfadeScene->defaultProcessor) return;
  RenderIntoXFadeTarget(xfadeScene);

  StateCache* cache = xfadeScene->stateCache;
  cache->ResetTextureStages(0);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
  device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  device->SetTexture(0, xfadeTexture);
  DWORD alpha = 0;
  if (f >= 1.0f) alpha = 255;
  else if (f > 0.0f) alpha = DWORD(f * 255.0f + 0.5f);
  cache->SetRenderState(D3DRS_TEXTUREFACTOR, (alpha << 24) | 0x00FFFFFF);
  cache->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  cache->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
  cache->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  cache->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  xfadeScene->defaultProcessor->DrawFullscreenQuad();
}
