// libFuzzer target: the input is a script text, read as Scripter::Load reads one: split into
// lines and commands, every argument converted in each way the keyword table converts, and
// one item made per known keyword (then deleted). Items are made with no owner: a maker only
// stores it, and nothing is executed. "include" lines are split and converted but not
// followed (no file is read). An unknown keyword is not fatal here: it is simply skipped.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "FuzzFatal.h"
#include "script/ScriptItem.h"
#include "script/ScriptKeywords.h"
#include "script/ScriptReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  ScriptLineScanner lines(text);
  ScriptCommand command;
  std::string_view raw;
  volatile float sink = 0.0f;
  while (lines.Next(raw)) {
    if (!SplitScriptLine(raw, command)) continue;
    for (int i = 0; i <= 6; ++i) {
      sink = sink + float(command.Integer(i)) + command.Number(i) + command.Time(i, 1000.0f);
      sink = sink + float(command.Slot(i).GetLength() + command.Name(i).GetLength());
    }
    (void)ShortenForMessage(command.line.view(), 16);
    ScriptItemMaker make = FindScriptKeyword(command.command.view());
    if (!make) continue;
    try {
      delete make(nullptr, command, 250.0f);
    } catch (const FuzzFatalExit&) {
    }
  }
  return 0;
}
