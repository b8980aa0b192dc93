// The device: creation, lifetime, state storage with Direct3D 9's defaults, resources,
// targets, Clear and Present. Drawing is in DeviceDraw.cpp.
#include "Device.h"
#include "OffscreenDevice.h"
#include "PresentRect.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>

namespace d3d9gl {

// Implements a Direct3D 9 device on OpenGL: calls are checked against what can be reproduced,
// stored, and turned into GL work when it is needed. State setters record values and, where it
// matters, raise a dirty flag or bump a serial; PrepareFramebuffer is where a changed target
// reaches GL. GL objects belong to one context, so MakeCurrent comes before GL work, while gl_
// caches what is bound and the Forget methods drop entries that stopped being true. Public and
// internal references are counted apart, and the device deletes itself only when both have run
// out.
void AddDeviceRef(Device* device) { device->AddInternalRef(); }
void ReleaseDeviceRef(Device* device) { device->ReleaseInternalRef(); }
IDirect3DDevice9* PublicDevice(Device* device) { return device; }

namespace {

// The device whose context is current on this thread. It is per thread because a GL context is
// current per thread, and MakeCurrent compares against it to skip needless switches.
thread_local Device* g_current = nullptr;

// Render states are DWORDs, so float-valued ones are stored as their bit pattern: 1.0f becomes
// 0x3F800000. memcpy does this without breaking the aliasing rules; FloatState is the inverse.
DWORD FloatBits(float f) {
  DWORD d;
  std::memcpy(&d, &f, 4);
  return d;
}

D3DMATRIX Identity() {
  D3DMATRIX m;
  std::memset(&m, 0, sizeof(m));
  m._11 = m._22 = m._33 = m._44 = 1.0f;
  return m;
}

}  // namespace

// ---- creation and lifetime ---------------------------------------------------------------

HRESULT Device::Create(std::unique_ptr<GLContext> context, const D3DPRESENT_PARAMETERS& pp, Device** device) {
  // The context is owned by the device from here on, so a refused call destroys it together with
  // the argument.
  if (!device || !context) return D3DERR_INVALIDCALL;
  *device = nullptr;
  Device* d = new Device();
  HRESULT hr = d->Init(std::move(context), pp);
  if (FAILED(hr)) {
    // Release rather than delete, because Init may have stopped after making surfaces: Release
    // runs UnbindAll, which lets go of whatever exists before the destructor frees the GL objects.
    d->Release();
    return hr;
  }
  *device = d;
  return D3D_OK;
}

// The order matters: the presentation parameters are settled first because the surfaces and the
// default viewport take their size from them, and the GL objects exist before the first surface is
// made. A failure returns at once and leaves the clean-up to Create.
HRESULT Device::Init(std::unique_ptr<GLContext> context, const D3DPRESENT_PARAMETERS& pp) {
  context_ = std::move(context);
  // Creating the context made it current.
  g_current = this;
  pp_ = pp;
  // If either side is zero, both are taken from the drawable: a request for 640 by 0 in an 800 by
  // 600 window gives 800 by 600, not 640 by 600.
  if (pp_.BackBufferWidth == 0 || pp_.BackBufferHeight == 0) {
    int w = 0, h = 0;
    context_->DrawableSize(w, h);
    if (w <= 0 || h <= 0) return D3DERR_INVALIDCALL;
    pp_.BackBufferWidth = UINT(w);
    pp_.BackBufferHeight = UINT(h);
  }
  // An unknown format means the caller leaves the choice to the device. It is resolved before the
  // check below, which accepts only the two 32-bit formats.
  if (pp_.BackBufferFormat == D3DFMT_UNKNOWN) pp_.BackBufferFormat = D3DFMT_X8R8G8B8;
  if (pp_.BackBufferFormat != D3DFMT_X8R8G8B8 && pp_.BackBufferFormat != D3DFMT_A8R8G8B8)
    return D3DERR_INVALIDCALL;
  if (pp_.BackBufferCount == 0) pp_.BackBufferCount = 1;

  GLint extensions = 0;
  glGetIntegerv(GL_NUM_EXTENSIONS, &extensions);
  // Extensions are asked for one by one because a core profile no longer offers the single
  // extension string. The null check matters since glGetStringi returns null on an error.
  for (GLint i = 0; i < extensions; ++i) {
    const char* name = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, GLuint(i)));
    if (name && std::strcmp(name, "GL_EXT_texture_compression_s3tc") == 0) s3tcDriver_ = true;
    if (name && (std::strcmp(name, "GL_ARB_texture_mirror_clamp_to_edge") == 0 ||
                 std::strcmp(name, "GL_EXT_texture_mirror_clamp") == 0 ||
                 std::strcmp(name, "GL_ATI_texture_mirror_once") == 0))
      mirrorClamp_ = true;
    if (name && (std::strcmp(name, "GL_EXT_texture_filter_anisotropic") == 0 ||
                 std::strcmp(name, "GL_ARB_texture_filter_anisotropic") == 0))
      anisotropy_ = true;
  }
  // A software rasteriser decodes compressed texels inside every program variant it builds
  // for a texture, which makes each of those builds (done at the first draw in a new state)
  // and each textured pixel much slower: there DXT5 textures are kept decoded, as for a
  // driver without S3TC; the pictures are the same.
  s3tc_ = s3tcDriver_;
  decodeDxt5_ = !s3tc_ || SoftwareRasteriser();

  glGenFramebuffers(1, &framebuffer_);
  glGenVertexArrays(1, &vertexArray_);
  glGenBuffers(1, &streamBuffer_);
  glGenBuffers(1, &indexStreamBuffer_);
  glGenBuffers(2, uniformBuffers_);
  glGenSamplers(kMaxSamplers, samplers_.data());
  glBindVertexArray(vertexArray_);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
  // Rows are handed over tightly packed. With GL's default alignment of 4, a row of three one-byte
  // texels would be taken as 4 bytes long and each following row would be read from the wrong
  // place.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  // Flat shading takes each triangle's first vertex, as Direct3D does (fans: the second).
  glProvokingVertex(GL_FIRST_VERTEX_CONVENTION);
  // The range is preset so that a failed query still leaves a maximum of 1 rather than an
  // uninitialised number.
  GLfloat pointRange[2] = {1.0f, 1.0f};
  glGetFloatv(GL_POINT_SIZE_RANGE, pointRange);
  maxGLPointSize_ = std::max(1.0f, pointRange[1]);
  glEnable(GL_PROGRAM_POINT_SIZE);  // every vertex stage writes its points' size

  // The back buffer keeps its alpha-less format: destination alpha reads as 1 there.
  backBuffer_ = new Surface(this, Surface::Kind::BackBuffer, pp_.BackBufferWidth, pp_.BackBufferHeight,
                            pp_.BackBufferFormat, D3DPOOL_DEFAULT);
  // On failure the surface stays in backBuffer_, where UnbindAll finds and releases it; releasing
  // it here as well would drop it twice.
  HRESULT hr = backBuffer_->Init();
  if (FAILED(hr)) return hr;
  if (pp_.EnableAutoDepthStencil) {
    autoDepth_ = new Surface(this, Surface::Kind::DepthStencil, pp_.BackBufferWidth, pp_.BackBufferHeight,
                             pp_.AutoDepthStencilFormat, D3DPOOL_DEFAULT);
    hr = autoDepth_->Init();
    if (FAILED(hr)) return hr;
  }
  // The binding holds its reference besides the one backBuffer_ has from creation. So the
  // application can bind another target without destroying the back buffer, and UnbindAll has to
  // let go of both.
  renderTarget_.Set(backBuffer_);
  depthStencil_.Set(autoDepth_);
  // Each constant register is four floats, which is why SetConstants and GetConstants divide the
  // size by 4 to get the register count.
  vsConstants_.assign(size_t(kMaxVertexConstants) * 4, 0.0f);
  psConstants_.assign(size_t(kMaxPixelConstants) * 4, 0.0f);
  // Must follow the resolving of the back buffer size and precede any use of the state, since the
  // default viewport is built from pp_.
  SetDefaults();
  // GL keeps an error flag until it is read, so this one query also catches failures of the set-up
  // calls above that were not checked one by one.
  return glGetError() == GL_NO_ERROR ? D3D_OK : D3DERR_NOTAVAILABLE;
}

