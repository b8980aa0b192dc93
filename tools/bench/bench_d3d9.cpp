// Benchmarks of the Direct3D 9 device layer beside the same work issued as raw GL calls in the
// same run, each on its own offscreen context:
//  (a) draw calls: 10 000 indexed draws of a small lit mesh a frame, a new world matrix every
//      draw and a new material every 10 draws;
//  (b) fill: full-screen 800 x 600 textured, alpha-blended quads.
// The raw GL side runs the very programs the layer generates, so the ratio is the layer's
// overhead. Every frame ends with glFinish (software rasterisers do not wait at a swap).
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include <FixedFunction.h>
#include <GLContext.h>
#include <GLHeaders.h>
#include <OffscreenDevice.h>
#include <d3d9.h>

namespace {

using Clock = std::chrono::steady_clock;

// 24 bytes, position then normal. D3DFVF_XYZ | D3DFVF_NORMAL and the attribute offsets in RawDraws
// both depend on this order.
struct Vertex {
  float x, y, z, nx, ny, nz;
};

// Appends a cube of side 1 centred on the origin: 24 vertices and 36 indices, which make 12
// triangles. Corners are not shared between faces, because each face needs its own normal.
void Box(std::vector<Vertex>& v, std::vector<uint16_t>& idx) {
  const float n[6][3] = {{0, 0, -1}, {0, 0, 1}, {-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}};
  for (int f = 0; f < 6; ++f) {
    float nx = n[f][0], ny = n[f][1], nz = n[f][2];
    // Two axes across the face.
    float ax[3] = {ny != 0 ? 1.0f : 0.0f, 0, 0}, ay[3] = {0, 0, 0};
    // The first axis is y for the two x faces and x for the others, so it is at right angles to
    // the normal. The second is the cross product of normal and first axis: normal (0, 0, 1) and
    // (1, 0, 0) give (0, 1, 0). That keeps the winding the same on all six faces, which culling
    // depends on.
    if (nx != 0) ax[1] = 1;
    if (nz != 0) ax[0] = 1;
    ay[0] = ny * ax[2] - nz * ax[1];
    ay[1] = nz * ax[0] - nx * ax[2];
    ay[2] = nx * ax[1] - ny * ax[0];
    // Indices count from the vertices already in the list, so each face is offset by the size
    // before its own four are added.
    uint16_t base = uint16_t(v.size());
    for (int c = 0; c < 4; ++c) {
      // Bit 0 of c picks the side along the first axis and bit 1 along the second, so corners 0 to
      // 3 are (-,-), (+,-), (-,+) and (+,+).
      float s = (c & 1) ? 0.5f : -0.5f, t = (c & 2) ? 0.5f : -0.5f;
      v.push_back({nx * 0.5f + ax[0] * s + ay[0] * t, ny * 0.5f + ax[1] * s + ay[1] * t,
                   nz * 0.5f + ax[2] * s + ay[2] * t, nx, ny, nz});
    }
    // The two triangles share the edge between corners 1 and 2 and turn the same way.
    const uint16_t q[6] = {0, 1, 2, 2, 1, 3};
    for (uint16_t i : q) idx.push_back(uint16_t(base + i));
  }
}

D3DMATRIX Identity() {
  D3DMATRIX m;
  std::memset(&m, 0, sizeof(m));
  m._11 = m._22 = m._33 = m._44 = 1;
  return m;
}

// Small meshes (a few pixels each), so the figure is the cost of issuing draws.
D3DMATRIX WorldOf(int i) {
  // The draws fill a grid of 100 by 100, with the translation in the fourth row as Direct3D keeps
  // it. Draw 1234 is column 34, row 12, which gives x = -3.2 and y = -5.7, and 1234 % 7 = 2 puts
  // it at z = 32.
  D3DMATRIX m = Identity();
  m._11 = m._22 = m._33 = 0.1f;
  m._41 = float(i % 100) * 0.2f - 10.0f;
  m._42 = float((i / 100) % 100) * 0.15f - 7.5f;
  m._43 = 30.0f + float(i % 7);
  return m;
}

// A left-handed perspective with a vertical view angle of 0.8 radians and a 4:3 aspect. Depth 1
// maps to 0 and depth 1000 to 1, after the division by w, which _34 sets to the view depth. At z =
// 30 the view reaches about 12.7 units up and 16.9 sideways, so the whole grid of WorldOf is
// visible.
D3DMATRIX Projection() {
  D3DMATRIX m;
  std::memset(&m, 0, sizeof(m));
  float ys = 1.0f / std::tan(0.4f);
  m._11 = ys / 1.33333f;
  m._22 = ys;
  m._33 = 1000.0f / 999.0f;
  m._34 = 1;
  m._43 = -1000.0f / 999.0f;
  return m;
}

constexpr int kDraws = 10000;
constexpr int kFrames = 8;

// Returns the seconds of the fastest frame. Buffers, states and matrices are prepared before the
// clock starts, so the timed part is the calls of a frame and their rendering. The work must stay
// the same as in RawDraws, or the ratio of the two means nothing.
double LayerDraws(IDirect3DDevice9* dev) {
  std::vector<Vertex> v;
  std::vector<uint16_t> idx;
  Box(v, idx);
  IDirect3DVertexBuffer9* vb = nullptr;
  IDirect3DIndexBuffer9* ib = nullptr;
  dev->CreateVertexBuffer(UINT(v.size() * sizeof(Vertex)), D3DUSAGE_WRITEONLY, D3DFVF_XYZ | D3DFVF_NORMAL,
                          D3DPOOL_MANAGED, &vb, nullptr);
  dev->CreateIndexBuffer(UINT(idx.size() * 2), D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr);
  void* p;
  // A size of 0 locks the whole buffer.
  vb->Lock(0, 0, &p, 0);
  std::memcpy(p, v.data(), v.size() * sizeof(Vertex));
  vb->Unlock();
  ib->Lock(0, 0, &p, 0);
  std::memcpy(p, idx.data(), idx.size() * 2);
  ib->Unlock();
  D3DMATRIX id = Identity(), proj = Projection();
  dev->SetTransform(D3DTS_VIEW, &id);
  dev->SetTransform(D3DTS_PROJECTION, &proj);
  D3DLIGHT9 light{};
  light.Type = D3DLIGHT_DIRECTIONAL;
  light.Diffuse = {1, 1, 1, 1};
  light.Direction = {0.3f, -0.5f, 1.0f};
  dev->SetLight(0, &light);
  dev->LightEnable(0, TRUE);
  dev->SetRenderState(D3DRS_LIGHTING, TRUE);
  // The stage passes on the lit vertex colour alone, so no texture is needed.
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  dev->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL);
  dev->SetStreamSource(0, vb, 0, sizeof(Vertex));
  dev->SetIndices(ib);
  std::vector<D3DMATRIX> worlds(kDraws);
  for (int i = 0; i < kDraws; ++i) worlds[size_t(i)] = WorldOf(i);
  double best = 1e30;
  for (int f = 0; f < kFrames; ++f) {
    auto t0 = Clock::now();
    dev->BeginScene();
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    for (int i = 0; i < kDraws; ++i) {
      // This makes 1000 material changes a frame; RawDraws uses the same interval and the same
      // colours.
      if (i % 10 == 0) {
        D3DMATERIAL9 m{};
        m.Diffuse = {float(i % 255) / 255.0f, 0.5f, 0.25f, 1};
        m.Ambient = {0.1f, 0.1f, 0.1f, 1};
        dev->SetMaterial(&m);
      }
      dev->SetTransform(D3DTS_WORLD, &worlds[size_t(i)]);
      dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, UINT(v.size()), 0, UINT(idx.size() / 3));
    }
    dev->EndScene();
    dev->Present(nullptr, nullptr, nullptr, nullptr);
    // This goes straight to GL past the device, so it relies on the device's context being current
    // on this thread.
    glFinish();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
  }
  vb->Release();
  ib->Release();
  return best;
}

