#include "media/MP3Player.h"

#include <windows.h>

#include "base/FatalError.h"
#include "media/FmodErrorText.h"

MP3Player::MP3Player(const char* file) : file(file) {
  // FSOUND_NORMAL | FSOUND_MPEGACCURATE: the whole file is scanned now, so a later start
  // position lands on its exact sample at once.
  stream = FSOUND_Stream_Open(file, 0x20130, 0, 0);
  if (!stream) {
    MessageBoxA(nullptr, FmodErrorText(FSOUND_GetError()), "MP3Player Error", MB_OK);
    FSOUND_Close();
    ExitProcess(kExitContentError);
  }
}

MP3Player::~MP3Player() { FSOUND_Stream_Close(stream); }

void MP3Player::Play(int startMs) {
  if (playing) return;
  FSOUND_Stream_SetTime(stream, startMs);
  channel = FSOUND_Stream_PlayEx(FSOUND_FREE, stream, nullptr, 1);
  FSOUND_SetPaused(channel, 0);
  playing = true;
}

void MP3Player::Stop() {
  if (!playing) return;
  FSOUND_StopSound(channel);
  playing = false;
}

void MP3Player::SetVolume(int volume) {
  if (playing) FSOUND_SetVolume(channel, volume);
}
