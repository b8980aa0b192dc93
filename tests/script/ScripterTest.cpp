// The sequencer: loading scripts into items (includes, base times, the loader's errors) and
// running them frame by frame on the demo clock.
#include <gtest/gtest.h>

#include <OffscreenDevice.h>
#include <sys/resource.h>
#include <d3d9.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include "archive/GRZArchive.h"
#include "base/DemoClock.h"
#include "engine/render/RenderResources.h"
#include "script/Scripter.h"
#include "script/TimingItems.h"
#include "tests/support/AddressSpace.h"
#include "tools/archivewriter/ArchiveWriter.h"

namespace {

// "Class time" of each item, with the timing items' converted fields.
std::vector<std::string> Describe(const Scripter& s) {
  std::vector<std::string> out;
  for (ScriptItem* item : s.items) {
    char buf[64];
    if (auto* i = dynamic_cast<SetTime*>(item)) snprintf(buf, sizeof buf, "settime %g", i->time);
    else if (auto* i = dynamic_cast<SetFlashTime*>(item)) snprintf(buf, sizeof buf, "setflashtime %g", i->time);
    else if (auto* i = dynamic_cast<SetSceneTime*>(item)) snprintf(buf, sizeof buf, "setscenetime %g", i->time);
    else if (auto* i = dynamic_cast<WaitUntil*>(item)) snprintf(buf, sizeof buf, "waituntil %g", i->time);
    else if (auto* i = dynamic_cast<Wait*>(item)) snprintf(buf, sizeof buf, "wait %g", i->duration);
    else snprintf(buf, sizeof buf, "?");
    out.push_back(buf);
  }
  return out;
}

// An item that records the script time of each call and is done after `calls` calls.
class Probe : public ScriptItem {
 public:
  Probe(Scripter* owner, std::vector<std::pair<int, float>>* log, int id, int calls = 1)
      : ScriptItem(owner, "probe"), log_(log), id_(id), left_(calls) {}
  bool Execute(float t) override {
    log_->push_back({id_, t});
    return --left_ <= 0;
  }

 private:
  std::vector<std::pair<int, float>>* log_;
  int id_;
  int left_;
};

class ScripterTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { MessageBoxTestMode(true); }

  void SetUp() override {
    char tmpl[] = "/tmp/scripter_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    char* cwd = getcwd(nullptr, 0);
    ASSERT_NE(cwd, nullptr);
    oldDir_ = cwd;
    free(cwd);
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    ASSERT_GE(CreateOffscreenDevice9(800, 600, &device_), 0);
    StartDemoClock();  // on the test clock, at 0
  }
  void TearDown() override {
    delete scripter_;
    if (device_) device_->Release();
    ASSERT_EQ(chdir(oldDir_.c_str()), 0);
    std::string cmd = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(system(cmd.c_str()), 0);
  }

  void Write(const std::string& name, const std::string& text) {
    FILE* f = fopen(name.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
  }

  void SetClock(int64_t ms) { clock_.SetMs(ms); }

  Scripter* Make() {
    scripter_ = new Scripter(device_, 800, 600);
    return scripter_;
  }

  // Writes the files, loads "demo.qsx" and returns the items made.
  std::vector<std::string> LoadFiles(const std::map<std::string, std::string>& files) {
    for (const auto& [name, text] : files) Write(name, text);
    Scripter* s = Make();
    s->Load("demo.qsx", 0.0f);
    return Describe(*s);
  }

  TestDemoClock clock_;
  std::string dir_, oldDir_;
  IDirect3DDevice9* device_ = nullptr;
  Scripter* scripter_ = nullptr;
};

using Items = std::vector<std::string>;

}  // namespace

TEST_F(ScripterTest, StartsWithTheInitialStateAndTheCrossFadeTarget) {
  Scripter* s = Make();
  EXPECT_EQ(s->device, device_);
  EXPECT_EQ(s->width, 800);
  EXPECT_EQ(s->height, 600);
  EXPECT_TRUE(s->items.empty());
  EXPECT_EQ(s->sceneSpeed, 1.0f);
  EXPECT_EQ(s->xfadeSpeed, 1.0f);
  ASSERT_NE(s->xfadeTexture, nullptr);
  ASSERT_NE(s->xfadeDepth, nullptr);
  D3DSURFACE_DESC desc;
  ASSERT_GE(s->xfadeTexture->GetLevelDesc(0, &desc), 0);
  EXPECT_EQ(desc.Width, 512u);
  EXPECT_EQ(desc.Height, 512u);
  EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);
  EXPECT_EQ(desc.Usage, DWORD(D3DUSAGE_RENDERTARGET));
  ASSERT_GE(s->xfadeDepth->GetDesc(&desc), 0);
  EXPECT_EQ(desc.Width, 512u);
  EXPECT_EQ(desc.Format, D3DFMT_D24S8);
}

