// The Flash commands: loadflash, freeflash, playflash and stopflash. They fill and empty the
// Scripter's Flash slots and choose the current player (Scripter::currentFlash, which
// aliases a slot). A movie is loaded but never shown. Each is done at once.
#pragma once

#include "script/ScriptItem.h"

// loadflash file slot: empties the slot, then loads the movie into it. A movie that cannot
// be found ends the program ("Couldn't load 2d content!").
class LoadFlash : public ScriptItem {
 public:
  LoadFlash(Scripter* owner, const CString& text, const CString& file, const CString& slot)
      : ScriptItem(owner, text), file(file), slot(slot) {}
  bool Execute(float scriptTimeMs) override;
  CString file;  // as written
  CString slot;  // lower-case
};

// freeflash slot: empties the slot (the current player, if it was this one, becomes none).
class FreeFlash : public ScriptItem {
 public:
  FreeFlash(Scripter* owner, const CString& text, const CString& slot) : ScriptItem(owner, text), slot(slot) {}
  bool Execute(float scriptTimeMs) override;
  CString slot;
};

// playflash slot quality mode: makes the slot's player current and sets its quality and
// mode. An empty slot ends the program ("Flash slot <slot> is empty! PlayFlash failed.",
// caption "PlayFlash error", exit code 0).
class PlayFlash : public ScriptItem {
 public:
  PlayFlash(Scripter* owner, const CString& text, const CString& slot, int quality, int mode)
      : ScriptItem(owner, text), slot(slot), quality(quality), mode(mode) {}
  bool Execute(float scriptTimeMs) override;
  CString slot;
  int quality;
  int mode;
};

// stopflash: no current player.
class StopFlash : public ScriptItem {
 public:
  StopFlash(Scripter* owner, const CString& text) : ScriptItem(owner, text) {}
  bool Execute(float scriptTimeMs) override;
};
