// Where Present puts the back buffer in the window: the whole window for the windowed back
// buffer, the largest centred rectangle of the picture's shape otherwise.
#include <gtest/gtest.h>

#include <PresentRect.h>

namespace {

TEST(PresentRect, FitsThePictureCentredInItsOwnShape) {
  struct Case {
    int backWidth, backHeight, windowWidth, windowHeight;
    int x, y, width, height;
  } cases[] = {
      {800, 600, 800, 600, 0, 0, 800, 600},       // the windowed back buffer is the client area
      {800, 600, 1600, 1200, 0, 0, 1600, 1200},   // same shape, scaled
      {800, 600, 1920, 1080, 240, 0, 1440, 1080}, // a wide desktop: bars left and right
      {800, 600, 1280, 1024, 0, 32, 1280, 960},   // a 5:4 desktop: bars above and below
      {800, 600, 1366, 768, 171, 0, 1024, 768},   // an odd remainder keeps the picture inside
      {800, 600, 640, 480, 0, 0, 640, 480},       // a smaller window scales down
      {800, 600, 1, 1000, 0, 499, 1, 1},          // never narrower than a pixel
      {800, 600, 0, 600, 0, 0, 0, 0},             // no window area: nothing
      {0, 600, 800, 600, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.backWidth << "x" << c.backHeight << " in " << c.windowWidth << "x"
                                    << c.windowHeight);
    d3d9gl::PresentRect r = d3d9gl::FitPresentRect(c.backWidth, c.backHeight, c.windowWidth, c.windowHeight);
    EXPECT_EQ(r.x, c.x);
    EXPECT_EQ(r.y, c.y);
    EXPECT_EQ(r.width, c.width);
    EXPECT_EQ(r.height, c.height);
  }
}

}  // namespace
