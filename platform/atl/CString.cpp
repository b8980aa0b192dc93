/*
 * Implements the string operations on a std::string, clamping or checking positions before they
 * reach it, since substr throws on a start past the end. Searches turn npos into -1. Trimming and
 * case changes edit in place and return the object for chaining, while Left, Right, Mid and
 * Tokenize build new strings. Format and AppendFormat both print through FormatV.
 */
#include "atlstr.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {
const char kWhiteSpace[] = " \t\n\v\f\r";

// The sign is tested before the cast, because -1 as size_t would be huge and clamp to hi instead
// of 0.
size_t Clamp(int v, size_t hi) { return v < 0 ? 0 : (size_t(v) > hi ? hi : size_t(v)); }
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }
char Upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }
}  // namespace

CString CString::Left(int n) const { return CString(s_.substr(0, Clamp(n, s_.size()))); }

CString CString::Right(int n) const {
  size_t k = Clamp(n, s_.size());
  return CString(s_.substr(s_.size() - k));
}

CString CString::Mid(int first) const { return CString(s_.substr(Clamp(first, s_.size()))); }

CString CString::Mid(int first, int n) const {
  size_t f = Clamp(first, s_.size());
  // The count is limited to what follows f: on "abcdef", Mid(4, 5) takes 6 - 4 = 2 characters,
  // "ef".
  return CString(s_.substr(f, Clamp(n, s_.size() - f)));
}

int CString::Find(char c, int start) const {
  // A start equal to the length is allowed; there a character is never found, but an empty
  // substring is.
  if (start < 0 || size_t(start) > s_.size()) return -1;
  size_t p = s_.find(c, size_t(start));
  return p == std::string::npos ? -1 : int(p);
}

int CString::Find(const char* sub, int start) const {
  if (!sub || start < 0 || size_t(start) > s_.size()) return -1;
  size_t p = s_.find(sub, size_t(start));
  return p == std::string::npos ? -1 : int(p);
}

int CString::ReverseFind(char c) const {
  size_t p = s_.rfind(c);
  return p == std::string::npos ? -1 : int(p);
}

CString& CString::Trim() { return Trim(kWhiteSpace); }
CString& CString::TrimLeft() { return TrimLeft(kWhiteSpace); }
CString& CString::TrimRight() { return TrimRight(kWhiteSpace); }
CString& CString::Trim(const char* set) { return TrimRight(set).TrimLeft(set); }

CString& CString::TrimLeft(const char* set) {
  size_t p = s_.find_first_not_of(set);
  // When the whole string consists of trimmed characters, p is npos and everything is erased.
  s_.erase(0, p == std::string::npos ? s_.size() : p);
  return *this;
}

CString& CString::TrimRight(const char* set) {
  size_t p = s_.find_last_not_of(set);
  s_.erase(p == std::string::npos ? 0 : p + 1);
  return *this;
}

CString& CString::MakeLower() {
  for (char& c : s_) c = Lower(c);
  return *this;
}

CString& CString::MakeUpper() {
  for (char& c : s_) c = Upper(c);
  return *this;
}

int CString::Replace(char from, char to) {
  int n = 0;
  for (char& c : s_)
    if (c == from) {
      c = to;
      ++n;
    }
  return n;
}

int CString::Replace(const char* from, const char* to) {
  if (!from || !*from) return 0;
  // Copies, because from or to may point into this string's own buffer, which the loop rewrites.
  std::string f(from), t(to ? to : "");
  int n = 0;
  // The search resumes behind the inserted text, so replacing "a" with "aa" ends: "aba" becomes
  // "aabaa" with n = 2.
  for (size_t p = s_.find(f); p != std::string::npos; p = s_.find(f, p + t.size())) {
    s_.replace(p, f.size(), t);
    ++n;
  }
  return n;
}

CString CString::Tokenize(const char* delimiters, int& start) const {
  if (start < 0 || !delimiters) {
    start = -1;
    return CString();
  }
  size_t b = s_.find_first_not_of(delimiters, size_t(start));
  if (size_t(start) >= s_.size() || b == std::string::npos) {
    start = -1;
    return CString();
  }
  size_t e = s_.find_first_of(delimiters, b);
  if (e == std::string::npos) e = s_.size();
  // Steps over the one delimiter that ended the token. With "a,,b" and ",", start goes 0, 2, 4,
  // giving "a" and "b"; the next call sets -1.
  start = int(e == s_.size() ? e : e + 1);
  return CString(s_.substr(b, e - b));
}

void CString::FormatV(const char* fmt, va_list args) {
  // Measuring uses up a va_list, so it works on a copy and args stays fresh for the real print.
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  if (n < 0) {
    s_.clear();
    return;
  }
  std::vector<char> buf(size_t(n) + 1);
  std::vsnprintf(buf.data(), buf.size(), fmt, args);
  // Assigned only after printing, so an argument may be this string's own text.
  s_.assign(buf.data(), size_t(n));
}

void CString::Format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  FormatV(fmt, args);
  va_end(args);
}

void CString::AppendFormat(const char* fmt, ...) {
  CString tail;
  va_list args;
  va_start(args, fmt);
  tail.FormatV(fmt, args);
  va_end(args);
  s_ += tail.s_;
}

int CString::Compare(const char* other) const { return std::strcmp(s_.c_str(), other ? other : ""); }

int CString::CompareNoCase(const char* other) const {
  const char* a = s_.c_str();
  const char* b = other ? other : "";
  for (;; ++a, ++b) {
    // Bytes compare as unsigned, so those above 0x7F sort after ASCII. When d is 0 and *a is zero,
    // both strings have ended.
    int d = (unsigned char)Lower(*a) - (unsigned char)Lower(*b);
    if (d != 0 || !*a) return d;
  }
}