TEST_F(ScripterTest, LoadBuildsItemsWithIncludesAndBaseTimes) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> files;
    Items expected;
  } cases[] = {
      {"no demo.qsx", {}, {}},
      {"keywords are case-insensitive", {{"demo.qsx", "WAIT 500\nWait 500\nwait 500\n"}},
       {"wait 500", "wait 500", "wait 500"}},
      {"time arguments take the integer part", {{"demo.qsx", "settime 12.9\nwaituntil -3\nwait x\n"}},
       {"settime 12", "waituntil -3", "wait 0"}},
      {"an included script's times get its base",
       {{"demo.qsx", "settime 1\ninclude part.qsx 1000\nsettime 2\n"},
        {"part.qsx", "settime 0\nwaituntil 500\nwait 500\nsetscenetime 5\nsetflashtime 6\n"}},
       {"settime 1", "settime 1000", "waituntil 1500", "wait 1500", "setscenetime 1005", "setflashtime 1006",
        "settime 2"}},
      {"a nested include uses only its own base",
       {{"demo.qsx", "include a.qsx 1000\n"}, {"a.qsx", "wait 1\ninclude b.qsx 200\nwait 2\n"},
        {"b.qsx", "wait 0\n"}},
       {"wait 1001", "wait 200", "wait 1002"}},
      {"base is a number; missing gives 0",
       {{"demo.qsx", "include a.qsx 2.5e2\ninclude a.qsx\ninclude a.qsx junk\n"}, {"a.qsx", "wait 10\n"}},
       {"wait 260", "wait 10", "wait 10"}},
      {"a missing include leaves the lines around it",
       {{"demo.qsx", "wait 1\ninclude nowhere.qsx 5\nwait 2\n"}}, {"wait 1", "wait 2"}},
      {"the same script side by side, and on two branches",
       {{"demo.qsx", "include a.qsx\ninclude a.qsx\ninclude b.qsx\n"}, {"a.qsx", "wait 1\n"},
        {"b.qsx", "include a.qsx 100\n"}},
       {"wait 1", "wait 1", "wait 101"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LoadFiles(c.files), c.expected);
    delete scripter_;
    scripter_ = nullptr;
    ASSERT_EQ(system("rm -f *.qsx"), 0);
  }
}

TEST_F(ScripterTest, ItemsKeepTheirTrimmedLine) {
  LoadFiles({{"demo.qsx", "  WAIT   500  # note\r\n"}});
  ASSERT_EQ(scripter_->items.size(), 1u);
  EXPECT_EQ(scripter_->items[0]->text, "WAIT   500  # note");
  EXPECT_EQ(scripter_->items[0]->owner, scripter_);
}

TEST_F(ScripterTest, LoadResetsTheClocksOnlyWhenTheScriptIsRead) {
  Write("demo.qsx", "wait 1\n");
  Write("empty.qsx", "");
  Write("outer.qsx", "include nowhere.qsx\n");
  struct Case {
    const char* script;
    bool reset;
  } cases[] = {{"demo.qsx", true}, {"empty.qsx", true}, {"outer.qsx", true}, {"missing.qsx", false}};
  Scripter* s = Make();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    s->currentItem = 3;
    s->timeOffset = 5.0f;
    s->sceneTimeBase = 7.0f;
    s->Load(c.script, 0.0f);
    EXPECT_EQ(s->currentItem, c.reset ? 0u : 3u);
    EXPECT_EQ(s->timeOffset, c.reset ? 0.0f : 5.0f);
    EXPECT_EQ(s->sceneTimeBase, c.reset ? 0.0f : 7.0f);
  }
}

// The shared render resources go while the layer table still holds its layers: a stand-in
// for the glow depth surface notes the table's size when it is released.
TEST_F(ScripterTest, RenderResourcesAreReleasedBeforeTheLayerTableIsEmptied) {
  struct ReleaseProbe : IDirect3DSurface9 {
    IDirect3DSurface9* real = nullptr;
    const Scripter* scripter = nullptr;
    size_t layersAtRelease = 99;
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return 1; }
    ULONG Release() override {
      layersAtRelease = scripter->layers.size();
      return real->Release();
    }
    HRESULT GetDevice(IDirect3DDevice9**) override { return E_FAIL; }
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_SURFACE; }
    HRESULT GetDesc(D3DSURFACE_DESC*) override { return E_FAIL; }
    HRESULT LockRect(D3DLOCKED_RECT*, const RECT*, DWORD) override { return E_FAIL; }
    HRESULT UnlockRect() override { return E_FAIL; }
  } probe;
  Scripter* s = Make();
  ASSERT_NE(GlowDepthStencil, nullptr);
  probe.real = GlowDepthStencil;
  probe.scripter = s;
  GlowDepthStencil = &probe;
  s->layers[-1] = Layer{};
  s->layers[2] = Layer{};
  delete s;
  scripter_ = nullptr;
  EXPECT_EQ(probe.layersAtRelease, 2u);
  EXPECT_EQ(GlowDepthStencil, nullptr);
}

