// make_fuzz_seeds DIR: writes small valid inputs for the fuzz targets into DIR/<target name>/
// (scene files from the scene writer, images from the image writer, texts for the text
// readers), so that fuzzing starts from inputs that reach deep into each reader. Exit code 1 when a file cannot be written.
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ImageWriter.h"
#include "SceneWriter.h"

using namespace scenewriter;

namespace {

// Cleared by whichever write fails and never set again, so one failure decides the exit code while
// the remaining files are still written.
bool g_ok = true;

// Declared ahead because SaveBytes, defined first, passes its data on to it.
void SaveText(const std::string& path, const std::string& text);

// The string takes its length from the iterator range, so zero bytes inside an image are kept.
void SaveBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  SaveText(path, std::string(bytes.begin(), bytes.end()));
}

// Binary mode writes the "\r\n" and "\n" of the seeds as given. A file that cannot be opened
// clears g_ok and the caller carries on.
void SaveText(const std::string& path, const std::string& text) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    g_ok = false;
    return;
  }
  // An empty text passes this check, since 0 bytes written equals its size.
  if (std::fwrite(text.data(), 1, text.size(), f) != text.size()) g_ok = false;
  std::fclose(f);
}

// Fills in only what most nodes need; callers add properties or a mesh to the returned record
// before they write it.
NodeRecord Node(const std::string& name, int32_t parent = -1) {
  NodeRecord n;
  n.name = name;
  n.parent = parent;
  return n;
}

// Every chunk type, in its newest version, referring to each other as a real scene does.
// The light lights the drawn mesh, so its type reaches the device.
SceneWriter NewestScene(uint8_t lightType = 2) {
  // In the calls below the first number is the chunk's version and the second, where there is one,
  // the id by which other chunks name it: node 1 is the parent of the nodes that follow.
  SceneWriter w;
  w.Ambient(0xFF202020);
  NodeRecord root = Node("root");
  root.properties = "animations=1\na0.field=VISIBILITY\na0.keyframes=2\na0.kf0=0 1\na0.kf1=500 0\n";
  w.Group(3, 1, root);
  CameraRecord cam;
  cam.node = Node("cam", 1);
  cam.switchTimes = {0, 400};
  cam.loopLength = 800;
  cam.fog = 1;
  cam.fogColor = 0xFF336699;
  w.Camera(5, 2, cam);
  LightRecord light;
  light.node = Node("light", 1);
  light.type = lightType;
  w.Light(3, 3, light);
  VertexBufferRecord vb;
  vb.flags = 1 | 4 | 8 | 16;
  vb.vertexCount = 3;
  // Three floats for each of the 3 vertices, so 9 per set; the second set is the same triangle
  // moved to z = 1.
  vb.positions = {{0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 0, 1, 1, 0, 1, 0, 1, 1}};
  vb.normals = {0, 0, 1, 0, 0, 1, 0, 0, 1};
  vb.uv0 = {0, 0, 1, 0, 0, 1};
  vb.uv1 = {0, 0, 1, 0, 0, 1};
  vb.smoothing = {1, 1, 2};
  w.VertexBuffer(1, 4, vb);
  w.IndexBuffer(1, 5, {0, 1, 2});
  w.Texture(1, 6, "t.png");
  MaterialRecord m;
  m.opacity = 0.5f;
  // All three maps name texture 6, so one texture chunk serves three references.
  m.diffuse = 6;
  m.detail = 6;
  m.normalMap = 6;
  w.Material(3, 7, m);
  MeshRecord mesh;
  // The owner, node 8, is written only after the mesh and names mesh 9 in return, so a reader
  // meets a reference to an id it has not seen yet.
  mesh.owner = 8;
  mesh.vertexBuffer = 4;
  mesh.indexBuffer = 5;
  mesh.subMeshes = {{0, 7, 0, 3}};
  w.Mesh(1, 9, mesh);
  NodeRecord meshNode = Node("mesh", 1);
  meshNode.mesh = 9;
  w.Group(3, 8, meshNode);
  PRSTrackRecord prs;
  prs.node = 8;
  prs.keys.resize(3);
  prs.keys[1].delta = 300;
  prs.keys[1].position[0] = 2;
  prs.keys[2].delta = 300;
  prs.keys[2].rotation[0] = 1;
  // Component 3 is cleared along with setting component 0, so that this key's rotation does not
  // keep the record's default there.
  prs.keys[2].rotation[3] = 0;
  w.PRSTrack(2, prs);
  w.VertexAnim(1, {4, 0, 600, 0, 600});
  FloatTrackRecord ft;
  // Object 7 is the material above, so this track animates the opacity set there.
  ft.object = 7;
  ft.field = "OPACITY";
  ft.keys = {{0, 1.0f}, {200, 0.25f}};
  w.FloatTrack(2, ft);
  // One node carries both the sprite and the sprite cloud below.
  w.Group(3, 10, Node("spriteNode", 1));
  SpriteRecord s;
  s.node = 10;
  s.texture = 6;
  s.blendMode = 1;
  w.Sprite(2, 11, s);
  SpriteCloudRecord sc;
  sc.node = 10;
  sc.particleCount = 4;
  sc.texture = 6;
  w.SpriteCloud(2, 12, sc);
  return w;
}

