// Quaternion template members and the axis-angle, Euler and matrix conversions of the game's maths.
#include "math/quaternion.h"

#include <cmath>

#include "math/text_form.h"

namespace velmora::math {

namespace {

constexpr float kPiF = 3.1415927f;
constexpr float kDegToRad = 0.017453292f;
// Serves both as the tolerance on matrix element sums and differences and as the limit below which
// an axis component counts as zero in AxisAngleFromMatrix.
constexpr float kAxisEps = 0.01f;
// Smallest 1 + trace converted through w (rotations within about 1.8 degrees of a half turn use the
// largest diagonal element instead).
constexpr double kMinTrace = 1e-3;

const TVector3<float> kAxisX = TVector3<float>::kUnitX;
const TVector3<float> kAxisY = TVector3<float>::kUnitY;
const TVector3<float> kAxisZ = TVector3<float>::kUnitZ;

}  // namespace

// Compares the sum of the four absolute differences, with the limit itself included. q and -q
// count as different here although they are the same rotation.
template <typename T>
bool TQuaternion<T>::ApproxEqual(const TQuaternion& q, T tolerance) const {
    return std::fabs(x - q.x) + std::fabs(y - q.y) + std::fabs(z - q.z) + std::fabs(w - q.w) <= tolerance;
}

template <typename T>
void TQuaternion<T>::Slerp(const TQuaternion& q0, const TQuaternion& q1, T t, TQuaternion& out) {
    // Nearly equal inputs yield q0 whatever t is, so the result can differ from q1 by up to 0.01
    // in summed components even at t = 1.
    if (q0.ApproxEqual(q1, T(0.01))) {
        out = q0;
        return;
    }
    // For unit inputs this is the cosine of half the angle between the two rotations. The inputs
    // are not normalised here.
    double c = q0.Dot(q1);
    TQuaternion target = q1;
    if (c < 0) {
        // Shortest arc: interpolate towards -q1, which is the same rotation.
        c = -c;
        target = -q1;
    }
    double k0 = 1.0 - t, k1 = t;
    // Plain linear weights stay in use when the arc is tiny, where sa would be a near-zero
    // divisor. The early exit above does not catch q1 close to -q0, which arrives here with c near
    // 1. A c rounded slightly above 1 also stays linear and so does not reach acos. For a = 60
    // degrees and t = 0.5, both weights are sin 30 / sin 60, about 0.577.
    if (1.0 - c > 0.00001) {
        const double a = std::acos(c);
        const double sa = std::sin(a);
        k0 = std::sin((1.0 - t) * a) / sa;
        k1 = std::sin(t * a) / sa;
    }
    // Computed into locals first so that out may alias q0 or q1.
    const TQuaternion r(static_cast<T>(k0 * q0.x + k1 * target.x), static_cast<T>(k0 * q0.y + k1 * target.y),
                        static_cast<T>(k0 * q0.z + k1 * target.z), static_cast<T>(k0 * q0.w + k1 * target.w));
    out = r;
}

// The axis must already be unit length, as it is not normalised here. A quarter turn about z gives
// w = cos 45 = 0.7071 and z = 0.7071.
template <typename T>
void TQuaternion<T>::FromAxisAngle(const AxisAngle& aa) {
    const double h = static_cast<double>(aa.angle) * 0.5;
    const double s = std::sin(h);
    w = static_cast<T>(std::cos(h));
    x = static_cast<T>(aa.x * s);
    y = static_cast<T>(aa.y * s);
    z = static_cast<T>(aa.z * s);
}

template <typename T>
void TQuaternion<T>::ToAxisAngle(AxisAngle& out) const {
    // Needs w within [-1, 1], the domain of acos. The angle comes out between 0 and two pi.
    out.angle = static_cast<float>(2.0 * std::acos(static_cast<double>(w)));
    const double s = std::sqrt(1.0 - static_cast<double>(w) * w);
    double ax = x, ay = y, az = z;
    // For a unit quaternion s is the sine of the half angle. When it is tiny the division is
    // skipped, and the length normalisation below still brings the small x, y and z to a unit
    // axis.
    if (!(s < 0.001)) {
        ax /= s;
        ay /= s;
        az /= s;
    }
    const double len = std::sqrt(ax * ax + ay * ay + az * az);
    if (len == 0.0) {
        // No direction to keep (a zero rotation): report the x axis rather than dividing 0 by 0.
        out.x = 1;
        out.y = 0;
        out.z = 0;
        return;
    }
    const double inv = 1.0 / len;
    out.x = static_cast<float>(ax * inv);
    out.y = static_cast<float>(ay * inv);
    out.z = static_cast<float>(az * inv);
}

// Expects a pure rotation and inverts ToMatrix. Its sign convention is the transpose of the one in
// MatrixFromAxisAngle: the same axis and angle sent through FromAxisAngle and ToMatrix give the
// transposed matrix.
template <typename T>
void TQuaternion<T>::FromMatrix(const TMatrix3x3<T>& mat) {
    const double m00 = mat.m[0].x, m01 = mat.m[0].y, m02 = mat.m[0].z;
    const double m10 = mat.m[1].x, m11 = mat.m[1].y, m12 = mat.m[1].z;
    const double m20 = mat.m[2].x, m21 = mat.m[2].y, m22 = mat.m[2].z;
    const double t = m00 + m11 + m22 + 1.0;
    double qx, qy, qz, qw;
    // t = 4 w^2. Near a half turn t is only a rounding residue and dividing by its root would give the
    // identity; below kMinTrace the diagonal branches, well conditioned there, take over.
    if (t > kMinTrace) {
        // S is 2w, so r equals 1 / (4w), and each difference such as m01 - m10 equals 4wz. With
        // m01 = 1, m10 = -1 and m22 = 1, t is 2, S is 1.414 and both qw and qz come out as 0.7071.
        const double S = std::sqrt(t);
        const double r = 0.5 / S;
        qw = S / 2;
        qx = (m12 - m21) * r;
        qy = (m20 - m02) * r;
        qz = (m01 - m10) * r;
    } else if (m00 > m11 && m00 > m22) {
        // S is four times the largest vector component. With w near zero that component is at
        // least about 0.577, so the divisor stays well away from zero. For the diagonal (1, -1,
        // -1), S is 4 and qx is 1.
        const double S = 2 * std::sqrt(1 + m00 - m11 - m22);
        qx = S / 4;
        qy = (m01 + m10) / S;
        qz = (m02 + m20) / S;
        qw = (m12 - m21) / S;
    } else if (m11 > m22) {
        const double S = 2 * std::sqrt(1 + m11 - m00 - m22);
        qx = (m01 + m10) / S;
        qy = S / 4;
        qz = (m12 + m21) / S;
        qw = (m20 - m02) / S;
    } else {
        const double S = 2 * std::sqrt(1 + m22 - m00 - m11);
        qx = (m02 + m20) / S;
        qy = (m12 + m21) / S;
        qz = S / 4;
        qw = (m01 - m10) / S;
    }
    x = static_cast<T>(qx);
    y = static_cast<T>(qy);
    z = static_cast<T>(qz);
    w = static_cast<T>(qw);
}

template <typename T>
void TQuaternion<T>::ToMatrix(TMatrix3x3<T>& out) const {
    const double qx = x, qy = y, qz = z, qw = w;
    // Dividing by the squared length makes the result a pure rotation even for a quaternion that
    // is not unit length, though it must not be all zero. For (0, 0, 1, 1), s is 1, giving m00 =
    // 0, m01 = 1 and m10 = -1.
    const double s = 2.0 / (qx * qx + qy * qy + qz * qz + qw * qw);
    out.Set(static_cast<T>(1 - s * (qy * qy + qz * qz)), static_cast<T>(s * (qx * qy + qw * qz)),
            static_cast<T>(s * (qx * qz - qw * qy)),  //
            static_cast<T>(s * (qx * qy - qw * qz)), static_cast<T>(1 - s * (qx * qx + qz * qz)),
            static_cast<T>(s * (qy * qz + qw * qx)),  //
            static_cast<T>(s * (qx * qz + qw * qy)), static_cast<T>(s * (qy * qz - qw * qx)),
            static_cast<T>(1 - s * (qx * qx + qy * qy)));
}

template <typename T>
std::string TQuaternion<T>::ToString() const {
    return TupleText<T>("velmora::math::TQuaternion", {x, y, z, w});
}

// Members defined in this file exist for float only; using them with another type needs a further
// instantiation here.
template class TQuaternion<float>;

TQuaternion<float> QuaternionFromAxisAngle(const AxisAngle& aa) {
    TQuaternion<float> q;
    q.FromAxisAngle(aa);
    return q;
}

TQuaternion<float> QuaternionFromMatrix(const TMatrix3x3<float>& m) {
    TQuaternion<float> q;
    q.FromMatrix(m);
    return q;
}

// Reads the same sign convention that MatrixFromAxisAngle writes, so the differences below are
// reversed compared with FromMatrix.
void AxisAngleFromMatrix(const TMatrix3x3<float>& mat, AxisAngle& out) {
    const double m00 = mat.m[0].x, m01 = mat.m[0].y, m02 = mat.m[0].z;
    const double m10 = mat.m[1].x, m11 = mat.m[1].y, m12 = mat.m[1].z;
    const double m20 = mat.m[2].x, m21 = mat.m[2].y, m22 = mat.m[2].z;
    // Each difference is twice the sine of the angle times an axis component. If all are tiny the
    // angle is near zero or a half turn, and they are too weak to give the axis.
    if (std::fabs(m01 - m10) < kAxisEps && std::fabs(m02 - m20) < kAxisEps && std::fabs(m12 - m21) < kAxisEps) {
        if (std::fabs(m01 + m10) < kAxisEps && std::fabs(m02 + m20) < kAxisEps && std::fabs(m12 + m21) < kAxisEps &&
            (m00 + m11 + m22 + 1) - 4 < kAxisEps) {
            // A zero rotation: any axis will do; the x axis with angle 0 keeps the record a valid rotation.
            out = AxisAngle(1, 0, 0, 0);
            return;
        }
        // A half turn: the symmetric matrix is 2 n n^T - I, so the diagonal gives |n| per axis.
        auto half = [](double d) { return d > 0 ? std::sqrt(d) : 0.0; };
        // The clamp in half absorbs diagonals rounded slightly below -1. For a half turn about
        // (0.6, 0.8, 0), m00 is -0.28 and x = sqrt(0.36) = 0.6.
        double x = half((m00 + 1) / 2), y = half((m11 + 1) / 2), z = half((m22 + 1) / 2);
        const bool xz = std::fabs(x) < kAxisEps, yz = std::fabs(y) < kAxisEps, zz = std::fabs(z) < kAxisEps;
        // The square roots lost the signs. Only relative signs matter, since n and -n describe the
        // same half turn, so with one component near zero the product of the other two, read from
        // its matrix element, decides whether to flip one.
        if (xz && !yz && !zz) {
            if (!(m12 > 0))
                y = -y;
        }
        if (yz && !zz) {
            if (!(m02 > 0))
                x = -x;
        }
        if (zz) {
            if (!(m01 > 0))
                x = -x;
        }
        if (!xz && !yz && !zz) {
            // No component near zero: keep x positive and take the signs of y and z from
            // m01 = 2xy and m02 = 2xz, so the axis reproduces the matrix.
            if (m01 < 0)
                y = -y;
            if (m02 < 0)
                z = -z;
        }
        out = AxisAngle(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z), kPiF);
        return;
    }
    // The vector is the axis times twice the sine, so its length s is the divisor. At least one
    // difference reached kAxisEps, which keeps s at 0.01 or more. The angle follows from the
    // trace, 1 + 2 cos(angle), and lies between 0 and pi.
    const double ax = m21 - m12, ay = m02 - m20, az = m10 - m01;
    const double s = std::sqrt(ax * ax + ay * ay + az * az);
    out = AxisAngle(static_cast<float>(ax / s), static_cast<float>(ay / s), static_cast<float>(az / s),
                    static_cast<float>(std::acos((m00 + m11 + m22 - 1) * 0.5)));
}

