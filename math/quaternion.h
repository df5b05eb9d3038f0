// The quaternion template TQuaternion and the rotation conversions of the game's maths library:
// quaternion <-> 3x3 matrix, quaternion <-> axis-angle, axis-angle <-> matrix, Euler -> axis-angle.
//
// Conventions (both are deliberate and relied on by callers):
//  - Quaternion <-> matrix conversions use the library's ROW-vector form (v' = v * M, matrix.h).
//  - Axis-angle <-> matrix conversions use the COLUMN-vector form (v' = M * v), the transpose of the
//    row-vector matrix of the same rotation. So ToMatrix(q) == transpose(MatrixFromAxisAngle(aa(q))).
#pragma once

#include <string>

#include "math/matrix.h"
#include "math/vector.h"

namespace velmora::math {

// Axis (not necessarily unit) and angle in radians, in this order.
struct AxisAngle {
    float x = 0, y = 0, z = 0, angle = 0;
    AxisAngle() = default;
    AxisAngle(float x_, float y_, float z_, float angle_) : x(x_), y(y_), z(z_), angle(angle_) {}
    AxisAngle(const TVector3<float>& axis, float angle_) : x(axis.x), y(axis.y), z(axis.z), angle(angle_) {}
};

// (x, y, z) vector part, w scalar part; a rotation by a about unit n is (n sin(a/2), cos(a/2)).
// Values are not kept normalised.
template <typename T>
class TQuaternion {
public:
    T x, y, z, w;

    static const TQuaternion kIdentity;

    constexpr TQuaternion() : x(0), y(0), z(0), w(0) {}
    constexpr TQuaternion(T x_, T y_, T z_, T w_) : x(x_), y(y_), z(z_), w(w_) {}
    constexpr explicit TQuaternion(T s) : x(s), y(s), z(s), w(s) {}
    constexpr TQuaternion(const TVector3<T>& v, T w_) : x(v.x), y(v.y), z(v.z), w(w_) {}

    static TQuaternion Identity() { return kIdentity; }
    TQuaternion operator-() const { return TQuaternion(-x, -y, -z, -w); }
    T Dot(const TQuaternion& q) const { return x * q.x + y * q.y + z * q.z + w * q.w; }
    // True when the sum of the absolute component differences is <= tolerance.
    bool ApproxEqual(const TQuaternion& q, T tolerance) const;

    // Shortest-arc spherical interpolation of unit quaternions; t is not clamped, out not renormalised.
    // Quaternions within 0.01 (summed component distance) of each other give q0.
    static void Slerp(const TQuaternion& q0, const TQuaternion& q1, T t, TQuaternion& out);

    // The axis is used as given (not normalised).
    void FromAxisAngle(const AxisAngle& aa);
    // Expects a unit quaternion; the axis comes back normalised ((1, 0, 0) when the vector part is zero).
    void ToAxisAngle(AxisAngle& out) const;
    AxisAngle ToAxisAngle() const {
        AxisAngle aa;
        ToAxisAngle(aa);
        return aa;
    }
    // From a row-vector rotation matrix.
    void FromMatrix(const TMatrix3x3<T>& m);
    // Row-vector rotation matrix; a non-unit quaternion still gives a rotation (scaled by 2/|q|^2).
    void ToMatrix(TMatrix3x3<T>& out) const;
    TMatrix3x3<T> ToMatrix() const {
        TMatrix3x3<T> m(0, 0, 0, 0, 0, 0, 0, 0, 0);
        ToMatrix(m);
        return m;
    }
    std::string ToString() const;
};

template <typename T>
constexpr TQuaternion<T> TQuaternion<T>::kIdentity(0, 0, 0, 1);

// The out-of-line members live in quaternion.cpp, instantiated there for float only.

// The returning forms of FromAxisAngle and FromMatrix.
TQuaternion<float> QuaternionFromAxisAngle(const AxisAngle& aa);
TQuaternion<float> QuaternionFromMatrix(const TMatrix3x3<float>& m);

// Axis-angle of a column-vector rotation matrix (expects a rotation). The identity gives axis (1, 0, 0)
// and angle 0; a half turn gives angle pi with an axis whose signs follow m01, m02 and m12.
void AxisAngleFromMatrix(const TMatrix3x3<float>& m, AxisAngle& out);
// Column-vector rotation matrix; the exact unit axes take shortcut rows, others are normalised first.
// A zero axis gives the identity.
void MatrixFromAxisAngle(const AxisAngle& aa, TMatrix3x3<float>& out);
TMatrix3x3<float> MatrixFromAxisAngle(const AxisAngle& aa);
// Axis and angle (radians) from three Euler angles in degrees.
void AxisAngleFromEuler(const float angles[3], TVector3<float>& axis, float& angle);

// Row-vector permutation (0,1,0),(1,0,0),(0,0,1): v * P exchanges v.x and v.y.
TMatrix3x3<float> SwapXYMatrix();
// A copy of m with rows 0 and 1 exchanged (P * m).
TMatrix3x3<float> SwapRows01(const TMatrix3x3<float>& m);
TMatrix3x3<float> MatrixFromRows(const TVector3<float>& r0, const TVector3<float>& r1, const TVector3<float>& r2);

}  // namespace velmora::math
