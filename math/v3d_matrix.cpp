// The engine's matrix routines: array transforms, builders, products, inverses and in-place updates.
#include <cmath>

#include "math/narrow_float.h"
#include "math/v3d_math.h"

namespace {

// Element (r, c) of a V3DMATRIX, widened for the double-precision intermediates.
inline double E(const V3DMATRIX* m, int r, int c) {
    // Elements are stored row after row and the transforms multiply column vectors, so a
    // translation sits in the fourth column: E(m, 1, 3) reads m[7], the y offset.
    // V3D_MatInverseAffineLastRow is the exception and expects it in the last row.
    return m->m[r * 4 + c];
}

using v3d_narrow::F;

// The sixteen doubles exist in full before the first write, so a caller may compute them from the
// same matrix that out points to.
void Fill(V3DMATRIX* out, const double (&v)[16]) {
    for (int i = 0; i < 16; ++i)
        out->m[i] = F(v[i]);
}

// c and s of an angle in tenths of a degree (the product with the factor is rounded to single precision).
void CosSin(float angle, double& c, double& s) {
    const double a = static_cast<float>(angle * V3D_TENTHS_TO_RAD);
    // Both functions see the already rounded angle, so a quarter turn can leave a tiny residue
    // where 0 would be expected.
    c = std::cos(a);
    s = std::sin(a);
}

}  // namespace

// ---- Array transforms ----

void V3D_TransformVec2Array(const V3DMATRIX* m, const float* in, float* out, int count) {
    if (!m || !in || !out)
        return;
    for (int i = 0; i < count; ++i, in += 2, out += 2) {
        // Both components are read before either is written, so in and out may be the same array.
        // Only the upper left 2x2 part takes part; a translation in the matrix has no effect.
        const double x = in[0], y = in[1];
        out[0] = F(E(m, 0, 0) * x + E(m, 0, 1) * y);
        out[1] = F(E(m, 1, 0) * x + E(m, 1, 1) * y);
    }
}

// Leaves out the fourth column, so directions are turned and scaled but not moved. Results are not
// renormalised: a matrix that scales by 2 doubles their length.
void V3D_TransformDirArray(const V3DMATRIX* m, const float* in, float* out, int count) {
    if (!m || !in || !out)
        return;
    for (int i = 0; i < count; ++i, in += 3, out += 3) {
        const double x = in[0], y = in[1], z = in[2];
        for (int r = 0; r < 3; ++r)
            out[r] = F(E(m, r, 0) * x + E(m, r, 1) * y + E(m, r, 2) * z);
    }
}

// Treats each input as having w = 1, so the fourth column is added whole, and stores the resulting
// w without dividing by it. Input advances by 3 floats and output by 4, so out needs 4 * count
// floats and must not overlap in: the first result's w would land on the second point's x.
void V3D_TransformPointArray4(const V3DMATRIX* m, const float* in, float* out, int count) {
    if (!m || !in || !out)
        return;
    for (int i = 0; i < count; ++i, in += 3, out += 4) {
        const double x = in[0], y = in[1], z = in[2];
        for (int r = 0; r < 4; ++r)
            out[r] = F(E(m, r, 0) * x + E(m, r, 1) * y + E(m, r, 2) * z + E(m, r, 3));
    }
}

// The caller's w decides how much translation applies: 1 moves the vector like a point, 0 leaves
// the fourth column out. As x, y, z and w are read first, the arrays may coincide.
void V3D_TransformVec4Array(const V3DMATRIX* m, const float* in, float* out, int count) {
    if (!m || !in || !out)
        return;
    for (int i = 0; i < count; ++i, in += 4, out += 4) {
        const double x = in[0], y = in[1], z = in[2], w = in[3];
        for (int r = 0; r < 4; ++r)
            out[r] = F(E(m, r, 0) * x + E(m, r, 1) * y + E(m, r, 2) * z + E(m, r, 3) * w);
    }
}

