/*
 * Derives six world-space planes from a view-projection matrix and tests spheres against them.
 */
#include "engine/Frustum.h"

#include <cmath>

void Frustum::FromMatrix(const D3DXMATRIX& m) {
  auto set = [](D3DXPLANE& p, float a, float b, float c, float d) {
    p.a = a;
    p.b = b;
    p.c = c;
    p.d = d;
  };
  set(planes[kLeft], m._14 + m._11, m._24 + m._21, m._34 + m._31, m._44 + m._41);
  set(planes[kRight], m._14 - m._11, m._24 - m._21, m._34 - m._31, m._44 - m._41);
  set(planes[kTop], m._14 - m._12, m._24 - m._22, m._34 - m._32, m._44 - m._42);
  set(planes[kBottom], m._14 + m._12, m._24 + m._22, m._34 + m._32, m._44 + m._42);
  set(planes[kNear], m._13, m._23, m._33, m._43);
  set(planes[kFar], m._14 - m._13, m._24 - m._23, m._34 - m._33, m._44 - m._43);
  // Unit normals make the plane equation a true distance, which TestSphere compares with the
  // radius.
  for (D3DXPLANE& p : planes) {
    D3DXPLANE n;
    D3DXPlaneNormalize(&n, &p);
    p = n;
  }
}

bool Frustum::TestSphere(const float center[3], float radius) const {
  for (const D3DXPLANE& p : planes) {
    const float dist = p.a * center[0] + p.b * center[1] + p.c * center[2] + p.d;
    if (dist < -radius) return false;
    // Later planes are not tested, so a sphere straddling the left plane but wholly beyond the far
    // one still passes; culling errs towards keeping a node.
    if (std::fabs(dist) < radius) return true;
  }
  return true;
}
