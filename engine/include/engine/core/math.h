#pragma once
// Small vector math for transforms, UI and effects. Extended as the shell needs.
//
// Conventions: +x right, +y up, +z forward (a left-handed frame, as the scene data assume).
// Angles in degrees at the API (Euler angles, axis-angle); Euler angles apply z, then x, then y.
// Quaternions are unit quaternions (x, y, z, w); `a * b` rotates by b first, then by a.
// Mat4 is row-major, acting on column vectors: p' = M * p.

#include <array>
#include <cmath>

namespace engine {

inline constexpr float kPi = 3.14159265358979323846f;
inline constexpr float kDegToRad = kPi / 180.0f;
inline constexpr float kRadToDeg = 180.0f / kPi;

struct Vec2 {
  float x = 0, y = 0;
  friend Vec2 operator+(Vec2 a, Vec2 b) { return {a.x + b.x, a.y + b.y}; }
  friend Vec2 operator-(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }
  friend Vec2 operator-(Vec2 a) { return {-a.x, -a.y}; }
  friend Vec2 operator*(Vec2 a, float s) { return {a.x * s, a.y * s}; }
  friend Vec2 operator*(float s, Vec2 a) { return a * s; }
  friend Vec2 operator/(Vec2 a, float s) { return {a.x / s, a.y / s}; }
  Vec2& operator+=(Vec2 o) { return *this = *this + o; }
  Vec2& operator-=(Vec2 o) { return *this = *this - o; }
  friend bool operator==(Vec2 a, Vec2 b) = default;

  // Component-wise product.
  static Vec2 Scale(Vec2 a, Vec2 b) { return {a.x * b.x, a.y * b.y}; }
  static float Dot(Vec2 a, Vec2 b) { return a.x * b.x + a.y * b.y; }
  static Vec2 Lerp(Vec2 a, Vec2 b, float t) { return a + (b - a) * t; }
  float Length() const { return std::sqrt(x * x + y * y); }
};

struct Vec3 {
  float x = 0, y = 0, z = 0;
  friend Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
  friend Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
  friend Vec3 operator-(Vec3 a) { return {-a.x, -a.y, -a.z}; }
  friend Vec3 operator*(Vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
  friend Vec3 operator*(float s, Vec3 a) { return a * s; }
  friend Vec3 operator/(Vec3 a, float s) { return {a.x / s, a.y / s, a.z / s}; }
  Vec3& operator+=(Vec3 o) { return *this = *this + o; }
  Vec3& operator-=(Vec3 o) { return *this = *this - o; }
  friend bool operator==(Vec3 a, Vec3 b) = default;

  static constexpr Vec3 Zero() { return {0, 0, 0}; }
  static constexpr Vec3 One() { return {1, 1, 1}; }
  static constexpr Vec3 Up() { return {0, 1, 0}; }
  static constexpr Vec3 Right() { return {1, 0, 0}; }
  static constexpr Vec3 Forward() { return {0, 0, 1}; }

  static Vec3 Scale(Vec3 a, Vec3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
  static float Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
  static Vec3 Cross(Vec3 a, Vec3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
  }
  static Vec3 Lerp(Vec3 a, Vec3 b, float t) { return a + (b - a) * t; }
  static float Distance(Vec3 a, Vec3 b) { return (a - b).Length(); }
  float Length() const { return std::sqrt(x * x + y * y + z * z); }
  // Zero for a (near) zero vector.
  Vec3 Normalized() const {
    float len = Length();
    return len > 1e-6f ? *this / len : Vec3{};
  }
};

struct Vec4 {
  float x = 0, y = 0, z = 0, w = 0;
  friend bool operator==(Vec4 a, Vec4 b) = default;
};

// Axis-aligned rectangle: (x, y) is the lower-left corner.
struct Rect {
  float x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(Rect a, Rect b) = default;
  Vec2 Min() const { return {x, y}; }
  Vec2 Max() const { return {x + width, y + height}; }
  Vec2 Center() const { return {x + width * 0.5f, y + height * 0.5f}; }
  // Edges included.
  bool Contains(Vec2 p) const { return p.x >= x && p.x <= x + width && p.y >= y && p.y <= y + height; }
};

// Linear RGBA in 0..1.
struct Color {
  float r = 1, g = 1, b = 1, a = 1;
  friend bool operator==(Color a, Color b) = default;
  static constexpr Color White() { return {1, 1, 1, 1}; }
  static constexpr Color Black() { return {0, 0, 0, 1}; }
  static constexpr Color Clear() { return {0, 0, 0, 0}; }
};

struct Quat {
  float x = 0, y = 0, z = 0, w = 1;
  friend bool operator==(Quat a, Quat b) = default;

  static constexpr Quat Identity() { return {0, 0, 0, 1}; }
  // Rotation by `degrees` about `axis` (need not be unit; a zero axis gives the identity).
  static Quat AngleAxis(float degrees, Vec3 axis);
  // Rotation by z degrees about z, then x about x, then y about y.
  static Quat Euler(float x, float y, float z);
  static Quat Euler(Vec3 degrees) { return Euler(degrees.x, degrees.y, degrees.z); }
  // Rotation whose forward (+z) points along `forward` and whose up lies in the plane of
  // `forward` and `up`. Identity for a zero `forward`; an `up` parallel to `forward` is replaced.
  static Quat LookRotation(Vec3 forward, Vec3 up = Vec3::Up());
  static float Dot(Quat a, Quat b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
  // Angle in degrees between two rotations.
  static float Angle(Quat a, Quat b);

  // Euler angles (as Euler() takes them), each in [0, 360).
  Vec3 EulerAngles() const;
  Quat Inverse() const { return {-x, -y, -z, w}; }
  Quat Normalized() const;

  friend Quat operator*(Quat a, Quat b) {
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
  }
  // Rotates a vector.
  friend Vec3 operator*(Quat q, Vec3 v) {
    Vec3 u{q.x, q.y, q.z};
    Vec3 t = Vec3::Cross(u, v) * 2.0f;
    return v + t * q.w + Vec3::Cross(u, t);
  }
};

struct Mat4 {
  std::array<float, 16> m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};  // row-major

  float& operator()(int row, int col) { return m[row * 4 + col]; }
  float operator()(int row, int col) const { return m[row * 4 + col]; }
  friend bool operator==(const Mat4& a, const Mat4& b) = default;

  static Mat4 Identity() { return {}; }
  static Mat4 Translate(Vec3 t);
  static Mat4 Rotate(Quat q);
  static Mat4 Scale(Vec3 s);
  // Translation * Rotation * Scale.
  static Mat4 TRS(Vec3 t, Quat r, Vec3 s);

  friend Mat4 operator*(const Mat4& a, const Mat4& b);
  // General inverse; the zero matrix when the matrix is singular.
  Mat4 Inverse() const;
  Mat4 Transposed() const;
  float Determinant() const;

  // Full projective transform of a point (divides by w when w is neither 0 nor 1).
  Vec3 MultiplyPoint(Vec3 p) const;
  // Affine transform of a point (ignores the last row).
  Vec3 MultiplyPoint3x4(Vec3 p) const;
  // Transform of a direction (no translation).
  Vec3 MultiplyVector(Vec3 v) const;
  Vec3 GetTranslation() const { return {m[3], m[7], m[11]}; }
};

}  // namespace engine
