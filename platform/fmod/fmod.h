// The FSOUND sound interface the player calls: start-up and shut-down of the sound system,
// MP3 streams read through registered file callbacks, and the channels that play them.
// Built on SDL2 audio (output) and libmpg123 (decoding). Only the calls, constants and error
// codes the player uses exist; samples, DSP units, CD, recording, 3D sound and hardware
// channels do not.
//
// Threads: every call here is made on the program's thread. Decoding and mixing run on SDL's
// audio thread, which calls the read, seek and tell callbacks of the streams that play; the
// open and close callbacks run only on the calling thread, inside FSOUND_Stream_Open,
// FSOUND_Stream_Close and FSOUND_Close. Every call that changes what plays takes the audio
// lock, so no callback ever runs on a stream that is being closed.
#pragma once

#include <cstdint>

#define F_API
#define F_CALLBACKAPI

// Output types for FSOUND_SetOutput. Whatever is chosen, sound goes to SDL's audio device.
enum FSOUND_OUTPUTTYPES {
  FSOUND_OUTPUT_NOSOUND = 0,
  FSOUND_OUTPUT_WINMM = 1,
  FSOUND_OUTPUT_DSOUND = 2,
  FSOUND_OUTPUT_A3D = 3,
};

// Error codes reported by FSOUND_GetError.
enum FMOD_ERRORS {
  FMOD_ERR_NONE = 0,
  FMOD_ERR_BUSY = 1,               // call not allowed after FSOUND_Init
  FMOD_ERR_UNINITIALIZED = 2,      // FSOUND_Init was not called
  FMOD_ERR_INIT = 3,               // the output device could not be opened
  FMOD_ERR_ALLOCATED = 4,
  FMOD_ERR_PLAY = 5,
  FMOD_ERR_OUTPUT_FORMAT = 6,
  FMOD_ERR_COOPERATIVELEVEL = 7,
  FMOD_ERR_CREATEBUFFER = 8,
  FMOD_ERR_FILE_NOTFOUND = 9,      // the open callback found nothing
  FMOD_ERR_FILE_FORMAT = 10,       // no MPEG audio frame in the file
  FMOD_ERR_FILE_BAD = 11,
  FMOD_ERR_MEMORY = 12,
  FMOD_ERR_VERSION = 13,
  FMOD_ERR_INVALID_PARAM = 14,     // bad argument, unknown stream or stale channel handle
  FMOD_ERR_NO_EAX = 15,
  FMOD_ERR_CHANNEL_ALLOC = 16,     // no free channel
  FMOD_ERR_RECORD = 17,
  FMOD_ERR_MEDIAPLAYER = 18,
};

// Open-mode bits of FSOUND_Stream_Open. The 8/16-bit, mono/stereo and signed/unsigned bits
// describe raw sample data and are ignored for MP3 (which always plays at the mixing rate,
// stereo, 16-bit: a file at another rate is converted by a band-limited resampler, so that it
// keeps its length and pitch). FSOUND_MPEGACCURATE scans the whole file at open, so that the
// length is exact and every seek lands on the sample at once (of the converted stream).
#define FSOUND_LOOP_OFF      0x00000001
#define FSOUND_8BITS         0x00000008
#define FSOUND_16BITS        0x00000010
#define FSOUND_MONO          0x00000020
#define FSOUND_STEREO        0x00000040
#define FSOUND_UNSIGNED      0x00000080
#define FSOUND_SIGNED        0x00000100
#define FSOUND_MPEGACCURATE  0x00020000
#define FSOUND_NORMAL        (FSOUND_16BITS | FSOUND_SIGNED | FSOUND_MONO)

// Channel argument of FSOUND_Stream_PlayEx: pick any free channel.
#define FSOUND_FREE (-1)

typedef struct FSOUND_STREAM FSOUND_STREAM;
typedef struct FSOUND_DSPUNIT FSOUND_DSPUNIT;

// File callbacks. The handle is pointer-sized: it carries whatever the open callback returns
// (0 means "not found") and is passed back unchanged to the other four.
//   open(name) -> handle or 0
//   close(handle)
//   read(buffer, size, handle) -> bytes copied, fewer than size (down to 0) at the end
//   seek(handle, pos, mode) -> 0 on success; mode 0 from the start, 1 from the current
//     position, 2 from the end
//   tell(handle) -> current position
typedef void* (F_CALLBACKAPI *FSOUND_OPENCALLBACK)(const char* name);
typedef void (F_CALLBACKAPI *FSOUND_CLOSECALLBACK)(void* handle);
typedef int (F_CALLBACKAPI *FSOUND_READCALLBACK)(void* buffer, int size, void* handle);
typedef int (F_CALLBACKAPI *FSOUND_SEEKCALLBACK)(void* handle, int pos, signed char mode);
typedef int (F_CALLBACKAPI *FSOUND_TELLCALLBACK)(void* handle);

