// Program warm-up: noting draws while recording and replaying them into 1x1 targets.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "Device.h"
#include "ProgramWarmup.h"

namespace d3d9gl {

namespace {

// Vertices of one primitive of `type`; 0 for a type no draw takes.
UINT OnePrimitive(D3DPRIMITIVETYPE type) {
  switch (type) {
    case D3DPT_POINTLIST: return 1;
    case D3DPT_LINELIST:
    case D3DPT_LINESTRIP: return 2;
    case D3DPT_TRIANGLELIST:
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN: return 3;
    default: return 0;
  }
}

// FNV-1a over the bytes of each value passed.
struct Hasher {
  uint64_t h = 1469598103934665603ull;
  void Bytes(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
  }
  template <class T>
  void Value(const T& v) {
    Bytes(&v, sizeof v);
  }
};

constexpr size_t kFrameHistory = 9;  // frames whose median sets the budget
constexpr double kMinBudgetMs = 20;  // light frames still warm up this long

}  // namespace

void Device::CaptureStates(DrawStates& s, bool targets) const {
  s.renderStates = renderStates_;
  s.stageStates = stageStates_;
  s.samplerStates = samplerStates_;
  s.transforms = transforms_;
  s.world = worldMatrices_[0];
  s.material = material_;
  s.lights = lights_;
  s.textures = textures_;
  s.fvf = fvf_;
  s.declaration = declaration_;
  s.vertexShader = vertexShader_;
  s.pixelShader = pixelShader_;
  s.stream = stream_;
  s.streamOffset = streamOffset_;
  s.streamStride = streamStride_;
  s.indices = indices_;
  s.projectionPerspective = projectionPerspective_;
  if (targets) {
    s.renderTarget = renderTarget_;
    s.depthStencil = depthStencil_;
    s.viewport = viewport_;
    s.autoGenTarget = autoGenTarget_;
  }
}

void Device::InstallStates(const DrawStates& s, bool targets) {
  renderStates_ = s.renderStates;
  stageStates_ = s.stageStates;
  samplerStates_ = s.samplerStates;
  transforms_ = s.transforms;
  worldMatrices_[0] = s.world;
  material_ = s.material;
  lights_ = s.lights;
  textures_ = s.textures;
  fvf_ = s.fvf;
  declaration_ = s.declaration;
  vertexShader_ = s.vertexShader;
  pixelShader_ = s.pixelShader;
  stream_ = s.stream;
  streamOffset_ = s.streamOffset;
  streamStride_ = s.streamStride;
  indices_ = s.indices;
  projectionPerspective_ = s.projectionPerspective;
  if (targets) {
    renderTarget_ = s.renderTarget;
    depthStencil_ = s.depthStencil;
    viewport_ = s.viewport;
    autoGenTarget_ = s.autoGenTarget;
  }
  // Everything derived from the states is built again at the next draw.
  programDirty_ = rasterDirty_ = framebufferDirty_ = true;
  samplerDirty_ = 0xFFFF;
  ++transformSerial_;
  ++worldSerial_;
  ++lightSerial_;
  ++materialSerial_;
  ++miscSerial_;
  ++viewportSerial_;
}

void Device::NoteWarmupDraw(D3DPRIMITIVETYPE type, UINT primitiveCount, const DrawSource& source) {
  const UINT vertices = OnePrimitive(type);
  const Surface* color = static_cast<const Surface*>(renderTarget_.Get());
  if (primitiveCount == 0 || vertices == 0 || !color) return;
  if (source.userData && uint64_t(vertices) * source.userStride > (64u << 10)) return;
  const Surface* depth = EffectiveDepth();

  // What shapes the programs and the driver's code for them; a draw like one noted before
  // is not noted again.
  Hasher key;
  key.Value(renderStates_);
  key.Value(stageStates_);
  key.Value(samplerStates_);
  for (const auto& t : textures_) key.Value(t.Get());
  key.Value(fvf_);
  key.Value(declaration_.Get());
  key.Value(vertexShader_.Get());
  key.Value(pixelShader_.Get());
  key.Value(source.userData ? source.userStride : streamStride_);
  key.Value(source.indexed);
  key.Value(type);
  key.Value(projectionPerspective_);
  for (const auto& [index, slot] : lights_) {
    if (!slot.enabled) continue;
    key.Value(index);
    key.Value(slot.light.Type);
  }
  key.Value(color->format());
  key.Value(color->kind());
  key.Value(depth ? depth->format() : D3DFMT_UNKNOWN);
  if (!warmupSeen_.insert(key.h).second) return;

  auto d = std::make_unique<WarmupDraw>();
  CaptureStates(d->states, false);
  d->type = type;
  d->source = source;
  if (source.userData) {
    const auto* bytes = static_cast<const uint8_t*>(source.userData);
    d->userData.assign(bytes, bytes + size_t(vertices) * source.userStride);
    d->source.userData = nullptr;
  }
  d->colorFormat = color->format();
  d->colorKind = color->kind() == Surface::Kind::BackBuffer ? kWarmupRenderbuffer : kWarmupTexture;
  d->depthFormat = depth ? depth->format() : D3DFMT_UNKNOWN;
  warmup_.push_back(std::move(d));
}

IDirect3DSurface9* Device::WarmupTarget(D3DFORMAT format, int kind) {
  auto it = warmupTargets_.find({format, kind});
  if (it != warmupTargets_.end()) return it->second.second;
  // The same kind of GL object as the noted target (a texture, or a renderbuffer for the back
  // buffer and depth surfaces): the driver may store the two kinds in different layouts.
  IDirect3DTexture9* texture = nullptr;
  IDirect3DSurface9* surface = nullptr;
  if (kind == kWarmupTexture) {
    if (SUCCEEDED(CreateTexture(1, 1, 1, D3DUSAGE_RENDERTARGET, format, D3DPOOL_DEFAULT, &texture, nullptr)) &&
        FAILED(texture->GetSurfaceLevel(0, &surface)))
      surface = nullptr;
  } else {
    Surface* s = new Surface(this, kind == kWarmupDepth ? Surface::Kind::DepthStencil : Surface::Kind::BackBuffer, 1,
                             1, format, D3DPOOL_DEFAULT);
    if (SUCCEEDED(s->Init())) {
      surface = s;
    } else {
      s->Release();
    }
  }
  warmupTargets_[{format, kind}] = {texture, surface};
  return surface;
}

void Device::ReleaseWarmup() {
  warmup_.clear();
  for (auto& [format, target] : warmupTargets_) {
    if (target.second) target.second->Release();
    if (target.first) target.first->Release();
  }
  warmupTargets_.clear();
}

size_t Device::RunWarmup(double budgetMs) {
  if (recordingWarmup_ || warmup_.empty()) return 0;
  using clock = std::chrono::steady_clock;
  const auto start = clock::now();
  MakeCurrent();
  DrawStates kept;
  CaptureStates(kept, true);
  size_t ran = 0;
  while (!warmup_.empty()) {
    std::unique_ptr<WarmupDraw> d = std::move(warmup_.front());
    warmup_.pop_front();
    IDirect3DSurface9* color = WarmupTarget(d->colorFormat, d->colorKind);
    IDirect3DSurface9* depth = d->depthFormat == D3DFMT_UNKNOWN ? nullptr : WarmupTarget(d->depthFormat, kWarmupDepth);
    if (color && (depth || d->depthFormat == D3DFMT_UNKNOWN)) {
      InstallStates(d->states, false);
      renderTarget_.Set(color);
      depthStencil_.Set(depth);
      viewport_ = {0, 0, 1, 1, 0.0f, 1.0f};
      autoGenTarget_ = nullptr;
      DrawSource source = d->source;
      if (!d->userData.empty()) source.userData = d->userData.data();
      Draw(d->type, 1, source);
    }
    ++ran;
    if (budgetMs >= 0 && std::chrono::duration<double, std::milli>(clock::now() - start).count() >= budgetMs) break;
  }
  InstallStates(kept, true);
  if (warmup_.empty()) ReleaseWarmup();
  return ran;
}

void Device::WarmupAfterFrame() {
  using clock = std::chrono::steady_clock;
  const auto now = clock::now();
  // The frame's own work: from the end of the last warm-up to this Present.
  if (warmupEnd_ != clock::time_point{}) {
    frameWorkMs_.push_back(std::chrono::duration<double, std::milli>(now - warmupEnd_).count());
    if (frameWorkMs_.size() > kFrameHistory) frameWorkMs_.pop_front();
  }
  // Not at the first Present: it ends the start-up, which is not held up for this.
  if (!warmup_.empty() && !recordingWarmup_ && !frameWorkMs_.empty()) {
    // As long as the median recent frame: the frames that warm up take about twice their
    // time (plus what the last draw cost) instead of one frame taking all of it at once.
    std::vector<double> sorted(frameWorkMs_.begin(), frameWorkMs_.end());
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    RunWarmup(std::max(kMinBudgetMs, sorted[sorted.size() / 2]));
  }
  warmupEnd_ = clock::now();
}

}  // namespace d3d9gl

void RecordWarmupDraws(IDirect3DDevice9* device, bool on) {
  if (device) static_cast<d3d9gl::Device*>(device)->RecordWarmup(on);
}

size_t RunWarmupDraws(IDirect3DDevice9* device, double budgetMs) {
  return device ? static_cast<d3d9gl::Device*>(device)->RunWarmup(budgetMs) : 0;
}

size_t PendingWarmupDraws(IDirect3DDevice9* device) {
  return device ? static_cast<d3d9gl::Device*>(device)->PendingWarmup() : 0;
}
