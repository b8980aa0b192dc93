// GRZArchive: mounting, name lookup, entry reads, and clean failure on corrupt archives.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <optional>

#include <OffscreenDevice.h>

#include <functional>

#include "archive/GRZArchive.h"
#include "engine/SceneGraph.h"
#include "engine/StateCache.h"
#include "engine/VXMSceneLoader.h"
#include "media/ImageBlitter.h"
#include "tests/support/FatalPath.h"
#include "tests/archive/ArchiveFixture.h"
#include "tests/support/AddressSpace.h"
#include "tools/archivewriter/ArchiveWriter.h"

namespace {

Bytes Build(const ArchiveWriter& w, bool trailer) {
  Bytes b;
  EXPECT_TRUE(w.Build(trailer, &b));
  return b;
}

std::optional<Bytes> Data(GRZArchive& a, const char* name) {
  void* p = a.GetData(name);
  if (!p) return std::nullopt;
  const uint8_t* b = static_cast<const uint8_t*>(p);
  Bytes out(b, b + a.GetSize(name));
  free(p);
  return out;
}

// What every archive, however corrupt, must hold to: each entry reads as null or as
// exactly its directory size, and Read copies no more than it may.
void ExpectEntriesReadCleanly(GRZArchive& a) {
  for (GRZEntry* e = a.entries; e; e = e->next) {
    uint32_t size = 1;
    void* p = a.ReadEntry(e->name, &size);
    EXPECT_EQ(size, e->size);
    if (p && size) {
      volatile uint8_t sum = 0;
      for (uint32_t i = 0; i < size; ++i) sum = sum + static_cast<uint8_t*>(p)[i];
    }
    free(p);
    if (e->size < (1u << 20)) {
      Bytes buf(e->size + 1, 0xEE);
      const int n = a.Read(e->name, buf.data(), int(e->size));
      EXPECT_LE(uint32_t(n), e->size);
      EXPECT_EQ(buf[e->size], 0xEE);
    }
  }
}

size_t CountEntries(const GRZArchive& a) {
  size_t n = 0;
  for (GRZEntry* e = a.entries; e; e = e->next) ++n;
  return n;
}

}  // namespace

TEST(GRZHashName, ShiftsAsSpecifiedWithSignCopy) {
  EXPECT_EQ(GRZHashName("abcdefgh"), 163142210u);
  EXPECT_EQ(GRZHashName(""), 0u);
  EXPECT_EQ(GRZHashName("a"), 97u);
}

class ArchiveMount : public ScratchDir {};

