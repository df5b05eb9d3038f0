// The projected shadow mask of a model: its triangles seen along the sun filled into a 512 x 512 byte mask in 16.16
// fixed point, reduced to the requested size and blurred, with the matrix that maps the model into the image.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/list.h"
#include "math/fast_sqrt.h"
#include "models/model_local.h"
#include "models/model_queries.h"

using namespace v3dmodel;

namespace {

constexpr int kMask = 512;
constexpr int kFixedOne = 65536;
// Projected pixel coordinates are held to this range before the 16.16 conversion, so that a corner far outside the
// mask stays a valid 32-bit value; the spans it produces are cut to the mask anyway.
constexpr double kCoordLimit = 16384.0;

// Kept for the life of the program once used: the full-size mask (also the blur's second buffer) and the projected
// corners of one part (grown for parts beyond its usual 32768 vertices).
std::vector<uint8_t> g_mask;
std::vector<int32_t> g_projected;

int64_t Ceil16(int64_t v) {  // ceil of a 16.16 value, as a whole number
    return (v + 0xffff) >> 16;
}

struct Walker {
    int corner;  // start corner of the current edge
    int step;    // +1 rising corner order, -1 falling (mod 3)
    int edgesUsed = 0;
    int64_t x = 0;   // 16.16, biased by 0xffff so that >> 16 rounds up
    int64_t dx = 0;  // per row
    int64_t endRow = 0;
};

void StartEdge(Walker& w, const int32_t* c, int64_t row) {
    const int a = w.corner, b = (w.corner + w.step + 3) % 3;
    const int64_t xa = c[2 * a], ya = c[2 * a + 1], xb = c[2 * b], yb = c[2 * b + 1];
    w.endRow = Ceil16(yb);
    ++w.edgesUsed;
    if (yb == ya) {
        w.dx = 0;
        w.x = xa + 0xffff;
        return;
    }
    const float slope = float(xb - xa) / float(yb - ya);
    w.dx = std::llround(double(slope * 65536.0f));
    w.x = xa + std::llround(double((float(row * kFixedOne) - float(ya)) * slope)) + 0xffff;
}

// Moves the walker on while the row has reached the end of its edge; false once its three edges are used up.
bool Advance(Walker& w, const int32_t* c, int64_t row) {
    while (row >= w.endRow) {
        if (w.edgesUsed >= 3)
            return false;
        w.corner = (w.corner + w.step + 3) % 3;
        StartEdge(w, c, row);
    }
    return true;
}

double Row(const V3DMATRIX& m, int r, const float* p) {
    const float* row = m.m + 4 * r;
    return double(row[0]) * p[0] + double(row[1]) * p[1] + double(row[2]) * p[2] + double(row[3]);
}

int32_t ToFixed(double pixel) {
    if (!(pixel > -kCoordLimit))
        pixel = -kCoordLimit;  // also a NaN
    if (pixel > kCoordLimit)
        pixel = kCoordLimit;
    return int32_t(pixel * kFixedOne);
}

template <typename Fn>
void ForEachShown(V3DMODEL* model, Fn&& fn) {
    for (V3DLISTNODE* e = model->nodes ? model->nodes->head : nullptr; e; e = e->next) {
        auto* node = static_cast<V3DNODE*>(e->data);
        if (!(node->flags & g_nodeHideMask))
            fn(node);
    }
}

// The light frame's view matrix: rows v, u, L about the centre c.
void LightView(const float* c, V3DMATRIX* view) {
    float L[3];
    V3D_GetSunDirection(L);
    const float ax = std::fabs(L[0]), ay = std::fabs(L[1]), az = std::fabs(L[2]);
    float a[3] = {0, 0, 0};
    if (ay >= ax)
        a[ax >= az ? 2 : 0] = 1.0f;
    else
        a[ay < az ? 1 : 2] = 1.0f;
    float u[3] = {L[1] * a[2] - L[2] * a[1], L[2] * a[0] - L[0] * a[2], L[0] * a[1] - L[1] * a[0]};
    V3D_FastNormalize(u);
    float v[3] = {u[1] * L[2] - u[2] * L[1], u[2] * L[0] - u[0] * L[2], u[0] * L[1] - u[1] * L[0]};
    V3D_FastNormalize(v);
    const float* rows[3] = {v, u, L};
    for (int r = 0; r < 3; ++r) {
        std::memcpy(view->m + 4 * r, rows[r], 12);
        view->m[4 * r + 3] = -(rows[r][0] * c[0] + rows[r][1] * c[1] + rows[r][2] * c[2]);
    }
    view->m[12] = view->m[13] = view->m[14] = 0.0f;
    view->m[15] = 1.0f;
}

}  // namespace

namespace v3dmodel {
void BlurMaskImage(const uint8_t* in, uint8_t* out, int width, int height) {
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            int sum = in[y * width + x], count = 1;
            for (int dy : {-1, 1}) {
                const int yy = y + dy;
                if (yy < 0 || yy >= height)
                    continue;
                for (int dx = -1; dx <= 1; ++dx) {
                    const int xx = x + dx;
                    if (xx >= 0 && xx < width) {
                        sum += in[yy * width + xx];
                        ++count;
                    }
                }
            }
            out[y * width + x] = uint8_t(sum / count);
        }
}
}  // namespace v3dmodel

