// Scenes from files: the loadscene command loads a file written by the scene writer into a
// slot (loose files before archive entries), the default pass draws what the file holds (a
// lit cube, fog of the file's camera), and a missing or bad file ends the show with the
// loader's box.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "../support/FatalPath.h"
#include "tools/archivewriter/ArchiveWriter.h"
#include "RenderTestSupport.h"
#include "SceneFiles.h"
#include "archive/GRZArchive.h"
#include "base/DemoClock.h"
#include "script/ScriptKeywords.h"
#include "script/ScriptReader.h"
#include "script/Scripter.h"
#include "script/TimingItems.h"

using namespace rendertest;

namespace {

class LoadSceneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/loadscene_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    char* cwd = getcwd(nullptr, 0);
    oldDir = cwd ? cwd : "/";
    free(cwd);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    ASSERT_GE(CreateOffscreenDevice9(64, 64, &device), 0);
    StartDemoClock();
    scripter = new Scripter(device, 800, 600);
  }
  void TearDown() override {
    delete scripter;
    if (device) device->Release();
    g_archive = nullptr;
    ASSERT_EQ(chdir(oldDir.c_str()), 0);
    const std::string cmd = "rm -rf '" + dir + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }

  void Run(const std::string& line, float t = 0.0f) {
    ScriptCommand command;
    ASSERT_TRUE(SplitScriptLine(line.c_str(), command));
    ScriptItemMaker make = FindScriptKeyword(command.command.view());
    ASSERT_NE(make, nullptr) << line;
    std::unique_ptr<ScriptItem> item(make(scripter, command, 0.0f));
    EXPECT_TRUE(item->Execute(t)) << line;
  }
  std::vector<DWORD> FrameAt(int64_t ms, DWORD background = 0xFF00FF00) {
    if (scripter->items.empty()) scripter->items.push_back(new WaitUntil(scripter, "waituntil", 1e9f));
    clock.SetMs(ms);
    device->Clear(0, NULL, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, background, 1.0f, 0);
    device->BeginScene();
    EXPECT_FALSE(scripter->Update());
    device->EndScene();
    return ReadBackBuffer(device);
  }
  static DWORD At(const std::vector<DWORD>& frame, int x, int y) { return frame[size_t(y) * 64 + size_t(x)]; }

  std::string dir, oldDir;
  TestDemoClock clock;
  IDirect3DDevice9* device = nullptr;
  Scripter* scripter = nullptr;
};

TEST_F(LoadSceneTest, LoadedSceneIsDrawnOnlyOncePlayedAndReloadingTheSlotDropsIt) {
  ASSERT_TRUE(scenefiles::TwoSquares(0xFF0000, 0x0000FF, 1.0f).Save("Squares.vxm"));
  ASSERT_TRUE(scenefiles::TwoSquares(0xFFFF00, 0, 0).Save("yellow.vxm"));
  Run("loadscene Squares.vxm Intro");
  ASSERT_EQ(scripter->sceneSlots.count("intro"), 1u);
  SceneGraph* first = scripter->sceneSlots["intro"];
  EXPECT_TRUE(first->loaded);
  ASSERT_NE(first->defaultProcessor, nullptr);  // prepared
  EXPECT_EQ(scripter->currentScene, nullptr);
  EXPECT_TRUE(NearRgb(At(FrameAt(100), 32, 32), 0, 255, 0, 0));  // not current: nothing drawn

  Run("playscene intro");
  std::vector<DWORD> frame = FrameAt(200);
  EXPECT_TRUE(NearRgb(At(frame, 32, 32), 0, 0, 255));  // the front square, 1/5 of the half-view
  EXPECT_TRUE(NearRgb(At(frame, 2, 2), 255, 0, 0));
  EXPECT_TRUE(NearRgb(At(frame, 32, 24), 255, 0, 0));  // just outside the front square

  // Loading into the slot of the current scene deletes it; the new one is not made current.
  Run("loadscene yellow.vxm intro");
  EXPECT_EQ(scripter->currentScene, nullptr);
  EXPECT_EQ(scripter->sceneSlots.size(), 1u);
  EXPECT_TRUE(NearRgb(At(FrameAt(300), 32, 32), 0, 255, 0, 0));
  Run("playscene intro");
  EXPECT_TRUE(NearRgb(At(FrameAt(400), 32, 32), 255, 255, 0));

  // Loading into the slot of a fade's incoming scene ends the fade.
  Run("loadscene Squares.vxm next");
  Run("xfadescene next 1000 0", 400);
  EXPECT_TRUE(scripter->xfadeActive);
  Run("loadscene Squares.vxm next", 500);
  EXPECT_FALSE(scripter->xfadeActive);
  EXPECT_EQ(scripter->xfadeScene, nullptr);
  EXPECT_TRUE(NearRgb(At(FrameAt(600), 32, 32), 255, 255, 0));
}

