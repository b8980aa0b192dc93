// The D3DX maths functions (d3dx9math.h). Each computes into locals before writing its
// output, so an output may alias any input.
#include "d3dx9math.h"

#include <cmath>

namespace {

// Vectors are rows here, so v times Product(a, b) applies a first and then b. The result is built
// in r because callers assign it over one of the operands.
D3DXMATRIX Product(const D3DXMATRIX& a, const D3DXMATRIX& b) {
  D3DXMATRIX r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] +
                  a.m[i][3] * b.m[3][j];
  return r;
}

// The Hamilton product p q (rotation q first, then p).
D3DXQUATERNION Hamilton(const D3DXQUATERNION& p, const D3DXQUATERNION& q) {
  // The constructor takes x, y, z, w, so the scalar part comes last. The order of p and q matters:
  // p = (1, 0, 0, 0) and q = (0, 1, 0, 0) give (0, 0, 1, 0), while swapping them gives (0, 0, -1,
  // 0).
  return D3DXQUATERNION(p.w * q.x + p.x * q.w + p.y * q.z - p.z * q.y,
                        p.w * q.y - p.x * q.z + p.y * q.w + p.z * q.x,
                        p.w * q.z + p.x * q.y - p.y * q.x + p.z * q.w,
                        p.w * q.w - p.x * q.x - p.y * q.y - p.z * q.z);
}

// Maps [0, 1] to 0..255, rounding to nearest: 0.5 becomes 127.5 + 0.5 = 128. Values outside the
// range are settled before the cast, which would be undefined for a float that does not fit.
BYTE PackChannel(float v) {
  if (v >= 1.0f) return 255;
  if (!(v > 0.0f)) return 0;  // also NaN
  return static_cast<BYTE>(v * 255.0f + 0.5f);
}

}  // namespace

// ---- member operators ----

D3DXMATRIX::D3DXMATRIX(const FLOAT* f) : D3DMATRIX{} {
  // Reads 16 floats row by row, so f[6] lands in m[1][2].
  for (int i = 0; i < 16; ++i) m[i / 4][i % 4] = f[i];
}

D3DXMATRIX::D3DXMATRIX(FLOAT f11, FLOAT f12, FLOAT f13, FLOAT f14, FLOAT f21, FLOAT f22, FLOAT f23,
                       FLOAT f24, FLOAT f31, FLOAT f32, FLOAT f33, FLOAT f34, FLOAT f41, FLOAT f42,
                       FLOAT f43, FLOAT f44)
    : D3DMATRIX{} {
  _11 = f11; _12 = f12; _13 = f13; _14 = f14;
  _21 = f21; _22 = f22; _23 = f23; _24 = f24;
  _31 = f31; _32 = f32; _33 = f33; _34 = f34;
  _41 = f41; _42 = f42; _43 = f43; _44 = f44;
}

// The operand goes on the right, so its transform is applied after the one already held.
D3DXMATRIX& D3DXMATRIX::operator*=(const D3DXMATRIX& mat) { return *this = Product(*this, mat); }

D3DXMATRIX& D3DXMATRIX::operator+=(const D3DXMATRIX& mat) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) m[i][j] += mat.m[i][j];
  return *this;
}

D3DXMATRIX& D3DXMATRIX::operator-=(const D3DXMATRIX& mat) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) m[i][j] -= mat.m[i][j];
  return *this;
}

D3DXMATRIX& D3DXMATRIX::operator*=(FLOAT f) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) m[i][j] *= f;
  return *this;
}

D3DXMATRIX& D3DXMATRIX::operator/=(FLOAT f) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) m[i][j] /= f;
  return *this;
}

D3DXMATRIX D3DXMATRIX::operator-() const { return *this * -1.0f; }
D3DXMATRIX D3DXMATRIX::operator*(const D3DXMATRIX& mat) const { return Product(*this, mat); }
D3DXMATRIX D3DXMATRIX::operator+(const D3DXMATRIX& mat) const { D3DXMATRIX r(*this); return r += mat; }
D3DXMATRIX D3DXMATRIX::operator-(const D3DXMATRIX& mat) const { D3DXMATRIX r(*this); return r -= mat; }
D3DXMATRIX D3DXMATRIX::operator*(FLOAT f) const { D3DXMATRIX r(*this); return r *= f; }
D3DXMATRIX D3DXMATRIX::operator/(FLOAT f) const { D3DXMATRIX r(*this); return r /= f; }

