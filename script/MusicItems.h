// The music commands: loadmusic, freemusic, playmusic, stopmusic and setvolume. They fill and
// empty the Scripter's music slots and start, stop and set the volume of the current music
// (Scripter::currentMusic, which aliases a slot). Each is done as soon as it runs. The
// players themselves are MP3Players; at most one plays at a time.
#pragma once

#include "script/ScriptItem.h"

// loadmusic file slot: empties the slot (stopping its player first when it is the current
// music, which then is none), then opens file into it. A file that cannot be opened ends the
// program (box "MP3Player Error", exit code 0).
class LoadMusic : public ScriptItem {
 public:
  LoadMusic(Scripter* owner, const CString& text, const CString& file, const CString& slot)
      : ScriptItem(owner, text), file(file), slot(slot) {}
  bool Execute(float scriptTimeMs) override;
  CString file;  // as written
  CString slot;  // lower-case
};

// freemusic slot: empties the slot as loadmusic does; an unused slot name does nothing.
class FreeMusic : public ScriptItem {
 public:
  FreeMusic(Scripter* owner, const CString& text, const CString& slot) : ScriptItem(owner, text), slot(slot) {}
  bool Execute(float scriptTimeMs) override;
  CString slot;
};

// playmusic slot start: stops the current music, makes the slot's player current and plays
// it from start ms (so the current slot restarts). An empty slot ends the program (box
// "Music slot <slot> is empty! PlayMusic failed.", caption "PlayMusic error", exit code 0).
class PlayMusic : public ScriptItem {
 public:
  PlayMusic(Scripter* owner, const CString& text, const CString& slot, int start)
      : ScriptItem(owner, text), slot(slot), start(start) {}
  bool Execute(float scriptTimeMs) override;
  CString slot;
  int start;  // ms into the file; not shifted by the script file's base time
};

// stopmusic: stops the current music, if any; then there is none.
class StopMusic : public ScriptItem {
 public:
  StopMusic(Scripter* owner, const CString& text) : ScriptItem(owner, text) {}
  bool Execute(float scriptTimeMs) override;
};

// setvolume volume: the current music's volume, passed on unchanged (the sound layer clamps
// it to 0..255); nothing when no music is current.
class SetVolume : public ScriptItem {
 public:
  SetVolume(Scripter* owner, const CString& text, int volume) : ScriptItem(owner, text), volume(volume) {}
  bool Execute(float scriptTimeMs) override;
  int volume;
};
