#include "engine/SceneLoader.h"

#include <cstdlib>
#include <memory>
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
  // Read where the stream holds the bytes: a file is in memory once while it loads.
  uint32_t size = 0;
  const std::unique_ptr<uint8_t, decltype(&std::free)> bytes(ResTake(h, &size), &std::free);
  // Undone on every way out, so that a fatal error that unwinds (as in the fuzz target)
  // leaves no stale entry.
  struct Reading {
    Reading(std::vector<std::string>* files, std::string* current, const std::string& name)
        : files(files), current(current), outer(*current) {
      files->push_back(name);
      *current = name;
    }
    ~Reading() {
      files->pop_back();
      *current = outer;
    }
    std::vector<std::string>* files;
    std::string* current;
    std::string outer;
  } guard(&reading, &fileName_, name);
  Load(bytes.get(), size, parentId, timeOffset, timeScale, looping);
}

void SceneLoader::LoadScene(const char* fileName) {
  LoadFile(fileName, -1, 0.0f, 1.0f, true);
  scene->loaded = true;
}
