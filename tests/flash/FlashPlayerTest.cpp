// Flash movies: found on disk or written out from the archive and removed again, loaded
// into the stand-in control and left stopped; the unsafe names and existing files that are
// never written; the Flash commands through the sequencer.
#include <gtest/gtest.h>

#include "../support/FatalPath.h"

#include <OffscreenDevice.h>
#include <flash.h>
#include <windows.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "archive/GRZArchive.h"
#include "base/DemoClock.h"
#include "media/FlashPlayer.h"
#include "script/Scripter.h"
#include "tools/archivewriter/ArchiveWriter.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// Builds the signature, one version byte and a tag. The tag says which copy of a movie was loaded,
// as the disk and archive versions differ only there.
Bytes Movie(const std::string& tag) {
  std::string s = "FWS\x08" + tag;
  return Bytes(s.begin(), s.end());
}

// ASSERT_NE returns from this helper only, so the calling test goes on after a failed open. An
// empty vector still creates or empties the file, but skips the write, as its data pointer may be
// null.
void WriteFile(const std::string& name, const Bytes& bytes) {
  FILE* f = std::fopen(name.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

ShockwaveFlash* Control(FlashPlayer& player) { return static_cast<ShockwaveFlash*>(player.window->flash); }

// Directory order is unspecified, so the names are sorted to let two listings be compared with ==.
std::vector<std::string> Listing(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Runs each test inside root_/show with the archive one level up. A movie written to the parent
// folder would therefore still land under root_, where the tests can look for it and TearDown
// removes it.
class Flash : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("flash-test-" + std::to_string(getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an earlier run with the same process id may have left behind.
    fs::remove_all(root_);
    fs::create_directories(root_ / "show");
    old_ = fs::current_path();
    fs::current_path(root_ / "show");
    ArchiveWriter writer;
    writer.AddEntry("packed.swf", Movie("archive"), 1);
    writer.AddEntry("both.swf", Movie("archive"), 0);
    // This entry and the next have names that lead out of the show folder, one by a relative and
    // one by an absolute path.
    writer.AddEntry("../outside.swf", Movie("up"), 0);
    writer.AddEntry((root_ / "abs.swf").string(), Movie("abs"), 0);
    writer.AddEntry("link.swf", Movie("link"), 0);
    writer.AddEntry("dir.swf", Movie("dir"), 0);
    // The packed bytes are supplied by hand, so the entry is found in the archive but yields no
    // movie.
    writer.AddPackedEntry("broken.swf", 100, 1, Bytes{1, 2, 3});
    std::string error;
    ASSERT_TRUE(writer.WriteFile((root_ / "a.grz").string(), true, &error)) << error;
    archive_ = new GRZArchive();
    ASSERT_EQ(archive_->Open((root_ / "a.grz").c_str()), 1);
    g_archive = archive_;
  }
  void TearDown() override {
    // The scripter was built on the device, so it goes first. Both stay null in the tests that do
    // not create them.
    delete scripter_;
    if (device_) device_->Release();
    // Cleared before the archive is deleted, so that the global never points at a freed object.
    g_archive = nullptr;
    delete archive_;
    fs::current_path(old_);
    fs::remove_all(root_);
  }

  fs::path root_, old_;
  GRZArchive* archive_ = nullptr;
  IDirect3DDevice9* device_ = nullptr;
  Scripter* scripter_ = nullptr;
};

}  // namespace

TEST_F(Flash, MovieOnDiskIsLoadedWhereItIs) {
  WriteFile("disk.swf", Movie("disk"));
  WriteFile("both.swf", Movie("disk"));
  for (const char* name : {"disk.swf", "both.swf"}) {
    SCOPED_TRACE(name);
    const std::vector<std::string> before = Listing(".");
    FlashPlayer player(nullptr, 800, 600, name);
    ShockwaveFlash* c = Control(player);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->moviePath, (root_ / "show" / name).string());
    // both.swf is in the archive too, with the tag "archive"; finding "disk" here shows that the
    // file on disk wins.
    EXPECT_EQ(c->movieData, Movie("disk"));
    EXPECT_TRUE(c->movieIsFlash);
    EXPECT_FALSE(c->menu);
    EXPECT_EQ(c->backgroundColor, 0);
    EXPECT_EQ(c->quality, 0);
    EXPECT_FALSE(c->playing);
    EXPECT_NE(player.window->viewObject, nullptr);
    // An unchanged listing means the movie was neither copied nor removed: the cleanup meant for
    // archive copies must not touch the user's own file.
    EXPECT_EQ(Listing("."), before);
  }
}

TEST_F(Flash, ArchiveMovieIsWrittenReadAndRemoved) {
  const std::vector<std::string> before = Listing(".");
  {
    // The inner scope destroys the player before the final listing, so its destruction is covered
    // as well.
    FlashPlayer player(nullptr, 800, 600, "packed.swf");
    EXPECT_EQ(Control(player)->movieData, Movie("archive"));
    EXPECT_EQ(Control(player)->moviePath, (root_ / "show" / "packed.swf").string());
    // The file is already gone while the player is alive, so the control must have taken in the
    // whole movie during loading.
    EXPECT_FALSE(fs::exists("packed.swf"));
  }
  EXPECT_EQ(Listing("."), before);
}

TEST_F(Flash, UnsafeOrUnwritableMoviesAreRefused) {
  // The link's target does not exist. A check that follows links would call the name free, and
  // writing to it would then create target.txt outside the show folder.
  fs::create_symlink(root_ / "target.txt", "link.swf");
  fs::create_directory("dir.swf");
  struct Case {
    const char* name;
  } cases[] = {{"missing.swf"}, {""}, {"../outside.swf"}, {nullptr}, {"link.swf"}, {"dir.swf"}, {"broken.swf"}};
  const std::string absolute = (root_ / "abs.swf").string();
  for (const Case& c : cases) {
    // The null entry in the table stands for the absolute path, which is known only at run time.
    const char* name = c.name ? c.name : absolute.c_str();
    SCOPED_TRACE(name);
    // Run in a child process, because the failure ends the program and would take the test run
    // with it.
    ChildResult r = RunFatalPath([&] { FlashPlayer player(nullptr, 800, 600, name); });
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.stderrText.find("Error: Couldn't load 2d content!\n"), std::string::npos) << r.stderrText;
  }
  // Nothing was written outside the show's folder, through the link, or over what exists.
  EXPECT_FALSE(fs::exists(root_ / "outside.swf"));
  EXPECT_FALSE(fs::exists(root_ / "abs.swf"));
  EXPECT_FALSE(fs::exists(root_ / "target.txt"));
  EXPECT_TRUE(fs::is_symlink("link.swf"));
  EXPECT_TRUE(fs::is_directory("dir.swf"));
  // An entry that cannot be unpacked must not leave an empty or partial file behind.
  EXPECT_FALSE(fs::exists("broken.swf"));
}

