// Program warm-up: noting draws while recording and replaying them into 1x1 targets.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <tuple>

#include "Device.h"
#include "OffscreenDevice.h"
#include "ProgramWarmup.h"
#include "ShaderBlob.h"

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

// The background is judged by the first replays here of draws that took it at least
// kJudgedBuildMs: a driver that hands the compiled code over replays one of them in a
// fraction of that time, one that does not compiles each of them all over again.
constexpr int kJudgedReplays = 3;
constexpr double kJudgedBuildMs = 10;
constexpr double kHandedOverRatio = 0.5;
// A background that has made nothing for this long is taken to be stalled (several draws a
// second is its pace).
constexpr double kStalledMs = 250;

// The object kept under `key`, made by `make` (a new object of count one, or null when it
// cannot be made) the first time; a key that could not be made stays null.
template <class Key, class T, class Make>
Ref<T> FindOrMake(std::map<Key, Ref<T>>& kept, const Key& key, Make make) {
  auto it = kept.find(key);
  if (it == kept.end()) {
    Ref<T> object;
    if (T* made = make()) {
      object.Set(made);
      made->Release();
    }
    it = kept.emplace(key, object).first;
  }
  return it->second;
}

}  // namespace

// A stand-in extent for one side of a texture of `levels` levels whose largest side has its
// top bit at `topBit`: as small as those levels allow, a power of two exactly when `side` is
// one (a driver may compile power-of-two sizes differently), and at least one block wide for
// the compressed formats.
static UINT StandInSide(UINT side, int topBit, UINT levels, D3DFORMAT format) {
  const int shift = std::max(0, topBit - int(levels - 1));
  UINT out = std::max(1u, side >> shift);
  const bool pot = (side & (side - 1)) == 0;
  if (!pot && (out & (out - 1)) == 0) out = out == 1 ? 3 : out + 1;
  const bool blocks = format == D3DFMT_DXT1 || format == D3DFMT_DXT3 || format == D3DFMT_DXT5;
  if (blocks && side >= 4 && out < 4) out = pot ? 4 : 5;
  return out;
}

struct Device::WarmupRecipe {
  struct TextureDesc {
    bool present = false, cube = false;
    UINT width = 0, height = 0, levels = 0;
    DWORD usage = 0;
    D3DFORMAT format = D3DFMT_UNKNOWN;
    D3DPOOL pool = D3DPOOL_MANAGED;
  };
  DrawStates states;  // without its object references
  std::array<TextureDesc, kMaxSamplers> textures;
  std::vector<D3DVERTEXELEMENT9> declaration;        // empty: none
  std::vector<uint32_t> vertexShader, pixelShader;   // code buffers; empty: none
  D3DPRIMITIVETYPE type = D3DPT_TRIANGLELIST;
  UINT stride = 0;
  bool indexed = false;
  D3DFORMAT indexFormat = D3DFMT_INDEX16;
  std::vector<uint8_t> userData;
  D3DFORMAT colorFormat = D3DFMT_UNKNOWN;
  int colorKind = 0;
  D3DFORMAT depthFormat = D3DFMT_UNKNOWN;
  bool s3tc = false, decodeDxt5 = true;
  // Set by the background device once it has made the draw; buildMs is written before.
  // Who makes it first: the background (which then sets `prepared`) or the drawing device
  // (which then replays it without the background's help); the other leaves it.
  std::atomic<bool> taken{false};
  std::atomic<bool> prepared{false};
  double buildMs = 0;
  bool made = false;  // the background's draw succeeded
};