// Writes straight into the state arrays and so bypasses the setters' checks, dirty flags and
// serials. That suits a device being built; calling it on one already in use would leave derived
// GL state out of step.
void Device::SetDefaults() {
  DWORD* rs = renderStates_.data();
  // The depth test starts enabled only if the device made its own depth surface, as Direct3D 9
  // specifies.
  rs[D3DRS_ZENABLE] = pp_.EnableAutoDepthStencil ? D3DZB_TRUE : D3DZB_FALSE;
  rs[D3DRS_FILLMODE] = D3DFILL_SOLID;
  rs[D3DRS_SHADEMODE] = D3DSHADE_GOURAUD;
  rs[D3DRS_ZWRITEENABLE] = TRUE;
  rs[D3DRS_ALPHATESTENABLE] = FALSE;
  rs[D3DRS_LASTPIXEL] = TRUE;
  rs[D3DRS_SRCBLEND] = D3DBLEND_ONE;
  rs[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
  rs[D3DRS_CULLMODE] = D3DCULL_CCW;
  rs[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
  rs[D3DRS_ALPHAREF] = 0;
  rs[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
  rs[D3DRS_DITHERENABLE] = FALSE;
  rs[D3DRS_ALPHABLENDENABLE] = FALSE;
  rs[D3DRS_FOGENABLE] = FALSE;
  rs[D3DRS_SPECULARENABLE] = FALSE;
  rs[D3DRS_FOGCOLOR] = 0;
  rs[D3DRS_FOGTABLEMODE] = D3DFOG_NONE;
  // Float-valued states must go through FloatBits: assigning 1.0f to the DWORD directly would
  // store the integer 1, which FloatState would read back as a tiny number close to zero.
  rs[D3DRS_FOGSTART] = FloatBits(0.0f);
  rs[D3DRS_FOGEND] = FloatBits(1.0f);
  rs[D3DRS_FOGDENSITY] = FloatBits(1.0f);
  rs[D3DRS_RANGEFOGENABLE] = FALSE;
  rs[D3DRS_STENCILENABLE] = FALSE;
  rs[D3DRS_STENCILFAIL] = D3DSTENCILOP_KEEP;
  rs[D3DRS_STENCILZFAIL] = D3DSTENCILOP_KEEP;
  rs[D3DRS_STENCILPASS] = D3DSTENCILOP_KEEP;
  rs[D3DRS_STENCILFUNC] = D3DCMP_ALWAYS;
  rs[D3DRS_STENCILREF] = 0;
  rs[D3DRS_STENCILMASK] = 0xFFFFFFFF;
  rs[D3DRS_STENCILWRITEMASK] = 0xFFFFFFFF;
  rs[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFF;
  rs[D3DRS_CLIPPING] = TRUE;
  rs[D3DRS_LIGHTING] = TRUE;
  rs[D3DRS_AMBIENT] = 0;
  rs[D3DRS_FOGVERTEXMODE] = D3DFOG_NONE;
  rs[D3DRS_COLORVERTEX] = TRUE;
  rs[D3DRS_LOCALVIEWER] = TRUE;
  rs[D3DRS_NORMALIZENORMALS] = FALSE;
  rs[D3DRS_DIFFUSEMATERIALSOURCE] = D3DMCS_COLOR1;
  rs[D3DRS_SPECULARMATERIALSOURCE] = D3DMCS_COLOR2;
  rs[D3DRS_AMBIENTMATERIALSOURCE] = D3DMCS_MATERIAL;
  rs[D3DRS_EMISSIVEMATERIALSOURCE] = D3DMCS_MATERIAL;
  rs[D3DRS_VERTEXBLEND] = 0;
  rs[D3DRS_CLIPPLANEENABLE] = 0;
  rs[D3DRS_POINTSIZE] = FloatBits(1.0f);
  rs[D3DRS_POINTSIZE_MIN] = FloatBits(1.0f);
  rs[D3DRS_POINTSPRITEENABLE] = FALSE;
  rs[D3DRS_POINTSCALEENABLE] = FALSE;
  rs[D3DRS_POINTSCALE_A] = FloatBits(1.0f);
  rs[D3DRS_POINTSCALE_B] = FloatBits(0.0f);
  rs[D3DRS_POINTSCALE_C] = FloatBits(0.0f);
  rs[D3DRS_MULTISAMPLEANTIALIAS] = TRUE;
  rs[D3DRS_MULTISAMPLEMASK] = 0xFFFFFFFF;
  rs[D3DRS_POINTSIZE_MAX] = FloatBits(64.0f);
  rs[D3DRS_COLORWRITEENABLE] = 0xF;
  rs[D3DRS_COLORWRITEENABLE1] = 0xF;
  rs[D3DRS_COLORWRITEENABLE2] = 0xF;
  rs[D3DRS_COLORWRITEENABLE3] = 0xF;
  rs[D3DRS_TWEENFACTOR] = FloatBits(0.0f);
  rs[D3DRS_BLENDOP] = D3DBLENDOP_ADD;
  rs[D3DRS_POSITIONDEGREE] = 3;
  rs[D3DRS_NORMALDEGREE] = 1;
  rs[D3DRS_MINTESSELLATIONLEVEL] = FloatBits(1.0f);
  rs[D3DRS_MAXTESSELLATIONLEVEL] = FloatBits(1.0f);
  rs[D3DRS_ADAPTIVETESS_Z] = FloatBits(1.0f);
  rs[D3DRS_CCW_STENCILFAIL] = D3DSTENCILOP_KEEP;
  rs[D3DRS_CCW_STENCILZFAIL] = D3DSTENCILOP_KEEP;
  rs[D3DRS_CCW_STENCILPASS] = D3DSTENCILOP_KEEP;
  rs[D3DRS_CCW_STENCILFUNC] = D3DCMP_ALWAYS;
  rs[D3DRS_BLENDFACTOR] = 0xFFFFFFFF;
  rs[D3DRS_SRCBLENDALPHA] = D3DBLEND_ONE;
  rs[D3DRS_DESTBLENDALPHA] = D3DBLEND_ZERO;
  rs[D3DRS_BLENDOPALPHA] = D3DBLENDOP_ADD;

  for (int s = 0; s < kMaxStages; ++s) {
    DWORD* t = stageStates_[s].data();
    // Only stage 0 is active at first: it multiplies texture and current colour and takes alpha
    // from the texture. Stages from 1 up are disabled, but their arguments are still filled in for
    // when an application enables them.
    t[D3DTSS_COLOROP] = s == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
    t[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
    t[D3DTSS_COLORARG2] = D3DTA_CURRENT;
    t[D3DTSS_ALPHAOP] = s == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
    t[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
    t[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
    // Each stage reads the texture coordinate set of its own number, so stage 2 starts with set 2.
    t[D3DTSS_TEXCOORDINDEX] = DWORD(s);
    t[D3DTSS_TEXTURETRANSFORMFLAGS] = D3DTTFF_DISABLE;
    t[D3DTSS_COLORARG0] = D3DTA_CURRENT;
    t[D3DTSS_ALPHAARG0] = D3DTA_CURRENT;
    t[D3DTSS_RESULTARG] = D3DTA_CURRENT;
  }
  for (int s = 0; s < kMaxSamplers; ++s) {
    DWORD* t = samplerStates_[s].data();
    t[D3DSAMP_ADDRESSU] = D3DTADDRESS_WRAP;
    t[D3DSAMP_ADDRESSV] = D3DTADDRESS_WRAP;
    t[D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
    t[D3DSAMP_MAGFILTER] = D3DTEXF_POINT;
    t[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
    t[D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
    t[D3DSAMP_MAXANISOTROPY] = 1;
  }
  for (auto& m : transforms_) m = Identity();
  // One matrix for each world index that TransformSlot accepts, states 256 to 511. With fewer
  // entries its unchecked indexing would run past the end.
  worldMatrices_.assign(256, Identity());
  std::memset(&material_, 0, sizeof(material_));
  viewport_ = {0, 0, pp_.BackBufferWidth, pp_.BackBufferHeight, 0.0f, 1.0f};
}

// The context must be current while the GL names are deleted and must go last; otherwise the
// deletes would act on another device's context or on none. Objects bound to the device were
// already released by UnbindAll.
Device::~Device() {
  MakeCurrent();
  programs_.Clear();
  glBindVertexArray(0);
  glDeleteVertexArrays(1, &vertexArray_);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &framebuffer_);
  glDeleteBuffers(1, &streamBuffer_);
  glDeleteBuffers(1, &indexStreamBuffer_);
  glDeleteBuffers(2, uniformBuffers_);
  glDeleteSamplers(kMaxSamplers, samplers_.data());
  // Without this, the next MakeCurrent on this thread would call ReleaseCurrent through a pointer
  // to a deleted device.
  if (g_current == this) g_current = nullptr;
  context_.reset();
}

// Costs one comparison when this device is already current, so callers can use it freely before GL
// work. On a switch, the device that was current gives up its context before this one takes over.
void Device::MakeCurrent() {
  if (g_current != this && context_) {
    if (g_current) g_current->context_->ReleaseCurrent();
    context_->MakeCurrent();
    g_current = this;
  }
}

// No interface is handed out, not even the device's own; the out pointer is cleared so that a
// caller ignoring the result does not use an old value.
HRESULT Device::QueryInterface(REFIID, void** object) {
  if (object) *object = nullptr;
  return E_NOINTERFACE;
}

ULONG Device::AddRef() { return ++refs_; }

// The count is kept in a local because MaybeDestroy may delete the device, after which refs_ can
// no longer be read. When internal references remain, the device lives on with released_ set, and
// the last ReleaseInternalRef destroys it.
ULONG Device::Release() {
  ULONG left = --refs_;
  if (left == 0) {
    released_ = true;
    UnbindAll();
    MaybeDestroy();
  }
  return left;
}

void Device::UnbindAll() {
  // Objects let go below may give back their internal reference, and ReleaseInternalRef calls
  // MaybeDestroy with released_ already true. The extra count keeps it above zero, so the device
  // is not deleted halfway through this method.
  ++internalRefs_;  // keep this alive while the last objects go
  ReleaseWarmup();
  warmupSeen_.clear();
  renderTarget_.Reset();
  depthStencil_.Reset();
  for (auto& t : textures_) t.Reset();
  declaration_.Reset();
  vertexShader_.Reset();
  pixelShader_.Reset();
  stream_.Reset();
  indices_.Reset();
  program_ = nullptr;
  if (backBuffer_) {
    // The member is cleared before the release, so anything running during the release sees no
    // back buffer rather than one being destroyed.
    Surface* s = backBuffer_;
    backBuffer_ = nullptr;
    s->Release();
  }
  if (autoDepth_) {
    Surface* s = autoDepth_;
    autoDepth_ = nullptr;
    s->Release();
  }
  // Only decremented, with no destruction check here: Release calls MaybeDestroy right after this
  // method returns, when no member is in use any more.
  --internalRefs_;
}

void Device::ReleaseInternalRef() {
  --internalRefs_;
  MaybeDestroy();
}

void Device::MaybeDestroy() {
  // All three conditions are needed: the application has let go, no internal reference is left,
  // and destruction has not begun. The last one stops a second delete when the destructor's own
  // work drops internal references.
  if (released_ && internalRefs_ == 0 && !destroying_) {
    destroying_ = true;
    delete this;
  }
}

// GL may hand a deleted name out again. If the cache kept it, a new texture with the same name
// would look bound already and the bind would be skipped. The value ~0u stands for unknown and
// makes the next comparison fail.
void Device::ForgetTexture(GLuint name) {
  for (int i = 0; i < kMaxSamplers; ++i)
    if (gl_.texture[i] == name) gl_.texture[i] = ~0u;
}

void Device::ForgetTextureBinding() {
  // Uploads and read-backs bind textures on the active unit (unit 0 until the first draw).
  gl_.texture[size_t(gl_.activeUnit >= 0 ? gl_.activeUnit : 0)] = ~0u;
}

// The vertex layout is forgotten as well as the two bindings, because attribute pointers refer to
// the buffer that was bound when they were set and a reused name would hide the change.
void Device::ForgetBuffer(GLuint name) {
  if (gl_.arrayBuffer == name) gl_.arrayBuffer = ~0u;
  if (gl_.elementBuffer == name) gl_.elementBuffer = ~0u;
  gl_.layoutId = ~0u;
}

void Device::ForgetSurface(const Surface* surface) {
  // The cache compares addresses, and a new surface can be allocated where a freed one was.
  // Clearing the entries makes PrepareFramebuffer attach again instead of taking the newcomer for
  // the old surface.
  if (gl_.color == surface || gl_.depth == surface) {
    gl_.color = gl_.depth = nullptr;
    framebufferDirty_ = true;
  }
}

void Device::ForgetShader(const void* shader) {
  // Programs built from the shader are dropped along with every note of the current one, so that
  // the next use looks a program up anew instead of following a pointer into the removed entries.
  programs_.Forget(shader);
  program_ = nullptr;
  programDirty_ = true;
  gl_.program = 0;
  // A new program may reuse a freed one's address: the blocks must be filled again.
  uniformBlockOwner_[0] = uniformBlockOwner_[1] = nullptr;
}

// ---- capabilities, back buffer, frame calls -----------------------------------------------

namespace {
// Changes only what FillCaps reports. SetTexture and SetTextureStageState keep their own limits.
DWORD g_reportedSimultaneousTextures = 0;  // 0: kMaxStages
}  // namespace

// Needs no device, so capabilities can be reported before one exists. Everything is zeroed first,
// so a capability not named below reads as unsupported; a newly supported feature has to be added
// here for applications to find it.
void FillCaps(D3DCAPS9* caps) {
  std::memset(caps, 0, sizeof(*caps));
  caps->DeviceType = D3DDEVTYPE_HAL;
  caps->AdapterOrdinal = 0;
  caps->PresentationIntervals = D3DPRESENT_INTERVAL_ONE | D3DPRESENT_INTERVAL_IMMEDIATE;
  caps->DevCaps = D3DDEVCAPS_HWTRANSFORMANDLIGHT;
  caps->MaxTextureWidth = 8192;
  caps->MaxTextureHeight = 8192;
  caps->MaxTextureBlendStages = kMaxStages;
  caps->MaxSimultaneousTextures =
      g_reportedSimultaneousTextures ? g_reportedSimultaneousTextures : kMaxStages;
  caps->MaxActiveLights = 8;
  caps->MaxStreams = 1;
  caps->MaxStreamStride = 255;
  caps->MaxPrimitiveCount = 0xFFFFF;
  caps->MaxVertexIndex = 0xFFFFFF;
  caps->MaxPointSize = 8192.0f;
  caps->VertexShaderVersion = D3DVS_VERSION(1, 1);
  caps->MaxVertexShaderConst = kMaxVertexConstants;
  caps->PixelShaderVersion = D3DPS_VERSION(1, 1);
  caps->PixelShader1xMaxValue = 1.0f;
}

HRESULT Device::GetDeviceCaps(D3DCAPS9* caps) {
  if (!caps) return D3DERR_INVALIDCALL;
  FillCaps(caps);
  return D3D_OK;
}

HRESULT Device::GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE, IDirect3DSurface9** surface) {
  // There is one swap chain with one readable back buffer, so other indices are refused even if
  // the presentation parameters asked for more buffers. The caller receives its own reference and
  // must release it.
  if (!surface || swapChain != 0 || index != 0 || !backBuffer_) return D3DERR_INVALIDCALL;
  *surface = backBuffer_;
  backBuffer_->AddRef();
  return D3D_OK;
}

HRESULT Device::BeginScene() {
  // Scenes do not nest: a second BeginScene without EndScene fails and leaves the open scene as it
  // was, and EndScene likewise fails without a scene.
  if (inScene_) return D3DERR_INVALIDCALL;
  inScene_ = true;
  return D3D_OK;
}

HRESULT Device::EndScene() {
  if (!inScene_) return D3DERR_INVALIDCALL;
  inScene_ = false;
  return D3D_OK;
}

// Copies the back buffer into the window's framebuffer, scaled to the rectangle FitPresentRect
// gives, then swaps. The copy goes through a temporary read framebuffer so the attachments cached
// for framebuffer_ stay untouched.
HRESULT Device::Present(const RECT* source, const RECT* dest, HWND overrideWindow, const RGNDATA* dirty) {
  if (source || dest || overrideWindow || dirty) {
    // Presenting a part, elsewhere or into another window is not reproduced.
    std::fprintf(stderr, "d3d9: Present with rectangles, a region or another window is not supported\n");
    return D3DERR_INVALIDCALL;
  }
  // An offscreen device has no window to copy to, yet the call still counts as the end of a frame,
  // so the warm-up step runs here too.
  if (context_->IsOffscreen() || !backBuffer_) {
    WarmupAfterFrame();
    return D3D_OK;
  }
  MakeCurrent();
  int w = 0, h = 0;
  context_->DrawableSize(w, h);
  GLuint read = 0;
  glGenFramebuffers(1, &read);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, read);
  backBuffer_->Attach(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  // Both the clear and the blit obey the scissor test, so a leftover scissor rectangle would cut
  // the picture.
  glDisable(GL_SCISSOR_TEST);
  GLint bw = GLint(backBuffer_->width()), bh = GLint(backBuffer_->height());
  PresentRect r = FitPresentRect(bw, bh, w, h);
  if (r.width != w || r.height != h) {
    // The bars beside a picture of another shape are black.
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    // The colour mask was changed directly in GL, so the raster state has to be applied again
    // before the next draw.
    rasterDirty_ = true;
  }
  // Row 0 of the back buffer is its top; the window's row 0 is its bottom.
  GLint top = h - r.y, bottom = h - r.y - r.height;
  // Passing the upper edge first makes the blit flip the picture. In a window 600 high with r.y 50
  // and r.height 500, top is 550 and bottom is 50, so source row 0 lands at the upper edge. At
  // equal size GL_NEAREST copies pixels exactly; otherwise the scaling is smoothed.
  glBlitFramebuffer(0, 0, bw, bh, r.x, top, r.x + r.width, bottom, GL_COLOR_BUFFER_BIT,
                    (bw == r.width && bh == r.height) ? GL_NEAREST : GL_LINEAR);
  // PrepareFramebuffer returns early while nothing is dirty and relies on framebuffer_ still being
  // bound; without this, later drawing would go to the window.
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
  glDeleteFramebuffers(1, &read);
  context_->Swap();
  WarmupAfterFrame();
  // The default interval shows one frame per refresh; where the swap does not wait for the
  // display, wait here so a show does not spin.
  if (pp_.PresentationInterval != D3DPRESENT_INTERVAL_IMMEDIATE && !context_->SwapWaits()) WaitForRefresh();
  return D3D_OK;
}

// Sleeps until the next point of a steady time grid rather than for a fixed time, so the work done
// within a frame does not add to its length. The max with 1 guards against dividing by a refresh
// rate of zero.
void Device::WaitForRefresh() {
  using clock = std::chrono::steady_clock;
  const auto period = std::chrono::nanoseconds(1000000000LL / std::max(1, context_->RefreshRate()));
  auto now = clock::now();
  if (nextRefresh_.time_since_epoch().count() == 0) nextRefresh_ = now;
  // Skips the points already missed, so a slow frame is not followed by a burst of short ones. At
  // 60 Hz the period is about 16.7 ms; 40 ms late gives 40 / 16.7 = 2, plus 1, so the target moves
  // 50 ms on, to about 10 ms from now.
  if (nextRefresh_ <= now) nextRefresh_ += period * ((now - nextRefresh_) / period + 1);
  std::this_thread::sleep_until(nextRefresh_);
  nextRefresh_ += period;
}

// ---- resources ----------------------------------------------------------------------------

template <class T>
static HRESULT Finish(T* object, HRESULT hr, T** out) {
  if (FAILED(hr)) {
    object->Release();
    return hr;
  }
  *out = object;
  return D3D_OK;
}

HRESULT Device::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DTexture9** texture, HANDLE*) {
  if (!texture) return D3DERR_INVALIDCALL;
  *texture = nullptr;
  // Direct3D 9 does not allow dynamic textures in the managed pool. The output pointer is already
  // null here, so a failed call leaves the caller with nothing to release.
  if ((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED) return D3DERR_INVALIDCALL;
  MakeCurrent();
  Texture* t = new Texture(this);
  HRESULT hr = t->Init(width, height, levels, usage, format, pool);
  if (FAILED(hr)) {
    // The object is discarded through its reference count, as an application would do it, so that
    // its normal tear-down runs. The other Create methods follow the same pattern: output cleared,
    // object initialised, pointer handed out only on success.
    t->Release();
    return hr;
  }
  *texture = t;
  return D3D_OK;
}

HRESULT Device::CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                  IDirect3DCubeTexture9** texture, HANDLE*) {
  if (!texture) return D3DERR_INVALIDCALL;
  *texture = nullptr;
  MakeCurrent();
  CubeTexture* t = new CubeTexture(this);
  HRESULT hr = t->Init(edge, levels, usage, format, pool);
  if (FAILED(hr)) {
    t->Release();
    return hr;
  }
  *texture = t;
  return D3D_OK;
}

HRESULT Device::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                   IDirect3DVertexBuffer9** buffer, HANDLE*) {
  if (!buffer) return D3DERR_INVALIDCALL;
  *buffer = nullptr;
  MakeCurrent();
  VertexBuffer* b = new VertexBuffer(this, usage, fvf, pool);
  HRESULT hr = b->Init(length);
  if (FAILED(hr)) {
    b->Release();
    return hr;
  }
  // Creating the buffer can move GL's array buffer binding without the cache knowing. Marking it
  // unknown forces a fresh bind instead of one wrongly skipped.
  gl_.arrayBuffer = ~0u;
  *buffer = b;
  return D3D_OK;
}

HRESULT Device::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                  IDirect3DIndexBuffer9** buffer, HANDLE*) {
  if (!buffer) return D3DERR_INVALIDCALL;
  *buffer = nullptr;
  MakeCurrent();
  IndexBuffer* b = new IndexBuffer(this, usage, format, pool);
  HRESULT hr = b->Init(length);
  if (FAILED(hr)) {
    b->Release();
    return hr;
  }
  *buffer = b;
  return D3D_OK;
}

HRESULT Device::CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
                                          D3DMULTISAMPLE_TYPE multiSample, DWORD, BOOL,
                                          IDirect3DSurface9** surface, HANDLE*) {
  if (!surface) return D3DERR_INVALIDCALL;
  *surface = nullptr;
  // Only single-sampled depth surfaces exist here, and the render targets they are used with are
  // not multisampled either.
  if (multiSample != D3DMULTISAMPLE_NONE) return D3DERR_NOTAVAILABLE;
  MakeCurrent();
  Surface* s = new Surface(this, Surface::Kind::DepthStencil, width, height, format, D3DPOOL_DEFAULT);
  HRESULT hr = s->Init();
  if (FAILED(hr)) {
    s->Release();
    return hr;
  }
  *surface = s;
  return D3D_OK;
}

HRESULT Device::CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                            IDirect3DSurface9** surface, HANDLE*) {
  if (!surface) return D3DERR_INVALIDCALL;
  *surface = nullptr;
  // Plain surfaces cannot live in the managed pool; the three pools named here are the ones
  // accepted.
  if (pool != D3DPOOL_SYSTEMMEM && pool != D3DPOOL_SCRATCH && pool != D3DPOOL_DEFAULT) return D3DERR_INVALIDCALL;
  Surface* s = new Surface(this, Surface::Kind::Plain, width, height, format, pool);
  HRESULT hr = s->Init();
  if (FAILED(hr)) {
    s->Release();
    return hr;
  }
  *surface = s;
  return D3D_OK;
}

HRESULT Device::CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements, IDirect3DVertexDeclaration9** out) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  VertexDeclaration* d = new VertexDeclaration(this);
  HRESULT hr = d->Init(elements);
  if (FAILED(hr)) {
    d->Release();
    return hr;
  }
  *out = d;
  return D3D_OK;
}

HRESULT Device::CreateVertexShader(const DWORD* function, IDirect3DVertexShader9** shader) {
  if (!shader) return D3DERR_INVALIDCALL;
  *shader = nullptr;
  MakeCurrent();
  VertexShader* s = new VertexShader(this);
  HRESULT hr = s->Init(function);
  if (FAILED(hr)) {
    s->Release();
    return hr;
  }
  *shader = s;
  return D3D_OK;
}

HRESULT Device::CreatePixelShader(const DWORD* function, IDirect3DPixelShader9** shader) {
  if (!shader) return D3DERR_INVALIDCALL;
  *shader = nullptr;
  MakeCurrent();
  PixelShader* s = new PixelShader(this);
  HRESULT hr = s->Init(function);
  if (FAILED(hr)) {
    s->Release();
    return hr;
  }
  *shader = s;
  return D3D_OK;
}

// ---- targets --------------------------------------------------------------------------------

HRESULT Device::SetRenderTarget(DWORD index, IDirect3DSurface9* surface) {
  if (index != 0 || !surface) return D3DERR_INVALIDCALL;
  Surface* s = static_cast<Surface*>(surface);
  // The kind is tested before owner() is used, because only a texture level is known to have an
  // owning texture. A texture level qualifies only if its texture was created with render target
  // usage.
  bool target = s->kind() == Surface::Kind::BackBuffer ||
                (s->kind() == Surface::Kind::TextureLevel && (s->owner()->Storage().usage & D3DUSAGE_RENDERTARGET));
  if (!target) return D3DERR_INVALIDCALL;
  renderTarget_.Set(surface);
  // Remembers the texture storage whose smaller levels go out of date when the target is written;
  // Clear marks it stale through this pointer. It is null for targets without automatic mipmaps,
  // so it must be set on each change of target.
  autoGenTarget_ = s->kind() == Surface::Kind::TextureLevel && (s->owner()->Storage().usage & D3DUSAGE_AUTOGENMIPMAP)
                       ? &s->owner()->Storage()
                       : nullptr;
  // Direct3D resets the viewport to the whole new target. An application that wants a smaller one
  // must set it after this call, not before.
  viewport_ = {0, 0, s->width(), s->height(), 0.0f, 1.0f};
  framebufferDirty_ = true;
  rasterDirty_ = true;  // the depth test depends on the depth surface fitting the target
  ++viewportSerial_;
  return D3D_OK;
}

HRESULT Device::GetRenderTarget(DWORD index, IDirect3DSurface9** surface) {
  if (!surface) return D3DERR_INVALIDCALL;
  *surface = nullptr;
  if (index != 0 || !renderTarget_) return D3DERR_NOTFOUND;
  *surface = renderTarget_.Get();
  (*surface)->AddRef();
  return D3D_OK;
}

HRESULT Device::SetDepthStencilSurface(IDirect3DSurface9* surface) {
  // Null is accepted and removes the depth surface. The surface's size is not checked here,
  // because the target may still change; EffectiveDepth compares the two when they are used.
  if (surface && static_cast<Surface*>(surface)->kind() != Surface::Kind::DepthStencil) return D3DERR_INVALIDCALL;
  depthStencil_.Set(surface);
  framebufferDirty_ = true;
  rasterDirty_ = true;
  return D3D_OK;
}

HRESULT Device::GetDepthStencilSurface(IDirect3DSurface9** surface) {
  if (!surface) return D3DERR_INVALIDCALL;
  *surface = depthStencil_.Get();
  if (!*surface) return D3DERR_NOTFOUND;
  (*surface)->AddRef();
  return D3D_OK;
}

HRESULT Device::GetViewport(D3DVIEWPORT9* viewport) {
  if (!viewport) return D3DERR_INVALIDCALL;
  *viewport = viewport_;
  return D3D_OK;
}

// The depth surface to attach for the current target, or null to work without one. With a 1024 by
// 768 target, an 800 by 600 surface yields null while one of 1280 by 1024 is used. The binding
// itself is unchanged, so a later, smaller target can use the surface again.
const Surface* Device::EffectiveDepth() const {
  const Surface* color = static_cast<const Surface*>(renderTarget_.Get());
  const Surface* depth = static_cast<const Surface*>(depthStencil_.Get());
  // A depth surface smaller than the target cannot serve it (Direct3D requires at least the
  // target's size); GL would shrink the drawable area to the overlap instead.
  if (!color || !depth || depth->width() < color->width() || depth->height() < color->height()) return nullptr;
  return depth;
}

// Brings framebuffer_ in line with the bound surfaces, touching only attachments that differ from
// the cached ones. The caller must have made the context current.
bool Device::PrepareFramebuffer() {
  if (!framebufferDirty_) return true;
  const Surface* color = static_cast<const Surface*>(renderTarget_.Get());
  const Surface* depth = EffectiveDepth();
  if (!color) return false;
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
  if (gl_.color != color) color->Attach(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0);
  if (gl_.depth != depth || (depth && gl_.depthHasStencil != depth->HasStencil())) {
    // Both attachment points are emptied first. Going from a depth-stencil surface to a depth-only
    // one would otherwise replace the depth part and leave the old surface attached as stencil.
    glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
    if (depth) depth->Attach(GL_DRAW_FRAMEBUFFER, depth->HasStencil() ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT);
  }
  gl_.color = color;
  gl_.depth = depth;
  gl_.depthHasStencil = depth && depth->HasStencil();
  // The viewport is applied along with the target and without flipping, since row 0 is the top in
  // the device's targets.
  glViewport(GLint(viewport_.X), GLint(viewport_.Y), GLsizei(viewport_.Width), GLsizei(viewport_.Height));
  glDepthRange(viewport_.MinZ, viewport_.MaxZ);
  framebufferDirty_ = false;
  return glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

HRESULT Device::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) {
  const Surface* depth = static_cast<const Surface*>(depthStencil_.Get());
  // A clear naming a buffer that is not there is refused whole: nothing is cleared.
  if ((flags & D3DCLEAR_STENCIL) && (!depth || !depth->HasStencil())) return D3DERR_INVALIDCALL;
  if ((flags & D3DCLEAR_ZBUFFER) && !depth) return D3DERR_INVALIDCALL;
  if (flags & ~DWORD(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) return D3DERR_INVALIDCALL;
  // A rectangle array with a count of 0 clears nothing; a count without an array clears the
  // whole viewport.
  if (count == 0 && rects) return D3D_OK;
  if (!rects) count = 0;
  if (recordingWarmup_) return D3D_OK;  // noting draws changes no pixel
  MakeCurrent();
  if (!PrepareFramebuffer()) return D3DERR_INVALIDCALL;
  GLbitfield mask = 0;
  if (flags & D3DCLEAR_TARGET) {
    // GL clears obey the write masks while Direct3D clears ignore the write-enable states, so each
    // mask is opened first. The raster state is marked dirty below to restore them.
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // D3DCOLOR is packed as alpha, red, green, blue from the top byte down: 0x80FF0000 clears to
    // red 1, green 0, blue 0 and alpha 128 / 255, about 0.5.
    glClearColor(float((color >> 16) & 0xFF) / 255.0f, float((color >> 8) & 0xFF) / 255.0f,
                 float(color & 0xFF) / 255.0f, float(color >> 24) / 255.0f);
    mask |= GL_COLOR_BUFFER_BIT;
  }
  if (flags & D3DCLEAR_ZBUFFER) {
    glDepthMask(GL_TRUE);
    glClearDepth(std::clamp(double(z), 0.0, 1.0));
    mask |= GL_DEPTH_BUFFER_BIT;
  }
  if (flags & D3DCLEAR_STENCIL) {
    glStencilMask(0xFF);
    glClearStencil(GLint(stencil & 0xFF));
    mask |= GL_STENCIL_BUFFER_BIT;
  }
  if (count == 0) {
    glDisable(GL_SCISSOR_TEST);
    if (mask) glClear(mask);
  } else {
    glEnable(GL_SCISSOR_TEST);
    for (DWORD i = 0; i < count; ++i) {
      // Each rectangle is cut to the viewport. With a viewport of 640 by 480 at the origin, (-10,
      // 5) to (700, 20) becomes (0, 5) to (640, 20), a scissor box 640 wide and 15 high. Empty or
      // inverted results are skipped, since glScissor rejects negative sizes.
      LONG x1 = std::max<LONG>(rects[i].x1, LONG(viewport_.X));
      LONG y1 = std::max<LONG>(rects[i].y1, LONG(viewport_.Y));
      LONG x2 = std::min<LONG>(rects[i].x2, LONG(viewport_.X + viewport_.Width));
      LONG y2 = std::min<LONG>(rects[i].y2, LONG(viewport_.Y + viewport_.Height));
      if (x2 <= x1 || y2 <= y1) continue;
      // Rows count from the top in Direct3D and in the device's targets alike.
      glScissor(x1, y1, x2 - x1, y2 - y1);
      if (mask) glClear(mask);
    }
    glDisable(GL_SCISSOR_TEST);
  }
  rasterDirty_ = true;  // masks changed behind the raster state
  if (autoGenTarget_ && (flags & D3DCLEAR_TARGET)) autoGenTarget_->mipmapsStale = true;
  return D3D_OK;
}

// Reads a whole surface as 0xAARRGGBB values, top row first, into a vector resized to width times
// height. A temporary framebuffer is used so that the current target stays attached where it is.
HRESULT Device::ReadPixels(IDirect3DSurface9* surface, std::vector<DWORD>& pixels) {
  Surface* s = static_cast<Surface*>(surface);
  if (!s || (s->kind() != Surface::Kind::BackBuffer && s->kind() != Surface::Kind::TextureLevel))
    return D3DERR_INVALIDCALL;
  MakeCurrent();
  GLuint read = 0;
  glGenFramebuffers(1, &read);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, read);
  s->Attach(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0);
  pixels.assign(size_t(s->width()) * s->height(), 0);
  // BGRA with the reversed packed type puts blue in the lowest byte and alpha in the highest,
  // which is the D3DCOLOR layout whatever the machine's byte order. Rows need no flipping because
  // row 0 is already the top.
  glReadPixels(0, 0, GLsizei(s->width()), GLsizei(s->height()), GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, pixels.data());
  glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
  glDeleteFramebuffers(1, &read);
  if (!s->HasAlpha())
    for (DWORD& p : pixels) p |= 0xFF000000u;
  return D3D_OK;
}

// ---- states ---------------------------------------------------------------------------------

float Device::FloatState(D3DRENDERSTATETYPE state) const {
  float f;
  std::memcpy(&f, &renderStates_[size_t(state)], 4);
  return f;
}

namespace {

// One line to standard error for a value the layer refuses.
void Refused(const char* kind, unsigned state, DWORD value) {
  std::fprintf(stderr, "d3d9: %s %u = 0x%x is not supported\n", kind, state, unsigned(value));
}

}  // namespace

// Decides whether a value can be honoured before SetRenderState stores it, so a refused value
// leaves the previous state in force. States not listed are accepted, including ones that have no
// effect here.
bool Device::RenderStateReproduced(D3DRENDERSTATETYPE state, DWORD value) const {
  bool ok = true;
  switch (state) {
    case D3DRS_ZENABLE: ok = value != D3DZB_USEW; break;  // no w-buffer
    case D3DRS_SHADEMODE: ok = value == D3DSHADE_FLAT || value == D3DSHADE_GOURAUD; break;
    case D3DRS_VERTEXBLEND:
    case D3DRS_INDEXEDVERTEXBLENDENABLE:
    case D3DRS_SRGBWRITEENABLE:
    case D3DRS_ANTIALIASEDLINEENABLE:
      ok = value == 0;
      break;
    default:
      // Cylindrical texture wrapping is not reproduced.
      if ((state >= D3DRS_WRAP0 && state <= D3DRS_WRAP7) || (state >= D3DRS_WRAP8 && state <= D3DRS_WRAP15))
        ok = value == 0;
      break;
  }
  if (!ok) Refused("render state", unsigned(state), value);
  return ok;
}

// Tells whether world times view keeps w at 1 for a position whose w is 1, which depends only on
// the fourth column of the product.
bool Device::WorldViewAffine() const {
  const D3DMATRIX& w = worldMatrices_[0];
  const D3DMATRIX& v = transforms_[D3DTS_VIEW];
  auto affine = [](const D3DMATRIX& m) { return m._14 == 0.0f && m._24 == 0.0f && m._34 == 0.0f && m._44 == 1.0f; };
  if (affine(w) && affine(v)) return true;
  for (int i = 0; i < 4; ++i) {
    // The full product is needed only when one matrix is not affine by itself, as two can cancel
    // out: with _44 of 2 in the world matrix and 0.5 in the view, the last entry is 2 * 0.5 = 1.
    // The comparison is exact, so rounding can make the answer false.
    float c = w.m[i][0] * v._14 + w.m[i][1] * v._24 + w.m[i][2] * v._34 + w.m[i][3] * v._44;
    if (c != (i == 3 ? 1.0f : 0.0f)) return false;
  }
  return true;
}

HRESULT Device::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
  if (DWORD(state) >= D3DRS_COUNT) return D3DERR_INVALIDCALL;
  if (!RenderStateReproduced(state, value)) return D3DERR_INVALIDCALL;
  DWORD& slot = renderStates_[size_t(state)];
  // Applications often set the same value again. Returning here keeps that from marking anything
  // dirty and causing work at the next draw.
  if (slot == value) return D3D_OK;
  slot = value;
  // Sorts a change by its cost. The first group shapes the generated program, the second holds
  // numbers given to it, and the rest is fixed GL raster state. A state newly read by the program
  // generator must join the first group, or changing it would keep the old program in use.
  switch (state) {
    case D3DRS_LIGHTING:
    case D3DRS_SPECULARENABLE:
    case D3DRS_FOGENABLE:
    case D3DRS_FOGVERTEXMODE:
    case D3DRS_FOGTABLEMODE:
    case D3DRS_RANGEFOGENABLE:
    case D3DRS_ALPHATESTENABLE:
    case D3DRS_ALPHAFUNC:
    case D3DRS_COLORVERTEX:
    case D3DRS_LOCALVIEWER:
    case D3DRS_NORMALIZENORMALS:
    case D3DRS_DIFFUSEMATERIALSOURCE:
    case D3DRS_SPECULARMATERIALSOURCE:
    case D3DRS_AMBIENTMATERIALSOURCE:
    case D3DRS_EMISSIVEMATERIALSOURCE:
    case D3DRS_POINTSPRITEENABLE:
    case D3DRS_POINTSCALEENABLE:
    case D3DRS_SHADEMODE:
      programDirty_ = true;
      break;
    case D3DRS_TEXTUREFACTOR:
    case D3DRS_AMBIENT:
    case D3DRS_FOGCOLOR:
    case D3DRS_FOGSTART:
    case D3DRS_FOGEND:
    case D3DRS_FOGDENSITY:
    case D3DRS_ALPHAREF:
    case D3DRS_POINTSIZE:
    case D3DRS_POINTSIZE_MIN:
    case D3DRS_POINTSIZE_MAX:
    case D3DRS_POINTSCALE_A:
    case D3DRS_POINTSCALE_B:
    case D3DRS_POINTSCALE_C:
    case D3DRS_DEPTHBIAS:
      ++miscSerial_;
      break;
    default:
      rasterDirty_ = true;
      break;
  }
  return D3D_OK;
}

