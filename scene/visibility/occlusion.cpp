// The occlusion buffer: the occluder rasteriser (transform, clip, project, facing test, lazy clear), the exact
// fixed-point triangle scan conversion, and the box and rectangle tests over groups of four floats.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/alloc.h"
#include "core/log.h"
#include "math/v3d_numeric.h"
#include "models/v3d_model.h"
#include "render/v3d_texture.h"
#include "scene/visibility/v3d_clip.h"
#include "scene/visibility/v3d_occlusion.h"
#include "scene/visibility/view_local.h"

namespace {

// Scratch of the rasteriser: one mesh part's clip-space vertices, their outcodes, and the buffer coordinates of those
// inside the view (projected once, shared by their triangles).
float g_clip[V3D_OCCLUSION_MAX_VERTICES][4];
int g_codes[V3D_OCCLUSION_MAX_VERTICES];
float g_screen[V3D_OCCLUSION_MAX_VERTICES][3];
bool g_screenOk[V3D_OCCLUSION_MAX_VERTICES];

// Buffer coordinates (x, y, depth) of a clip-space point; false for w <= 0 or a result that is not finite.
struct Projector {
    float halfW, halfH, scaleX, scaleY, depthScale, depthOffset;
    bool operator()(const float* q, float* out) const {
        const float w = q[3];
        if (!(w > 0.0f))
            return false;
        out[0] = q[0] / w * scaleX + halfW;
        out[1] = halfH - q[1] / w * scaleY;
        out[2] = q[2] / w * depthScale + depthOffset;
        return std::isfinite(out[0]) && std::isfinite(out[1]) && std::isfinite(out[2]);
    }
};

constexpr int kMaxSide = 4096;
constexpr float kMaxCoordinate = 65536.0f;

bool ValidBuffer(const V3DOCCLUSIONBUFFER* b) {
    return b->width > 0 && b->height > 0 && b->width % 4 == 0 && b->width <= kMaxSide && b->height <= kMaxSide &&
           b->pixelCount == b->width * b->height;
}

int64_t FloorDiv(int64_t n, int64_t d) {
    int64_t q = n / d;
    if ((n % d != 0) && ((n < 0) != (d < 0)))
        --q;
    return q;
}

// Round to nearest, ties to even, for |x| below 2^51: adding and removing 1.5 * 2^52 leaves the rounded value (in the
// default rounding mode), without the library call that nearbyint is on plain x86-64.
int64_t RoundToEven(double x) {
    constexpr double kMagic = 6755399441055744.0;
    return int64_t((x + kMagic) - kMagic);
}

int64_t CeilDiv16(int64_t n) {
    return -FloorDiv(-n, 16);
}

// Walks the row crossings of one edge (X0, Y0) -> (X1, Y1), Y1 > Y0, in 28.4: for the sample line Y = 16 r it gives
// ceil(x / 16), the first column whose sample lies at or right of the crossing, exactly.
struct EdgeWalk {
    int64_t q, rem, D, stepQ, stepR;
    void Start(int64_t X0, int64_t Y0, int64_t X1, int64_t Y1, int64_t row) {
        const int64_t dY = Y1 - Y0, dX = X1 - X0;
        D = 16 * dY;
        const int64_t n = X0 * dY + (16 * row - Y0) * dX;  // x * dY at the row's sample line
        q = FloorDiv(n, D);
        rem = n - q * D;
        const int64_t step = 16 * dX;
        stepQ = FloorDiv(step, D);
        stepR = step - stepQ * D;
    }
    int64_t Column() const { return q + (rem > 0 ? 1 : 0); }
    void Next() {
        q += stepQ;
        rem += stepR;
        if (rem >= D) {
            ++q;
            rem -= D;
        }
    }
};

struct FixedVertex {
    int64_t X, Y;
    float z;
};

// Keeps min(stored, z) on columns c0..c1-1 of one row, z = z0 + dzdx * (c - c0).
void FillSpan(float* row, int c0, int c1, float z0, float dzdx) {
    int c = c0;
#if defined(__SSE2__)
    for (; c < c1 && (c & 3); ++c) {
        const float z = z0 + dzdx * float(c - c0);
        if (z < row[c])
            row[c] = z;
    }
    if (c + 4 <= c1) {
        const __m128 base = _mm_set1_ps(z0), gradient = _mm_set1_ps(dzdx), four = _mm_set1_ps(4.0f);
        const float k0 = float(c - c0);
        __m128 k = _mm_setr_ps(k0, k0 + 1.0f, k0 + 2.0f, k0 + 3.0f);
        // min(z, stored) keeps the stored value when z is not a number, as the scalar path does.
        const auto group = [&](float* at) {
            _mm_storeu_ps(at, _mm_min_ps(_mm_add_ps(base, _mm_mul_ps(gradient, k)), _mm_loadu_ps(at)));
            k = _mm_add_ps(k, four);
        };
        // Sixteen columns a step while they last, then four.
        float* at = row + c;
        for (int left = c1 - c; left >= 16; left -= 16, at += 16) {
            group(at);
            group(at + 4);
            group(at + 8);
            group(at + 12);
        }
        c = c1 - (c1 - c) % 16;
        for (; c + 4 <= c1; c += 4)
            group(row + c);
    }
#endif
    for (; c < c1; ++c) {
        const float z = z0 + dzdx * float(c - c0);
        if (z < row[c])
            row[c] = z;
    }
}

// One half of the triangle: rows r0..r1-1 between two edges (left, right), both started at row r0.
void FillHalf(float* depth, int stride, int64_t r0, int64_t r1, EdgeWalk& left, EdgeWalk& right, const FixedVertex& top,
              float dzdx, float dzdy) {
    for (int64_t r = r0; r < r1; ++r, left.Next(), right.Next()) {
        int64_t c0 = left.Column(), c1 = right.Column();
        if (c0 < 0)
            c0 = 0;
        if (c1 > stride)
            c1 = stride;
        if (c0 >= c1)
            continue;
        const double z = double(top.z) + double(dzdx) * (double(16 * c0 - top.X) / 16.0) +
                         double(dzdy) * (double(16 * r - top.Y) / 16.0);
        FillSpan(depth + r * stride, int(c0), int(c1), float(z), dzdx);
    }
}

bool FillClear(V3DOCCLUSIONBUFFER* b) {
    if (b->capacity < b->pixelCount) {
        void* block = V3D_MallocHook(size_t(b->pixelCount) * 4 + 16);
        if (!block) {
            LogPrintf(1, "Occlusion buffer: no memory for %d depth values\n", b->pixelCount);
            return false;
        }
        V3D_FreeHook(b->block);
        b->block = block;
        b->depth = reinterpret_cast<float*>((reinterpret_cast<uintptr_t>(block) + 15) & ~uintptr_t(15));
        b->capacity = b->pixelCount;
    }
    // 1.0 everywhere: a first stretch set, then copied onto the rest in doubling stretches.
    const size_t n = size_t(b->capacity / 4 * 4);
    size_t done = std::min<size_t>(n, 64);
    for (size_t i = 0; i < done; ++i)
        b->depth[i] = 1.0f;
    for (; done < n; done *= 2)
        std::memcpy(b->depth + done, b->depth, std::min(done, n - done) * sizeof(float));
    return true;
}

}  // namespace