// ---- Builders ----

void V3D_MatTranslation(V3DMATRIX* out, float x, float y, float z) {
    if (!out)
        return;
    *out = V3D_IdentityMatrix;
    // The identity has to be stored first, since only the three offsets are set here.
    out->m[3] = x;
    out->m[7] = y;
    out->m[11] = z;
}

// A factor of 0 is accepted and flattens that axis; V3D_MatInverse then finds a determinant of 0
// and returns 0.
void V3D_MatScaling(V3DMATRIX* out, float sx, float sy, float sz) {
    if (!out)
        return;
    *out = V3DMATRIX{{sx, 0, 0, 0, 0, sy, 0, 0, 0, 0, sz, 0, 0, 0, 0, 1}};
}

// A positive angle turns +Y towards +Z: at 900 (90 degrees) the vector (0, 1, 0) becomes about (0,
// 0, 1).
void V3D_MatRotationX(V3DMATRIX* out, float angle) {
    if (!out)
        return;
    double c, s;
    CosSin(angle, c, s);
    Fill(out, {1, 0, 0, 0, 0, c, -s, 0, 0, s, c, 0, 0, 0, 0, 1});
}

// A positive angle turns +Z towards +X, which is why the minus sign sits in the third row here and
// not in the first.
void V3D_MatRotationY(V3DMATRIX* out, float angle) {
    if (!out)
        return;
    double c, s;
    CosSin(angle, c, s);
    Fill(out, {c, 0, s, 0, 0, 1, 0, 0, -s, 0, c, 0, 0, 0, 0, 1});
}

// A positive angle turns +X towards +Y.
void V3D_MatRotationZ(V3DMATRIX* out, float angle) {
    if (!out)
        return;
    double c, s;
    CosSin(angle, c, s);
    Fill(out, {c, -s, 0, 0, s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
}

// Builds p - 2 * (n.p + d) * n for the plane (n, d). The normal must have unit length, since
// nothing here divides by its square. With the plane (0, 1, 0, -3), that is y = 3, the second row
// gives 6 - y, so y = 5 maps to 1.
void V3D_MatReflect(V3DMATRIX* out, const float* plane) {
    if (!out || !plane)
        return;
    const double n[3] = {plane[0], plane[1], plane[2]};
    const double d = plane[3];
    double v[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c)
            v[r * 4 + c] = (r == c ? 1.0 : 0.0) - 2 * n[r] * n[c];
        v[r * 4 + 3] = -2 * d * n[r];
    }
    Fill(out, v);
}

// Builds dot * I - light * plane, with light as a column and plane as a row, which projects points
// from the light onto the plane. The result needs a divide by w. With the plane (0, 1, 0, 0) and
// the light (0, 10, 0, 1), dot is 10; the point (2, 5, 0, 1) becomes (20, 0, 0, 5), which is (4,
// 0, 0) after the divide. A light with w = 0 acts as a direction.
void V3D_MatShadow(V3DMATRIX* out, const float* light, const float* plane) {
    if (!out || !light || !plane)
        return;
    double dot = 0;
    for (int i = 0; i < 4; ++i)
        dot += static_cast<double>(plane[i]) * light[i];
    double v[16];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            v[r * 4 + c] = (r == c ? dot : 0.0) - static_cast<double>(light[r]) * plane[c];
    Fill(out, v);
}

void V3D_MatTranspose(V3DMATRIX* out, const V3DMATRIX* in) {
    if (!out || !in)
        return;
    const V3DMATRIX src = *in;  // a copy, so transposing in place works too
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out->m[r * 4 + c] = src.m[c * 4 + r];
}

// ---- Products ----

void V3D_MatMultiply(const V3DMATRIX* a, const V3DMATRIX* b, V3DMATRIX* out) {
    if (!a || !b || !out)
        return;
    // The product is completed in v before out is touched, so out may be a or b. With column
    // vectors b acts first, then a.
    double v[16];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            v[r * 4 + c] =
                E(a, r, 0) * E(b, 0, c) + E(a, r, 1) * E(b, 1, c) + E(a, r, 2) * E(b, 2, c) + E(a, r, 3) * E(b, 3, c);
    Fill(out, v);
}

// Saves the products with b's last row, so it matches V3D_MatMultiply only when that row is (0, 0,
// 0, 1). The last row of a is still used in full.
void V3D_MatMultiplyAffine(const V3DMATRIX* a, const V3DMATRIX* b, V3DMATRIX* out) {
    if (!a || !b || !out)
        return;
    double v[16];
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            double sum = E(a, r, 0) * E(b, 0, c) + E(a, r, 1) * E(b, 1, c) + E(a, r, 2) * E(b, 2, c);
            if (c == 3)
                sum += E(a, r, 3);  // b's last row read as (0, 0, 0, 1)
            v[r * 4 + c] = sum;
        }
    }
    Fill(out, v);
}

