// The sample show's scene files, built in code with the scene-file writer:
//   scenes/temple.vxm  - a sky box, tiled ground with detail and light maps, normal-mapped
//                        stone pillars, glass, chrome and glowing objects in every blend
//                        mode, point, spot and directional lights, three cameras with a
//                        switch schedule and fog, a dust cloud, a flare sprite, an animated
//                        screen, and the sub-scene below pulled in with its own time offset
//                        and scale;
//   scenes/spinner.vxm - the sub-scene: a spinning ring and a morphing blob;
//   scenes/garden.vxm  - no sky box (the layers behind show through): rippling water, lit
//                        stones and a drifting camera among fireflies.
#pragma once

#include <string>

namespace sampleshow {

// Writes the three scene files below showDir/scenes; throws std::runtime_error on failure.
void WriteSampleScenes(const std::string& showDir);

}  // namespace sampleshow
