/*
 * Layers borrow the images that the slots hold, so all three commands start with EmptyImageSlot,
 * which drops the borrowing layers before the image is deleted.
 */
#include "script/ImageItems.h"

#include <cstdint>

#include "media/ImageBlitter.h"
#include "script/Scripter.h"

void EmptyImageSlot(Scripter* owner, const CString& slot) {
  auto it = owner->imageSlots.find(slot);
  if (it == owner->imageSlots.end()) return;
  ImageBlitter* image = it->second;
  // Several layers may show one image, so the scan goes on after a match, from the iterator erase
  // returns.
  for (auto layer = owner->layers.begin(); layer != owner->layers.end();) {
    if (layer->second.image == image) layer = owner->layers.erase(layer);
    else ++layer;
  }
  delete image;
  owner->imageSlots.erase(it);
}

bool LoadImage::Execute(float) {
  EmptyImageSlot(owner, slot);
  owner->imageSlots[slot] = new ImageBlitter(owner->device, file, uint32_t(owner->width),
                                             uint32_t(owner->height), false, 0xFFFFFFFFu);
  return true;
}

bool CreateColor::Execute(float) {
  EmptyImageSlot(owner, slot);
  // Alpha is fixed at 255; channel bytes 255, 128 and 0 give 0xFFFF8000.
  const uint32_t argb = 0xFF000000u + ColorByte(red) * 65536u + ColorByte(green) * 256u + ColorByte(blue);
  owner->imageSlots[slot] = new ImageBlitter(owner->device, "", uint32_t(owner->width),
                                             uint32_t(owner->height), true, argb);
  return true;
}

bool FreeImage::Execute(float) {
  EmptyImageSlot(owner, slot);
  return true;
}