void MatrixFromAxisAngle(const AxisAngle& aa, TMatrix3x3<float>& out) {
    const double c = std::cos(static_cast<double>(aa.angle));
    const double s = std::sin(static_cast<double>(aa.angle));
    const float cf = static_cast<float>(c), sf = static_cast<float>(s);
    const TVector3<float> axis(aa.x, aa.y, aa.z);
    // Exact matches with a positive coordinate axis get exact zeros and ones, in the same layout
    // as RotateX, RotateY and RotateZ. A negated axis takes the general path.
    if (axis == kAxisZ) {
        out.Set(cf, -sf, 0, sf, cf, 0, 0, 0, 1);
        return;
    }
    if (axis == kAxisY) {
        out.Set(cf, 0, sf, 0, 1, 0, -sf, 0, cf);
        return;
    }
    if (axis == kAxisX) {
        out.Set(1, 0, 0, 0, cf, -sf, 0, sf, cf);
        return;
    }
    double x = aa.x, y = aa.y, z = aa.z;
    // The axis may have any non-zero length; only its direction counts, and the angle is not
    // scaled by it.
    const double len = std::sqrt(x * x + y * y + z * z);
    if (len == 0.0) {
        // No axis to turn about.
        out.Identity();
        return;
    }
    x /= len;
    y /= len;
    z /= len;
    const double C = 1 - c;
    // Rodrigues' formula with C = 1 - cos. For axis (0.6, 0.8, 0) and a quarter turn, row 0 is
    // (0.36, 0.48, 0.8), which has length 1.
    out.Set(static_cast<float>(x * x + (1 - x * x) * c), static_cast<float>(x * y * C - z * s),
            static_cast<float>(x * z * C + y * s),  //
            static_cast<float>(x * y * C + z * s), static_cast<float>(y * y + (1 - y * y) * c),
            static_cast<float>(y * z * C - x * s),  //
            static_cast<float>(x * z * C - y * s), static_cast<float>(y * z * C + x * s),
            static_cast<float>(z * z + (1 - z * z) * c));
}

