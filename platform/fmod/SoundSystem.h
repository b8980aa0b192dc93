// Internal to platform/fmod: the one sound system behind the FSOUND calls - its set-up
// values, the SDL audio device, the channel table, the open streams and the file callbacks.
// The channel table and every stream attached to a channel belong to the audio thread
// while the device runs: the calling thread touches them only under the audio lock
// (AudioLock). Nothing outside platform/fmod includes this file.
#pragma once

#include <fmod.h>

#include <SDL.h>
#include <mpg123.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <unordered_set>
#include <vector>

#include "RateConverter.h"

struct FileCallbacks {
  FSOUND_OPENCALLBACK open = nullptr;
  FSOUND_CLOSECALLBACK close = nullptr;
  FSOUND_READCALLBACK read = nullptr;
  FSOUND_SEEKCALLBACK seek = nullptr;
  FSOUND_TELLCALLBACK tell = nullptr;
};

// The built-in callbacks on C stdio, used until FSOUND_File_SetCallbacks replaces them.
FileCallbacks StdioFileCallbacks();

struct FSOUND_STREAM {
  mpg123_handle* decoder = nullptr;
  void* file = nullptr;          // what the open callback returned
  FileCallbacks callbacks;       // the set the stream was opened with, used until it closes
  int channel = -1;              // index of the channel playing it, or -1
  // A file at another rate than the mixing rate is decoded at its own rate and converted.
  std::unique_ptr<RateConverter> converter;
  int64_t skip = 0;              // decoded frames before the audio (an encoder delay left in)
  int64_t length = -1;           // frames at the mixing rate, when the file was scanned
  int64_t position = 0;          // frame (mixing rate) that DecodeStream delivers next
};

struct Channel {
  FSOUND_STREAM* stream = nullptr;  // null: the channel is free
  uint32_t generation = 0;          // bumped whenever a playback on this channel ends
  int volume = 255;
  bool paused = false;
};

struct SoundSystem {
  int output = FSOUND_OUTPUT_DSOUND;
  int driver = 0;
  int bufferMs = 200;
  int streamBufferMs = 2000;
  bool initialised = false;
  int mixRate = 44100;
  SDL_AudioDeviceID device = 0;
  std::vector<Channel> channels;
  std::unordered_set<FSOUND_STREAM*> streams;  // every open stream, owned
  FileCallbacks callbacks = StdioFileCallbacks();
  std::vector<int16_t> decodeBuffer;  // audio thread only
  std::vector<int32_t> mixBuffer;     // audio thread only
};

SoundSystem& Sound();

// The error of the current call (FSOUND_GetError); calls reset it on entry.
extern std::atomic<int> g_fsoundError;
inline void ResetError() { g_fsoundError.store(FMOD_ERR_NONE, std::memory_order_relaxed); }
// Records code and returns FALSE, for "return Fail(...)" in the calls that return a flag.
inline signed char Fail(int code) {
  g_fsoundError.store(code, std::memory_order_relaxed);
  return 0;
}

// Holds the audio lock of the open device (no-op when none is open) for its lifetime.
class AudioLock {
 public:
  AudioLock() : device_(Sound().device) { if (device_) SDL_LockAudioDevice(device_); }
  ~AudioLock() { if (device_) SDL_UnlockAudioDevice(device_); }
  AudioLock(const AudioLock&) = delete;
  AudioLock& operator=(const AudioLock&) = delete;
 private:
  SDL_AudioDeviceID device_;
};

// Channel handles: the channel index in the low 12 bits, the channel's generation above.
constexpr int kChannelIndexBits = 12;
constexpr uint32_t kGenerationMask = 0x7FFFF;  // keeps handles positive
int MakeChannelHandle(int index, uint32_t generation);
// The channel a handle names while its playback lasts, else null. Under the audio lock.
Channel* ResolveChannel(int handle);
// Ends the playback on a channel: detaches its stream and bumps its generation. Under the
// audio lock (or on the audio thread).
void FreeChannel(Channel& channel);

// Decodes up to frames stereo frames of the stream into out (interleaved); returns the
// number decoded, fewer only at the end of the stream (or on a decoding error). Audio
// thread, or under the audio lock.
size_t DecodeStream(FSOUND_STREAM& stream, int16_t* out, size_t frames);
// Frees the decoder and calls the close callback. The stream must be detached already.
void DestroyStream(FSOUND_STREAM* stream);
