// Which file the start-up mounts: the program itself, its "grz" sibling, or on Linux the
// program's name plus ".grz".
#include <gtest/gtest.h>

#include "archive/GRZArchive.h"
#include "archive/ProgramArchive.h"
#include "tests/archive/ArchiveFixture.h"
#include "tools/archivewriter/ArchiveWriter.h"

namespace {

// Writes an archive whose one entry is named after the file, so a test sees which mounted.
void WriteArchive(const std::string& path, const std::string& tag, const Bytes& program) {
  ArchiveWriter w;
  ASSERT_TRUE(w.AddEntry(tag, BytesOf(tag), 1));
  Bytes bytes;
  ASSERT_TRUE(w.Build(true, &bytes));
  bytes.insert(bytes.begin(), program.begin(), program.end());
  WriteBytes(path, bytes);
}

}  // namespace

class ProgramArchive : public ScratchDir {};

TEST_F(ProgramArchive, TriesTheProgramThenItsSiblings) {
  std::filesystem::create_directory("d.ir");
  struct Case {
    const char* what;
    const char* program;
    std::vector<std::string> archives;  // files holding an archive, tagged by name
    const char* mounted;                // the tag served, or null
  };
  const Case cases[] = {
      {"appended archive wins", "show.exe", {"show.exe", "show.grz"}, "show.exe"},
      {"sibling with grz in place of the extension", "show.exe", {"show.grz"}, "show.grz"},
      {"extension-less program: replaced name first", "d.ir/show", {"d.ir/sgrz", "d.ir/show.grz"}, "d.ir/sgrz"},
      {"extension-less program: name plus .grz", "d.ir/show", {"d.ir/show.grz"}, "d.ir/show.grz"},
      {"no .grz added to a program with an extension", "show.exe", {"show.exe.grz"}, nullptr},
      {"a dot in a folder is no extension", "d.ir/prog", {"d.ir/prog.grz"}, "d.ir/prog.grz"},
      {"nothing to mount", "show.exe", {}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_))
      if (entry.is_regular_file()) std::filesystem::remove(entry.path());
    WriteBytes(c.program, NoiseBytes(1000, 1));
    for (const std::string& a : c.archives)
      WriteArchive(a, a, a == c.program ? NoiseBytes(1000, 1) : Bytes{});
    GRZArchive archive;
    const std::string program = Path(c.program);
    EXPECT_EQ(MountProgramArchive(&archive, program.c_str()), c.mounted ? 1 : 0);
    if (c.mounted) {
      ASSERT_NE(archive.entries, nullptr);
      EXPECT_EQ(std::string(archive.entries->name), c.mounted);
      EXPECT_EQ(archive.entries->next, nullptr);
    } else {
      EXPECT_EQ(archive.entries, nullptr);
      EXPECT_EQ(archive.files, nullptr);
    }
  }
}
