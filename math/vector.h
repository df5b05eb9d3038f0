// Vector value templates TVector3 and TVector4 of the game's maths library (float and double).
//
// Convention of this library (vector.h, matrix.h, quaternion.h): vectors are ROW vectors multiplied
// on the left of a matrix, v' = v * M. The engine's C maths (v3d_math.h) uses the opposite, column
// convention; see v3d_math.h.
#pragma once

#include <string>

namespace velmora::math {

// Three components and nothing else: it is laid over arrays of three T values elsewhere (vertex data,
// the first three elements of a TVector4 row), so accesses through it may alias other types.
template <typename T>
class __attribute__((may_alias)) TVector3 {
public:
    T x, y, z;

    static const TVector3 kZero;
    static const TVector3 kUnitX;
    static const TVector3 kUnitY;
    static const TVector3 kUnitZ;

    constexpr TVector3() : x(0), y(0), z(0) {}
    constexpr TVector3(T x_, T y_, T z_) : x(x_), y(y_), z(z_) {}
    // Rounds (double to float) or widens (float to double) each component.
    template <typename U>
    constexpr explicit TVector3(const TVector3<U>& v)
        : x(static_cast<T>(v.x)), y(static_cast<T>(v.y)), z(static_cast<T>(v.z)) {}

    // No range check: i must be 0, 1 or 2.
    T& operator[](int i) { return this->*kMembers[i]; }
    const T& operator[](int i) const { return this->*kMembers[i]; }

    void SetX(T v) { x = v; }
    void SetY(T v) { y = v; }
    void SetZ(T v) { z = v; }
    void Set(T x_, T y_, T z_) {
        x = x_;
        y = y_;
        z = z_;
    }

    // IEEE comparison: a NaN component makes it false, +0 equals -0.
    bool operator==(const TVector3& v) const { return x == v.x && y == v.y && z == v.z; }
    TVector3 operator-() const { return TVector3(-x, -y, -z); }
    TVector3& Negate() {
        x = -x;
        y = -y;
        z = -z;
        return *this;
    }
    TVector3 operator+(const TVector3& v) const { return TVector3(x + v.x, y + v.y, z + v.z); }
    TVector3 operator-(const TVector3& v) const { return TVector3(x - v.x, y - v.y, z - v.z); }
    TVector3 operator*(T s) const { return TVector3(x * s, y * s, z * s); }
    TVector3 operator/(T s) const { return TVector3(x / s, y / s, z / s); }

    T Dot(const TVector3& v) const { return x * v.x + y * v.y + z * v.z; }
    // Right-handed: this x v.
    TVector3 Cross(const TVector3& v) const {
        return TVector3(y * v.z - z * v.y, z * v.x - x * v.z, x * v.y - y * v.x);
    }
    T MagnitudeSquared() const { return Dot(*this); }
    T Magnitude() const;
    // No zero-length guard: the vector must not be zero (NormalizeVec3f is the guarded form).
    TVector3& Normalize() {
        const T inv = T(1) / Magnitude();
        x *= inv;
        y *= inv;
        z *= inv;
        return *this;
    }
    // Projection of v onto the direction of this (non-zero) vector.
    TVector3 Project(const TVector3& v) const { return *this * (Dot(v) / Dot(*this)); }
    // Component-wise; a NaN on either side keeps the receiver's component (plain IEEE tests).
    TVector3& Max(const TVector3& v) {
        if (v.x > x)
            x = v.x;
        if (v.y > y)
            y = v.y;
        if (v.z > z)
            z = v.z;
        return *this;
    }
    TVector3& Min(const TVector3& v) {
        if (x > v.x)
            x = v.x;
        if (y > v.y)
            y = v.y;
        if (z > v.z)
            z = v.z;
        return *this;
    }
    TVector3& Ceil();
    TVector3& Floor();
    bool IsFinite() const;
    // "velmora::math::TVector3<float>(1,0.5,-2)": %g with 5 significant digits.
    std::string ToString() const;

private:
    static constexpr T TVector3::*kMembers[3] = {&TVector3::x, &TVector3::y, &TVector3::z};
};

// Four components and nothing else; laid over arrays of four T values like TVector3.
template <typename T>
class __attribute__((may_alias)) TVector4 {
public:
    T x, y, z, w;

    static const TVector4 kZero;
    static const TVector4 kUnitX;
    static const TVector4 kUnitY;
    static const TVector4 kUnitZ;
    static const TVector4 kUnitW;

