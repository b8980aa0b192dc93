// Sprite clouds: the particles baked from the process-wide generator, their colour and size
// rules, the six corners of each quad, and the clouds that cannot or need not be built.
#include <d3d9.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/Random.h"
#include "engine/SpriteCloud.h"
#include "engine/SpriteVertex.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/FatalPath.h"

namespace {

class SpriteCloudTest : public DeviceTest {
 protected:
  SpriteCloud* MakeCloud(uint32_t count, float hx, float hy, float hz) {
    auto* cloud = new SpriteCloud(scene->NextId(), scene);
    cloud->particleCount = count;
    cloud->halfExtent[0] = hx;
    cloud->halfExtent[1] = hy;
    cloud->halfExtent[2] = hz;
    cloud->size = 4.0f;
    cloud->brightness = 0.5f;
    return cloud;
  }
  std::vector<SpriteVertex> Read(SpriteCloud* cloud) {
    std::vector<SpriteVertex> out(static_cast<size_t>(cloud->particleCount) * 6);
    void* data = nullptr;
    EXPECT_GE(cloud->vertexBuffer->Lock(0, 0, &data, D3DLOCK_READONLY), 0);
    if (data) std::memcpy(out.data(), data, out.size() * sizeof(SpriteVertex));
    cloud->vertexBuffer->Unlock();
    return out;
  }
};

TEST_F(SpriteCloudTest, FirstParticleFollowsTheGeneratorsSequence) {
  ResetRandomForTest();
  SpriteCloud* cloud = MakeCloud(2, 1.0f, 2.0f, 3.0f);
  cloud->Init();
  ASSERT_NE(cloud->vertexBuffer, nullptr);
  std::vector<SpriteVertex> v = Read(cloud);

  // Worked out independently in double precision from 41, 18467, 6334, 26500 and 19169.
  auto s = [](int r) { return (r / 32767.0 - 0.5) * 2.0; };
  double x = s(41), y = s(18467), z = s(6334), w = s(26500);
  double len = std::sqrt(x * x + y * y + z * z + w * w);
  x /= len, y /= len, z /= len, w /= len;
  double r = std::pow(19169 / 32767.0, 1.0 / 3.0);  // concentration 0: exponent 1
  const double want[3] = {r * (1 - 2 * (y * y + z * z)) * 1.0, r * 2 * (x * y + z * w) * 2.0,
                          r * 2 * (x * z - y * w) * 3.0};
  const float uv[6][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 1}};
  for (int k = 0; k < 6; ++k) {
    SCOPED_TRACE(k);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(v[k].position[c], want[c], 1e-5);
    // Both falloffs 0: full size and the grey of the brightness (0.5 * 255 + 0.5 -> 128).
    EXPECT_EQ(v[k].size, 4.0f);
    EXPECT_EQ(v[k].color, 0xFF808080u);
    EXPECT_EQ(v[k].u, uv[k][0]);
    EXPECT_EQ(v[k].v, uv[k][1]);
  }
  // Five numbers per particle: the next draw is the sequence's eleventh.
  EXPECT_EQ(Random(), 5705);
}

// The first particle's distance, grey and size for concentrations and falloffs other than 0,
// worked out in double precision from the generator's fifth number 19169: the radius is
// u^((concentration x 10 + 1) / 3), the normalised squared distance e is the radius squared
// (every direction is a unit vector before the scaling), and each falloff takes e^2 x falloff,
// at most 1.
TEST_F(SpriteCloudTest, FirstParticleFalloffs) {
  struct Case {
    float concentration, brightness, brightnessFalloff, sizeFalloff;
  };
  const Case cases[] = {
      {0.5f, 0.5f, 2.0f, 0.5f},   // exponent 6: r = u^2
      {1.0f, 1.0f, 1e3f, 1e3f},   // exponent 11: near the centre, both falloffs below 1
      {0.2f, 0.8f, 0.0f, 40.0f},  // the size falloff alone reaches 1: size 0, full grey
      {0.0f, 1.0f, 40.0f, 0.0f},  // the grey falloff alone reaches 1: grey 0, full size
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.concentration << " " << c.brightnessFalloff << " "
                                    << c.sizeFalloff);
    ResetRandomForTest();
    SpriteCloud* cloud = MakeCloud(1, 1.0f, 2.0f, 3.0f);
    cloud->concentration = c.concentration;
    cloud->brightness = c.brightness;
    cloud->brightnessFalloff = c.brightnessFalloff;
    cloud->sizeFalloff = c.sizeFalloff;
    cloud->Init();
    ASSERT_NE(cloud->vertexBuffer, nullptr);
    const SpriteVertex v = Read(cloud)[0];

    const double r = std::pow(19169 / 32767.0, (c.concentration * 10.0 + 1.0) / 3.0);
    const double e = r * r;
    const double seen = v.position[0] * v.position[0] + v.position[1] * v.position[1] / 4.0 +
                        v.position[2] * v.position[2] / 9.0;
    EXPECT_NEAR(seen, e, 1e-5);
    const double greyFall = std::min(1.0, e * e * c.brightnessFalloff);
    const double sizeFall = std::min(1.0, e * e * c.sizeFalloff);
    const double grey = (1.0 - greyFall) * c.brightness;
    const uint32_t g = grey >= 1 ? 255 : grey <= 0 ? 0 : uint32_t(grey * 255 + 0.5);
    EXPECT_EQ(v.color, 0xFF000000u | g << 16 | g << 8 | g);
    EXPECT_NEAR(v.size, 4.0 * (1.0 - sizeFall), 1e-4);
  }
}

