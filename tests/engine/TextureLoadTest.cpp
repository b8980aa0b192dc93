// Texture files through the state cache: loaded from the resource streams and decoded by
// D3DX, once per name, compressed on request, and the fatal message for a file that cannot be
// loaded.
#include <gtest/gtest.h>
#include <unistd.h>

#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "EngineTestSupport.h"
#include "ImageWriter.h"
#include "tools/archivewriter/ArchiveWriter.h"
#include "archive/GRZArchive.h"
#include "engine/StateCache.h"

namespace {

// Gives each test a device and a current directory holding two good images and one that is no
// image, so that the bare names passed to LoadTexture resolve there.
class TextureLoadTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    // The process id keeps test processes that run at the same time out of each other's files.
    dir = std::filesystem::temp_directory_path() / ("engine_tex_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    old = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    imagewriter::Pixels p(8, 4, 4);
    // The cast keeps the low byte, so the pattern wraps: index 36 gives 252 and index 37 gives
    // 259, stored as 3.
    for (size_t i = 0; i < p.data.size(); ++i) p.data[i] = static_cast<uint8_t>(i * 7);
    for (const char* name : {"wall.png", "floor.png"}) {
      const std::vector<uint8_t> png = imagewriter::WritePng(p);
      std::ofstream(name, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), png.size());
    }
    std::ofstream("broken.png", std::ios::binary) << "not an image";
  }
  void TearDown() override {
    // Leaves the directory before deleting it, so the process is not left with a current directory
    // that is gone.
    std::filesystem::current_path(old);
    std::filesystem::remove_all(dir);
    DeviceTest::TearDown();
  }
  std::filesystem::path dir, old;
};

TEST_F(TextureLoadTest, FilesDecodeOnceWithAFullMipChain) {
  StateCache* cache = scene->stateCache;
  IDirect3DTexture9* plain = cache->LoadTexture("wall.png", false);
  ASSERT_NE(plain, nullptr);
  // The compress flag counts only on the first load; this request gets the uncompressed texture
  // already cached.
  EXPECT_EQ(cache->LoadTexture("wall.png", true), plain);
  EXPECT_EQ(plain->GetLevelCount(), 4u);  // 8x4, 4x2, 2x1, 1x1
  D3DSURFACE_DESC desc;
  plain->GetLevelDesc(0, &desc);
  EXPECT_EQ(desc.Width, 8u);
  EXPECT_EQ(desc.Height, 4u);
  EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);
  // Has the same pixels as wall.png but another name, so it is a fresh load on which the flag
  // takes effect.
  IDirect3DTexture9* packed = cache->LoadTexture("floor.png", true);
  packed->GetLevelDesc(0, &desc);
  EXPECT_EQ(desc.Format, D3DFMT_DXT5);
  EXPECT_EQ(cache->CachedTextureCount(), 2u);
}

TEST_F(TextureLoadTest, UnloadableFilesAreFatalWithTheirName) {
  // In this style the child runs the test binary anew up to the death statement, instead of
  // carrying on from a bare fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // 304 characters in all, to show that the message carries a long name uncut.
  const std::string longName = std::string(300, 'x') + ".png";
  for (const std::string& name : {std::string("missing.png"), std::string("broken.png"), longName}) {
    EXPECT_EXIT(
        {
          MessageBoxTestMode(true);
          scene->stateCache->LoadTexture(name, false);
        },
        ::testing::ExitedWithCode(0), "Error: Texture load failed: " + name);
  }
}

// A loose file wins over the archive entry of the same name; an archive-only name loads from
// the archive.
TEST_F(TextureLoadTest, DiskComesBeforeTheArchive) {
  // 2 x 2 against the 8 x 4 file on disk, so the width alone tells which source was used.
  imagewriter::Pixels small(2, 2, 4);
  const std::vector<uint8_t> png = imagewriter::WritePng(small);
  ArchiveWriter writer;
  ASSERT_TRUE(writer.AddEntry("wall.png", png, 0));
  ASSERT_TRUE(writer.AddEntry("only.png", png, 0));
  std::string error;
  ASSERT_TRUE(writer.WriteFile("textures.grz", false, &error)) << error;
  // The global archive is swapped for this test's own and put back at the end, after both loads
  // have read from it.
  GRZArchive* saved = g_archive;
  g_archive = new GRZArchive();
  ASSERT_NE(g_archive->Open("textures.grz"), 0);
  D3DSURFACE_DESC desc;
  scene->stateCache->LoadTexture("wall.png", false)->GetLevelDesc(0, &desc);
  EXPECT_EQ(desc.Width, 8u);  // the disk file
  scene->stateCache->LoadTexture("only.png", false)->GetLevelDesc(0, &desc);
  EXPECT_EQ(desc.Width, 2u);
  delete g_archive;
  g_archive = saved;
}

}  // namespace