    constexpr TVector4() : x(0), y(0), z(0), w(0) {}
    constexpr TVector4(T x_, T y_, T z_, T w_) : x(x_), y(y_), z(z_), w(w_) {}
    constexpr explicit TVector4(T s) : x(s), y(s), z(s), w(s) {}
    constexpr TVector4(const TVector3<T>& v, T w_) : x(v.x), y(v.y), z(v.z), w(w_) {}
    template <typename U>
    constexpr explicit TVector4(const TVector4<U>& v)
        : x(static_cast<T>(v.x)), y(static_cast<T>(v.y)), z(static_cast<T>(v.z)), w(static_cast<T>(v.w)) {}

    // No range check: i must be 0..3.
    T& operator[](int i) { return this->*kMembers[i]; }
    const T& operator[](int i) const { return this->*kMembers[i]; }

    void SetX(T v) { x = v; }
    void SetY(T v) { y = v; }
    void SetZ(T v) { z = v; }
    void SetW(T v) { w = v; }
    void Set(T x_, T y_, T z_, T w_) {
        x = x_;
        y = y_;
        z = z_;
        w = w_;
    }

    bool operator==(const TVector4& v) const { return x == v.x && y == v.y && z == v.z && w == v.w; }
    TVector4 operator-() const { return TVector4(-x, -y, -z, -w); }
    TVector4& Negate() {
        x = -x;
        y = -y;
        z = -z;
        w = -w;
        return *this;
    }
    TVector4 operator+(const TVector4& v) const { return TVector4(x + v.x, y + v.y, z + v.z, w + v.w); }
    TVector4 operator-(const TVector4& v) const { return TVector4(x - v.x, y - v.y, z - v.z, w - v.w); }
    TVector4 operator*(T s) const { return TVector4(x * s, y * s, z * s, w * s); }
    TVector4 operator/(T s) const { return TVector4(x / s, y / s, z / s, w / s); }

    T Dot(const TVector4& v) const { return x * v.x + y * v.y + z * v.z + w * v.w; }
    // All four components count.
    T MagnitudeSquared() const { return Dot(*this); }
    T Magnitude() const;
    // No zero-length guard.
    TVector4& Normalize() {
        const T inv = T(1) / Magnitude();
        x *= inv;
        y *= inv;
        z *= inv;
        w *= inv;
        return *this;
    }
    TVector4 Project(const TVector4& v) const { return *this * (Dot(v) / Dot(*this)); }
    TVector4& Max(const TVector4& v) {
        if (v.x > x)
            x = v.x;
        if (v.y > y)
            y = v.y;
        if (v.z > z)
            z = v.z;
        if (v.w > w)
            w = v.w;
        return *this;
    }
    TVector4& Min(const TVector4& v) {
        if (x > v.x)
            x = v.x;
        if (y > v.y)
            y = v.y;
        if (z > v.z)
            z = v.z;
        if (w > v.w)
            w = v.w;
        return *this;
    }
    TVector4& Ceil();
    TVector4& Floor();
    bool IsFinite() const;
    std::string ToString() const;

private:
    static constexpr T TVector4::*kMembers[4] = {&TVector4::x, &TVector4::y, &TVector4::z, &TVector4::w};
};

template <typename T>
constexpr TVector3<T> TVector3<T>::kZero(0, 0, 0);
template <typename T>
constexpr TVector3<T> TVector3<T>::kUnitX(1, 0, 0);
template <typename T>
constexpr TVector3<T> TVector3<T>::kUnitY(0, 1, 0);
template <typename T>
constexpr TVector3<T> TVector3<T>::kUnitZ(0, 0, 1);

template <typename T>
constexpr TVector4<T> TVector4<T>::kZero(0, 0, 0, 0);
template <typename T>
constexpr TVector4<T> TVector4<T>::kUnitX(1, 0, 0, 0);
template <typename T>
constexpr TVector4<T> TVector4<T>::kUnitY(0, 1, 0, 0);
template <typename T>
constexpr TVector4<T> TVector4<T>::kUnitZ(0, 0, 1, 0);
template <typename T>
constexpr TVector4<T> TVector4<T>::kUnitW(0, 0, 0, 1);

// Scalar on the left, as the script bindings and callers write it.
template <typename T>
TVector3<T> operator*(T s, const TVector3<T>& v) {
    return v * s;
}
template <typename T>
TVector4<T> operator*(T s, const TVector4<T>& v) {
    return v * s;
}

// The out-of-line members live in vector.cpp, instantiated there for float and double only.

static_assert(sizeof(TVector3<float>) == 3 * sizeof(float) && sizeof(TVector3<double>) == 3 * sizeof(double));
static_assert(sizeof(TVector4<float>) == 4 * sizeof(float) && sizeof(TVector4<double>) == 4 * sizeof(double));

// Guarded normalisation of three floats in place; returns the former length (single-precision root).
// A length of exactly 0 leaves the vector unchanged and returns 0.
float NormalizeVec3f(float* v);

}  // namespace velmora::math
