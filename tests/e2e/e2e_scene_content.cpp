// Writes the content of the end-to-end scene show into a folder: two scene files, each a
// coloured square filling the view with a smaller square in the middle, and a short tune.
//   e2e_scene_content DIR
#include <cstdio>
#include <string>

#include "SceneFiles.h"
#include "tone/ToneWriter.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: e2e_scene_content DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  if (!scenefiles::TwoSquares(0xC00000, 0x0000C0, 1.0f).Save(dir + "/first.vxm") ||
      !scenefiles::TwoSquares(0xC0C000, 0x00C0C0, 2.0f).Save(dir + "/second.vxm")) {
    std::fprintf(stderr, "cannot write the scene files in %s\n", dir.c_str());
    return 1;
  }
  ToneSpec tone;
  tone.seconds = 12.0;
  tone.startHz = 220.0;
  tone.endHz = 880.0;
  tone.kbps = 64;
  std::string error;
  if (!WriteToneMp3(tone, dir + "/tune.mp3", &error)) {
    std::fprintf(stderr, "cannot write the tune: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
