// Scripter: the script sequencer. It owns the parsed script as an ordered list of command
// items and the clocks the script controls, holds the named slots of loaded content and the
// cross-fade's render target, and runs the due items once per frame.
//
// The constructor starts the sound library for the whole program; the destructor shuts it
// down. Loading (Load) reads "demo.qsx" and its includes into items before the show starts.
// Content objects are made and changed only by the command items; the Scripter itself does
// not load anything.
#pragma once

#include <atlstr.h>

#include <map>
#include <vector>

#include "media/ImageBlitter.h"
#include "script/ScriptItem.h"

struct IDirect3DDevice9;
struct IDirect3DTexture9;
struct IDirect3DSurface9;
class SceneGraph;
class FlashPlayer;
class MP3Player;
class ImageBlitter;

class Scripter {
 public:
  // Starts the sound library (a wrong version or a failed start ends the program with exit
  // code 0 after its box) and creates the 512 by 512 cross-fade target and depth surface on
  // device, which stays the caller's. width and height are the logical screen.
  Scripter(IDirect3DDevice9* device, int width, int height);

  // Deletes every item, scene, Flash player, music player and image, then shuts the sound
  // library down, releases the cross-fade target and the shared render resources, and last
  // empties the layer table. The device must still exist.
  virtual ~Scripter();

  Scripter(const Scripter&) = delete;
  Scripter& operator=(const Scripter&) = delete;

  // Reads the script scriptName and appends one item per command line to items; "include"
  // lines splice the named script's items in at their place, read with the include line's
  // second argument as their base time. A script that does not exist is skipped silently and
  // changes nothing. An unknown command, an include of a script still being read ("Recursive
  // include of ...") or one that would nest deeper than kMaxIncludeDepth scripts ("Include
  // nesting too deep: ..."), ends the program (box "Error loading script", exit code 0).
  // A script that was read leaves currentItem, timeOffset and sceneTimeBase at 0.
  void Load(const char* scriptName, float baseTimeMs);

  // Once per frame, between BeginScene and EndScene: runs every due item in order, reading
  // the demo clock (GetDemoTime) afresh before each. Returns true when the item list is
  // exhausted, either already or in this frame; nothing is drawn then. Otherwise draws the
  // current scene at the waiting item's script time, or, while a cross-fade runs, the current
  // scene and over it the incoming scene (drawn into xfadeTexture) with the fade's opacity;
  // at the fade's end the incoming scene becomes current with a continuous clock.
  bool Update();

  static constexpr size_t kMaxIncludeDepth = 64;

  IDirect3DDevice9* device;               // not owned
  std::vector<ScriptItem*> items;          // every item in script order, owned
  unsigned currentItem = 0;                // index of the first item not yet done
  float sceneTimeBase = 0.0f;              // script time at which the current scene's clock read 0
  float timeOffset = 0.0f;                 // demo time minus script time
  std::map<CString, SceneGraph*> sceneSlots;    // by lower-case slot name, owned
  std::map<CString, FlashPlayer*> flashSlots;   // by lower-case slot name, owned
  std::map<CString, MP3Player*> musicSlots;     // by lower-case slot name, owned
  std::map<CString, ImageBlitter*> imageSlots;  // by lower-case slot name, owned
  int width;
  int height;
  float sceneSpeed = 1.0f;                 // factor of the current scene's clock
  SceneGraph* currentScene = nullptr;      // aliases a scene slot
  FlashPlayer* currentFlash = nullptr;     // aliases a Flash slot
  MP3Player* currentMusic = nullptr;       // aliases a music slot
  std::map<int, Layer> layers;             // image layers by signed number, ascending; own nothing
  bool xfadeActive = false;
  SceneGraph* xfadeScene = nullptr;        // the incoming scene; aliases a scene slot
  float xfadeStart = 0.0f;                 // script time at which the fade began
  float xfadeOffset = 0.0f;                // incoming scene's time at the fade's start
  float xfadeDuration = 0.0f;
  float xfadeSpeed = 1.0f;
  IDirect3DTexture9* xfadeTexture = nullptr;  // 512 by 512 render target, owned; null if not created
  IDirect3DSurface9* xfadeDepth = nullptr;    // 512 by 512 depth-stencil surface, owned; null if not created

  // Draws `scene` into xfadeTexture (cleared first, with xfadeDepth) and sets the frame's
  // targets back. Needs xfadeTexture and xfadeDepth.
  void RenderIntoXFadeTarget(SceneGraph* scene);

 private:
  // The scene, or the cross-fade of two scenes, at script time t.
  void DrawScenes(float t);
  // Makes the items of one script that was read, then resets the three clocks.
  void ParseScript(const char* scriptName, std::string_view text, float baseTimeMs);

  // The names of the scripts being read, outermost first.
  std::vector<CString> loading_;
};
