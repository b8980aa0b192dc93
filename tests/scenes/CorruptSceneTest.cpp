// Bad scene files end in the loader's message box and exit code 0, never a crash, a hang or a
// read outside the file: truncation at every offset, counts past the payload, unknown chunk
// types, load-time references to nothing or to the wrong class, sub-scenes that load
// themselves, and frame-list names that are no regular file.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "SceneTestSupport.h"

namespace {

using namespace scenewriter;
using scenetest::LoadInChild;
using scenetest::ScratchDir;

const char kLoaded[] = "";  // exit code 98, no message

// An empty message asks for a finished load, which is exit code 98; other messages ask for exit
// code 0 and the text in the child's stderr. As the two codes differ, a bad file that loads
// without complaint cannot pass for a reported one. The text is searched as a substring, so a
// caller may give just the start of the message.
void ExpectOutcome(const ChildResult& r, const std::string& message, const std::string& what) {
  if (message.empty()) {
    EXPECT_EQ(r.exitCode, 98) << what << "\n" << r.stderrText;
    return;
  }
  EXPECT_EQ(r.exitCode, 0) << what << "\n" << r.stderrText;
  EXPECT_NE(r.stderrText.find("Error: " + message), std::string::npos)
      << what << "\n" << r.stderrText;
}

// A small file of most chunk kinds, every one of them read to its last field.
SceneWriter SmallScene() {
  SceneWriter w;
  NodeRecord n;
  n.name = "n";
  n.properties = "a=1";
  w.Group(3, 0, n);
  VertexBufferRecord vb;
  vb.flags = 17;
  vb.vertexCount = 1;
  vb.positions = {{1, 2, 3}, {4, 5, 6}};
  w.VertexBuffer(1, 1, vb);
  w.IndexBuffer(1, 2, {0, 0, 0});
  // The mesh follows its owner and both buffers, so a file cut after the mesh or a later chunk
  // still holds what the mesh names. The truncation test relies on this when it expects a cut at a
  // chunk boundary to load.
  MeshRecord m;
  m.owner = 0;
  m.vertexBuffer = 1;
  m.indexBuffer = 2;
  m.subMeshes = {{0, kNone, 0, 3}};
  w.Mesh(1, 3, m);
  CameraRecord c;
  c.switchTimes = {5};
  w.Camera(4, 4, c);
  PRSTrackRecord t;
  t.keys.resize(2);
  t.keys[1].delta = 300;
  w.PRSTrack(2, t);
  FloatTrackRecord f;
  f.field = "VISTRACK";
  f.keys = {{1, 0}};
  w.FloatTrack(2, f);
  // The first number is the id of the object to animate, here vertex buffer 1.
  w.VertexAnim(1, {1, 0, 1, 2, 3});
  SpriteRecord s;
  w.Sprite(2, 5, s);
  return w;
}

TEST(CorruptScene, TruncatedAtEveryOffset) {
  ScratchDir dir;
  const SceneWriter w = SmallScene();
  const std::vector<uint8_t>& full = w.Bytes();
  // The uncut file has to load first; otherwise the failures below could come from the scene
  // itself and not from the cut.
  ExpectOutcome(LoadInChild(full, dir / "whole.vxm"), kLoaded, "whole file");
  const std::string path = dir / "cut.vxm";
  const std::vector<size_t>& starts = w.ChunkOffsets();
  for (size_t cut = 0; cut < full.size(); ++cut) {
    const std::vector<uint8_t> bytes(full.begin(), full.begin() + long(cut));
    const bool boundary = std::find(starts.begin(), starts.end(), cut) != starts.end();
    // Cut at a chunk boundary: the chunks before it load. Anywhere else: corrupt.
    ExpectOutcome(LoadInChild(bytes, path),
                  boundary ? std::string() : "Corrupt chunk in file " + path + "!",
                  "cut at " + std::to_string(cut));
  }
}

// Each case writes a well-formed file and then overwrites one u32 of its last chunk, so the
// patched number is what makes the file corrupt.
TEST(CorruptScene, CountsAndSizesPastThePayload) {
  ScratchDir dir;
  const std::string path = dir / "bad.vxm";
  const std::string corrupt = "Corrupt chunk in file " + path + "!";
  struct Case {
    const char* what;
    std::function<void(SceneWriter*)> write;
    size_t payloadOffset;  // of the u32 to patch, from the last chunk's payload start
    uint32_t value;
  };
  // The sum is 50, which puts the camera's switch count, 12 bytes further on, at payload offset
  // 62.
  const size_t nodeSize = 4 + 2 + 40 + 2 + 2;  // unnamed, no properties, version 1
  // An offset of size_t(-4) relies on unsigned wrap-around: added to the payload start it gives
  // the address 4 bytes before it, which is the size field at the end of the 12-byte chunk header.
  const Case cases[] = {
      {"chunk size", [](SceneWriter* w) { w->Ambient(0); }, size_t(-4), 5},
      {"chunk size at 2^32-1", [](SceneWriter* w) { w->Ambient(0); }, size_t(-4), 0xFFFFFFFFu},
      {"vertex count",
       [](SceneWriter* w) {
         VertexBufferRecord r;
         r.vertexCount = 1;
         r.positions = {{0, 0, 0}};
         w->VertexBuffer(1, 0, r);
       },
       10, 2},
      {"vertex count times frames overflows",
       [](SceneWriter* w) {
         // Two frames of 0x80000000 vertices make 2^32, which is 0 in 32 bits. A size check done
         // in 32-bit arithmetic would let this count through.
         VertexBufferRecord r;
         r.vertexCount = 1;
         r.positions = {{0, 0, 0}, {0, 0, 0}};
         w->VertexBuffer(1, 0, r);
       },
       10, 0x80000000u},
      {"frame count", [](SceneWriter* w) { w->VertexBuffer(1, 0, {0, 1, {{0, 0, 0}}, {}, {}, {}, {}}); },
       0, 0xFFFFFFFFu},
      {"frame count 0", [](SceneWriter* w) { w->VertexBuffer(1, 0, {0, 0, {{}}, {}, {}, {}, {}}); },
       0, 0},
      {"index count", [](SceneWriter* w) { w->IndexBuffer(1, 0, {1, 2, 3}); }, 0, 4},
      {"index count huge", [](SceneWriter* w) { w->IndexBuffer(1, 0, {}); }, 0, 0x40000000u},
      {"switch count",
       [](SceneWriter* w) {
         CameraRecord c;
         c.switchTimes = {1};
         w->Camera(2, 0, c);
       },
       nodeSize + 12, 2},
      {"PRS key count",
       [](SceneWriter* w) {
         // The track needs a node to act on. Without one the load ends in the invalid-reference
         // message, as the next tests show, and the key count would not be what is tested.
         w->Group(1, 0, NodeRecord{});
         PRSTrackRecord t;
         t.keys.resize(1);
         w->PRSTrack(2, t);
       },
       8, 2},
      {"old PRS key count of empty keys",
       [](SceneWriter* w) {
         w->Group(1, 0, NodeRecord{});
         PRSTrackRecord t;
         t.flags = 0;
         w->PRSTrack(1, t);
       },
       24, 0xFFFFFFFFu},
      {"float key count",
       [](SceneWriter* w) {
         // The count lies behind a 4-byte id, a 2-byte string length and the 8 letters of the
         // field name, so at offset 14. A field name of another length would move it.
         w->Group(1, 0, NodeRecord{});
         FloatTrackRecord f;
         f.field = "VISTRACK";
         f.keys = {{1, 0}};
         w->FloatTrack(2, f);
       },
       4 + 2 + 8, 2},
      {"old float key count",
       [](SceneWriter* w) {
         // The count 0x40000000 times a key size that is a multiple of 4 bytes is a multiple of
         // 2^32, so a 32-bit product would be 0 and seem to fit.
         w->Group(1, 0, NodeRecord{});
         FloatTrackRecord f;
         f.field = "VISTRACK";
         w->FloatTrack(1, f);
       },
       4 + 2 + 8 + 16, 0x40000000u},
      {"sub-mesh count",
       [](SceneWriter* w) {
         MeshRecord m;
         m.subMeshes.resize(1);
         w->Mesh(1, 0, m);
       },
       4 + 2 + 8, 2},  // the u16 count (and the record's first two bytes)
      {"string length",
       [](SceneWriter* w) {
         // The patch covers four bytes: the u16 length, which goes from 2 to 65535, and the two
         // letters after it, which become zero. The string then runs far past the payload.
         NodeRecord n;
         n.name = "ab";
         w->Group(1, 0, n);
       },
       4, 0x0000FFFFu},
      {"particle count past one vertex buffer",
       [](SceneWriter* w) {
         w->Group(1, 0, NodeRecord{});
         w->SpriteCloud(1, 1, SpriteCloudRecord{});
       },
       16, 0x10000000u},
  };
  for (const Case& c : cases) {
    SceneWriter w;
    c.write(&w);
    std::vector<uint8_t> bytes = w.Bytes();
    // The target must be the last chunk a case writes, because the patch is placed from the last
    // chunk offset. The 12 bytes skipped are the chunk header.
    const size_t start = w.ChunkOffsets().back() + 12;
    PatchU32(&bytes, start + c.payloadOffset, c.value);
    ExpectOutcome(LoadInChild(bytes, path), corrupt, c.what);
  }
}

TEST(CorruptScene, EmptyBuffersAreLegal) {
  // Buffers of no vertex (with any number of frames) and of fewer than three indices load;
  // the mesh that names them draws nothing.
  ScratchDir dir;
  // With no vertices the frames take up no bytes, so even 0xFFFFFFFF of them fit the payload. Zero
  // frames are left out here, since the test above expects them to be corrupt.
  for (uint32_t frames : {1u, 2u, 0xFFFFFFFFu}) {
    for (std::vector<uint32_t> indices : {std::vector<uint32_t>{}, {0}, {0, 0}}) {
      SceneWriter w;
      NodeRecord n;
      n.mesh = 2;
      w.Group(3, 0, n);
      w.IndexBuffer(1, 3, indices);
      MeshRecord m;
      m.vertexBuffer = 1;
      m.indexBuffer = 3;
      m.subMeshes = {{0, kNone, 0, uint32_t(indices.size())}};
      w.Mesh(1, 2, m);
      // The vertex buffer comes last so that the patch below finds its frame count at the start of
      // the last payload. The mesh therefore names a buffer that appears later in the file, which
      // is legal, unlike a track written before its node.
      w.VertexBuffer(1, 1, {0, 0, {{}}, {}, {}, {}, {}});
      std::vector<uint8_t> bytes = w.Bytes();
      PatchU32(&bytes, w.ChunkOffsets().back() + 12, frames);
      ExpectOutcome(LoadInChild(bytes, dir / "empty.vxm"), kLoaded,
                    std::to_string(frames) + " frames, " + std::to_string(indices.size()) +
                        " indices");
    }
  }
}

TEST(CorruptScene, UnknownTypesAndInvalidReferences) {
  ScratchDir dir;
  const std::string path = dir / "bad.vxm";
  const std::string invalid = "Invalid object reference in file " + path + "!";
  struct Case {
    const char* what;
    std::function<void(SceneWriter*)> write;
    std::string message;
  };
  auto material = [](SceneWriter* w) { w->Material(1, 0, MaterialRecord{}); };
  const Case cases[] = {
      {"type 0", [](SceneWriter* w) { w->Raw(0, 1, 0, {}); }, "Unknown chunk in file!"},
      {"type 15", [](SceneWriter* w) { w->Raw(15, 1, 0, {1, 2}); }, "Unknown chunk in file!"},
      {"type 65535", [](SceneWriter* w) { w->Raw(0xFFFF, 1, 0, {}); }, "Unknown chunk in file!"},
      {"PRS track of nothing", [](SceneWriter* w) { w->PRSTrack(2, PRSTrackRecord{}); }, invalid},
      {"PRS track of a material",
       [&](SceneWriter* w) {
         material(w);
         w->PRSTrack(2, PRSTrackRecord{});
       },
       invalid},
      {"PRS track of a later node",
       [](SceneWriter* w) {
         // Same chunks as a valid file but in the wrong order: a track's target is looked up when
         // the track is read, so the node must come before it.
         w->PRSTrack(2, PRSTrackRecord{});
         w->Group(1, 0, NodeRecord{});
       },
       invalid},
      {"float track of an index buffer",
       [](SceneWriter* w) {
         w->IndexBuffer(1, 0, {});
         FloatTrackRecord f;
         f.field = "x";
         w->FloatTrack(2, f);
       },
       invalid},
      {"float track of a material's unknown field",
       [&](SceneWriter* w) {
         // The material is found, so this is no invalid reference; the field name is what gets
         // refused, with a message of its own.
         material(w);
         FloatTrackRecord f;
         f.field = "Opacity";
         w->FloatTrack(2, f);
       },
       "Material: Invalid control field!"},
      {"vertex animation of a node",
       [](SceneWriter* w) {
         w->Group(1, 0, NodeRecord{});
         w->VertexAnim(1, {0, 0, 0, 0, 0});
       },
       invalid},
      {"vertex animation of nothing", [](SceneWriter* w) { w->VertexAnim(1, {7, 0, 0, 0, 0}); },
       invalid},
      {"sprite on a material",
       [&](SceneWriter* w) {
         material(w);
         w->Sprite(1, 1, SpriteRecord{});
       },
       invalid},
      {"sprite cloud on nothing", [](SceneWriter* w) { w->SpriteCloud(1, 1, SpriteCloudRecord{}); },
       invalid},
      {"mesh of no owner: warning names nothing",
       [](SceneWriter* w) {
         // No object has id 9, so the warning has no name to print, which is why the expected text
         // has two spaces after "of".
         MeshRecord m;
         m.owner = 9;
         m.subMeshes.resize(1);
         w->Mesh(1, 0, m);
       },
       "One of the submeshes of  has 0 vertices"},
  };
  for (const Case& c : cases) {
    SceneWriter w;
    c.write(&w);
    const ChildResult r = LoadInChild(w.Bytes(), path);
    // This message is a warning under another title, and loading goes on to exit code 98.
    // ExpectOutcome would demand code 0 for it, so it is checked here.
    if (c.message.rfind("One of", 0) == 0) {
      EXPECT_EQ(r.exitCode, 98) << c.what;
      EXPECT_NE(r.stderrText.find("Teh errorz!: " + c.message), std::string::npos) << r.stderrText;
      continue;
    }
    ExpectOutcome(r, c.message, c.what);
  }
}

TEST(CorruptScene, SubScenesThatLoadThemselvesOrNothing) {
  ScratchDir dir;
  auto loaderNode = [](const std::string& props) {
    NodeRecord n;
    n.properties = props;
    return n;
  };
  {  // directly
    SceneWriter w;
    w.Group(1, 0, loaderNode("loader\nfilename=" + (dir / "self.vxm")));
    ExpectOutcome(LoadInChild(w.Bytes(), dir / "self.vxm"),
                  "Sub-scene loads itself: " + (dir / "self.vxm"), "self");
  }
  {  // through another file
    SceneWriter a, b;
    a.Group(1, 0, loaderNode("loader\nfilename=" + (dir / "b.vxm")));
    b.Group(1, 0, loaderNode("loader\nfilename=" + (dir / "a.vxm")));
    // File b must be on disk before the child starts. The child loads a, which loads b, which
    // names a again, so the message names a.
    ASSERT_TRUE(b.Save(dir / "b.vxm"));
    ExpectOutcome(LoadInChild(a.Bytes(), dir / "a.vxm"),
                  "Sub-scene loads itself: " + (dir / "a.vxm"), "a-b-a");
  }
  {  // a chain deeper than the nesting limit, every file different
    // No file repeats, so comparing names cannot stop this chain; the nesting limit has to. The
    // last file names one that is never written, so the chain is finite even if the limit fails.
    const int depth = SceneLoader::kMaxNesting + 2;
    for (int i = 1; i <= depth; ++i) {
      SceneWriter w;
      w.Group(1, 0, loaderNode("loader\nfilename=" + (dir / ("d" + std::to_string(i + 1)))));
      ASSERT_TRUE(w.Save(dir / ("d" + std::to_string(i))));
    }
    SceneWriter top;
    top.Group(1, 0, loaderNode("loader\nfilename=" + (dir / "d1")));
    const ChildResult r = LoadInChild(top.Bytes(), dir / "d0");
    // The name d33 is fixed while the depth follows kMaxNesting, so a change of that limit needs a
    // change here too.
    ExpectOutcome(r, "Sub-scene loads itself: " + (dir / "d33"), "deep chain");
  }
  {  // loader without filename: the empty name cannot be opened
    SceneWriter w;
    w.Group(1, 0, loaderNode("loader"));
    // The newline in the expected text directly follows the colon and space, which pins the name
    // as empty; without it the search would match every file name.
    ExpectOutcome(LoadInChild(w.Bytes(), dir / "nofile.vxm"), "Couldn't open file: \n", "no name");
  }
  {  // a missing top-level file
    const ChildResult r = RunFatalPath([&] {
      SceneGraph scene(nullptr);
      (new VXMSceneLoader(scene.NextId(), &scene))->LoadScene((dir / "missing.vxm").c_str());
    });
    ExpectOutcome(r, "Couldn't open file: " + (dir / "missing.vxm"), "missing");
  }
}

TEST(CorruptScene, FrameListsThatAreNoRegularFile) {
  // A FIFO named like the frame list must neither block nor count as a frame list: the
  // texture loads as a plain texture (here: its own load failure, since no image exists).
  ScratchDir dir;
  // Opening a FIFO for reading blocks until a writer appears, and none ever does here, so a loader
  // that simply opened t.seq would hang.
  ASSERT_EQ(mkfifo((dir / "t.seq").c_str(), 0600), 0);
  // "ab" is too short for a frame-list name.
  for (const std::string& name : {dir / "t.tga", std::string("ab")}) {
    SceneWriter w;
    w.Texture(1, 0, name);
    const ChildResult r = RunFatalPath([&] {
      IDirect3DDevice9* device = nullptr;
      // Code 97 keeps a failed device apart from a finished load (98) and from the message box
      // (0).
      if (CreateOffscreenDevice9(16, 16, &device) < 0) std::_Exit(97);
      SceneGraph scene(device);
      VXMSceneLoader* l = new VXMSceneLoader(scene.NextId(), &scene);
      l->Load(w.Bytes().data(), uint32_t(w.Bytes().size()), -1, 0, 1, true);
      std::_Exit(98);
    });
    EXPECT_EQ(r.exitCode, 0) << r.stderrText;
    EXPECT_NE(r.stderrText.find("Error: Texture load failed: " + name + "\n"), std::string::npos)
        << r.stderrText;
  }
}

}  // namespace

namespace {

// A frame list whose size, as the file system reports it, is more than it holds: a kernel
// attribute file stands in for one that shrinks while it is read.
TEST(CorruptScene, FrameListShorterThanItsSize) {
  const char* shrinking = "/sys/devices/system/cpu/online";
  struct stat st;
  // Such files usually report a whole page, for instance 4096 bytes, but hold a few characters
  // such as "0-7". The test is skipped where the file is absent or its reported size is too small
  // to exceed its contents clearly.
  if (stat(shrinking, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 64)
    GTEST_SKIP() << "no kernel attribute file to stand in";
  ScratchDir dir;
  // The link gives the attribute file the name looked up for t.tga, so the loader takes it for
  // that texture's frame list.
  ASSERT_EQ(symlink(shrinking, (dir / "t.seq").c_str()), 0);
  SceneWriter w;
  w.Texture(1, 0, dir / "t.tga");
  ExpectOutcome(LoadInChild(w.Bytes(), dir / "s.vxm"), "Error reading sequence file to memory!",
                "short frame list");
}

}  // namespace
