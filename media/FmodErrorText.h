// The message for each sound-system error code, as the player shows it when the sound
// system cannot start or a music file cannot be opened. Texts only; no box is shown here.
#pragma once

// The fixed text for an FSOUND_GetError code: codes 0 to 18 have their own text, every other
// code gives "Unknown error". The result is a static string.
const char* FmodErrorText(int code);
