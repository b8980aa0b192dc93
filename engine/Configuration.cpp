/*
 * Splits property text into lines, and lines into key and value at '=' signs, then answers lookups
 * from the resulting map. Parse and GetString both pass keys through Lower, which makes lookups
 * case-insensitive. GetInt and GetFloat build on GetString.
 */
#include "engine/Configuration.h"

#include "TextNumber.h"

namespace {

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string Trim(const std::string& s, bool (*drop)(char)) {
  size_t b = 0, e = s.size();
  while (b < e && drop(s[b])) ++b;
  while (e > b && drop(s[e - 1])) --e;
  return s.substr(b, e - b);
}

std::string Lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

}  // namespace

void Configuration::Parse(const std::string& text) {
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    const std::string line =
        Trim(text.substr(pos, end - pos), [](char c) { return c == '\r' || c == '\n'; });
    pos = end + 1;
    // Only line ends are trimmed so far, so a '#' after leading blanks does not start a comment.
    if (line.empty() || line[0] == '#') continue;
    std::string fields[2];
    int count = 0;
    size_t i = 0;
    while (i < line.size() && count < 2) {
      while (i < line.size() && line[i] == '=') ++i;
      if (i >= line.size()) break;
      const size_t start = i;
      while (i < line.size() && line[i] != '=') ++i;
      // Runs of '=' count as one separator and a third field is dropped: "a==b=c" gives a and b.
      fields[count++] = line.substr(start, i - start);
    }
    if (count == 0) continue;
    // emplace leaves an existing key alone, so pointers from GetString survive further Parse
    // calls.
    values_.emplace(Lower(Trim(fields[0], IsSpace)), Trim(fields[1], IsSpace));
  }
}

const char* Configuration::GetString(const std::string& key) const {
  auto it = values_.find(Lower(key));
  return it == values_.end() ? nullptr : it->second.c_str();
}

int Configuration::GetInt(const std::string& key) const {
  const char* v = GetString(key);
  return v ? TextToInt(v) : 0;
}

float Configuration::GetFloat(const std::string& key) const {
  const char* v = GetString(key);
  return v ? TextToFloat(v) : 0.0f;
}
