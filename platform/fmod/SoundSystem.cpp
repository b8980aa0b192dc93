// The sound system's start-up and shut-down, its error code, the SDL audio callback that
// mixes the playing channels, and the channel calls.
#include "SoundSystem.h"

#include <algorithm>
#include <cstring>

std::atomic<int> g_fsoundError{FMOD_ERR_NONE};

SoundSystem& Sound() {
  // Never destroyed: a process that ends without FSOUND_Close may still have the audio
  // thread mixing while static destructors run.
  static SoundSystem* system = new SoundSystem;
  return *system;
}

int MakeChannelHandle(int index, uint32_t generation) {
  return static_cast<int>(((generation & kGenerationMask) << kChannelIndexBits) |
                          static_cast<uint32_t>(index));
}

Channel* ResolveChannel(int handle) {
  if (handle < 0) return nullptr;
  SoundSystem& s = Sound();
  const uint32_t h = static_cast<uint32_t>(handle);
  const size_t index = h & ((1u << kChannelIndexBits) - 1);
  if (index >= s.channels.size()) return nullptr;
  Channel& c = s.channels[index];
  if (!c.stream || (c.generation & kGenerationMask) != (h >> kChannelIndexBits)) return nullptr;
  return &c;
}

void FreeChannel(Channel& channel) {
  if (channel.stream) channel.stream->channel = -1;
  channel.stream = nullptr;
  channel.paused = false;
  channel.volume = 255;
  ++channel.generation;
}

namespace {

// SDL's audio period in ms for a mixing buffer of bufferMs: a quarter of it, in whole 10 ms,
// so that it is a whole number of frames at 44100 Hz and a whole number of milliseconds
// (SDL's disk and dummy drivers keep wall-clock pace only then).
int PeriodMs(int bufferMs) {
  const int period = (bufferMs / 4 + 5) / 10 * 10;
  return std::max(10, period);
}

void SDLCALL MixCallback(void*, Uint8* out, int len) {
  SoundSystem& s = Sound();
  const size_t frames = static_cast<size_t>(len) / (2 * sizeof(int16_t));
  if (s.mixBuffer.size() < frames * 2) s.mixBuffer.resize(frames * 2);
  if (s.decodeBuffer.size() < frames * 2) s.decodeBuffer.resize(frames * 2);
  std::fill(s.mixBuffer.begin(), s.mixBuffer.begin() + frames * 2, 0);
  for (Channel& c : s.channels) {
    if (!c.stream || c.paused) continue;
    const size_t got = DecodeStream(*c.stream, s.decodeBuffer.data(), frames);
    const int32_t vol = c.volume;
    for (size_t i = 0; i < got * 2; ++i) s.mixBuffer[i] += s.decodeBuffer[i] * vol / 255;
    if (got < frames) FreeChannel(c);  // the stream ended: its channel is free again
  }
  int16_t* dst = reinterpret_cast<int16_t*>(out);
  for (size_t i = 0; i < frames * 2; ++i)
    dst[i] = static_cast<int16_t>(std::clamp<int32_t>(s.mixBuffer[i], -32768, 32767));
  // Any tail that is not a whole frame (never with a stereo 16-bit device) stays silent.
  std::memset(out + frames * 4, 0, static_cast<size_t>(len) - frames * 4);
}

}  // namespace

float F_API FSOUND_GetVersion() {
  ResetError();
  return 3.75f;
}

signed char F_API FSOUND_SetOutput(int outputtype) {
  ResetError();
  SoundSystem& s = Sound();
  if (s.initialised) return Fail(FMOD_ERR_BUSY);
  if (outputtype < FSOUND_OUTPUT_NOSOUND || outputtype > FSOUND_OUTPUT_A3D) return Fail(FMOD_ERR_INVALID_PARAM);
  s.output = outputtype;
  return 1;
}

signed char F_API FSOUND_SetDriver(int driver) {
  ResetError();
  SoundSystem& s = Sound();
  if (s.initialised) return Fail(FMOD_ERR_BUSY);
  if (driver != 0) return Fail(FMOD_ERR_INVALID_PARAM);
  s.driver = driver;
  return 1;
}