struct Device::WarmupStandIns {
  // cube, width, height, levels, usage, format, pool, S3TC taken, DXT5 decoded
  using TextureKey = std::tuple<bool, UINT, UINT, UINT, DWORD, D3DFORMAT, D3DPOOL, bool, bool>;
  std::map<TextureKey, Ref<IDirect3DBaseTexture9>> textures;
  std::map<std::string, Ref<IDirect3DVertexDeclaration9>> declarations;
  std::map<std::vector<uint32_t>, Ref<IDirect3DVertexShader9>> vertexShaders;
  std::map<std::vector<uint32_t>, Ref<IDirect3DPixelShader9>> pixelShaders;
  std::map<UINT, Ref<IDirect3DVertexBuffer9>> vertices;  // by stride
  std::map<D3DFORMAT, Ref<IDirect3DIndexBuffer9>> indices;
};
// Worker threads, each with a device of its own (an offscreen context of the same driver),
// that make the recipes given to them in order. Nothing is shared with the device that
// gives them but the recipes, which are not changed once given (but for `taken` and
// `prepared`).
class Device::WarmupWorkers {
 public:
  explicit WarmupWorkers(unsigned count) {
    Register(this, true);
    try {
      for (unsigned i = 0; i < count; ++i) threads_.emplace_back([this] { Run(); });
    } catch (...) {
      Join();
      Register(this, false);
      throw;
    }
  }
  ~WarmupWorkers() {
    Join();
    Register(this, false);
  }
  // Ends the threads after the recipe each is making (without waiting for them).
  void Stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
  }
  // Stops and joins the threads (once).
  void Join() {
    Stop();
    std::lock_guard<std::mutex> lock(joinMutex_);
    for (auto& t : threads_)
      if (t.joinable()) t.join();
  }
  // Whether no recipe has been made for `ms` milliseconds (or since the threads started).
  bool StalledFor(double ms) const {
    const auto last = std::chrono::steady_clock::time_point(
        std::chrono::steady_clock::duration(lastMade_.load(std::memory_order_relaxed)));
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - last).count() > ms;
  }
  void Give(std::shared_ptr<WarmupRecipe> recipe) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      queue_.push_back(std::move(recipe));
    }
    wake_.notify_one();
  }

 private:
  void Run() {
    IDirect3DDevice9* made = nullptr;
    if (FAILED(CreateOffscreenDevice9(1, 1, &made))) made = nullptr;
    Device* device = static_cast<Device*>(made);
    auto standIns = std::make_unique<WarmupStandIns>();
    for (;;) {
      std::shared_ptr<WarmupRecipe> recipe;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
        if (stop_) break;
        recipe = std::move(queue_.front());
        queue_.pop_front();
      }
      if (recipe->taken.exchange(true)) continue;  // replayed by the drawing device already
      const auto start = std::chrono::steady_clock::now();
      if (device) recipe->made = device->MakeRecipe(*recipe, *standIns);
      recipe->buildMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      recipe->prepared.store(true, std::memory_order_release);
      lastMade_.store(std::chrono::steady_clock::now().time_since_epoch().count(), std::memory_order_relaxed);
    }
    standIns.reset();
    if (device) device->Release();
  }

  // Every live set of workers, so that a process ending with a device still alive (exit()
  // after an error message) first ends their compiles: the driver's and the compiler's own
  // exit handlers, registered before this one, run after it.
  static void Register(WarmupWorkers* workers, bool add) {
    static std::mutex registryMutex;
    static std::vector<WarmupWorkers*>* live = [] {
      std::atexit([] {
        std::vector<WarmupWorkers*> all;
        {
          std::lock_guard<std::mutex> lock(registryMutex);
          all = *live;
        }
        for (WarmupWorkers* w : all) w->Join();
      });
      return new std::vector<WarmupWorkers*>;
    }();
    std::lock_guard<std::mutex> lock(registryMutex);
    if (add) {
      live->push_back(workers);
    } else {
      live->erase(std::remove(live->begin(), live->end(), workers), live->end());
    }
  }

  std::atomic<std::chrono::steady_clock::rep> lastMade_{std::chrono::steady_clock::now().time_since_epoch().count()};
  std::mutex joinMutex_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::shared_ptr<WarmupRecipe>> queue_;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