// ---- Inverses ----

int V3D_MatInverse(const V3DMATRIX* in, V3DMATRIX* out) {
    if (!in || !out)
        return 0;
    // All sixteen elements are copied out first, which allows inverting a matrix in place.
    const double m00 = E(in, 0, 0), m01 = E(in, 0, 1), m02 = E(in, 0, 2), m03 = E(in, 0, 3);
    const double m10 = E(in, 1, 0), m11 = E(in, 1, 1), m12 = E(in, 1, 2), m13 = E(in, 1, 3);
    const double m20 = E(in, 2, 0), m21 = E(in, 2, 1), m22 = E(in, 2, 2), m23 = E(in, 2, 3);
    const double m30 = E(in, 3, 0), m31 = E(in, 3, 1), m32 = E(in, 3, 2), m33 = E(in, 3, 3);
    // 2x2 minors of rows 0-1 (s) and rows 2-3 (c).
    const double s0 = m00 * m11 - m01 * m10, s1 = m00 * m12 - m02 * m10, s2 = m00 * m13 - m03 * m10;
    const double s3 = m01 * m12 - m02 * m11, s4 = m01 * m13 - m03 * m11, s5 = m02 * m13 - m03 * m12;
    const double c0 = m20 * m31 - m21 * m30, c1 = m20 * m32 - m22 * m30, c2 = m20 * m33 - m23 * m30;
    const double c3 = m21 * m32 - m22 * m31, c4 = m21 * m33 - m23 * m31, c5 = m22 * m33 - m23 * m32;
    // Expansion by pairs of rows: each 2x2 minor of the upper rows meets the complementary minor
    // of the lower rows, and the same twelve minors are reused for the cofactors below.
    const float det = F(s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0);
    // The limit is absolute, so it depends on scale: a uniform scale of 1e-6 has the determinant
    // 1e-18 and is refused although it could be inverted. On refusal out keeps its old contents.
    if (std::fabs(det) < 1e-15f)
        return 0;
    const double f = F(1.0 / det);
    Fill(out, {(m11 * c5 - m12 * c4 + m13 * c3) * f, (-m01 * c5 + m02 * c4 - m03 * c3) * f,
               (m31 * s5 - m32 * s4 + m33 * s3) * f, (-m21 * s5 + m22 * s4 - m23 * s3) * f,
               (-m10 * c5 + m12 * c2 - m13 * c1) * f, (m00 * c5 - m02 * c2 + m03 * c1) * f,
               (-m30 * s5 + m32 * s2 - m33 * s1) * f, (m20 * s5 - m22 * s2 + m23 * s1) * f,
               (m10 * c4 - m11 * c2 + m13 * c0) * f, (-m00 * c4 + m01 * c2 - m03 * c0) * f,
               (m30 * s4 - m31 * s2 + m33 * s0) * f, (-m20 * s4 + m21 * s2 - m23 * s0) * f,
               (-m10 * c3 + m11 * c1 - m12 * c0) * f, (m00 * c3 - m01 * c1 + m02 * c0) * f,
               (-m30 * s3 + m31 * s1 - m32 * s0) * f, (m20 * s3 - m21 * s1 + m22 * s0) * f});
    return 1;
}