// The compile status is not asked for here. A shader that failed to compile makes the link fail,
// and Link reports that.
GLuint Compile(GLenum stage, const std::string& src) {
  GLuint s = glCreateShader(stage);
  const char* t = src.c_str();
  glShaderSource(s, 1, &t, nullptr);
  glCompileShader(s);
  return s;
}

GLuint Link(const std::string& vs, const std::string& fs) {
  GLuint p = glCreateProgram();
  GLuint a = Compile(GL_VERTEX_SHADER, vs), b = Compile(GL_FRAGMENT_SHADER, fs);
  glAttachShader(p, a);
  glAttachShader(p, b);
  glLinkProgram(p);
  GLint ok = 0;
  glGetProgramiv(p, GL_LINK_STATUS, &ok);
  if (!ok) std::fprintf(stderr, "bench_d3d9: raw program does not link\n");
  // An attached shader is only marked for deletion and goes when the program does.
  glDeleteShader(a);
  glDeleteShader(b);
  return p;
}

// A target like the device's back buffer: RGB8 colour, 24-bit depth.
GLuint Framebuffer(int w, int h) {
  GLuint fbo, rb[2];
  glGenFramebuffers(1, &fbo);
  glGenRenderbuffers(2, rb);
  glBindRenderbuffer(GL_RENDERBUFFER, rb[0]);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGB8, w, h);
  glBindRenderbuffer(GL_RENDERBUFFER, rb[1]);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, w, h);
  // The framebuffer is left bound with its viewport set. RawDraws and RawFill ignore the returned
  // name and simply draw into it.
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb[0]);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, rb[1]);
  glViewport(0, 0, w, h);
  return fbo;
}