// Compares exactly, with no tolerance: a rounding difference in one element makes matrices
// unequal, and a matrix holding NaN is unequal even to itself. 0 and -0 compare equal.
bool D3DXMATRIX::operator==(const D3DXMATRIX& mat) const {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      if (m[i][j] != mat.m[i][j]) return false;
  return true;
}

// The operands are swapped for Hamilton, so a *= b means rotation a first and then b, the same
// reading order as the matrix operators.
D3DXQUATERNION& D3DXQUATERNION::operator*=(const D3DXQUATERNION& q) {
  return *this = Hamilton(q, *this);
}

D3DXQUATERNION D3DXQUATERNION::operator*(const D3DXQUATERNION& q) const { return Hamilton(q, *this); }

// The packed layout is 0xAARRGGBB: 0xFF800000 gives a = 1, r = 128/255 or about 0.502, and g = b =
// 0.
D3DXCOLOR::D3DXCOLOR(DWORD argb)
    : r(((argb >> 16) & 0xFF) * (1.0f / 255.0f)),
      g(((argb >> 8) & 0xFF) * (1.0f / 255.0f)),
      b((argb & 0xFF) * (1.0f / 255.0f)),
      a(((argb >> 24) & 0xFF) * (1.0f / 255.0f)) {}

// Undoes the DWORD constructor. PackChannel clamps each channel, so a colour brighter than 1
// saturates at 255 instead of spilling into the neighbouring byte.
D3DXCOLOR::operator DWORD() const {
  return (DWORD(PackChannel(a)) << 24) | (DWORD(PackChannel(r)) << 16) | (DWORD(PackChannel(g)) << 8) |
         DWORD(PackChannel(b));
}

// ---- 2D vectors ----

FLOAT D3DXVec2Dot(const D3DXVECTOR2* a, const D3DXVECTOR2* b) { return a->x * b->x + a->y * b->y; }
FLOAT D3DXVec2Length(const D3DXVECTOR2* v) { return std::sqrt(D3DXVec2Dot(v, v)); }

D3DXVECTOR2* D3DXVec2Normalize(D3DXVECTOR2* out, const D3DXVECTOR2* v) {
  // A zero vector has no direction and yields (0, 0) rather than a division by zero. A NaN length
  // fails the same test and also yields zero.
  float len = D3DXVec2Length(v);
  *out = len > 0.0f ? D3DXVECTOR2(v->x / len, v->y / len) : D3DXVECTOR2(0, 0);
  return out;
}

// ---- 3D vectors ----

FLOAT D3DXVec3Dot(const D3DXVECTOR3* a, const D3DXVECTOR3* b) {
  return a->x * b->x + a->y * b->y + a->z * b->z;
}
// Leaves out the square root, which is enough for comparing lengths against a squared limit.
FLOAT D3DXVec3LengthSq(const D3DXVECTOR3* v) { return D3DXVec3Dot(v, v); }
FLOAT D3DXVec3Length(const D3DXVECTOR3* v) { return std::sqrt(D3DXVec3Dot(v, v)); }

D3DXVECTOR3* D3DXVec3Cross(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b) {
  *out = D3DXVECTOR3(a->y * b->z - a->z * b->y, a->z * b->x - a->x * b->z, a->x * b->y - a->y * b->x);
  return out;
}

D3DXVECTOR3* D3DXVec3Add(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b) {
  *out = *a + *b;
  return out;
}

D3DXVECTOR3* D3DXVec3Subtract(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b) {
  *out = *a - *b;
  return out;
}

D3DXVECTOR3* D3DXVec3Scale(D3DXVECTOR3* out, const D3DXVECTOR3* v, FLOAT s) {
  *out = *v * s;
  return out;
}

