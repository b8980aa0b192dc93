// SceneLoader: reads one scene file whole through the resource streams and hands its bytes to
// the format reader (VXMSceneLoader). A loader is a scene object: the scene owns and deletes
// it. LoadFile also guards against sub-scene files that load themselves, directly or through
// others, and against nesting deeper than kMaxNesting.
#pragma once

#include <cstdint>
#include <string>

#include "engine/Base.h"

class SceneLoader : public Base {
 public:
  static constexpr int kMaxNesting = 32;

  SceneLoader(int32_t id, SceneGraph* scene) : Base(id, scene) {}

  // Opens the resource fileName and calls Load on the bytes its stream holds (not a copy; a
  // stream holds the whole file, so no read can come up short). Fatal: "Couldn't open file:
  // %s", "Sub-scene loads itself: %s".
  void LoadFile(const char* fileName, int32_t parentId, float timeOffset, float timeScale,
                bool looping);
  // LoadFile(fileName, -1, 0, 1, true), then the scene is marked loaded.
  void LoadScene(const char* fileName);
  // Builds the objects of the file's bytes in the loader's scene.
  virtual void Load(const uint8_t* data, uint32_t size, int32_t parentId, float timeOffset,
                    float timeScale, bool looping) = 0;

 protected:
  std::string fileName_;  // the file being read, for messages (empty for bytes given directly)
};
