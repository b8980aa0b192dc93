// GlowAmount: the strength of the glow pass, one value for every scene. The script's
// "setbluramount" command writes it; the glow pass reads it each frame.
#pragma once

// 0.007 at program start.
extern float GlowAmount;