D3DXVECTOR3* D3DXVec3Lerp(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b, FLOAT t) {
  *out = D3DXVECTOR3(a->x + t * (b->x - a->x), a->y + t * (b->y - a->y), a->z + t * (b->z - a->z));
  return out;
}

// Works per component, so the result may be neither input: (1, 5, 0) and (2, 3, 0) give (1, 3, 0).
// If either component is NaN the comparison is false and b's is taken.
D3DXVECTOR3* D3DXVec3Minimize(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b) {
  *out = D3DXVECTOR3(a->x < b->x ? a->x : b->x, a->y < b->y ? a->y : b->y, a->z < b->z ? a->z : b->z);
  return out;
}

D3DXVECTOR3* D3DXVec3Maximize(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b) {
  *out = D3DXVECTOR3(a->x > b->x ? a->x : b->x, a->y > b->y ? a->y : b->y, a->z > b->z ? a->z : b->z);
  return out;
}

// The length is taken before out is written, so a vector can be normalized in place, as
// D3DXMatrixLookAtLH does. A zero vector stays zero, which D3DXQuaternionRotationAxis relies on to
// detect a missing axis.
D3DXVECTOR3* D3DXVec3Normalize(D3DXVECTOR3* out, const D3DXVECTOR3* v) {
  float len = D3DXVec3Length(v);
  *out = len > 0.0f ? D3DXVECTOR3(v->x / len, v->y / len, v->z / len) : D3DXVECTOR3(0, 0, 0);
  return out;
}

D3DXVECTOR4* D3DXVec3Transform(D3DXVECTOR4* out, const D3DXVECTOR3* v, const D3DXMATRIX* m) {
  // w = 1 makes the vector a point, so the matrix's fourth row, its translation, is added in full.
  D3DXVECTOR4 in(*v, 1.0f);
  return D3DXVec4Transform(out, &in, m);
}

// Transforms a point and divides by the resulting w, as projection matrices need: (2, 4, 6, 2)
// becomes (1, 2, 3). A w of exactly 0 has no finite point and gives the zero vector.
D3DXVECTOR3* D3DXVec3TransformCoord(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXMATRIX* m) {
  D3DXVECTOR4 r;
  D3DXVec3Transform(&r, v, m);
  *out = r.w != 0.0f ? D3DXVECTOR3(r.x / r.w, r.y / r.w, r.z / r.w) : D3DXVECTOR3(0, 0, 0);
  return out;
}

// Treats v as a direction with w = 0, so the fourth row is left out and translation has no effect.
// The result is not renormalized, and under non-uniform scale a surface normal needs the inverse
// transpose of the matrix to stay perpendicular.
D3DXVECTOR3* D3DXVec3TransformNormal(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXMATRIX* m) {
  const float x = v->x, y = v->y, z = v->z;
  *out = D3DXVECTOR3(x * m->_11 + y * m->_21 + z * m->_31, x * m->_12 + y * m->_22 + z * m->_32,
                     x * m->_13 + y * m->_23 + z * m->_33);
  return out;
}

// ---- 4D vectors ----

FLOAT D3DXVec4Dot(const D3DXVECTOR4* a, const D3DXVECTOR4* b) {
  return a->x * b->x + a->y * b->y + a->z * b->z + a->w * b->w;
}
FLOAT D3DXVec4Length(const D3DXVECTOR4* v) { return std::sqrt(D3DXVec4Dot(v, v)); }

D3DXVECTOR4* D3DXVec4Normalize(D3DXVECTOR4* out, const D3DXVECTOR4* v) {
  float len = D3DXVec4Length(v);
  *out = len > 0.0f ? *v / len : D3DXVECTOR4(0, 0, 0, 0);
  return out;
}

D3DXVECTOR4* D3DXVec4Transform(D3DXVECTOR4* out, const D3DXVECTOR4* v, const D3DXMATRIX* m) {
  // The input is copied and the sum is gathered in r, so out may be the same vector as v.
  const float in[4] = {v->x, v->y, v->z, v->w};
  float r[4];
  // Component j is the dot product of the row vector with column j of the matrix.
  for (int j = 0; j < 4; ++j)
    r[j] = in[0] * m->m[0][j] + in[1] * m->m[1][j] + in[2] * m->m[2][j] + in[3] * m->m[3][j];
  *out = D3DXVECTOR4(r);
  return out;
}