// Face colours of the lit cube: diffuse (0.8, 0.4, 0.2) times N.L, 0.9659 on the right face
// and 0.2588 on the left; the corner edge runs down the middle of the view. (The scripter's
// cameras take the aspect of its 800 by 600 show, so the 64 by 64 frame is squeezed across.)
TEST_F(LoadSceneTest, LitCubeFromAFileHasTheHandComputedFaceColours) {
  ASSERT_TRUE(scenefiles::LitCube().Save("cube.vxm"));
  Run("loadscene cube.vxm cube");
  Run("playscene cube");
  const std::vector<DWORD> frame = FrameAt(0, 0xFF000000);
  const double right = 0.70710678 * (0.8660254 + 0.5), left = 0.70710678 * (0.8660254 - 0.5);
  auto byte = [](double v) { return int(v * 255 + 0.5); };
  EXPECT_TRUE(NearRgb(At(frame, 35, 32), byte(0.8 * right), byte(0.4 * right), byte(0.2 * right)));
  EXPECT_TRUE(NearRgb(At(frame, 29, 32), byte(0.8 * left), byte(0.4 * left), byte(0.2 * left)));
  EXPECT_TRUE(NearRgb(At(frame, 2, 2), 0, 0, 0, 0));
  EXPECT_TRUE(NearRgb(At(frame, 32, 50), 0, 0, 0, 0));  // below the cube
}

// The file's sky box is drawn first, unlit and without depth, centred on the eye wherever
// its node was placed; the square in front covers it. The scene's gamma scales the ambient
// light of the lit square (AMBIENT 128 of 255 at gamma 0.5) and leaves the unlit sky alone.
TEST_F(LoadSceneTest, SkyBoxAndGammaOfASceneFromAFile) {
  ASSERT_TRUE(scenefiles::SkyAndSquare(0x00C000).Save("sky.vxm"));
  Run("loadscene sky.vxm sky");
  Run("playscene sky");
  SceneGraph* scene = scripter->sceneSlots["sky"];
  ASSERT_NE(scene->skybox, nullptr);
  EXPECT_NE(scene->root, scene->skybox);
  std::vector<DWORD> frame = FrameAt(0, 0xFF000000);
  EXPECT_TRUE(NearRgb(At(frame, 32, 32), 0, 192, 0));
  EXPECT_TRUE(NearRgb(At(frame, 2, 2), 255, 255, 255));  // unlit, no texture: white
  EXPECT_EQ(scene->skybox->worldMatrix._41, 0.0f);
  EXPECT_EQ(scene->skybox->worldMatrix._42, 0.0f);
  Run("setgamma 0.5");
  frame = FrameAt(10, 0xFF000000);
  EXPECT_TRUE(NearRgb(At(frame, 32, 32), 0, 96, 0));
  EXPECT_TRUE(NearRgb(At(frame, 2, 2), 255, 255, 255));
}