TEST_F(ScripterTest, UpdateRunsDueItemsInOrderAndStopsAtAWait) {
  Scripter* s = Make();
  std::vector<std::pair<int, float>> log;
  s->items = {new Probe(s, &log, 1), new Probe(s, &log, 2, 3), new Probe(s, &log, 3)};
  SetClock(10);
  EXPECT_FALSE(s->Update());
  EXPECT_EQ(s->currentItem, 1u);
  SetClock(20);
  s->timeOffset = 5.0f;
  EXPECT_FALSE(s->Update());
  EXPECT_EQ(s->currentItem, 1u);
  SetClock(30);
  EXPECT_TRUE(s->Update());  // items 2 and 3 are done in this frame: the show ends undrawn
  EXPECT_EQ(s->currentItem, 3u);
  EXPECT_TRUE(s->Update());
  std::vector<std::pair<int, float>> expected = {{1, 10.0f}, {2, 10.0f}, {2, 15.0f}, {2, 25.0f}, {3, 25.0f}};
  EXPECT_EQ(log, expected);
}

TEST_F(ScripterTest, EmptyScriptEndsInTheFirstFrame) {
  Scripter* s = Make();
  s->Load("demo.qsx", 0.0f);
  EXPECT_TRUE(s->Update());
}

TEST_F(ScripterTest, TimingCommandsOnTheScriptClock) {
  // settime moves the script clock for the items after it in the same frame; waituntil is
  // strict; wait counts from the frame that first reaches it, strictly; setscenetime sets the
  // scene clock's base.
  Write("demo.qsx", "settime 0\nwaituntil 500\nsetscenetime 1000\nwait 0\nwait 100\nsettime 7\n");
  Scripter* s = Make();
  s->Load("demo.qsx", 0.0f);
  struct Frame {
    int64_t clock;
    bool ended;
    unsigned current;
  } frames[] = {
      {4000, false, 1},  // settime 0: the script time reads 0 from here
      {4500, false, 1},  // t == 500 is not past 500
      {4501, false, 3},  // waituntil done; setscenetime at t 501; wait 0 starts at 501
      {4501, false, 3},  // the same time again: not later
      {4502, false, 4},  // wait 0 done; wait 100 starts at 502
      {4602, false, 4},  // 502 + 100 is not before 602
      {4603, true, 6},
  };
  for (const Frame& f : frames) {
    SetClock(f.clock);
    EXPECT_EQ(s->Update(), f.ended) << f.clock;
    EXPECT_EQ(s->currentItem, f.current) << f.clock;
    if (f.clock == 4000) {
      EXPECT_EQ(s->timeOffset, 4000.0f);
    }
  }
  EXPECT_EQ(s->sceneTimeBase, 501.0f - 1000.0f);
  // settime 7 at script time 603: the offset grows by 596
  EXPECT_EQ(s->timeOffset, 4000.0f + 596.0f);
}

