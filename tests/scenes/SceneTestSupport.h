// Helpers of the scene tests: a scratch directory per test, loading writer output through a
// real file, and loading one in a child process where the load is expected to be fatal
// (through the shared runner of fatal paths).
#pragma once

#include <OffscreenDevice.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <string>

#include "../support/FatalPath.h"
#include "SceneWriter.h"
#include "engine/SceneGraph.h"
#include "engine/VXMSceneLoader.h"

namespace scenetest {

// A test with its own device (64 x 64) and an empty scene on it.
class SceneDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GE(CreateOffscreenDevice9(64, 64, &device), 0);
    scene = new SceneGraph(device);
  }
  void TearDown() override {
    delete scene;
    if (device) device->Release();
  }
  IDirect3DDevice9* device = nullptr;
  SceneGraph* scene = nullptr;
};

// A fresh directory under /tmp, removed with its contents at the end.
class ScratchDir {
 public:
  ScratchDir() {
    char tmpl[] = "/tmp/scenetestXXXXXX";
    const char* d = mkdtemp(tmpl);
    path_ = d ? d : "/tmp";
  }
  ~ScratchDir() {
    const std::string cmd = "rm -rf '" + path_ + "'";
    (void)!std::system(cmd.c_str());
  }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Saves w as path and loads it as the top-level file of scene; returns the loader.
inline VXMSceneLoader* LoadWritten(SceneGraph* scene, const scenewriter::SceneWriter& w,
                                   const std::string& path) {
  EXPECT_TRUE(w.Save(path));
  VXMSceneLoader* loader = new VXMSceneLoader(scene->NextId(), scene);
  loader->LoadScene(path.c_str());
  return loader;
}

// Loads bytes from a file in a child process with a scene without device; the result of the
// fatal path it is expected to take.
inline ChildResult LoadInChild(const std::vector<uint8_t>& bytes, const std::string& path) {
  return RunFatalPath([&] {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f) {
      if (!bytes.empty()) (void)!std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
    }
    SceneGraph scene(nullptr);
    VXMSceneLoader* loader = new VXMSceneLoader(scene.NextId(), &scene);
    loader->LoadScene(path.c_str());
    std::_Exit(98);  // loaded without a fatal error
  });
}

}  // namespace scenetest
