/*
 * Turns a sound-system error code into its message by using the code as the index into a constant
 * table, so a text inserted or removed in the middle shifts the message of every later code.
 */
#include "media/FmodErrorText.h"

#include <iterator>

const char* FmodErrorText(int code) {
  // The texts are shown as they are, blanks included (two after "FSOUND_Init.", one after
  // "memory").
  static const char* const kTexts[] = {
      "No errors",
      "Cannot call this command after FSOUND_Init.  Call FSOUND_Close first.",
      "This command failed because FSOUND_Init was not called",
      "Error initializing output device.",
      "The output device is already in use and cannot be reused.",
      "Playing the sound failed.",
      "Soundcard does not support the features needed for this soundsystem (16bit stereo output)",
      "Error setting cooperative level for hardware.",
      "Error creating hardware sound buffer.",
      "File not found",
      "Unknown file format",
      "Error loading file",
      "Not enough memory ",
      "The version number of this file format is not supported",
      "An invalid parameter was passed to this function",
      "Tried to use an EAX command on a non EAX enabled channel or output.",
      "Failed to allocate a new channel",
      "Recording not supported on this device",
      "Required Mediaplayer codec is not installed",
  };
  // The table's size sets the upper limit: with 19 texts, 18 passes and 19 gets the fallback. The
  // cast keeps the comparison signed.
  if (code < 0 || code >= static_cast<int>(std::size(kTexts))) return "Unknown error";
  // Code 9, for example, gives "File not found". The literal outlives the call, and the caller
  // must not free it.
  return kTexts[code];
}
