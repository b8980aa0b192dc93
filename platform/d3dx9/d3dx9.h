// The D3DX9 utility library: everything the player includes as <d3dx9.h>. The maths
// (d3dx9math.h), image decoding and texture creation (d3dx9tex.h), and HLSL compilation with
// constant tables (d3dx9shader.h).
#pragma once

#include "d3dx9math.h"

#if __has_include("d3dx9tex.h")
#include "d3dx9tex.h"
#endif

#if __has_include("d3dx9shader.h")
#include "d3dx9shader.h"
#endif
