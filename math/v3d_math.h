// The engine's C-style vector and matrix maths over plain records (V3DVECTOR3, V3DMATRIX), its six
// matrix entry points and its maths start-up (the shared sine table).
//
// Convention: V3DMATRIX holds sixteen floats row-major, element m[r*4 + c]. Points and directions are
// COLUMN vectors multiplied on the right (p' = M p): the translation sits in elements 3, 7 and 11 and
// an affine matrix has the last row (0, 0, 0, 1). This is the transpose of the game templates'
// row-vector convention (matrix.h). Angles are tenths of a degree (3600 to the turn).
//
// Products and sums are formed in double and rounded once when stored. Null records are answered
// with a neutral result (nothing written, 0 returned). Outputs must not overlap inputs unless a
// function says so. Everything here is reentrant except the start-up functions.
#pragma once

struct V3DVECTOR3 {
    float x, y, z;
};

struct V3DMATRIX {
    float m[16];
};

struct V3DQUATERNION {
    float x, y, z, w;
};

// Real part (rotation q) followed by the dual part 1/2 (t, 0) q.
struct V3DDUALQUAT {
    V3DQUATERNION real;
    V3DQUATERNION dual;
};

// Tenths of a degree to radians: pi/1800 rounded to single precision.
constexpr float V3D_TENTHS_TO_RAD = 0.0017453292f;

extern const V3DMATRIX V3D_IdentityMatrix;

// ---- Start-up ----

// Binds the six entry points to the routines below, counts the call and, on the first call only,
// fills V3D_SinTable. Returns the new count when it is above 1, else 0. Main thread, at start-up.
int V3D_MathInit();
// The same start-up under the name the engine base start-up uses; shares the count with V3D_MathInit.
int V3D_MathTablesInit();
// Lowers the start-up count; the table and the entry points stay.
void V3D_MathShutdown();
// The start-up count (0 before the first V3D_MathInit).
int V3D_MathInitCount();

// Entry i = sin of i tenths of a degree (the angle i * V3D_TENTHS_TO_RAD rounded to single precision),
// so entry i + 900 is the cosine of i tenths for i in 0..3599. Filled by V3D_MathInit.
constexpr int V3D_SIN_TABLE_SIZE = 4500;
extern float V3D_SinTable[V3D_SIN_TABLE_SIZE];

// The six matrix entry points. They are constant-initialised to the routines of this file (so an early
// call is safe) and rebound by V3D_MathInit; written only at start-up, read from any thread after.
struct V3DMATHENTRIES {
    void (*TransformVec2Array)(const V3DMATRIX* m, const float* in, float* out, int count);
    void (*TransformDirArray)(const V3DMATRIX* m, const float* in, float* out, int count);
    void (*TransformVec4Array)(const V3DMATRIX* m, const float* in, float* out, int count);
    void (*TransformPointArray4)(const V3DMATRIX* m, const float* in, float* out, int count);
    int (*MatInverseAffine)(const V3DMATRIX* in, V3DMATRIX* out);
    void (*MatMultiplyAffine)(const V3DMATRIX* a, const V3DMATRIX* b, V3DMATRIX* out);
};
extern V3DMATHENTRIES V3D_MathEntries;

// ---- Vector lengths and normalisation ----

// V3D_FastSqrt of the sum of squares (so about 2^-12 relative accuracy, and 7.67e-20 for a zero vector).
float V3D_Vec3Length(const V3DVECTOR3* v);
float V3D_Vec4Length(const float* v);
// Exact lengths in double.
double V3D_Vec2dLength(const double* v);
double V3D_Vec3dLength(const double* v);
double V3D_Vec4dLength(const double* v);
// Multiply by V3D_FastRSqrt of the sum of squares (a zero vector stays zero).
void V3D_Vec2Normalize(float* v);
void V3D_Vec4Normalize(float* v);
// Exact; a zero vector is left unchanged.
void V3D_Vec4NormalizeExact(float* v);
// Exact; returns the former length, 0 (vector unchanged) for a zero vector.
float V3D_Vec3Normalize(V3DVECTOR3* v);
// Multiply by 1/sqrt(sum of squares); a zero vector becomes NaN (callers pass non-zero vectors).
void V3D_Vec2dNormalize(double* v);
void V3D_Vec3dNormalize(double* v);
void V3D_Vec4dNormalize(double* v);

