// The fatal-error functions of base/ for the fuzz targets: each throws FuzzFatalExit.
#include "FuzzFatal.h"

#include "base/FatalError.h"

void FatalContentError(const char*, const char*) { throw FuzzFatalExit{}; }
void SetStartupErrorRelease(void (*)()) {}
void FatalStartupError(const char*) { throw FuzzFatalExit{}; }