// The layer commands on the layer table, after "setlayer red 1" and with "blue" loaded too:
// each case's lines run in frames at the given script times, and layer 1 is compared after
// the last frame's drawing, which has computed its position and opacity for the next frame.
TEST_F(ScripterTest, LayerCommandsOnTheLayerTable) {
  struct Case {
    const char* what;
    const char* lines;
    std::vector<int64_t> frames;
    size_t layers;
    const char* image;  // slot of layer 1's image; null: no layer 1
    float x, baseX, alpha, baseAlpha, dx, dalpha;
    bool additive;
  } cases[] = {
      {"removelayer", "removelayer 1\n", {0}, 0, nullptr},
      {"removelayer of another layer", "setlayer blue 2\nremovelayer 2\n", {0}, 1, "red", 0, 0, 1, 1, 0, 0, false},
      {"clearlayers", "setlayer blue 2\nclearlayers\n", {0}, 0, nullptr},
      {"an image shown again after clearlayers", "clearlayers\nsetlayer red 1\n", {0}, 1, "red", 0, 0, 1, 1, 0, 0, false},
      {"setlayeralpha", "setlayeralpha 1 0.25\n", {0}, 1, "red", 0, 0, 0.25f, 0.25f, 0, 0, false},
      {"setlayeradditive on", "setlayeradditive 1 1\n", {0}, 1, "red", 0, 0, 1, 1, 0, 0, true},
      {"setlayeradditive off again", "setlayeradditive 1 1\nsetlayeradditive 1 0\n", {0}, 1, "red", 0, 0, 1, 1, 0, 0, false},
      // Starts at 1001: 1000 ms later the opacity has fallen by 0.5.
      {"setlayeralphadelta", "waituntil 1000\nsetlayeralphadelta 1 -0.5\n", {0, 1001, 2001}, 1, "red", 0, 0, 0.5f, 1, 0, -0.5f, false},
      // Faded to -0.5 by 1500; the fade-in starts from there, not from 0.
      {"a fade-in after a fade below 0", "setlayeralphadelta 1 -1\nwaituntil 2000\nsetlayeralphadelta 1 1\n",
       {0, 1500, 2001, 3001}, 1, "red", 0, 0, 0.5f, -0.5f, 0, 1, false},
      // Moving since 0 at 100 px/s: the new position plus the distance covered since then.
      {"setlayerpos on a moving layer", "setlayerposdelta 1 100 0\nwaituntil 1000\nsetlayerpos 1 50 0\n",
       {0, 1001, 2001}, 1, "red", 250.1f, 50, 1, 1, 100, 0, false},
      {"commands for a layer number without a layer",
       "removelayer 7\nsetlayeralpha 7 0.5\nsetlayerpos 7 1 2\nsetlayerposdelta 7 1 1\n"
       "setlayeralphadelta 7 1\nsetlayeradditive 7 1\n",
       {0}, 1, "red", 0, 0, 1, 1, 0, 0, false},
      {"setlayer replaces a layer whole",
       "setlayerpos 1 5 6\nsetlayeralpha 1 0.5\nsetlayeradditive 1 1\nsetlayerposdelta 1 10 10\n"
       "setlayeralphadelta 1 1\nsetlayer blue 1\n",
       {0, 500}, 1, "blue", 0, 0, 1, 1, 0, 0, false},
      {"setlayer with an empty slot only removes", "setlayer nothing 1\n", {0}, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    delete scripter_;
    scripter_ = nullptr;
    Write("demo.qsx", std::string("createcolor 255 0 0 red\ncreatecolor 0 0 255 blue\nsetlayer red 1\n") +
                          c.lines + "wait 100000\n");
    Scripter* s = Make();
    s->Load("demo.qsx", 0.0f);
    for (int64_t t : c.frames) {
      SetClock(t);
      device_->BeginScene();
      EXPECT_FALSE(s->Update());
      device_->EndScene();
    }
    EXPECT_EQ(s->imageSlots.size(), 2u);  // no layer command touches the images
    EXPECT_EQ(s->layers.size(), c.layers);
    auto it = s->layers.find(1);
    ASSERT_EQ(it != s->layers.end(), c.image != nullptr);
    if (!c.image) continue;
    const Layer& l = it->second;
    EXPECT_EQ(l.image, s->imageSlots.at(c.image));
    EXPECT_FLOAT_EQ(l.x, c.x);
    EXPECT_FLOAT_EQ(l.baseX, c.baseX);
    EXPECT_FLOAT_EQ(l.alpha, c.alpha);
    EXPECT_FLOAT_EQ(l.baseAlpha, c.baseAlpha);
    EXPECT_EQ(l.dx, c.dx);
    EXPECT_EQ(l.dalpha, c.dalpha);
    EXPECT_EQ(l.additive, c.additive);
  }
}

// ---- fatal paths, each in a child process ---------------------------------------------------

class ScripterDeathTest : public ScripterTest {};

TEST_F(ScripterDeathTest, InvalidCommandNamesLineAndScript) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Write("demo.qsx", "wait 1\ninclude part.qsx\n");
  Write("part.qsx", "wait 1\nwait 2\n\n\n  Bogus  arg  \nwait 3\n");
  EXPECT_EXIT(Make()->Load("demo.qsx", 0.0f), ::testing::ExitedWithCode(0),
              "Error loading script: Invalid command 'Bogus  arg' in script part.qsx, line 3!");
  // CR LF: the blank lines count.
  Write("demo.qsx", "wait 1\r\n\r\n\r\nplayvideo 1 2\r\n");
  EXPECT_EXIT(Make()->Load("demo.qsx", 0.0f), ::testing::ExitedWithCode(0),
              "Invalid command 'playvideo 1 2' in script demo.qsx, line 4!");
  // "include" with the wrong case is still include; "includes" is not a keyword.
  Write("demo.qsx", "INCLUDE x.qsx\nincludes x.qsx\n");
  EXPECT_EXIT(Make()->Load("demo.qsx", 0.0f), ::testing::ExitedWithCode(0),
              "Invalid command 'includes x.qsx' in script demo.qsx, line 2!");
}

