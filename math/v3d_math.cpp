// The engine's maths start-up (sine table, entry points) and its vector length and normalisation helpers.
#include "math/v3d_math.h"

#include <atomic>
#include <cmath>

#include "math/fast_sqrt.h"

// Holds the shared maths state and the helpers that measure and normalise vectors. The entry
// points are bound from the start, but the sine table stays zero until the first V3D_MathInit, so
// its readers must come after that call. The vector helpers touch neither and work before
// start-up. Some take the quick V3D_FastSqrt or V3D_FastRSqrt route, while the double versions and
// the exact float ones use std::sqrt.
const V3DMATRIX V3D_IdentityMatrix = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};

float V3D_SinTable[V3D_SIN_TABLE_SIZE];

V3DMATHENTRIES V3D_MathEntries = {V3D_TransformVec2Array,   V3D_TransformDirArray, V3D_TransformVec4Array,
                                  V3D_TransformPointArray4, V3D_MatInverseAffine,  V3D_MatMultiplyAffine};

namespace {
// The atomic keeps only the count consistent. A second thread could see a count of 2 and return
// while the first is still filling the table, so start-up belongs on one thread.
std::atomic<int> g_mathInitCount{0};
}  // namespace

int V3D_MathInit() {
    // Done on every call, before the count is looked at, so a repeated start-up also puts back an
    // entry that was replaced in between.
    V3D_MathEntries = {V3D_TransformVec2Array,   V3D_TransformDirArray, V3D_TransformVec4Array,
                       V3D_TransformPointArray4, V3D_MatInverseAffine,  V3D_MatMultiplyAffine};
    const int count = ++g_mathInitCount;
    if (count == 1) {
        for (int i = 0; i < V3D_SIN_TABLE_SIZE; ++i) {
            // The angle is rounded to single precision before the sine, as every angle user does.
            const float angle = static_cast<float>(i) * V3D_TENTHS_TO_RAD;
            V3D_SinTable[i] = static_cast<float>(std::sin(static_cast<double>(angle)));
        }
    }
    // The first call returns 0 and the second 2; 1 is never returned.
    return count > 1 ? count : 0;
}

int V3D_MathTablesInit() {
    return V3D_MathInit();
}

// Once the count is back at 0, the next V3D_MathInit counts as a first call and fills the table
// again with the same values.
void V3D_MathShutdown() {
    --g_mathInitCount;
}

int V3D_MathInitCount() {
    return g_mathInitCount.load();
}

// ---- Lengths ----

float V3D_Vec3Length(const V3DVECTOR3* v) {
    if (!v)
        return 0;
    const double s =
        static_cast<double>(v->x) * v->x + static_cast<double>(v->y) * v->y + static_cast<double>(v->z) * v->z;
    return V3D_FastSqrt(static_cast<float>(s));
}

float V3D_Vec4Length(const float* v) {
    if (!v)
        return 0;
    double s = 0;
    for (int i = 0; i < 4; ++i)
        s += static_cast<double>(v[i]) * v[i];
    return V3D_FastSqrt(static_cast<float>(s));
}

namespace {

double SumSquares(const double* v, int n) {
    double s = 0;
    for (int i = 0; i < n; ++i)
        s += v[i] * v[i];
    return s;
}

// Each factor is widened before the product: the square of 1e30f would overflow in single
// precision and that of 1e-30f would vanish to 0.
double SumSquares(const float* v, int n) {
    double s = 0;
    for (int i = 0; i < n; ++i)
        s += static_cast<double>(v[i]) * v[i];
    return s;
}

void ScaleD(double* v, int n) {
    if (!v)
        return;
    // One root and one division serve all components. For a zero vector inv is infinite and 0 *
    // inf gives NaN.
    const double inv = 1.0 / std::sqrt(SumSquares(v, n));
    for (int i = 0; i < n; ++i)
        v[i] *= inv;
}

void FastScale(float* v, int n) {
    if (!v)
        return;
    const float r = V3D_FastRSqrt(static_cast<float>(SumSquares(v, n)));
    for (int i = 0; i < n; ++i)
        v[i] *= r;
}

}  // namespace