// Draws the scene of LayerDraws with plain GL calls and returns the seconds of the fastest frame.
// It needs a current GL context and leaves depth testing and culling enabled there.
double RawDraws() {
  std::vector<Vertex> v;
  std::vector<uint16_t> idx;
  Box(v, idx);
  Framebuffer(800, 600);
  // The keys describe the state that LayerDraws sets up through the device: normals, lighting and
  // one directional light, with the diffuse colour passed through a single stage.
  d3d9gl::FFVertexKey vk;
  vk.hasNormal = 1;
  vk.lighting = 1;
  vk.lightCount = 1;
  vk.lightType[0] = D3DLIGHT_DIRECTIONAL;
  vk.localViewer = 1;
  d3d9gl::FFPixelKey pk;
  pk.stageCount = 1;
  pk.varyings = 0x403 | 0x4;
  pk.stages[0] = {D3DTOP_SELECTARG1, D3DTA_CURRENT, D3DTA_DIFFUSE, D3DTA_CURRENT,
                  D3DTOP_SELECTARG1, D3DTA_CURRENT, D3DTA_TEXTURE, D3DTA_CURRENT, 0, 0, {0, 0}};
  pk.stages[0].alphaArg1 = D3DTA_DIFFUSE;
  GLuint prog = Link(d3d9gl::GenerateVertexShader(vk), d3d9gl::GeneratePixelShader(pk));
  glUseProgram(prog);
  // The names have to match those in the generated shaders. GL returns -1 for a name the program
  // does not use and then silently ignores values set there, so a misspelt name would show only in
  // the picture.
  GLint uWV = glGetUniformLocation(prog, "uWorldView"), uP = glGetUniformLocation(prog, "uProj"),
        uN = glGetUniformLocation(prog, "uNormalMatrix"), uD = glGetUniformLocation(prog, "uMatDiffuse"),
        uA = glGetUniformLocation(prog, "uMatAmbient"), uL = glGetUniformLocation(prog, "uLightDiffuse"),
        uLd = glGetUniformLocation(prog, "uLightDirection"), uPix = glGetUniformLocation(prog, "uPixel");
  D3DMATRIX proj = Projection();
  // No transpose is needed: Direct3D's row-vector matrices, stored row by row, have the same
  // memory layout as GL's column-vector matrices stored by column.
  glUniformMatrix4fv(uP, 1, GL_FALSE, &proj.m[0][0]);
  glUniform2f(uPix, 1.0f / 800, 1.0f / 600);
  // Eight lights of four floats each. Only the first is filled in, which agrees with lightCount,
  // and the rest are zero.
  float ld[32] = {1, 1, 1, 1}, dir[32] = {0.3f, -0.5f, 1.0f, 0};
  glUniform4fv(uL, 8, ld);
  glUniform4fv(uLd, 8, dir);
  GLuint vao, buf[2];
  glGenVertexArrays(1, &vao);
  glBindVertexArray(vao);
  glGenBuffers(2, buf);
  glBindBuffer(GL_ARRAY_BUFFER, buf[0]);
  glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(v.size() * sizeof(Vertex)), v.data(), GL_STATIC_DRAW);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buf[1]);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(idx.size() * 2), idx.data(), GL_STATIC_DRAW);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), nullptr);
  // The normal follows three floats of position, so it starts at byte 12.
  glVertexAttribPointer(2, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(12));
  glEnableVertexAttribArray(0);
  glEnableVertexAttribArray(2);
  // Direct3D starts with culling on and a less-or-equal depth comparison. GL starts with depth
  // testing and culling off and compares with less, so all of this has to be set by hand.
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  glEnable(GL_CULL_FACE);
  std::vector<D3DMATRIX> worlds(kDraws);
  for (int i = 0; i < kDraws; ++i) worlds[size_t(i)] = WorldOf(i);
  // The world matrices move and scale evenly but do not rotate, so normals keep their directions
  // and the identity does for every draw.
  const float normal[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  double best = 1e30;
  for (int f = 0; f < kFrames; ++f) {
    auto t0 = Clock::now();
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    for (int i = 0; i < kDraws; ++i) {
      if (i % 10 == 0) {
        glUniform4f(uD, float(i % 255) / 255.0f, 0.5f, 0.25f, 1);
        glUniform4f(uA, 0.1f, 0.1f, 0.1f, 1);
      }
      // LayerDraws uses an identity view, so the world matrix is already the world-view matrix.
      glUniformMatrix4fv(uWV, 1, GL_FALSE, &worlds[size_t(i)].m[0][0]);
      glUniformMatrix3fv(uN, 1, GL_TRUE, normal);
      glDrawElements(GL_TRIANGLES, GLsizei(idx.size()), GL_UNSIGNED_SHORT, nullptr);
    }
    glFinish();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
  }
  return best;
}