HRESULT Device::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) {
  if (!value || DWORD(state) >= D3DRS_COUNT) return D3DERR_INVALIDCALL;
  *value = renderStates_[size_t(state)];
  return D3D_OK;
}

HRESULT Device::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
  if (stage >= DWORD(kMaxStages) || DWORD(type) >= D3DTSS_COUNT) return D3DERR_INVALIDCALL;
  bool reproduced = true;
  if (type == D3DTSS_COLOROP || type == D3DTSS_ALPHAOP)
    reproduced = value != D3DTOP_PREMODULATE && value != D3DTOP_BUMPENVMAP && value != D3DTOP_BUMPENVMAPLUMINANCE;
  else if (type == D3DTSS_TEXCOORDINDEX)
    reproduced = (value >> 16) <= (D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR >> 16);  // no sphere map
  // The previous value stays in place after a refusal. For coordinate indices the upper 16 bits
  // choose the generation mode: 0x00020001 gives mode 2 with set 1 and passes, while the sphere
  // map's mode 4 exceeds the reflection vector's 3.
  if (!reproduced) {
    Refused("texture stage state", unsigned(type), value);
    return D3DERR_INVALIDCALL;
  }
  DWORD& slot = stageStates_[stage][size_t(type)];
  if (slot != value) {
    slot = value;
    // The stage constant is a number passed to the program, so it only bumps a serial; other stage
    // states decide what code is generated.
    if (type == D3DTSS_CONSTANT) ++miscSerial_;
    else programDirty_ = true;
  }
  return D3D_OK;
}

