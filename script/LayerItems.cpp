/*
 * The commands edit entries of the Scripter's layer table, looked up by number. Position and
 * opacity are each kept as a current value and a base: setting one writes both, while starting a
 * change copies current to base and notes the start time.
 */
#include "script/LayerItems.h"

#include "media/ImageBlitter.h"
#include "script/Scripter.h"

namespace {

Layer* FindLayer(Scripter* owner, int n) {
  // Unlike operator[], find does not add a layer for an unused number.
  auto it = owner->layers.find(n);
  return it == owner->layers.end() ? nullptr : &it->second;
}

}  // namespace

bool SetLayer::Execute(float) {
  owner->layers.erase(layer);
  auto it = owner->imageSlots.find(slot);
  if (it != owner->imageSlots.end()) {
    Layer fresh;
    fresh.image = it->second;
    owner->layers[layer] = fresh;
  }
  return true;
}

bool RemoveLayer::Execute(float) {
  owner->layers.erase(layer);
  return true;
}

bool ClearLayers::Execute(float) {
  owner->layers.clear();
  return true;
}

bool SetLayerPos::Execute(float) {
  if (Layer* l = FindLayer(owner, layer)) {
    l->x = l->baseX = x;
    l->y = l->baseY = y;
  }
  return true;
}

bool SetLayerAlpha::Execute(float) {
  if (Layer* l = FindLayer(owner, layer)) l->alpha = l->baseAlpha = alpha;
  return true;
}

bool SetLayerPosDelta::Execute(float t) {
  if (Layer* l = FindLayer(owner, layer)) {
    // A layer set to 100 that has since moved to 130 goes on from 130, not from 100.
    l->baseX = l->x;
    l->baseY = l->y;
    l->posStartTime = t;
    l->dx = dx;
    l->dy = dy;
  }
  return true;
}

bool SetLayerAlphaDelta::Execute(float t) {
  if (Layer* l = FindLayer(owner, layer)) {
    l->baseAlpha = l->alpha;
    l->alphaStartTime = t;
    l->dalpha = dalpha;
  }
  return true;
}

bool SetLayerAdditive::Execute(float) {
  if (Layer* l = FindLayer(owner, layer)) l->additive = additive;
  return true;
}
