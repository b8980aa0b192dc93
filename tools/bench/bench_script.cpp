// Script parse rate: a large generated script (timing commands, comments, blank lines, CR LF
// line ends) split into lines and commands and turned into items, as Scripter::Load does
// after reading the file. Prints lines per second and bytes per second.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "script/ScriptItem.h"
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
  std::printf("script parse: %d lines (%zu bytes, %zu items) in %.3f s: %.0f lines/s, %.1f MB/s\n", kLines,
              text.size(), made, best, kLines / best, text.size() / best / 1e6);
  return 0;
}
