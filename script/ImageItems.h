// The image commands: loadimage, createcolor and freeimage. They fill and empty the
// Scripter's image slots, which the layer commands show. Emptying a slot first removes every
// layer that shows its image (the layers are gone, not re-pointed). Each is done at once.
#pragma once

#include "script/ScriptItem.h"

// loadimage file slot: empties the slot, then loads the picture or frame sequence file into
// it. A missing or bad file ends the program ("Image load failed: %s").
class LoadImage : public ScriptItem {
 public:
  LoadImage(Scripter* owner, const CString& text, const CString& file, const CString& slot)
      : ScriptItem(owner, text), file(file), slot(slot) {}
  bool Execute(float scriptTimeMs) override;
  CString file;  // as written
  CString slot;  // lower-case
};

// createcolor r g b slot: empties the slot, then makes an opaque solid colour in it. Each
// channel argument is taken as an unsigned 32-bit number times 1/255, so a negative one is
// very large and gives 255.
class CreateColor : public ScriptItem {
 public:
  CreateColor(Scripter* owner, const CString& text, int red, int green, int blue, const CString& slot)
      : ScriptItem(owner, text), red(Channel(red)), green(Channel(green)), blue(Channel(blue)), slot(slot) {}
  bool Execute(float scriptTimeMs) override;
  float red, green, blue;
  CString slot;

 private:
  static float Channel(int value) { return float(uint32_t(value)) * 0.003921569f; }
};

// freeimage slot: empties the slot; an unused slot name does nothing.
class FreeImage : public ScriptItem {
 public:
  FreeImage(Scripter* owner, const CString& text, const CString& slot) : ScriptItem(owner, text), slot(slot) {}
  bool Execute(float scriptTimeMs) override;
  CString slot;
};

// Removes every layer showing the slot's image, deletes the image and erases the slot. An
// unused slot name does nothing.
void EmptyImageSlot(Scripter* owner, const CString& slot);