namespace {

// Adjugate (transposed cofactors) of the 3x3 a[r][c], and its determinant along the first row.
double Adjugate3(const double a[3][3], double adj[3][3]) {
    double cof[3][3];
    for (int r = 0; r < 3; ++r) {
        const int r1 = (r + 1) % 3, r2 = (r + 2) % 3;
        for (int c = 0; c < 3; ++c) {
            const int c1 = (c + 1) % 3, c2 = (c + 2) % 3;
            // The cyclic index order gives the cofactor sign without an explicit (-1)^(r+c).
            cof[r][c] = a[r1][c1] * a[r2][c2] - a[r1][c2] * a[r2][c1];
        }
    }
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            adj[r][c] = cof[c][r];
    return a[0][0] * cof[0][0] + a[0][1] * cof[0][1] + a[0][2] * cof[0][2];
}

}  // namespace

// Inverts the 3x3 part and then carries the translation back through it. The last row of in is not
// read but taken as (0, 0, 0, 1). The result is 1 for every non-null pair, so it does not tell the
// caller about a singular matrix.
int V3D_MatInverseAffine(const V3DMATRIX* in, V3DMATRIX* out) {
    if (!in || !out)
        return 0;
    double a[3][3], adj[3][3];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            a[r][c] = E(in, r, c);
    // The translation is saved before out is written, because both pointers may name the same
    // matrix.
    const double t[3] = {E(in, 0, 3), E(in, 1, 3), E(in, 2, 3)};
    const double det = Adjugate3(a, adj);
    // A singular part still gives a finite matrix: the adjugate scaled by 1e7.
    const double f = F(det != 0 ? 1.0 / det : 10000000.0);
    float r3[3][3];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            r3[r][c] = F(adj[r][c] * f);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c)
            out->m[r * 4 + c] = r3[r][c];
        // The new offset is -(inverse 3x3 * t). For a scale of 2 with the offset (4, 0, 0) the
        // inverse scale is 0.5 and the new x offset is -2.
        out->m[r * 4 + 3] = F(-(r3[r][0] * t[0] + r3[r][1] * t[1] + static_cast<double>(r3[r][2]) * t[2]));
    }
    out->m[12] = out->m[13] = out->m[14] = 0;
    out->m[15] = 1;
    return 1;
}

// Valid only for a rotation times one uniform scale, where the inverse is the transpose divided by
// the squared scale. Other matrices are not detected and still return 1.
int V3D_MatInverseRigidScaled(const V3DMATRIX* in, V3DMATRIX* out) {
    if (!in || !out)
        return 0;
    // The squared length of the first column stands for the squared scale of all three, so that
    // column must not be zero. A scale of 2 gives d = 0.25, and a diagonal element 2 becomes 0.5.
    const double d = 1.0 / (E(in, 0, 0) * E(in, 0, 0) + E(in, 1, 0) * E(in, 1, 0) + E(in, 2, 0) * E(in, 2, 0));
    const double t[3] = {E(in, 0, 3), E(in, 1, 3), E(in, 2, 3)};
    float r3[3][3];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            r3[r][c] = F(E(in, c, r) * d);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c)
            out->m[r * 4 + c] = r3[r][c];
        out->m[r * 4 + 3] = F(-(r3[r][0] * t[0] + r3[r][1] * t[1] + static_cast<double>(r3[r][2]) * t[2]));
    }
    out->m[12] = out->m[13] = out->m[14] = 0;
    out->m[15] = 1;
    return 1;
}

