// MP3 streams: opened through the registered file callbacks and decoded by libmpg123 at the
// file's own rate, stereo (mono spread over both sides). A file at the mixing rate is decoded
// straight to signed 16-bit; one at another rate is decoded to float and converted to the
// mixing rate (RateConverter). Gapless decoding drops the encoder's delay and padding, so
// sample positions are those of the original audio; where libmpg123 gives up gapless decoding
// (a cut file whose encoder tag promises more samples than it holds), the encoder's delay is
// dropped here.
#include "SoundSystem.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <mutex>

namespace {

// --- built-in callbacks on C stdio (regular files only) ---

void* StdioOpen(const char* name) {
  struct stat st;
  if (!name || stat(name, &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  return std::fopen(name, "rb");
}
void StdioClose(void* handle) { std::fclose(static_cast<FILE*>(handle)); }
int StdioRead(void* buffer, int size, void* handle) {
  if (size <= 0) return 0;
  return static_cast<int>(std::fread(buffer, 1, static_cast<size_t>(size), static_cast<FILE*>(handle)));
}
int StdioSeek(void* handle, int pos, signed char mode) {
  const int whence = mode == 0 ? SEEK_SET : mode == 1 ? SEEK_CUR : mode == 2 ? SEEK_END : -1;
  if (whence < 0) return -1;
  return std::fseek(static_cast<FILE*>(handle), pos, whence) == 0 ? 0 : -1;
}
int StdioTell(void* handle) {
  const long pos = std::ftell(static_cast<FILE*>(handle));
  return pos < 0 || pos > INT_MAX ? -1 : static_cast<int>(pos);
}

// --- libmpg123's reader, built on the stream's callbacks ---

mpg123_ssize_t ReaderRead(void* io, void* buffer, size_t bytes) {
  FSOUND_STREAM* s = static_cast<FSOUND_STREAM*>(io);
  const int want = bytes > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(bytes);
  const int got = s->callbacks.read(buffer, want, s->file);
  if (got < 0 || got > want) return -1;
  return got;
}

// libmpg123 wants lseek semantics (the new position, or -1); the callbacks give a seek that
// reports success and a tell.
off_t ReaderSeek(void* io, off_t offset, int whence) {
  FSOUND_STREAM* s = static_cast<FSOUND_STREAM*>(io);
  if (offset < INT_MIN || offset > INT_MAX) return -1;
  if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END) return -1;
  const signed char mode = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? 1 : 2;
  if (s->callbacks.seek(s->file, static_cast<int>(offset), mode) != 0) return -1;
  const int pos = s->callbacks.tell(s->file);
  return pos < 0 ? -1 : static_cast<off_t>(pos);
}

bool DecoderLibraryReady() {
  static std::once_flag once;
  static bool ready = false;
  std::call_once(once, [] { ready = mpg123_init() == MPG123_OK; });
  return ready;
}

FSOUND_STREAM* KnownStream(FSOUND_STREAM* stream) {
  return stream && Sound().streams.count(stream) ? stream : nullptr;
}

}  // namespace

FileCallbacks StdioFileCallbacks() {
  return FileCallbacks{StdioOpen, StdioClose, StdioRead, StdioSeek, StdioTell};
}

namespace {

// Reads up to want bytes of decoded audio; fewer only at the end of the stream.
size_t ReadDecoded(FSOUND_STREAM& stream, void* out, size_t want) {
  unsigned char* dst = static_cast<unsigned char*>(out);
  size_t have = 0;
  int idle = 0;
  while (have < want) {
    size_t done = 0;
    const int rc = mpg123_read(stream.decoder, dst + have, want - have, &done);
    have += done;
    if (rc != MPG123_OK && rc != MPG123_NEW_FORMAT) break;  // MPG123_DONE, or an error: the end
    // A decoder that keeps giving nothing (damaged data) ends the stream rather than the
    // audio thread spinning on it.
    if (done == 0 && ++idle > 4) break;
  }
  return have;
}

size_t ReadFileFrames(void* stream, float* out, size_t frames) {
  constexpr size_t kFrameBytes = 2 * sizeof(float);
  return ReadDecoded(*static_cast<FSOUND_STREAM*>(stream), out, frames * kFrameBytes) / kFrameBytes;
}

// A converted stream may end a frame or two short of its length (the converter's last
// frames and the rounding of the length); so many are made up with silence.
constexpr int64_t kMaxShortfallFrames = 16;

// The length at the mixing rate: exact after a scan, else libmpg123's estimate.
int64_t PlayLength(const FSOUND_STREAM& stream) {
  if (stream.length >= 0) return stream.length;
  const int64_t frames = std::max<int64_t>(0, int64_t(mpg123_length(stream.decoder)) - stream.skip);
  return stream.converter ? stream.converter->OutputFrames(frames) : frames;
}

// Positions the stream at frame (mixing rate) of the audio.
bool SeekStream(FSOUND_STREAM& stream, int64_t frame) {
  const int64_t fileFrame = stream.converter ? stream.converter->Restart(frame) : frame;
  if (mpg123_seek(stream.decoder, off_t(fileFrame + stream.skip), SEEK_SET) < 0) return false;
  stream.position = frame;
  return true;
}

}  // namespace

size_t DecodeStream(FSOUND_STREAM& stream, int16_t* out, size_t frames) {
  if (stream.length >= 0) frames = size_t(std::clamp<int64_t>(stream.length - stream.position, 0, int64_t(frames)));
  size_t got = stream.converter ? stream.converter->Produce(out, frames, ReadFileFrames, &stream)
                                : ReadDecoded(stream, out, frames * 2 * sizeof(int16_t)) / (2 * sizeof(int16_t));
  if (stream.converter && got < frames && stream.length >= 0 &&
      stream.length - (stream.position + int64_t(got)) <= kMaxShortfallFrames) {
    std::fill(out + got * 2, out + frames * 2, int16_t(0));
    got = frames;
  }
  stream.position += int64_t(got);
  return got;
}

void DestroyStream(FSOUND_STREAM* stream) {
  if (stream->decoder) mpg123_delete(stream->decoder);
  stream->callbacks.close(stream->file);
  delete stream;
}

FSOUND_STREAM* F_API FSOUND_Stream_Open(const char* name, unsigned int mode, int offset, int length) {
  ResetError();
  SoundSystem& s = Sound();
  if (!s.initialised) {
    Fail(FMOD_ERR_UNINITIALIZED);
    return nullptr;
  }
  if (!name || offset != 0 || length != 0) {
    Fail(FMOD_ERR_INVALID_PARAM);
    return nullptr;
  }
  if (!DecoderLibraryReady()) {
    Fail(FMOD_ERR_INIT);
    return nullptr;
  }
  void* file = s.callbacks.open(name);
  if (!file) {
    Fail(FMOD_ERR_FILE_NOTFOUND);
    return nullptr;
  }
  FSOUND_STREAM* stream = new FSOUND_STREAM;
  stream->file = file;
  stream->callbacks = s.callbacks;
  int err = MPG123_OK;
  stream->decoder = mpg123_new(nullptr, &err);
  if (!stream->decoder) {
    DestroyStream(stream);
    Fail(FMOD_ERR_MEMORY);
    return nullptr;
  }
  mpg123_handle* mh = stream->decoder;
  mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS, 0.0);
  // A growing seek index, so seeks in a long file stay cheap after the scan.
  mpg123_param(mh, MPG123_INDEX_SIZE, -1000, 0.0);
  // Every rate at its own: 16-bit at the mixing rate, float (for the converter) at the others.
  mpg123_format_none(mh);
  const long* rates = nullptr;
  size_t rateCount = 0;
  mpg123_rates(&rates, &rateCount);
  for (size_t i = 0; i < rateCount; ++i)
    mpg123_format(mh, rates[i], MPG123_STEREO, rates[i] == s.mixRate ? MPG123_ENC_SIGNED_16 : MPG123_ENC_FLOAT_32);
  long rate = 0;
  int channels = 0, encoding = 0;
  const bool opened = mpg123_replace_reader_handle(mh, ReaderRead, ReaderSeek, nullptr) == MPG123_OK &&
                      mpg123_open_handle(mh, stream) == MPG123_OK;
  // A stream is playable once a first MPEG frame has been found and its output format fixed.
  if (!opened || mpg123_getformat(mh, &rate, &channels, &encoding) != MPG123_OK) {
    DestroyStream(stream);
    Fail(FMOD_ERR_FILE_FORMAT);
    return nullptr;
  }
  // The whole stream at the first frame's rate: libmpg123 resamples any later frame of
  // another rate (a file of stitched parts) to it.
  mpg123_format_none(mh);
  mpg123_format(mh, rate, MPG123_STEREO, encoding);
  if (rate != s.mixRate) {
    stream->converter = std::make_unique<RateConverter>();
    if (!stream->converter->Init(rate, s.mixRate)) {
      DestroyStream(stream);
      Fail(FMOD_ERR_INIT);
      return nullptr;
    }
  }
  if (mode & FSOUND_MPEGACCURATE) {
    if (mpg123_scan(mh) != MPG123_OK) {
      DestroyStream(stream);
      Fail(FMOD_ERR_FILE_BAD);
      return nullptr;
    }
    // libmpg123 drops gapless decoding, and with it the trim of the encoder's delay, when the
    // scan finds fewer samples than the encoder's tag promises (a cut file): it then gives
    // every decoded sample. The delay is dropped here instead.
    long encoderDelay = -1, decoderDelay = -1;
    double unused = 0;
    const off_t decoded = mpg123_length(mh);
    if (mpg123_getstate(mh, MPG123_ENC_DELAY, &encoderDelay, &unused) == MPG123_OK &&
        mpg123_getstate(mh, MPG123_DEC_DELAY, &decoderDelay, &unused) == MPG123_OK && encoderDelay >= 0 &&
        decoderDelay >= 0 && decoded == off_t(mpg123_framelength(mh)) * mpg123_spf(mh))
      stream->skip = std::min<int64_t>(encoderDelay + decoderDelay, decoded);
    if (decoded >= 0) {
      const int64_t frames = int64_t(decoded) - stream->skip;
      stream->length = stream->converter ? stream->converter->OutputFrames(frames) : frames;
    }
  }
  if (!SeekStream(*stream, 0)) {
    DestroyStream(stream);
    Fail(FMOD_ERR_FILE_BAD);
    return nullptr;
  }
  s.streams.insert(stream);
  return stream;
}

