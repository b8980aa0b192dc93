// The disk lookup: exact names, then '\' as '/', then ASCII case-insensitive components.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "archive/DiskFile.h"
#include "tests/archive/ArchiveFixture.h"

class DiskLookup : public ScratchDir {};

// The tree holds names that differ in letter case alone, such as Demo.qsx and demo.QSX, so the
// test needs a case-sensitive file system; elsewhere the second write would replace the first.
TEST_F(DiskLookup, ForgivesBackslashesAndLetterCase) {
  std::filesystem::create_directories("Data/Scenes");
  // DATA matches both directories, so a match on one component is not final: DATA/OTHER.TXT has to
  // get past Data, which has no other.txt, to reach data/other.txt.
  std::filesystem::create_directories("data");  // a second directory matching "DATA"
  std::filesystem::create_directories("lower/Mixed.Dir");
  WriteBytes("Data/Scenes/Intro.GRS", BytesOf("intro"));
  WriteBytes("data/other.txt", BytesOf("other"));
  // DEMO.QSX fits both files equally; 'D' (0x44) sorts before 'd' (0x64), so Demo.qsx is expected
  // whatever order the directory lists them in.
  WriteBytes("Demo.qsx", BytesOf("upper"));
  WriteBytes("demo.QSX", BytesOf("mixed"));
  WriteBytes("back\\slash.txt", BytesOf("literal"));
  WriteBytes("lower/Mixed.Dir/file", BytesOf("deep"));
  WriteBytes("Ä.txt", BytesOf("non-ascii"));
  std::filesystem::create_directory("dir.qsx");

  struct Case {
    const char* name;
    const char* found;  // null: not found
  };
  const Case cases[] = {
      {"Demo.qsx", "Demo.qsx"},                         // exact wins
      {"demo.QSX", "demo.QSX"},
      {"DEMO.QSX", "Demo.qsx"},                         // first in byte order
      {"Data\\Scenes\\Intro.GRS", "Data/Scenes/Intro.GRS"},
      {"data\\scenes\\intro.grs", "Data/Scenes/Intro.GRS"},
      {"DATA/SCENES/INTRO.GRS", "Data/Scenes/Intro.GRS"},  // only "Data" holds Scenes
      {"data/Scenes/Intro.GRS", "Data/Scenes/Intro.GRS"},  // the exact "data" leads nowhere
      {"DATA/OTHER.TXT", "data/other.txt"},
      {"back\\slash.txt", "back\\slash.txt"},           // a real name with '\' first
      {".\\lower\\mixed.dir\\FILE", "./lower/Mixed.Dir/file"},
      {"lower//mixed.dir/file", "lower/Mixed.Dir/file"},
      {"ä.txt", nullptr},                               // only ASCII letters fold
      {"Dir.qsx", nullptr},                             // a directory is no file
      {"Data", nullptr},
      {"Data/Scenes/", nullptr},
      {"Data/Scenes/Intro.GRS/x", nullptr},
      {"missing.txt", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string found;
    // The found path is compared on success alone; after a miss its content is left unchecked.
    EXPECT_EQ(FindDiskFile(c.name, &found), c.found != nullptr);
    if (c.found) {
      EXPECT_EQ(found, c.found);
    }
  }

  uint32_t size = 7;
  uint8_t* data = ReadDiskFile("data\\SCENES\\intro.grs", &size);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(size, 5u);
  // The string is built without a length, so it ends at the first zero byte; that terminator is
  // not counted in the size of 5.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data)), "intro");  // zero after the bytes
  free(data);
  // size still holds 5 from the read before, so the 0 below shows that a failed read resets it.
  EXPECT_EQ(ReadDiskFile("dir.qsx", &size), nullptr);
  EXPECT_EQ(size, 0u);

  const std::string absolute = Path("DATA/scenes/INTRO.grs");
  std::string found;
  ASSERT_TRUE(FindDiskFile(absolute.c_str(), &found));
  EXPECT_EQ(found, Path("Data/Scenes/Intro.GRS"));
}

TEST_F(DiskLookup, OnlyRegularFilesOpen) {
  WriteBytes("file", BytesOf("x"));
  // Opening a FIFO for reading normally blocks until a writer appears, and none does here, so a
  // plain fopen would hang the test.
  ASSERT_EQ(mkfifo("fifo", 0600), 0);
  std::filesystem::create_directory("dir");
  FILE* fp = OpenRegularFile("file");
  ASSERT_NE(fp, nullptr);
  fclose(fp);
  for (const char* p : {"fifo", "dir", "/dev/null", "missing"}) EXPECT_EQ(OpenRegularFile(p), nullptr) << p;
  uint32_t size = 0;
  EXPECT_EQ(ReadDiskFile("fifo", &size), nullptr);  // without waiting for a writer
}
