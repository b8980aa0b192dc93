#include "media/FrameSequence.h"

#include <TextNumber.h>

#include <cmath>

namespace {

bool IsTrimmed(char c) { return c == ' ' || c == '\r' || c == '\n'; }
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool IsSeparator(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s, bool (*drop)(char)) {
  while (!s.empty() && drop(s.front())) s.remove_prefix(1);
  while (!s.empty() && drop(s.back())) s.remove_suffix(1);
  return s;
}

// Lines split at runs of LF, trimmed of blanks, CR and LF; empty and "#" lines dropped.
std::vector<std::string_view> SequenceLines(std::string_view text) {
  size_t zero = text.find('\0');
  if (zero != std::string_view::npos) text = text.substr(0, zero);
  std::vector<std::string_view> lines;
  size_t pos = 0;
  while (pos < text.size() && text[pos] == '\n') ++pos;  // a run of LF only ends a line
  bool first = true;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = Trim(text.substr(pos, end - pos), IsTrimmed);
    // The first line is kept even when empty: it decides the form (an empty or "#" first
    // line makes a timed file).
    if (first) {
      lines.push_back(line);
      first = false;
    } else if (!line.empty() && line.front() != '#') {
      lines.push_back(line);
    }
    pos = end;
    while (pos < text.size() && text[pos] == '\n') ++pos;
  }
  return lines;
}

bool IsFpsLine(std::string_view line) {
  if (line.size() < 3) return false;
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
  return lower(line[0]) == 'f' && lower(line[1]) == 'p' && lower(line[2]) == 's';
}

float FpsRate(std::string_view line) {
  size_t eq = line.find('=');
  if (eq == std::string_view::npos) return 0.0f;
  std::string_view value = line.substr(eq + 1);
  size_t next = value.find('=');
  if (next != std::string_view::npos) value = value.substr(0, next);
  return TextToFloat(Trim(value, IsSpace));
}

}  // namespace

std::vector<SequenceEntry> ParseFrameSequence(std::string_view text) {
  std::vector<std::string_view> lines = SequenceLines(text);
  std::vector<SequenceEntry> entries;
  if (lines.empty()) return entries;
  size_t i = 0;
  if (IsFpsLine(lines[0])) {
    const float rate = FpsRate(lines[0]);
    float t = 0.0f;
    for (i = 1; i < lines.size(); ++i) {
      entries.push_back({t, std::string(lines[i])});
      t = t + 1000.0f / rate;
    }
    return entries;
  }
  for (; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    if (line.empty() || line.front() == '#') continue;  // the first line, in the timed form
    std::string_view fields[2];
    int count = 0;
    size_t p = 0;
    while (count < 2) {
      while (p < line.size() && IsSeparator(line[p])) ++p;
      if (p >= line.size()) break;
      size_t e = p;
      while (e < line.size() && !IsSeparator(line[e])) ++e;
      fields[count++] = Trim(line.substr(p, e - p), IsSpace);
      p = e;
    }
    if (count == 0) continue;
    entries.push_back({TextToFloat(fields[0]), std::string(count > 1 ? fields[1] : std::string_view())});
  }
  return entries;
}

float SequencePeriod(const std::vector<SequenceEntry>& entries) {
  if (entries.empty()) return 0.0f;
  const float n = float(entries.size());
  return entries.back().time * (n + 1.0f) / n;
}

size_t SequenceFrameStep(const std::vector<float>& times, size_t current, float period, float t) {
  if (times.empty() || !(period > 0.0f)) return current;
  if (current >= times.size()) current = 0;
  if (t >= period) {
    // Far past the period, repeated subtraction would take too long or stop changing t; the
    // exact remainder gives the same result the loop would reach.
    if (t / period > 1024.0f) t = std::fmod(t, period);
    while (t >= period) t = t - period;
  }
  const size_t next = (current + 1 < times.size()) ? current + 1 : 0;
  const bool wrapped = t <= times[current];
  if (t >= times[next] && (wrapped || times[next] >= times[current])) return next;
  return current;
}
