// Matrix value templates TMatrix3x3 and TMatrix4x4 of the game's maths library (float and double).
//
// Convention: row-major storage, ROW vectors multiplied on the left (v' = v * M). Component j of
// v * M is sum_k v_k * m_kj; an affine 4x4 keeps its translation in row 3 (m30, m31, m32). The
// product A * B applies A first, then B. This is the transpose of the engine's V3DMATRIX convention
// (v3d_math.h): the same rotation is stored transposed there, and the translation sits in column 3.
#pragma once

#include <string>

#include "math/vector.h"

namespace velmora::math {

template <typename T>
class TMatrix3x3 {
public:
    // Rows: m[r] is row r, m[r].x its element in column 0.
    TVector3<T> m[3];

    // The identity.
    TMatrix3x3() : m{TVector3<T>::kUnitX, TVector3<T>::kUnitY, TVector3<T>::kUnitZ} {}
    TMatrix3x3(T m00, T m01, T m02, T m10, T m11, T m12, T m20, T m21, T m22)
        : m{TVector3<T>(m00, m01, m02), TVector3<T>(m10, m11, m12), TVector3<T>(m20, m21, m22)} {}

    TVector3<T>& X() { return m[0]; }
    TVector3<T>& Y() { return m[1]; }
    TVector3<T>& Z() { return m[2]; }
    const TVector3<T>& X() const { return m[0]; }
    const TVector3<T>& Y() const { return m[1]; }
    const TVector3<T>& Z() const { return m[2]; }
    // Row i; no range check.
    TVector3<T>& operator[](int i) { return m[i]; }
    const TVector3<T>& operator[](int i) const { return m[i]; }

    void Set(T m00, T m01, T m02, T m10, T m11, T m12, T m20, T m21, T m22) {
        m[0].Set(m00, m01, m02);
        m[1].Set(m10, m11, m12);
        m[2].Set(m20, m21, m22);
    }
    void Set(const TVector3<T>& r0, const TVector3<T>& r1, const TVector3<T>& r2) {
        m[0] = r0;
        m[1] = r1;
        m[2] = r2;
    }
    void Identity() { *this = TMatrix3x3(); }
    // Exact comparison with the identity (-0 counts as 0).
    bool IsIdentity() const {
        return m[0] == TVector3<T>::kUnitX && m[1] == TVector3<T>::kUnitY && m[2] == TVector3<T>::kUnitZ;
    }
    bool IsFinite() const { return m[0].IsFinite() && m[1].IsFinite() && m[2].IsFinite(); }

    TMatrix3x3 operator*(const TMatrix3x3& b) const;
    // The product is formed completely before it is stored, so b may be *this.
    TMatrix3x3& operator*=(const TMatrix3x3& b) { return *this = *this * b; }
    // out = v * M; v is read completely first, so it may be out itself.
    void Multiply(const TVector3<T>& v, TVector3<T>& out) const;

    void Transpose();
    // Sets this to the transpose of src; src must not be this matrix.
    void Transpose(const TMatrix3x3& src);

    T Determinant() const;
    // The trace of the matrix extended to 4x4 with a 1: m00 + m11 + m22 + 1.
    T Trace() const { return m[0].x + m[1].y + m[2].z + T(1); }

    // Rotation builders (radians). Under the row-vector convention they turn vectors by -angle.
    void RotateX(T angle);
    void RotateY(T angle);
    void RotateZ(T angle);
    // Classical Gram-Schmidt on the rows; rows 0 and 1 must not be degenerate.
    void Orthonormalize();
    // One line per row: "velmora::math::TMatrix3x3<float> [1, 0, 0]\n".
    std::string ToString() const;
};

template <typename T>
class TMatrix4x4 {
public:
    TVector4<T> m[4];

    TMatrix4x4() : m{TVector4<T>::kUnitX, TVector4<T>::kUnitY, TVector4<T>::kUnitZ, TVector4<T>::kUnitW} {}
    TMatrix4x4(T m00, T m01, T m02, T m03, T m10, T m11, T m12, T m13, T m20, T m21, T m22, T m23, T m30, T m31, T m32,
               T m33)
        : m{TVector4<T>(m00, m01, m02, m03), TVector4<T>(m10, m11, m12, m13), TVector4<T>(m20, m21, m22, m23),
            TVector4<T>(m30, m31, m32, m33)} {}
    // Rotation part r with the translation (tx, ty, tz) in row 3.
    TMatrix4x4(const TMatrix3x3<T>& r, T tx, T ty, T tz)
        : m{TVector4<T>(r.m[0], 0), TVector4<T>(r.m[1], 0), TVector4<T>(r.m[2], 0), TVector4<T>(tx, ty, tz, 1)} {}

