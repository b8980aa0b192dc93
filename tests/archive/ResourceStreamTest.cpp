// Resource streams: disk first, then the archive; seek, read and tell on the held bytes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

#include "archive/GRZArchive.h"
#include "archive/ResourceStream.h"
#include "tests/archive/ArchiveFixture.h"
#include "tools/archivewriter/ArchiveWriter.h"

namespace {

// Installs an archive as g_archive for one test and removes it afterwards.
class WithArchive : public ScratchDir {
protected:
  // The test archive is written into the scratch folder and opened from there. The pointer is
  // stored in archive_ before Open is checked, so TearDown still deletes the object when that
  // assertion fails, and g_archive is set only after Open has returned 1.
  void Mount(const ArchiveWriter& w) {
    Bytes bytes;
    ASSERT_TRUE(w.Build(false, &bytes));
    WriteBytes(Path("test.grz"), bytes);
    archive_ = new GRZArchive;
    ASSERT_EQ(archive_->Open(Path("test.grz").c_str()), 1);
    g_archive = archive_;
  }
  void TearDown() override {
    // Clearing the global comes first, so it never points at a deleted archive. A test that mounts
    // nothing leaves archive_ null, and deleting null does nothing.
    g_archive = nullptr;
    delete archive_;
    ScratchDir::TearDown();
  }
  // Finds the length by seeking to the end and asking for the position, then rewinds and reads
  // with an element size of 1, so the returned element count equals the byte count. It uses EXPECT
  // because the ASSERT macros need a function returning void. A null handle records a failure and
  // gives no bytes.
  Bytes ReadAll(const char* name) {
    ResHandle* h = ResOpen(name);
    EXPECT_NE(h, nullptr) << name;
    if (!h) return {};
    EXPECT_EQ(ResSeek(h, 0, 2), 0);
    const int32_t size = ResTell(h);
    EXPECT_EQ(ResSeek(h, 0, 0), 0);
    Bytes b(size);
    EXPECT_EQ(ResRead(b.data(), 1, size, h), size);
    EXPECT_EQ(ResClose(h), 0);
    return b;
  }
  GRZArchive* archive_ = nullptr;
};

}  // namespace

TEST_F(WithArchive, OpensTheLooseFileFirstThenTheEntry) {
  ArchiveWriter w;
  ASSERT_TRUE(w.AddEntry("both.txt", BytesOf("from the archive"), 1));
  ASSERT_TRUE(w.AddEntry("only-archive.txt", BytesOf("archived"), 0x10001));
  ASSERT_TRUE(w.AddEntry("dir", BytesOf("entry behind a directory"), 0));
  ASSERT_TRUE(w.AddEntry("fifo", BytesOf("entry behind a fifo"), 0));
  // This entry's stored bytes do not decode, so opening it below has to give null instead of a
  // handle on bad data.
  w.AddPackedEntry("broken", 5, 0x40000, BytesOf("12345"));
  Mount(w);
  WriteBytes("both.txt", BytesOf("from the disk"));
  WriteBytes("only-disk.txt", BytesOf("loose"));
  WriteBytes("empty.txt", {});
  std::filesystem::create_directory("dir");
  // Opening a FIFO for reading normally waits for a writer, and none exists here, so a lookup that
  // simply opened the path would hang the test.
  ASSERT_EQ(mkfifo("fifo", 0600), 0);

  EXPECT_EQ(ReadAll("both.txt"), BytesOf("from the disk"));
  EXPECT_EQ(ReadAll("only-archive.txt"), BytesOf("archived"));
  EXPECT_EQ(ReadAll("only-disk.txt"), BytesOf("loose"));
  EXPECT_EQ(ReadAll("dir"), BytesOf("entry behind a directory"));
  EXPECT_EQ(ReadAll("fifo"), BytesOf("entry behind a fifo"));  // and does not block
  // An empty file still yields a handle: ReadAll fails on null, so this checks both the successful
  // open and the length of zero.
  EXPECT_EQ(ReadAll("empty.txt"), Bytes{});
  EXPECT_EQ(ResOpen("broken"), nullptr);
  EXPECT_EQ(ResOpen("missing"), nullptr);
  EXPECT_EQ(ResOpen(nullptr), nullptr);

  // A disk read happens once, at open.
  ResHandle* h = ResOpen("only-disk.txt");
  ASSERT_NE(h, nullptr);
  WriteBytes("only-disk.txt", BytesOf("changed later"));
  char buf[16] = {};
  EXPECT_EQ(ResRead(buf, 1, 16, h), 5);
  EXPECT_STREQ(buf, "loose");
  ResClose(h);
}

