// For the fuzz targets: the player's fatal errors end the process, which would end a fuzzing
// run at its first rejected input. FuzzFatal.cpp, linked into every target in place of the
// functions of base/FatalError.cpp, throws FuzzFatalExit instead; a target catches it around
// the call it fuzzes, so that one run tries many inputs. What the unwound code had allocated
// and not yet handed to an owner leaks, as it would at the real process exit: scripts/fuzz.sh
// runs such targets without leak detection.
#pragma once

struct FuzzFatalExit {};
