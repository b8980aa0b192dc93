// The fitted rectangle of the presented back buffer.
#include "PresentRect.h"

#include <algorithm>

namespace d3d9gl {

PresentRect FitPresentRect(int backWidth, int backHeight, int windowWidth, int windowHeight) {
  PresentRect r;
  if (backWidth <= 0 || backHeight <= 0 || windowWidth <= 0 || windowHeight <= 0) return r;
  if (backWidth == windowWidth && backHeight == windowHeight) return {0, 0, windowWidth, windowHeight};
  // Compare the aspect ratios in integers so that an exact fit leaves no one-pixel bar.
  long long byWidth = static_cast<long long>(windowWidth) * backHeight;   // window wider: bars left and right
  long long byHeight = static_cast<long long>(windowHeight) * backWidth;
  if (byWidth >= byHeight) {
    r.height = windowHeight;
    r.width = static_cast<int>(std::clamp<long long>((byHeight + backHeight / 2) / backHeight, 1, windowWidth));
  } else {
    r.width = windowWidth;
    r.height = static_cast<int>(std::clamp<long long>((byWidth + backWidth / 2) / backWidth, 1, windowHeight));
  }
  r.x = (windowWidth - r.width) / 2;
  r.y = (windowHeight - r.height) / 2;
  return r;
}

}  // namespace d3d9gl