TEST_F(WithArchive, SeekReadAndTellFollowTheHeldBytes) {
  WriteBytes("ten.bin", BytesOf("0123456789"));
  // One handle walks through the steps in order; each row states the position after it.
  struct Step {
    const char* what;
    char op;  // 's' seek (a = offset, b = whence), 'r' read (a = elemSize, b = count)
    int a, b;
    int result;
    int32_t pos;
    const char* copied;  // for reads
  };
  // The rows depend on each other's final position, so their order matters. With 5 bytes left, a
  // read of 2 elements of 4 copies all 5 but counts 5 / 4 = 1 whole element. 0x10000 * 0x10000 is
  // 2^32, which would become 0 in 32 bits, yet the 10 held bytes must still be copied.
  const Step steps[] = {
      {"seek before the start clamps", 's', -10, 0, 0, 0, nullptr},
      {"seek past the end clamps", 's', 10, 2, 0, 10, nullptr},
      {"seek from the end", 's', -4, 2, 0, 6, nullptr},
      {"unknown whence keeps pos", 's', 3, 3, 0, 6, nullptr},
      {"relative seek", 's', -1, 1, 0, 5, nullptr},
      {"2 elements of 4 with 5 left", 'r', 4, 2, 1, 10, "56789"},
      {"read at the end", 'r', 1, 4, 0, 10, ""},
      {"relative seek past the start clamps", 's', -100, 1, 0, 0, nullptr},
      {"elemSize 0 reads nothing", 'r', 0, 4, 0, 0, ""},
      {"negative elemSize reads nothing", 'r', -1, 4, 0, 0, ""},
      {"negative count reads nothing", 'r', 1, -1, 0, 0, ""},
      {"count whose byte total overflows 32 bits", 'r', 0x10000, 0x10000, 0, 10, "0123456789"},
      {"seek to INT32_MAX from the end clamps", 's', INT32_MAX, 2, 0, 10, nullptr},
      {"seek to INT32_MIN relative clamps", 's', INT32_MIN, 1, 0, 0, nullptr},
      {"whole elements counted", 'r', 3, 2, 2, 6, "012345"},
  };
  ResHandle* h = ResOpen("ten.bin");
  ASSERT_NE(h, nullptr);
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    if (s.op == 's') {
      EXPECT_EQ(ResSeek(h, s.a, s.b), s.result);
    } else {
      // The dots act as a guard: the one just after the expected bytes must survive, which shows
      // that the read wrote no further.
      std::string buf(16, '.');
      EXPECT_EQ(ResRead(buf.data(), s.a, s.b, h), s.result);
      EXPECT_EQ(buf.substr(0, strlen(s.copied)), s.copied);
      EXPECT_EQ(buf[strlen(s.copied)], '.');
    }
    EXPECT_EQ(ResTell(h), s.pos);
  }
  EXPECT_EQ(ResClose(h), 0);

  char c;
  // A null handle is answered with each function's own failure value: -1 from tell and close, 1
  // from seek and 0 elements from read.
  EXPECT_EQ(ResTell(nullptr), -1);
  EXPECT_EQ(ResClose(nullptr), -1);
  EXPECT_EQ(ResSeek(nullptr, 0, 0), 1);
  EXPECT_EQ(ResRead(&c, 1, 1, nullptr), 0);
}