std::shared_ptr<Device::WarmupRecipe> Device::DescribeWarmupDraw(const WarmupDraw& d) const {
  auto r = std::make_shared<WarmupRecipe>();
  r->states = d.states;
  DrawStates& s = r->states;
  for (int unit = 0; unit < kMaxSamplers; ++unit) {
    if (!s.textures[unit]) continue;
    const TextureStorage& storage = AsTextureSource(s.textures[unit].Get())->Storage();
    auto& t = r->textures[unit];
    t.present = true;
    t.cube = storage.target == GL_TEXTURE_CUBE_MAP;
    t.width = storage.width;
    t.height = storage.height;
    t.levels = storage.levels;
    t.usage = storage.usage;
    t.format = storage.format;
    t.pool = storage.pool == D3DPOOL_DEFAULT ? D3DPOOL_DEFAULT : D3DPOOL_MANAGED;
  }
  if (s.declaration) {
    UINT count = 0;
    s.declaration->GetDeclaration(nullptr, &count);
    r->declaration.resize(count);
    s.declaration->GetDeclaration(r->declaration.data(), &count);
  }
  if (s.vertexShader) r->vertexShader = shaderblob::Serialize(static_cast<VertexShader*>(s.vertexShader.Get())->blob());
  if (s.pixelShader) r->pixelShader = shaderblob::Serialize(static_cast<PixelShader*>(s.pixelShader.Get())->blob());
  r->type = d.type;
  r->indexed = d.source.indexed;
  if (d.source.indexed && s.indices) r->indexFormat = static_cast<IndexBuffer*>(s.indices.Get())->format();
  r->stride = d.userData.empty() ? s.streamStride : d.source.userStride;
  r->userData = d.userData;
  r->colorFormat = d.colorFormat;
  r->colorKind = d.colorKind;
  r->depthFormat = d.depthFormat;
  r->s3tc = s3tc_;
  r->decodeDxt5 = decodeDxt5_;
  // The background makes its own objects; it holds none of this device's.
  for (auto& t : s.textures) t.Reset();
  s.declaration.Reset();
  s.vertexShader.Reset();
  s.pixelShader.Reset();
  s.stream.Reset();
  s.indices.Reset();
  return r;
}

bool Device::MakeRecipe(const WarmupRecipe& r, WarmupStandIns& made) {
  MakeCurrent();
  s3tc_ = r.s3tc;
  decodeDxt5_ = r.decodeDxt5;
  DrawStates s = r.states;
  for (int unit = 0; unit < kMaxSamplers; ++unit) {
    const auto& t = r.textures[unit];
    if (!t.present) continue;
    const WarmupStandIns::TextureKey key{t.cube,  t.width, t.height, t.levels,   t.usage,
                                         t.format, t.pool, s3tc_,    decodeDxt5_};
    s.textures[unit] = FindOrMake(made.textures, key, [&]() -> IDirect3DBaseTexture9* {
      const int topBit = 31 - __builtin_clz(std::max({t.width, t.height, 1u}));
      const UINT w = StandInSide(t.width, topBit, t.levels, t.format);
      const UINT h = StandInSide(t.height, topBit, t.levels, t.format);
      const UINT levels = (t.usage & D3DUSAGE_AUTOGENMIPMAP) ? 0 : t.levels;
      if (t.cube) {
        IDirect3DCubeTexture9* cube = nullptr;
        return SUCCEEDED(CreateCubeTexture(w, levels, t.usage, t.format, t.pool, &cube, nullptr)) ? cube : nullptr;
      }
      IDirect3DTexture9* texture = nullptr;
      return SUCCEEDED(CreateTexture(w, h, levels, t.usage, t.format, t.pool, &texture, nullptr)) ? texture : nullptr;
    });
    if (!s.textures[unit]) return false;
  }
  if (!r.declaration.empty()) {
    const std::string key(reinterpret_cast<const char*>(r.declaration.data()),
                          r.declaration.size() * sizeof(D3DVERTEXELEMENT9));
    s.declaration = FindOrMake(made.declarations, key, [&] {
      IDirect3DVertexDeclaration9* declaration = nullptr;
      return SUCCEEDED(CreateVertexDeclaration(r.declaration.data(), &declaration)) ? declaration : nullptr;
    });
    if (!s.declaration) return false;
  }
  if (!r.vertexShader.empty()) {
    s.vertexShader = FindOrMake(made.vertexShaders, r.vertexShader, [&] {
      IDirect3DVertexShader9* shader = nullptr;
      const auto* code = reinterpret_cast<const DWORD*>(r.vertexShader.data());
      return SUCCEEDED(CreateVertexShader(code, &shader)) ? shader : nullptr;
    });
    if (!s.vertexShader) return false;
  }
  if (!r.pixelShader.empty()) {
    s.pixelShader = FindOrMake(made.pixelShaders, r.pixelShader, [&] {
      IDirect3DPixelShader9* shader = nullptr;
      const auto* code = reinterpret_cast<const DWORD*>(r.pixelShader.data());
      return SUCCEEDED(CreatePixelShader(code, &shader)) ? shader : nullptr;
    });
    if (!s.pixelShader) return false;
  }
  DrawSource source;
  if (!r.userData.empty()) {
    source.userData = r.userData.data();
    source.userStride = r.stride;
  } else {
    // Zeroed vertices of the noted stride (and indices 0, 1, 2): the driver's code depends
    // on the layout, not on the values.
    s.stream = FindOrMake(made.vertices, r.stride, [&]() -> IDirect3DVertexBuffer9* {
      IDirect3DVertexBuffer9* buffer = nullptr;
      void* data = nullptr;
      if (r.stride == 0 || FAILED(CreateVertexBuffer(r.stride * 3, 0, 0, D3DPOOL_MANAGED, &buffer, nullptr)))
        return nullptr;
      if (FAILED(buffer->Lock(0, 0, &data, 0))) {
        buffer->Release();
        return nullptr;
      }
      std::memset(data, 0, r.stride * 3);
      buffer->Unlock();
      return buffer;
    });
    if (!s.stream) return false;
    s.streamOffset = 0;
    s.streamStride = r.stride;
    if (r.indexed) {
      s.indices = FindOrMake(made.indices, r.indexFormat, [&]() -> IDirect3DIndexBuffer9* {
        IDirect3DIndexBuffer9* buffer = nullptr;
        const UINT size = r.indexFormat == D3DFMT_INDEX32 ? 4 : 2;
        void* data = nullptr;
        if (FAILED(CreateIndexBuffer(size * 3, 0, r.indexFormat, D3DPOOL_MANAGED, &buffer, nullptr))) return nullptr;
        if (FAILED(buffer->Lock(0, 0, &data, 0))) {
          buffer->Release();
          return nullptr;
        }
        for (uint32_t i = 0; i < 3; ++i) std::memcpy(static_cast<uint8_t*>(data) + i * size, &i, size);
        buffer->Unlock();
        return buffer;
      });
      if (!s.indices) return false;
      source.indexed = true;
    }
  }
  const bool drawn = DrawIntoWarmupTarget(s, r.type, source, r.colorFormat, r.colorKind, r.depthFormat);
  // The driver compiles at the draw; the draw itself is not waited for.
  glFlush();
  return drawn;
}

