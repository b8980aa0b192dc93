// Where Present puts the back buffer in the window: the whole window when their sizes agree
// (the windowed back buffer is the client area); otherwise the largest rectangle of the back
// buffer's aspect ratio that fits, centred, with black bars on the other sides (the 800 x 600
// fullscreen picture on a desktop of another shape keeps its proportions).
//
// Not here: the blit itself (Device::Present).
#pragma once

namespace d3d9gl {

// A rectangle of the window in pixels, x from the left, y from the top.
struct PresentRect {
  int x = 0, y = 0, width = 0, height = 0;
};

// The rectangle for a back buffer of backWidth x backHeight in a window of windowWidth x
// windowHeight. Every size must be positive; an empty rectangle otherwise.
PresentRect FitPresentRect(int backWidth, int backHeight, int windowWidth, int windowHeight);

}  // namespace d3d9gl
