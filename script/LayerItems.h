// The layer commands: setlayer, removelayer, clearlayers, setlayerpos, setlayeralpha,
// setlayerposdelta, setlayeralphadelta and setlayeradditive. They place images of the image
// slots on numbered layers of the Scripter's layer table and set their position, opacity,
// rates of change and blending. A layer number without a layer is never an error: the
// command changes nothing. Each is done at once.
#pragma once

#include "script/ScriptItem.h"

// setlayer slot n: replaces layer n with a fresh layer showing the slot's image (position 0,
// 0, opacity 1, no motion, not additive); with an empty slot it only removes layer n.
class SetLayer : public ScriptItem {
 public:
  SetLayer(Scripter* owner, const CString& text, const CString& slot, int layer)
      : ScriptItem(owner, text), slot(slot), layer(layer) {}
  bool Execute(float scriptTimeMs) override;
  CString slot;
  int layer;
};

// removelayer n: removes layer n; its image stays in its slot.
class RemoveLayer : public ScriptItem {
 public:
  RemoveLayer(Scripter* owner, const CString& text, int layer) : ScriptItem(owner, text), layer(layer) {}
  bool Execute(float scriptTimeMs) override;
  int layer;
};

// clearlayers: removes every layer; the images stay in their slots.
class ClearLayers : public ScriptItem {
 public:
  ClearLayers(Scripter* owner, const CString& text) : ScriptItem(owner, text) {}
  bool Execute(float scriptTimeMs) override;
};

// setlayerpos n x y: sets the position and its base; a running motion goes on from there.
class SetLayerPos : public ScriptItem {
 public:
  SetLayerPos(Scripter* owner, const CString& text, int layer, float x, float y)
      : ScriptItem(owner, text), layer(layer), x(x), y(y) {}
  bool Execute(float scriptTimeMs) override;
  int layer;
  float x, y;
};

// setlayeralpha n alpha: sets the opacity and its base; a running fade goes on from there.
class SetLayerAlpha : public ScriptItem {
 public:
  SetLayerAlpha(Scripter* owner, const CString& text, int layer, float alpha)
      : ScriptItem(owner, text), layer(layer), alpha(alpha) {}
  bool Execute(float scriptTimeMs) override;
  int layer;
  float alpha;
};

// setlayerposdelta n dx dy: moves from the current position at dx, dy pixels per second.
class SetLayerPosDelta : public ScriptItem {
 public:
  SetLayerPosDelta(Scripter* owner, const CString& text, int layer, float dx, float dy)
      : ScriptItem(owner, text), layer(layer), dx(dx), dy(dy) {}
  bool Execute(float scriptTimeMs) override;
  int layer;
  float dx, dy;
};

// setlayeralphadelta n dalpha: fades from the current opacity (even one outside [0, 1]) at
// dalpha per second.
class SetLayerAlphaDelta : public ScriptItem {
 public:
  SetLayerAlphaDelta(Scripter* owner, const CString& text, int layer, float dalpha)
      : ScriptItem(owner, text), layer(layer), dalpha(dalpha) {}
  bool Execute(float scriptTimeMs) override;
  int layer;
  float dalpha;
};

// setlayeradditive n flag: additive blending on or off.
class SetLayerAdditive : public ScriptItem {
 public:
  SetLayerAdditive(Scripter* owner, const CString& text, int layer, bool additive)
      : ScriptItem(owner, text), layer(layer), additive(additive) {}
  bool Execute(float scriptTimeMs) override;
  int layer;
  bool additive;
};
