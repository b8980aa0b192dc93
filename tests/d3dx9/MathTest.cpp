/*
 * Checks the D3DX9 matrix, vector, quaternion, plane and colour functions against values worked by
 * hand or reached by a second route. The tests pass literal inputs to the functions, keep the
 * results in small case tables or locals, and hand them to tolerant comparison helpers that label
 * a failure. The expected numbers pin down the conventions: points are row vectors, translation
 * sits in the fourth row, views are left-handed and projected depth runs from 0 to 1. Many calls
 * are repeated with an output that is also an input, which fails if a function overwrites a value
 * it still has to read.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include <d3dx9.h>

namespace {

const float kPi = 3.14159265358979f;

// EXPECT_NEAR does not stop the test, so one bad matrix reports each of its wrong elements. Rows
// and columns are printed from 1 to agree with the _11 to _44 member names. A NaN fails as well,
// since its difference from the expected value cannot compare as within the tolerance.
void ExpectMatrixNear(const D3DXMATRIX& got, const D3DXMATRIX& want, const std::string& what,
                      float tol = 1e-5f) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      EXPECT_NEAR(got.m[i][j], want.m[i][j], tol) << what << " at row " << i + 1 << " column " << j + 1;
}

void ExpectVecNear(const D3DXVECTOR3& got, const D3DXVECTOR3& want, const std::string& what,
                   float tol = 1e-5f) {
  EXPECT_NEAR(got.x, want.x, tol) << what;
  EXPECT_NEAR(got.y, want.y, tol) << what;
  EXPECT_NEAR(got.z, want.z, tol) << what;
}

// Compares components, not rotations: q and -q turn a vector the same way but do not match here,
// so an expected value must carry the sign that the function returns.
void ExpectQuatNear(const D3DXQUATERNION& got, const D3DXQUATERNION& want, const std::string& what,
                    float tol = 1e-5f) {
  EXPECT_NEAR(got.x, want.x, tol) << what;
  EXPECT_NEAR(got.y, want.y, tol) << what;
  EXPECT_NEAR(got.z, want.z, tol) << what;
  EXPECT_NEAR(got.w, want.w, tol) << what;
}

// Takes p as the row vector (x, y, z, 1) and divides the result by its w, so a perspective matrix
// yields coordinates after the perspective divide. For an affine matrix w is 1 and the division
// changes nothing.
D3DXVECTOR3 TransformPoint(const D3DXVECTOR3& p, const D3DXMATRIX& m) {
  D3DXVECTOR3 r;
  D3DXVec3TransformCoord(&r, &p, &m);
  return r;
}

}  // namespace

TEST(D3DXMath, MatrixBuildersMatchHandWorkedValues) {
  // Scratch output shared by the builders in the table. Each builder returns the address it was
  // given, and dereferencing it copies the matrix into the case before the next builder overwrites
  // m; keeping pointers instead would leave each case showing the last matrix built.
  D3DXMATRIX m;
  // With x, y, z, w = 1, 2, 3, 4 the first row is 1 - 2(y² + z²) = -25, 2(xy + zw) = 28 and 2(xz -
  // yw) = -10. A builder that normalised first would give other numbers.
  const D3DXQUATERNION q(1, 2, 3, 4);
  struct Case {
    const char* name;
    D3DXMATRIX got;
    // The perspective case has y scale cot(45°) = 1, x scale 1 / 2, depth scale 11 / (11 - 1) =
    // 1.1 and depth offset -1 * 1.1. The 4 by 8 ortho case has 2 / 4, 2 / 8, 1 / (6 - 2) = 0.25
    // and offset -2 / 4.
    D3DXMATRIX want;
  } cases[] = {
      {"scaling", *D3DXMatrixScaling(&m, 2, 3, 4),
       D3DXMATRIX(2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1)},
      {"translation in the fourth row", *D3DXMatrixTranslation(&m, 1, 2, 3),
       D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1)},
      // q = (1, 2, 3, 4), deliberately not unit length: used as given.
      {"rotation of an unnormalised quaternion", *D3DXMatrixRotationQuaternion(&m, &q),
       D3DXMATRIX(-25, 28, -10, 0, -20, -19, 20, 0, 22, 4, -9, 0, 0, 0, 0, 1)},
      {"perspective: fov 90 degrees, aspect 2, depth 1..11", *D3DXMatrixPerspectiveFovLH(&m, kPi / 2, 2, 1, 11),
       D3DXMATRIX(0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1.1f, 1, 0, 0, -1.1f, 0)},
      {"ortho 2 by 2, depth 0..1 is identity", *D3DXMatrixOrthoLH(&m, 2, 2, 0, 1),
       D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1)},
      {"ortho 4 by 8, depth 2..6", *D3DXMatrixOrthoLH(&m, 4, 8, 2, 6),
       D3DXMATRIX(0.5f, 0, 0, 0, 0, 0.25f, 0, 0, 0, 0, 0.25f, 0, 0, 0, -0.5f, 1)},
      {"ortho off-centre 0..800, 0..600", *D3DXMatrixOrthoOffCenterLH(&m, 0, 800, 0, 600, 0, 1),
       D3DXMATRIX(0.0025f, 0, 0, 0, 0, 1.0f / 300, 0, 0, 0, 0, 1, 0, -1, -1, 0, 1)},
      {"rotation y by 90 degrees", *D3DXMatrixRotationY(&m, kPi / 2),
       D3DXMATRIX(0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1)},
      {"rotation x by 90 degrees", *D3DXMatrixRotationX(&m, kPi / 2),
       D3DXMATRIX(1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1)},
      {"rotation z by 90 degrees", *D3DXMatrixRotationZ(&m, kPi / 2),
       D3DXMATRIX(0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1)},
  };
  for (const Case& c : cases) ExpectMatrixNear(c.got, c.want, c.name);
}

TEST(D3DXMath, ProjectionsMapDepthToZeroOne) {
  D3DXMATRIX persp, ortho;
  // Depth is (z * 50/48 - 100/48) / z, which gives 0 at z = 2 and 1 at z = 50. The divide by z
  // happens in TransformPoint.
  D3DXMatrixPerspectiveFovLH(&persp, kPi / 3, 4.0f / 3.0f, 2, 50);
  D3DXMatrixOrthoOffCenterLH(&ortho, 0, 800, 0, 600, 0, 1);
  struct Case {
    const char* name;
    const D3DXMATRIX* m;
    D3DXVECTOR3 in, out;
  } cases[] = {
      {"near plane to 0", &persp, {0, 0, 2}, {0, 0, 0}},
      {"far plane to 1", &persp, {0, 0, 50}, {0, 0, 1}},
      // Top edge of the view at depth 2: y = 2 tan(30 degrees).
      {"top edge to y 1", &persp, {0, 2 * std::tan(kPi / 6), 2}, {0, 1, 0}},
      {"screen origin to bottom-left", &ortho, {0, 0, 0}, {-1, -1, 0}},
      {"screen corner to top-right (y up)", &ortho, {800, 600, 1}, {1, 1, 1}},
  };
  for (const Case& c : cases) ExpectVecNear(TransformPoint(c.in, *c.m), c.out, c.name);

  D3DXMATRIX view;
  // The eye looks straight along +z with y up, so the view axes equal the world axes and only a
  // shift of +5 in z remains, which puts the world origin five units in front of the eye.
  D3DXVECTOR3 eye(0, 0, -5), at(0, 0, 0), up(0, 1, 0);
  D3DXMatrixLookAtLH(&view, &eye, &at, &up);
  ExpectMatrixNear(view, D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 5, 1), "look-at");
}

TEST(D3DXMath, MultiplyAppliesFirstThenSecondAndMayAlias) {
  D3DXMATRIX t, s, ts, st;
  D3DXMatrixTranslation(&t, 1, 2, 3);
  D3DXMatrixScaling(&s, 2, 2, 2);
  // The first factor acts first on a row vector: the origin moves to (1, 2, 3) and then doubles to
  // (2, 4, 6). In the other order (1, 1, 1) doubles to (2, 2, 2) and then moves to (3, 4, 5).
  D3DXMatrixMultiply(&ts, &t, &s);
  D3DXMatrixMultiply(&st, &s, &t);
  ExpectVecNear(TransformPoint({0, 0, 0}, ts), {2, 4, 6}, "translate, then scale");
  ExpectVecNear(TransformPoint({1, 1, 1}, st), {3, 4, 5}, "scale, then translate");

  // Neither matrix is symmetric and a*b differs from b*a, so swapped factors or a transposed
  // result show up. The first element is 1*0 + 2*1 + 3*0 + 4*5 = 22.
  const D3DXMATRIX a(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
  const D3DXMATRIX b(0, 1, 0, 2, 1, 0, 3, 0, 0, 4, 0, 1, 5, 0, 1, 0);
  // Row 1 of a*b: (1 2 3 4) times b's columns.
  const D3DXMATRIX ab(22, 13, 10, 5, 46, 33, 26, 17, 70, 53, 42, 29, 94, 73, 58, 41);
  D3DXMATRIX out;
  ExpectMatrixNear(*D3DXMatrixMultiply(&out, &a, &b), ab, "product");
  ExpectMatrixNear(a * b, ab, "operator*");
  // x is reloaded before each aliasing call because the call replaces it. A multiply that wrote
  // straight into its output would use already changed elements for the later rows or columns.
  D3DXMATRIX x = a;
  D3DXMatrixMultiply(&x, &x, &b);
  ExpectMatrixNear(x, ab, "output is the first input");
  x = b;
  D3DXMatrixMultiply(&x, &a, &x);
  ExpectMatrixNear(x, ab, "output is the second input");
  x = a;
  D3DXMatrixMultiply(&x, &x, &x);
  // There is no hand-worked square; a * a serves as the reference because operator* has just
  // matched the worked product, and its inputs are not its output.
  ExpectMatrixNear(x, a * a, "output is both inputs");
}

TEST(D3DXMath, InverseOfRegularAndSingularMatrices) {
  // Scale 2, rotate 90 degrees about z, translate (1, 2, 3): inverse worked by hand.
  const D3DXMATRIX m(0, 2, 0, 0, -2, 0, 0, 0, 0, 0, 2, 0, 1, 2, 3, 1);
  // The rotation and scale part inverts to a quarter turn back at half size. The last row is the
  // old translation sent through that part and negated: (1, 2, 3) becomes (1, -0.5, 1.5), hence
  // (-1, 0.5, -1.5). The determinant is 2 * 2 * 2 = 8.
  const D3DXMATRIX want(0, -0.5f, 0, 0, 0.5f, 0, 0, 0, 0, 0, 0.5f, 0, -1, 0.5f, -1.5f, 1);
  D3DXMATRIX inv;
  FLOAT det = 0;
  ASSERT_EQ(D3DXMatrixInverse(&inv, &det, &m), &inv);
  ExpectMatrixNear(inv, want, "inverse");
  EXPECT_NEAR(det, 8.0f, 1e-5f);
  EXPECT_NEAR(D3DXMatrixDeterminant(&m), 8.0f, 1e-5f);

  // A full matrix (no zero entries, projective last column): product with its inverse.
  const D3DXMATRIX g(2, 1, 1, 0.5f, 1, 3, 2, 1, 1, 0, 4, 2, 5, 6, 7, 1);
  D3DXMATRIX gi;
  // The determinant pointer is optional, so null is passed here. The ASSERT stops the test on a
  // failed inverse, because gi would then hold nothing worth multiplying.
  ASSERT_NE(D3DXMatrixInverse(&gi, nullptr, &g), nullptr);
  D3DXMATRIX id;
  D3DXMatrixIdentity(&id);
  ExpectMatrixNear(g * gi, id, "g times its inverse", 1e-5f);

  D3DXMATRIX alias = g;
  D3DXMatrixInverse(&alias, nullptr, &alias);
  ExpectMatrixNear(alias, gi, "output is the input");

  // Singular inputs: null, output and determinant untouched.
  const float nan = std::nanf("");
  // In the last entry 1e-39 is still a nonzero float, but its reciprocal 1e39 exceeds the largest
  // float, about 3.4e38. Testing the determinant for zero alone would therefore not reject it.
  const D3DXMATRIX singular[] = {
      D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1),     // flattened z
      D3DXMATRIX(1, 2, 3, 4, 2, 4, 6, 8, 0, 0, 1, 0, 0, 0, 0, 1),     // two rows dependent
      D3DXMATRIX(),                                                    // zero
      D3DXMATRIX(nan, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1),   // not finite
      D3DXMATRIX(1e-39f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1),  // inverse beyond float range
  };
  for (const D3DXMATRIX& s : singular) {
    // The identity and 42 are marker values: a call that writes part of a result before giving up
    // changes one of them. The comparisons below are exact for that reason.
    D3DXMATRIX out = id;
    FLOAT d = 42;
    EXPECT_EQ(D3DXMatrixInverse(&out, &d, &s), nullptr);
    EXPECT_TRUE(out == id);
    EXPECT_EQ(d, 42.0f);
  }
}

TEST(D3DXMath, VectorNormaliseAndTransform) {
  struct Case {
    D3DXVECTOR3 in, out;
  } cases[] = {
      {{3, 0, 4}, {0.6f, 0, 0.8f}},
      {{0, -2, 0}, {0, -1, 0}},
      {{0, 0, 0}, {0, 0, 0}},  // zero stays zero, never NaN
      {{1e-30f, 0, 0}, {0, 0, 0}},  // length underflows to zero
  };
  for (const Case& c : cases) {
    // Starts from values that match no case, so a call that returns without writing, as a shortcut
    // for zero length might, fails instead of passing by luck.
    D3DXVECTOR3 out(9, 9, 9);
    D3DXVec3Normalize(&out, &c.in);
    ExpectVecNear(out, c.out, "normalise");
    D3DXVECTOR3 alias = c.in;
    D3DXVec3Normalize(&alias, &alias);
    ExpectVecNear(alias, c.out, "normalise in place");
  }

  // Transform of a normal: upper 3x3 only, the translation ignored.
  D3DXMATRIX m(2, 0, 0, 0, 0, 0, 3, 0, 0, -4, 0, 0, 10, 20, 30, 1);
  // Row by row, x = 1*2, y = 3*(-4) and z = 2*3 give (2, -12, 6). The same input taken as a point
  // adds the fourth row (10, 20, 30), giving (12, 8, 36).
  D3DXVECTOR3 v(1, 2, 3);
  D3DXVec3TransformNormal(&v, &v, &m);
  ExpectVecNear(v, {2, -12, 6}, "transform normal in place");
  D3DXVECTOR3 p(1, 2, 3);
  D3DXVec3TransformCoord(&p, &p, &m);
  ExpectVecNear(p, {12, 8, 36}, "transform point in place");

  D3DXVECTOR3 a(1, 0, 0), b(0, 1, 0), c;
  D3DXVec3Cross(&c, &a, &b);
  ExpectVecNear(c, {0, 0, 1}, "x cross y");
  D3DXVec3Cross(&a, &a, &b);
  ExpectVecNear(a, {0, 0, 1}, "cross in place");
  EXPECT_FLOAT_EQ(D3DXVec3Dot(&c, &c), 1.0f);
}

TEST(D3DXMath, QuaternionsRotateAsTheirMatrices) {
  // A rotation quaternion holds the sine and cosine of half the angle, so the 90 degree turns
  // below use 45 degrees.
  const float s45 = std::sin(kPi / 4), c45 = std::cos(kPi / 4);
  const D3DXQUATERNION unnormalised(0, 0, 3, 4), zeroQ(0, 0, 0, 0);
  D3DXQUATERNION q;
  struct Case {
    const char* name;
    D3DXQUATERNION got, want;
  } cases[] = {
      {"yaw", *D3DXQuaternionRotationYawPitchRoll(&q, kPi / 2, 0, 0), {0, s45, 0, c45}},
      {"pitch", *D3DXQuaternionRotationYawPitchRoll(&q, 0, kPi / 2, 0), {s45, 0, 0, c45}},
      {"roll", *D3DXQuaternionRotationYawPitchRoll(&q, 0, 0, kPi / 2), {0, 0, s45, c45}},
      {"normalise", *D3DXQuaternionNormalize(&q, &unnormalised), {0, 0, 0.6f, 0.8f}},
      {"normalise zero", *D3DXQuaternionNormalize(&q, &zeroQ), {0, 0, 0, 0}},
  };
  for (const Case& c : cases) ExpectQuatNear(c.got, c.want, c.name);

  // Yaw 90 degrees takes x to -z; pitch 90 degrees then takes -z to +y.
  D3DXQUATERNION yaw, pitch, both;
  D3DXQuaternionRotationYawPitchRoll(&yaw, kPi / 2, 0, 0);
  D3DXQuaternionRotationYawPitchRoll(&pitch, 0, kPi / 2, 0);
  // The left operand is the rotation applied first, the same order as for matrices. The turned x
  // axis checked below proves it, since pitch before yaw would leave x at -z.
  D3DXQuaternionMultiply(&both, &yaw, &pitch);
  D3DXMATRIX r;
  D3DXMatrixRotationQuaternion(&r, &yaw);
  ExpectVecNear(TransformPoint({1, 0, 0}, r), {0, 0, -1}, "yaw of x");
  D3DXMatrixRotationQuaternion(&r, &both);
  ExpectVecNear(TransformPoint({1, 0, 0}, r), {0, 1, 0}, "yaw, then pitch");
  D3DXQUATERNION alias = yaw;
  D3DXQuaternionMultiply(&alias, &alias, &pitch);
  ExpectQuatNear(alias, both, "multiply in place");
  ExpectQuatNear(yaw * pitch, both, "operator*");

  // Composed angles: roll, then pitch, then yaw, as the matrices compose.
  D3DXQUATERNION ypr;
  // Three different angles, one of them negative, expose a swapped axis, a wrong sign or a wrong
  // order, which the single-axis cases above cannot do.
  D3DXQuaternionRotationYawPitchRoll(&ypr, 0.3f, -0.7f, 1.1f);
  D3DXMATRIX rx, ry, rz, fromQuat, fromMatrices, direct;
  D3DXMatrixRotationX(&rx, -0.7f);
  D3DXMatrixRotationY(&ry, 0.3f);
  D3DXMatrixRotationZ(&rz, 1.1f);
  fromMatrices = rz * rx * ry;
  D3DXMatrixRotationQuaternion(&fromQuat, &ypr);
  ExpectMatrixNear(fromQuat, fromMatrices, "yaw-pitch-roll quaternion");
  D3DXMatrixRotationYawPitchRoll(&direct, 0.3f, -0.7f, 1.1f);
  ExpectMatrixNear(direct, fromMatrices, "yaw-pitch-roll matrix");
}

TEST(D3DXMath, SlerpTakesTheShortArcAndFallsBackToLinear) {
  const D3DXQUATERNION id(0, 0, 0, 1);
  const D3DXQUATERNION yaw90(0, std::sin(kPi / 4), 0, std::cos(kPi / 4));
  const D3DXQUATERNION yaw45(0, std::sin(kPi / 8), 0, std::cos(kPi / 8));
  const D3DXQUATERNION negYaw90 = -yaw90;
  // Its dot product with id is exactly 1, so the angle between them computes as 0 and the
  // spherical formula would divide by its sine, 0. The expected y of 2.5e-5 lies further from 0
  // than the 1e-5 tolerance, so returning the start unchanged fails.
  const D3DXQUATERNION nearId(0, 1e-4f, 0, 1);
  D3DXQUATERNION q;
  struct Case {
    const char* name;
    D3DXQUATERNION got, want;
  } cases[] = {
      {"start", *D3DXQuaternionSlerp(&q, &id, &yaw90, 0), id},
      {"end", *D3DXQuaternionSlerp(&q, &id, &yaw90, 1), yaw90},
      {"half way", *D3DXQuaternionSlerp(&q, &id, &yaw90, 0.5f), yaw45},
      // -yaw90 is the same rotation: the short way round gives the same half-way point.
      {"opposite sign", *D3DXQuaternionSlerp(&q, &id, &negYaw90, 0.5f), yaw45},
      {"nearly parallel", *D3DXQuaternionSlerp(&q, &id, &nearId, 0.25f), {0, 0.25e-4f, 0, 1}},
  };
  for (const Case& c : cases) ExpectQuatNear(c.got, c.want, c.name);
  D3DXQUATERNION alias = id;
  D3DXQuaternionSlerp(&alias, &alias, &yaw90, 0.5f);
  ExpectQuatNear(alias, yaw45, "slerp in place");
  EXPECT_FALSE(std::isnan(D3DXQuaternionSlerp(&q, &yaw90, &yaw90, 0.3f)->w));
}

TEST(D3DXMath, PlaneNormaliseAndColourPacking) {
  // The normal (0, 3, 4) has length 5, and the distance is divided with it: 10 / 5 = 2. The point
  // (0, 0, 1) then evaluates to 0.8 + 2 = 2.8.
  D3DXPLANE p(0, 3, 4, 10);
  D3DXPlaneNormalize(&p, &p);
  EXPECT_TRUE(std::fabs(p.b - 0.6f) < 1e-6f && std::fabs(p.c - 0.8f) < 1e-6f && std::fabs(p.d - 2) < 1e-6f);
  EXPECT_EQ(p.a, 0.0f);
  // A plane without a normal has no length to divide by; the expected result clears d too,
  // although it came in as 5.
  D3DXPLANE zero(0, 0, 0, 5), out;
  D3DXPlaneNormalize(&out, &zero);
  EXPECT_TRUE(out == D3DXPLANE(0, 0, 0, 0));
  D3DXVECTOR3 pt(0, 0, 1);
  EXPECT_NEAR(D3DXPlaneDotCoord(&p, &pt), 2.8f, 1e-6f);

  const float nan = std::nanf("");
  struct Case {
    D3DXCOLOR c;
    // Laid out as 0xAARRGGBB while the colour lists r, g, b, a. In the third case 0.2 * 255 + 0.5
    // = 51.5 is cut to 0x33, and alpha 0.001 gives 0.755, cut to 0.
    DWORD packed;
  } cases[] = {
      {{1, 0, 0, 1}, 0xFFFF0000},
      {{1.5f, -1, 0.5f, 0}, 0x00FF0080},     // clamped; 0.5 * 255 + 0.5 = 128
      {{0.2f, 0.6f, 0.999f, 0.001f}, 0x003399FF},
      {{nan, nan, nan, nan}, 0x00000000},
  };
  for (const Case& c : cases) EXPECT_EQ(DWORD(c.c), c.packed) << std::hex << c.packed;
  const D3DXCOLOR unpacked(0x80FF4000u);
  EXPECT_FLOAT_EQ(unpacked.a, 128 / 255.0f);
  EXPECT_FLOAT_EQ(unpacked.r, 1.0f);
  EXPECT_FLOAT_EQ(unpacked.g, 64 / 255.0f);
  EXPECT_FLOAT_EQ(unpacked.b, 0.0f);
  const D3DCOLORVALUE value = D3DXCOLOR(0.25f, 0.5f, 0.75f, 1.0f);
  EXPECT_EQ(DWORD(D3DXCOLOR(value)), 0xFF4080BFu);
}