// The sound system's version, 3.75.
float F_API FSOUND_GetVersion();

// Set-up before FSOUND_Init; each fails with FMOD_ERR_BUSY once the system runs.
// SetOutput accepts the output types above; SetDriver 0 is the default device (the only
// one); SetBufferSize gives the mixing buffer in ms (25 to 2000). SDL's audio period is a
// quarter of it, rounded to whole 10 ms (so it is a whole number of frames at 44100 Hz and
// of milliseconds): 150 gives 40 ms, 1764 frames.
signed char F_API FSOUND_SetOutput(int outputtype);
signed char F_API FSOUND_SetDriver(int driver);
signed char F_API FSOUND_SetBufferSize(int len_ms);

// Opens SDL's audio device at mixrate Hz (4000 to 65535), stereo, signed 16-bit, with
// maxsoftwarechannels channels (1 to 1024); the device runs (silence) until FSOUND_Close.
// Fails with FMOD_ERR_INIT when no output device can be opened, FMOD_ERR_BUSY when already
// initialised, FMOD_ERR_INVALID_PARAM for arguments out of range. flags are ignored.
signed char F_API FSOUND_Init(int mixrate, int maxsoftwarechannels, unsigned int flags);

// Stops every channel, closes the device, closes every open stream (calling the close
// callback on each) and returns the system to its state before FSOUND_Init. Stream pointers
// held by the caller become unknown to the system: closing them again fails harmlessly.
// Calling it when not initialised does nothing.
void F_API FSOUND_Close();

// The error code of the most recent call that failed since the last call that succeeded
// (every call but this one resets it on entry).
int F_API FSOUND_GetError();

// The stream buffer length in ms for streams opened later (accepted; decoding runs one
// mixing period at a time, so it bounds nothing).
signed char F_API FSOUND_Stream_SetBufferSize(int ms);

// Registers the five file callbacks used by every later FSOUND_Stream_Open. All null
// restores the built-in C stdio callbacks; a partial set is refused.
void F_API FSOUND_File_SetCallbacks(FSOUND_OPENCALLBACK useropen, FSOUND_CLOSECALLBACK userclose,
                                    FSOUND_READCALLBACK userread, FSOUND_SEEKCALLBACK userseek,
                                    FSOUND_TELLCALLBACK usertell);

// Opens an MP3 stream through the file callbacks: the open callback, the format probe and
// (with FSOUND_MPEGACCURATE) the full scan all run before it returns, on the calling thread.
// offset and length must be 0. Returns null with FMOD_ERR_FILE_NOTFOUND when the open
// callback returns 0, FMOD_ERR_FILE_FORMAT when no MPEG audio frame is found,
// FMOD_ERR_UNINITIALIZED before FSOUND_Init, FMOD_ERR_INIT when the file's rate cannot be
// converted to the mixing rate. The stream is positioned at its start.
FSOUND_STREAM* F_API FSOUND_Stream_Open(const char* name, unsigned int mode, int offset, int length);

// Positions the stream at ms milliseconds (on the exact sample; past the end means the end).
signed char F_API FSOUND_Stream_SetTime(FSOUND_STREAM* stream, int ms);

// Plays the stream from its current position on channel (FSOUND_FREE: the first free one,
// else FMOD_ERR_CHANNEL_ALLOC; a channel number replaces what plays there), at volume 255,
// paused when asked. A stream plays on one channel at a time: a channel that already plays
// it is stopped first. Returns the channel handle (carrying a generation count, so a handle
// kept after its playback ended never touches a later one), or -1. dsp must be null.
int F_API FSOUND_Stream_PlayEx(int channel, FSOUND_STREAM* stream, FSOUND_DSPUNIT* dsp, signed char paused);

// Channel calls; each fails with FMOD_ERR_INVALID_PARAM for a handle whose playback has ended
// (stopped, or its stream reached its end or was closed).
signed char F_API FSOUND_SetPaused(int channel, signed char paused);
signed char F_API FSOUND_StopSound(int channel);
// vol is clamped to 0..255; the channel's samples are scaled by vol/255.
signed char F_API FSOUND_SetVolume(int channel, int vol);

// Stops the stream's channel, detaches it from the mixer under the audio lock, frees the
// decoder and calls the close callback, on the calling thread. An unknown stream (already
// closed, or closed by FSOUND_Close) fails with FMOD_ERR_INVALID_PARAM and touches nothing.
signed char F_API FSOUND_Stream_Close(FSOUND_STREAM* stream);