signed char F_API FSOUND_Stream_SetTime(FSOUND_STREAM* stream, int ms) {
  ResetError();
  if (!KnownStream(stream) || ms < 0) return Fail(FMOD_ERR_INVALID_PARAM);
  const int64_t frame = static_cast<int64_t>(ms) * Sound().mixRate / 1000;
  AudioLock lock;
  if (!SeekStream(*stream, std::min(frame, PlayLength(*stream)))) return Fail(FMOD_ERR_FILE_BAD);
  return 1;
}

int F_API FSOUND_Stream_PlayEx(int channel, FSOUND_STREAM* stream, FSOUND_DSPUNIT* dsp, signed char paused) {
  ResetError();
  SoundSystem& s = Sound();
  if (!KnownStream(stream) || dsp) {
    Fail(FMOD_ERR_INVALID_PARAM);
    return -1;
  }
  AudioLock lock;
  if (stream->channel >= 0) FreeChannel(s.channels[static_cast<size_t>(stream->channel)]);
  size_t index = s.channels.size();
  if (channel == FSOUND_FREE) {
    for (size_t i = 0; i < s.channels.size(); ++i)
      if (!s.channels[i].stream) { index = i; break; }
    if (index == s.channels.size()) {
      Fail(FMOD_ERR_CHANNEL_ALLOC);
      return -1;
    }
  } else {
    if (channel < 0 || static_cast<size_t>(channel) >= s.channels.size()) {
      Fail(FMOD_ERR_INVALID_PARAM);
      return -1;
    }
    index = static_cast<size_t>(channel);
    if (s.channels[index].stream) FreeChannel(s.channels[index]);
  }
  Channel& c = s.channels[index];
  c.stream = stream;
  c.volume = 255;
  c.paused = paused != 0;
  stream->channel = static_cast<int>(index);
  return MakeChannelHandle(static_cast<int>(index), c.generation);
}

signed char F_API FSOUND_Stream_Close(FSOUND_STREAM* stream) {
  ResetError();
  SoundSystem& s = Sound();
  if (!KnownStream(stream)) return Fail(FMOD_ERR_INVALID_PARAM);
  {
    AudioLock lock;
    if (stream->channel >= 0) FreeChannel(s.channels[static_cast<size_t>(stream->channel)]);
  }
  s.streams.erase(stream);
  DestroyStream(stream);
  return 1;
}
