// Euler angles, axis-angle and vector-to-vector matrices, quaternions and dual quaternions of the engine.
#include "math/v3d_rotation.h"

#include <cmath>

#include "math/fast_sqrt.h"
#include "math/narrow_float.h"

namespace {

using v3d_narrow::F;

// Smallest 1 + trace for which a rotation matrix is converted through w (rotations within about 1.8
// degrees of a half turn go through their largest diagonal element instead).
constexpr float kMinTrace = 1e-3f;

// Quaternion components widened for double-precision intermediates.
struct Q {
    // x, y, z form the vector part and w the scalar part, in the order Load and Store use.
    double x, y, z, w;
};

inline Q Load(const V3DQUATERNION* q) {
    return {q->x, q->y, q->z, q->w};
}

inline void Store(const Q& q, V3DQUATERNION* out) {
    *out = V3DQUATERNION{F(q.x), F(q.y), F(q.z), F(q.w)};
}

// The Hamilton product p * q: x times y gives +z. When the result rotates a vector, q acts first
// and p second, the same order as a matrix product on column vectors.
inline Q Mul(const Q& p, const Q& q) {
    return {p.w * q.x + q.w * p.x + (p.y * q.z - p.z * q.y), p.w * q.y + q.w * p.y + (p.z * q.x - p.x * q.z),
            p.w * q.z + q.w * p.z + (p.x * q.y - p.y * q.x), p.w * q.w - p.x * q.x - p.y * q.y - p.z * q.z};
}

// This equals the inverse only for a unit quaternion; for others the product with q is the squared
// length and not 1.
inline Q Conj(const Q& q) {
    return {-q.x, -q.y, -q.z, q.w};
}

// Rounds the angle to single precision before any trigonometry, just as CosSin does for the matrix
// builders, so both paths start from the same radians.
inline double Radians(float tenths) {
    return static_cast<float>(tenths * V3D_TENTHS_TO_RAD);
}

// Takes the nine elements row after row and zeroes the rest of the last row and column, which also
// clears any translation. Only m15 varies: V3D_MatRotateVecToVec passes 0, the other callers 1.
void SetRotation3(V3DMATRIX* out, const double (&r)[9], float m15) {
    const float v[16] = {F(r[0]), F(r[1]), F(r[2]), 0, F(r[3]), F(r[4]), F(r[5]), 0,
                         F(r[6]), F(r[7]), F(r[8]), 0, 0,       0,       0,       m15};
    for (int i = 0; i < 16; ++i)
        out->m[i] = v[i];
}

}  // namespace

// The elements are those of Rz(heading) * Ry(pitch) * Rx(bank), so bank is applied first, about X,
// and heading last, about Z. V3D_MatToEuler relies on exactly this order; a change here must be
// matched there.
void V3D_MatFromEuler(V3DMATRIX* out, float heading, float pitch, float bank) {
    if (!out)
        return;
    const double a = Radians(heading), b = Radians(pitch), c = Radians(bank);
    const double ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b);
    const double cc = std::cos(c), sc = std::sin(c);
    SetRotation3(out,
                 {ca * cb, sc * sb * ca - cc * sa, cc * sb * ca + sc * sa,  //
                  cb * sa, sc * sb * sa + cc * ca, cc * sb * sa - sc * ca,  //
                  -sb, sc * cb, cc * cb},
                 1);
}