// The oldest versions: old-format tracks with their end times, nodes without visibility.
SceneWriter OldestScene() {
  SceneWriter w;
  w.Group(1, 1, Node("n"));
  CameraRecord cam;
  cam.node = Node("cam");
  cam.nearClip = 0;
  w.Camera(1, 2, cam);
  LightRecord light;
  light.node = Node("light");
  w.Light(1, 3, light);
  MaterialRecord m;
  w.Material(1, 4, m);
  PRSTrackRecord prs;
  prs.node = 1;
  // These four times belong to the old track format; first and last (100 to 900) lie inside start
  // and end (0 to 1000).
  prs.start = 0;
  prs.end = 1000;
  prs.first = 100;
  prs.last = 900;
  prs.keys.resize(2);
  prs.keys[1].scale[1] = 3;
  w.PRSTrack(0, prs);
  FloatTrackRecord ft;
  ft.object = 4;
  ft.field = "OPACITY";
  ft.end = 100;
  ft.last = 50;
  ft.keys = {{0, 0.5f}};
  w.FloatTrack(1, ft);
  SpriteRecord s;
  s.node = 1;
  w.Sprite(1, 5, s);
  return w;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_fuzz_seeds DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  // The empty string comes first so that DIR itself exists before its subdirectories. The results
  // of mkdir are not looked at: a directory that is already there is fine, and one that could not
  // be made shows up when a file in it fails to open. The parent of DIR must exist.
  for (const char* t : {"", "/sceneload", "/script", "/properties", "/sequence", "/images"})
    mkdir((dir + t).c_str(), 0755);
  if (!NewestScene().Save(dir + "/sceneload/newest.vxm")) g_ok = false;
  // The same scene with light type 9 instead of 2, so the two files differ only in the light.
  if (!NewestScene(9).Save(dir + "/sceneload/unknownlight.vxm")) g_ok = false;
  if (!OldestScene().Save(dir + "/sceneload/oldest.vxm")) g_ok = false;
  SaveText(dir + "/script/show.qsx",
           "# a show\nloadscene a.vxm intro\nplayscene intro 1.5\nwait 1000\n"
           "loadimage pic.png pic\nshowimage pic 1 0 0 800 600\nsetlayeralpha 1 0.5\n"
           "include other.qsx 2000\nsetscenetime 0\nloadmusic m.mp3 tune\nplaymusic tune\n"
           "crossfade intro 500 1\nshakecamera 0.5 200\nsetgamma 0.8\nsetfogcolor 1 0 0\n"
           "stopscene\nfreescene intro\n");
  // Mixes CRLF ends, leading blanks and a tab, doubled spaces, an empty line and a last line with
  // no line end.
  SaveText(dir + "/script/crlf.qsx", "wait 10\r\n  \t playscene  X  2 \r\n#c\r\n\r\nwait 20");
  // Properties: a selector byte (the object the animations drive), then the text.
  SaveText(dir + "/properties/group",
           std::string(1, '\0') +
               "animations=2\na0.field=POSX\na0.looping=1\na0.keyframes=3\na0.kf0=0 1\n"
               "a0.kf1=100 2\na0.kf2=300 -1e3\na1.field=VISIBILITY\na1.keyframes=99\na1.kf7=5 1\n"
               "loader=vxm\n# comment\nkey = value = more\n");
  // Selector 1 makes fuzz_properties build a Material; its bits 3 and 4 are clear, which picks
  // offset 0 and scale 1.
  SaveText(dir + "/properties/material",
           std::string(1, '\1') + "animations=1\na0.field=OPACITY\na0.keyframes=2\na0.kf0=0 0\na0.kf1=1e2 1\n");
  // Selector 2 builds an AnimatedTexture, which the target gives three frames, so the key values 0
  // and 2 name its first and last.
  SaveText(dir + "/properties/texture",
           std::string(1, '\2') +
               "images=3\ni0=a.png\ni1=b.jpg\ni2=c.tga\nanimations=1\n"
               "a0.field=Active Image\na0.looping=1\na0.keyframes=2\na0.kf0=0 0\na0.kf1=90 2\n");
  SaveText(dir + "/sequence/fps", "FPS = 12.5\na.png\n# skip\nb frame.png\n\nc.png\n");
  // Here each line has its own time, once followed by a tab; the last line has a time but no name.
  SaveText(dir + "/sequence/timed", "0 a.png\n40\tb.png\n\n# c\n100 c.png\n1e3\n");
  // Images: small ones in every format and variant the writer makes.
  for (int channels : {1, 2, 3, 4}) {
    imagewriter::Pixels px(5, 3, channels);
    // The product wraps at 256 (sample 7 is 259, stored as 3). With at most 60 samples and an odd
    // factor no two are equal, so no two pixels are either: the run-length TGA files hold raw
    // packets only.
    for (size_t i = 0; i < px.data.size(); ++i) px.data[i] = uint8_t(i * 37);
    const std::string c = std::to_string(channels);
    SaveBytes(dir + "/images/c" + c + ".png", imagewriter::WritePng(px));
    // Sixteen-bit and interlaced. The palette option stays off, as WritePng throws for it below 3
    // channels.
    SaveBytes(dir + "/images/c" + c + "i16.png", imagewriter::WritePng(px, {true, false, true}));
    // This test and the two after it follow the channel counts each writer accepts. The writers
    // throw on others and nothing here catches, so a looser test would end the program.
    if (channels == 1 || channels == 3) {
      SaveBytes(dir + "/images/c" + c + ".jpg", imagewriter::WriteJpeg(px));
      SaveBytes(dir + "/images/c" + c + "p.jpg", imagewriter::WriteJpeg(px, 80, true));
    }
    if (channels != 2) {
      SaveBytes(dir + "/images/c" + c + ".tga", imagewriter::WriteTga(px));
      SaveBytes(dir + "/images/c" + c + "rle.tga", imagewriter::WriteTga(px, {true, true}));
    }
    if (channels >= 3) {
      SaveBytes(dir + "/images/c" + c + ".bmp", imagewriter::WriteBmp(px));
      SaveBytes(dir + "/images/c" + c + "p.png", imagewriter::WritePng(px, {false, true, false}));
    }
  }
  return g_ok ? 0 : 1;
}
