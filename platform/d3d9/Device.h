// The Direct3D 9 device on an OpenGL 3.3 core context. It keeps every render, texture-stage,
// sampler, transform, light and material state (starting at Direct3D 9's documented
// defaults), emulates the fixed-function pipeline with generated GLSL programs cached by a
// compact key of the state that shapes them, and runs compiled shaders from the code-buffer
// format with the epilogues Direct3D's conventions need.
//
// Conventions reproduced: pixel centres at integer coordinates, row 0 at the top of every
// target (and v = 0 reads row 0), clip depth 0..1, CULL_CCW culling triangles
// counter-clockwise on screen, the viewport reset to the whole target on SetRenderTarget, a
// back buffer without alpha (a renderbuffer blitted to the window at Present), flat shading
// from each triangle's first vertex, the last pixel of lines, points as squares of their size.
// A call or state value the layer cannot reproduce fails with D3DERR_INVALIDCALL (a state
// keeps its old value) and one line on standard error.
// Not here: state blocks, Reset, several streams, instancing, pretransformed vertices.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "BufferObjects.h"
#include "DeviceChild.h"
#include "FixedFunction.h"
#include "GLContext.h"
#include "GLHeaders.h"
#include "ProgramCache.h"
#include "ShaderObjects.h"
#include "TextureObjects.h"

namespace d3d9gl {

constexpr int kMaxStages = 8;
constexpr int kMaxSamplers = 16;
constexpr int kMaxVertexConstants = 256;
constexpr int kMaxPixelConstants = 224;

class Device final : public IDirect3DDevice9 {
 public:
  // Takes the context (current on this thread). backBufferWidth/Height 0 take the drawable.
  static HRESULT Create(std::unique_ptr<GLContext> context, const D3DPRESENT_PARAMETERS& pp,
                        Device** device);

