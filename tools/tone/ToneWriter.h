// Test tones: a sine sweeping linearly from one frequency to another, as an analytic signal
// (for comparing what was played with what should have been) and as an MP3 file encoded by
// the `lame` program. lame writes its encoder delay and padding into the file, so a gapless
// decoder gives back the sweep sample for sample. Test and benchmark use only.
#pragma once

#include <string>

struct ToneSpec {
  double seconds = 3.0;
  int sampleRate = 44100;
  int channels = 1;          // 1 or 2 (both sides alike)
  double startHz = 100.0;
  double endHz = 10000.0;
  double amplitude = 0.5;    // of full scale
  int kbps = 192;
};

// The sweep's value (in -1..1 times the amplitude) at t seconds; 0 outside 0..seconds.
double ToneValue(const ToneSpec& tone, double t);

// Writes the sweep as a 16-bit PCM WAV file. False with a reason on failure.
bool WriteToneWav(const ToneSpec& tone, const std::string& path, std::string* error);

// Writes the sweep as an MP3 file at path (a WAV beside it is made and removed). Runs lame
// (constant bit rate tone.kbps, no resampling). False with a reason on failure.
bool WriteToneMp3(const ToneSpec& tone, const std::string& path, std::string* error);
