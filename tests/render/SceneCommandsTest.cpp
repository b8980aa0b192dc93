// The scene commands and the sequencer's scene step: slot handling, the current scene, the
// cross-fade in its three cases and the commands on the current scene, with scenes built in
// code and frames read back from the offscreen device.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../support/FatalPath.h"
#include "RenderTestSupport.h"
#include "base/DemoClock.h"
#include "engine/Controller.h"
#include "engine/render/GlowAmount.h"
#include "script/SceneItems.h"
#include "script/ScriptKeywords.h"
#include "script/ScriptReader.h"
#include "script/Scripter.h"
#include "script/TimingItems.h"

using namespace rendertest;

namespace {

// Records every scene time it is given.
class ClockProbe : public Controller {
 public:
  explicit ClockProbe(std::vector<float>* times) : times_(times) {}
  void Update(float sceneTimeMs) override { times_->push_back(sceneTimeMs); }

 private:
  std::vector<float>* times_;
};

class SceneCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GE(CreateOffscreenDevice9(64, 64, &device), 0);
    StartDemoClock();
    scripter = new Scripter(device, 800, 600);
  }
  void TearDown() override {
    delete scripter;
    if (device) device->Release();
  }

  // A prepared scene in `slot` whose camera sees a quad of half-size h at distance 5 lit only
  // by the ambient colour (r, g, b); its clock readings go to `times`.
  SceneGraph* AddScene(const char* slot, float r, float g, float b, float h = 10.0f,
                       std::vector<float>* times = nullptr) {
    BuiltScene built(device);
    built.AddQuad(h, 5.0f, MakeMaterial(built.scene, 0, 0, 0, r, g, b));
    MakeNode<Camera>(built.scene, "second", 0, 0, 0, built.root->id);
    built.Finish();
    SceneGraph* scene = built.scene;
    scene->ambient[0] = scene->ambient[1] = scene->ambient[2] = scene->ambient[3] = 1.0f;
    if (times) scene->controllers.push_back(new ClockProbe(times));
    scripter->sceneSlots[slot] = scene;
    return scene;
  }

  // Builds the item of one script line through the keyword table and runs it at t.
  void Run(const char* line, float t = 0.0f) {
    ScriptCommand command;
    ASSERT_TRUE(SplitScriptLine(line, command));
    ScriptItemMaker make = FindScriptKeyword(command.command.view());
    ASSERT_NE(make, nullptr) << line;
    std::unique_ptr<ScriptItem> item(make(scripter, command, 0.0f));
    EXPECT_TRUE(item->Execute(t)) << line;
  }

  // One frame at demo time ms over a back buffer cleared to `background`; a waiting item keeps
  // the show from ending.
  std::vector<DWORD> FrameAt(int64_t ms, DWORD background = 0xFF00FF00) {
    if (scripter->items.empty()) scripter->items.push_back(new WaitUntil(scripter, "waituntil", 1e9f));
    clock.SetMs(ms);
    device->Clear(0, NULL, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, background, 1.0f, 0);
    device->BeginScene();
    EXPECT_FALSE(scripter->Update());
    device->EndScene();
    return ReadBackBuffer(device);
  }

  TestDemoClock clock;
  IDirect3DDevice9* device = nullptr;
  Scripter* scripter = nullptr;
};

TEST_F(SceneCommandsTest, SlotsCurrentSceneAndFadesFollowTheCommands) {
  SceneGraph* a = AddScene("a", 1, 0, 0);
  SceneGraph* b = AddScene("b", 0, 0, 1);
  Scripter& s = *scripter;
  struct Step {
    const char* line;
    float t;
    SceneGraph* current;
    float speed;
    bool fading;
    SceneGraph* incoming;
    size_t slots;
  };
  const Step steps[] = {
      {"playscene A 2", 0, a, 2.0f, false, nullptr, 2},
      {"playscene b", 0, b, 1.0f, false, nullptr, 2},
      {"xfadescene a 1000 250 3", 500, b, 1.0f, true, a, 2},
      {"xfadescene B 100 0", 600, b, 1.0f, true, b, 2},  // replaces the running fade
      {"stopscene", 700, nullptr, 1.0f, true, b, 2},     // the fade goes on
      {"freescene b", 700, nullptr, 1.0f, false, nullptr, 1},
      {"freescene nothing", 700, nullptr, 1.0f, false, nullptr, 1},
      {"playscene a 0", 800, a, 0.0f, false, nullptr, 1},
      {"xfadescene a 10 0", 800, a, 0.0f, true, a, 1},
      {"freescene a", 900, nullptr, 0.0f, false, nullptr, 0},
  };
  for (const Step& step : steps) {
    Run(step.line, step.t);
    EXPECT_EQ(s.currentScene, step.current) << step.line;
    EXPECT_EQ(s.sceneSpeed, step.speed) << step.line;
    EXPECT_EQ(s.xfadeActive, step.fading) << step.line;
    EXPECT_EQ(s.xfadeScene, step.incoming) << step.line;
    EXPECT_EQ(s.sceneSlots.size(), step.slots) << step.line;
  }
}