constexpr int kQuads = 20;

// Returns quads per second, where more is better, unlike the seconds of LayerDraws. It runs on the
// same device after LayerDraws, so it turns off the light, lighting and depth test that are no
// longer wanted.
double LayerFill(IDirect3DDevice9* dev) {
  IDirect3DTexture9* t = nullptr;
  dev->CreateTexture(256, 256, 1, D3DUSAGE_DYNAMIC, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &t, nullptr);
  D3DLOCKED_RECT lr;
  t->LockRect(0, &lr, nullptr, 0);
  // Alpha is 0x80, about one half, so the blend has to read the target. The product wraps at 32
  // bits and the shift leaves 24, so the colour cannot spill into alpha: texel 1 is 0x9E3779B1 >>
  // 8 = 0x9E3779, stored as 0x809E3779.
  for (int i = 0; i < 256 * 256; ++i) static_cast<DWORD*>(lr.pBits)[i] = 0x80000000u | DWORD(i * 2654435761u >> 8);
  t->UnlockRect(0);
  // With all three transforms set to identity, vertex positions are clip coordinates, and a quad
  // from -1 to 1 covers the whole target.
  D3DMATRIX id = Identity(), proj = Identity();
  proj._43 = 0;
  dev->SetTransform(D3DTS_WORLD, &id);
  dev->SetTransform(D3DTS_VIEW, &id);
  dev->SetTransform(D3DTS_PROJECTION, &proj);
  dev->LightEnable(0, FALSE);
  dev->SetRenderState(D3DRS_LIGHTING, FALSE);
  dev->SetRenderState(D3DRS_ZENABLE, FALSE);
  dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
  dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
  dev->SetTexture(0, t);
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  dev->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1);
  // Five floats, 20 bytes, in the order that D3DFVF_XYZ | D3DFVF_TEX1 expects. The strip runs top
  // left, top right, bottom left, bottom right, which is clockwise and so survives Direct3D's
  // default culling.
  struct Q {
    float x, y, z, u, v;
  } quad[4] = {{-1, 1, 0.5f, 0, 0}, {1, 1, 0.5f, 1, 0}, {-1, -1, 0.5f, 0, 1}, {1, -1, 0.5f, 1, 1}};
  double best = 1e30;
  for (int f = 0; f < kFrames; ++f) {
    auto t0 = Clock::now();
    // The vertices are passed from memory with every call, whereas RawFill draws from a buffer
    // filled once.
    for (int i = 0; i < kQuads; ++i) dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Q));
    glFinish();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
  }
  t->Release();
  return double(kQuads) / best;
}