TMatrix3x3<float> MatrixFromAxisAngle(const AxisAngle& aa) {
    TMatrix3x3<float> m(0, 0, 0, 0, 0, 0, 0, 0, 0);
    MatrixFromAxisAngle(aa, m);
    return m;
}

// Takes degrees: angles[0] turns about y, angles[1] about z and angles[2] about x. The sums below
// are the quaternion product y * z * x of the three half-angle rotations. Input (90, 0, 0) gives
// the y axis and an angle of pi / 2.
void AxisAngleFromEuler(const float angles[3], TVector3<float>& axis, float& angle) {
    double c[3], s[3];
    for (int i = 0; i < 3; ++i) {
        const double h = static_cast<double>(angles[i] * kDegToRad) * 0.5;
        c[i] = std::cos(h);
        s[i] = std::sin(h);
    }
    double x = c[0] * c[1] * s[2] + s[0] * s[1] * c[2];
    double y = s[0] * c[1] * c[2] + c[0] * s[1] * s[2];
    double z = c[0] * s[1] * c[2] - s[0] * c[1] * s[2];
    angle = static_cast<float>(2 * std::acos(c[0] * c[1] * c[2] - s[0] * s[1] * s[2]));
    const double n = x * x + y * y + z * z;
    // n is the squared sine of the half angle, so this limit is met within about 3.6 degrees of no
    // rotation or of a full turn. The axis then defaults to x while angle keeps the value computed
    // above.
    if (n < 0.001) {
        axis = TVector3<float>(1, 0, 0);
        return;
    }
    const double len = std::sqrt(n);
    axis = TVector3<float>(static_cast<float>(x / len), static_cast<float>(y / len), static_cast<float>(z / len));
}

// Multiplying by this on the right swaps columns 0 and 1; on the left it swaps rows 0 and 1, as
// SwapRows01 does. Its determinant is -1, so it is a mirror and not valid input for FromMatrix.
TMatrix3x3<float> SwapXYMatrix() {
    return TMatrix3x3<float>(0, 1, 0, 1, 0, 0, 0, 0, 1);
}

TMatrix3x3<float> SwapRows01(const TMatrix3x3<float>& m) {
    TMatrix3x3<float> r = m;
    r.m[0] = m.m[1];
    r.m[1] = m.m[0];
    return r;
}

// The rows are stored as given, without normalising, so they must already be orthonormal if the
// result is to be used as a rotation.
TMatrix3x3<float> MatrixFromRows(const TVector3<float>& r0, const TVector3<float>& r1, const TVector3<float>& r2) {
    TMatrix3x3<float> r;
    r.Set(r0, r1, r2);
    return r;
}

}  // namespace velmora::math