// ---- matrices ----

D3DXMATRIX* D3DXMatrixIdentity(D3DXMATRIX* out) {
  *out = D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
  return out;
}

BOOL D3DXMatrixIsIdentity(const D3DXMATRIX* m) {
  D3DXMATRIX id;
  D3DXMatrixIdentity(&id);
  // This is the exact comparison of operator==, so a product that should be the identity but
  // carries rounding error returns false.
  return *m == id;
}

// The combined matrix applies a first and then b.
D3DXMATRIX* D3DXMatrixMultiply(D3DXMATRIX* out, const D3DXMATRIX* a, const D3DXMATRIX* b) {
  *out = Product(*a, *b);
  return out;
}

D3DXMATRIX* D3DXMatrixTranspose(D3DXMATRIX* out, const D3DXMATRIX* m) {
  // Needed for transposing in place: writing straight into out would overwrite elements before
  // their mirror images were read.
  D3DXMATRIX r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) r.m[i][j] = m->m[j][i];
  *out = r;
  return out;
}

namespace {

// The cofactor expansion by 2x2 minors of the top two and bottom two rows, in double so
// that the singularity test and the result keep the precision of float inputs.
struct Inverse4 {
  // Zero for a singular matrix; D3DXMatrixInverse tests it before dividing.
  double det = 0;
  // The adjugate, meaning the cofactors already transposed, so the inverse is adj / det with no
  // further swap of indices.
  double adj[4][4] = {};

  explicit Inverse4(const D3DXMATRIX& mat) {
    double a[4][4];
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) a[i][j] = mat.m[i][j];
    // s0 to s5 are the minors of rows 0 and 1 for the column pairs 01, 02, 03, 12, 13 and 23.
    const double s0 = a[0][0] * a[1][1] - a[1][0] * a[0][1];
    const double s1 = a[0][0] * a[1][2] - a[1][0] * a[0][2];
    const double s2 = a[0][0] * a[1][3] - a[1][0] * a[0][3];
    const double s3 = a[0][1] * a[1][2] - a[1][1] * a[0][2];
    const double s4 = a[0][1] * a[1][3] - a[1][1] * a[0][3];
    const double s5 = a[0][2] * a[1][3] - a[1][2] * a[0][3];
    // c0 to c5 are the minors of rows 2 and 3 for the same column pairs in the same order, so s
    // and c with indices adding up to 5 cover all four columns between them.
    const double c5 = a[2][2] * a[3][3] - a[3][2] * a[2][3];
    const double c4 = a[2][1] * a[3][3] - a[3][1] * a[2][3];
    const double c3 = a[2][1] * a[3][2] - a[3][1] * a[2][2];
    const double c2 = a[2][0] * a[3][3] - a[3][0] * a[2][3];
    const double c1 = a[2][0] * a[3][2] - a[3][0] * a[2][2];
    const double c0 = a[2][0] * a[3][1] - a[3][0] * a[2][1];
    // Each top minor is multiplied by the bottom minor of the other two columns. The signs follow
    // the parity of the column order and must not be regrouped. For a uniform scale by 2, s0 = 4
    // and c5 = 2, the other products are 0, and det = 8.
    det = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
    // Entry [i][j] leaves out row j and column i of the input, so the first two entries in each
    // row use the c minors and the last two the s minors. For the scale by 2, adj[0][0] = 2 * 2 =
    // 4, and 4 / 8 = 0.5 is the inverse scale.
    adj[0][0] = a[1][1] * c5 - a[1][2] * c4 + a[1][3] * c3;
    adj[0][1] = -a[0][1] * c5 + a[0][2] * c4 - a[0][3] * c3;
    adj[0][2] = a[3][1] * s5 - a[3][2] * s4 + a[3][3] * s3;
    adj[0][3] = -a[2][1] * s5 + a[2][2] * s4 - a[2][3] * s3;
    adj[1][0] = -a[1][0] * c5 + a[1][2] * c2 - a[1][3] * c1;
    adj[1][1] = a[0][0] * c5 - a[0][2] * c2 + a[0][3] * c1;
    adj[1][2] = -a[3][0] * s5 + a[3][2] * s2 - a[3][3] * s1;
    adj[1][3] = a[2][0] * s5 - a[2][2] * s2 + a[2][3] * s1;
    adj[2][0] = a[1][0] * c4 - a[1][1] * c2 + a[1][3] * c0;
    adj[2][1] = -a[0][0] * c4 + a[0][1] * c2 - a[0][3] * c0;
    adj[2][2] = a[3][0] * s4 - a[3][1] * s2 + a[3][3] * s0;
    adj[2][3] = -a[2][0] * s4 + a[2][1] * s2 - a[2][3] * s0;
    adj[3][0] = -a[1][0] * c3 + a[1][1] * c1 - a[1][2] * c0;
    adj[3][1] = a[0][0] * c3 - a[0][1] * c1 + a[0][2] * c0;
    adj[3][2] = -a[3][0] * s3 + a[3][1] * s1 - a[3][2] * s0;
    adj[3][3] = a[2][0] * s3 - a[2][1] * s1 + a[2][2] * s0;
  }
};

}  // namespace

