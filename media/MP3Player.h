// MP3Player: one music file streamed through the sound layer, owned by a music slot of the
// Scripter. It opens its stream at construction (reading through the file callbacks that the
// Scripter registered, so from disk or the archive), plays it from a start position on a
// fresh channel, stops it and sets its volume. Not here: which player plays (the music
// commands decide), fading, looping.
#pragma once

#include <atlstr.h>
#include <fmod.h>

class MP3Player {
 public:
  // Opens file as a stream. When it cannot (missing, or not MP3): a box with the sound
  // system's error text, caption "MP3Player Error", then the sound system is closed and the
  // program ends with exit code 0.
  explicit MP3Player(const char* file);
  // Closes the stream (its playback ends with it, under the sound layer's audio lock).
  ~MP3Player();

  MP3Player(const MP3Player&) = delete;
  MP3Player& operator=(const MP3Player&) = delete;

  // Starts playback startMs milliseconds into the file, on a new channel at the volume a new
  // channel has (255). Does nothing while already playing.
  void Play(int startMs);
  // Stops playback; the stream stays open for a later Play. Does nothing while not playing.
  void Stop();
  // Passes volume on unchanged (the sound layer clamps it to 0..255). Does nothing while not
  // playing, so a volume applies only to the playback it is set after.
  void SetVolume(int volume);

  CString file;                    // the name passed to the constructor
  bool playing = false;            // from a Play until Stop
  FSOUND_STREAM* stream = nullptr; // owned
  int channel = 0;                 // the current playback's channel; meaningful while playing
};
