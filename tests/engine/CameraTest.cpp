// Cameras and the view frustum: the planes and the sphere test, and the view and projection
// a camera sends to the device, against matrices worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "EngineTestSupport.h"
#include "engine/Camera.h"
#include "engine/StateCache.h"

namespace {

uint32_t Bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}

// With the identity as view-projection the frustum is the box -1 <= x, y <= 1, 0 <= z <= 1.
TEST(FrustumTest, IdentityGivesTheClipBox) {
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  Frustum f;
  f.FromMatrix(identity);
  const float expected[6][4] = {{1, 0, 0, 1},  {-1, 0, 0, 1}, {0, -1, 0, 1},
                                {0, 1, 0, 1},  {0, 0, 1, 0},  {0, 0, -1, 1}};
  for (int i = 0; i < 6; ++i) {
    EXPECT_FLOAT_EQ(f.planes[i].a, expected[i][0]) << i;
    EXPECT_FLOAT_EQ(f.planes[i].b, expected[i][1]) << i;
    EXPECT_FLOAT_EQ(f.planes[i].c, expected[i][2]) << i;
    EXPECT_FLOAT_EQ(f.planes[i].d, expected[i][3]) << i;
  }
}

TEST(FrustumTest, PlanesAreNormalised) {
  D3DXMATRIX m;
  D3DXMatrixIdentity(&m);
  m._11 = 3;  // left = (3, 0, 0, 3), right = (-3, 0, 0, -1) before normalising
  m._41 = 2;
  Frustum f;
  f.FromMatrix(m);
  EXPECT_FLOAT_EQ(f.planes[Frustum::kLeft].a, 1.0f);
  EXPECT_FLOAT_EQ(f.planes[Frustum::kLeft].d, 1.0f);
  EXPECT_FLOAT_EQ(f.planes[Frustum::kRight].a, -1.0f);
  EXPECT_FLOAT_EQ(f.planes[Frustum::kRight].d, -1.0f / 3.0f);
}

TEST(FrustumTest, SphereTestAnswersAtTheFirstDecidingPlane) {
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  Frustum f;
  f.FromMatrix(identity);
  struct Case {
    const char* what;
    float x, y, z, r;
    bool visible;
  };
  const Case cases[] = {
      {"inside", 0, 0, 0.5f, 0.1f, true},
      {"outside left", -2, 0, 0.5f, 0.5f, false},
      {"outside far", 0, 0, 3, 0.5f, false},
      {"outside top", 0, 2, 0.5f, 0.5f, false},
      {"straddles left", -1, 0, 0.5f, 0.5f, true},
      {"straddles near", 0, 0, 0, 0.25f, true},
      // The left plane answers at once, although the sphere is far beyond the far plane.
      {"straddles left beyond far", -1, 0, 5, 0.5f, true},
      // Distance exactly -radius to the left plane: not culled by it.
      {"touches left from outside", -1.5f, 0, 0.5f, 0.5f, true},
      // |distance| == radius goes on to the next planes, and the far plane culls it.
      {"touches left, beyond far", -0.5f, 0, 5, 0.5f, false},
      {"point on the right plane", 1, 0, 0.5f, 0, true},
      {"point just outside", 1.0001f, 0, 0.5f, 0, false},
      {"point inside", 0.25f, 0.25f, 0.25f, 0, true},
  };
  for (const Case& c : cases) {
    const float center[3] = {c.x, c.y, c.z};
    EXPECT_EQ(f.TestSphere(center, c.r), c.visible) << c.what;
  }
}

class CameraTest : public DeviceTest {};

TEST_F(CameraTest, UnturnedCameraViewIsTheInverseTurn) {
  Camera* camera = MakeNode<Camera>(scene, "camera");
  camera->Init();
  ASSERT_TRUE(camera->active);
  // CameraTurn is a turn of 2a about X with a = 3.14159 / 4: its inverse maps
  // (x, y, z) to (x, c y + s z, -s y + c z) in row-vector form: rows (1 0 0) (0 c -s) (0 s c).
  const double a = 0.7853975296020508;
  const double c = std::cos(2 * a), s = std::sin(2 * a);
  const double expected[4][4] = {{1, 0, 0, 0}, {0, c, -s, 0}, {0, s, c, 0}, {0, 0, 0, 1}};
  for (int r = 0; r < 4; ++r)
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(camera->view.m[r][k], expected[r][k], 1e-6) << r << k;
  EXPECT_EQ(Bits(CameraTurn.x), Bits(static_cast<float>(std::sin(static_cast<double>(0.7853975296020508f)))));
  EXPECT_EQ(Bits(CameraTurn.w), Bits(static_cast<float>(std::cos(static_cast<double>(0.7853975296020508f)))));
  // The node's own world matrix has no turn.
  EXPECT_EQ(camera->worldMatrix._22, 1.0f);
}