HRESULT Device::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) {
  if (!value || stage >= DWORD(kMaxStages) || DWORD(type) >= D3DTSS_COUNT) return D3DERR_INVALIDCALL;
  *value = stageStates_[stage][size_t(type)];
  return D3D_OK;
}

HRESULT Device::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) {
  if (sampler >= DWORD(kMaxSamplers) || DWORD(type) >= D3DSAMP_COUNT) return D3DERR_INVALIDCALL;
  bool reproduced = true;
  // Reading textures with sRGB conversion is not offered, so only switching it off is accepted.
  // The mirror-once mode depends on the extensions Init found.
  if (type == D3DSAMP_SRGBTEXTURE) reproduced = value == 0;
  if ((type == D3DSAMP_ADDRESSU || type == D3DSAMP_ADDRESSV || type == D3DSAMP_ADDRESSW) &&
      value == D3DTADDRESS_MIRRORONCE)
    reproduced = mirrorClamp_;
  if (!reproduced) {
    Refused("sampler state", unsigned(type), value);
    return D3DERR_INVALIDCALL;
  }
  DWORD& slot = samplerStates_[sampler][size_t(type)];
  if (slot != value) {
    slot = value;
    // One bit per sampler, so only changed samplers need updating: sampler 3 sets 0x8.
    samplerDirty_ |= 1u << sampler;
  }
  return D3D_OK;
}