signed char F_API FSOUND_SetBufferSize(int len_ms) {
  ResetError();
  SoundSystem& s = Sound();
  if (s.initialised) return Fail(FMOD_ERR_BUSY);
  if (len_ms < 25 || len_ms > 2000) return Fail(FMOD_ERR_INVALID_PARAM);
  s.bufferMs = len_ms;
  return 1;
}

signed char F_API FSOUND_Init(int mixrate, int maxsoftwarechannels, unsigned int) {
  ResetError();
  SoundSystem& s = Sound();
  if (s.initialised) return Fail(FMOD_ERR_BUSY);
  if (mixrate < 4000 || mixrate > 65535 || maxsoftwarechannels < 1 ||
      maxsoftwarechannels > (1 << kChannelIndexBits) / 4)
    return Fail(FMOD_ERR_INVALID_PARAM);
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return Fail(FMOD_ERR_INIT);
  SDL_AudioSpec want{};
  want.freq = mixrate;
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  const int64_t frames = static_cast<int64_t>(mixrate) * PeriodMs(s.bufferMs) / 1000;
  want.samples = static_cast<Uint16>(std::clamp<int64_t>(frames, 64, 32768));
  want.callback = MixCallback;
  SDL_AudioSpec have{};
  s.channels.assign(static_cast<size_t>(maxsoftwarechannels), Channel{});
  s.mixRate = mixrate;
  // No changes allowed: SDL converts to whatever the hardware wants, and the callback always
  // gets whole periods of the asked length.
  const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (device == 0) {
    s.channels.clear();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return Fail(FMOD_ERR_INIT);
  }
  s.device = device;
  s.initialised = true;
  SDL_PauseAudioDevice(device, 0);
  return 1;
}

void F_API FSOUND_Close() {
  ResetError();
  SoundSystem& s = Sound();
  if (!s.initialised) return;
  // Closing the device waits for a running callback and stops the audio thread, so from
  // here on nothing else touches the channels or the streams.
  SDL_CloseAudioDevice(s.device);
  s.device = 0;
  for (Channel& c : s.channels) FreeChannel(c);
  s.channels.clear();
  std::vector<FSOUND_STREAM*> open(s.streams.begin(), s.streams.end());
  s.streams.clear();
  for (FSOUND_STREAM* stream : open) DestroyStream(stream);
  s.mixBuffer = {};
  s.decodeBuffer = {};
  s.initialised = false;
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

int F_API FSOUND_GetError() { return g_fsoundError.load(std::memory_order_relaxed); }

signed char F_API FSOUND_Stream_SetBufferSize(int ms) {
  ResetError();
  if (ms < 0 || ms > 60000) return Fail(FMOD_ERR_INVALID_PARAM);
  Sound().streamBufferMs = ms;
  return 1;
}

void F_API FSOUND_File_SetCallbacks(FSOUND_OPENCALLBACK useropen, FSOUND_CLOSECALLBACK userclose,
                                    FSOUND_READCALLBACK userread, FSOUND_SEEKCALLBACK userseek,
                                    FSOUND_TELLCALLBACK usertell) {
  ResetError();
  SoundSystem& s = Sound();
  if (!useropen && !userclose && !userread && !userseek && !usertell) {
    s.callbacks = StdioFileCallbacks();
    return;
  }
  if (!useropen || !userclose || !userread || !userseek || !usertell) {
    Fail(FMOD_ERR_INVALID_PARAM);
    return;
  }
  s.callbacks = FileCallbacks{useropen, userclose, userread, userseek, usertell};
}

signed char F_API FSOUND_SetPaused(int channel, signed char paused) {
  ResetError();
  AudioLock lock;
  Channel* c = ResolveChannel(channel);
  if (!c) return Fail(FMOD_ERR_INVALID_PARAM);
  c->paused = paused != 0;
  return 1;
}

signed char F_API FSOUND_StopSound(int channel) {
  ResetError();
  AudioLock lock;
  Channel* c = ResolveChannel(channel);
  if (!c) return Fail(FMOD_ERR_INVALID_PARAM);
  FreeChannel(*c);
  return 1;
}

signed char F_API FSOUND_SetVolume(int channel, int vol) {
  ResetError();
  AudioLock lock;
  Channel* c = ResolveChannel(channel);
  if (!c) return Fail(FMOD_ERR_INVALID_PARAM);
  c->volume = std::clamp(vol, 0, 255);
  return 1;
}