void V3D_FillMaskTriangle(uint8_t* mask, const int32_t* c) {
    if (!mask || !c)
        return;
    int top = c[3] <= c[1] ? 1 : 0;
    if (c[5] < c[2 * top + 1])
        top = 2;
    int64_t row = Ceil16(c[2 * top + 1]);
    Walker left{top, 1}, right{top, -1};
    StartEdge(left, c, row);
    StartEdge(right, c, row);
    for (;; ++row) {
        if (!Advance(left, c, row) || !Advance(right, c, row) || row >= kMask)
            return;
        if (row >= 0) {
            const int64_t from = std::max<int64_t>(0, left.x >> 16);
            const int64_t to = std::min<int64_t>(kMask, right.x >> 16);
            if (from < to)
                std::memset(mask + row * kMask + from, 255, size_t(to - from));
        }
        left.x += left.dx;
        right.x += right.dx;
    }
}

void V3D_RenderShadowMask(V3DMODEL* model, uint8_t* image, int width, int height, const V3DMATRIX* objectMatrix,
                          V3DMATRIX* outMatrix) {
    if (!model || !image || !objectMatrix || !outMatrix || width < 1 || width > kMask || height < 1 || height > kMask)
        return;
    V3DNODE* base = V3D_FindNode("base", model);
    if (!base)
        return;
    float box[6];
    V3D_GetSubtreeBoxAll(base, box);
    const float centre[3] = {(box[0] + box[3]) / 2, (box[1] + box[4]) / 2, (box[2] + box[5]) / 2};
    g_mask.assign(size_t(kMask) * kMask, 0);
    if (g_projected.size() < 2 * 32768)
        g_projected.resize(2 * 32768);

    V3DMATRIX step, M;
    V3D_MatMultiply(&base->baseMatrix, objectMatrix, &step);
    V3D_MatMultiply(&step, &base->inverseBaseMatrix, &M);
    float c[3];
    TransformPoint(M.m, centre, c);
    V3DMATRIX view, P;
    LightView(c, &view);
    V3D_MatMultiply(&view, &M, &P);

    double X = 0, Y = 0, zmin = 1e38, zmax = -1e38;
    ForEachShown(model, [&](V3DNODE* node) {
        for (int i = 0; node->vertices && i < node->vertexCount; ++i) {
            const float* p = node->vertices[i].position;
            X = std::fmax(X, std::fabs(Row(P, 0, p)));
            Y = std::fmax(Y, std::fabs(Row(P, 1, p)));
            zmin = std::fmin(zmin, Row(P, 2, p));
            zmax = std::fmax(zmax, Row(P, 2, p));
        }
    });
    if (!(X > 0) || !(Y > 0)) {
        std::memset(image, 0, size_t(width) * size_t(height));  // nothing across the light casts a shadow
        return;
    }
    V3DMATRIX S = V3D_IdentityMatrix;
    S.m[0] = float((0.995 - 1.0 / width) / X);
    S.m[5] = float((0.995 - 1.0 / height) / Y);
    S.m[10] = -1.0f;
    V3DMATRIX SV, Q;
    V3D_MatMultiply(&S, &view, &SV);
    V3D_MatMultiply(&SV, &M, &Q);
    *outMatrix = SV;
    outMatrix->m[12] = float(zmin);
    outMatrix->m[13] = float(zmax);

    ForEachShown(model, [&](V3DNODE* node) {
        for (int p = 0; p < node->partCount; ++p) {
            const V3DMESHPART& part = node->parts[p];
            if (!part.vertices || !part.indices || part.vertexCount <= 0)
                continue;
            if (g_projected.size() < 2 * size_t(part.vertexCount))
                g_projected.resize(2 * size_t(part.vertexCount));
            for (int i = 0; i < part.vertexCount; ++i) {
                const float* v = part.vertices[i].position;
                g_projected[2 * size_t(i)] = ToFixed(Row(Q, 0, v) * 256.0 + 256.0);
                g_projected[2 * size_t(i) + 1] = ToFixed(256.0 - Row(Q, 1, v) * 256.0);
            }
            for (int t = 0; t < part.triangleCount; ++t) {
                int32_t corners[6];
                bool inside = true;
                for (int k = 0; k < 3; ++k) {
                    const int index = part.indices[3 * t + k];
                    inside = inside && index < part.vertexCount;
                    if (!inside)
                        break;
                    corners[2 * k] = g_projected[2 * size_t(index)];
                    corners[2 * k + 1] = g_projected[2 * size_t(index) + 1];
                }
                if (inside)
                    V3D_FillMaskTriangle(g_mask.data(), corners);
            }
        }
    });

    const int bw = kMask / width, bh = kMask / height;
    for (int oy = 0; oy < height; ++oy)
        for (int ox = 0; ox < width; ++ox) {
            int sum = 0;
            for (int y = oy * bh; y < oy * bh + bh; ++y)
                for (int x = ox * bw; x < ox * bw + bw; ++x)
                    sum += g_mask[size_t(y) * kMask + size_t(x)];
            image[oy * width + ox] = uint8_t(sum / (bw * bh));
        }
    uint8_t* scratch = g_mask.data();
    BlurMaskImage(image, scratch, width, height);
    BlurMaskImage(scratch, image, width, height);
    BlurMaskImage(image, scratch, width, height);
    BlurMaskImage(scratch, image, width, height);
}