HRESULT Device::GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) {
  if (!value || sampler >= DWORD(kMaxSamplers) || DWORD(type) >= D3DSAMP_COUNT) return D3DERR_INVALIDCALL;
  *value = samplerStates_[sampler][size_t(type)];
  return D3D_OK;
}

HRESULT Device::SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) {
  if (stage >= DWORD(kMaxSamplers)) return D3DERR_INVALIDCALL;
  if (texture && !AsTextureSource(texture)) return D3DERR_INVALIDCALL;
  if (textures_[stage].Get() == texture) return D3D_OK;
  // The old texture is examined before Set replaces it, because Set may drop its last reference
  // and leave this pointer dangling.
  IDirect3DBaseTexture9* old = textures_[stage].Get();
  // Only a change between none, 2D and cube alters the generated code.
  auto kind = [](IDirect3DBaseTexture9* t) { return t ? (AsTextureSource(t)->Storage().target == GL_TEXTURE_CUBE_MAP ? 2 : 1) : 0; };
  if (kind(old) != kind(texture)) programDirty_ = true;
  // The sampler's settings follow the texture's kind and whether it has one level.
  auto oneLevel = [](IDirect3DBaseTexture9* t) { return t && AsTextureSource(t)->Storage().levels == 1; };
  if (kind(old) != kind(texture) || oneLevel(old) != oneLevel(texture)) samplerDirty_ |= 1u << stage;
  textures_[stage].Set(texture);
  return D3D_OK;
}

