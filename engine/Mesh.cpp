#include "engine/Mesh.h"

#include "base/FatalError.h"

float* Mesh::GetControlField(const char*) { FatalContentError("Mesh: Invalid control field!"); }
