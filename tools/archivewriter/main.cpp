// archivewriter: packs files into a data archive, or appends one to a copy of a program.
//
//   archivewriter -o OUT [-e PROGRAM] [-t] [-d ID] [-f ID] FILE[=NAME]...
//
//   -o OUT      the file to write
//   -e PROGRAM  write a copy of PROGRAM with the archive (and its trailer) appended
//   -t          give a stand-alone archive the trailer too
//   -d ID       filter id of the directory (default 1, zlib)
//   -f ID       filter id of the files that follow (default 1); decimal or 0x hexadecimal,
//               e.g. 0 stored, 1 zlib, 0x10000/0x20000/0x30000 delta 8/16/32, 0x20001 both
//   FILE=NAME   pack the disk file FILE under the entry name NAME (default: FILE as given)
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/crt/TextNumber.h"
#include "tools/archivewriter/ArchiveWriter.h"

namespace {

int Usage() {
  fprintf(stderr,
          "usage: archivewriter -o OUT [-e PROGRAM] [-t] [-d ID] [-f ID] FILE[=NAME]...\n"
          "  -o OUT      the file to write\n"
          "  -e PROGRAM  write a copy of PROGRAM with the archive appended\n"
          "  -t          give a stand-alone archive the trailer too\n"
          "  -d ID       filter id of the directory (default 1)\n"
          "  -f ID       filter id of the files that follow (default 1)\n");
  return 2;
}

bool ParseId(std::string_view text, uint32_t* id) {
  if (text.empty()) return false;
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  for (size_t i = hex ? 2 : 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool digit = c >= '0' && c <= '9';
    const bool hexLetter = (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!digit && !(hex && hexLetter)) return false;
  }
  *id = hex ? TextToHex(text) : uint32_t(TextToInt(text));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  ArchiveWriter writer;
  std::string out, program;
  bool trailer = false;
  uint32_t filterId = 1;
  int files = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool takesValue = arg == "-o" || arg == "-e" || arg == "-d" || arg == "-f";
    if (takesValue && i + 1 >= argc) return Usage();
    if (arg == "-o") {
      out = argv[++i];
    } else if (arg == "-e") {
      program = argv[++i];
    } else if (arg == "-t") {
      trailer = true;
    } else if (arg == "-d" || arg == "-f") {
      uint32_t id = 0;
      if (!ParseId(argv[++i], &id)) {
        fprintf(stderr, "archivewriter: bad filter id '%s'\n", argv[i]);
        return 2;
      }
      if (arg == "-d") writer.SetDirectoryFilter(id);
      else filterId = id;
    } else if (!arg.empty() && arg[0] == '-') {
      return Usage();
    } else {
      const size_t eq = arg.find('=');
      const std::string path = arg.substr(0, eq);
      const std::string name = eq == std::string::npos ? arg : arg.substr(eq + 1);
      if (!writer.AddFile(path, name, filterId)) {
        fprintf(stderr, "archivewriter: cannot pack %s with filter id 0x%x\n", path.c_str(), filterId);
        return 1;
      }
      ++files;
    }
  }
  if (out.empty()) return Usage();
  std::string error;
  const bool ok = program.empty() ? writer.WriteFile(out, trailer, &error)
                                  : writer.AppendToCopy(program, out, &error);
  if (!ok) {
    fprintf(stderr, "archivewriter: %s\n", error.c_str());
    return 1;
  }
  printf("archivewriter: %d file(s) written to %s\n", files, out.c_str());
  return 0;
}