HRESULT Device::GetTexture(DWORD stage, IDirect3DBaseTexture9** texture) {
  if (!texture || stage >= DWORD(kMaxSamplers)) return D3DERR_INVALIDCALL;
  *texture = textures_[stage].Get();
  if (*texture) (*texture)->AddRef();
  return D3D_OK;
}

// Maps a transform state to its storage. States 256 to 511 are world matrices 0 to 255; below that
// only view, projection and the eight texture matrices exist. For anything else valid is false and
// the returned reference is just a placeholder that callers must not touch.
D3DMATRIX& Device::TransformSlot(D3DTRANSFORMSTATETYPE state, bool& valid) {
  DWORD s = DWORD(state);
  valid = true;
  if (s >= 256 && s < 512) return worldMatrices_[s - 256];
  if (s < transforms_.size() && (s == D3DTS_VIEW || s == D3DTS_PROJECTION || (s >= D3DTS_TEXTURE0 && s <= D3DTS_TEXTURE7)))
    return transforms_[s];
  valid = false;
  return transforms_[0];
}

HRESULT Device::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) {
  if (!matrix) return D3DERR_INVALIDCALL;
  bool valid;
  D3DMATRIX& slot = TransformSlot(state, valid);
  if (!valid) return D3DERR_INVALIDCALL;
  slot = *matrix;
  // Lights live in camera space: a new world matrix alone does not move them.
  if (DWORD(state) >= 256) ++worldSerial_;
  else ++transformSerial_;
  if (state == D3DTS_PROJECTION) {
    // Table fog reads w under a perspective projection and z under an affine one.
    bool perspective = matrix->_14 != 0.0f || matrix->_24 != 0.0f || matrix->_34 != 0.0f || matrix->_44 != 1.0f;
    if (perspective != projectionPerspective_) programDirty_ = true;
    projectionPerspective_ = perspective;
  }
  return D3D_OK;
}

