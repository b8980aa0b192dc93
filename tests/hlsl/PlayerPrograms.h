// Test fixture: the player's eight shader programs as the engine compiles them at start-up,
// each naming one of the engine's own HLSL texts, its entry point and profile, and whether it
// is compiled with the spot-light macro. The hlsl benchmark uses the same table.
#pragma once

#include "engine/render/ShaderPrograms.h"

namespace hlsltest {

struct PlayerProgram {
  const char* name;
  const char* source;
  const char* entry;
  const char* profile;
  bool spot;
};

inline const PlayerProgram kPlayerPrograms[] = {
    {"PPLVProgram", PerPixelVertexSource, "PPLVShader", "vs_1_1", false},
    {"PPLVSpotProgram", PerPixelVertexSource, "PPLVShader", "vs_1_1", true},
    {"PPLVEnvProgram", PerPixelVertexSource, "PPLVShaderEnv", "vs_1_1", false},
    {"SpriteProgram", SpriteVertexSource, "SpriteShader", "vs_1_1", false},
    {"PPLPProgram", PerPixelPixelSource, "PPLPShader", "ps_1_1", false},
    {"PPLPNoTexProgram", PerPixelPixelSource, "PPLPShaderNoTex", "ps_1_1", false},
    {"PPLPSpecularProgram", PerPixelPixelSource, "PPLPShaderSpecular", "ps_1_1", false},
    {"PPLPEnvProgram", PerPixelPixelSource, "PPLPShaderEnv", "ps_1_1", false},
};

}  // namespace hlsltest
