// The ActiveX host window support of the class library: AtlAxWinInit registers the host
// window classes that a control's window is built on. The host windows themselves show
// nothing (controls draw nowhere on this platform). Not here: the control containers, which
// the Flash layer brings.
#pragma once

#include <windows.h>

#include "atlbase.h"

// The host window class names (ATL 7 and later).
#define CAxWindowClassName "AtlAxWin7"
#define CAxWindowLicClassName "AtlAxWinLic7"

// Registers the classes "AtlAxWin7" and "AtlAxWinLic7" (window procedure: the default one)
// unless they already are; TRUE when both exist afterwards.
BOOL AtlAxWinInit();