  // ---- IUnknown
  HRESULT QueryInterface(REFIID, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;

  // ---- IDirect3DDevice9
  HRESULT GetDeviceCaps(D3DCAPS9* caps) override;
  HRESULT GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** surface) override;
  HRESULT Present(const RECT* source, const RECT* dest, HWND override, const RGNDATA* dirty) override;
  HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                        IDirect3DTexture9** texture, HANDLE* shared) override;
  HRESULT CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                            IDirect3DCubeTexture9** texture, HANDLE* shared) override;
  HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** buffer,
                             HANDLE* shared) override;
  HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                            IDirect3DIndexBuffer9** buffer, HANDLE* shared) override;
  HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                                    DWORD quality, BOOL discard, IDirect3DSurface9** surface,
                                    HANDLE* shared) override;
  HRESULT CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                      IDirect3DSurface9** surface, HANDLE* shared) override;
  HRESULT SetRenderTarget(DWORD index, IDirect3DSurface9* surface) override;
  HRESULT GetRenderTarget(DWORD index, IDirect3DSurface9** surface) override;
  HRESULT SetDepthStencilSurface(IDirect3DSurface9* surface) override;
  HRESULT GetDepthStencilSurface(IDirect3DSurface9** surface) override;
  HRESULT GetViewport(D3DVIEWPORT9* viewport) override;
  HRESULT BeginScene() override;
  HRESULT EndScene() override;
  HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) override;
  HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override;
  HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) override;
  HRESULT SetMaterial(const D3DMATERIAL9* material) override;
  HRESULT GetMaterial(D3DMATERIAL9* material) override;
  HRESULT SetLight(DWORD index, const D3DLIGHT9* light) override;
  HRESULT GetLight(DWORD index, D3DLIGHT9* light) override;
  HRESULT LightEnable(DWORD index, BOOL enable) override;
  HRESULT GetLightEnable(DWORD index, BOOL* enable) override;
  HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override;
  HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) override;
  HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) override;
  HRESULT GetTexture(DWORD stage, IDirect3DBaseTexture9** texture) override;
  HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override;
  HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) override;
  HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) override;
  HRESULT GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) override;
  HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) override;
  HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertexIndex, UINT minVertexIndex, UINT numVertices,
                               UINT startIndex, UINT primitiveCount) override;
  HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* data, UINT stride) override;
  HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
                                  IDirect3DVertexDeclaration9** declaration) override;
  HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration) override;
  HRESULT GetVertexDeclaration(IDirect3DVertexDeclaration9** declaration) override;
  HRESULT SetFVF(DWORD fvf) override;
  HRESULT GetFVF(DWORD* fvf) override;
  HRESULT CreateVertexShader(const DWORD* function, IDirect3DVertexShader9** shader) override;
  HRESULT SetVertexShader(IDirect3DVertexShader9* shader) override;
  HRESULT GetVertexShader(IDirect3DVertexShader9** shader) override;
  HRESULT SetVertexShaderConstantF(UINT startRegister, const float* data, UINT count) override;
  HRESULT GetVertexShaderConstantF(UINT startRegister, float* data, UINT count) override;
  HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride) override;
  HRESULT GetStreamSource(UINT stream, IDirect3DVertexBuffer9** buffer, UINT* offset, UINT* stride) override;
  HRESULT SetIndices(IDirect3DIndexBuffer9* indices) override;
  HRESULT GetIndices(IDirect3DIndexBuffer9** indices) override;
  HRESULT CreatePixelShader(const DWORD* function, IDirect3DPixelShader9** shader) override;
  HRESULT SetPixelShader(IDirect3DPixelShader9* shader) override;
  HRESULT GetPixelShader(IDirect3DPixelShader9** shader) override;
  HRESULT SetPixelShaderConstantF(UINT startRegister, const float* data, UINT count) override;
  HRESULT GetPixelShaderConstantF(UINT startRegister, float* data, UINT count) override;

  // ---- for the device's objects
  void MakeCurrent();
  void AddInternalRef() { ++internalRefs_; }
  void ReleaseInternalRef();
  // A GL name is being deleted: drop it from the GL state cache.
  void ForgetTexture(GLuint name);
  void ForgetBuffer(GLuint name);
  void ForgetSurface(const Surface* surface);
  // A shader is being released: drop the programs using it.
  void ForgetShader(const void* shader);
  // Texture units were rebound behind the cache's back (uploads).
  void ForgetTextureBinding();
  uint32_t NewLayoutId() { return nextLayoutId_++; }
  // Whether the driver takes S3TC-compressed textures (without it DXT1 and DXT3 are refused),
  // and whether DXT5 textures are stored decoded: without S3TC, and on a software rasteriser.
  // SetCompressedTextures(false) makes later textures take the path of a driver without
  // S3TC, true the compressed path wherever the driver takes S3TC (tests).
  bool CompressedTextures() const { return s3tc_; }
  bool DecodesDxt5() const { return decodeDxt5_; }
  void SetCompressedTextures(bool available) {
    s3tc_ = available && s3tcDriver_;
    decodeDxt5_ = !s3tc_;
  }
  GLContext& context() { return *context_; }
  size_t ProgramCount() const { return programs_.size(); }

  // Reads the pixels of a render-target surface (the back buffer or a texture level) as
  // 0xAARRGGBB words, row 0 at the top; X8 formats read with alpha 0xFF. For tests.
  HRESULT ReadPixels(IDirect3DSurface9* surface, std::vector<DWORD>& pixels);

  // Program warm-up (ProgramWarmup.h): while recording, draws are noted and not made, and
  // Clear clears nothing; RunWarmup replays noted draws into 1x1 targets of the formats they
  // were noted with, until budgetMs has passed (at least one; all with a negative budget).
  void RecordWarmup(bool on) { recordingWarmup_ = on; }
  size_t RunWarmup(double budgetMs);
  size_t PendingWarmup() const { return warmup_.size(); }
  // Noted draws that the background devices have made already (all of them once the
  // background has stopped or never started).
  size_t PreparedWarmup() const;
  // Replayed draws that the background had made (test hook).
  size_t MadeInBackground() const { return warmupMadeInBackground_; }

 private:
  Device() = default;
  ~Device();
  HRESULT Init(std::unique_ptr<GLContext> context, const D3DPRESENT_PARAMETERS& pp);
  void SetDefaults();
  void UnbindAll();
  void MaybeDestroy();

  // Drawing.
  struct DrawSource {
    const void* userData = nullptr;  // DrawPrimitiveUP
    UINT userStride = 0;
    UINT startVertex = 0;
    bool indexed = false;
    INT baseVertex = 0;
    UINT startIndex = 0;
  };
  HRESULT Draw(D3DPRIMITIVETYPE type, UINT primitiveCount, const DrawSource& source);
  bool PrepareFramebuffer();
  const Surface* EffectiveDepth() const;
  bool PrepareProgram(bool pointSprites);
  void DrawLastPixels(Program& program, D3DPRIMITIVETYPE type, UINT vertexCount, UINT first, const uint8_t* indices,
                      UINT indexSize, INT baseVertex);
  void UploadFixedFunctionUniforms(Program& program);
  void UploadShaderConstants(Program& program);
  void ApplyRasterState();
  void ApplyTextures(const Program& program);
  void ApplySampler(int stage);
  const VertexLayout* CurrentLayout(uint32_t& layoutId);
  void BindVertexAttributes(const VertexLayout& layout, uint32_t layoutId, GLuint buffer, uintptr_t offset,
                            UINT stride);
  FFVertexKey BuildVertexKey(const VertexLayout& layout, bool pointSprites, int activeStages) const;
  FFPixelKey BuildPixelKey(uint32_t availableVaryings) const;
  int ActiveStages() const;
  float FloatState(D3DRENDERSTATETYPE state) const;
  // Whether the layer reproduces `value` of the state; logs one line when it does not.
  bool RenderStateReproduced(D3DRENDERSTATETYPE state, DWORD value) const;
  bool WorldViewAffine() const;
  D3DMATRIX& TransformSlot(D3DTRANSFORMSTATETYPE state, bool& valid);
  void WaitForRefresh();

  // Program warm-up.
  struct LightSlot {
    D3DLIGHT9 light{};
    bool enabled = false;
  };
  // Every state a draw depends on besides the shader constants; the targets only when
  // `targets` (a noted draw keeps their formats instead).
  struct DrawStates {
    std::array<DWORD, D3DRS_COUNT> renderStates{};
    std::array<std::array<DWORD, D3DTSS_COUNT>, kMaxStages> stageStates{};
    std::array<std::array<DWORD, D3DSAMP_COUNT>, kMaxSamplers> samplerStates{};
    std::array<D3DMATRIX, 24> transforms{};
    D3DMATRIX world{};  // WORLDMATRIX(0): the others shape no program
    D3DMATERIAL9 material{};
    std::map<DWORD, LightSlot> lights;
    std::array<Ref<IDirect3DBaseTexture9>, kMaxSamplers> textures;
    DWORD fvf = 0;
    Ref<IDirect3DVertexDeclaration9> declaration;
    Ref<IDirect3DVertexShader9> vertexShader;
    Ref<IDirect3DPixelShader9> pixelShader;
    Ref<IDirect3DVertexBuffer9> stream;
    UINT streamOffset = 0, streamStride = 0;
    Ref<IDirect3DIndexBuffer9> indices;
    bool projectionPerspective = false;
    Ref<IDirect3DSurface9> renderTarget, depthStencil;
    D3DVIEWPORT9 viewport{};
    TextureStorage* autoGenTarget = nullptr;
  };
  // A noted draw in plain values (formats and sizes of its textures, its shaders' code, its
  // vertex layout), for a device of its own on another thread to make again.
  struct WarmupRecipe;
  // The objects such a device makes for recipes, kept for the next ones.
  struct WarmupStandIns;
  // The threads and their devices (DeviceWarmup.cpp).
  class WarmupWorkers;
  struct WarmupDraw {
    std::shared_ptr<WarmupRecipe> recipe;  // null: not given to the background
    DrawStates states;
    D3DPRIMITIVETYPE type = D3DPT_TRIANGLELIST;
    DrawSource source;
    std::vector<uint8_t> userData;  // the vertices of one primitive of a DrawPrimitiveUP
    D3DFORMAT colorFormat = D3DFMT_UNKNOWN;
    int colorKind = 0;  // kWarmupTexture or kWarmupRenderbuffer
    D3DFORMAT depthFormat = D3DFMT_UNKNOWN;  // UNKNOWN: drawn without depth
  };
  void CaptureStates(DrawStates& states, bool targets) const;
  void InstallStates(const DrawStates& states, bool targets);
  void NoteWarmupDraw(D3DPRIMITIVETYPE type, UINT primitiveCount, const DrawSource& source);
  static constexpr int kWarmupTexture = 0, kWarmupRenderbuffer = 1, kWarmupDepth = 2;
  // A 1x1 target of `format` and the kind of GL object given (cached until the list empties).
  IDirect3DSurface9* WarmupTarget(D3DFORMAT format, int kind);
  void ReleaseWarmup();
  // Starts the background's threads and gives them every noted draw (once).
  void StartBackground();
  std::shared_ptr<WarmupRecipe> DescribeWarmupDraw(const WarmupDraw& draw) const;
  // On a background device: makes the recipe's draw with stand-in objects.
  bool MakeRecipe(const WarmupRecipe& recipe, WarmupStandIns& standIns);
  // Draws one primitive of `type` under `states` into the 1x1 targets of the formats given.
  bool DrawIntoWarmupTarget(const DrawStates& states, D3DPRIMITIVETYPE type, const DrawSource& source,
                            D3DFORMAT colorFormat, int colorKind, D3DFORMAT depthFormat);
  // The noted draw to replay next: one the background has made, else (when `mayMakeHere`)
  // the first one it has not begun, taken from it; the end when there is none.
  std::deque<std::unique_ptr<WarmupDraw>>::iterator NextWarmupDraw(bool mayMakeHere);
  // Whether the driver hands code compiled on the background contexts to this one, judged
  // from how long the replays of prepared draws take here; stops the background when not.
  void JudgeBackground(const WarmupRecipe& recipe, double replayMs);
  // After a frame is shown: replays noted draws for a share of the recent frame time.
  void WarmupAfterFrame();

  std::unique_ptr<GLContext> context_;
  ULONG refs_ = 1;
  ULONG internalRefs_ = 0;
  bool released_ = false;
  bool destroying_ = false;

  D3DPRESENT_PARAMETERS pp_{};
  Surface* backBuffer_ = nullptr;
  Surface* autoDepth_ = nullptr;
  Ref<IDirect3DSurface9> renderTarget_;
  Ref<IDirect3DSurface9> depthStencil_;
  D3DVIEWPORT9 viewport_{};
  bool inScene_ = false;

  // States.
  std::array<DWORD, D3DRS_COUNT> renderStates_{};
  std::array<std::array<DWORD, D3DTSS_COUNT>, kMaxStages> stageStates_{};
  std::array<std::array<DWORD, D3DSAMP_COUNT>, kMaxSamplers> samplerStates_{};
  std::array<D3DMATRIX, 24> transforms_{};  // VIEW, PROJECTION, TEXTURE0..7 by number
  std::vector<D3DMATRIX> worldMatrices_;    // WORLDMATRIX(0..255)
  D3DMATERIAL9 material_{};
  std::map<DWORD, LightSlot> lights_;
  std::array<Ref<IDirect3DBaseTexture9>, kMaxSamplers> textures_;
  DWORD fvf_ = 0;
  Ref<IDirect3DVertexDeclaration9> declaration_;
  Ref<IDirect3DVertexShader9> vertexShader_;
  Ref<IDirect3DPixelShader9> pixelShader_;
  Ref<IDirect3DVertexBuffer9> stream_;
  UINT streamOffset_ = 0, streamStride_ = 0;
  Ref<IDirect3DIndexBuffer9> indices_;
  std::vector<float> vsConstants_;
  std::vector<float> psConstants_;

  // Change tracking: a key or uniform group is rebuilt only after a state it depends on moved.
  bool programDirty_ = true;
  bool rasterDirty_ = true;
  bool framebufferDirty_ = true;
  uint32_t samplerDirty_ = 0xFFFF;
  bool s3tc_ = false, s3tcDriver_ = false, decodeDxt5_ = true;
  bool mirrorClamp_ = false;  // the driver has mirror-once addressing (GL_MIRROR_CLAMP_TO_EDGE)
  bool anisotropy_ = false;   // the driver filters anisotropically
  uint64_t transformSerial_ = 1, worldSerial_ = 1, lightSerial_ = 1, materialSerial_ = 1, miscSerial_ = 1, viewportSerial_ = 1;
  uint64_t vsConstSerial_ = 1, psConstSerial_ = 1;

  // Fixed-function layouts by FVF.
  std::unordered_map<DWORD, std::pair<VertexLayout, uint32_t>> fvfLayouts_;
  uint32_t nextLayoutId_ = 1;

  // Programs.
  ProgramCache programs_;
  Program* program_ = nullptr;

  // GL objects and the GL state cache.
  GLuint framebuffer_ = 0;
  GLuint vertexArray_ = 0;
  GLuint streamBuffer_ = 0;      // data of DrawPrimitiveUP and expanded point sprites
  GLuint indexStreamBuffer_ = 0; // indices of the lines' last pixels
  size_t streamBufferSize_ = 0;
  GLuint uniformBuffers_[2] = {0, 0};
  std::array<GLuint, kMaxSamplers> samplers_{};
  struct GLCache {
    GLuint program = 0;
    GLuint arrayBuffer = ~0u;
    GLuint elementBuffer = ~0u;
    uint32_t layoutId = ~0u;
    GLuint attribBuffer = ~0u;  // the buffer the attribute pointers read (not the binding)
    uintptr_t attribOffset = ~uintptr_t(0);
    UINT attribStride = ~0u;
    std::array<GLuint, kMaxSamplers> texture{};
    std::array<GLenum, kMaxSamplers> textureTarget{};
    int activeUnit = -1;
    uint32_t samplersBound = 0;  // units whose sampler object is bound
    const Surface* color = nullptr;
    const Surface* depth = nullptr;
    bool depthHasStencil = false;
  } gl_;
  std::vector<uint8_t> scratch_;
  std::vector<uint32_t> lastPixels_;  // vertices of the lines' last pixels
  bool lastPointSprites_ = false;
  float maxGLPointSize_ = 1.0f;
  bool projectionPerspective_ = false;  // the projection's fourth column is not (0, 0, 0, 1)
  TextureStorage* autoGenTarget_ = nullptr;  // the render target's texture when it is AUTOGENMIPMAP
  uint32_t enabledAttributes_ = 0;
  const Program* uniformBlockOwner_[2] = {nullptr, nullptr};
  uint64_t uniformBlockSerial_[2] = {0, 0};

  // Program warm-up: noted draws, the hashes of those noted so far (a repeat is not noted
  // again), the 1x1 targets by format, and the recent frame times the budget follows.
  bool recordingWarmup_ = false;
  std::deque<std::unique_ptr<WarmupDraw>> warmup_;
  std::unordered_set<uint64_t> warmupSeen_;
  std::map<std::pair<D3DFORMAT, int>, std::pair<IDirect3DTexture9*, IDirect3DSurface9*>> warmupTargets_;
  std::deque<double> frameWorkMs_;
  std::shared_ptr<WarmupWorkers> warmupWorkers_;  // null until the first recipe, or stopped
  std::shared_ptr<WarmupWorkers> retiredWorkers_;  // stopped, joined when the list empties
  bool warmupBackgroundOff_ = false;  // judged of no help: no recipes are made any more
  size_t warmupMadeInBackground_ = 0;
  bool warmupJudged_ = false;         // the background was found of help, or stopped
  int warmupJudgedReplays_ = 0;       // replays judged so far that were no faster here
  std::chrono::steady_clock::time_point warmupEnd_{};

  // Presentation pace of a window whose driver does not wait.
  std::chrono::steady_clock::time_point nextRefresh_{};
};

inline Device& DeviceOf(Device* device) { return *device; }

// The capabilities every device of this layer reports.
void FillCaps(D3DCAPS9* caps);

}  // namespace d3d9gl