TEST_F(CameraTest, ViewFollowsParentAndOwnTransform) {
  Group* parent = MakeNode(scene, "parent", 10, 0, 0);
  Camera* camera = MakeNode<Camera>(scene, "camera", 0, 0, 5, parent->id);
  // Own rotation: 90 degrees about Z, so the camera looks along world +X instead of -Y.
  camera->prs.rotation[2] = std::sin(0.7853982f);
  camera->prs.rotation[3] = std::cos(0.7853982f);
  scene->root = parent;
  scene->Prepare();
  ASSERT_EQ(scene->activeCamera, camera);
  struct Case {
    float world[3];
    float view[3];
  };
  const Case cases[] = {
      {{10, 0, 5}, {0, 0, 0}},   // the eye
      {{12, 0, 5}, {0, 0, 2}},   // ahead along +X
      {{10, 0, 8}, {0, 3, 0}},   // up is world +Z
      {{10, 1, 5}, {1, 0, 0}},   // world +Y is to the right
  };
  for (const Case& k : cases) {
    D3DXVECTOR3 p(k.world[0], k.world[1], k.world[2]), out;
    D3DXVec3TransformCoord(&out, &p, &camera->view);
    EXPECT_NEAR(out.x, k.view[0], 2e-5);
    EXPECT_NEAR(out.y, k.view[1], 2e-5);
    EXPECT_NEAR(out.z, k.view[2], 2e-5);
  }
}

TEST_F(CameraTest, ProjectionUsesTheStoredAspectAndReachesTheDevice) {
  Camera* camera = MakeNode<Camera>(scene, "camera", 1, 2, 3);
  camera->fov = 1.0f;
  camera->nearClip = 0.5f;
  camera->farClip = 100.0f;
  camera->aspect = 2.0f;  // a value from a file never reaches a projection
  device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
  camera->Init();

  EXPECT_EQ(Bits(scene->stateCache->aspect), 0x3FAAAA8Fu);
  EXPECT_EQ(camera->aspect, scene->stateCache->aspect);
  const double yScale = 1.0 / std::tan(0.5);
  const double aspect = 1.33333f;
  const double q = 100.0 / (100.0 - 0.5);
  const double expected[4][4] = {
      {yScale / aspect, 0, 0, 0}, {0, yScale, 0, 0}, {0, 0, q, 1}, {0, 0, -0.5 * q, 0}};
  for (int r = 0; r < 4; ++r)
    for (int k = 0; k < 4; ++k)
      EXPECT_NEAR(camera->projection.m[r][k], expected[r][k], 1e-5 * std::fabs(expected[r][k]) + 1e-7)
          << r << k;
  // 1.33333 is not 4/3: the x scale differs from a 4/3 projection's by far more than rounding.
  EXPECT_GT(std::fabs(camera->projection._11 - static_cast<float>(yScale / (4.0 / 3.0))), 2e-6f);

  D3DMATRIX view, projection;
  ASSERT_GE(device->GetTransform(D3DTS_VIEW, &view), 0);
  ASSERT_GE(device->GetTransform(D3DTS_PROJECTION, &projection), 0);
  EXPECT_EQ(0, std::memcmp(&view, &camera->view, sizeof view));
  EXPECT_EQ(0, std::memcmp(&projection, &camera->projection, sizeof projection));
  DWORD z = 0;
  device->GetRenderState(D3DRS_ZENABLE, &z);
  EXPECT_EQ(z, static_cast<DWORD>(D3DZB_TRUE));

  // The frustum is the one of view times projection.
  D3DXMATRIX vp;
  D3DXMatrixMultiply(&vp, &camera->view, &camera->projection);
  Frustum f;
  f.FromMatrix(vp);
  EXPECT_EQ(0, std::memcmp(f.planes, camera->frustum.planes, sizeof f.planes));
}

TEST_F(CameraTest, OnlyTheActiveCameraRebuildsAndSends) {
  Camera* a = MakeNode<Camera>(scene, "a");
  Camera* b = MakeNode<Camera>(scene, "b", 0, 0, 7);
  a->fov = 1.0f;
  b->fov = 1.0f;
  a->Init();
  b->Init();
  ASSERT_EQ(scene->activeCamera, a);
  const D3DXMATRIX aProjection = a->projection;
  // A field change on the inactive camera reaches nothing, even through Prepare.
  b->fov = 0.5f;
  b->Prepare(false);
  D3DMATRIX sent;
  device->GetTransform(D3DTS_PROJECTION, &sent);
  EXPECT_EQ(0, std::memcmp(&sent, &aProjection, sizeof sent));
  // Switching: the old camera only loses its flag, the new one sends its own matrices.
  scene->SetActiveCamera(b);
  EXPECT_FALSE(a->active);
  EXPECT_TRUE(b->active);
  EXPECT_EQ(0, std::memcmp(&a->projection, &aProjection, sizeof aProjection));
  device->GetTransform(D3DTS_PROJECTION, &sent);
  EXPECT_EQ(0, std::memcmp(&sent, &b->projection, sizeof sent));
  EXPECT_NEAR(b->projection._22, 1.0 / std::tan(0.25), 1e-5);
  D3DMATRIX view;
  device->GetTransform(D3DTS_VIEW, &view);
  EXPECT_EQ(0, std::memcmp(&view, &b->view, sizeof view));
}

}  // namespace
