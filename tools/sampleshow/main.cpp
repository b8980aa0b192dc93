// sampleshow: builds the sample show's content from nothing but code and the show's scripts.
//
//   sampleshow SCRIPTS_DIR SHOW_DIR PROGRAM PACKED_PROGRAM
//
// SCRIPTS_DIR holds the hand-written scripts (*.qsx). SHOW_DIR is made afresh with the show
// as loose files: the scripts, pictures, scene files, the music (encoded by lame) and the
// Flash movie. PACKED_PROGRAM is a copy of PROGRAM with all of it appended as a data archive,
// so it plays the same show from any folder. Entries are packed by kind, so that every
// archive filter is used: scripts stored, pictures and frame lists zlib, TGA files delta-8
// then zlib, the temple and garden scenes delta-16 then zlib, the sub-scene delta-32 alone,
// the music stored and the Flash movie delta-8 alone. An animated texture's frame list is
// read from disk only by the player, so it is left out of the archive.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/archivewriter/ArchiveWriter.h"
#include "tools/sampleshow/SampleImages.h"
#include "tools/sampleshow/SampleScenes.h"
#include "tools/sampleshow/SampleSound.h"

namespace fs = std::filesystem;

namespace {

uint32_t FilterFor(const std::string& name) {
  auto ends = [&](const char* s) { return fs::path(name).extension() == s; };
  if (ends(".qsx") || ends(".mp3")) return 0;
  if (ends(".tga")) return 0x10001;
  if (ends(".swf")) return 0x10000;
  if (name == "scenes/spinner.vxm") return 0x30000;
  if (ends(".vxm")) return 0x20001;
  return 1;
}

void Pack(const fs::path& showDir, const std::string& program, const std::string& packed) {
  std::vector<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(showDir))
    if (e.is_regular_file()) names.push_back(fs::relative(e.path(), showDir).generic_string());
  std::sort(names.begin(), names.end());
  ArchiveWriter writer;
  for (const std::string& name : names) {
    if (name == "textures/screen.seq") continue;
    if (!writer.AddFile((showDir / name).string(), name, FilterFor(name)))
      throw std::runtime_error("cannot pack " + name);
  }
  std::string error;
  if (!writer.AppendToCopy(program, packed, &error)) throw std::runtime_error(error);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    fprintf(stderr, "usage: sampleshow SCRIPTS_DIR SHOW_DIR PROGRAM PACKED_PROGRAM\n");
    return 2;
  }
  const fs::path scripts = argv[1], show = argv[2];
  try {
    fs::remove_all(show);
    fs::create_directories(show);
    for (const auto& e : fs::directory_iterator(scripts))
      if (e.path().extension() == ".qsx") fs::copy_file(e.path(), show / e.path().filename());
    sampleshow::WriteSampleImages(show.string());
    sampleshow::WriteSampleScenes(show.string());
    sampleshow::WriteSampleTune((show / "music/tune.mp3").string(), 60.0);
    sampleshow::WriteBytes((show / "intro.swf").string(), sampleshow::SampleFlashMovie());
    fs::create_directories(fs::path(argv[4]).parent_path());
    Pack(show, argv[3], argv[4]);
  } catch (const std::exception& e) {
    fprintf(stderr, "sampleshow: %s\n", e.what());
    return 1;
  }
  return 0;
}