bool Device::DrawIntoWarmupTarget(const DrawStates& states, D3DPRIMITIVETYPE type, const DrawSource& source,
                                  D3DFORMAT colorFormat, int colorKind, D3DFORMAT depthFormat) {
  IDirect3DSurface9* color = WarmupTarget(colorFormat, colorKind);
  IDirect3DSurface9* depth = depthFormat == D3DFMT_UNKNOWN ? nullptr : WarmupTarget(depthFormat, kWarmupDepth);
  if (!color || (!depth && depthFormat != D3DFMT_UNKNOWN)) return false;
  InstallStates(states, false);
  renderTarget_.Set(color);
  depthStencil_.Set(depth);
  viewport_ = {0, 0, 1, 1, 0.0f, 1.0f};
  autoGenTarget_ = nullptr;
  return SUCCEEDED(Draw(type, 1, source));
}

size_t Device::PreparedWarmup() const {
  if (!warmupWorkers_) return warmup_.size();
  return size_t(std::count_if(warmup_.begin(), warmup_.end(), [](const std::unique_ptr<WarmupDraw>& d) {
    return !d->recipe || d->recipe->prepared.load(std::memory_order_acquire);
  }));
}

void Device::JudgeBackground(const WarmupRecipe& recipe, double replayMs) {
  if (!warmupWorkers_ || warmupJudged_ || recipe.buildMs < kJudgedBuildMs) return;
  // The first noted draws are new to this context (nothing was drawn with them yet): one of
  // them replayed in a fraction of the background's time shows that the code came across.
  if (replayMs < kHandedOverRatio * recipe.buildMs) {
    warmupJudged_ = true;
    return;
  }
  if (++warmupJudgedReplays_ < kJudgedReplays) return;
  // This driver keeps what each context compiles to that context (no shader cache to carry
  // it, or none at all): the background only takes processor time from the frames.
  warmupJudged_ = true;
  // Not joined here: a worker may be inside a compile, which would hold up this frame.
  warmupWorkers_->Stop();
  retiredWorkers_ = std::move(warmupWorkers_);
  warmupBackgroundOff_ = true;
}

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
  if (!warmupBackgroundOff_) d->recipe = DescribeWarmupDraw(*d);
  std::shared_ptr<WarmupRecipe> recipe = d->recipe;
  warmup_.push_back(std::move(d));
  if (!recipe) return;
  if (warmupWorkers_) {
    warmupWorkers_->Give(std::move(recipe));
  } else {
    StartBackground();  // gives it every noted draw
  }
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