// A disk file that cannot be opened for reading is no movie on disk: the archive copy is
// tried, and a file that is there is never written over. Run in a child without root's
// right to read every file.
TEST_F(Flash, UnreadableDiskFilesCountAsAbsent) {
  // The upper-case name differs from the archive's packed.swf, so on a case-sensitive file system
  // the copy can be written beside it. both.swf has exactly the archive's name, which leaves no
  // room for a copy.
  WriteFile("PACKED.swf", Movie("disk"));
  WriteFile("both.swf", Movie("disk"));
  for (const char* name : {"PACKED.swf", "both.swf"}) ASSERT_EQ(chmod(name, 0), 0);
  // The child may run as another user and must still be able to create packed.swf here; otherwise
  // the first case would fail for want of write permission.
  ASSERT_EQ(chmod(".", 0777), 0);
  struct Case {
    const char* name;
    // The first row's literal is split after \x08 because a hex escape takes in every hex digit
    // that follows, and the "a" of "archive" is one.
    const char* expected;  // on standard error
  } cases[] = {
      {"packed.swf", "loaded: FWS\x08" "archive\n"},  // "PACKED.swf" is found by the lookup, unreadable
      {"both.swf", "Error: Couldn't load 2d content!\n"},  // the copy would overwrite it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChildResult r = RunFatalPath([&] {
      // The group is changed first, since a process that has given up root may no longer change
      // it. Without root at the start nothing needs dropping: mode 0 already denies reading.
      if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
      FlashPlayer player(nullptr, 800, 600, c.name);
      const Bytes& data = Control(player)->movieData;
      // The parent cannot see the child's memory, so the loaded bytes travel back as text on
      // standard error.
      std::fprintf(stderr, "loaded: %s\n", std::string(data.begin(), data.end()).c_str());
    });
    EXPECT_NE(r.stderrText.find(c.expected), std::string::npos) << r.stderrText;
  }
  for (const char* name : {"PACKED.swf", "both.swf"}) {
    // Reading is allowed again so that the contents can be compared with what was written at the
    // start.
    ASSERT_EQ(chmod(name, 0644), 0);
    Bytes bytes(64);
    FILE* f = std::fopen(name, "rb");
    ASSERT_NE(f, nullptr);
    // fread runs with the full size of 64 before resize cuts the buffer to the count read, 8 for
    // an untouched file; a longer file would show up as a mismatch.
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
    std::fclose(f);
    EXPECT_EQ(bytes, Movie("disk")) << name;
  }
  EXPECT_FALSE(fs::exists("packed.swf"));
}

