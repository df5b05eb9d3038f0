// Out-of-line members of the matrix templates: products, determinants, rotation builders,
// Gram-Schmidt and the text form. Sums are formed in double and rounded once when stored.
#include "math/matrix.h"

#include <cmath>
#include <utility>

#include "math/text_form.h"

namespace velmora::math {

namespace {

// The left factor of each product is widened before multiplying, so for float input the products
// are exact in double and only the additions round.
template <typename T>
double Dot3(const TVector3<T>& a, const TVector3<T>& b) {
    return static_cast<double>(a.x) * b.x + static_cast<double>(a.y) * b.y + static_cast<double>(a.z) * b.z;
}

// Shared by both sizes: rows r0..r2 are replaced by their orthonormalised forms.
template <typename T>
void GramSchmidt(TVector3<T>& r0, TVector3<T>& r1, TVector3<T>& r2) {
    // The three rows must be linearly independent, because the squared lengths of a, b and c all
    // end up as divisors. No row is written until all three results are ready, so each projection
    // reads the input rows.
    const TVector3<T> a = r0;
    const double u = Dot3(a, a);
    // Dividing by the squared length of row 0 lets the projection work on a row that is not yet
    // unit length. With r0 = (2, 0, 0) and r1 = (1, 3, 0), u is 4, p is 2 / 4 = 0.5 and b becomes
    // (0, 3, 0).
    const double p = Dot3(r1, a) / u;
    const TVector3<T> b(static_cast<T>(r1.x - p * a.x), static_cast<T>(r1.y - p * a.y), static_cast<T>(r1.z - p * a.z));
    // Both projections of row 2 use the unmodified row 0 and the un-normalised new row 1.
    const double q0 = Dot3(r2, a) / u;
    const double q1 = Dot3(r2, b) / Dot3(b, b);
    const TVector3<T> c(static_cast<T>(r2.x - q0 * a.x - q1 * b.x), static_cast<T>(r2.y - q0 * a.y - q1 * b.y),
                        static_cast<T>(r2.z - q0 * a.z - q1 * b.z));
    // Scaling comes last and uses positive factors. Row 0 therefore keeps its direction, row 1
    // stays in the plane of the first two rows, and the sign of the determinant survives: a
    // mirrored matrix ends near -1, not +1.
    const T ia = static_cast<T>(1.0 / std::sqrt(u));
    const T ib = static_cast<T>(1.0 / std::sqrt(Dot3(b, b)));
    const T ic = static_cast<T>(1.0 / std::sqrt(Dot3(c, c)));
    r0 = a * ia;
    r1 = b * ib;
    r2 = c * ic;
}

// The prefix must end with the opening angle bracket, since the type name and the closing bracket
// are appended right after it.
template <typename T>
void AppendRow(std::string& s, const char* prefix, const T* elements, int n) {
    s += prefix;
    s += TypeName<T>();
    s += "> [";
    for (int i = 0; i < n; ++i) {
        if (i)
            s += ", ";
        AppendNumber(s, elements[i]);
    }
    s += "]\n";
}

}  // namespace

// ---- 3x3 ----

template <typename T>
TMatrix3x3<T> TMatrix3x3<T>::operator*(const TMatrix3x3& b) const {
    // Element (i, j) is row i of this matrix dotted with column j of b. Collecting into r leaves
    // both operands intact while they are still being read.
    TMatrix3x3 r;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            double sum = 0;
            for (int k = 0; k < 3; ++k)
                sum += static_cast<double>(m[i][k]) * b.m[k][j];
            r.m[i][j] = static_cast<T>(sum);
        }
    }
    return r;
}

template <typename T>
void TMatrix3x3<T>::Multiply(const TVector3<T>& v, TVector3<T>& out) const {
    const double vx = v.x, vy = v.y, vz = v.z;
    out.x = static_cast<T>(vx * m[0].x + vy * m[1].x + vz * m[2].x);
    out.y = static_cast<T>(vx * m[0].y + vy * m[1].y + vz * m[2].y);
    out.z = static_cast<T>(vx * m[0].z + vy * m[1].z + vz * m[2].z);
}

template <typename T>
void TMatrix3x3<T>::Transpose() {
    std::swap(m[0].y, m[1].x);
    std::swap(m[0].z, m[2].x);
    std::swap(m[1].z, m[2].y);
}

