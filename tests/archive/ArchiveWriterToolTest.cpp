// The archivewriter command: stand-alone archives with and without the trailer, per-file
// filter chains, and an archive appended to a copy of a program, all mounting as written.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "archive/GRZArchive.h"
#include "tests/archive/ArchiveFixture.h"

namespace {

std::string Tool() {
  return std::string(DEMO_BUILD_DIR) + "/tools/archivewriter/archivewriter";
}

int RunTool(const std::string& args) {
  const std::string cmd = Tool() + " " + args + " >/dev/null 2>&1";
  const int status = std::system(cmd.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

Bytes ReadBack(GRZArchive& a, const char* name) {
  void* p = a.GetData(name);
  if (!p) return {};
  Bytes b(static_cast<uint8_t*>(p), static_cast<uint8_t*>(p) + a.GetSize(name));
  free(p);
  return b;
}

}  // namespace

class ArchiveWriterTool : public ScratchDir {};

TEST_F(ArchiveWriterTool, PacksFilesThatMountAsWritten) {
  WriteBytes("demo.qsx", BytesOf("wait 100\n"));
  WriteBytes("samples.raw", NoiseBytes(10001, 3));
  WriteBytes("program", NoiseBytes(4096, 8));
  chmod("program", 0755);

  ASSERT_EQ(RunTool("-o plain.grz -f 0 demo.qsx -f 0x20001 samples.raw=data/samples.raw"), 0);
  ASSERT_EQ(RunTool("-o trailer.grz -t -d 0x10000 -f 0x30000 demo.qsx"), 0);
  ASSERT_EQ(RunTool("-o player -e program -f 1 demo.qsx samples.raw"), 0);

  struct Case {
    const char* file;
    const char* name;
    Bytes data;
    uint32_t filterId;
  };
  const Case cases[] = {
      {"plain.grz", "demo.qsx", BytesOf("wait 100\n"), 0},
      {"plain.grz", "data/samples.raw", NoiseBytes(10001, 3), 0x20001},
      {"trailer.grz", "demo.qsx", BytesOf("wait 100\n"), 0x30000},
      {"player", "demo.qsx", BytesOf("wait 100\n"), 1},
      {"player", "samples.raw", NoiseBytes(10001, 3), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.file << ": " << c.name);
    GRZArchive a;
    ASSERT_EQ(a.Open(c.file), 1);
    ASSERT_NE(a.Find(c.name), nullptr);
    EXPECT_EQ(a.Find(c.name)->filterId, c.filterId);
    EXPECT_EQ(ReadBack(a, c.name), c.data);
  }

  // The copy keeps the program's bytes in front and its permission bits.
  struct stat st;
  ASSERT_EQ(stat("player", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  FILE* fp = fopen("player", "rb");
  ASSERT_NE(fp, nullptr);
  Bytes head(4096);
  ASSERT_EQ(fread(head.data(), 1, head.size(), fp), head.size());
  fclose(fp);
  EXPECT_EQ(head, NoiseBytes(4096, 8));
  // -t alone adds the trailer to a stand-alone archive.
  auto tail = [](const char* path) {
    std::string s(4, 0);
    if (FILE* f = fopen(path, "rb")) {
      if (fseek(f, -4, SEEK_END) != 0 || fread(s.data(), 1, 4, f) != 4) s.clear();
      fclose(f);
    }
    return s;
  };
  EXPECT_EQ(tail("trailer.grz"), "3GRZ");
  EXPECT_NE(tail("plain.grz"), "3GRZ");
  EXPECT_EQ(tail("player"), "3GRZ");

  // Refusals: no output, a filter id nothing can pack, a missing input.
  EXPECT_NE(RunTool("demo.qsx"), 0);
  EXPECT_NE(RunTool("-o x.grz -f 2 demo.qsx"), 0);
  EXPECT_NE(RunTool("-o x.grz -f 0x1000000 demo.qsx"), 0);
  EXPECT_NE(RunTool("-o x.grz -f zz demo.qsx"), 0);
  EXPECT_NE(RunTool("-o x.grz missing.txt"), 0);
}
