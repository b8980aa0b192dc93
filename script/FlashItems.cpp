/*
 * The slot table holds the players LoadFlash creates, while currentFlash only borrows one, so
 * loading and freeing both go through EmptyFlashSlot.
 */
#include "script/FlashItems.h"

#include "base/FatalError.h"
#include "media/FlashPlayer.h"
#include "script/Scripter.h"

namespace {

void EmptyFlashSlot(Scripter* owner, const CString& slot) {
  auto it = owner->flashSlots.find(slot);
  if (it == owner->flashSlots.end()) return;
  // Must come before the delete, or currentFlash would be left pointing at a freed player.
  if (owner->currentFlash == it->second) owner->currentFlash = nullptr;
  delete it->second;
  owner->flashSlots.erase(it);
}

}  // namespace

bool LoadFlash::Execute(float) {
  EmptyFlashSlot(owner, slot);
  owner->flashSlots[slot] = new FlashPlayer(owner->device, owner->width, owner->height, file);
  return true;
}

bool FreeFlash::Execute(float) {
  EmptyFlashSlot(owner, slot);
  return true;
}

bool PlayFlash::Execute(float) {
  auto it = owner->flashSlots.find(slot);
  if (it == owner->flashSlots.end()) {
    CString message = "Flash slot " + slot + " is empty! PlayFlash failed.";
    // The lines below dereference it, so they rely on this call not returning.
    FatalContentError(message, "PlayFlash error");
  }
  owner->currentFlash = it->second;
  it->second->SetQuality(quality);
  it->second->SetMode(mode);
  return true;
}

bool StopFlash::Execute(float) {
  owner->currentFlash = nullptr;
  return true;
}