V3DOCCLUSIONBUFFER* V3D_CreateOcclusionBuffer() {
    auto* b = static_cast<V3DOCCLUSIONBUFFER*>(V3D_MallocHook(sizeof(V3DOCCLUSIONBUFFER)));
    if (!b)
        return nullptr;
    std::memset(b, 0, sizeof(*b));
    b->width = b->height = V3D_OCCLUSION_SIZE;
    b->pixelCount = V3D_OCCLUSION_SIZE * V3D_OCCLUSION_SIZE;
    return b;
}

void V3D_DestroyOcclusionBuffer(V3DOCCLUSIONBUFFER* buffer) {
    if (!buffer)
        return;
    V3D_FreeHook(buffer->block);
    if (buffer->debugTexture)
        V3D_ReleaseTexture(buffer->debugTexture);
    V3D_FreeHook(buffer);
}

void V3D_OcclusionFields(V3DOCCLUSIONBUFFER* buffer, V3DOCCLUSIONFIELDS* fields) {
    if (!buffer || !fields)
        return;
    fields->width = buffer->width;
    fields->height = buffer->height;
    fields->count = buffer->pixelCount;
    fields->enabled = buffer->triangleCount;
    fields->flag2 = &buffer->drawn;
    fields->depths = buffer->depth;
    fields->texture = &buffer->debugTexture;
}