FLOAT D3DXMatrixDeterminant(const D3DXMATRIX* m) { return static_cast<float>(Inverse4(*m).det); }

// Returns null when the matrix has no usable inverse, and then neither out nor determinant is
// written. Callers must check the result before using either.
D3DXMATRIX* D3DXMatrixInverse(D3DXMATRIX* out, FLOAT* determinant, const D3DXMATRIX* m) {
  const Inverse4 inv(*m);
  // The test is for exactly zero, not for a small value: scaling by 0.001 has a determinant of
  // about 1e-9 and inverts normally. NaN or infinite input is caught by isfinite.
  if (!std::isfinite(inv.det) || inv.det == 0.0) return nullptr;
  const double s = 1.0 / inv.det;
  // The result is collected here because a later entry can still fail, and out must not be left
  // half written.
  D3DXMATRIX r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      const double v = inv.adj[i][j] * s;
      // A determinant far below float range can still give entries beyond it.
      if (!std::isfinite(static_cast<float>(v))) return nullptr;
      r.m[i][j] = static_cast<float>(v);
    }
  // The determinant is optional and is stored only once every entry has passed.
  if (determinant) *determinant = static_cast<float>(inv.det);
  *out = r;
  return out;
}

D3DXMATRIX* D3DXMatrixScaling(D3DXMATRIX* out, FLOAT sx, FLOAT sy, FLOAT sz) {
  *out = D3DXMATRIX(sx, 0, 0, 0, 0, sy, 0, 0, 0, 0, sz, 0, 0, 0, 0, 1);
  return out;
}

// The offsets sit in the fourth row because vectors are rows multiplied from the left.
D3DXMATRIX* D3DXMatrixTranslation(D3DXMATRIX* out, FLOAT x, FLOAT y, FLOAT z) {
  *out = D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1);
  return out;
}

// Angles are in radians. At a quarter turn the second row becomes (0, 0, 1), so +y turns to +z.
D3DXMATRIX* D3DXMatrixRotationX(D3DXMATRIX* out, FLOAT angle) {
  const float c = std::cos(angle), s = std::sin(angle);
  *out = D3DXMATRIX(1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1);
  return out;
}

// The minus sign sits in the first row, unlike in the X and Z versions, because a quarter turn
// takes +z to +x.
D3DXMATRIX* D3DXMatrixRotationY(D3DXMATRIX* out, FLOAT angle) {
  const float c = std::cos(angle), s = std::sin(angle);
  *out = D3DXMATRIX(c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1);
  return out;
}