    TVector4<T>& X() { return m[0]; }
    TVector4<T>& Y() { return m[1]; }
    TVector4<T>& Z() { return m[2]; }
    TVector4<T>& W() { return m[3]; }
    const TVector4<T>& X() const { return m[0]; }
    const TVector4<T>& Y() const { return m[1]; }
    const TVector4<T>& Z() const { return m[2]; }
    const TVector4<T>& W() const { return m[3]; }
    // The first three elements of row 0, 1 or 2, laid over the row (both types start with x, y, z).
    TVector3<T>& X3() { return Row3(0); }
    TVector3<T>& Y3() { return Row3(1); }
    TVector3<T>& Z3() { return Row3(2); }
    TVector4<T>& operator[](int i) { return m[i]; }
    const TVector4<T>& operator[](int i) const { return m[i]; }

    void Set(T m00, T m01, T m02, T m03, T m10, T m11, T m12, T m13, T m20, T m21, T m22, T m23, T m30, T m31, T m32,
             T m33) {
        *this = TMatrix4x4(m00, m01, m02, m03, m10, m11, m12, m13, m20, m21, m22, m23, m30, m31, m32, m33);
    }
    // Element m[row][column]; indices are not checked.
    void Set(int row, int column, T value) { m[row][column] = value; }
    // Upper-left 3x3 = r, m03 = m13 = m23 = 0, row 3 unchanged.
    void Set(const TMatrix3x3<T>& r) { Set(r.m[0], r.m[1], r.m[2]); }
    // Rows 0 to 2 = (r_i, 0), row 3 unchanged.
    void Set(const TVector3<T>& r0, const TVector3<T>& r1, const TVector3<T>& r2) {
        m[0] = TVector4<T>(r0, 0);
        m[1] = TVector4<T>(r1, 0);
        m[2] = TVector4<T>(r2, 0);
    }
    void Identity() { *this = TMatrix4x4(); }
    bool IsIdentity() const {
        return m[0] == TVector4<T>::kUnitX && m[1] == TVector4<T>::kUnitY && m[2] == TVector4<T>::kUnitZ &&
               m[3] == TVector4<T>::kUnitW;
    }
    bool IsFinite() const { return m[0].IsFinite() && m[1].IsFinite() && m[2].IsFinite() && m[3].IsFinite(); }

    TMatrix4x4 operator*(const TMatrix4x4& b) const;
    TMatrix4x4& operator*=(const TMatrix4x4& b) { return *this = *this * b; }
    // out = v * M; v may be out itself.
    void Multiply(const TVector4<T>& v, TVector4<T>& out) const;

    void Transpose();
    // src must not be this matrix.
    void Transpose(const TMatrix4x4& src);

    // Cofactor expansion along row 0.
    T Determinant() const;
    T Trace() const { return m[0].x + m[1].y + m[2].z + m[3].w; }

    void RotateX(T angle);
    void RotateY(T angle);
    void RotateZ(T angle);
    // Gram-Schmidt on the first three elements of rows 0 to 2; m03, m13, m23 become 0, row 3 stays.
    void Orthonormalize();
    std::string ToString() const;

private:
    TVector3<T>& Row3(int i) { return *reinterpret_cast<TVector3<T>*>(&m[i]); }
};

// Free products under the row-vector convention.
template <typename T>
TVector3<T> operator*(const TVector3<T>& v, const TMatrix3x3<T>& m) {
    TVector3<T> out;
    m.Multiply(v, out);
    return out;
}
template <typename T>
TVector4<T> operator*(const TVector4<T>& v, const TMatrix4x4<T>& m) {
    TVector4<T> out;
    m.Multiply(v, out);
    return out;
}
// The point p with w = 1: (p * upper-left 3x3) + row 3; no division by w.
template <typename T>
TVector3<T> operator*(const TVector3<T>& p, const TMatrix4x4<T>& m);

// The out-of-line members live in matrix.cpp, instantiated there for float and double only.

static_assert(sizeof(TMatrix3x3<float>) == 9 * sizeof(float) && sizeof(TMatrix4x4<double>) == 16 * sizeof(double));

}  // namespace velmora::math
