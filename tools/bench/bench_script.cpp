// Script parse rate: a large generated script (timing commands, comments, blank lines, CR LF
// line ends) split into lines and commands and turned into items, first in memory as
// Scripter::Load does after reading the file, then whole through Scripter::Load from disk.
// Prints lines per second and bytes per second.
#include <OffscreenDevice.h>
#include <d3d9.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "script/ScriptItem.h"
#include "script/Scripter.h"
#include "script/ScriptKeywords.h"
#include "script/ScriptReader.h"

namespace {

std::string MakeScript(int lines) {
  static const char* const kRows[] = {
      "settime 0\r\n", "wait 500\r\n", "  waituntil 1500   # until the drop\r\n", "\r\n",
      "# a comment line with some words in it\r\n", "setscenetime 250\r\n", "WAIT\t20\r\n",
      "setflashtime 0\r\n",
  };
  std::string text;
  for (int i = 0; i < lines; ++i) text += kRows[i % 8];
  return text;
}

}  // namespace

int main() {
  const int kLines = 1000000;
  const std::string text = MakeScript(kLines);
  double best = 1e30;
  size_t made = 0;
  for (int round = 0; round < 5; ++round) {
    std::vector<ScriptItem*> items;
    items.reserve(kLines);
    auto start = std::chrono::steady_clock::now();
    ScriptLineScanner lines(text);
    ScriptCommand command;
    std::string_view raw;
    while (lines.Next(raw)) {
      if (!SplitScriptLine(raw, command)) continue;
      if (ScriptItemMaker make = FindScriptKeyword(command.command.view()))
        items.push_back(make(nullptr, command, 0.0f));
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (seconds < best) best = seconds;
    made = items.size();
    for (ScriptItem* item : items) delete item;
  }
  std::printf("BENCH script parse, in memory | %.0f lines/s | %.1f MB/s; %d lines (%zu bytes, %zu items) in %.3f s\n",
              kLines / best, text.size() / best / 1e6, kLines, text.size(), made, best);

  // The whole load: disk read, parse, items, through the sequencer (which starts the sound
  // system: run with SDL_AUDIODRIVER=dummy where there is no sound output).
  IDirect3DDevice9* device = nullptr;
  if (CreateOffscreenDevice9(800, 600, &device) < 0) {
    std::printf("BENCH script load, Scripter::Load from disk | skipped | no offscreen device\n");
    return 0;
  }
  char path[] = "/tmp/bench_script_XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0 || write(fd, text.data(), text.size()) != ssize_t(text.size())) return 1;
  close(fd);
  best = 1e30;
  for (int round = 0; round < 3; ++round) {
    Scripter* scripter = new Scripter(device, 800, 600);
    auto start = std::chrono::steady_clock::now();
    scripter->Load(path, 0.0f);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (seconds < best) best = seconds;
    made = scripter->items.size();
    delete scripter;
  }
  unlink(path);
  device->Release();
  std::printf("BENCH script load, Scripter::Load from disk | %.0f lines/s | %d lines (%zu items) in %.3f s\n",
              kLines / best, kLines, made, best);
  return 0;
}
