// KeyframeFloatController and KeyframePRSController: the keyframe animation of one named
// float of a Preparable object and of a node's local transform. Keys are kept in list order
// (SortKeys sorts them by time); every update recomputes the value from the scene time alone,
// looping or holding at the ends, and writes it back into the animated object.
//
// Not here: the tracks' file format (the scene loader) and the property-text animations
// (Preparable::LoadAnimations), which only build these controllers.
#pragma once

#include <atlstr.h>

#include <vector>

#include "engine/Controller.h"
#include "engine/Group.h"

struct FloatKey {
  float time;  // scene ms
  float value;
};

struct PRSKey {
  float time;  // scene ms
  PRS value;
};

class KeyframeFloatController : public Controller {
 public:
  // Asks target for the field once, now: a name the target does not know is fatal here
  // through the target's GetControlField (an animated texture answers null and goes on).
  KeyframeFloatController(Preparable* target, const CString& fieldName, bool looping);

  // Appends the key and widens [minTime, maxTime].
  void AddKey(const FloatKey& key);
  // Stable sort by ascending time.
  void SortKeys();
  // Writes the value at sceneTimeMs through `field`, then target->Prepare(false). Nothing
  // without keys or without a field. A looping track whose keys all share one time holds, as
  // a track that does not loop: the first key up to that time, the last key after it.
  void Update(float sceneTimeMs) override;

  float minTime = 1e10f;
  float maxTime = -1e10f;
  bool looping;
  std::vector<FloatKey> keys;
  Preparable* target;
  float* field;
};

class KeyframePRSController : public Controller {
 public:
  KeyframePRSController(Group* target, bool looping) : looping(looping), target(target) {}

  void AddKey(const PRSKey& key);
  void SortKeys();
  // Writes the transform at sceneTimeMs into target->prs (position and scale interpolated
  // linearly, rotation slerped), then target->Prepare(true). Nothing without keys or target.
  void Update(float sceneTimeMs) override;

  float minTime = 1e10f;
  float maxTime = -1e10f;
  bool looping;
  std::vector<PRSKey> keys;
  Group* target;
};

// The shared key search of both controllers. Returns false when the controller has nothing
// to do. Otherwise *hold is the index of a key whose value is taken whole, or -1 and then
// *prev, *next and *u give the interpolation. Ends the program with "Mitähittoo" when no key
// is later than the (wrapped) time, which keys added through AddKey never leave.
bool KeyframeLocate(const float* times, size_t stride, size_t count, float minTime,
                    float maxTime, bool looping, float t, long* hold, size_t* prev,
                    size_t* next, float* u);
