// The OpenGL 3.3 core API as the device layer calls it: prototypes from the Khronos core
// header, resolved by the system's GL dispatch library for whichever context is current
// (EGL for the offscreen device, SDL's for a window). Only the device layer includes this.
#pragma once

#ifndef GL_GLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES 1
#endif
#include <GL/glcorearb.h>

#ifndef GL_COMPRESSED_RGBA_S3TC_DXT5_EXT
#define GL_COMPRESSED_RGBA_S3TC_DXT5_EXT 0x83F3
#endif
