/*
 * Implements rotations as quaternions in x, y, z, w order and transforms as 4x4 matrices stored
 * row by row, with translation in the last column. Angles are degrees at the interface and radians
 * inside. Rotations pass between the two forms: look rotations are built as matrix columns and
 * turned into a quaternion, while Euler angles are read back from the quaternion's matrix.
 * Degenerate input gets a fixed result, identity for a zero axis or direction and a zero matrix
 * for a singular inverse.
 */
#include "engine/core/math.h"

#include <algorithm>

namespace engine {
namespace {

// The result lies in [0, 360) for finite input: -90 becomes 270 and 725 becomes 5.
float Wrap360(float degrees) {
  float d = std::fmod(degrees, 360.0f);
  if (d < 0) d += 360.0f;
  // fmod of a tiny negative value can round up to exactly 360.
  return d >= 360.0f ? 0.0f : d;
}

// Quaternion of an orthonormal rotation matrix given by its rows.
Quat FromMatrix(float m00, float m01, float m02, float m10, float m11, float m12, float m20, float m21,
                float m22) {
  Quat q;
  // For a rotation matrix the trace equals 4w² - 1. Each branch below divides by four times a
  // component known to be large enough, so no division is by a value near zero.
  float trace = m00 + m11 + m22;
  if (trace > 0) {
    // Here s is 4w. The identity has trace 3, so s is 4 and the result is {0, 0, 0, 1}.
    float s = std::sqrt(trace + 1.0f) * 2;
    q = {(m21 - m12) / s, (m02 - m20) / s, (m10 - m01) / s, 0.25f * s};
  } else if (m00 > m11 && m00 > m22) {
    // Here s is 4x. A half turn about x has diagonal 1, -1, -1, so s is 4 and x comes out as 1;
    // the next two branches do the same for y and z.
    float s = std::sqrt(1.0f + m00 - m11 - m22) * 2;
    q = {0.25f * s, (m01 + m10) / s, (m02 + m20) / s, (m21 - m12) / s};
  } else if (m11 > m22) {
    float s = std::sqrt(1.0f + m11 - m00 - m22) * 2;
    q = {(m01 + m10) / s, 0.25f * s, (m12 + m21) / s, (m02 - m20) / s};
  } else {
    float s = std::sqrt(1.0f + m22 - m00 - m11) * 2;
    q = {(m02 + m20) / s, (m12 + m21) / s, 0.25f * s, (m10 - m01) / s};
  }
  // Removes the rounding error left when the input rows are not exactly orthonormal.
  return q.Normalized();
}

}  // namespace

Quat Quat::AngleAxis(float degrees, Vec3 axis) {
  Vec3 n = axis.Normalized();
  if (n == Vec3{}) return Identity();
  // A quaternion holds half the angle: 90 degrees about y gives {0, 0.7071, 0, 0.7071}.
  float half = degrees * kDegToRad * 0.5f;
  float s = std::sin(half);
  return {n.x * s, n.y * s, n.z * s, std::cos(half)};
}

Quat Quat::Euler(float x, float y, float z) {
  // The rightmost factor acts first, so the turn is about z, then x, then y. EulerAngles
  // decomposes this same order, so the two must change together.
  return AngleAxis(y, Vec3::Up()) * AngleAxis(x, Vec3::Right()) * AngleAxis(z, Vec3::Forward());
}

Quat Quat::LookRotation(Vec3 forward, Vec3 up) {
  Vec3 f = forward.Normalized();
  if (f == Vec3{}) return Identity();
  Vec3 r = Vec3::Cross(up, f).Normalized();
  if (r == Vec3{}) {
    // `up` is parallel to `forward`: keep world right as right where possible.
    Vec3 axis = std::fabs(f.x) < 0.9f ? Vec3::Right() : Vec3::Forward();
    // Subtracting the part of the axis along f leaves a vector perpendicular to it. The 0.9 limit
    // avoids an axis nearly parallel to f, for which almost nothing would remain to normalize.
    r = (axis - f * Vec3::Dot(axis, f)).Normalized();
  }
  // Already unit length, because f and r are perpendicular unit vectors.
  Vec3 u = Vec3::Cross(f, r);
  // Columns of the rotation matrix are right, up, forward.
  return FromMatrix(r.x, u.x, f.x, r.y, u.y, f.y, r.z, u.z, f.z);
}

float Quat::Angle(Quat a, Quat b) {
  // atan2 of the relative rotation stays precise for small angles, where acos of a dot does not.
  Quat d = a.Inverse() * b;
  float v = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  // A quaternion and its negation are the same rotation, so the absolute w picks the shorter way
  // round and the result stays within 0 to 180. A relative turn of 270 degrees has w of -0.7071
  // and v of 0.7071, which gives 90.
  return 2.0f * std::atan2(v, std::fabs(d.w)) * kRadToDeg;
}

Quat Quat::Normalized() const {
  float len = std::sqrt(x * x + y * y + z * z + w * w);
  // Too short to hold a direction, and dividing by it could overflow or give NaN.
  if (len < 1e-12f) return Identity();
  return {x / len, y / len, z / len, w / len};
}

Vec3 Quat::EulerAngles() const {
  Mat4 r = Mat4::Rotate(*this);
  // atan2 rather than asin: asin loses precision next to +-90 degrees.
  float cos_x = std::sqrt(r(0, 2) * r(0, 2) + r(2, 2) * r(2, 2));
  // Since cos_x is not negative, x comes out between -90 and 90 degrees before wrapping; a pitch
  // of -30 is returned as 330.
  float ax = std::atan2(-r(1, 2), cos_x);
  float ay, az;
  // The four elements read here all carry a factor cos(x), which cancels inside atan2. Close to
  // zero they would be mostly rounding noise.
  if (cos_x > 1e-4f) {
    ay = std::atan2(r(0, 2), r(2, 2));
    az = std::atan2(r(1, 0), r(1, 1));
  } else {
    // Gimbal lock: y and z turn about the same axis; put it all into y.
    ay = std::atan2(-r(2, 0), r(0, 0));
    az = 0;
  }
  return {Wrap360(ax * kRadToDeg), Wrap360(ay * kRadToDeg), Wrap360(az * kRadToDeg)};
}

Mat4 Mat4::Translate(Vec3 t) {
  // Only the last column is written, so this relies on a default Mat4 being the identity, as Scale
  // does.
  Mat4 out;
  out(0, 3) = t.x;
  out(1, 3) = t.y;
  out(2, 3) = t.z;
  return out;
}

Mat4 Mat4::Rotate(Quat q) {
  float xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z;
  float xy = q.x * q.y, xz = q.x * q.z, yz = q.y * q.z;
  float wx = q.w * q.x, wy = q.w * q.y, wz = q.w * q.z;
  Mat4 out;
  // clang-format off
  out.m = {1 - 2 * (yy + zz), 2 * (xy - wz),     2 * (xz + wy),     0,
           2 * (xy + wz),     1 - 2 * (xx + zz), 2 * (yz - wx),     0,
           2 * (xz - wy),     2 * (yz + wx),     1 - 2 * (xx + yy), 0,
           0,                 0,                 0,                 1};
  // clang-format on
  return out;
}

Mat4 Mat4::Scale(Vec3 s) {
  Mat4 out;
  out(0, 0) = s.x;
  out(1, 1) = s.y;
  out(2, 2) = s.z;
  return out;
}

// Gives the same matrix as Translate * Rotate * Scale without the two multiplications: scaling
// acts on a point first, so each rotation column is multiplied by its own axis scale.
Mat4 Mat4::TRS(Vec3 t, Quat r, Vec3 s) {
  Mat4 out = Rotate(r);
  for (int row = 0; row < 3; ++row) {
    out(row, 0) *= s.x;
    out(row, 1) *= s.y;
    out(row, 2) *= s.z;
  }
  out(0, 3) = t.x;
  out(1, 3) = t.y;
  out(2, 3) = t.z;
  return out;
}

// The product applies b first and then a. It is built in a separate matrix, so either operand may
// also be the assignment target.
Mat4 operator*(const Mat4& a, const Mat4& b) {
  Mat4 out;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      float sum = 0;
      for (int k = 0; k < 4; ++k) sum += a(r, k) * b(k, c);
      out(r, c) = sum;
    }
  return out;
}

