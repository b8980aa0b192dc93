// Helpers shared by the archive tests: a scratch directory that is removed afterwards, and
// whole-file writes and reads of byte vectors.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

inline Bytes BytesOf(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

inline void WriteBytes(const std::string& path, const Bytes& bytes) {
  FILE* fp = fopen(path.c_str(), "wb");
  ASSERT_NE(fp, nullptr) << path;
  if (!bytes.empty()) {
    ASSERT_EQ(fwrite(bytes.data(), 1, bytes.size(), fp), bytes.size());
  }
  fclose(fp);
}

inline uint32_t LoadU32(const Bytes& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

inline void StoreU32(Bytes* b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*b)[at + i] = uint8_t(v >> (8 * i));
}

// Pseudo-random bytes with a fixed seed, so failures repeat.
inline Bytes NoiseBytes(size_t n, uint32_t seed) {
  Bytes b(n);
  uint32_t s = seed * 2654435761u + 1;
  for (auto& x : b) {
    s = s * 1664525u + 1013904223u;
    x = uint8_t(s >> 24);
  }
  return b;
}

// A fresh directory under the system's temporary directory; the test runs with it as the
// current directory, and both are restored and removed at the end.
class ScratchDir : public ::testing::Test {
protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "archive-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    std::filesystem::current_path(old_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  std::filesystem::path dir_, old_;
};