TEST_F(SpriteCloudTest, GreyAndSizeRules) {
  struct Case {
    float hz, brightness, brightnessFalloff, sizeFalloff;
    bool exactGrey;  // every particle has the grey `grey` and size `size`
    uint32_t grey;
    float size;
  };
  const Case cases[] = {
      {1.0f, 2.0f, 0.0f, 0.0f, true, 255, 4.0f},    // above 1 packs to 255
      {1.0f, -1.0f, 0.0f, 0.0f, true, 0, 4.0f},     // below 0 packs to 0
      {0.0f, 1.0f, 0.0f, 0.0f, true, 255, 4.0f},    // a flat cloud: full grey and size too
      {1.0f, 1.0f, 1e30f, 1e30f, false, 0, 0.0f},   // huge falloffs: near zero everywhere
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.hz << " " << c.brightness);
    SpriteCloud* cloud = MakeCloud(50, 1.0f, 1.0f, c.hz);
    cloud->brightness = c.brightness;
    cloud->brightnessFalloff = c.brightnessFalloff;
    cloud->sizeFalloff = c.sizeFalloff;
    cloud->Init();
    for (const SpriteVertex& v : Read(cloud)) {
      EXPECT_EQ(v.color >> 24, 0xFFu);
      uint32_t g = v.color & 0xFF;
      EXPECT_EQ((v.color >> 8) & 0xFF, g);
      EXPECT_EQ((v.color >> 16) & 0xFF, g);
      if (c.exactGrey) {
        EXPECT_EQ(g, c.grey);
        EXPECT_EQ(v.size, c.size);
      } else {
        EXPECT_TRUE(v.size >= 0.0f && v.size <= 4.0f);
      }
      // Every particle lies inside the ellipsoid.
      float e = v.position[0] * v.position[0] + v.position[1] * v.position[1];
      if (c.hz > 0) e += v.position[2] * v.position[2] / (c.hz * c.hz);
      EXPECT_LE(e, 1.0f + 1e-5f);
    }
  }
}

TEST_F(SpriteCloudTest, FlatCloudsMeasureDistanceOnTheirOtherAxes) {
  // A disc or a line of particles: the axes of extent 0 are left out of the normalised
  // distance, so the grey and size fall off as in the same cloud seen from its face.
  // Expected values worked out in double precision from the generator's formula.
  const float extents[][3] = {{1, 2, 0}, {0, 2, 3}, {3, 0, 1}, {0, 0, 3}, {2, 0, 0}};
  for (const auto& h : extents) {
    SCOPED_TRACE(testing::Message() << h[0] << " " << h[1] << " " << h[2]);
    ResetRandomForTest();
    SpriteCloud* cloud = MakeCloud(3, h[0], h[1], h[2]);
    cloud->brightness = 1.0f;
    cloud->brightnessFalloff = 1.0f;
    cloud->sizeFalloff = 0.5f;
    cloud->Init();
    std::vector<SpriteVertex> v = Read(cloud);
    uint32_t state = 1;
    auto rnd = [&] {
      state = state * 214013u + 2531011u;
      return double((state >> 16) & 0x7FFF) / 32767.0;
    };
    for (int i = 0; i < 3; ++i) {
      double q[4];
      for (double& c : q) c = (rnd() - 0.5) * 2.0;
      const double len = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
      const double x = q[0] / len, y = q[1] / len, z = q[2] / len, w = q[3] / len;
      const double r = std::cbrt(rnd());
      const double p[3] = {r * (1 - 2 * (y * y + z * z)), r * 2 * (x * y + z * w),
                           r * 2 * (x * z - y * w)};
      double e = 0;
      for (int a = 0; a < 3; ++a)
        if (h[a] != 0) e += p[a] * p[a];  // (p * h)^2 / h^2
      const double m = std::min(e * e, 1.0);
      const double grey = (1 - m) * 255 + 0.5;
      const double size = 4 * (1 - std::min(e * e * 0.5, 1.0));
      const SpriteVertex& s = v[size_t(i) * 6];
      EXPECT_NEAR(double(s.color & 0xFF), std::floor(grey), 1.0) << "particle " << i;
      EXPECT_NEAR(s.size, size, 1e-4) << "particle " << i;
      for (int a = 0; a < 3; ++a) EXPECT_NEAR(s.position[a], p[a] * h[a], 1e-5) << i << a;
    }
  }
}

TEST_F(SpriteCloudTest, EmptyCloudMakesNoBuffer) {
  SpriteCloud* cloud = MakeCloud(0, 1.0f, 1.0f, 1.0f);
  cloud->Init();
  EXPECT_EQ(cloud->vertexBuffer, nullptr);
}

TEST_F(SpriteCloudTest, TooLargeCloudIsFatal) {
  for (uint32_t count : {kMaxCloudParticles + 1, 0xFFFFFFFFu}) {
    SpriteCloud* cloud = MakeCloud(count, 1.0f, 1.0f, 1.0f);
    ChildResult r = RunFatalPath([&] {
      MessageBoxTestMode(true);
      cloud->Init();
    });
    EXPECT_EQ(r.exitCode, 0) << count;
    EXPECT_NE(r.stderrText.find("Error: Sprite cloud too large!"), std::string::npos) << r.stderrText;
  }
}

}  // namespace
