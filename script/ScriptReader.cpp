/*
 * Gets a script's bytes from the archive or the disk, cuts them into lines and splits each line
 * into a command and its arguments. Scripter::ParseScript pulls raw lines from the scanner, passes
 * each to SplitScriptLine and reuses one ScriptCommand for them all. The scanner returns views
 * into the text buffer, while the split tokens are copies.
 */
#include "script/ScriptReader.h"

#include <TextNumber.h>

#include "archive/DiskFile.h"
#include "archive/GRZArchive.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

bool IsLineBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsTokenDelimiter(char c) { return c == ' ' || c == '\t'; }
bool IsCSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

std::string_view TrimView(std::string_view s, bool (*blank)(char)) {
  size_t b = 0, e = s.size();
  while (b < e && blank(s[b])) ++b;
  while (e > b && blank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

CString LowerAscii(std::string_view s) {
  std::string out(s);
  // Only ASCII letters change, whatever the locale; other bytes pass through.
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return CString(std::move(out));
}

}  // namespace

bool ReadScriptText(const char* scriptName, ScriptText& text) {
  text.Reset(nullptr, 0);
  if (!scriptName || !*scriptName) return false;
  // Scripts alone look in the archive first. An entry that cannot be read or decoded is an
  // empty script; the line on standard error is the only trace of it.
  if (g_archive && g_archive->Exists(scriptName)) {
    uint32_t size = 0;
    void* data = g_archive->ReadEntry(scriptName, &size);
    if (!data) fprintf(stderr, "Script %s: its archive entry cannot be read\n", scriptName);
    // With null data Reset stores size 0, so the view is empty whatever size holds.
    text.Reset(data, size);
    return true;
  }
  uint32_t size = 0;
  uint8_t* data = ReadDiskFile(scriptName, &size);
  if (!data) return false;
  text.Reset(data, size);
  return true;
}

ScriptLineScanner::ScriptLineScanner(std::string_view text) : text_(text) {
  size_t zero = text_.find('\0');
  if (zero != std::string_view::npos) text_ = text_.substr(0, zero);
}

bool ScriptLineScanner::Next(std::string_view& line) {
  while (pos_ < text_.size() && text_[pos_] == '\n') ++pos_;
  if (pos_ >= text_.size()) return false;
  size_t end = text_.find('\n', pos_);
  if (end == std::string_view::npos) end = text_.size();
  line = text_.substr(pos_, end - pos_);
  // Stays on the line feed, which the next call skips. "a\n\nb" numbers b as 2, but "a\r\n\r\nb"
  // numbers it 3, because the lone CR counts as a line.
  pos_ = end;
  ++lineNumber_;
  return true;
}

const CString& ScriptCommand::Arg(int i) const {
  // Static, so the returned reference outlives the call.
  static const CString empty;
  return (i >= 1 && i <= 5) ? args[i - 1] : empty;
}

int ScriptCommand::Integer(int i) const { return TextToInt(Arg(i).view()); }

float ScriptCommand::Number(int i) const { return TextToFloat(Arg(i).view()); }

float ScriptCommand::Time(int i, float baseTimeMs) const { return float(Integer(i)) + baseTimeMs; }

CString ScriptCommand::Slot(int i) const { return LowerAscii(Arg(i).view()); }

bool SplitScriptLine(std::string_view rawLine, ScriptCommand& out) {
  std::string_view line = TrimView(rawLine, IsLineBlank);
  if (line.empty() || line[0] == '#') return false;
  out.line = CString(line);
  int token = 0;
  size_t i = 0;
  while (token < 6) {
    while (i < line.size() && IsTokenDelimiter(line[i])) ++i;
    if (i >= line.size()) break;
    size_t start = i;
    while (i < line.size() && !IsTokenDelimiter(line[i])) ++i;
    // Tokens end only at blanks and tabs, so a stray CR or form feed at a token's edge is removed
    // here.
    std::string_view t = TrimView(line.substr(start, i - start), IsCSpace);
    if (token == 0) out.command = LowerAscii(t);
    else out.args[token - 1] = CString(t);
    ++token;
  }
  // Clears what the previous line left: "playscene intro" has two tokens, so args[1] to args[4]
  // are emptied.
  for (int k = token < 1 ? 0 : token - 1; k < 5; ++k) out.args[k].Empty();
  return true;
}

CString ShortenForMessage(std::string_view s, size_t maxBytes) {
  if (s.size() <= maxBytes) return CString(s);
  return CString(std::string(s.substr(0, maxBytes)) + "...");
}
