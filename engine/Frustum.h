// Frustum: the six planes of a view volume (left, right, top, bottom, near, far), each
// normalised and pointing inwards (a point is inside a plane when a*x + b*y + c*z + d >= 0),
// and the sphere test the node walk culls with. A plain value.
#pragma once

#include <d3dx9.h>

struct Frustum {
  enum { kLeft, kRight, kTop, kBottom, kNear, kFar, kPlaneCount };

  // Planes of the view-projection matrix m (row-vector convention): with column j of m
  // written cj, left = c4 + c1, right = c4 - c1, top = c4 - c2, bottom = c4 + c2,
  // near = c3, far = c4 - c3, each normalised.
  void FromMatrix(const D3DXMATRIX& m);
  // Plane by plane in the order above: false as soon as the sphere lies wholly outside one
  // (distance < -radius), true as soon as it straddles one (|distance| < radius); true when
  // it lies inside all six.
  bool TestSphere(const float center[3], float radius) const;

  D3DXPLANE planes[kPlaneCount];
};