TEST_F(ScripterDeathTest, LongLinesAreShortenedInTheMessage) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Write("demo.qsx", "x" + std::string(5000, 'y') + "\n");
  EXPECT_EXIT(Make()->Load("demo.qsx", 0.0f), ::testing::ExitedWithCode(0),
              "Invalid command 'xy{399}\\.\\.\\.' in script demo.qsx, line 1!");
}

TEST_F(ScripterDeathTest, IncludeCyclesEndTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Write("demo.qsx", "wait 1\ninclude demo.qsx\n");
  EXPECT_EXIT(Make()->Load("demo.qsx", 0.0f), ::testing::ExitedWithCode(0),
              "Error loading script: Recursive include of demo.qsx in script demo.qsx, line 2!");
  Write("demo.qsx", "include a.qsx\n");
  Write("a.qsx", "include b.qsx 10\n");
  Write("b.qsx", "\n\ninclude a.qsx 20\n");
  EXPECT_EXIT(Make()->Load("demo.qsx", 0.0f), ::testing::ExitedWithCode(0),
              "Recursive include of a.qsx in script b.qsx, line 1!");
}

TEST_F(ScripterDeathTest, IncludeDepthIsCapped) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // demo.qsx and 63 nested scripts load; one more level does not.
  auto chain = [&](int levels) {
    Write("demo.qsx", "include s1.qsx\n");
    for (int i = 1; i < levels; ++i)
      Write("s" + std::to_string(i) + ".qsx",
            i + 1 < levels ? "include s" + std::to_string(i + 1) + ".qsx\n" : "wait 1\n");
  };
  chain(64);
  EXPECT_EQ(LoadFiles({}), Items{"wait 1"});
  delete scripter_;
  scripter_ = nullptr;
  chain(65);
  EXPECT_EXIT(Make()->Load("demo.qsx", 0.0f), ::testing::ExitedWithCode(0),
              "Error loading script: Include nesting too deep: s64.qsx in script s63.qsx, line 1!");
  // At the deepest level a missing script is still skipped silently, and the lines after it
  // are read (in a child too, since a fatal box would end this process with code 0).
  chain(64);
  Write("s63.qsx", "wait 1\ninclude missing.qsx\nwait 2\n");
  EXPECT_EXIT(
      {
        Items items = LoadFiles({});
        std::fprintf(stderr, "loaded %zu items\n", items.size());
        std::exit(items == Items{"wait 1", "wait 2"} ? 7 : 8);
      },
      ::testing::ExitedWithCode(7), "loaded 2 items");
}

// A script from the archive is parsed in the one buffer its entry was decoded into: in a
// child whose address space has room for the script and a few MiB besides, a 64 MiB script
// loads (not under AddressSanitizer, whose shadow memory needs a huge address space).
#if !defined(__SANITIZE_ADDRESS__)
TEST_F(ScripterDeathTest, AScriptEntryIsHeldOnceWhileParsed) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  constexpr uint32_t kSize = 64u << 20;
  std::string text = "wait 1\nwait 2\n";
  text.resize(kSize, '\n');
  ArchiveWriter w;
  ASSERT_TRUE(w.AddEntry("demo.qsx", std::vector<uint8_t>(text.begin(), text.end()), 1));
  text = std::string();
  std::string error;
  ASSERT_TRUE(w.WriteFile("show.grz", false, &error)) << error;
  w = ArchiveWriter();
  GRZArchive archive;
  ASSERT_EQ(archive.Open("show.grz"), 1);
  g_archive = &archive;
  Scripter* s = Make();
  EXPECT_EXIT(
      {
        rlimit limit;
        limit.rlim_cur = limit.rlim_max = AddressSpaceBytes() + kSize + (8u << 20);
        if (setrlimit(RLIMIT_AS, &limit) != 0) std::exit(2);
        s->Load("demo.qsx", 0.0f);
        std::fprintf(stderr, "loaded %zu items\n", s->items.size());
        std::exit(s->items.size() == 2 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "loaded 2 items");
  g_archive = nullptr;
}
#endif

TEST_F(ScripterDeathTest, SoundOutputThatCannotStart) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
        Make();
      },
      ::testing::ExitedWithCode(0), "MP3Player Error: Error initializing output device\\.");
}
