/*
 * Compiles and links a pair of shader blobs, draws a four-vertex strip into an offscreen RGBA8
 * renderbuffer and hands the pixels back. The constructor leaves its context current and its
 * framebuffer and vertex array bound, and the other methods rely on that state. The order of use
 * is ok(), Link, register values and textures in any order, then Draw. Link keeps copies of both
 * blobs because Draw needs their constant and sampler lists to fill the uniform blocks and assign
 * texture units. Buffers and textures pile up in member lists until the destructor deletes them.
 */
#include "GLTestPipeline.h"

// Must come before glcorearb.h, which otherwise declares just the function pointer types and not
// the gl functions called below.
#define GL_GLEXT_PROTOTYPES 1
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/glcorearb.h>

#include <cstring>

namespace {

// Returns the shader, which the caller must delete, or 0 after appending the GL log and the whole
// source text to `log`.
unsigned CompileStage(GLenum kind, const std::string& text, std::string& log) {
  GLuint s = glCreateShader(kind);
  const char* p = text.c_str();
  glShaderSource(s, 1, &p, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    GLint length = 0;
    glGetShaderiv(s, GL_INFO_LOG_LENGTH, &length);
    // The GL length includes the closing zero. At least one byte is allocated even when no log
    // exists, and c_str() below drops the padding.
    std::string info(size_t(length > 0 ? length : 1), '\0');
    glGetShaderInfoLog(s, GLsizei(info.size()), nullptr, info.data());
    log += std::string(kind == GL_VERTEX_SHADER ? "vertex: " : "pixel: ") + info.c_str() + "\n" + text;
    glDeleteShader(s);
    return 0;
  }
  return s;
}

// Spreads the register file into the layout of the stage's uniform block. A blob without a block,
// or a block the linker dropped as unused, leaves the binding point untouched.
void UploadBlock(GLuint program, const shaderblob::Blob& blob, const std::vector<float>& regs,
                 GLuint binding, GLuint buffer) {
  if (blob.blockName.empty()) return;
  GLuint index = glGetUniformBlockIndex(program, blob.blockName.c_str());
  if (index == GL_INVALID_INDEX) return;
  glUniformBlockBinding(program, index, binding);
  // Zero filled, so bytes that no constant covers have a fixed value.
  std::vector<unsigned char> bytes(blob.blockSize, 0);
  // A register takes a 16-byte slot but only its used columns are copied. With reg 5, regCount 2,
  // columns 3 and blockOffset 80, floats 20-22 go to bytes 80-91 and floats 24-26 to bytes 96-107.
  // The ranges must already fit both the block and the register file.
  for (const shaderblob::Constant& c : blob.constants)
    for (uint32_t i = 0; i < c.regCount; ++i)
      std::memcpy(&bytes[c.blockOffset + 16 * i], &regs[(c.reg + i) * 4], 4 * c.columns);
  glBindBuffer(GL_UNIFORM_BUFFER, buffer);
  glBufferData(GL_UNIFORM_BUFFER, bytes.size(), bytes.data(), GL_STREAM_DRAW);
  glBindBufferBase(GL_UNIFORM_BUFFER, binding, buffer);
}

// Reorders 0xAARRGGBB into R, G, B, A bytes: 0x80FF4020 becomes FF 40 20 80.
void Texel(uint32_t argb, unsigned char rgba[4]) {
  rgba[0] = (argb >> 16) & 0xFF;
  rgba[1] = (argb >> 8) & 0xFF;
  rgba[2] = argb & 0xFF;
  rgba[3] = argb >> 24;
}

}  // namespace

// Any early return leaves ok_ false, and context_ stays null unless the context was made current.
GLTestPipeline::GLTestPipeline(int width, int height) : width_(width), height_(height) {
  auto getPlatformDisplay =
      reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  EGLDisplay d = getPlatformDisplay ? getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr)
                                    : EGL_NO_DISPLAY;
  EGLint major, minor;
  // EGL starts with OpenGL ES as its current API, so desktop GL has to be bound before the context
  // is created.
  if (d == EGL_NO_DISPLAY || !eglInitialize(d, &major, &minor) || !eglBindAPI(EGL_OPENGL_API)) return;
  display_ = d;
  const EGLint configAttribs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
  EGLConfig config = nullptr;
  EGLint count = 0;
  // Finding no match is a success with count 0. The context is then created without a config.
  if (!eglChooseConfig(d, configAttribs, &config, 1, &count)) count = 0;
  const EGLint contextAttribs[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
                                   EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                   EGL_NONE};
  EGLContext c = eglCreateContext(d, count > 0 ? config : EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, contextAttribs);
  if (c == EGL_NO_CONTEXT || !eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, c)) return;
  context_ = c;
  glGenFramebuffers(1, &fbo_);
  glGenRenderbuffers(1, &color_);
  glBindRenderbuffer(GL_RENDERBUFFER, color_);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color_);
  // A core profile context cannot draw without a bound vertex array, so this one stays bound for
  // the object's lifetime.
  glGenVertexArrays(1, &vao_);
  glBindVertexArray(vao_);
  glViewport(0, 0, width, height);
  ok_ = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

