/*
 * Tries up to three paths in turn and stops at the first that opens.
 */
#include "archive/ProgramArchive.h"

#include <string>

#include "archive/GRZArchive.h"

int MountProgramArchive(GRZArchive* archive, const char* programPath) {
  if (!archive || !programPath || !*programPath) return 0;
  if (archive->Open(programPath)) return 1;
  const std::string path(programPath);
  if (path.size() >= 3) {
    // "show.exe" gives "show.grz", but a bare "show" gives "sgrz", hence the third attempt below.
    const std::string sibling = path.substr(0, path.size() - 3) + "grz";
    if (archive->Open(sibling.c_str())) return 1;
  }
  const size_t slash = path.rfind('/');
  const std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
  // Looks at the last component only, so a dot in a directory name does not count.
  const bool hasExtension = last.size() >= 4 && last[last.size() - 4] == '.';
  if (!hasExtension && archive->Open((path + ".grz").c_str())) return 1;
  return 0;
}
