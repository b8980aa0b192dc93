#include "engine/SceneLoader.h"

#include <vector>

#include "archive/ResourceStream.h"
#include "base/FatalError.h"
#include "engine/SceneGraph.h"

namespace {

// The files being read right now, outermost first (loading runs on the one program thread).
std::vector<std::string>& FilesBeingRead() {
  static std::vector<std::string> files;
  return files;
}

}  // namespace

void SceneLoader::LoadFile(const char* fileName, int32_t parentId, float timeOffset,
                           float timeScale, bool looping) {
  const std::string name = fileName ? fileName : "";
  std::vector<std::string>& reading = FilesBeingRead();
  bool again = reading.size() > size_t(kMaxNesting);
  for (const std::string& f : reading) again = again || f == name;
  if (again) {
    const std::string text = "Sub-scene loads itself: " + name;
    FatalContentError(text.c_str(), "Error");
  }
  ResHandle* h = ResOpen(name.c_str());
  if (!h) {
    const std::string text = "Couldn't open file: " + name;
    FatalContentError(text.c_str(), "Error");
  }
  ResSeek(h, 0, 2);
  const int32_t size = ResTell(h);
  ResSeek(h, 0, 0);
  std::vector<uint8_t> bytes(size_t(size > 0 ? size : 0));
  if (ResRead(bytes.data(), 1, size, h) != size) FatalContentError("Error reading file to memory!", "Error");
  ResClose(h);
  reading.push_back(name);
  const std::string outer = fileName_;
  fileName_ = name;
  Load(bytes.data(), uint32_t(bytes.size()), parentId, timeOffset, timeScale, looping);
  fileName_ = outer;
  reading.pop_back();
}

void SceneLoader::LoadScene(const char* fileName) {
  LoadFile(fileName, -1, 0.0f, 1.0f, true);
  scene->loaded = true;
}