Mat4 Mat4::Transposed() const {
  Mat4 out;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) out(r, c) = (*this)(c, r);
  return out;
}

// Cofactor expansion; the formula is symmetric under transposition, so the storage order does
// not matter.
Mat4 Mat4::Inverse() const {
  const auto& a = m;
  std::array<float, 16> inv;
  inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] + a[9] * a[7] * a[14] +
           a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
  inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] - a[8] * a[7] * a[14] -
           a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
  inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] + a[8] * a[7] * a[13] +
           a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
  inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] - a[8] * a[6] * a[13] -
            a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
  inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] - a[9] * a[3] * a[14] -
           a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
  inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] + a[8] * a[3] * a[14] +
           a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
  inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] - a[8] * a[3] * a[13] -
           a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
  inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] + a[8] * a[2] * a[13] +
            a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
  inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14] +
           a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
  inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] - a[4] * a[3] * a[14] -
           a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
  inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] + a[4] * a[3] * a[13] +
            a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
  inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] - a[4] * a[2] * a[13] -
            a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
  inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] - a[5] * a[3] * a[10] -
           a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
  inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10] +
           a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
  inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9] -
            a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
  inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9] +
            a[8] * a[1] * a[6] - a[8] * a[2] * a[5];
  // The first row times the first column of the adjugate, whose entries are the cofactors of that
  // row.
  float det = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
  Mat4 out;
  // The limit is on the determinant, not on the scale: a uniform scale of 1e-7 has determinant
  // 1e-21 and already yields the zero matrix. Callers can detect that case by the all-zero result.
  if (std::fabs(det) < 1e-20f) {
    out.m.fill(0);
    return out;
  }
  float inv_det = 1.0f / det;
  for (int i = 0; i < 16; ++i) out.m[i] = inv[i] * inv_det;
  return out;
}

