// The script reader's text rules: where a script's bytes come from, how they split into
// numbered lines, how a line becomes a command with up to five arguments, and how an
// argument converts to the values the command items hold.
//
// Nothing here knows the keywords or makes items; Scripter::Load puts these pieces together.
#pragma once

#include <atlstr.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

// A script's bytes as read: the one buffer the archive or the disk read made, parsed where it
// lies (a large script is never held twice).
class ScriptText {
 public:
  std::string_view view() const { return std::string_view(data_.get(), size_); }
  // Takes a malloc'd buffer of size bytes.
  void Reset(void* data, size_t size) {
    data_.reset(static_cast<char*>(data));
    size_ = data ? size : 0;
  }

 private:
  struct Free {
    void operator()(char* p) const { std::free(p); }
  };
  std::unique_ptr<char, Free> data_;
  size_t size_ = 0;
};

// Reads the whole script named scriptName into text (no terminating zero is needed by the
// scanner below; a zero byte inside ends the script). Returns false when the script does not
// exist: then text is empty and the caller skips it silently.
// The archive g_archive is asked first (exact name); an entry that exists but cannot be read
// gives an empty text and true, with one line on standard error. Then the disk, through
// FindDiskFile (archive/DiskFile.h): relative names are taken against the current directory,
// '\' and letter case are forgiven, only a regular file counts, and a file that cannot be
// read in full counts as absent.
bool ReadScriptText(const char* scriptName, ScriptText& text);

// Walks the lines of a script text: maximal runs of bytes that are neither a line feed nor
// zero; the text ends at its first zero byte. Empty runs between consecutive line feeds are
// not lines and are not counted. The views returned point into the text given to the
// constructor, which must outlive the scanner.
class ScriptLineScanner {
 public:
  explicit ScriptLineScanner(std::string_view text);

  // The next line, or false at the end of the text.
  bool Next(std::string_view& line);

  // The number of the line last returned, counted from 1 within this text.
  int LineNumber() const { return lineNumber_; }

 private:
  std::string_view text_;
  size_t pos_ = 0;
  int lineNumber_ = 0;
};

// One command line split as the reader splits it.
struct ScriptCommand {
  CString line;     // the line without leading and trailing blanks, tabs, CRs and LFs
  CString command;  // token 0, letters A to Z lower-cased
  CString args[5];  // tokens 1 to 5; a missing one is empty, tokens after the fifth are dropped

  // Argument i, counted from 1 as in the keyword table. Out-of-range i reads as empty.
  const CString& Arg(int i) const;
  bool Empty(int i) const { return Arg(i).IsEmpty(); }

  // The conversions of the keyword table. Every one turns bad or missing text into 0, 0.0 or
  // an empty string; none fails.
  int Integer(int i) const;                     // decimal, modulo 2^32
  float Number(int i) const;                    // decimal with optional fraction and exponent
  float Time(int i, float baseTimeMs) const;    // float(Integer) + the file's base time
  CString Slot(int i) const;                    // letters A to Z lower-cased
  const CString& Name(int i) const { return Arg(i); }  // exactly as written
};

// Splits a raw line (as ScriptLineScanner returns it) into out. Returns false, leaving out
// unspecified, when the trimmed line is empty or begins with '#' (a comment); such lines
// still count for the line numbers.
bool SplitScriptLine(std::string_view rawLine, ScriptCommand& out);

// A text for a message box: s itself when it has at most maxBytes bytes, else its first
// maxBytes bytes followed by "...".
CString ShortenForMessage(std::string_view s, size_t maxBytes = 400);