double V3D_Vec2dLength(const double* v) {
    return v ? std::sqrt(SumSquares(v, 2)) : 0;
}

double V3D_Vec3dLength(const double* v) {
    return v ? std::sqrt(SumSquares(v, 3)) : 0;
}

double V3D_Vec4dLength(const double* v) {
    return v ? std::sqrt(SumSquares(v, 4)) : 0;
}

void V3D_Vec2Normalize(float* v) {
    FastScale(v, 2);
}

void V3D_Vec4Normalize(float* v) {
    FastScale(v, 4);
}

void V3D_Vec4NormalizeExact(float* v) {
    if (!v)
        return;
    const double l = std::sqrt(SumSquares(v, 4));
    if (l == 0)
        return;
    const double inv = 1.0 / l;
    for (int i = 0; i < 4; ++i)
        v[i] = static_cast<float>(v[i] * inv);
}

float V3D_Vec3Normalize(V3DVECTOR3* v) {
    if (!v)
        return 0;
    const double l = std::sqrt(static_cast<double>(v->x) * v->x + static_cast<double>(v->y) * v->y +
                               static_cast<double>(v->z) * v->z);
    if (l == 0)
        return 0;
    // Dividing by the double length rounds each component once on storing. (0, 3, 4) becomes (0,
    // 0.6, 0.8) and 5 is returned.
    v->x = static_cast<float>(v->x / l);
    v->y = static_cast<float>(v->y / l);
    v->z = static_cast<float>(v->z / l);
    return static_cast<float>(l);
}

void V3D_Vec2dNormalize(double* v) {
    ScaleD(v, 2);
}

void V3D_Vec3dNormalize(double* v) {
    ScaleD(v, 3);
}

void V3D_Vec4dNormalize(double* v) {
    ScaleD(v, 4);
}

// ---- Small helpers ----

float V3D_Vec2Cross(const float* a, const float* b) {
    if (!a || !b)
        return 0;
    // The sign is opposite to the usual x-y cross product: a = (1, 0) and b = (0, 1) give 0*0 -
    // 1*1 = -1.
    return static_cast<float>(static_cast<double>(a[1]) * b[0] - static_cast<double>(a[0]) * b[1]);
}

void V3D_TriangleNormal(const V3DVECTOR3* p0, const V3DVECTOR3* p1, const V3DVECTOR3* p2, V3DVECTOR3* out) {
    if (!p0 || !p1 || !p2 || !out)
        return;
    // The edges run on from each other, p0 to p1 and then p1 to p2. For (0,0,0), (1,0,0), (0,1,0)
    // they are (1,0,0) and (-1,1,0), and the result is (0, 0, 1), with a length of twice the
    // triangle's area. All points are read before out is written, so out may be one of them.
    const float ax = p1->x - p0->x, ay = p1->y - p0->y, az = p1->z - p0->z;
    const float bx = p2->x - p1->x, by = p2->y - p1->y, bz = p2->z - p1->z;
    const V3DVECTOR3 r = {static_cast<float>(static_cast<double>(ay) * bz - static_cast<double>(az) * by),
                          static_cast<float>(static_cast<double>(az) * bx - static_cast<double>(ax) * bz),
                          static_cast<float>(static_cast<double>(ax) * by - static_cast<double>(ay) * bx)};
    *out = r;
}

void V3D_Vec3NegateYZ(V3DVECTOR3* v) {
    if (!v)
        return;
    v->y = -v->y;
    v->z = -v->z;
}

void V3D_Vec3NegateXZ(V3DVECTOR3* v) {
    if (!v)
        return;
    v->x = -v->x;
    v->z = -v->z;
}

void V3D_Vec3NegateXY(V3DVECTOR3* v) {
    if (!v)
        return;
    v->x = -v->x;
    v->y = -v->y;
}

void V3D_Vec4Add(const float* a, const float* b, float* out) {
    if (!a || !b || !out)
        return;
    // Each element is read before the same element is written, so out may be a or b itself.
    for (int i = 0; i < 4; ++i)
        out[i] = a[i] + b[i];
}
