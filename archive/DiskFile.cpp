/*
 * Resolves a name to a regular file through ever looser matches, then opens or reads it.
 * ReadDiskFile gets its path from FindDiskFile, whose last resort is FindIgnoringCase: it splits
 * the path into components and lets MatchFrom walk the directories, backtracking where a branch
 * fails. The search checks file types by path, and OpenRegularFd checks again on the open
 * descriptor. No state is kept between calls.
 */
#include "archive/DiskFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <vector>

namespace {

bool IsKind(const std::string& path, bool wantDirectory) {
  struct stat st;
  // stat follows symbolic links, so a link to a regular file counts as one. A path that cannot be
  // examined is treated as not found.
  if (stat(path.c_str(), &st) != 0) return false;
  return wantDirectory ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode);
}

// O_NONBLOCK keeps open() from waiting for a writer on a FIFO; it changes nothing for the
// regular files that pass the check after it.
int OpenRegularFd(const char* path, int64_t* length) {
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  // Checking the descriptor, not the path, means the file tested is the very one that will be
  // read, even if the name is replaced meanwhile.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return -1;
  }
  if (length) *length = int64_t(st.st_size);
  return fd;
}

bool SameLetters(const char* a, const std::string& b) {
  size_t i = 0;
  for (; a[i] && i < b.size(); ++i) {
    unsigned char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = x - 'A' + 'a';
    if (y >= 'A' && y <= 'Z') y = y - 'A' + 'a';
    if (x != y) return false;
  }
  // Both names must end together: "demo" against "demo.qsx" stops at i = 4 with b unfinished and
  // does not match.
  return a[i] == 0 && i == b.size();
}

std::string Join(const std::string& dir, const std::string& component) {
  // An empty dir stands for the current directory, so the result stays relative instead of gaining
  // a leading slash.
  if (dir.empty()) return component;
  if (dir.back() == '/') return dir + component;
  return dir + "/" + component;
}

// Matches components[i..] below the directory current. At each level the exact name is
// tried first, then the case-insensitive matches in byte order, so the first complete
// match in that order wins; a level only goes back to a later candidate when the rest of
// the path cannot be found under an earlier one.
bool MatchFrom(const std::vector<std::string>& components, size_t i, const std::string& current,
               std::string* found) {
  // *found is written only here, once the whole path has matched, so abandoned branches leave it
  // untouched.
  if (i == components.size()) {
    *found = current;
    return true;
  }
  const std::string& c = components[i];
  const bool last = i + 1 == components.size();
  // An empty last component comes from a trailing slash, which cannot name a regular file.
  if (c.empty()) return last ? false : MatchFrom(components, i + 1, current, found);  // "a//b"
  const std::string exact = Join(current, c);
  if (IsKind(exact, !last) && MatchFrom(components, i + 1, exact, found)) return true;
  if (c == "." || c == "..") return false;
  // Names are collected and the directory closed before any recursion, so no handle stays open
  // down the levels. The exact name is left out because it was tried above.
  std::vector<std::string> candidates;
  if (DIR* d = opendir(current.empty() ? "." : current.c_str())) {
    while (const dirent* de = readdir(d))
      if (SameLetters(de->d_name, c) && c != de->d_name) candidates.push_back(de->d_name);
    closedir(d);
  }
  // readdir gives no fixed order; sorting makes the choice repeatable. For "a.txt", "A.TXT" comes
  // before "A.txt".
  std::sort(candidates.begin(), candidates.end());
  for (const std::string& name : candidates) {
    const std::string next = Join(current, name);
    if (IsKind(next, !last) && MatchFrom(components, i + 1, next, found)) return true;
  }
  return false;
}

bool FindIgnoringCase(const std::string& path, std::string* found) {
  std::vector<std::string> components;
  size_t start = 0;
  // The <= also yields the empty component after a trailing slash: "a/" gives "a" and "".
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    components.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  const bool absolute = !path.empty() && path[0] == '/';
  // "/a/b" splits into "", "a", "b"; the leading empty part is dropped and the walk starts at "/".
  if (absolute) components.erase(components.begin());
  return MatchFrom(components, 0, absolute ? "/" : "", found);
}

}  // namespace

FILE* OpenRegularFile(const char* path) {
  if (!path) return nullptr;
  const int fd = OpenRegularFd(path, nullptr);
  if (fd < 0) return nullptr;
  FILE* fp = fdopen(fd, "rb");
  // After success the FILE owns the descriptor and fclose closes it; after failure it must be
  // closed here.
  if (!fp) close(fd);
  return fp;
}

bool FindDiskFile(const char* name, std::string* found) {
  if (!name || !*name) return false;
  std::string path(name);
  // Tried before any rewriting, so a file whose name really contains a backslash can still be
  // found.
  if (IsKind(path, false)) {
    *found = path;
    return true;
  }
  bool hadBackslash = false;
  for (char& ch : path)
    if (ch == '\\') {
      ch = '/';
      hadBackslash = true;
    }
  if (hadBackslash && IsKind(path, false)) {
    *found = path;
    return true;
  }
  return FindIgnoringCase(path, found);
}

uint8_t* ReadDiskFile(const char* name, uint32_t* size) {
  *size = 0;
  std::string path;
  if (!FindDiskFile(name, &path)) return nullptr;
  int64_t length = 0;
  const int fd = OpenRegularFd(path.c_str(), &length);
  if (fd < 0) return nullptr;
  uint8_t* buf = nullptr;
  // The extra byte holds the closing zero. For a length of 2 GB or more buf stays null, and the
  // code below takes the failure path.
  if (length >= 0 && length < (int64_t(1) << 31)) buf = static_cast<uint8_t*>(malloc(size_t(length) + 1));
  int64_t got = 0;
  // read may deliver less than asked, so it repeats until the length is reached. An interrupted
  // call is retried; an error or early end of file leaves got short, and the partial buffer is
  // freed.
  while (buf && got < length) {
    const ssize_t n = read(fd, buf + got, size_t(length - got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += n;
  }
  close(fd);
  if (!buf || got != length) {
    free(buf);
    return nullptr;
  }
  // An empty file also gets here, with a one-byte buffer and size 0, so callers must tell failure
  // by the null pointer, not by the size.
  buf[length] = 0;
  *size = uint32_t(length);
  return buf;
}