void V3D_OcclusionFillTriangle(float* depth, int stride, const float* a, const float* b, const float* c, int rows) {
    if (!depth || !a || !b || !c || stride <= 0 || rows <= 0)
        return;
    FixedVertex v[3];
    const float* in[3] = {a, b, c};
    for (int i = 0; i < 3; ++i) {
        const float* p = in[i];
        if (!(std::fabs(p[0]) <= kMaxCoordinate && std::fabs(p[1]) <= kMaxCoordinate && std::isfinite(p[2])))
            return;
        // 28.4 relative to pixel centres, rounded to nearest with ties to even (the default rounding mode).
        v[i] = FixedVertex{RoundToEven(16.0 * (double(p[0]) - 0.5)), RoundToEven(16.0 * (double(p[1]) - 0.5)), p[2]};
    }
    // Sort by y: top, middle, bottom.
    if (v[1].Y < v[0].Y)
        std::swap(v[0], v[1]);
    if (v[2].Y < v[1].Y)
        std::swap(v[1], v[2]);
    if (v[1].Y < v[0].Y)
        std::swap(v[0], v[1]);
    const FixedVertex &t = v[0], &m = v[1], &bo = v[2];
    const int64_t cross = (bo.X - t.X) * (m.Y - t.Y) - (m.X - t.X) * (bo.Y - t.Y);
    if (cross == 0)
        return;  // no area: no sample can lie strictly between the edges
    const double dx1 = double(m.X - t.X) / 16.0, dy1 = double(m.Y - t.Y) / 16.0, dz1 = double(m.z) - t.z;
    const double dx2 = double(bo.X - t.X) / 16.0, dy2 = double(bo.Y - t.Y) / 16.0, dz2 = double(bo.z) - t.z;
    const double det = dx1 * dy2 - dx2 * dy1;
    const float dzdx = float((dz1 * dy2 - dz2 * dy1) / det);
    const float dzdy = float((dz2 * dx1 - dz1 * dx2) / det);
    const bool longOnRight = cross > 0;  // the middle vertex lies left of the long edge

    auto clampRow = [rows](int64_t r) { return r < 0 ? int64_t(0) : (r > rows ? int64_t(rows) : r); };
    const int64_t rowTop = clampRow(CeilDiv16(t.Y)), rowMid = clampRow(CeilDiv16(m.Y)),
                  rowBottom = clampRow(CeilDiv16(bo.Y));
    EdgeWalk longEdge;
    longEdge.Start(t.X, t.Y, bo.X, bo.Y, rowTop);
    if (rowTop < rowMid) {
        EdgeWalk shortEdge;
        shortEdge.Start(t.X, t.Y, m.X, m.Y, rowTop);
        if (longOnRight)
            FillHalf(depth, stride, rowTop, rowMid, shortEdge, longEdge, t, dzdx, dzdy);
        else
            FillHalf(depth, stride, rowTop, rowMid, longEdge, shortEdge, t, dzdx, dzdy);
    } else {
        // The long edge starts walking at the middle row.
        longEdge.Start(t.X, t.Y, bo.X, bo.Y, rowMid);
    }
    if (rowMid < rowBottom) {
        EdgeWalk shortEdge;
        shortEdge.Start(m.X, m.Y, bo.X, bo.Y, rowMid);
        if (longOnRight)
            FillHalf(depth, stride, rowMid, rowBottom, shortEdge, longEdge, t, dzdx, dzdy);
        else
            FillHalf(depth, stride, rowMid, rowBottom, longEdge, shortEdge, t, dzdx, dzdy);
    }
}