// The file's camera fogs linearly by depth from 400 to its far plane 1000: a square at depth
// 300 keeps its colour, one at 700 is halfway to the fog colour, one at 900 keeps a sixth of
// its own.
TEST_F(LoadSceneTest, FogOfTheFilesCameraAtKnownDepths) {
  ASSERT_TRUE(scenefiles::Squares({{0xFF0000, 1500.0f, 900.0f}, {0xFFFFFF, 300.0f, 700.0f}, {0x00FF00, 60.0f, 300.0f}},
                                  true, 0x0000FF)
                  .Save("fog.vxm"));
  Run("loadscene fog.vxm fog");
  Run("playscene fog");
  SceneGraph* scene = scripter->sceneSlots["fog"];
  ASSERT_TRUE(scene->activeCamera && scene->activeCamera->fogEnabled);
  // The default pass alone: in the glow pass the black glow of these materials is fogged
  // too, and the glow added on top of the frame would carry the fog colour.
  device->Clear(0, NULL, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
  device->BeginScene();
  scene->Update(0.0f);
  RenderDefaultPass(scene);
  device->EndScene();
  const std::vector<DWORD> frame = ReadBackBuffer(device);
  EXPECT_TRUE(NearRgb(At(frame, 32, 32), 0, 255, 0));        // depth 300: no fog
  EXPECT_TRUE(NearRgb(At(frame, 32, 20), 128, 128, 255, 3));  // depth 700: halfway
  EXPECT_TRUE(NearRgb(At(frame, 2, 2), 43, 0, 213, 3));       // depth 900: a sixth left
}

TEST_F(LoadSceneTest, ALooseSceneFileWinsOverTheArchiveEntryOfTheSameName) {
  ArchiveWriter writer;
  ASSERT_TRUE(writer.AddEntry("scene.vxm", scenefiles::TwoSquares(0xFF0000, 0, 0).Bytes(), 1));
  ASSERT_TRUE(writer.AddEntry("packed.vxm", scenefiles::TwoSquares(0x0000FF, 0, 0).Bytes(), 1));
  std::string error;
  ASSERT_TRUE(writer.WriteFile("show.grz", true, &error)) << error;
  GRZArchive archive;
  ASSERT_EQ(archive.Open("show.grz"), 1);
  g_archive = &archive;
  ASSERT_TRUE(scenefiles::TwoSquares(0x00FFFF, 0, 0).Save("scene.vxm"));
  Run("loadscene scene.vxm loose");
  Run("loadscene packed.vxm packed");
  Run("playscene loose");
  EXPECT_TRUE(NearRgb(At(FrameAt(0), 32, 32), 0, 255, 255));
  Run("playscene packed");
  EXPECT_TRUE(NearRgb(At(FrameAt(10), 32, 32), 0, 0, 255));
  // The scenes keep what they loaded: nothing of them refers back to the archive.
  delete scripter;
  scripter = nullptr;
  g_archive = nullptr;
}

TEST_F(LoadSceneTest, MissingOrBadSceneFileEndsWithTheLoadersBox) {
  scenewriter::SceneWriter good = scenefiles::TwoSquares(0xFF0000, 0x0000FF, 1.0f);
  std::vector<uint8_t> truncated(good.Bytes().begin(), good.Bytes().end() - 5);
  ASSERT_TRUE(good.Save("whole.vxm"));
  FILE* f = fopen("cut.vxm", "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(fwrite(truncated.data(), 1, truncated.size(), f), truncated.size());
  fclose(f);
  const struct {
    const char* line;
    const char* box;
  } cases[] = {
      {"loadscene absent.vxm a", "Error: Couldn't open file: absent.vxm\n"},
      {"loadscene cut.vxm a", "Error: Corrupt chunk in file cut.vxm!\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const ChildResult r = RunFatalPath([&] { Run(c.line); });
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.stderrText.find(c.box), std::string::npos) << r.stderrText;
  }
  Run("loadscene whole.vxm a");  // the good file loads
  EXPECT_EQ(scripter->sceneSlots.count("a"), 1u);
}

}  // namespace
