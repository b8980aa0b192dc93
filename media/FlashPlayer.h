// FlashPlayer: one Flash movie loaded into the Shockwave Flash control, which lives in a
// hidden host window of its own (CAxFlashWindow). Nothing of a movie is ever shown or heard:
// the movie is left stopped after loading. The movie is a loose file, or else an archive
// entry written out under its own name for the control to read, and deleted again before
// the constructor returns.
#pragma once

#include <d3d9.h>
#include <flash.h>
#include <windows.h>

// The hidden host window of class "CAxFlashWindow" (a superclass of "AtlAxWin7") holding the
// control's IShockwaveFlash and IViewObjectEx interfaces.
class CAxFlashWindow {
 public:
  CAxFlashWindow() = default;
  // Releases both interfaces and destroys the window (its host releases the control).
  virtual ~CAxFlashWindow();
  CAxFlashWindow(const CAxFlashWindow&) = delete;
  CAxFlashWindow& operator=(const CAxFlashWindow&) = delete;

  // Creates the window and the control in it; the window handle, null when no window was
  // made (the interfaces then stay null too).
  HWND Create(HWND parent, RECT* rect, const char* name, DWORD style, DWORD exStyle, UINT id, void* param);

  HWND m_hWnd = nullptr;
  IShockwaveFlash* flash = nullptr;
  IViewObjectEx* viewObject = nullptr;
};

class FlashPlayer {
 public:
  // Loads movieFile (disk first, then the archive). A movie that cannot be found, an
  // archive entry that cannot be written out safely, or a control call that fails, ends the
  // program with "Couldn't load 2d content!" (caption "Error", exit code 0). A disk file
  // that cannot be opened for reading counts as absent. width and height are the logical
  // screen.
  FlashPlayer(IDirect3DDevice9* device, int width, int height, const char* movieFile);
  virtual ~FlashPlayer();
  FlashPlayer(const FlashPlayer&) = delete;
  FlashPlayer& operator=(const FlashPlayer&) = delete;

  // Both end the program as the constructor does when their control call fails.
  void SetQuality(int quality);
  // Mode 1 sets the background colour to 0 again; any other mode does nothing.
  void SetMode(int mode);

  CAxFlashWindow* window;
};
