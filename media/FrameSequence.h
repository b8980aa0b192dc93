// The frame-sequence text of an animated image layer, and the frame step that picks the frame
// to show at a script time. Pure logic: no files, no device. ImageBlitter reads the files the
// text names and keeps the frames.
//
// The text has two forms. "fps" form: the first line starts with "fps" (any case) and gives
// the rate after its first "="; every later line names one frame file, spaces included.
// Timed form: every line is "time file", separated by blanks or tabs. Blank lines and lines
// starting with "#" are skipped in both.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct SequenceEntry {
  float time;        // milliseconds within the loop
  std::string file;  // may be empty (a timed line with only a time)
};

// Reads the text up to its end or its first zero byte. Frames come in text order; the fps
// form's k-th frame time is k single-precision additions of 1000 / rate.
std::vector<SequenceEntry> ParseFrameSequence(std::string_view text);

// The loop length of a sequence: the last entry's time times (n + 1) / n.
float SequencePeriod(const std::vector<SequenceEntry>& entries);

// The frame step. times are the frames' times in file order (not empty), current the frame
// shown now. Returns the frame to show at script time t: current or the one after it (at most
// one step per call). t is first reduced into [0, period); a period that is not a positive
// number (0, negative, NaN) means no step at all, and an infinite one no reduction.
size_t SequenceFrameStep(const std::vector<float>& times, size_t current, float period, float t);