// ---- Small vector helpers ----

// a.y*b.x - a.x*b.y (two floats each).
float V3D_Vec2Cross(const float* a, const float* b);
// (p1 - p0) x (p2 - p1), not normalised; the differences are rounded to single precision first.
void V3D_TriangleNormal(const V3DVECTOR3* p0, const V3DVECTOR3* p1, const V3DVECTOR3* p2, V3DVECTOR3* out);
// Half turns about x, y and z: negate the other two components in place.
void V3D_Vec3NegateYZ(V3DVECTOR3* v);
void V3D_Vec3NegateXZ(V3DVECTOR3* v);
void V3D_Vec3NegateXY(V3DVECTOR3* v);
void V3D_Vec4Add(const float* a, const float* b, float* out);

// ---- Array transforms (call them through V3D_MathEntries); input and output are distinct arrays ----

// 2 floats -> 2 floats by the upper-left 2x2 (no translation).
void V3D_TransformVec2Array(const V3DMATRIX* m, const float* in, float* out, int count);
// 3 floats -> 3 floats by the upper-left 3x3 (no translation).
void V3D_TransformDirArray(const V3DMATRIX* m, const float* in, float* out, int count);
// 3 floats -> 4 floats: M (x, y, z, 1).
void V3D_TransformPointArray4(const V3DMATRIX* m, const float* in, float* out, int count);
// 4 floats -> 4 floats: M (x, y, z, w).
void V3D_TransformVec4Array(const V3DMATRIX* m, const float* in, float* out, int count);

// ---- Builders (each writes all sixteen elements) ----

void V3D_MatTranslation(V3DMATRIX* out, float x, float y, float z);
void V3D_MatScaling(V3DMATRIX* out, float sx, float sy, float sz);
void V3D_MatRotationX(V3DMATRIX* out, float angle);
void V3D_MatRotationY(V3DMATRIX* out, float angle);
void V3D_MatRotationZ(V3DMATRIX* out, float angle);
// Reflection through the plane a x + b y + c z + d = 0 with (a, b, c) of unit length.
void V3D_MatReflect(V3DMATRIX* out, const float* plane);
// Planar shadow from the light (w = 0 direction, 1 point) onto the plane: (plane . light) I - light plane^T.
void V3D_MatShadow(V3DMATRIX* out, const float* light, const float* plane);
void V3D_MatTranspose(V3DMATRIX* out, const V3DMATRIX* in);

// ---- Products and inverses ----

// out = a b (full 4x4). out may be a or b: the product is formed before it is stored.
void V3D_MatMultiply(const V3DMATRIX* a, const V3DMATRIX* b, V3DMATRIX* out);
// out = a b with b's last row taken as (0, 0, 0, 1); all sixteen elements, a's last row carried through.
// out may be a or b.
void V3D_MatMultiplyAffine(const V3DMATRIX* a, const V3DMATRIX* b, V3DMATRIX* out);
// General inverse by cofactors; returns 1, or 0 without writing when |det| < 1e-15.
int V3D_MatInverse(const V3DMATRIX* in, V3DMATRIX* out);
// Affine inverse; a singular 3x3 part is scaled by 1e7 instead of failing, so the result is always
// finite. Returns 1 (0 only for a null record).
int V3D_MatInverseAffine(const V3DMATRIX* in, V3DMATRIX* out);
// Inverse of a rotation with uniform scale (transpose over the squared scale). Returns 1.
int V3D_MatInverseRigidScaled(const V3DMATRIX* in, V3DMATRIX* out);
// Inverse of an affine matrix kept with its translation in elements 12-14 (row-vector layout);
// returns 0 without writing when the 3x3 part is singular by a relative test, else 1.
int V3D_MatInverseAffineLastRow(const V3DMATRIX* in, V3DMATRIX* out);

// ---- In-place updates through the affine product entry point ----

// m = m T(x, y, z)
void V3D_MatTranslate(V3DMATRIX* m, float x, float y, float z);
// m = m S(sx, sy, sz)
void V3D_MatScale(V3DMATRIX* m, float sx, float sy, float sz);
// m = m R(angle)
void V3D_MatRotateX(V3DMATRIX* m, float angle);
void V3D_MatRotateY(V3DMATRIX* m, float angle);
void V3D_MatRotateZ(V3DMATRIX* m, float angle);
