// Where scripts come from: the archive first, then the disk through the forgiving lookup.
#include <gtest/gtest.h>

#include "archive/GRZArchive.h"
#include "script/ScriptReader.h"
#include "tests/archive/ArchiveFixture.h"
#include "tools/archivewriter/ArchiveWriter.h"

class ScriptSource : public ScratchDir {
protected:
  void TearDown() override {
    g_archive = nullptr;
    ScratchDir::TearDown();
  }
};

TEST_F(ScriptSource, ArchiveFirstThenForgivingDisk) {
  ArchiveWriter w;
  ASSERT_TRUE(w.AddEntry("demo.qsx", BytesOf("wait 1 # archive\n"), 1));
  ASSERT_TRUE(w.AddEntry("empty.qsx", {}, 0));
  w.AddPackedEntry("broken.qsx", 10, 0x40000, BytesOf("0123456789"));
  Bytes bytes;
  ASSERT_TRUE(w.Build(false, &bytes));
  WriteBytes(Path("show.grz"), bytes);
  GRZArchive archive;
  ASSERT_EQ(archive.Open(Path("show.grz").c_str()), 1);
  g_archive = &archive;

  WriteBytes("demo.qsx", BytesOf("wait 2 # disk\n"));
  WriteBytes("broken.qsx", BytesOf("wait 3 # disk\n"));
  std::filesystem::create_directory("Shows");
  WriteBytes("Shows/Intro.QSX", BytesOf("wait 4\n"));

  struct Case {
    const char* name;
    bool found;
    const char* text;
  };
  const Case cases[] = {
      {"demo.qsx", true, "wait 1 # archive\n"},  // a loose demo.qsx loses to the archive's
      {"empty.qsx", true, ""},
      {"broken.qsx", true, ""},                  // does not decode: empty, the disk is not asked
      {"shows\\intro.qsx", true, "wait 4\n"},    // Windows-style name of a loose file
      {"missing.qsx", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptText text;
    ReadScriptText("demo.qsx", text);  // stale bytes that must not survive
    EXPECT_EQ(ReadScriptText(c.name, text), c.found);
    EXPECT_EQ(text.view(), c.text);
  }

  testing::internal::CaptureStderr();
  ScriptText text;
  ReadScriptText("broken.qsx", text);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("broken.qsx"), std::string::npos);
}
