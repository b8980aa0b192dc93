// The archive writer: packs named entries, each through the filter chain of its own filter
// id, into the archive format that GRZArchive mounts. It writes stand-alone archives (with
// or without the trailer) and appends an archive to a copy of another file, such as the
// player's executable. Used by tests to build fixtures and by the sample show's recipe.
//
// It does not check entry names (they are stored byte for byte) and does not read archives.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Packs data through the chain that filterId names, the inverse of GRZDecodeBlock: the delta
// stage (bits 16-23) runs first, then the main filter (bits 0-15, or bits 0-7 when no
// filter has bits 0-15). False when the id names a pre-stage (bits 24-31), a filter that is
// not registered, or the packing fails.
bool GRZEncodeBlock(const std::vector<uint8_t>& data, uint32_t filterId, std::vector<uint8_t>* packed);

class ArchiveWriter {
public:
  // Adds an entry, packed by filterId's chain. An entry of an existing name is added again
  // (the reader serves the last record of a name). False when the chain cannot pack it.
  bool AddEntry(const std::string& name, const std::vector<uint8_t>& data, uint32_t filterId);

  // Adds an entry whose packed bytes are given as they are to be stored, under any filter
  // id and decoded size, so that tests can build entries that do not decode.
  void AddPackedEntry(const std::string& name, uint32_t size, uint32_t filterId, const std::vector<uint8_t>& packed) {
    entries_.push_back(Entry{name, size, filterId, packed});
  }

  // Adds the disk file at path under name. False when it cannot be read or packed.
  bool AddFile(const std::string& path, const std::string& name, uint32_t filterId);

  // The filter id of the directory block (default 1, zlib).
  void SetDirectoryFilter(uint32_t filterId) { dirFilterId_ = filterId; }

  // The archive's bytes as they appear from its header on. With trailer the last 8 bytes
  // are the trailer, so the bytes can also be appended to another file. False when the
  // directory cannot be packed or the archive would reach 2 GB.
  bool Build(bool trailer, std::vector<uint8_t>* out) const;

  // Writes a stand-alone archive to path. False on any write failure (with *error set).
  bool WriteFile(const std::string& path, bool trailer, std::string* error) const;

  // Writes a copy of the file at exePath to outPath with the archive (and its trailer)
  // appended, keeping the copy's permission bits. False on any failure (with *error set).
  bool AppendToCopy(const std::string& exePath, const std::string& outPath, std::string* error) const;

private:
  struct Entry {
    std::string name;
    uint32_t size;
    uint32_t filterId;
    std::vector<uint8_t> packed;
  };
  std::vector<Entry> entries_;
  uint32_t dirFilterId_ = 1;
};
