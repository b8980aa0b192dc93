// Lights: the device light derived from colour, intensity, gamma, range, cone angles and the
// node's world matrix, and the enable / disable protocol with the device's light state.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "EngineTestSupport.h"
#include "engine/Light.h"

namespace {

class LightTest : public DeviceTest {
 protected:
  BOOL DeviceEnabled(DWORD index) {
    BOOL on = FALSE;
    device->GetLightEnable(index, &on);
    return on;
  }
};

TEST_F(LightTest, PrepareDerivesTheDeviceLight) {
  struct Case {
    const char* what;
    float color[4], intensity, gamma, range, hotspot, falloff;
    float diffuse[4], attenuation2;
  };
  const Case cases[] = {
      {"worked example", {1, 0.5f, 0, 1}, 2, 0.5f, 100, 30, 45, {1, 0.5f, 0, 1}, 1.0f / 10000},
      {"gamma brightens all four", {0.25f, 0.5f, 1, 0.5f}, 1, 2, 10, 0, 0, {0.5f, 1, 2, 1}, 0.01f},
      {"range at the limit", {1, 1, 1, 1}, 1, 1, 90000000.0f, 10, 20, {1, 1, 1, 1}, 0},
      {"range beyond", {1, 1, 1, 1}, 0.5f, 1, 1e9f, 10, 20, {0.5f, 0.5f, 0.5f, 0.5f}, 0},
      {"range zero", {1, 1, 1, 1}, 1, 1, 0, 0, 0, {1, 1, 1, 1}, INFINITY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Light* light = MakeNode<Light>(scene, "light", 1, 2, 3);
    // 90 degrees about Z: the world matrix's second column is (1, 0, 0); the direction is
    // that column negated.
    light->prs.rotation[2] = std::sin(0.7853982f);
    light->prs.rotation[3] = std::cos(0.7853982f);
    std::memcpy(light->color, c.color, sizeof light->color);
    light->intensity = c.intensity;
    light->hotspotDeg = c.hotspot;
    light->falloffDeg = c.falloff;
    light->d3dLight.Type = D3DLIGHT_SPOT;
    light->d3dLight.Range = c.range;
    light->d3dLight.Attenuation0 = 5;  // what the file stored is replaced
    light->d3dLight.Attenuation1 = 6;
    light->d3dLight.Attenuation2 = 7;
    scene->gamma = c.gamma;
    light->Prepare(true);
    const D3DLIGHT9& l = light->d3dLight;
    EXPECT_EQ(l.Type, D3DLIGHT_SPOT);
    EXPECT_EQ(l.Range, c.range);
    const D3DCOLORVALUE* colours[] = {&l.Diffuse, &l.Specular};
    for (const D3DCOLORVALUE* v : colours) {
      EXPECT_FLOAT_EQ(v->r, c.diffuse[0]);
      EXPECT_FLOAT_EQ(v->g, c.diffuse[1]);
      EXPECT_FLOAT_EQ(v->b, c.diffuse[2]);
      EXPECT_FLOAT_EQ(v->a, c.diffuse[3]);
    }
    EXPECT_EQ(l.Ambient.r + l.Ambient.g + l.Ambient.b + l.Ambient.a, 0.0f);
    EXPECT_EQ(l.Falloff, 1.0f);
    EXPECT_EQ(l.Attenuation0, 1.0f);
    EXPECT_EQ(l.Attenuation1, 0.0f);
    EXPECT_FLOAT_EQ(l.Attenuation2, c.attenuation2);
    EXPECT_EQ(l.Theta, c.hotspot * 0.017453292f);
    EXPECT_EQ(l.Phi, c.falloff * 0.017453292f);
    EXPECT_EQ(l.Position.x, 1.0f);
    EXPECT_EQ(l.Position.y, 2.0f);
    EXPECT_EQ(l.Position.z, 3.0f);
    EXPECT_NEAR(l.Direction.x, -1.0f, 1e-6);
    EXPECT_NEAR(l.Direction.y, 0.0f, 1e-6);
    EXPECT_NEAR(l.Direction.z, 0.0f, 1e-6);
  }
}

TEST_F(LightTest, EnableAndDisableDriveTheDeviceOnlyWhenTheyShould) {
  // Device light 0 is on from elsewhere: a fresh light's Disable must not touch it.
  D3DLIGHT9 other = {};
  other.Type = D3DLIGHT_POINT;
  other.Range = 1;
  device->SetLight(0, &other);
  device->LightEnable(0, TRUE);

  Light* light = MakeNode<Light>(scene, "light", 4, 5, 6);
  light->color[0] = light->color[1] = light->color[2] = light->color[3] = 1;
  light->intensity = 1;
  light->d3dLight.Range = 50;
  EXPECT_TRUE(light->enabled);
  EXPECT_EQ(light->hwIndex, -1);
  light->Enable(3);  // already enabled: nothing, the index is not taken
  EXPECT_EQ(light->hwIndex, -1);
  EXPECT_EQ(DeviceEnabled(3), FALSE);
  light->Disable();
  EXPECT_FALSE(light->enabled);
  EXPECT_EQ(DeviceEnabled(0), TRUE);

  // Enable prepares the light (so a new gamma shows) and sends it.
  scene->gamma = 0.5f;
  light->Enable(3);
  EXPECT_EQ(light->hwIndex, 3);
  EXPECT_EQ(DeviceEnabled(3), TRUE);
  D3DLIGHT9 sent;
  ASSERT_GE(device->GetLight(3, &sent), 0);
  EXPECT_EQ(sent.Diffuse.r, 0.5f);
  EXPECT_EQ(sent.Range, 50.0f);
  light->Enable(5);  // already enabled: keeps index 3
  EXPECT_EQ(light->hwIndex, 3);
  EXPECT_EQ(DeviceEnabled(5), FALSE);
  light->Disable();
  EXPECT_EQ(DeviceEnabled(3), FALSE);
  EXPECT_EQ(light->hwIndex, 3);

  // Index 9: only marked enabled; disabling sends LightEnable(9, FALSE), which the device
  // accepts without changing any of the eight lights a draw can use. Device light 9 is on
  // from elsewhere, so that the call shows.
  device->SetLight(9, &other);
  device->LightEnable(9, TRUE);
  BOOL before[8];
  for (DWORD i = 0; i < 8; ++i) before[i] = DeviceEnabled(i);
  light->Enable(9);
  EXPECT_EQ(DeviceEnabled(9), TRUE);
  EXPECT_TRUE(light->enabled);
  EXPECT_EQ(light->hwIndex, 9);
  light->Disable();
  EXPECT_EQ(light->hwIndex, 9);
  for (DWORD i = 0; i < 8; ++i) EXPECT_EQ(DeviceEnabled(i), before[i]) << i;
  EXPECT_EQ(DeviceEnabled(9), FALSE);
}

}  // namespace
