// The scene commands: loadscene, freescene, playscene, xfadescene, stopscene, setactivecamera,
// setfogcolor, setgamma and setbluramount. They empty the Scripter's scene slots, choose the
// current scene, start cross-fades (which the Scripter runs), act on the current scene and
// set the glow amount. Each is done as soon as it runs. The scenes live in
// Scripter::sceneSlots, which owns them; currentScene and xfadeScene only point into it.
//
// They do not read scene files themselves (the scene loader does) and do not draw.
#pragma once

#include "script/ScriptItem.h"

// Empties a scene slot: the scene stops being current, stops being a cross-fade's incoming
// scene (the fade is switched off), is deleted with every object it owns, and the slot is
// erased. An unused name does nothing.
void EmptySceneSlot(Scripter& scripter, const CString& slot);

// loadscene file slot: empties the slot, then loads file (through the resource streams) into a
// new scene, prepares it and stores it in the slot. The new scene is not made current. A
// missing or bad scene file ends the program with the loader's box.
class LoadScene : public ScriptItem {
 public:
  LoadScene(Scripter* owner, const CString& text, const CString& file, const CString& slot)
      : ScriptItem(owner, text), file(file), slot(slot) {}
  bool Execute(float scriptTimeMs) override;
  CString file;  // as written
  CString slot;  // lower-case
};

// freescene slot: empties the slot, nothing more.
class FreeScene : public ScriptItem {
 public:
  FreeScene(Scripter* owner, const CString& text, const CString& slot) : ScriptItem(owner, text), slot(slot) {}
  bool Execute(float scriptTimeMs) override;
  CString slot;  // lower-case
};

// playscene slot speed: the slot's scene becomes current and runs at speed; the scene time
// base and any cross-fade stay as they are. An empty slot ends the program (box "Scene slot
// <slot> is empty! PlayScene failed.", caption "PlayScene error", exit code 0).
class PlayScene : public ScriptItem {
 public:
  PlayScene(Scripter* owner, const CString& text, const CString& slot, float speed)
      : ScriptItem(owner, text), slot(slot), speed(speed) {}
  bool Execute(float scriptTimeMs) override;
  CString slot;
  float speed;
};

// xfadescene slot duration offset speed: starts (or replaces) a cross-fade to the slot's
// scene at this script time; the incoming scene's clock reads offset at the start and runs at
// speed. An empty slot ends the program (box "Scene slot <slot> is empty! XFadeScene
// failed.", caption "XFadeScene error", exit code 0).
class PlaySceneXFade : public ScriptItem {
 public:
  PlaySceneXFade(Scripter* owner, const CString& text, const CString& slot, float duration, float offset,
                 float speed)
      : ScriptItem(owner, text), slot(slot), duration(duration), offset(offset), speed(speed) {}
  bool Execute(float scriptTimeMs) override;
  CString slot;
  float duration;  // ms
  float offset;    // ms
  float speed;
};

// stopscene: no current scene; a running cross-fade goes on.
class StopScene : public ScriptItem {
 public:
  StopScene(Scripter* owner, const CString& text) : ScriptItem(owner, text) {}
  bool Execute(float scriptTimeMs) override;
};

// setactivecamera name: the current scene's camera of that node name (exact bytes) becomes
// active; nothing without a current scene or such a camera.
class SetActiveCamera : public ScriptItem {
 public:
  SetActiveCamera(Scripter* owner, const CString& text, const CString& camera)
      : ScriptItem(owner, text), camera(camera) {}
  bool Execute(float scriptTimeMs) override;
  CString camera;  // as written
};

// setfogcolor text: the text read as hexadecimal AARRGGBB (the "%x" reading; no digit gives
// 0) becomes the fog colour of the current scene's active camera, each byte divided by 255.
// Fog is not switched on or off. Nothing without a current scene or an active camera.
class SetFogColor : public ScriptItem {
 public:
  SetFogColor(Scripter* owner, const CString& text, const CString& color) : ScriptItem(owner, text), color(color) {}
  bool Execute(float scriptTimeMs) override;
  CString color;  // as written, converted when run
};

// setgamma gamma: the current scene's brightness multiplier; nothing without a current scene.
class SetGamma : public ScriptItem {
 public:
  SetGamma(Scripter* owner, const CString& text, float gamma) : ScriptItem(owner, text), gamma(gamma) {}
  bool Execute(float scriptTimeMs) override;
  float gamma;
};

// setbluramount amount: GlowAmount, one value for every scene.
class SetGlowAmount : public ScriptItem {
 public:
  SetGlowAmount(Scripter* owner, const CString& text, float amount) : ScriptItem(owner, text), amount(amount) {}
  bool Execute(float scriptTimeMs) override;
  float amount;
};