void V3D_OcclusionDrawOccluder(const V3DCAMERA* camera, V3DOCCLUSIONBUFFER* buffer, const V3DNODE* node) {
    if (!camera || !buffer || !node || !ValidBuffer(buffer))
        return;
    V3DMATRIX M;
    V3D_MatMultiplyAffine(&camera->viewProj, &node->worldMatrix, &M);
    const float halfW = float(buffer->width) * 0.5f, halfH = float(buffer->height) * 0.5f;
    const Projector project{halfW, halfH, halfW - 0.25f, halfH - 0.25f, camera->depthScale, camera->depthOffset};
    V3DCLIPCHANNEL& pos = V3D_ClipState.pos;
    for (int p = 0; p < node->partCount && node->parts; ++p) {
        const V3DMESHPART& part = node->parts[p];
        if (!part.vertices || !part.indices || part.vertexCount < 1 || part.vertexCount > V3D_OCCLUSION_MAX_VERTICES ||
            part.triangleCount < 1)
            continue;
        for (int i = 0; i < part.vertexCount; ++i) {
            const float* q = part.vertices[i].position;
            ViewTransform4(M.m, q[0], q[1], q[2], g_clip[i]);
            g_codes[i] = ViewOutcode(g_clip[i]);
            g_screenOk[i] = g_codes[i] == 0 && project(g_clip[i], g_screen[i]);
        }
        for (int t = 0; t < part.triangleCount; ++t) {
            const uint16_t* ix = part.indices + 3 * t;
            if (ix[0] >= part.vertexCount || ix[1] >= part.vertexCount || ix[2] >= part.vertexCount)
                continue;
            const int c0 = g_codes[ix[0]], c1 = g_codes[ix[1]], c2 = g_codes[ix[2]];
            if (c0 & c1 & c2)
                continue;
            // The polygon in buffer coordinates: the triangle's own projected vertices, or the clipped polygon's.
            float clipped[16][3];
            const float* poly[16];
            int n = 3;
            if (!(c0 | c1 | c2)) {
                if (!g_screenOk[ix[0]] || !g_screenOk[ix[1]] || !g_screenOk[ix[2]])
                    continue;
                for (int k = 0; k < 3; ++k)
                    poly[k] = g_screen[ix[k]];
            } else {
                V3D_ResetClipState();
                for (int k = 0; k < 3; ++k)
                    pos.listB[k] = g_clip[ix[k]];
                n = V3D_ClipTriangleToFrustumPos();
                if (n < 3 || n > 16)
                    continue;
                bool ok = true;
                for (int k = 0; k < n && ok; ++k) {
                    ok = project(pos.in[k], clipped[k]);
                    poly[k] = clipped[k];
                }
                if (!ok)
                    continue;
            }
            const float* a = poly[0];
            const float* b = poly[1];
            const float* c = poly[2];
            const double facing =
                (double(b[1]) - a[1]) * (double(c[0]) - a[0]) - (double(b[0]) - a[0]) * (double(c[1]) - a[1]);
            if (!(facing >= 0.0))
                continue;
            if (buffer->triangleCount == 0 && !FillClear(buffer))
                return;
            ++buffer->triangleCount;
            buffer->drawn = 1;
            for (int k = 1; k + 1 < n; ++k)
                V3D_OcclusionFillTriangle(buffer->depth, buffer->width, poly[0], poly[k], poly[k + 1], buffer->height);
        }
    }
}

int V3D_OcclusionTestRect(int rowStart, int columnStart, const V3DOCCLUSIONBUFFER* buffer, int columnEnd, int rowEnd,
                          float depth) {
    if (!buffer || !buffer->depth || !ValidBuffer(buffer) || buffer->capacity < buffer->pixelCount)
        return 1;
    if (rowStart < 0)
        rowStart = 0;
    if (columnStart < 0)
        columnStart = 0;
    if (rowEnd > buffer->height)
        rowEnd = buffer->height;
    if (columnEnd > buffer->width)
        columnEnd = buffer->width;
    if (rowStart >= rowEnd || columnStart >= columnEnd)
        return 0;
    const int span = columnEnd - columnStart;
#if defined(__SSE2__)
    if (span >= 4) {
        // Groups of four from the first column, and a last group ending at the last column (overlapping the one before
        // when the span is not a multiple of four). Each row folds into one maximum, compared once: a hidden box scans
        // every pixel anyway. max(pixel, farthest) keeps the maximum when a pixel is not a number, as the scalar test
        // ignores it.
        const __m128 limit = _mm_set1_ps(depth);
        for (int r = rowStart; r < rowEnd; ++r) {
            const float* row = buffer->depth + size_t(r) * size_t(buffer->width) + columnStart;
            __m128 farthest = _mm_loadu_ps(row + span - 4);
            for (int c = 0; c + 4 <= span; c += 4)
                farthest = _mm_max_ps(_mm_loadu_ps(row + c), farthest);
            if (_mm_movemask_ps(_mm_cmpgt_ps(farthest, limit)))
                return 1;
        }
        return 0;
    }
#endif
    for (int r = rowStart; r < rowEnd; ++r) {
        const float* row = buffer->depth + size_t(r) * size_t(buffer->width) + columnStart;
        for (int c = 0; c < span; ++c)
            if (row[c] > depth)
                return 1;
    }
    return 0;
}