// Works on matrices whose translation is in elements 12 to 14. The fourth column of in is not read
// and is written as (0, 0, 0, 1). A singular 3x3 part returns 0 and leaves out unchanged.
int V3D_MatInverseAffineLastRow(const V3DMATRIX* in, V3DMATRIX* out) {
    if (!in || !out)
        return 0;
    double a[3][3], adj[3][3];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            a[r][c] = E(in, r, c);
    // The six products of the determinant, summed by sign for a scale-free singularity test.
    const double products[6] = {a[0][0] * a[1][1] * a[2][2],  a[0][1] * a[1][2] * a[2][0],
                                a[0][2] * a[1][0] * a[2][1],  -a[0][2] * a[1][1] * a[2][0],
                                -a[0][1] * a[1][0] * a[2][2], -a[0][0] * a[1][2] * a[2][1]};
    double pos = 0, neg = 0;
    for (double p : products)
        (p >= 0 ? pos : neg) += p;
    const double det = pos + neg;
    // As neg is zero or below, this is the sum of the absolute products. A uniform scale of 1e-6
    // gives det and scale both 1e-18, a ratio of 1, so it passes here though V3D_MatInverse
    // refuses it.
    const double scale = pos - neg;
    // A zero scale (an all-zero 3x3 part) is singular too; the plain ratio would be 0/0 and pass.
    if (scale == 0 || std::fabs(det / scale) < 1e-15)
        return 0;
    Adjugate3(a, adj);
    const double f = 1.0 / det;
    const double t[3] = {E(in, 3, 0), E(in, 3, 1), E(in, 3, 2)};
    float r3[3][3];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            r3[r][c] = F(adj[r][c] * f);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c)
            out->m[r * 4 + c] = r3[r][c];
        out->m[r * 4 + 3] = 0;
    }
    // Row-vector layout: the new translation row is -(t times the inverse 3x3).
    for (int c = 0; c < 3; ++c)
        out->m[12 + c] = F(-(t[0] * r3[0][c] + t[1] * r3[1][c] + t[2] * r3[2][c]));
    out->m[15] = 1;
    return 1;
}

// ---- In-place updates ----

namespace {

// m = m * op: the in-place forms apply the new transform first (column vectors).
void PostMultiplyAffine(V3DMATRIX* m, const V3DMATRIX& op) {
    // The copy keeps the left operand apart from the destination, so the function reached through
    // the table need not cope with the two being the same.
    const V3DMATRIX copy = *m;
    V3D_MathEntries.MatMultiplyAffine(&copy, &op, m);
}

}  // namespace

// The offset is measured in the axes m already has: if m scales by 2, translating by (1, 0, 0)
// adds 2 to its x offset.
void V3D_MatTranslate(V3DMATRIX* m, float x, float y, float z) {
    if (!m)
        return;
    V3DMATRIX t;
    V3D_MatTranslation(&t, x, y, z);
    PostMultiplyAffine(m, t);
}

// Scales the first three columns of m and keeps its translation, because the new scale acts before
// everything m already does.
void V3D_MatScale(V3DMATRIX* m, float sx, float sy, float sz) {
    if (!m)
        return;
    V3DMATRIX s;
    V3D_MatScaling(&s, sx, sy, sz);
    PostMultiplyAffine(m, s);
}

// Turns about the X axis of m's own space; the translation column stays as it was.
void V3D_MatRotateX(V3DMATRIX* m, float angle) {
    if (!m)
        return;
    V3DMATRIX r;
    V3D_MatRotationX(&r, angle);
    PostMultiplyAffine(m, r);
}

void V3D_MatRotateY(V3DMATRIX* m, float angle) {
    if (!m)
        return;
    V3DMATRIX r;
    V3D_MatRotationY(&r, angle);
    PostMultiplyAffine(m, r);
}

void V3D_MatRotateZ(V3DMATRIX* m, float angle) {
    if (!m)
        return;
    V3DMATRIX r;
    V3D_MatRotationZ(&r, angle);
    PostMultiplyAffine(m, r);
}
