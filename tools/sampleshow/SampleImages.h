// The sample show's pictures, drawn in code: the image layers (a PNG title with alpha, a JPEG
// backdrop, a TGA frame with alpha, a grey PNG, and two frame sequences, one in the "fps" form
// and one in the timed form) and the scene textures (sky, ground, detail, light map, stone
// with its normal and specular maps, environment, sprite flare, and the frames of an animated
// texture with its frame list). Every file is written under the show's folder.
#pragma once

#include <string>

namespace sampleshow {

// Writes every picture below showDir (images/ and textures/); throws std::runtime_error when
// a file cannot be written.
void WriteSampleImages(const std::string& showDir);

// Writes data to path whole, creating its folder; throws std::runtime_error on failure.
void WriteBytes(const std::string& path, const std::string& data);

}  // namespace sampleshow
