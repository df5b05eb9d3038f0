// What the terrain's source files share: constants, the patch descent and the little-endian file helpers.
#pragma once

#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

#include "environment/v3d_displacement.h"
#include "environment/v3d_terrain.h"

struct VFFILE;
struct V3DLIST;

constexpr float kDefaultAmbient = 50.0f / 255.0f;
// The stamp of a patch that was never tessellated, never a caller's.
constexpr int32_t kNoStamp = INT32_MIN;

inline int PatchOrigin(const V3DPATCHNODE* node) {
    return node->flags & V3D_PATCH_ORIGIN;
}
inline bool HasChildren(const V3DPATCHNODE* node) {
    return node->children[0] != nullptr;
}
// The base or displaced height at grid point (row, column), -2 to 18 each.
inline float GridAt(const float* grid, int row, int column) {
    return grid[(row + 2) * V3D_PATCH_GRID + column + 2];
}

// The cell rule of V3D_InterpolateCell, inline for the height query's fast path.
inline float InterpolateCellInline(float a, float b, float c, float d, float fx, float fy, bool odd) {
    const double A = a, B = b, C = c, D = d, x = fx, y = fy;
    double h;
    if (odd)
        h = fx + fy < 1.0f ? A + (B - A) * x + (D - A) * y : C + (D - C) * (1.0 - x) + (B - C) * (1.0 - y);
    else
        h = fx > fy ? A + (B - A) * x + (C - B) * y : A + (C - D) * x + (D - A) * y;
    return float(h);
}

// Moves whenever patch nodes may have been freed or a collapse moved the level-of-detail marks: the height query's
// leaf cache then forgets every node it kept.
extern uint64_t g_patchTreeGeneration;
inline uint64_t PatchTreeGeneration() {
    return g_patchTreeGeneration;
}
inline void AdvancePatchTreeGeneration() {
    ++g_patchTreeGeneration;
}
// Frees the terrain's leaf cache (nothing without one).
void FreeLeafCache(V3DTERRAIN* terrain);

// Invalidates the patches of the terrain's whole square (nothing without a tree).
void InvalidateWholeTerrain(V3DTERRAIN* terrain);

// ---- Little-endian file fields --------------------------------------------------------------------------------------
inline int32_t ReadLe32(const uint8_t* p) {
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}
inline void WriteLe32(uint8_t* p, int32_t value) {
    auto v = uint32_t(value);
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}
inline float ReadLeFloat(const uint8_t* p) {
    int32_t bits = ReadLe32(p);
    float value;
    memcpy(&value, &bits, sizeof value);
    return value;
}
inline void WriteLeFloat(uint8_t* p, float value) {
    int32_t bits;
    memcpy(&bits, &value, sizeof bits);
    WriteLe32(p, bits);
}
inline double ReadLeDouble(const uint8_t* p) {
    uint64_t bits = uint32_t(ReadLe32(p)) | uint64_t(uint32_t(ReadLe32(p + 4))) << 32;
    double value;
    memcpy(&value, &bits, sizeof value);
    return value;
}
inline void WriteLeDouble(uint8_t* p, double value) {
    uint64_t bits;
    memcpy(&bits, &value, sizeof bits);
    WriteLe32(p, int32_t(uint32_t(bits)));
    WriteLe32(p + 4, int32_t(uint32_t(bits >> 32)));
}

// The bytes left in a file from its current position (0 when unknown).
long FileBytesLeft(VFFILE* file);
// The whole rest of a file, or false when it cannot be read.
bool ReadRest(VFFILE* file, std::vector<uint8_t>* bytes);
void PutLe32(std::vector<uint8_t>* out, int32_t value);

// Truncation toward zero of a value that may come from a file: NaN gives 0 and the result stays one step inside
// the int32 range, so that adding or subtracting 1 cannot overflow.
inline int32_t Trunc32(double v) {
    if (!(v == v))
        return 0;
    if (v >= double(INT32_MAX - 1))
        return INT32_MAX - 1;
    if (v <= double(INT32_MIN + 1))
        return INT32_MIN + 1;
    return int32_t(v);
}

// Trunc32 of a whole number: the same clamp one step inside the int32 range, without the trip through double.
inline int32_t Clamp32(int64_t v) {
    return v >= INT32_MAX - 1 ? INT32_MAX - 1 : v <= INT32_MIN + 1 ? INT32_MIN + 1 : int32_t(v);
}

// The ray (origin, direction) against a triangle in the precision T, with the given parallel band around det 0:
// 1 with t (possibly negative), u and v when the ray's line meets it.
template <class T>
int RayTriangleIn(const T* t0, const T* t1, const T* t2, const T* origin, const float* direction, T band, T* t, T* u,
                  T* v) {
    const T d[3] = {direction[0], direction[1], direction[2]};
    T e1[3], e2[3], s[3];
    for (int i = 0; i < 3; ++i) {
        e1[i] = t1[i] - t0[i];
        e2[i] = t2[i] - t0[i];
        s[i] = origin[i] - t0[i];
    }
    const T p[3] = {d[1] * e2[2] - d[2] * e2[1], d[2] * e2[0] - d[0] * e2[2], d[0] * e2[1] - d[1] * e2[0]};
    T det = e1[0] * p[0] + e1[1] * p[1] + e1[2] * p[2];
    if (det > -band && det < band)
        return 0;
    T inv = T(1) / det;
    T uu = (s[0] * p[0] + s[1] * p[1] + s[2] * p[2]) * inv;
    if (uu < T(0) || uu > T(1))
        return 0;
    const T q[3] = {s[1] * e1[2] - s[2] * e1[1], s[2] * e1[0] - s[0] * e1[2], s[0] * e1[1] - s[1] * e1[0]};
    T vv = (d[0] * q[0] + d[1] * q[1] + d[2] * q[2]) * inv;
    if (vv < T(0) || uu + vv > T(1))
        return 0;
    *t = (e2[0] * q[0] + e2[1] * q[1] + e2[2] * q[2]) * inv;
    *u = uu;
    *v = vv;
    return 1;
}

// A box tree over a list whose records each begin with their V3DBOXRECORD (water bodies, shadow volumes), chained
// in list order; null for an empty list.
V3DBOXNODE* BuildListBoxTree(V3DLIST* list);
// The unit normal of a triangle from two of its edges (e1 x e2).
void EdgeNormal(const float* e1, const float* e2, float* normal);

// Drops the terrain's feature tree (the next query builds it again).
void DropFeatureTree(V3DTERRAIN* terrain);