// A control call that fails after loading ends the program as the loading calls do.
TEST_F(Flash, FailingControlCallsEndTheProgram) {
  // Accepts every setter except those told to fail. It does no reference counting, because it
  // lives on the stack and no release may delete it.
  struct FailingControl : IShockwaveFlash {
    bool failQuality = false, failBackground = false;
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT put_Menu(VARIANT_BOOL) override { return S_OK; }
    HRESULT put_BackgroundColor(long) override { return failBackground ? E_FAIL : S_OK; }
    HRESULT put_Quality(int) override { return failQuality ? E_FAIL : S_OK; }
    HRESULT put_Movie(BSTR) override { return S_OK; }
    HRESULT put_Playing(VARIANT_BOOL) override { return S_OK; }
  };
  WriteFile("disk.swf", Movie("disk"));
  struct Case {
    const char* what;
    bool failQuality, failBackground;
    std::function<void(FlashPlayer&)> call;
    // 0 is the exit code of the fatal path; 99 is what the child reports when the call returns
    // normally.
    int exitCode;
  } cases[] = {
      {"quality refused", true, false, [](FlashPlayer& p) { p.SetQuality(3); }, 0},
      {"background colour refused", false, true, [](FlashPlayer& p) { p.SetMode(1); }, 0},
      {"mode 0 makes no call", false, true, [](FlashPlayer& p) { p.SetMode(0); }, 99},
      {"both accepted", false, false, [](FlashPlayer& p) { p.SetQuality(1), p.SetMode(1); }, 99},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ChildResult r = RunFatalPath([&] {
      FlashPlayer player(nullptr, 800, 600, "disk.swf");
      IShockwaveFlash* real = player.window->flash;
      FailingControl failing;
      failing.failQuality = c.failQuality;
      failing.failBackground = c.failBackground;
      // Swapped in only after the movie has loaded, so a failure can come from the call under test
      // and not from loading.
      player.window->flash = &failing;
      c.call(player);
      // The failing control is destroyed before the player, being declared later, so the real one
      // must be back for the player's destructor. In the fatal cases the process has ended before
      // this line.
      player.window->flash = real;
    });
    EXPECT_EQ(r.exitCode, c.exitCode);
    // The message must appear exactly when the exit code is 0, so the cases that return are also
    // checked for its absence.
    EXPECT_EQ(r.stderrText.find("Error: Couldn't load 2d content!\n") != std::string::npos, c.exitCode == 0)
        << r.stderrText;
  }
}

TEST_F(Flash, CommandsChooseAndFreePlayers) {
  TestDemoClock clock;
  StartDemoClock();
  ASSERT_TRUE(SUCCEEDED(CreateOffscreenDevice9(64, 64, &device_)));
  WriteFile("disk.swf", Movie("disk"));
  WriteFile("demo.qsx", Bytes{});
  scripter_ = new Scripter(device_, 800, 600);
  // Plays one script line: writes it as the script, loads it and executes its single item at time
  // 0. The scripter is the same throughout, so slots and the current movie carry over from one
  // call to the next.
  auto run = [&](const std::string& line) {
    scripter_->items.clear();
    scripter_->currentItem = 0;
    WriteFile("demo.qsx", Bytes(line.begin(), line.end()));
    scripter_->Load("demo.qsx", 0.0f);
    ASSERT_EQ(scripter_->items.size(), 1u);
    EXPECT_TRUE(scripter_->items[0]->Execute(0.0f));
    // The list holds plain pointers, so clearing it frees nothing; the item is deleted by hand and
    // then dropped, before the scripter could meet the dead pointer.
    delete scripter_->items[0];
    scripter_->items.clear();
  };
  run("loadflash disk.swf A\n");
  run("loadflash packed.swf b\n");
  ASSERT_EQ(scripter_->flashSlots.size(), 2u);
  // The slot was loaded as "A" and is found as "a", so slot names are stored in lower case. The
  // size check before this matters, as [] on a missing name would insert a null player.
  FlashPlayer* a = scripter_->flashSlots["a"];
  ShockwaveFlash* ca = Control(*a);
  // A marker value: it stays 5 if the background is left alone and becomes 0 if the command sets
  // it again.
  ca->backgroundColor = 5;
  run("playflash a 3\n");  // mode 0: the quality only
  EXPECT_EQ(scripter_->currentFlash, a);
  EXPECT_EQ(ca->quality, 3);
  EXPECT_EQ(ca->backgroundColor, 5);
  run("playflash a 2 1\n");  // mode 1: the background colour again
  EXPECT_EQ(ca->quality, 2);
  EXPECT_EQ(ca->backgroundColor, 0);
  run("stopflash\n");
  EXPECT_EQ(scripter_->currentFlash, nullptr);
  run("playflash b\n");
  // Frees the movie that is playing, so the current pointer must be cleared with it or it would
  // point at a deleted player.
  run("freeflash b\n");
  EXPECT_EQ(scripter_->currentFlash, nullptr);
  EXPECT_EQ(scripter_->flashSlots.count("b"), 0u);
  // Freeing a slot that was never loaded is accepted quietly, whereas playing an empty slot,
  // tested next, ends the program.
  run("freeflash never\n");

  ChildResult r = RunFatalPath([&] {
    WriteFile("demo.qsx", Bytes{'p', 'l', 'a', 'y', 'f', 'l', 'a', 's', 'h', ' ', 'x', '\n'});
    scripter_->Load("demo.qsx", 0.0f);
    scripter_->items.back()->Execute(0.0f);
  });
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.stderrText.find("PlayFlash error: Flash slot x is empty! PlayFlash failed.\n"), std::string::npos)
      << r.stderrText;
}
