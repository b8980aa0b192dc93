// Vertex animation: the frame chosen or blended for a scene time, looping, and the times that
// give no frame position of their own.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/SceneGraph.h"
#include "engine/VertexBuffer.h"
#include "engine/VertexController.h"

namespace {

// Two vertices; frame k puts vertex 0 at (k, 10k, 100k) and vertex 1 at (-k, 0.5, k).
MultiVertexBuffer* MakeFrames(SceneGraph* scene, int n) {
  auto* mvb = new MultiVertexBuffer(scene->NextId(), scene);
  mvb->Resize(2);
  mvb->vertices[0].uv0[0] = 0.25f;
  for (int k = 0; k < n; ++k) {
    float f = static_cast<float>(k);
    mvb->frames.push_back({f, 10 * f, 100 * f, -f, 0.5f, f});
  }
  return mvb;
}

// The frame position shown: vertex 0's x is the frame number.
float ShownFrame(const MultiVertexBuffer* mvb) { return mvb->vertices[0].position[0]; }

TEST(VertexAnimationTest, FrameForTime) {
  SceneGraph scene(nullptr);
  MultiVertexBuffer* mvb = MakeFrames(&scene, 5);
  struct Case {
    bool looping;
    uint32_t loop, start, end;
    float time, frame;
  };
  const float inf = std::numeric_limits<float>::infinity();
  const Case cases[] = {
      {false, 0, 1000, 2000, 1500.0f, 2.0f},   // f = 2 exactly
      {false, 0, 1000, 2000, 1600.0f, 2.4f},   // 60 % frame 2, 40 % frame 3
      {false, 0, 1000, 2000, 999.0f, 0.0f},    // before the start
      {false, 0, 1000, 2000, 2001.0f, 4.0f},   // after the end
      {false, 0, 1000, 2000, 2000.0f, 4.0f},   // f = n - 1
      {true, 3000, 1000, 2000, 7500.0f, 2.0f}, // wrapped to 1500
      {true, 3000, 1000, 2000, 3000.0f, 4.0f}, // the loop length itself stays
      {true, 0, 1000, 2000, 1500.0f, 2.0f},    // loop length 0 never wraps
      {true, 0, 1000, 2000, 1e9f, 4.0f},
      {false, 0, 1000, 1000, 1000.0f, 0.0f},   // t = start = end
      {true, 7, 0, 4, 17.0f, 3.0f},            // ordinary wrap
      {true, 7, 0, 4, 3e9f, 4.0f},             // 3e9 = 7 * 428571428 + 4, reduced at once
      {false, 0, 1000, 2000, inf, 4.0f},
      {false, 0, 1000, 2000, -inf, 0.0f},
      {false, 0, 1000, 2000, std::nanf(""), 0.0f},
      {true, 3000, 1000, 2000, std::nanf(""), 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "loop " << c.looping << "/" << c.loop << " start "
                                    << c.start << " end " << c.end << " t " << c.time);
    VertexController vc(mvb);
    vc.looping = c.looping;
    vc.loopLength = c.loop;
    vc.start = c.start;
    vc.end = c.end;
    vc.Update(c.time);
    const float k = c.frame;
    EXPECT_NEAR(mvb->vertices[0].position[0], k, 1e-5f);
    EXPECT_NEAR(mvb->vertices[0].position[1], 10 * k, 1e-4f);
    EXPECT_NEAR(mvb->vertices[0].position[2], 100 * k, 1e-3f);
    EXPECT_NEAR(mvb->vertices[1].position[0], -k, 1e-5f);
    EXPECT_EQ(mvb->vertices[1].position[1], 0.5f);
    EXPECT_EQ(mvb->vertices[0].uv0[0], 0.25f) << "only positions are written";
  }
}

TEST(VertexAnimationTest, HugeLoopingTimesEndAndStayInsideTheFrames) {
  SceneGraph scene(nullptr);
  MultiVertexBuffer* mvb = MakeFrames(&scene, 5);
  VertexController vc(mvb);
  vc.looping = true;
  vc.start = 0;
  vc.end = 3;
  for (uint32_t loop : {1u, 3u, 1000u}) {
    vc.loopLength = loop;
    for (float t : {1e20f, 3.4e38f, std::numeric_limits<float>::infinity()}) {
      vc.Update(t);
      float shown = ShownFrame(mvb);
      EXPECT_TRUE(shown >= 0.0f && shown <= 4.0f) << loop << " " << t << " " << shown;
    }
  }
}

TEST(VertexAnimationTest, SingleFrameAndNoFrames) {
  SceneGraph scene(nullptr);
  MultiVertexBuffer* one = MakeFrames(&scene, 1);
  VertexController vc(one);
  vc.start = 0;
  vc.end = 1000;
  for (float t : {-5.0f, 0.0f, 500.0f, 1000.0f, 5000.0f}) {
    vc.Update(t);
    EXPECT_EQ(ShownFrame(one), 0.0f);
  }
  MultiVertexBuffer* none = MakeFrames(&scene, 0);
  none->vertices[0].position[0] = 7.0f;
  VertexController empty(none);
  empty.Update(10.0f);
  EXPECT_EQ(ShownFrame(none), 7.0f);
  VertexController nobuffer(nullptr);
  nobuffer.Update(10.0f);
}

}  // namespace