// Reads the angles back from the elements V3D_MatFromEuler writes, in tenths of a degree. Heading
// and bank come out within -1800 to 1800 and pitch within -900 to 900. The 3x3 part must be free
// of scale for the gimbal test to mean what it says.
void V3D_MatToEuler(const V3DMATRIX* mat, float* out) {
    if (!mat || !out)
        return;
    const double m0 = mat->m[0], m4 = mat->m[4], m5 = mat->m[5], m6 = mat->m[6];
    const double m8 = mat->m[8], m9 = mat->m[9], m10 = mat->m[10];
    // m0 and m4 are cos(pitch) times the cosine and sine of the heading, so r is the size of
    // cos(pitch). Below the limit, within about 0.01 degrees of straight up or down, both are too
    // small to give a heading.
    const double r = std::sqrt(m0 * m0 + m4 * m4);
    double heading, pitch, bank;
    if (r > 0.00016) {
        heading = std::atan2(m4, m0);
        pitch = std::atan2(-m8, r);
        bank = std::atan2(m9, m10);
    } else {
        // Gimbal lock: heading and bank turn about the same axis; all of it goes to the bank.
        heading = 0;
        pitch = std::atan2(-m8, r);
        // Only the combined turn can be recovered: heading 300, pitch 900 and bank 500 come back
        // as about 0, 900 and 200, which describe the same matrix.
        bank = std::atan2(-m6, m5);
    }
    const double k = V3D_TENTHS_TO_RAD;
    out[0] = F(heading / k);
    out[1] = F(pitch / k);
    out[2] = F(bank / k);
}

// The axis may have any nonzero length since it is normalised here. The identity is stored
// beforehand so that the early return for a zero axis still leaves a usable matrix.
void V3D_MatRotationAxis(V3DMATRIX* out, float x, float y, float z, float angle) {
    if (!out)
        return;
    *out = V3D_IdentityMatrix;
    const float l =
        V3D_FastSqrt(F(static_cast<double>(x) * x + static_cast<double>(y) * y + static_cast<double>(z) * z));
    // A zero axis has no direction; the identity stays. (FastSqrt of 0 is tiny but not 0, so test the
    // axis itself.)
    if (l == 0 || (x == 0 && y == 0 && z == 0))
        return;
    const double inv = F(1.0 / l);
    const double ax = x * inv, ay = y * inv, az = z * inv;
    const double a = Radians(angle);
    // Rodrigues' formula: t weights the part along the axis, c the part across it, and s adds the
    // perpendicular turn, with opposite signs on either side of the diagonal.
    const double c = std::cos(a), s = std::sin(a), t = 1 - c;
    SetRotation3(out,
                 {ax * ax * t + c, ax * ay * t - az * s, ax * az * t + ay * s,  //
                  ax * ay * t + az * s, ay * ay * t + c, ay * az * t - ax * s,  //
                  ax * az * t - ay * s, ay * az * t + ax * s, az * az * t + c},
                 1);
}

