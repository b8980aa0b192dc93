#include "script/MusicItems.h"

#include <string>

#include "base/FatalError.h"
#include "media/MP3Player.h"
#include "script/Scripter.h"

namespace {

// Empties a music slot: a current player is stopped and no longer current; the player is
// deleted (closing its stream) and the slot erased. An unused name does nothing.
void EmptyMusicSlot(Scripter& s, const CString& slot) {
  auto it = s.musicSlots.find(slot);
  if (it == s.musicSlots.end()) return;
  MP3Player* player = it->second;
  if (s.currentMusic == player) {
    s.currentMusic = nullptr;
    player->Stop();
  }
  delete player;
  s.musicSlots.erase(it);
}

}  // namespace

bool LoadMusic::Execute(float) {
  EmptyMusicSlot(*owner, slot);
  MP3Player* player = new MP3Player(file);
  owner->musicSlots[slot] = player;
  return true;
}

bool FreeMusic::Execute(float) {
  EmptyMusicSlot(*owner, slot);
  return true;
}

bool PlayMusic::Execute(float) {
  auto it = owner->musicSlots.find(slot);
  if (it == owner->musicSlots.end()) {
    const std::string message = std::string("Music slot ") + static_cast<const char*>(slot) + " is empty! PlayMusic failed.";
    FatalContentError(message.c_str(), "PlayMusic error");
  }
  if (owner->currentMusic) owner->currentMusic->Stop();
  owner->currentMusic = it->second;
  owner->currentMusic->Play(start);
  return true;
}

bool StopMusic::Execute(float) {
  if (owner->currentMusic) owner->currentMusic->Stop();
  owner->currentMusic = nullptr;
  return true;
}

bool SetVolume::Execute(float) {
  if (owner->currentMusic) owner->currentMusic->SetVolume(volume);
  return true;
}