template <typename T>
void TMatrix3x3<T>::Transpose(const TMatrix3x3& src) {
    // If src were this matrix, m[0][1] would be overwritten with m[1][0] before m[1][0] reads it
    // back, leaving a symmetric matrix with the lower triangle on both sides.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            m[i][j] = src.m[j][i];
}

// Rule of Sarrus: three falling diagonals minus three rising ones. A rotation gives about 1, a
// mirrored rotation about -1, and linearly dependent rows about 0.
template <typename T>
T TMatrix3x3<T>::Determinant() const {
    const double m00 = m[0].x, m01 = m[0].y, m02 = m[0].z;
    const double m10 = m[1].x, m11 = m[1].y, m12 = m[1].z;
    const double m20 = m[2].x, m21 = m[2].y, m22 = m[2].z;
    return static_cast<T>(m00 * m11 * m22 + m01 * m12 * m20 + m02 * m10 * m21 - m02 * m11 * m20 - m10 * m01 * m22 -
                          m00 * m12 * m21);
}

// Replaces all nine elements, so it does not add to a rotation already held. The sine is rounded
// to T once and then negated, which keeps the two off-diagonal entries exact opposites.
template <typename T>
void TMatrix3x3<T>::RotateX(T angle) {
    const T c = static_cast<T>(std::cos(static_cast<double>(angle)));
    const T s = static_cast<T>(std::sin(static_cast<double>(angle)));
    Set(1, 0, 0, 0, c, -s, 0, s, c);
}

template <typename T>
void TMatrix3x3<T>::RotateY(T angle) {
    const T c = static_cast<T>(std::cos(static_cast<double>(angle)));
    const T s = static_cast<T>(std::sin(static_cast<double>(angle)));
    Set(c, 0, s, 0, 1, 0, -s, 0, c);
}

// For a quarter turn the rows are about (0, -1, 0), (1, 0, 0) and (0, 0, 1), so the row vector (1,
// 0, 0) becomes (0, -1, 0).
template <typename T>
void TMatrix3x3<T>::RotateZ(T angle) {
    const T c = static_cast<T>(std::cos(static_cast<double>(angle)));
    const T s = static_cast<T>(std::sin(static_cast<double>(angle)));
    Set(c, -s, 0, s, c, 0, 0, 0, 1);
}

template <typename T>
void TMatrix3x3<T>::Orthonormalize() {
    GramSchmidt(m[0], m[1], m[2]);
}

template <typename T>
std::string TMatrix3x3<T>::ToString() const {
    std::string s;
    for (int i = 0; i < 3; ++i) {
        const T row[3] = {m[i].x, m[i].y, m[i].z};
        AppendRow(s, "velmora::math::TMatrix3x3<", row, 3);
    }
    return s;
}

// ---- 4x4 ----

template <typename T>
TMatrix4x4<T> TMatrix4x4<T>::operator*(const TMatrix4x4& b) const {
    // For affine operands, row 3 of the result is this matrix's translation run through b's upper
    // 3x3, plus b's translation.
    TMatrix4x4 r;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            double sum = 0;
            for (int k = 0; k < 4; ++k)
                sum += static_cast<double>(m[i][k]) * b.m[k][j];
            r.m[i][j] = static_cast<T>(sum);
        }
    }
    return r;
}

template <typename T>
void TMatrix4x4<T>::Multiply(const TVector4<T>& v, TVector4<T>& out) const {
    const double vx = v.x, vy = v.y, vz = v.z, vw = v.w;
    out.x = static_cast<T>(vx * m[0].x + vy * m[1].x + vz * m[2].x + vw * m[3].x);
    out.y = static_cast<T>(vx * m[0].y + vy * m[1].y + vz * m[2].y + vw * m[3].y);
    out.z = static_cast<T>(vx * m[0].z + vy * m[1].z + vz * m[2].z + vw * m[3].z);
    out.w = static_cast<T>(vx * m[0].w + vy * m[1].w + vz * m[2].w + vw * m[3].w);
}