// Both vectors must have unit length, because e is used directly as the cosine of the angle
// between them.
void V3D_MatRotateVecToVec(const V3DVECTOR3* from, const V3DVECTOR3* to, V3DMATRIX* out) {
    if (!from || !to || !out)
        return;
    const double f[3] = {from->x, from->y, from->z};
    const double g[3] = {to->x, to->y, to->z};
    const double v[3] = {f[1] * g[2] - f[2] * g[1], f[2] * g[0] - f[0] * g[2], f[0] * g[1] - f[1] * g[0]};
    const double e = f[0] * g[0] + f[1] * g[1] + f[2] * g[2];
    double r[9];
    if (std::fabs(e) <= 0.999999) {
        // For unit vectors this equals 1 / (1 + e), and its divisor vanishes when the vectors are
        // parallel or opposite, hence the separate branch. From X to Y: v = (0, 0, 1), e = 0, h =
        // 1, and the first column becomes (0, 1, 0).
        const double h = (1 - e) / (v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        r[0] = e + h * v[0] * v[0];
        r[1] = h * v[0] * v[1] - v[2];
        r[2] = h * v[0] * v[2] + v[1];
        r[3] = h * v[0] * v[1] + v[2];
        r[4] = e + h * v[1] * v[1];
        r[5] = h * v[1] * v[2] - v[0];
        r[6] = h * v[0] * v[2] - v[1];
        r[7] = h * v[1] * v[2] + v[0];
        r[8] = e + h * v[2] * v[2];
    } else {
        // Nearly parallel or opposite: two reflections through the unit axis least aligned with from.
        const double ax = std::fabs(f[0]), ay = std::fabs(f[1]), az = std::fabs(f[2]);
        // Choosing the smallest component of from keeps X well away from it, so neither u nor w
        // shrinks towards zero and the divisions below stay well defined.
        double X[3] = {0, 0, 0};
        if (ax < ay) {
            X[ax < az ? 0 : 2] = 1;
        } else {
            X[ay < az ? 1 : 2] = 1;
        }
        const double u[3] = {X[0] - f[0], X[1] - f[1], X[2] - f[2]};
        const double w[3] = {X[0] - g[0], X[1] - g[1], X[2] - g[2]};
        const double c1 = 2 / (u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
        const double c2 = 2 / (w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
        // The cross term of the two reflections multiplied out: the first takes from to X, the
        // second takes X to to. For (1, 0, 0) and (-1, 0, 0), X is the Z axis, c3 is 0 and the
        // result is a half turn about Y.
        const double c3 = c1 * c2 * (u[0] * w[0] + u[1] * w[1] + u[2] * w[2]);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                r[i * 3 + j] = -c1 * u[i] * u[j] - c2 * w[i] * w[j] + c3 * w[i] * u[j] + (i == j ? 1 : 0);
    }
    SetRotation3(out, r, 0);
}

void V3D_QuatMultiply(const V3DQUATERNION* p, const V3DQUATERNION* q, V3DQUATERNION* out) {
    if (!p || !q || !out)
        return;
    // Both operands are loaded before the store, so out may be p or q.
    Store(Mul(Load(p), Load(q)), out);
}

void V3D_QuatMultiplyCross(const V3DQUATERNION* p, const V3DQUATERNION* q, V3DQUATERNION* out) {
    if (!p || !q || !out)
        return;
    const Q a = Load(p), b = Load(q);
    // The cross product is narrowed to single precision before it is added, unlike in Mul, so the
    // last bits can differ from V3D_QuatMultiply.
    const double cx = F(a.y * b.z - a.z * b.y), cy = F(a.z * b.x - a.x * b.z), cz = F(a.x * b.y - a.y * b.x);
    Store({a.w * b.x + b.w * a.x + cx, a.w * b.y + b.w * a.y + cy, a.w * b.z + b.w * a.z + cz,
           a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z},
          out);
}

// The axis must have unit length; it is not normalised here. The half angle is needed because the
// quaternion acts on both sides of the vector: 1800 about Z gives about (0, 0, 1, 0).
void V3D_QuatFromAxisAngle(const V3DVECTOR3* axis, float angle, V3DQUATERNION* out) {
    if (!axis || !out)
        return;
    const double h = Radians(angle) / 2;
    const double s = std::sin(h);
    Store({axis->x * s, axis->y * s, axis->z * s, std::cos(h)}, out);
}

// The cross product and 1 + cosine are in the ratio of the sine and cosine of the half angle, so
// normalising them gives the rotation without trigonometry. From X to Y gives (0, 0, 1, 1), then
// about (0, 0, 0.707, 0.707). The inputs must not point in opposite directions, where all four
// components reach 0.
void V3D_QuatFromTo(const V3DVECTOR3* from, const V3DVECTOR3* to, V3DQUATERNION* out, int unit) {
    if (!from || !to || !out)
        return;
    const double f[3] = {from->x, from->y, from->z}, g[3] = {to->x, to->y, to->z};
    const double dot = f[0] * g[0] + f[1] * g[1] + f[2] * g[2];
    double w;
    if (unit) {
        // A nonzero unit is the caller's promise that both lengths are 1, which saves the square
        // root; otherwise the product of the lengths takes the place of the 1.
        w = dot + 1;
    } else {
        const double ff = f[0] * f[0] + f[1] * f[1] + f[2] * f[2], gg = g[0] * g[0] + g[1] * g[1] + g[2] * g[2];
        w = std::sqrt(ff * gg) + dot;
    }
    float q[4] = {F(f[1] * g[2] - f[2] * g[1]), F(f[2] * g[0] - f[0] * g[2]), F(f[0] * g[1] - f[1] * g[0]), F(w)};
    V3D_Vec4Normalize(q);
    *out = V3DQUATERNION{q[0], q[1], q[2], q[3]};
}

// Computes b * a * conj(b): the rotation a with its axis turned by b and its angle unchanged. This
// needs b to have unit length.
void V3D_QuatConjugateBy(const V3DQUATERNION* a, const V3DQUATERNION* b, V3DQUATERNION* out) {
    if (!a || !b || !out)
        return;
    const Q qb = Load(b);
    Store(Mul(Mul(qb, Load(a)), Conj(qb)), out);
}

void V3D_QuatRotateVector(const V3DQUATERNION* q, const V3DVECTOR3* v, V3DVECTOR3* out) {
    if (!q || !v || !out)
        return;
    const Q qq = Load(q);
    // The vector travels as a quaternion with w = 0, and the w of the result is dropped. A q of
    // length 2 would scale the vector by 4.
    const Q r = Mul(Mul(qq, Q{v->x, v->y, v->z, 0}), Conj(qq));
    *out = V3DVECTOR3{F(r.x), F(r.y), F(r.z)};
}

void V3D_QuatToMatrix(const V3DQUATERNION* q, V3DMATRIX* out) {
    if (!q || !out)
        return;
    const double x = q->x, y = q->y, z = q->z, w = q->w;
    SetRotation3(out,
                 {1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (w * y + x * z),  //
                  2 * (w * z + x * y), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x),  //
                  2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)},
                 1);
}

namespace {

// A column of the rotation matrix is the image of one basis axis, so the three functions below
// return where q sends X, Y and Z.
void QuatColumn(const V3DQUATERNION* q, int column, V3DVECTOR3* out) {
    if (!q || !out)
        return;
    V3DMATRIX m;
    V3D_QuatToMatrix(q, &m);
    *out = V3DVECTOR3{m.m[column], m.m[4 + column], m.m[8 + column]};
}

}  // namespace

void V3D_QuatAxisX(const V3DQUATERNION* q, V3DVECTOR3* out) {
    QuatColumn(q, 0, out);
}

void V3D_QuatAxisY(const V3DQUATERNION* q, V3DVECTOR3* out) {
    QuatColumn(q, 1, out);
}

void V3D_QuatAxisZ(const V3DQUATERNION* q, V3DVECTOR3* out) {
    QuatColumn(q, 2, out);
}

// Expects a pure rotation in the 3x3 part; the final normalisation evens out rounding but does not
// remove scale or shear correctly.
void V3D_MatToQuat(const V3DMATRIX* mat, V3DQUATERNION* out) {
    if (!mat || !out)
        return;
    const double m0 = mat->m[0], m1 = mat->m[1], m2 = mat->m[2], m4 = mat->m[4], m5 = mat->m[5], m6 = mat->m[6];
    const double m8 = mat->m[8], m9 = mat->m[9], m10 = mat->m[10];
    const float T = F(m0 + m5 + m10 + 1);
    double x, y, z, w;
    // T = 4 w^2. Near a half turn T is a rounding residue (a float half turn rebuilt from its quaternion
    // gives T of about 1e-7 instead of 0), and dividing by its root would return the identity. Below
    // kMinTrace the diagonal branches, which are well conditioned there, take over.
    if (T > kMinTrace) {
        // s is 1 / (4w), and each difference of mirrored elements is 4w times a component. The
        // identity gives T = 4, s = 0.25 and w = 1.
        const double s = 0.5 / std::sqrt(static_cast<double>(T));
        w = 0.25 / s;
        x = (m9 - m6) * s;
        y = (m2 - m8) * s;
        z = (m4 - m1) * s;
    } else {
        const bool m5Larger = m0 < m5;
        const double larger = m5Larger ? m5 : m0;
        if (m10 > larger) {
            // The largest diagonal element belongs to the largest of x, y and z, and S is four
            // times that component, so the divisor stays away from zero. A half turn about Z has
            // the diagonal (-1, -1, 1), giving S = 4 and z = 1.
            const double S = 2 * std::sqrt(1 + m10 - m0 - m5);
            x = (m2 + m8) / S;
            y = (m6 + m9) / S;
            z = 0.25 * S;
            w = (m4 - m1) / S;
        } else if (m5Larger) {
            const double S = 2 * std::sqrt(1 + m5 - m0 - m10);
            x = (m1 + m4) / S;
            y = 0.25 * S;
            z = (m6 + m9) / S;
            w = (m2 - m8) / S;
        } else {
            const double S = 2 * std::sqrt(1 + m0 - m5 - m10);
            x = 0.25 * S;
            y = (m1 + m4) / S;
            z = (m2 + m8) / S;
            w = (m9 - m6) / S;
        }
    }
    float q[4] = {F(x), F(y), F(z), F(w)};
    V3D_Vec4NormalizeExact(q);
    *out = V3DQUATERNION{q[0], q[1], q[2], q[3]};
}

// A plain weighted sum: the result is not normalised, t is not clamped, and opposite signs of the
// inputs are not reconciled. V3D_QuatSlerp handles these.
void V3D_QuatLerp(const V3DQUATERNION* from, const V3DQUATERNION* to, float t, V3DQUATERNION* out) {
    if (!from || !to || !out)
        return;
    const Q a = Load(from), b = Load(to);
    const double k = 1.0 - t;
    Store({a.x * k + b.x * t, a.y * k + b.y * t, a.z * k + b.z * t, a.w * k + b.w * t}, out);
}

// Bends t so that a normalised linear blend turns at a nearly constant rate. The added term is k *
// t * (2t - 1) * (t - 1), which is 0 at 0, 0.5 and 1, so those points stay fixed. k grows as the
// cosine c falls, since wider arcs need more correction.
float V3D_SlerpAdjust(float t, float c) {
    const double d = 1.0 - static_cast<double>(0.82279687f) * c;
    const double k = static_cast<double>(0.58549219f) * d * d;
    return F(t * (k * t * (2.0 * t - 3.0) + 1.0 + k));
}

void V3D_QuatSlerp(const V3DQUATERNION* from, const V3DQUATERNION* to, float t, V3DQUATERNION* out) {
    if (!from || !to || !out)
        return;
    if (t <= 0) {
        *out = *from;
        return;
    }
    if (t >= 1) {
        *out = *to;
        return;
    }
    const Q a = Load(from), b = Load(to);
    const float d = F(a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w);
    // q and -q are the same rotation, so the correction depends on the size of the cosine alone;
    // its sign is used further down to choose the arc.
    const float c = std::fabs(d);
    double wf, wt;
    // Each half is evaluated from its own end, so the weights are symmetric about t = 0.5.
    if (t <= 0.5f) {
        wt = V3D_SlerpAdjust(t, c);
        wf = 1.0 - wt;
    } else {
        wf = V3D_SlerpAdjust(1.0f - t, c);
        wt = 1.0 - wf;
    }
    if (d < 0)
        wt = -wt;  // the shorter arc runs towards -to
    float q[4] = {F(a.x * wf + b.x * wt), F(a.y * wf + b.y * wt), F(a.z * wf + b.z * wt), F(a.w * wf + b.w * wt)};
    // A blend of two unit quaternions lies on the chord between them and is shorter than 1, so it
    // has to be brought back to unit length.
    V3D_Vec4NormalizeExact(q);
    *out = V3DQUATERNION{q[0], q[1], q[2], q[3]};
}

// ---- Dual quaternions ----

void V3D_DualQuatFromRotTrans(const V3DVECTOR3* t, const V3DQUATERNION* q, V3DDUALQUAT* out) {
    if (!t || !q || !out)
        return;
    const Q r = Load(q);
    // The dual part is half the translation times the rotation, in that order, which makes the
    // pair rotate first and then translate. V3D_DualQuatToRotTrans undoes exactly this product.
    const Q d = Mul(Q{t->x * 0.5, t->y * 0.5, t->z * 0.5, 0}, r);
    Store(r, &out->real);
    Store(d, &out->dual);
}

void V3D_DualQuatFromMatrix(const V3DMATRIX* m, V3DDUALQUAT* out) {
    if (!m || !out)
        return;
    V3DQUATERNION q;
    V3D_MatToQuat(m, &q);
    const V3DVECTOR3 t = {m->m[3], m->m[7], m->m[11]};
    V3D_DualQuatFromRotTrans(&t, &q, out);
}

void V3D_DualQuatToRotTrans(const V3DDUALQUAT* dq, V3DVECTOR3* t, V3DQUATERNION* q) {
    if (!dq)
        return;
    const Q real = Load(&dq->real);
    if (t) {
        // With a unit real part, dual * conj(real) leaves t / 2, hence the factor 2 below. Either
        // output pointer may be null to skip that half.
        const Q v = Mul(Load(&dq->dual), Conj(real));
        *t = V3DVECTOR3{F(2 * v.x), F(2 * v.y), F(2 * v.z)};
    }
    if (q)
        *q = dq->real;
}

void V3D_DualQuatToMatrix(const V3DDUALQUAT* dq, V3DMATRIX* out) {
    if (!dq || !out)
        return;
    V3DVECTOR3 t;
    V3D_DualQuatToRotTrans(dq, &t, nullptr);
    // This has to precede the three stores below, because it writes zeros into the translation
    // column.
    V3D_QuatToMatrix(&dq->real, out);
    out->m[3] = t.x;
    out->m[7] = t.y;
    out->m[11] = t.z;
}

void V3D_DualQuatMultiply(const V3DDUALQUAT* p, const V3DDUALQUAT* q, V3DDUALQUAT* out) {
    if (!p || !q || !out)
        return;
    // All four parts are loaded before anything is stored, so out may be p or q. The product
    // applies q first; the term dual * dual drops out by the rule of dual numbers.
    const Q pr = Load(&p->real), pd = Load(&p->dual), qr = Load(&q->real), qd = Load(&q->dual);
    const Q real = Mul(pr, qr);
    const Q a = Mul(pr, qd), b = Mul(pd, qr);
    Store(real, &out->real);
    Store({a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w}, &out->dual);
}

// Brings the pair back to a rigid motion: a unit real part and a dual part perpendicular to it. A
// real part of length zero leaves the pair unchanged.
void V3D_DualQuatNormalize(V3DDUALQUAT* dq) {
    if (!dq)
        return;
    Q r = Load(&dq->real), d = Load(&dq->dual);
    const double l = std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z + r.w * r.w);
    if (l == 0)
        return;
    r = {r.x / l, r.y / l, r.z / l, r.w / l};
    d = {d.x / l, d.y / l, d.z / l, d.w / l};
    // The projection is valid only because r was already scaled to unit length. Real (0, 0, 0, 2)
    // with dual (1, 0, 0, 0.5) scales to (0, 0, 0, 1) and (0.5, 0, 0, 0.25); k is 0.25, and
    // removing it leaves (0.5, 0, 0, 0), a translation of (1, 0, 0).
    const double k = d.x * r.x + d.y * r.y + d.z * r.z + d.w * r.w;
    d = {d.x - k * r.x, d.y - k * r.y, d.z - k * r.z, d.w - k * r.w};
    Store(r, &dq->real);
    Store(d, &dq->dual);
}