HRESULT Device::GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) {
  if (!matrix) return D3DERR_INVALIDCALL;
  bool valid;
  D3DMATRIX& slot = TransformSlot(state, valid);
  if (!valid) return D3DERR_INVALIDCALL;
  *matrix = slot;
  return D3D_OK;
}

HRESULT Device::SetMaterial(const D3DMATERIAL9* material) {
  if (!material) return D3DERR_INVALIDCALL;
  material_ = *material;
  ++materialSerial_;
  return D3D_OK;
}

HRESULT Device::GetMaterial(D3DMATERIAL9* material) {
  if (!material) return D3DERR_INVALIDCALL;
  *material = material_;
  return D3D_OK;
}

HRESULT Device::SetLight(DWORD index, const D3DLIGHT9* light) {
  if (!light) return D3DERR_INVALIDCALL;
  if (light->Type != D3DLIGHT_POINT && light->Type != D3DLIGHT_SPOT &&
      light->Type != D3DLIGHT_DIRECTIONAL) {
    std::fprintf(stderr, "d3d9: SetLight: light type %u is none of 1..3; refused\n",
                 static_cast<unsigned>(light->Type));
    return D3DERR_INVALIDCALL;
  }
  // Indexing the map creates the slot on first use, so light numbers can be sparse and large
  // without cost. Setting a light does not switch it on.
  LightSlot& slot = lights_[index];
  // The type of an enabled light is part of the generated code, whereas its colour, position and
  // the like are values covered by the serial below.
  if (slot.enabled && slot.light.Type != light->Type) programDirty_ = true;
  slot.light = *light;
  ++lightSerial_;
  return D3D_OK;
}

