/*
 * Packs entries as they are added and lays them out as one archive in memory before anything is
 * written to disk. Adding keeps only the packed bytes with the name, decoded size and filter id,
 * so Build merely places blocks and can be run repeatedly. The layout is a 12-byte header, the
 * entry blocks, the packed directory and an optional 8-byte trailer. Offsets count from the
 * header, so they stay the same when the archive is appended to another file.
 */
#include "tools/archivewriter/ArchiveWriter.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "archive/GRZResourceFilter.h"

namespace {

// Lowest byte first on any machine: 0x20001 becomes 01 00 02 00.
void PutU32(std::vector<uint8_t>* v, uint32_t x) {
  for (int i = 0; i < 4; ++i) v->push_back(uint8_t(x >> (8 * i)));
}

// The filter hands back a buffer of its own making, which is copied into out and then released
// with free. Lengths are 32-bit in Encode, hence the size check.
bool RunEncode(GRZResourceFilter* f, const std::vector<uint8_t>& in, std::vector<uint8_t>* out) {
  if (in.size() > UINT32_MAX) return false;
  uint8_t* buf = nullptr;
  uint32_t n = 0;
  if (!f->Encode(in.data(), &buf, uint32_t(in.size()), &n)) return false;
  out->assign(buf, buf + n);
  free(buf);
  return true;
}

bool ReadWhole(const std::string& path, std::vector<uint8_t>* out, std::string* error) {
  FILE* fp = fopen(path.c_str(), "rb");
  if (!fp) {
    if (error) *error = path + ": " + strerror(errno);
    return false;
  }
  out->clear();
  uint8_t chunk[65536];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, fp)) > 0) out->insert(out->end(), chunk, chunk + n);
  // fread returns 0 both at the end and on an error, so only ferror, asked before the file is
  // closed, tells them apart.
  const bool ok = !ferror(fp);
  fclose(fp);
  if (!ok && error) *error = path + ": read error";
  return ok;
}

bool WriteWhole(const std::string& path, const std::vector<uint8_t>& a, const std::vector<uint8_t>& b,
                std::string* error) {
  FILE* fp = fopen(path.c_str(), "wb");
  bool ok = fp != nullptr;
  for (const std::vector<uint8_t>* part : {&a, &b})
    if (ok && !part->empty()) ok = fwrite(part->data(), 1, part->size(), fp) == part->size();
  // Closing flushes the last buffered bytes, so a full disk may show only here.
  if (fp && fclose(fp) != 0) ok = false;
  if (!ok && error) *error = path + ": cannot write";
  return ok;
}

}  // namespace

bool GRZEncodeBlock(const std::vector<uint8_t>& data, uint32_t filterId, std::vector<uint8_t>* packed) {
  if (filterId & 0xFF000000u) return false;
  GRZResourceFilter* mainFilter = GRZFindFilter(filterId & 0xFFFFu);
  if (!mainFilter) mainFilter = GRZFindFilter(filterId & 0xFFu);
  if (!mainFilter) return false;
  std::vector<uint8_t> staged = data;
  // The delta filter is looked up with its bits in place: 0x20001 asks for 0x20000, then packs the
  // result with filter 1.
  if (filterId & 0xFF0000u) {
    GRZResourceFilter* delta = GRZFindFilter(filterId & 0xFF0000u);
    if (!delta || !RunEncode(delta, data, &staged)) return false;
  }
  return RunEncode(mainFilter, staged, packed);
}

bool ArchiveWriter::AddEntry(const std::string& name, const std::vector<uint8_t>& data, uint32_t filterId) {
  // The directory stores the name length in two bytes and the decoded size in four.
  if (name.size() > 0xFFFF || data.size() > UINT32_MAX) return false;
  Entry e{name, uint32_t(data.size()), filterId, {}};
  if (!GRZEncodeBlock(data, filterId, &e.packed)) return false;
  entries_.push_back(std::move(e));
  return true;
}

bool ArchiveWriter::AddFile(const std::string& path, const std::string& name, uint32_t filterId) {
  std::vector<uint8_t> data;
  return ReadWhole(path, &data, nullptr) && AddEntry(name, data, filterId);
}

bool ArchiveWriter::Build(bool trailer, std::vector<uint8_t>* out) const {
  // The eight zero bytes are filled in at the end, once the directory's offset and unpacked size
  // are known.
  std::vector<uint8_t> a = {'G', 'R', 'Z', '3', 0, 0, 0, 0, 0, 0, 0, 0};
  std::vector<uint8_t> dir;
  for (const Entry& e : entries_) {
    // The offset points at the block's packed size, not its data. With 5 packed bytes in the first
    // entry, the offsets are 12 and then 12 + 4 + 5 = 21.
    const uint64_t offset = a.size();
    PutU32(&a, uint32_t(e.packed.size()));
    a.insert(a.end(), e.packed.begin(), e.packed.end());
    if (a.size() >= (uint64_t(1) << 31)) return false;
    PutU32(&dir, e.size);
    PutU32(&dir, uint32_t(offset));
    PutU32(&dir, e.filterId);
    dir.push_back(uint8_t(e.name.size()));
    dir.push_back(uint8_t(e.name.size() >> 8));
    dir.insert(dir.end(), e.name.begin(), e.name.end());
  }
  std::vector<uint8_t> packedDir;
  if (dir.size() >= (uint64_t(1) << 31) || !GRZEncodeBlock(dir, dirFilterId_, &packedDir)) return false;
  const uint32_t dirOffset = uint32_t(a.size());
  PutU32(&a, dirFilterId_);
  PutU32(&a, uint32_t(packedDir.size()));
  a.insert(a.end(), packedDir.begin(), packedDir.end());
  if (trailer) {
    // The size is taken before these four bytes are added, so 8 covers the whole trailer: 100
    // bytes so far store 108. Counting that back from the end of a file finds the header, whatever
    // comes before it.
    PutU32(&a, uint32_t(a.size() + 8));
    a.insert(a.end(), {'3', 'G', 'R', 'Z'});
  }
  if (a.size() >= (uint64_t(1) << 31)) return false;
  for (int i = 0; i < 4; ++i) {
    a[4 + i] = uint8_t(dirOffset >> (8 * i));
    a[8 + i] = uint8_t(uint32_t(dir.size()) >> (8 * i));
  }
  *out = std::move(a);
  return true;
}

bool ArchiveWriter::WriteFile(const std::string& path, bool trailer, std::string* error) const {
  std::vector<uint8_t> bytes;
  if (!Build(trailer, &bytes)) {
    if (error) *error = "the archive cannot be packed (2 GB or more, or a directory filter that cannot pack)";
    return false;
  }
  return WriteWhole(path, bytes, {}, error);
}

bool ArchiveWriter::AppendToCopy(const std::string& exePath, const std::string& outPath, std::string* error) const {
  std::vector<uint8_t> exe, bytes;
  if (!ReadWhole(exePath, &exe, error)) return false;
  if (!Build(true, &bytes)) {
    if (error) *error = "the archive cannot be packed (2 GB or more, or a directory filter that cannot pack)";
    return false;
  }
  if (!WriteWhole(outPath, exe, bytes, error)) return false;
  // The new file gets default permissions, so a copied program needs its execute bits back. The
  // mask drops the file type bits from st_mode.
  struct stat st;
  if (stat(exePath.c_str(), &st) == 0) chmod(outPath.c_str(), st.st_mode & 07777);
  return true;
}