// Expands along the first row; c0 to c3 are the same terms as inv[0], inv[4], inv[8] and inv[12]
// in Inverse, so a change to one belongs in both.
float Mat4::Determinant() const {
  const auto& a = m;
  float c0 = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] + a[9] * a[7] * a[14] +
             a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
  float c1 = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] - a[8] * a[7] * a[14] -
             a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
  float c2 = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] + a[8] * a[7] * a[13] +
             a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
  float c3 = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] - a[8] * a[6] * a[13] -
             a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
  return a[0] * c0 + a[1] * c1 + a[2] * c2 + a[3] * c3;
}

Vec3 Mat4::MultiplyPoint(Vec3 p) const {
  Vec3 out = MultiplyPoint3x4(p);
  float w = m[12] * p.x + m[13] * p.y + m[14] * p.z + m[15];
  // Divides only for a projective matrix; affine ones give w of 1. A w of 0 has no finite point,
  // so the undivided result is returned.
  if (w != 0 && w != 1) out = out / w;
  return out;
}

// Skips the last row, so it is exact only for affine matrices, where that row is 0, 0, 0, 1.
Vec3 Mat4::MultiplyPoint3x4(Vec3 p) const {
  return {m[0] * p.x + m[1] * p.y + m[2] * p.z + m[3], m[4] * p.x + m[5] * p.y + m[6] * p.z + m[7],
          m[8] * p.x + m[9] * p.y + m[10] * p.z + m[11]};
}

// Leaves out the translation column: a direction rotates and scales but does not move.
Vec3 Mat4::MultiplyVector(Vec3 v) const {
  return {m[0] * v.x + m[1] * v.y + m[2] * v.z, m[4] * v.x + m[5] * v.y + m[6] * v.z,
          m[8] * v.x + m[9] * v.y + m[10] * v.z};
}

}  // namespace engine