int V3D_OcclusionTestBox(const double* box, const V3DCAMERA* camera, const V3DOCCLUSIONBUFFER* buffer) {
    if (!buffer || !box || !camera || buffer->triangleCount == 0)
        return 1;
    for (int i = 0; i < 6; ++i)
        if (!std::isfinite(box[i]))
            return 1;
    const double* e = camera->posD;
    if (e[0] >= box[0] && e[0] <= box[3] && e[1] >= box[1] && e[1] <= box[4] && e[2] >= box[2] && e[2] <= box[5])
        return 1;
    // The corners' clip coordinates from per-axis terms: corner k takes the maximum x with bit 2, y with bit 1, z with
    // bit 0.
    const float lo[3] = {float(box[0] - e[0]), float(box[1] - e[1]), float(box[2] - e[2])};
    const float hi[3] = {float(box[3] - e[0]), float(box[4] - e[1]), float(box[5] - e[2])};
    const float* m = camera->viewProj.m;
    float tx[2][4], ty[2][4], tz[2][4];
    for (int r = 0; r < 4; ++r) {
        tx[0][r] = m[4 * r] * lo[0] + m[4 * r + 3];
        tx[1][r] = m[4 * r] * hi[0] + m[4 * r + 3];
        ty[0][r] = m[4 * r + 1] * lo[1];
        ty[1][r] = m[4 * r + 1] * hi[1];
        tz[0][r] = m[4 * r + 2] * lo[2];
        tz[1][r] = m[4 * r + 2] * hi[2];
    }
    float clip[8][4];
    int all = ~0;
    bool nearSide = false;
    for (int k = 0; k < 8; ++k) {
        const float* X = tx[(k >> 2) & 1];
        const float* Y = ty[(k >> 1) & 1];
        const float* Z = tz[k & 1];
        for (int r = 0; r < 4; ++r)
            clip[k][r] = X[r] + Y[r] + Z[r];
        all &= ViewOutcode(clip[k]);
        nearSide = nearSide || clip[k][2] < 0.0f;
    }
    if (all)
        return 0;
    if (nearSide)
        return 1;
    const float halfW = float(buffer->width) * 0.5f, halfH = float(buffer->height) * 0.5f;
    const float scaleX = halfW - 0.25f, scaleY = halfH - 0.25f;
    float minX = 1e38f, maxX = -1e38f, minY = 1e38f, maxY = -1e38f, minZ = 1e38f;
    for (int k = 0; k < 8; ++k) {
        const float w = clip[k][3];
        if (!(w > 0.0f))
            return 1;
        const float inv = 1.0f / w;
        const float sx = clip[k][0] * inv * scaleX + halfW;
        const float sy = halfH - clip[k][1] * inv * scaleY;
        const float sz = clip[k][2] * inv * camera->depthScale + camera->depthOffset;
        if (!std::isfinite(sx + sy + sz))
            return 1;
        minX = sx < minX ? sx : minX;
        maxX = sx > maxX ? sx : maxX;
        minY = sy < minY ? sy : minY;
        maxY = sy > maxY ? sy : maxY;
        minZ = sz < minZ ? sz : minZ;
    }
    // Clamped to just outside the buffer before becoming integers.
    auto clamp = [](float v, float hi) { return v < -1.0f ? -1.0f : (v > hi ? hi : v); };
    const float W = float(buffer->width) + 1.0f, H = float(buffer->height) + 1.0f;
    minX = clamp(minX, W);
    maxX = clamp(maxX, W);
    minY = clamp(minY, H);
    maxY = clamp(maxY, H);
    return V3D_OcclusionTestRect(int(minY), int(minX), buffer, int(std::ceil(maxX)), int(std::ceil(maxY)), minZ);
}
