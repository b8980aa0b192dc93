// The ActiveX host window support of the class library: AtlAxWinInit registers the host
// window classes that a control's window is built on. The host windows themselves show
// nothing (controls draw nowhere on this platform). Not here: the control containers, which
// the Flash layer brings.
#pragma once

#include <Unknwn.h>
#include <windows.h>

#include "atlbase.h"

// The host window class names (ATL 7 and later).
#define CAxWindowClassName "AtlAxWin7"
#define CAxWindowLicClassName "AtlAxWinLic7"

// Registers the classes "AtlAxWin7" and "AtlAxWinLic7" unless they already are; TRUE when
// both exist afterwards. Their windows are handles of the win32 layer only: never shown, no
// surface. A host window releases its control when it is destroyed.
BOOL AtlAxWinInit();

// Registers className as a superclass of "AtlAxWin7" (same window procedure, no surface)
// unless it already exists, as the class library's window template does on first use.
// AtlAxWinInit must have run. The class's atom, 0 on failure.
ATOM AtlAxRegisterHostSuperclass(const char* className);

// Creates the control named by name (a CLSID in its string form, "{...}") in the host window
// wnd, replacing any control it held. The control installed on this platform is the Flash
// stand-in (flash.h); any other name gives REGDB_E_CLASSNOTREG. stream, container, iidSink
// and sink are accepted and not used; control, when given, receives a reference.
HRESULT AtlAxCreateControlEx(LPCOLESTR name, HWND wnd, IUnknown* stream, IUnknown** container,
                             IUnknown** control, REFIID iidSink, IUnknown* sink);

// A reference to the control of the host window wnd; E_FAIL when it holds none.
HRESULT AtlAxGetControl(HWND wnd, IUnknown** control);

#ifndef REGDB_E_CLASSNOTREG
#define REGDB_E_CLASSNOTREG ((HRESULT)0x80040154L)
#endif
