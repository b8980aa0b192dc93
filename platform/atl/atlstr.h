// CString: the byte string (multibyte, no encoding applied) that the player uses for script
// lines, tokens, slot names, file names and property texts. It holds any bytes, including
// zeros inside; operations that the C-string form cannot express see only the bytes up to
// the first zero, as ATL's do. Lower/upper casing touches ASCII letters only (the C locale).
#pragma once

#include <cstdarg>
#include <string>
#include <string_view>
#include <functional>

class CString {
 public:
  CString() = default;
  CString(const char* s) : s_(s ? s : "") {}
  CString(const char* s, int length) : s_(s ? std::string(s, length > 0 ? size_t(length) : 0) : std::string()) {}
  CString(std::string s) : s_(std::move(s)) {}
  CString(std::string_view s) : s_(s) {}
  CString(char c, int repeat = 1) : s_(repeat > 0 ? size_t(repeat) : 0, c) {}

  int GetLength() const { return int(s_.size()); }
  bool IsEmpty() const { return s_.empty(); }
  void Empty() { s_.clear(); }
  const char* GetString() const { return s_.c_str(); }
  operator const char*() const { return s_.c_str(); }
  const std::string& str() const { return s_; }
  std::string_view view() const { return s_; }

  // Out-of-range positions read as 0, as the C-string form would end there.
  char GetAt(int i) const { return (i >= 0 && size_t(i) < s_.size()) ? s_[size_t(i)] : '\0'; }
  char operator[](int i) const { return GetAt(i); }
  void SetAt(int i, char c) {
    if (i >= 0 && size_t(i) < s_.size()) s_[size_t(i)] = c;
  }

  // Substrings clamp their bounds to the string (never throw).
  CString Left(int n) const;
  CString Right(int n) const;
  CString Mid(int first) const;
  CString Mid(int first, int n) const;

  // -1 when absent; a start past the end finds nothing.
  int Find(char c, int start = 0) const;
  int Find(const char* sub, int start = 0) const;
  int ReverseFind(char c) const;

  // Without an argument these trim the C library's white space (blank, \t, \n, \v, \f, \r).
  CString& Trim();
  CString& TrimLeft();
  CString& TrimRight();
  CString& Trim(const char* set);
  CString& TrimLeft(const char* set);
  CString& TrimRight(const char* set);
  CString& MakeLower();
  CString& MakeUpper();
  int Replace(char from, char to);
  int Replace(const char* from, const char* to);

  // ATL's Tokenize: skips leading delimiters, returns the next token and moves start past it;
  // at the end returns an empty string and sets start to -1.
  CString Tokenize(const char* delimiters, int& start) const;

  // printf-style; the result has no length limit.
  void Format(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  void AppendFormat(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  void FormatV(const char* fmt, va_list args);

  int Compare(const char* other) const;
  int CompareNoCase(const char* other) const;

  CString& operator+=(const CString& o) { s_ += o.s_; return *this; }
  CString& operator+=(const char* o) { s_ += (o ? o : ""); return *this; }
  CString& operator+=(char c) { s_ += c; return *this; }
  friend CString operator+(const CString& a, const CString& b) { return CString(a.s_ + b.s_); }
  friend CString operator+(const CString& a, const char* b) { return CString(a.s_ + (b ? b : "")); }
  friend CString operator+(const char* a, const CString& b) { return CString((a ? a : "") + b.s_); }
  friend CString operator+(const CString& a, char b) { return CString(a.s_ + b); }
  friend bool operator==(const CString& a, const CString& b) { return a.s_ == b.s_; }
  friend bool operator==(const CString& a, const char* b) { return a.s_ == (b ? b : ""); }
  friend bool operator!=(const CString& a, const CString& b) { return a.s_ != b.s_; }
  friend bool operator!=(const CString& a, const char* b) { return !(a == b); }
  friend bool operator<(const CString& a, const CString& b) { return a.s_ < b.s_; }

 private:
  std::string s_;
};

template <>
struct std::hash<CString> {
  size_t operator()(const CString& s) const noexcept { return std::hash<std::string>()(s.str()); }
};