TEST_F(SceneCommandsTest, CrossFadeFieldsComeFromTheLineAndTheScriptTime) {
  AddScene("a", 1, 0, 0);
  Run("xfadescene a 1000 250 3", 500);
  EXPECT_EQ(scripter->xfadeStart, 500.0f);
  EXPECT_EQ(scripter->xfadeDuration, 1000.0f);
  EXPECT_EQ(scripter->xfadeOffset, 250.0f);
  EXPECT_EQ(scripter->xfadeSpeed, 3.0f);
  EXPECT_EQ(scripter->sceneTimeBase, 0.0f);
}

TEST_F(SceneCommandsTest, CommandsOnTheCurrentScene) {
  SceneGraph* a = AddScene("a", 1, 0, 0);
  Camera* first = a->cameras[0];
  Camera* second = a->cameras[1];
  Run("setfogcolor FF0000");  // no current scene: nothing
  Run("setgamma 3");
  Run("setactivecamera second");
  EXPECT_EQ(a->gamma, 1.0f);
  EXPECT_EQ(a->activeCamera, first);

  Run("playscene a");
  Run("setactivecamera second");
  EXPECT_EQ(a->activeCamera, second);
  Run("setactivecamera Second");  // names are exact
  EXPECT_EQ(a->activeCamera, second);
  Run("setgamma 0.25");
  EXPECT_EQ(a->gamma, 0.25f);
  struct Fog {
    const char* line;
    float r, g, b, alpha;
  };
  const float k = 0.003921569f;
  for (const Fog& f : {Fog{"setfogcolor FF0000", 1, 0, 0, 0}, Fog{"setfogcolor 80FF0000", 1, 0, 0, 128 * k},
                       Fog{"setfogcolor zz", 0, 0, 0, 0}, Fog{"setfogcolor 0x0000ff", 0, 0, 1, 0},
                       Fog{"setfogcolor 10203040", 0x20 * k, 0x30 * k, 0x40 * k, 0x10 * k}}) {
    Run(f.line);
    EXPECT_FLOAT_EQ(second->fogColor[0], f.r) << f.line;
    EXPECT_FLOAT_EQ(second->fogColor[1], f.g) << f.line;
    EXPECT_FLOAT_EQ(second->fogColor[2], f.b) << f.line;
    EXPECT_FLOAT_EQ(second->fogColor[3], f.alpha) << f.line;
  }
  EXPECT_FALSE(second->fogEnabled);  // the colour does not switch fog on

  // A scene without cameras has no active camera: the fog colour is left alone.
  SceneGraph* empty = new SceneGraph(device);
  scripter->sceneSlots["empty"] = empty;
  Run("playscene empty");
  Run("setfogcolor FFFFFF");
  EXPECT_EQ(empty->activeCamera, nullptr);

  EXPECT_EQ(GlowAmount, 0.007f);
  Run("setbluramount 0.5");
  EXPECT_EQ(GlowAmount, 0.5f);
  GlowAmount = 0.007f;
}