// At a quarter turn the first row becomes (0, 1, 0), so +x turns to +y.
D3DXMATRIX* D3DXMatrixRotationZ(D3DXMATRIX* out, FLOAT angle) {
  const float c = std::cos(angle), s = std::sin(angle);
  *out = D3DXMATRIX(c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
  return out;
}

// The axis may have any length, since the quaternion step normalizes it; a zero axis gives the
// identity matrix.
D3DXMATRIX* D3DXMatrixRotationAxis(D3DXMATRIX* out, const D3DXVECTOR3* axis, FLOAT angle) {
  D3DXQUATERNION q;
  D3DXQuaternionRotationAxis(&q, axis, angle);
  return D3DXMatrixRotationQuaternion(out, &q);
}

// Expects a unit quaternion; any other length gives a matrix that is not a pure rotation. For q =
// (0, 0, 0.7071, 0.7071) the first row is 1 - 2 * 0.5 = 0, then 2 * 0.5 = 1, then 0, the same as
// D3DXMatrixRotationZ at a quarter turn.
D3DXMATRIX* D3DXMatrixRotationQuaternion(D3DXMATRIX* out, const D3DXQUATERNION* q) {
  const float x = q->x, y = q->y, z = q->z, w = q->w;
  *out = D3DXMATRIX(1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - y * w), 0,
                    2 * (x * y - z * w), 1 - 2 * (x * x + z * z), 2 * (y * z + x * w), 0,
                    2 * (x * z + y * w), 2 * (y * z - x * w), 1 - 2 * (x * x + y * y), 0,
                    0, 0, 0, 1);
  return out;
}

D3DXMATRIX* D3DXMatrixRotationYawPitchRoll(D3DXMATRIX* out, FLOAT yaw, FLOAT pitch, FLOAT roll) {
  D3DXQUATERNION q;
  D3DXQuaternionRotationYawPitchRoll(&q, yaw, pitch, roll);
  return D3DXMatrixRotationQuaternion(out, &q);
}

// Builds the view matrix from three camera axes, stored as columns, and moves the eye to the
// origin. With the eye at (0, 0, -5) looking at the origin, zaxis is (0, 0, 1) and _43 is 5, so
// the origin ends up 5 units in front of the camera.
D3DXMATRIX* D3DXMatrixLookAtLH(D3DXMATRIX* out, const D3DXVECTOR3* eye, const D3DXVECTOR3* at,
                               const D3DXVECTOR3* up) {
  D3DXVECTOR3 zaxis = *at - *eye, xaxis, yaxis;
  const D3DXVECTOR3 e = *eye;
  D3DXVec3Normalize(&zaxis, &zaxis);
  // The order up x z gives an x axis pointing right in a left-handed system; swapping the operands
  // would mirror the view. If up is zero or the cross product vanishes, xaxis and yaxis are both
  // zero.
  D3DXVec3Cross(&xaxis, up, &zaxis);
  D3DXVec3Normalize(&xaxis, &xaxis);
  // No normalization is needed here, since zaxis and xaxis are already unit length and
  // perpendicular.
  D3DXVec3Cross(&yaxis, &zaxis, &xaxis);
  *out = D3DXMATRIX(xaxis.x, yaxis.x, zaxis.x, 0, xaxis.y, yaxis.y, zaxis.y, 0, xaxis.z, yaxis.z,
                    zaxis.z, 0, -D3DXVec3Dot(&xaxis, &e), -D3DXVec3Dot(&yaxis, &e),
                    -D3DXVec3Dot(&zaxis, &e), 1);
  return out;
}

// fovy is the full vertical angle in radians, and aspect is width over height. The 1 in _34 copies
// view z into w for the later divide. Depth then runs from 0 at zn to 1 at zf: with zn = 1 and zf
// = 101, q = 1.01, and z = 101 gives (102.01 - 1.01) / 101 = 1. zn and zf must differ, and aspect
// must not be 0.
D3DXMATRIX* D3DXMatrixPerspectiveFovLH(D3DXMATRIX* out, FLOAT fovy, FLOAT aspect, FLOAT zn, FLOAT zf) {
  const float ys = 1.0f / std::tan(fovy / 2.0f);
  const float xs = ys / aspect;
  const float q = zf / (zf - zn);
  *out = D3DXMATRIX(xs, 0, 0, 0, 0, ys, 0, 0, 0, 0, q, 1, 0, 0, -zn * q, 0);
  return out;
}