// Draws the quads of LayerFill with plain GL and returns quads per second. Texels, filtering and
// blending must match that method for a fair ratio.
double RawFill() {
  Framebuffer(800, 600);
  d3d9gl::FFVertexKey vk;
  vk.texSize[0] = 2;
  vk.stageCount = 1;
  d3d9gl::FFPixelKey pk;
  pk.stageCount = 1;
  pk.varyings = 0x403 | 0x4;
  pk.stages[0] = {D3DTOP_SELECTARG1, D3DTA_CURRENT, D3DTA_TEXTURE, D3DTA_CURRENT,
                  D3DTOP_SELECTARG1, D3DTA_CURRENT, D3DTA_TEXTURE, D3DTA_CURRENT, 0, 1, {0, 0}};
  GLuint prog = Link(d3d9gl::GenerateVertexShader(vk), d3d9gl::GeneratePixelShader(pk));
  glUseProgram(prog);
  D3DMATRIX id = Identity();
  glUniformMatrix4fv(glGetUniformLocation(prog, "uWorldView"), 1, GL_FALSE, &id.m[0][0]);
  glUniformMatrix4fv(glGetUniformLocation(prog, "uProj"), 1, GL_FALSE, &id.m[0][0]);
  glUniform2f(glGetUniformLocation(prog, "uPixel"), 1.0f / 800, 1.0f / 600);
  // Sampler 0 reads texture unit 0, which is the active unit by default, so the bind below lands
  // there.
  glUniform1i(glGetUniformLocation(prog, "uTex0"), 0);
  std::vector<uint32_t> texels(256 * 256);
  for (int i = 0; i < 256 * 256; ++i) texels[size_t(i)] = 0x80000000u | (uint32_t(i) * 2654435761u >> 8);
  GLuint tex;
  glGenTextures(1, &tex);
  glBindTexture(GL_TEXTURE_2D, tex);
  // This format and type read each 32-bit word as 0xAARRGGBB, the layout of D3DFMT_A8R8G8B8, so
  // the same texel values give the same colours.
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 256, 256, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, texels.data());
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  // GL's magnification filter is linear by default, so only minification has to be set.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  float quad[20] = {-1, 1, 0.5f, 0, 0, 1, 1, 0.5f, 1, 0, -1, -1, 0.5f, 0, 1, 1, -1, 0.5f, 1, 1};
  GLuint vao, vbo;
  glGenVertexArrays(1, &vao);
  glBindVertexArray(vao);
  glGenBuffers(1, &vbo);
  glBindBuffer(GL_ARRAY_BUFFER, vbo);
  glBufferData(GL_ARRAY_BUFFER, sizeof(quad), quad, GL_STATIC_DRAW);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 20, nullptr);
  // The texture coordinates follow the position at byte 12 of a 20-byte vertex.
  glVertexAttribPointer(8, 2, GL_FLOAT, GL_FALSE, 20, reinterpret_cast<void*>(12));
  glEnableVertexAttribArray(0);
  glEnableVertexAttribArray(8);
  // The context comes from RawDraws with depth testing and culling on. With both off, every quad
  // covers the target whatever its depth or winding.
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glClearColor(0, 0, 0, 0);
  // Cleared once, outside the timing: the frames blend over one another and the clock covers only
  // the quads.
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  double best = 1e30;
  for (int f = 0; f < kFrames; ++f) {
    auto t0 = Clock::now();
    for (int i = 0; i < kQuads; ++i) glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glFinish();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
  }
  uint32_t px = 0;
  // Read after the timing, so the readback costs nothing in the figure. The clear leaves colour 0
  // and the mask drops alpha, so a zero in the middle of the target suggests that no quad arrived.
  glReadPixels(400, 300, 1, 1, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, &px);
  if ((px & 0xFFFFFF) == 0) std::fprintf(stderr, "bench_d3d9: the raw fill drew nothing\n");
  // The fastest frame counts: 20 quads in 10 ms make 2000 a second.
  return double(kQuads) / best;
}

}  // namespace

int main() {
  // Three rounds, each on fresh contexts; the best of each figure counts (the machine may be
  // busy with other work).
  double layerDraws = 1e30, rawDraws = 1e30, layerFill = 0, rawFill = 0;
  for (int round = 0; round < 3; ++round) {
    IDirect3DDevice9* dev = nullptr;
    if (FAILED(CreateOffscreenDevice9(800, 600, &dev))) {
      std::fprintf(stderr, "bench_d3d9: no offscreen device\n");
      return 1;
    }
    // The draws have to come before the fill. LayerFill turns the depth test off and blending on,
    // and LayerDraws sets neither back.
    layerDraws = std::min(layerDraws, LayerDraws(dev));
    layerFill = std::max(layerFill, LayerFill(dev));
    // The device goes before the raw context is made, so the two sides do not hold their contexts
    // at the same time.
    dev->Release();
    auto raw = d3d9gl::GLContext::CreateOffscreen();
    if (!raw) return 1;
    // Neither raw function is handed the context; both draw into whichever one is current.
    rawDraws = std::min(rawDraws, RawDraws());
    rawFill = std::max(rawFill, RawFill());
  }
  // Times are divided layer by raw: 5 ms against 4 ms prints 1.25x.
  std::printf("BENCH device layer: %d indexed draws a frame, material every 10 | %.2f ms/frame | "
              "raw GL %.2f ms/frame; %.2fx its time\n",
              kDraws, layerDraws * 1e3, rawDraws * 1e3, layerDraws / rawDraws);
  // These are rates, so the division is turned round: 80 quads a second against 100 also prints
  // 1.25x, and above 1 means a slower layer in both lines.
  std::printf("BENCH device layer: fill, 800x600 textured blended quads | %.1f quads/s | raw GL %.1f quads/s; "
              "%.2fx its time\n", layerFill, rawFill, rawFill / layerFill);
  return 0;
}