void Device::StartBackground() {
  if (warmupWorkers_ || warmupBackgroundOff_ || warmup_.empty()) return;
  // A quarter of the processors, at most three: the frames (and a software rasteriser's own
  // threads) keep the rest, and each worker's context costs memory until the list empties.
  const unsigned count = std::clamp(std::thread::hardware_concurrency() / 4, 1u, 3u);
  try {
    warmupWorkers_ = std::make_shared<WarmupWorkers>(count);
  } catch (const std::system_error&) {
    warmupBackgroundOff_ = true;  // no threads: the replays here compile as before
    return;
  }
  for (const auto& d : warmup_)
    if (d->recipe) warmupWorkers_->Give(d->recipe);
}

void Device::ReleaseWarmup() {
  warmupWorkers_.reset();
  retiredWorkers_.reset();
  warmup_.clear();
  for (auto& [format, target] : warmupTargets_) {
    if (target.second) target.second->Release();
    if (target.first) target.first->Release();
  }
  warmupTargets_.clear();
}

std::deque<std::unique_ptr<Device::WarmupDraw>>::iterator Device::NextWarmupDraw(bool mayMakeHere) {
  if (!warmupWorkers_) return warmup_.begin();
  auto prepared = [](const std::unique_ptr<WarmupDraw>& d) {
    return !d->recipe || d->recipe->prepared.load(std::memory_order_acquire);
  };
  auto it = std::find_if(warmup_.begin(), warmup_.end(), prepared);
  if (it != warmup_.end() || !mayMakeHere) return it;
  return std::find_if(warmup_.begin(), warmup_.end(), [&](const std::unique_ptr<WarmupDraw>& d) {
    return prepared(d) || !d->recipe->taken.exchange(true);
  });
}

size_t Device::RunWarmup(double budgetMs) {
  if (recordingWarmup_ || warmup_.empty()) return 0;
  using clock = std::chrono::steady_clock;
  const auto start = clock::now();
  MakeCurrent();
  DrawStates kept;
  CaptureStates(kept, true);
  size_t ran = 0;
  // The draws the background has made go first, in the order they were noted (each costs a
  // fraction of a compile here). When none is waiting and the background has made nothing
  // for a while (its threads get no processor), the first one it has not begun is made here
  // as without a background, so a stalled background never holds the warm-up up. One the
  // background is making is left to it, unless everything is to be replayed, which waits.
  const bool mayMakeHere = !warmupWorkers_ || budgetMs < 0 || warmupWorkers_->StalledFor(kStalledMs);
  while (!warmup_.empty()) {
    auto pick = NextWarmupDraw(mayMakeHere);
    if (pick == warmup_.end()) {
      if (budgetMs >= 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));  // all left are being made
      continue;
    }
    std::unique_ptr<WarmupDraw> d = std::move(*pick);
    warmup_.erase(pick);
    WarmupRecipe* recipe = warmupWorkers_ ? d->recipe.get() : nullptr;
    const bool prepared = recipe && recipe->prepared.load(std::memory_order_acquire);
    DrawSource source = d->source;
    if (!d->userData.empty()) source.userData = d->userData.data();
    const auto drawStart = clock::now();
    if (DrawIntoWarmupTarget(d->states, d->type, source, d->colorFormat, d->colorKind, d->depthFormat) && prepared) {
      if (recipe->made) ++warmupMadeInBackground_;
      JudgeBackground(*recipe, std::chrono::duration<double, std::milli>(clock::now() - drawStart).count());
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

UINT WarmupStandInSide(UINT side, UINT largest, UINT levels, D3DFORMAT format) {
  return d3d9gl::StandInSide(side, 31 - __builtin_clz(std::max(largest, 1u)), std::max(levels, 1u), format);
}

size_t PreparedWarmupDraws(IDirect3DDevice9* device) {
  return device ? static_cast<d3d9gl::Device*>(device)->PreparedWarmup() : 0;
}

size_t WarmupDrawsMadeInBackground(IDirect3DDevice9* device) {
  return device ? static_cast<d3d9gl::Device*>(device)->MadeInBackground() : 0;
}

size_t PendingWarmupDraws(IDirect3DDevice9* device) {
  return device ? static_cast<d3d9gl::Device*>(device)->PendingWarmup() : 0;
}