// Maps a box of width w and height h centred on the view axis to [-1, 1], and z from zn..zf to
// 0..1. w stays 1, so size does not change with depth.
D3DXMATRIX* D3DXMatrixOrthoLH(D3DXMATRIX* out, FLOAT w, FLOAT h, FLOAT zn, FLOAT zf) {
  *out = D3DXMATRIX(2 / w, 0, 0, 0, 0, 2 / h, 0, 0, 0, 0, 1 / (zf - zn), 0, 0, 0, zn / (zn - zf), 1);
  return out;
}

// The fourth row shifts the box's centre to the origin. With l = 0, r = 800, t = 0 and b = 600, x
// = 0 maps to -1, x = 800 to 1, and y = 0 to 1, so y grows downwards as in pixel coordinates.
D3DXMATRIX* D3DXMatrixOrthoOffCenterLH(D3DXMATRIX* out, FLOAT l, FLOAT r, FLOAT b, FLOAT t, FLOAT zn,
                                       FLOAT zf) {
  *out = D3DXMATRIX(2 / (r - l), 0, 0, 0, 0, 2 / (t - b), 0, 0, 0, 0, 1 / (zf - zn), 0,
                    (l + r) / (l - r), (t + b) / (b - t), zn / (zn - zf), 1);
  return out;
}

// ---- quaternions ----

D3DXQUATERNION* D3DXQuaternionIdentity(D3DXQUATERNION* out) {
  *out = D3DXQUATERNION(0, 0, 0, 1);
  return out;
}

FLOAT D3DXQuaternionDot(const D3DXQUATERNION* a, const D3DXQUATERNION* b) {
  return a->x * b->x + a->y * b->y + a->z * b->z + a->w * b->w;
}

FLOAT D3DXQuaternionLength(const D3DXQUATERNION* q) { return std::sqrt(D3DXQuaternionDot(q, q)); }

// This is the inverse rotation only for a unit quaternion, because the length is not divided out.
D3DXQUATERNION* D3DXQuaternionConjugate(D3DXQUATERNION* out, const D3DXQUATERNION* q) {
  *out = D3DXQUATERNION(-q->x, -q->y, -q->z, q->w);
  return out;
}

// A zero quaternion stays zero; it does not become the identity rotation.
D3DXQUATERNION* D3DXQuaternionNormalize(D3DXQUATERNION* out, const D3DXQUATERNION* q) {
  const float len = D3DXQuaternionLength(q);
  *out = len > 0.0f ? *q / len : D3DXQUATERNION(0, 0, 0, 0);
  return out;
}

// Hamilton applies its second argument first, so the swap makes the result rotate by q1 and then
// by q2, matching D3DXMatrixMultiply.
D3DXQUATERNION* D3DXQuaternionMultiply(D3DXQUATERNION* out, const D3DXQUATERNION* q1,
                                       const D3DXQUATERNION* q2) {
  *out = Hamilton(*q2, *q1);
  return out;
}

D3DXQUATERNION* D3DXQuaternionRotationAxis(D3DXQUATERNION* out, const D3DXVECTOR3* axis, FLOAT angle) {
  D3DXVECTOR3 n;
  D3DXVec3Normalize(&n, axis);
  // With no direction to turn about, the result is no rotation at all, whatever the angle.
  if (n == D3DXVECTOR3(0, 0, 0)) return D3DXQuaternionIdentity(out);
  // Half the angle is used because a quaternion acts twice on a vector: a quarter turn about z
  // gives (0, 0, 0.7071, 0.7071).
  const float s = std::sin(angle / 2.0f);
  *out = D3DXQUATERNION(n.x * s, n.y * s, n.z * s, std::cos(angle / 2.0f));
  return out;
}