// Row 3 is added unscaled because w is taken as 1, and column 3 of the matrix is ignored. To
// transform a direction without the translation, use the TVector4 product with w = 0.
template <typename T>
TVector3<T> operator*(const TVector3<T>& p, const TMatrix4x4<T>& m) {
    const double px = p.x, py = p.y, pz = p.z;
    return TVector3<T>(static_cast<T>(px * m.m[0].x + py * m.m[1].x + pz * m.m[2].x + m.m[3].x),
                       static_cast<T>(px * m.m[0].y + py * m.m[1].y + pz * m.m[2].y + m.m[3].y),
                       static_cast<T>(px * m.m[0].z + py * m.m[1].z + pz * m.m[2].z + m.m[3].z));
}

template <typename T>
void TMatrix4x4<T>::Transpose() {
    // Starting j at i + 1 visits each off-diagonal pair once; a full loop would swap every pair
    // twice and restore the matrix.
    for (int i = 0; i < 4; ++i)
        for (int j = i + 1; j < 4; ++j)
            std::swap(m[i][j], m[j][i]);
}

template <typename T>
void TMatrix4x4<T>::Transpose(const TMatrix4x4& src) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            m[i][j] = src.m[j][i];
}

template <typename T>
T TMatrix4x4<T>::Determinant() const {
    const double m00 = m[0].x, m01 = m[0].y, m02 = m[0].z, m03 = m[0].w;
    const double m10 = m[1].x, m11 = m[1].y, m12 = m[1].z, m13 = m[1].w;
    const double m20 = m[2].x, m21 = m[2].y, m22 = m[2].z, m23 = m[2].w;
    const double m30 = m[3].x, m31 = m[3].y, m32 = m[3].z, m33 = m[3].w;
    // The six 2x2 minors of rows 2 and 3. Each appears in two of the four cofactors below, so it
    // is computed once and shared.
    const double A = m22 * m33 - m23 * m32, B = m21 * m33 - m23 * m31, C = m21 * m32 - m22 * m31;
    const double D = m20 * m33 - m23 * m30, E = m20 * m32 - m22 * m30, F = m20 * m31 - m21 * m30;
    return static_cast<T>(m00 * (m11 * A - m12 * B + m13 * C) - m01 * (m10 * A - m12 * D + m13 * E) +
                          m02 * (m10 * B - m11 * D + m13 * F) - m03 * (m10 * C - m11 * E + m12 * F));
}

// Goes through the 3x3 builder and then rebuilds the whole matrix, so any translation held before
// is reset to zero.
template <typename T>
void TMatrix4x4<T>::RotateX(T angle) {
    TMatrix3x3<T> r;
    r.RotateX(angle);
    *this = TMatrix4x4(r, 0, 0, 0);
}

template <typename T>
void TMatrix4x4<T>::RotateY(T angle) {
    TMatrix3x3<T> r;
    r.RotateY(angle);
    *this = TMatrix4x4(r, 0, 0, 0);
}

template <typename T>
void TMatrix4x4<T>::RotateZ(T angle) {
    TMatrix3x3<T> r;
    r.RotateZ(angle);
    *this = TMatrix4x4(r, 0, 0, 0);
}

template <typename T>
void TMatrix4x4<T>::Orthonormalize() {
    // GramSchmidt works on three-element rows, so x, y and z are copied out and written back
    // through Set. The translation is not re-expressed in the corrected axes.
    TVector3<T> r0(m[0].x, m[0].y, m[0].z), r1(m[1].x, m[1].y, m[1].z), r2(m[2].x, m[2].y, m[2].z);
    GramSchmidt(r0, r1, r2);
    Set(r0, r1, r2);
}

template <typename T>
std::string TMatrix4x4<T>::ToString() const {
    std::string s;
    for (int i = 0; i < 4; ++i) {
        const T row[4] = {m[i].x, m[i].y, m[i].z, m[i].w};
        AppendRow(s, "velmora::math::TMatrix4x4<", row, 4);
    }
    return s;
}

template class TMatrix3x3<float>;
template class TMatrix3x3<double>;
template class TMatrix4x4<float>;
template class TMatrix4x4<double>;
// The class instantiations cover members only; this free operator needs its own, or callers
// elsewhere would fail to link.
template TVector3<float> operator*(const TVector3<float>&, const TMatrix4x4<float>&);
template TVector3<double> operator*(const TVector3<double>&, const TMatrix4x4<double>&);

}  // namespace velmora::math