TEST_F(ArchiveMount, FindsTheHeaderAtTheStartOrThroughTheTrailer) {
  ArchiveWriter w;
  ASSERT_TRUE(w.AddEntry("demo.qsx", BytesOf("wait 100\n"), 1));
  ASSERT_TRUE(w.AddEntry("data/x.bin", NoiseBytes(777, 1), 0x20001));
  const Bytes plain = Build(w, false), withTrailer = Build(w, true);
  Bytes program = NoiseBytes(5000, 9);
  program.insert(program.end(), withTrailer.begin(), withTrailer.end());
  Bytes wrongTrailer = program;
  StoreU32(&wrongTrailer, wrongTrailer.size() - 8, uint32_t(withTrailer.size() + 1));
  Bytes offsetHeader = NoiseBytes(300, 4);
  offsetHeader.insert(offsetHeader.end(), plain.begin(), plain.end());

  struct Case {
    const char* what;
    Bytes file;
    long startOffset;
    int mounted;
  };
  const Case cases[] = {
      {"stand-alone, header at 0", plain, 0, 1},
      {"stand-alone with trailer", withTrailer, 0, 1},
      {"appended to a program, found by the trailer", program, 0, 1},
      {"trailer pointing at other bytes", wrongTrailer, 0, 0},
      {"program without an archive", NoiseBytes(5000, 9), 0, 0},
      {"header at the given start offset", offsetHeader, 300, 1},
      {"header elsewhere and no trailer", offsetHeader, 0, 0},
      {"negative start offset, no trailer", plain, -5, 0},
      {"empty file", {}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes(Path("a.bin"), c.file);
    GRZArchive a;
    EXPECT_EQ(a.Mount(Path("a.bin").c_str(), c.startOffset), c.mounted);
    if (c.mounted) {
      EXPECT_EQ(Data(a, "demo.qsx"), BytesOf("wait 100\n"));
      EXPECT_EQ(Data(a, "data/x.bin"), NoiseBytes(777, 1));
      EXPECT_EQ(a.GetSize("data/x.bin"), 777u);
    } else {
      EXPECT_EQ(a.files, nullptr);
      EXPECT_EQ(a.entries, nullptr);
    }
  }
  GRZArchive a;
  EXPECT_EQ(a.Open(Path("missing.grz").c_str()), 0);
  EXPECT_EQ(a.Open(dir_.c_str()), 0);  // a directory is no archive
}

// An archive laid out by hand from the format (not by the archive writer): one entry per
// filter kind and one of a chain (zlib, then 16-bit delta). The zlib streams are stored
// deflate blocks: header 78 01, a final stored block with its length and the length's
// complement, the bytes, and their Adler-32, most significant byte first.
namespace {
Bytes HandWrittenArchive() {
  Bytes out;
  for (const Bytes& part : std::initializer_list<Bytes>{
           // 0: magic, the directory block at 95, 128 bytes of records in it
           BytesOf("GRZ3"), {0x5F, 0, 0, 0, 0x80, 0, 0, 0},
           // 12: 5 packed bytes, stored
           {5, 0, 0, 0}, BytesOf("hello"),
           // 21: 18 packed bytes: stored length 3, zlib stream of "abc"
           {18, 0, 0, 0, 3, 0, 0, 0, 0x78, 0x01, 0x01, 0x03, 0x00, 0xFC, 0xFF}, BytesOf("abc"),
           {0x02, 0x4D, 0x01, 0x27},
           // 43: 8-bit delta
           {3, 0, 0, 0, 0x01, 0x01, 0xFF},
           // 50: 16-bit delta, an odd byte at the end
           {5, 0, 0, 0, 0x01, 0x00, 0x02, 0x00, 0xFF},
           // 59: 32-bit delta, wrapping, an odd byte at the end
           {9, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x00, 0x00, 0x00, 0xAA},
           // 72: 19 packed bytes: stored length 4, zlib stream of the words 0x0010 and 0x0005
           {19, 0, 0, 0, 4, 0, 0, 0, 0x78, 0x01, 0x01, 0x04, 0x00, 0xFB, 0xFF, 0x10, 0x00, 0x05,
            0x00, 0x00, 0x4E, 0x00, 0x16},
           // 95: the directory, stored (filter 0), 128 packed bytes; records of size, offset,
           // filter id, name length, name
           {0, 0, 0, 0, 0x80, 0, 0, 0},
           {5, 0, 0, 0, 12, 0, 0, 0, 0, 0, 0, 0, 8, 0}, BytesOf("none.txt"),
           {3, 0, 0, 0, 21, 0, 0, 0, 1, 0, 0, 0, 8, 0}, BytesOf("zlib.txt"),
           {3, 0, 0, 0, 43, 0, 0, 0, 0, 0, 1, 0, 6, 0}, BytesOf("d8.bin"),
           {5, 0, 0, 0, 50, 0, 0, 0, 0, 0, 2, 0, 7, 0}, BytesOf("d16.bin"),
           {9, 0, 0, 0, 59, 0, 0, 0, 0, 0, 3, 0, 7, 0}, BytesOf("d32.bin"),
           {4, 0, 0, 0, 72, 0, 0, 0, 1, 0, 2, 0, 8, 0}, BytesOf("zd16.bin"),
       })
    out.insert(out.end(), part.begin(), part.end());
  return out;
}
}  // namespace

TEST_F(ArchiveMount, ReadsAnArchiveWrittenByHand) {
  const Bytes archive = HandWrittenArchive();
  ASSERT_EQ(archive.size(), 231u);
  // The same archive appended to a program, found through its trailer: the distance from its
  // header to the end of the file, then "3GRZ".
  Bytes program = BytesOf("MZ program bytes");
  program.insert(program.end(), archive.begin(), archive.end());
  const Bytes trailer = {239, 0, 0, 0, '3', 'G', 'R', 'Z'};
  program.insert(program.end(), trailer.begin(), trailer.end());
  struct Entry {
    const char* name;
    Bytes data;
  } const entries[] = {
      {"none.txt", BytesOf("hello")},
      {"zlib.txt", BytesOf("abc")},
      {"d8.bin", {0x01, 0x02, 0x01}},
      {"d16.bin", {0x01, 0x00, 0x03, 0x00, 0xFF}},
      {"d32.bin", {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0xAA}},
      {"zd16.bin", {0x10, 0x00, 0x15, 0x00}},
  };
  for (const Bytes* file : {&archive, static_cast<const Bytes*>(&program)}) {
    SCOPED_TRACE(file == &archive ? "stand-alone" : "appended");
    WriteBytes(Path("hand.grz"), *file);
    GRZArchive a;
    ASSERT_EQ(a.Open(Path("hand.grz").c_str()), 1);
    EXPECT_EQ(CountEntries(a), 6u);
    for (const Entry& e : entries) {
      SCOPED_TRACE(e.name);
      EXPECT_EQ(a.Exists(e.name), 1);
      EXPECT_EQ(a.GetSize(e.name), e.data.size());
      EXPECT_EQ(Data(a, e.name), e.data);
    }
  }
}

TEST_F(ArchiveMount, NamesMatchByteForByte) {
  ArchiveWriter w;
  ASSERT_TRUE(w.AddEntry("Data/Scene.grs", BytesOf("s"), 0));
  ASSERT_TRUE(w.AddEntry("", BytesOf("empty name"), 0));
  WriteBytes(Path("a.grz"), Build(w, false));
  GRZArchive a;
  ASSERT_EQ(a.Open(Path("a.grz").c_str()), 1);
  EXPECT_EQ(a.Exists("Data/Scene.grs"), 1);
  for (const char* miss : {"data/Scene.grs", "Data/scene.grs", "Data\\Scene.grs", "Data/Scene.grs ", "Data/Scene"}) {
    EXPECT_EQ(a.Exists(miss), 0) << miss;
    EXPECT_EQ(a.GetSize(miss), 0u) << miss;
    EXPECT_EQ(a.GetData(miss), nullptr) << miss;
    char buf[4];
    EXPECT_EQ(a.Read(miss, buf, 4), 0) << miss;
  }
  GRZEntry* e = a.Find("");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->nameHash, 0u);
  EXPECT_EQ(Data(a, ""), BytesOf("empty name"));
}