D3DXQUATERNION* D3DXQuaternionRotationYawPitchRoll(D3DXQUATERNION* out, FLOAT yaw, FLOAT pitch,
                                                   FLOAT roll) {
  // Yaw turns about y, pitch about x and roll about z. The nested products below apply roll first,
  // then pitch, then yaw; another order gives a different orientation.
  const D3DXQUATERNION qy(0, std::sin(yaw / 2.0f), 0, std::cos(yaw / 2.0f));
  const D3DXQUATERNION qx(std::sin(pitch / 2.0f), 0, 0, std::cos(pitch / 2.0f));
  const D3DXQUATERNION qz(0, 0, std::sin(roll / 2.0f), std::cos(roll / 2.0f));
  *out = Hamilton(qy, Hamilton(qx, qz));
  return out;
}

D3DXQUATERNION* D3DXQuaternionSlerp(D3DXQUATERNION* out, const D3DXQUATERNION* q1,
                                    const D3DXQUATERNION* q2, FLOAT t) {
  float dot = D3DXQuaternionDot(q1, q2);
  float sign = 1.0f;
  // q and -q are the same rotation, so a negative dot means the other sign of q2 is nearer.
  // Flipping it takes the shorter arc and keeps theta within a quarter turn, where its sine does
  // not fall back to zero.
  if (dot < 0.0f) {
    sign = -1.0f;
    dot = -dot;
  }
  // These linear weights stand when the inputs are nearly parallel. A dot that rounding has pushed
  // above 1 also stays on this path and never reaches acos.
  float k1 = 1.0f - t, k2 = t;
  // Below this the sine of the angle is too small to divide by: interpolate linearly.
  if (1.0f - dot > 0.001f) {
    const float theta = std::acos(dot);
    const float s = std::sin(theta);
    // For theta at a quarter turn and t = 0.5 both weights are sin(45 degrees) / 1 = 0.7071, which
    // keeps the result at unit length, where linear weights of 0.5 would shorten it.
    k1 = std::sin(theta * (1.0f - t)) / s;
    k2 = std::sin(theta * t) / s;
  }
  // The flip is applied to the weight, so q2 itself is left unchanged.
  k2 *= sign;
  *out = D3DXQUATERNION(k1 * q1->x + k2 * q2->x, k1 * q1->y + k2 * q2->y, k1 * q1->z + k2 * q2->z,
                        k1 * q1->w + k2 * q2->w);
  return out;
}

// ---- planes ----

FLOAT D3DXPlaneDotCoord(const D3DXPLANE* p, const D3DXVECTOR3* v) {
  // Zero means the point lies on the plane, and the sign tells the side. The value is a true
  // distance only for a plane with a unit normal.
  return p->a * v->x + p->b * v->y + p->c * v->z + p->d;
}

FLOAT D3DXPlaneDotNormal(const D3DXPLANE* p, const D3DXVECTOR3* v) {
  // d is left out because a direction has no position.
  return p->a * v->x + p->b * v->y + p->c * v->z;
}

// d is chosen so that the given point evaluates to 0: point (0, 5, 0) with normal (0, 1, 0) gives
// d = -5. The normal is stored at the length it has.
D3DXPLANE* D3DXPlaneFromPointNormal(D3DXPLANE* out, const D3DXVECTOR3* point, const D3DXVECTOR3* normal) {
  *out = D3DXPLANE(normal->x, normal->y, normal->z, -D3DXVec3Dot(point, normal));
  return out;
}

D3DXPLANE* D3DXPlaneNormalize(D3DXPLANE* out, const D3DXPLANE* p) {
  // Only a, b and c set the length, but d is divided as well, or the plane would move: (0, 2, 0,
  // -10) becomes (0, 1, 0, -5).
  const float len = std::sqrt(p->a * p->a + p->b * p->b + p->c * p->c);
  *out = len > 0.0f ? D3DXPLANE(p->a / len, p->b / len, p->c / len, p->d / len) : D3DXPLANE(0, 0, 0, 0);
  return out;
}

// ---- colours ----

D3DXCOLOR* D3DXColorLerp(D3DXCOLOR* out, const D3DXCOLOR* c1, const D3DXCOLOR* c2, FLOAT s) {
  *out = D3DXCOLOR(c1->r + s * (c2->r - c1->r), c1->g + s * (c2->g - c1->g), c1->b + s * (c2->b - c1->b),
                   c1->a + s * (c2->a - c1->a));
  return out;
}
