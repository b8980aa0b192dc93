/*
 * Defines the blur's tap spacing per level, in texture coordinates.
 */
#include "engine/render/GlowAmount.h"

float GlowAmount = 0.007f;