HRESULT Device::GetLight(DWORD index, D3DLIGHT9* light) {
  if (!light) return D3DERR_INVALIDCALL;
  auto it = lights_.find(index);
  if (it == lights_.end()) return D3DERR_INVALIDCALL;
  *light = it->second.light;
  return D3D_OK;
}

HRESULT Device::LightEnable(DWORD index, BOOL enable) {
  auto it = lights_.find(index);
  // The limit applies only when a light goes from off to on. Enabling one of eight active lights
  // again is therefore harmless, while a ninth is refused before any slot is made for it.
  if (enable && (it == lights_.end() || !it->second.enabled)) {
    size_t enabled = 0;
    for (const auto& entry : lights_) enabled += entry.second.enabled ? 1 : 0;
    if (enabled >= 8) {
      // The caps' MaxActiveLights: the generated stages light with at most eight.
      std::fprintf(stderr, "d3d9: more than 8 enabled lights are not supported\n");
      return D3DERR_INVALIDCALL;
    }
  }
  if (it == lights_.end()) {
    // Disabling an unknown light succeeds without creating it, so GetLight and GetLightEnable
    // still report that index as invalid.
    if (!enable) return D3D_OK;
    // Enabling a light never set gives Direct3D's default light: white, directional, +z.
    LightSlot slot;
    slot.light.Type = D3DLIGHT_DIRECTIONAL;
    slot.light.Diffuse = {1.0f, 1.0f, 1.0f, 0.0f};
    slot.light.Direction = {0.0f, 0.0f, 1.0f};
    it = lights_.emplace(index, slot).first;
  }
  bool on = enable != FALSE;
  if (it->second.enabled != on) {
    it->second.enabled = on;
    programDirty_ = true;
    ++lightSerial_;
  }
  return D3D_OK;
}

HRESULT Device::GetLightEnable(DWORD index, BOOL* enable) {
  if (!enable) return D3DERR_INVALIDCALL;
  auto it = lights_.find(index);
  if (it == lights_.end()) return D3DERR_INVALIDCALL;
  *enable = it->second.enabled ? TRUE : FALSE;
  return D3D_OK;
}

HRESULT Device::SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration) {
  if (declaration_.Get() != declaration) {
    declaration_.Set(declaration);
    programDirty_ = true;
  }
  // A declaration and an FVF code are alternatives, so setting one cancels the other. A null
  // declaration leaves fvf_ alone.
  if (declaration) fvf_ = 0;
  return D3D_OK;
}

HRESULT Device::GetVertexDeclaration(IDirect3DVertexDeclaration9** declaration) {
  if (!declaration) return D3DERR_INVALIDCALL;
  *declaration = declaration_.Get();
  if (*declaration) (*declaration)->AddRef();
  return D3D_OK;
}

HRESULT Device::SetFVF(DWORD fvf) {
  // The layout is worked out only to see whether the code can be converted; the result is dropped
  // and just the code is kept. Zero skips the check and means no FVF.
  VertexLayout layout;
  if (fvf != 0 && !LayoutFromFVF(fvf, layout)) {
    // Pretransformed, four-component and blended positions are not reproduced.
    Refused("FVF", 0, fvf);
    return D3DERR_INVALIDCALL;
  }
  // Must be tested before the declaration is reset: going back to the same FVF code after using a
  // declaration still changes the vertex layout.
  if (fvf_ != fvf || declaration_) programDirty_ = true;
  fvf_ = fvf;
  declaration_.Reset();
  return D3D_OK;
}

HRESULT Device::GetFVF(DWORD* fvf) {
  if (!fvf) return D3DERR_INVALIDCALL;
  *fvf = fvf_;
  return D3D_OK;
}

HRESULT Device::SetVertexShader(IDirect3DVertexShader9* shader) {
  if (vertexShader_.Get() != shader) {
    vertexShader_.Set(shader);
    programDirty_ = true;
  }
  return D3D_OK;
}

HRESULT Device::GetVertexShader(IDirect3DVertexShader9** shader) {
  if (!shader) return D3DERR_INVALIDCALL;
  *shader = vertexShader_.Get();
  if (*shader) (*shader)->AddRef();
  return D3D_OK;
}

HRESULT Device::SetPixelShader(IDirect3DPixelShader9* shader) {
  if (pixelShader_.Get() != shader) {
    pixelShader_.Set(shader);
    programDirty_ = true;
  }
  return D3D_OK;
}

HRESULT Device::GetPixelShader(IDirect3DPixelShader9** shader) {
  if (!shader) return D3DERR_INVALIDCALL;
  *shader = pixelShader_.Get();
  if (*shader) (*shader)->AddRef();
  return D3D_OK;
}

static HRESULT SetConstants(std::vector<float>& file, UINT start, const float* data, UINT count) {
  // The sum is made in 64 bits because two large UINTs could wrap round to a small number and pass
  // the check. A range that does not fit is refused whole, with nothing copied.
  if (!data || uint64_t(start) + count > file.size() / 4) return D3DERR_INVALIDCALL;
  // Registers are 16 bytes each: start 2 with count 3 copies 48 bytes over floats 8 to 19.
  std::memcpy(file.data() + size_t(start) * 4, data, size_t(count) * 16);
  return D3D_OK;
}

static HRESULT GetConstants(const std::vector<float>& file, UINT start, float* data, UINT count) {
  if (!data || uint64_t(start) + count > file.size() / 4) return D3DERR_INVALIDCALL;
  std::memcpy(data, file.data() + size_t(start) * 4, size_t(count) * 16);
  return D3D_OK;
}

HRESULT Device::SetVertexShaderConstantF(UINT start, const float* data, UINT count) {
  HRESULT hr = SetConstants(vsConstants_, start, data, count);
  // The serial moves only when something was stored, so refused calls do not cause another upload.
  if (SUCCEEDED(hr)) ++vsConstSerial_;
  return hr;
}

HRESULT Device::GetVertexShaderConstantF(UINT start, float* data, UINT count) {
  return GetConstants(vsConstants_, start, data, count);
}

HRESULT Device::SetPixelShaderConstantF(UINT start, const float* data, UINT count) {
  HRESULT hr = SetConstants(psConstants_, start, data, count);
  if (SUCCEEDED(hr)) ++psConstSerial_;
  return hr;
}

HRESULT Device::GetPixelShaderConstantF(UINT start, float* data, UINT count) {
  return GetConstants(psConstants_, start, data, count);
}

HRESULT Device::SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride) {
  // Only stream 0 exists. Clearing another stream is accepted, since applications often reset them
  // all, but binding a buffer there is refused.
  if (stream != 0) return buffer ? D3DERR_INVALIDCALL : D3D_OK;
  stream_.Set(buffer);
  streamOffset_ = offset;
  streamStride_ = stride;
  return D3D_OK;
}

HRESULT Device::GetStreamSource(UINT stream, IDirect3DVertexBuffer9** buffer, UINT* offset, UINT* stride) {
  if (!buffer || !offset || !stride) return D3DERR_INVALIDCALL;
  // Streams other than 0 can hold nothing, so they report an empty binding rather than an error,
  // and there is no reference to release.
  if (stream != 0) {
    *buffer = nullptr;
    *offset = *stride = 0;
    return D3D_OK;
  }
  *buffer = stream_.Get();
  if (*buffer) (*buffer)->AddRef();
  *offset = streamOffset_;
  *stride = streamStride_;
  return D3D_OK;
}

HRESULT Device::SetIndices(IDirect3DIndexBuffer9* indices) {
  indices_.Set(indices);
  return D3D_OK;
}

HRESULT Device::GetIndices(IDirect3DIndexBuffer9** indices) {
  if (!indices) return D3DERR_INVALIDCALL;
  *indices = indices_.Get();
  if (*indices) (*indices)->AddRef();
  return D3D_OK;
}

}  // namespace d3d9gl

// Lets a test make FillCaps report another number of simultaneous textures. The value is global
// and affects all later capability queries until it is set back to 0, which restores kMaxStages.
void SetReportedSimultaneousTexturesForTest(DWORD count) {
  d3d9gl::g_reportedSimultaneousTextures = count;
}