TEST_F(SceneCommandsTest, PlayingAnEmptySlotEndsTheShowWithItsBox) {
  AddScene("a", 1, 0, 0);
  const struct {
    const char* line;
    const char* box;
  } cases[] = {
      {"playscene x", "PlayScene error: Scene slot x is empty! PlayScene failed.\n"},
      {"xfadescene x 100 0", "XFadeScene error: Scene slot x is empty! XFadeScene failed.\n"},
      {"freescene a\nplayscene a", "PlayScene error: Scene slot a is empty! PlayScene failed.\n"},
  };
  for (const auto& c : cases) {
    const ChildResult r = RunFatalPath([&] {
      std::string lines = c.line;
      size_t start = 0;
      while (start < lines.size()) {
        size_t end = lines.find('\n', start);
        if (end == std::string::npos) end = lines.size();
        Run(lines.substr(start, end - start).c_str());
        start = end + 1;
      }
    });
    EXPECT_EQ(r.exitCode, 0) << c.line;
    EXPECT_NE(r.stderrText.find(c.box), std::string::npos) << c.line << r.stderrText;
  }
}

// Outgoing scene: red over the whole screen. Incoming: a blue quad in the middle, drawn into
// the 512 by 512 target (cleared to transparent black) and blended over with the fade's
// opacity. The fade runs from script time 1000 for 1000 ms, the incoming clock reading 200
// at its start and running at speed 2.
TEST_F(SceneCommandsTest, CrossFadeBlendsTheIncomingSceneAndHandsOverWithAContinuousClock) {
  std::vector<float> outgoingTimes, incomingTimes;
  AddScene("out", 1, 0, 0, 10.0f, &outgoingTimes);
  SceneGraph* in = AddScene("in", 0, 0, 1, 1.0f, &incomingTimes);
  Run("playscene out");
  Run("xfadescene in 1000 200 2", 1000);

  std::vector<DWORD> frame = FrameAt(1500);  // f = 0.5: opacity 128 / 255
  EXPECT_TRUE(NearRgb(frame[32 * 64 + 32], 127, 0, 128));
  EXPECT_TRUE(NearRgb(frame[2 * 64 + 2], 127, 0, 0));  // transparent black of the target, blended
  EXPECT_EQ(outgoingTimes.back(), 1500.0f);
  EXPECT_EQ(incomingTimes.back(), (1500.0f - 1000.0f + 200.0f) * 2.0f);
  DWORD factor = 0;
  device->GetRenderState(D3DRS_TEXTUREFACTOR, &factor);
  EXPECT_EQ(factor, 0x80FFFFFFu);

  // The end: the incoming scene is current; the clear that names the stencil is refused by
  // the back buffer's depth format, so what the frame held before stays around the quad.
  frame = FrameAt(2000);
  EXPECT_FALSE(scripter->xfadeActive);
  EXPECT_EQ(scripter->currentScene, in);
  EXPECT_EQ(scripter->sceneTimeBase, 800.0f);
  EXPECT_EQ(scripter->sceneSpeed, 2.0f);
  EXPECT_TRUE(NearRgb(frame[32 * 64 + 32], 0, 0, 255));
  EXPECT_TRUE(NearRgb(frame[2 * 64 + 2], 0, 255, 0));
  EXPECT_EQ(incomingTimes.back(), (2000.0f - 1000.0f + 200.0f) * 2.0f);
  const size_t outgoingFrames = outgoingTimes.size();
  frame = FrameAt(2100);
  EXPECT_EQ(incomingTimes.back(), (2100.0f - 800.0f) * 2.0f);
  EXPECT_EQ(outgoingTimes.size(), outgoingFrames);  // neither current nor fading: not run

  Run("stopscene");
  frame = FrameAt(2200);
  EXPECT_TRUE(NearRgb(frame[32 * 64 + 32], 0, 255, 0));  // nothing drawn
}

TEST_F(SceneCommandsTest, FreeingTheIncomingSceneDuringAFadeEndsIt) {
  AddScene("out", 1, 0, 0);
  AddScene("in", 0, 0, 1);
  Run("playscene out");
  Run("xfadescene in 1000 0", 0);
  EXPECT_TRUE(NearRgb(FrameAt(500)[32 * 64 + 32], 127, 0, 128));
  Run("freescene in", 500);
  std::vector<DWORD> frame = FrameAt(600);
  EXPECT_TRUE(NearRgb(frame[32 * 64 + 32], 255, 0, 0));
  EXPECT_FALSE(scripter->xfadeActive);

  // A fade of zero length hands over in the frame of its command, without a blend.
  Run("xfadescene out 0 0", 600);
  frame = FrameAt(600);
  EXPECT_FALSE(scripter->xfadeActive);
  EXPECT_TRUE(NearRgb(frame[32 * 64 + 32], 255, 0, 0));
}

}  // namespace
