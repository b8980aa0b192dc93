/*
 * Moves the Scripter's clocks by changing their offsets, and holds the sequencer by returning
 * false until a strict time comparison succeeds.
 */
#include "script/TimingItems.h"

#include "script/Scripter.h"

bool SetTime::Execute(float t) {
  // At t 700, settime 1000 adds -300, so demo time minus timeOffset reads 1000.
  owner->timeOffset = owner->timeOffset + (t - time);
  return true;
}

bool SetFlashTime::Execute(float) { return true; }

bool SetSceneTime::Execute(float t) {
  owner->sceneTimeBase = t - time;
  return true;
}

bool Wait::Execute(float t) {
  if (startTime == -1.0f) startTime = t;
  return startTime + duration < t;
}

bool WaitUntil::Execute(float t) { return t > time; }
