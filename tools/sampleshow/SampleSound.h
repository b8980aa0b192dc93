// The sample show's music and Flash movie, made in code: a one-minute tune (bass, arpeggio
// and drum synthesized here, encoded to MP3 by the lame program) and a minimal one-frame
// Flash movie, which the player loads but never shows.
#pragma once

#include <string>

namespace sampleshow {

// Writes the tune as an MP3 file at path, through a WAV file beside it that is removed
// afterwards. Throws std::runtime_error when lame is missing or fails.
void WriteSampleTune(const std::string& path, double seconds);

// The bytes of an uncompressed Flash movie ("FWS") of one frame on a dark blue background.
std::string SampleFlashMovie();

}  // namespace sampleshow