// A stored name is the C string a caller would ask for: it ends at its first zero byte, for
// the hash, the match and the replacement of an earlier record alike.
TEST_F(ArchiveMount, StoredNamesEndAtTheirFirstZeroByte) {
  ArchiveWriter w;
  ASSERT_TRUE(w.AddEntry(std::string("a\0junk", 6), BytesOf("first"), 0));
  ASSERT_TRUE(w.AddEntry("b", BytesOf("plain b"), 0));
  ASSERT_TRUE(w.AddEntry(std::string("b\0x", 3), BytesOf("b again"), 1));
  ASSERT_TRUE(w.AddEntry(std::string("\0hidden", 7), BytesOf("empty name"), 0));
  ASSERT_TRUE(w.AddEntry("after", BytesOf("z"), 0));
  WriteBytes(Path("a.grz"), Build(w, false));
  GRZArchive a;
  ASSERT_EQ(a.Open(Path("a.grz").c_str()), 1);
  struct Case {
    const char* name;
    std::optional<Bytes> data;
  };
  const Case cases[] = {
      {"a", BytesOf("first")},
      {"b", BytesOf("b again")},  // the later record of the same name wins
      {"", BytesOf("empty name")},
      {"after", BytesOf("z")},  // the walk goes on past the zero with the stored length
      {"ajunk", std::nullopt},
      {"hidden", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(a.Exists(c.name), c.data ? 1 : 0);
    EXPECT_EQ(Data(a, c.name), c.data);
    if (GRZEntry* e = a.Find(c.name)) {
      EXPECT_STREQ(e->name, c.name);
      EXPECT_EQ(e->nameLength, strlen(c.name));
      EXPECT_EQ(e->nameHash, GRZHashName(c.name));
    }
  }
  EXPECT_EQ(CountEntries(a), 4u);
}

TEST_F(ArchiveMount, DirSizeBoundsTheRecordWalk) {
  ArchiveWriter w;
  ASSERT_TRUE(w.AddEntry("one", BytesOf("1"), 0));
  ASSERT_TRUE(w.AddEntry("two", BytesOf("22"), 0));
  w.SetDirectoryFilter(0);
  const Bytes base = Build(w, false);
  const uint32_t dirSize = LoadU32(base, 8);
  struct Case {
    const char* what;
    uint32_t dirSize;
    size_t entries;
  };
  const Case cases[] = {
      {"0 reads no record", 0, 0},
      {"negative reads no record", 0x80000000u, 0},
      {"-1 reads no record", 0xFFFFFFFFu, 0},
      {"1 reads the record that starts below it", 1, 1},
      {"exact", dirSize, 2},
      {"past the decoded bytes keeps what was read", dirSize + 100, 2},
      {"huge keeps what was read", 0x7FFFFFFFu, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes file = base;
    StoreU32(&file, 8, c.dirSize);
    WriteBytes(Path("a.grz"), file);
    GRZArchive a;
    EXPECT_EQ(a.Open(Path("a.grz").c_str()), 1);
    EXPECT_EQ(CountEntries(a), c.entries);
    ExpectEntriesReadCleanly(a);
  }
}

TEST_F(ArchiveMount, TheLastRecordOfANameIsServedInTheFirstOnesPlace) {
  ArchiveWriter first;
  ASSERT_TRUE(first.AddEntry("keep", BytesOf("k"), 0));
  ASSERT_TRUE(first.AddEntry("dup", BytesOf("first"), 0));
  ASSERT_TRUE(first.AddEntry("after", BytesOf("a"), 0));
  ASSERT_TRUE(first.AddEntry("dup", BytesOf("second, zlib"), 1));
  WriteBytes(Path("1.grz"), Build(first, false));
  ArchiveWriter second;
  ASSERT_TRUE(second.AddEntry("keep", BytesOf("from the second file"), 0x10000));
  ASSERT_TRUE(second.AddEntry("new", BytesOf("n"), 0));
  WriteBytes(Path("2.grz"), Build(second, true));

  GRZArchive a;
  ASSERT_EQ(a.Open(Path("1.grz").c_str()), 1);
  std::vector<std::string> order;
  for (GRZEntry* e = a.entries; e; e = e->next) order.push_back(e->name);
  EXPECT_EQ(order, (std::vector<std::string>{"after", "dup", "keep"}));
  EXPECT_EQ(Data(a, "dup"), BytesOf("second, zlib"));
  EXPECT_EQ(a.Find("dup")->filterId, 1u);

  ASSERT_EQ(a.Open(Path("2.grz").c_str()), 1);
  order.clear();
  for (GRZEntry* e = a.entries; e; e = e->next) order.push_back(e->name);
  EXPECT_EQ(order, (std::vector<std::string>{"new", "after", "dup", "keep"}));
  EXPECT_EQ(Data(a, "keep"), BytesOf("from the second file"));
  EXPECT_EQ(a.Find("keep")->file, a.files);
  EXPECT_EQ(Data(a, "dup"), BytesOf("second, zlib"));  // still from the first file
  EXPECT_EQ(a.Find("dup")->file, a.files->next);

  // A failed mount changes nothing.
  WriteBytes(Path("bad.grz"), BytesOf("GRZ3 not really"));
  GRZArchiveFile* files = a.files;
  GRZEntry* entries = a.entries;
  EXPECT_EQ(a.Open(Path("bad.grz").c_str()), 0);
  EXPECT_EQ(a.files, files);
  EXPECT_EQ(a.entries, entries);
}

TEST_F(ArchiveMount, ReadCopiesAtMostMaxAndTheDecodedSize) {
  ArchiveWriter w;
  ASSERT_TRUE(w.AddEntry("five", BytesOf("12345"), 1));
  WriteBytes(Path("a.grz"), Build(w, false));
  GRZArchive a;
  ASSERT_EQ(a.Open(Path("a.grz").c_str()), 1);
  struct Case {
    int max;
    int copied;
  };
  for (const Case c : {Case{0, 0}, Case{3, 3}, Case{5, 5}, Case{9, 5}, Case{-1, 0}, Case{INT32_MIN, 0}}) {
    SCOPED_TRACE(c.max);
    Bytes buf(10, '.');
    EXPECT_EQ(a.Read("five", buf.data(), c.max), c.copied);
    EXPECT_EQ(std::string(buf.begin(), buf.end()), std::string("12345").substr(0, c.copied) + std::string(10 - c.copied, '.'));
  }
}

TEST_F(ArchiveMount, EntriesThatDoNotDecodeKeepTheirDirectoryValues) {
  ArchiveWriter w;
  ASSERT_TRUE(w.AddEntry("bad", BytesOf("12345"), 0));
  ASSERT_TRUE(w.AddEntry("short", BytesOf("abc"), 0));
  ASSERT_TRUE(w.AddEntry("long", BytesOf("abcdefgh"), 0));
  w.SetDirectoryFilter(0);
  Bytes file = Build(w, false);
  // Records start 8 bytes into the directory block; patch their filterId and size fields.
  const size_t dir = LoadU32(file, 4) + 8;
  StoreU32(&file, dir + 8, 2);                    // "bad": no filter with id 2
  StoreU32(&file, dir + 17 + 0, 6);               // "short": 3 bytes recorded as 6
  StoreU32(&file, dir + 17 + 19 + 0, 4);          // "long": 8 bytes recorded as 4
  WriteBytes(Path("a.grz"), file);
  GRZArchive a;
  ASSERT_EQ(a.Open(Path("a.grz").c_str()), 1);
  EXPECT_EQ(a.Exists("bad"), 1);
  EXPECT_EQ(a.GetSize("bad"), 5u);
  EXPECT_EQ(a.GetData("bad"), nullptr);
  char buf[8];
  EXPECT_EQ(a.Read("bad", buf, 8), 0);
  EXPECT_EQ(Data(a, "short"), (Bytes{'a', 'b', 'c', 0, 0, 0}));
  EXPECT_EQ(Data(a, "long"), BytesOf("abcd"));

  // The file is gone: the directory still answers, the data does not.
  std::filesystem::remove(Path("a.grz"));
  EXPECT_EQ(a.GetSize("long"), 4u);
  EXPECT_EQ(a.GetData("long"), nullptr);
}

// Corrupt archives: every prefix of an archive, every length field set to hostile values,
// and unknown filter ids. None may crash or read out of bounds (these run under ASan and
// UBSan too); where the outcome is plain it is checked.
class CorruptArchive : public ScratchDir {
protected:
  static ArchiveWriter Writer(uint32_t dirFilter) {
    ArchiveWriter w;
    EXPECT_TRUE(w.AddEntry("a.txt", BytesOf("hello"), 0));
    EXPECT_TRUE(w.AddEntry("b.bin", NoiseBytes(200, 5), 0x10001));
    w.SetDirectoryFilter(dirFilter);
    return w;
  }
  int MountBytes(const Bytes& file, GRZArchive* a) {
    WriteBytes(Path("c.grz"), file);
    return a->Open(Path("c.grz").c_str());
  }
};

TEST_F(CorruptArchive, EveryTruncation) {
  for (uint32_t dirFilter : {0u, 1u}) {
    const Bytes whole = Build(Writer(dirFilter), true);
    const size_t dirEnd = whole.size() - 8;
    Bytes program = NoiseBytes(64, 2);
    program.insert(program.end(), whole.begin(), whole.end());
    for (size_t n = 0; n < whole.size(); ++n) {
      SCOPED_TRACE(testing::Message() << "dir filter " << dirFilter << ", " << n << " bytes");
      GRZArchive a;
      // With the header at 0 only the trailer may go: the archive is whole before it.
      EXPECT_EQ(MountBytes(Bytes(whole.begin(), whole.begin() + n), &a), n >= dirEnd ? 1 : 0);
      if (n >= dirEnd) {
        EXPECT_EQ(Data(a, "a.txt"), BytesOf("hello"));
        EXPECT_EQ(Data(a, "b.bin"), NoiseBytes(200, 5));
      }
      GRZArchive b;
      EXPECT_EQ(MountBytes(Bytes(program.begin(), program.begin() + 64 + n), &b), 0);
    }
  }
}

TEST_F(CorruptArchive, HostileLengthFields) {
  const Bytes base = Build(Writer(0), false);
  const size_t dirBlock = LoadU32(base, 4);
  const size_t records = dirBlock + 8;
  const size_t entryA = 12;
  const uint32_t big = uint32_t(base.size()) + 1;  // one past the file
  const uint32_t all = 0xFFFFFFFFu;
  Bytes helloPadded = BytesOf("hello");
  helloPadded.resize(big, 0);
  enum Read { kAny, kNull, kHello, kZeros, kPadded };
  struct Case {
    const char* field;
    size_t at;
    bool u16;
    uint32_t value;
    int mounted;
    int entries;  // -1: not checked
    Read a;       // what "a.txt" reads as
  };
  const Case cases[] = {
      {"dirOffset", 4, false, 0, 0, 0, kNull},
      {"dirOffset", 4, false, big, 0, 0, kNull},
      {"dirOffset", 4, false, all, 0, 0, kNull},
      {"dirSize", 8, false, 0, 1, 0, kNull},
      {"dirSize", 8, false, big, 1, 2, kHello},
      {"dirSize", 8, false, all, 1, 0, kNull},
      {"directory packedLength", dirBlock + 4, false, 0, 1, 0, kNull},
      {"directory packedLength", dirBlock + 4, false, big, 0, 0, kNull},
      {"directory packedLength", dirBlock + 4, false, all, 0, 0, kNull},
      {"entry packedLength", entryA, false, 0, 1, 2, kZeros},
      {"entry packedLength", entryA, false, big, 1, 2, kNull},
      {"entry packedLength", entryA, false, all, 1, 2, kNull},
      {"record size", records, false, 0, 1, 2, kAny},
      {"record size", records, false, big, 1, 2, kPadded},
      {"record size", records, false, 5 * 1032 + 1025, 1, 2, kNull},  // more than 5 bytes can decode to
      {"record size", records, false, all, 1, 2, kNull},
      {"record offset", records + 4, false, 0, 1, 2, kNull},
      {"record offset", records + 4, false, big, 1, 2, kNull},
      {"record offset", records + 4, false, all, 1, 2, kNull},
      {"record nameLength", records + 12, true, 0, 1, -1, kAny},
      {"record nameLength", records + 12, true, big, 1, -1, kAny},
      {"record nameLength", records + 12, true, all, 1, 0, kNull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.field << " = " << c.value);
    Bytes file = base;
    if (c.u16) {
      file[c.at] = uint8_t(c.value);
      file[c.at + 1] = uint8_t(c.value >> 8);
    } else {
      StoreU32(&file, c.at, c.value);
    }
    GRZArchive a;
    EXPECT_EQ(MountBytes(file, &a), c.mounted);
    if (c.entries >= 0) {
      EXPECT_EQ(CountEntries(a), size_t(c.entries));
    }
    ExpectEntriesReadCleanly(a);
    switch (c.a) {
      case kAny: break;
      case kNull: EXPECT_EQ(a.GetData("a.txt"), nullptr); break;
      case kHello: EXPECT_EQ(Data(a, "a.txt"), BytesOf("hello")); break;
      case kZeros: EXPECT_EQ(Data(a, "a.txt"), Bytes(5, 0)); break;
      case kPadded: EXPECT_EQ(Data(a, "a.txt"), helloPadded); break;
    }
  }

  // The trailer's archiveSize of an appended archive.
  const Bytes withTrailer = Build(Writer(1), true);
  for (uint32_t v : {0u, 8u, 12u, uint32_t(withTrailer.size() + 1), 0xFFFFFFFFu}) {
    SCOPED_TRACE(testing::Message() << "archiveSize = " << v);
    Bytes program = NoiseBytes(64, 2);
    program.insert(program.end(), withTrailer.begin(), withTrailer.end());
    StoreU32(&program, program.size() - 8, v);
    GRZArchive a;
    EXPECT_EQ(MountBytes(program, &a), 0);
  }
}

TEST_F(CorruptArchive, UnknownFilterIds) {
  for (uint32_t id : {2u, 0x202u, 0x1000000u, 0x40001u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(id);
    Bytes file = Build(Writer(0), false);
    const size_t records = LoadU32(file, 4) + 8;
    StoreU32(&file, records + 8, id);  // a.txt's filter
    GRZArchive a;
    ASSERT_EQ(MountBytes(file, &a), 1);
    EXPECT_EQ(a.GetData("a.txt"), nullptr);
    EXPECT_EQ(a.GetSize("a.txt"), 5u);
    EXPECT_EQ(Data(a, "b.bin"), NoiseBytes(200, 5));
    StoreU32(&file, LoadU32(file, 4), id);  // the directory's filter
    GRZArchive b;
    EXPECT_EQ(MountBytes(file, &b), 0);
  }
}

// Reading an entry holds one buffer of its recorded size and little more: a stored entry is
// decoded in the buffer it was read into, a zlib stream is inflated from the file through a
// small window and stops at the recorded size, and a short one is grown in place. Each read runs in a child whose
// address space has room for the entry's size and a few MiB besides (not under
// AddressSanitizer, whose shadow memory needs a huge one).
#if !defined(__SANITIZE_ADDRESS__)
namespace {

// noise bytes of noise, then fill bytes up to n, zlib-packed under storedLength.
Bytes ZlibOfFill(size_t noise, uint8_t fill, size_t n, uint32_t storedLength) {
  Bytes data = NoiseBytes(noise, 3);
  data.resize(n, fill);
  uLongf packedSize = compressBound(n);
  Bytes out(4 + packedSize);
  EXPECT_EQ(compress(out.data() + 4, &packedSize, data.data(), n), Z_OK);
  out.resize(4 + packedSize);
  StoreU32(&out, 0, storedLength);
  return out;
}

}  // namespace

class EntryMemory : public ScratchDir {};

TEST_F(EntryMemory, AReadHoldsTheEntrysSizeAndLittleMore) {
  constexpr uint32_t kMiB = 1u << 20;
  ArchiveWriter w;
  w.AddPackedEntry("stored", 64 * kMiB, 0, Bytes(64 * kMiB, 's'));
  w.AddPackedEntry("long stream", 8 * kMiB, 1, ZlibOfFill(0, 'l', 128 * kMiB, 128 * kMiB));
  // Packed bytes that could hold the recorded size, though this stream holds less.
  w.AddPackedEntry("short stream", 64 * kMiB, 1, ZlibOfFill(kMiB, 'h', 48 * kMiB, 48 * kMiB));
  // A stream that does not compress: its packed bytes are as large as the entry, so they
  // must never be held whole beside it.
  w.AddPackedEntry("noise stream", 32 * kMiB, 1, ZlibOfFill(32 * kMiB, 0, 32 * kMiB, 32 * kMiB));
  Bytes delta(64 * kMiB, 1);
  Bytes deltaPacked;
  ASSERT_TRUE(GRZEncodeBlock(delta, 0x20000, &deltaPacked));
  w.AddPackedEntry("stored delta", 64 * kMiB, 0x20000, deltaPacked);
  std::string error;
  ASSERT_TRUE(w.WriteFile(Path("big.grz"), false, &error)) << error;
  w = ArchiveWriter();
  delta = Bytes();
  deltaPacked = Bytes();
  GRZArchive a;
  ASSERT_EQ(a.Open(Path("big.grz").c_str()), 1);

  struct Case {
    const char* name;
    uint8_t first, last;  // the first and the last byte read
  };
  const Case cases[] = {
      {"stored", 's', 's'},
      {"long stream", 'l', 'l'},
      {"short stream", NoiseBytes(1, 3)[0], 0},  // zero-filled past the stream's 48 MiB
      {"noise stream", NoiseBytes(1, 3)[0], NoiseBytes(32 * kMiB, 3)[32 * kMiB - 1]},
      {"stored delta", 1, 1},    // decoded in place
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t size = a.GetSize(c.name);
    EXPECT_EXIT(
        {
          rlimit limit;
          limit.rlim_cur = limit.rlim_max = AddressSpaceBytes() + size + 8 * kMiB;
          if (setrlimit(RLIMIT_AS, &limit) != 0) exit(2);
          uint32_t n = 0;
          uint8_t* p = static_cast<uint8_t*>(a.ReadEntry(c.name, &n));
          exit(p && n == size && p[0] == c.first && p[n - 1] == c.last ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
  }
}

// The content loaders read an entry through a resource stream and work on the bytes it
// holds, not on a copy: in a child whose address space has room for a 64 MiB entry and a
// few MiB besides, a scene file, an image layer and a scene texture each get past their read
// (the scene's zero bytes are an unknown chunk; the pictures are a 1 x 1 BMP and padding).
TEST_F(EntryMemory, LoadersWorkOnTheBytesTheStreamHolds) {
  constexpr uint32_t kMiB = 1u << 20;
  // A 1 x 1 24-bit BMP: file header, BITMAPINFOHEADER, one blue pixel and its row padding.
  Bytes bmp = {'B', 'M', 58, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 1, 0, 0, 0,
               1,   0,   0,  0, 1, 0, 24, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0,
               0,   0,   0,  0, 0, 0, 0,  0, 0, 0, 255, 0, 0, 0};
  bmp.resize(64 * kMiB, 0);
  ArchiveWriter w;
  w.AddPackedEntry("big.vxm", 64 * kMiB, 0, Bytes(64 * kMiB, 0));
  w.AddPackedEntry("big.bmp", 64 * kMiB, 0, bmp);
  bmp = Bytes();
  std::string error;
  ASSERT_TRUE(w.WriteFile(Path("big.grz"), false, &error)) << error;
  w = ArchiveWriter();
  GRZArchive a;
  ASSERT_EQ(a.Open(Path("big.grz").c_str()), 1);
  g_archive = &a;
  auto limited = [&] {
    rlimit limit;
    limit.rlim_cur = limit.rlim_max = AddressSpaceBytes() + 64 * kMiB + 16 * kMiB;
    if (setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(2);
  };
  ChildResult scene = RunFatalPath([&] {
    SceneGraph graph(nullptr);
    VXMSceneLoader* loader = new VXMSceneLoader(graph.NextId(), &graph);
    limited();
    loader->LoadScene("big.vxm");
  });
  EXPECT_EQ(scene.exitCode, 0);
  EXPECT_NE(scene.stderrText.find("Unknown chunk in file!"), std::string::npos) << scene.stderrText;
  struct Picture {
    const char* what;
    std::function<bool(IDirect3DDevice9*)> load;
  };
  const Picture pictures[] = {
      {"image layer",
       [](IDirect3DDevice9* device) {
         ImageBlitter image(device, "big.bmp", 800, 600, false, 0xFFFFFFFFu);
         return image.imageWidth == 1 && image.imageHeight == 1;
       }},
      {"scene texture",
       [](IDirect3DDevice9* device) {
         StateCache cache(device);
         IDirect3DTexture9* texture = cache.LoadTexture("big.bmp", false);
         D3DSURFACE_DESC desc{};
         return SUCCEEDED(texture->GetLevelDesc(0, &desc)) && desc.Width == 1;
       }},
  };
  for (const Picture& p : pictures) {
    SCOPED_TRACE(p.what);
    ChildResult r = RunFatalPath([&] {
      IDirect3DDevice9* device = nullptr;
      if (FAILED(CreateOffscreenDevice9(64, 64, &device))) std::_Exit(3);
      limited();
      const bool ok = p.load(device);
      std::fprintf(stderr, "loaded %d\n", ok ? 1 : 0);
      std::_Exit(ok ? 0 : 1);
    });
    EXPECT_EQ(r.exitCode, 0) << r.stderrText;
    EXPECT_NE(r.stderrText.find("loaded 1"), std::string::npos) << r.stderrText;
  }
  g_archive = nullptr;
}
#endif