// GL objects go first, while the context that owns them is still current. Without a context no GL
// call is made.
GLTestPipeline::~GLTestPipeline() {
  if (context_) {
    if (program_) glDeleteProgram(program_);
    if (!buffers_.empty()) glDeleteBuffers(GLsizei(buffers_.size()), buffers_.data());
    if (!textures_.empty()) glDeleteTextures(GLsizei(textures_.size()), textures_.data());
    glDeleteVertexArrays(1, &vao_);
    glDeleteRenderbuffers(1, &color_);
    glDeleteFramebuffers(1, &fbo_);
    eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display_, context_);
  }
}

// Both stages are compiled before giving up, so the log can hold the errors of both. A failed
// compile keeps the earlier program, whereas a failed link has already replaced it.
bool GLTestPipeline::Link(const shaderblob::Blob& vertex, const shaderblob::Blob& pixel, std::string& log) {
  log.clear();
  GLuint vs = CompileStage(GL_VERTEX_SHADER, vertex.glsl + "\nvoid main() { d3d_main(); }\n", log);
  GLuint ps = CompileStage(GL_FRAGMENT_SHADER, pixel.glsl + "\nvoid main() { d3d_main(); }\n", log);
  if (!vs || !ps) return false;
  if (program_) glDeleteProgram(program_);
  program_ = glCreateProgram();
  glAttachShader(program_, vs);
  glAttachShader(program_, ps);
  glLinkProgram(program_);
  // Deleting an attached shader just marks it; GL frees it together with the program.
  glDeleteShader(vs);
  glDeleteShader(ps);
  GLint ok = 0;
  glGetProgramiv(program_, GL_LINK_STATUS, &ok);
  if (!ok) {
    GLint length = 0;
    glGetProgramiv(program_, GL_INFO_LOG_LENGTH, &length);
    std::string info(size_t(length > 0 ? length : 1), '\0');
    glGetProgramInfoLog(program_, GLsizei(info.size()), nullptr, info.data());
    log += std::string("link: ") + info.c_str();
    return false;
  }
  vertex_ = vertex;
  pixel_ = pixel;
  return true;
}

// The texture stays bound to its unit, where Draw's sampler uniforms find it. `unit` must
// therefore equal the sampler's stage number.
void GLTestPipeline::Texture2D(int unit, uint32_t argb) {
  GLuint t;
  glGenTextures(1, &t);
  textures_.push_back(t);
  glActiveTexture(GL_TEXTURE0 + unit);
  glBindTexture(GL_TEXTURE_2D, t);
  unsigned char rgba[4];
  Texel(argb, rgba);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
}

void GLTestPipeline::TextureCube(int unit, const uint32_t faceArgb[6]) {
  GLuint t;
  glGenTextures(1, &t);
  textures_.push_back(t);
  glActiveTexture(GL_TEXTURE0 + unit);
  glBindTexture(GL_TEXTURE_CUBE_MAP, t);
  for (int f = 0; f < 6; ++f) {
    unsigned char rgba[4];
    Texel(faceArgb[f], rgba);
    // The six face targets are consecutive values starting at +X, so the index alone selects the
    // face.
    glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + f, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  }
  glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
}

std::vector<uint32_t> GLTestPipeline::Draw(const std::vector<Attribute>& attributes) {
  glUseProgram(program_);
  GLuint ubos[2];
  glGenBuffers(2, ubos);
  buffers_.push_back(ubos[0]);
  buffers_.push_back(ubos[1]);
  // Registers are read at each Draw, so changed values need no new Link. The two stages use
  // separate binding points to keep their blocks apart.
  UploadBlock(program_, vertex_, vertexRegisters, 0, ubos[0]);
  UploadBlock(program_, pixel_, pixelRegisters, 1, ubos[1]);
  for (const shaderblob::Blob* b : {&vertex_, &pixel_})
    for (const shaderblob::Sampler& s : b->samplers) {
      // The location is -1 for a sampler the linker removed. glUniform1i acts on the program made
      // current above.
      GLint at = glGetUniformLocation(program_, s.glslName.c_str());
      if (at >= 0) glUniform1i(at, GLint(s.stage));
    }
  for (const Attribute& a : attributes) {
    GLuint vb;
    glGenBuffers(1, &vb);
    buffers_.push_back(vb);
    glBindBuffer(GL_ARRAY_BUFFER, vb);
    glBufferData(GL_ARRAY_BUFFER, sizeof a.corners, a.corners, GL_STATIC_DRAW);
    glEnableVertexAttribArray(GLuint(a.location));
    // Stride 0 means tightly packed corners, and the null offset refers to the buffer just bound.
    glVertexAttribPointer(GLuint(a.location), 4, GL_FLOAT, GL_FALSE, 0, nullptr);
  }
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  // The vertex array is shared between draws, so a later Draw with fewer attributes would
  // otherwise still have these enabled.
  for (const Attribute& a : attributes) glDisableVertexAttribArray(GLuint(a.location));
  std::vector<unsigned char> rgba(size_t(width_) * height_ * 4);
  glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  std::vector<uint32_t> out(size_t(width_) * height_);
  // Packs R, G, B, A bytes into 0xAARRGGBB: 10 20 30 FF becomes 0xFF102030.
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = uint32_t(rgba[i * 4 + 3]) << 24 | uint32_t(rgba[i * 4]) << 16 | uint32_t(rgba[i * 4 + 1]) << 8 |
             rgba[i * 4 + 2];
  return out;
}
