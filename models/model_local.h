// What the model sources share: the bounded byte cursor the readers parse with, aligned blocks and helpers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/alloc.h"
#include "core/file_layer.h"
#include "models/byte_cursor.h"
#include "models/v3d_model.h"
#include "platform/os/byte_order.h"
#include "render/material.h"

struct V3DCAMERA;

namespace v3dmodel {

// 12 floats of rows 0 to 2; the last row becomes 0 0 0 1.
void ReadMatrix3x4(ByteCursor& in, V3DMATRIX* m);

// A block of `bytes` aligned to 32, keeping the raw block for freeing. Zeroed. Null when out of memory.
void* AlignedAlloc(size_t bytes, void** block);

// Copies at most 31 characters of the name into the 32-byte field.
void CopyName32(char* out, const char* name);
// The name without one leading '*'.
inline const char* SkipStar(const char* name) {
    return name[0] == '*' ? name + 1 : name;
}

// Block parsers over a cursor (the file-handle forms of the header wrap them). The skin reader's failure
// becomes load status 5; the hit-volume reader's failure leaves the model without hit volumes.
V3DSKIN* ParseSkin(ByteCursor& in, V3DMODEL* model);
V3DHITVOLUMES* ParseHitVolumes(ByteCursor& in, V3DMODEL* model);

// Runs a block parser over the rest of an open file, leaving the file right after the block; null on failure.
template <typename T>
T* ParseRestOfFile(VFFILE* file, V3DMODEL* model, T* (*parse)(ByteCursor&, V3DMODEL*)) {
    if (!file || !model)
        return nullptr;
    const long start = VF_Tell(file);
    uint8_t* data;
    size_t size;
    if (start < 0 || !ReadWholeFile(file, &data, &size))
        return nullptr;
    ByteCursor in{data, size, 0, false};
    T* result = parse(in, model);
    VF_Seek(file, start + long(in.pos), 0);
    V3D_Free(data);
    return result;
}

// Property block walkers (bounded by the block size).
bool PropertiesValid(const char* block, int32_t size);
const char* FindProperty(const char* block, int32_t size, const char* key);

// Frees a node's face groups.
void FreeFaceGroups(V3DFACEGROUPS* groups);

// The model draw's calls into the node renderer (nothing while its hooks are not installed) and the render states
// set before and after a model's nodes are drawn.
void DrawNodeThroughHook(V3DNODE* node, const float* world, const float* invWorld, const V3DCAMERA* camera,
                         const float* cullMatrix);
void BeginDrawStates(int keepStates);
void FinishModelDraw(V3DMODEL* model, const V3DCAMERA* camera, bool forgetPixelShader);

// The node's combined matrix = world x base x the node's inverse base, so that it follows that frame.
void AlignNodeToFrame(const V3DMATRIX& world, const V3DMATRIX& base, V3DNODE* target);
// The three unit axes (each optional) of a node with that world matrix and inverse base matrix.
void NodeAxes(const float* world, const float* inverseBase, float* axisX, float* axisY, float* axisZ);

// One blur pass of the shadow mask image: each pixel the integer mean of itself and the three pixels of the rows
// above and below that lie inside the image (not its left and right neighbours).
void BlurMaskImage(const uint8_t* in, uint8_t* out, int width, int height);

// The material in effect of a library material (the one its first field points to).
inline V3DMATERIAL* MaterialInEffect(V3DMATERIAL* m) {
    return m && m->active ? m->active : m;
}

// Boxes of six floats (minimum x, y, z, maximum x, y, z): empty (+big / -big), and grown to hold a point.
inline void EmptyBox(float* box) {
    for (int i = 0; i < 3; ++i) {
        box[i] = V3D_BIG;
        box[3 + i] = -V3D_BIG;
    }
}
inline void GrowBox(float* box, const float* p) {
    for (int i = 0; i < 3; ++i) {
        if (p[i] < box[i])
            box[i] = p[i];
        if (p[i] > box[3 + i])
            box[3 + i] = p[i];
    }
}

// Matrix/vector helpers over the 3x4 rows.
inline void TransformPoint(const float* m, const float* p, float* out) {
    const float x = p[0], y = p[1], z = p[2];
    out[0] = m[0] * x + m[1] * y + m[2] * z + m[3];
    out[1] = m[4] * x + m[5] * y + m[6] * z + m[7];
    out[2] = m[8] * x + m[9] * y + m[10] * z + m[11];
}
inline void TransformDir(const float* m, const float* p, float* out) {
    const float x = p[0], y = p[1], z = p[2];
    out[0] = m[0] * x + m[1] * y + m[2] * z;
    out[1] = m[4] * x + m[5] * y + m[6] * z;
    out[2] = m[8] * x + m[9] * y + m[10] * z;
}
inline float Dot(const float* a, const float* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// The texture coordinates at a ray's hit on triangle tri (indices into vertices) from V3D_RayTriangle's u and v:
// the hit point is a + u (c - a) + v (b - a), so u weights the third corner and v the second.
inline void HitTexCoords(const V3DVERTEX* vertices, const uint16_t* tri, float u, float v, float* uv) {
    const V3DVERTEX &a = vertices[tri[0]], &b = vertices[tri[1]], &c = vertices[tri[2]];
    const float w = 1.0f - u - v;
    uv[0] = w * a.u + u * c.u + v * b.u;
    uv[1] = w * a.v + u * c.v + v * b.v;
}

// A ray taken into many nodes' spaces, as TransformPoint and TransformDir take its point and direction (the same
// sums in the same order, so the same bits). On SSE2 the ray's coordinates are spread over the lanes once and both
// come from the matrix's columns at once. The ray must outlive this.
class NodeRay {
public:
    NodeRay(const float* origin, const float* direction) : origin_(origin), direction_(direction) {
#if defined(__SSE2__)
        for (int a = 0; a < 3; ++a) {
            originLanes_[a] = _mm_set1_ps(origin[a]);
            directionLanes_[a] = _mm_set1_ps(direction[a]);
        }
#endif
    }
    // o and d hold four floats each (the fourth is scratch).
    void Into(const float* m, float* o, float* d) const {
#if defined(__SSE2__)
        __m128 c0 = _mm_loadu_ps(m), c1 = _mm_loadu_ps(m + 4), c2 = _mm_loadu_ps(m + 8), c3 = _mm_setzero_ps();
        _MM_TRANSPOSE4_PS(c0, c1, c2, c3);
        const __m128* p = originLanes_;
        const __m128* v = directionLanes_;
        const __m128 point =
            _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(c0, p[0]), _mm_mul_ps(c1, p[1])), _mm_mul_ps(c2, p[2])), c3);
        const __m128 direction =
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(c0, v[0]), _mm_mul_ps(c1, v[1])), _mm_mul_ps(c2, v[2]));
        _mm_storeu_ps(o, point);
        _mm_storeu_ps(d, direction);
#else
        TransformPoint(m, origin_, o);
        TransformDir(m, direction_, d);
#endif
    }

private:
    [[maybe_unused]] const float* origin_;
    [[maybe_unused]] const float* direction_;
#if defined(__SSE2__)
    __m128 originLanes_[3], directionLanes_[3];
#endif
};

}  // namespace v3dmodel
