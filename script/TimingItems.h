// The timing commands: settime, setflashtime, setscenetime, wait and waituntil. They move the
// Scripter's script clock and scene clock, or hold the sequencer until a time has come.
// Times are float milliseconds of script time; the reader has already added the script
// file's base time to each T and D.
#pragma once

#include "script/ScriptItem.h"

// settime T: from now on the script time reads T and runs on from there (the items after it
// in the same frame already see it).
class SetTime : public ScriptItem {
 public:
  SetTime(Scripter* owner, const CString& text, float time) : ScriptItem(owner, text), time(time) {}
  bool Execute(float scriptTimeMs) override;
  float time;
};

// setflashtime T: accepted and done at once; it changes nothing.
class SetFlashTime : public ScriptItem {
 public:
  SetFlashTime(Scripter* owner, const CString& text, float time) : ScriptItem(owner, text), time(time) {}
  bool Execute(float scriptTimeMs) override;
  float time;
};

// setscenetime T: the current scene's clock reads T (times the scene speed) at this moment.
class SetSceneTime : public ScriptItem {
 public:
  SetSceneTime(Scripter* owner, const CString& text, float time) : ScriptItem(owner, text), time(time) {}
  bool Execute(float scriptTimeMs) override;
  float time;
};

// wait D: done once more than D ms of script time have passed since the frame in which the
// sequencer first reached it. startTime is -1.0 until that first call and never resets.
class Wait : public ScriptItem {
 public:
  Wait(Scripter* owner, const CString& text, float duration)
      : ScriptItem(owner, text), duration(duration) {}
  bool Execute(float scriptTimeMs) override;
  float duration;
  float startTime = -1.0f;
};

// waituntil T: done once the script time is past T (strictly).
class WaitUntil : public ScriptItem {
 public:
  WaitUntil(Scripter* owner, const CString& text, float time) : ScriptItem(owner, text), time(time) {}
  bool Execute(float scriptTimeMs) override;
  float time;
};
