// Transfer coefficients: occluder lists per vertex, the blocked-ray test, the bake, and the coefficient file.
#include "models/transfer_coeffs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/alloc.h"
#include "core/list.h"
#include "models/byte_cursor.h"
#include "models/v3d_model.h"
#include "platform/os/byte_order.h"
#include "render/material.h"

// Computes how much light from each sample direction reaches each vertex, as a short row of
// coefficients per vertex. A bake builds a linked list of possible blockers for one vertex, casts
// a ray along each sample direction facing the normal, and sums the basis values of the unblocked
// ones. The results live in one array per node, and the parts hold pointers into it, so a replaced
// array must be bound again. The coefficient count, the occluder pool and the last blocking
// triangle are shared by all calls. The count is not stored in the file, so it must be the same
// when saving and loading.
int32_t g_transferCoeffCount;

namespace {

constexpr int kOccludersPerChunk = 5000;
constexpr double kBlockDistance = 0.1;
// The flag word of a part that gets coefficients keeps only these bits, then gains TEXBLEND.
constexpr uint32_t kKeepFlags = 0xFFFB0257u;

// Created on first use. List records belong to this pool and are never freed singly; a pool reset
// ends every list built from it.
V3DPOOL* g_occluderPool;
// The last triangle that blocked a ray, kept as its corners (they live in the model's vertex arrays).
const V3DVERTEX* g_lastBlocker[3];

bool IsSkeletal(V3DMODEL* model) {
    return V3D_FindNode("bip01", model) != nullptr;
}

bool SameNormal(const V3DVERTEX* a, const V3DVERTEX* b) {
    for (int k = 0; k < 3; ++k)
        if (std::fabs(a->normal[k] - b->normal[k]) > 1e-5f)
            return false;
    return true;
}

// The ray test accepts hits behind the origin too, so this distance check rejects negative t as
// well as surfaces touching the vertex. With a unit direction t is a length: a hit at 0.05 does
// not block, one at 0.2 does.
bool Blocks(const V3DVERTEX* const corners[3], const V3DVERTEX* vertex, const double* direction) {
    const double origin[3] = {vertex->position[0], vertex->position[1], vertex->position[2]};
    double t = 0, u = 0, v = 0;
    return V3D_RayTriangleFromPoint(corners[0], corners[1], corners[2], origin, direction, &t, &u, &v) &&
           t > kBlockDistance;
}

// Points every part's slice into the node's array and switches its material to the TEXBLEND path.
void BindCoefficients(V3DNODE* node, int count) {
    for (int p = 0; p < node->partCount; ++p) {
        V3DMESHPART& part = node->parts[p];
        if (part.material)
            part.material->flags = (part.material->flags & kKeepFlags) | V3D_MAT_TEXBLEND;
        // A part's vertices are a slice of the node's array, so the pointer difference is its
        // first vertex. With 9 coefficients, a part starting at vertex 100 gets the floats from
        // 900 on.
        const ptrdiff_t first = part.vertices && node->vertices ? part.vertices - node->vertices : 0;
        part.transferCoeffs = node->transferCoeffs ? node->transferCoeffs + first * count : nullptr;
    }
}

template <typename Fn>
void EachNode(V3DMODEL* model, Fn&& fn) {
    if (model && model->nodes)
        for (V3DLISTNODE* e = model->nodes->head; e; e = e->next)
            fn(static_cast<V3DNODE*>(e->data));
}

}  // namespace

void V3D_SetTransferCoeffCount(int count) {
    g_transferCoeffCount = count < 0 ? 0 : count;
}

int V3D_PointsEqual(const float* p, const float* q) {
    for (int k = 0; k < 3; ++k)
        if (std::fabs(p[k] - q[k]) > 1e-5f)
            return 0;
    return 1;
}

// Möller-Trumbore intersection, done in double. Both sides of the triangle count, t may be
// negative, and the outputs are written only on a hit. u is the weight of b and v the weight of c.
int V3D_RayTriangleFromPoint(const V3DVERTEX* a, const V3DVERTEX* b, const V3DVERTEX* c, const double* origin,
                             const double* direction, double* t, double* u, double* v) {
    double e1[3], e2[3], s[3];
    for (int k = 0; k < 3; ++k) {
        e1[k] = double(b->position[k]) - a->position[k];
        e2[k] = double(c->position[k]) - a->position[k];
        s[k] = origin[k] - a->position[k];
    }
    const double p[3] = {direction[1] * e2[2] - direction[2] * e2[1], direction[2] * e2[0] - direction[0] * e2[2],
                         direction[0] * e2[1] - direction[1] * e2[0]};
    const double det = e1[0] * p[0] + e1[1] * p[1] + e1[2] * p[2];
    // The determinant is near zero when the ray runs parallel to the plane, but it also shrinks
    // with the triangle's area, so tiny triangles are passed over too.
    if (std::fabs(det) < 1e-6)
        return 0;
    const double inverse = 1.0 / det;
    const double uu = (s[0] * p[0] + s[1] * p[1] + s[2] * p[2]) * inverse;
    if (uu < 0 || uu > 1)
        return 0;
    const double q[3] = {s[1] * e1[2] - s[2] * e1[1], s[2] * e1[0] - s[0] * e1[2], s[0] * e1[1] - s[1] * e1[0]};
    const double vv = (direction[0] * q[0] + direction[1] * q[1] + direction[2] * q[2]) * inverse;
    if (vv < 0 || uu + vv > 1)
        return 0;
    *t = (e2[0] * q[0] + e2[1] * q[1] + e2[2] * q[2]) * inverse;
    *u = uu;
    *v = vv;
    return 1;
}

// Returns the list in reverse order of the walk, valid until the pool is next reset. Null can mean
// no candidates as well as no pool, and V3D_IsOccluded then finds nothing in the list.
V3DOCCLUDER* V3D_BuildOccluders(V3DMODEL* model, const V3DVERTEX* vertex) {
    if (!vertex)
        return nullptr;
    if (!g_occluderPool && (g_occluderPool = V3D_PoolCreate(nullptr, kOccludersPerChunk, sizeof(V3DOCCLUDER))))
        V3D_PoolSetUnlocked(g_occluderPool);
    if (!g_occluderPool)
        return nullptr;
    V3DOCCLUDER* head = nullptr;
    EachNode(model, [&](V3DNODE* node) {
        for (int p = 0; p < node->partCount; ++p) {
            const V3DMESHPART& part = node->parts[p];
            for (int t = 0; part.indices && part.vertices && t < part.triangleCount; ++t) {
                const uint16_t* tri = part.indices + 3 * t;
                if (tri[0] >= part.vertexCount || tri[1] >= part.vertexCount || tri[2] >= part.vertexCount)
                    continue;
                const V3DVERTEX* corners[3] = {&part.vertices[tri[0]], &part.vertices[tri[1]], &part.vertices[tri[2]]};
                if (corners[0] == vertex || corners[1] == vertex || corners[2] == vertex)
                    continue;
                // Leaves out triangles whose three corner normals match the vertex's, such as the
                // rest of a flat face. Only directions are compared, not planes.
                if (SameNormal(corners[0], vertex) && SameNormal(corners[1], vertex) && SameNormal(corners[2], vertex))
                    continue;
                auto* record = static_cast<V3DOCCLUDER*>(V3D_PoolAlloc(g_occluderPool));
                if (!record)
                    continue;
                std::memcpy(record->corners, corners, sizeof corners);
                record->next = head;
                head = record;
            }
        }
    });
    return head;
}

int V3D_IsOccluded(const V3DVERTEX* vertex, const double* direction, const V3DOCCLUDER* occluders) {
    if (!vertex || !direction)
        return 0;
    // Neighbouring rays often meet the same triangle, so trying the last blocker first can save
    // walking the whole list. A triangle that has the vertex as a corner is skipped, as in the
    // list builder.
    if (g_lastBlocker[0] && vertex != g_lastBlocker[0] && vertex != g_lastBlocker[1] && vertex != g_lastBlocker[2] &&
        Blocks(g_lastBlocker, vertex, direction))
        return 1;
    for (const V3DOCCLUDER* o = occluders; o; o = o->next)
        if (Blocks(o->corners, vertex, direction)) {
            std::memcpy(g_lastBlocker, o->corners, sizeof g_lastBlocker);
            return 1;
        }
    return 0;
}

void V3D_ResetOccluders() {
    if (g_occluderPool)
        V3D_PoolReset(g_occluderPool);
    g_lastBlocker[0] = g_lastBlocker[1] = g_lastBlocker[2] = nullptr;
}

void V3D_ShutdownTransferCoeffs() {
    V3D_PoolDestroy(g_occluderPool);
    // Cleared before the reset below, which would otherwise touch the destroyed pool.
    g_occluderPool = nullptr;
    V3D_ResetOccluders();
}

void V3D_BakeTransferCoeffs(V3DNODE* node, V3DMODEL* model, const V3DSAMPLESET* set) {
    if (!node || !model || !set || set->coeffCount < 0 || set->sampleCount < 0 || (set->sampleCount && !set->samples) ||
        IsSkeletal(model))
        return;
    const int k = set->coeffCount;
    const size_t total = size_t(node->vertexCount > 0 ? node->vertexCount : 0) * size_t(k);
    V3D_Free(node->transferCoeffs);
    node->transferCoeffs = total ? static_cast<float*>(V3D_Malloc(total * sizeof(float))) : nullptr;
    if (total && !node->transferCoeffs)
        return;
    g_transferCoeffCount = k;
    V3D_ResetOccluders();
    // Must come before the loop, which writes through the parts' pointers.
    BindCoefficients(node, k);
    std::vector<double> sum(static_cast<size_t>(k));
    // Each sample stands for an equal share of the sphere's 4 pi. For an open vertex, a constant
    // basis of 1 and 1000 even samples, the cosines sum to about 250, and 250 x 0.012566 gives
    // about pi.
    const double scale = set->sampleCount ? 4.0 * M_PI / set->sampleCount : 0.0;
    for (int p = 0; p < node->partCount; ++p) {
        V3DMESHPART& part = node->parts[p];
        for (int i = 0; part.vertices && part.transferCoeffs && i < part.vertexCount; ++i) {
            const V3DVERTEX* vertex = &part.vertices[i];
            const V3DOCCLUDER* occluders = V3D_BuildOccluders(model, vertex);
            std::fill(sum.begin(), sum.end(), 0.0);
            for (int s = 0; s < set->sampleCount; ++s) {
                const V3DTRANSFERSAMPLE& sample = set->samples[s];
                const double c = vertex->normal[0] * sample.direction[0] + vertex->normal[1] * sample.direction[1] +
                                 vertex->normal[2] * sample.direction[2];
                // The cheap cosine test runs first, so directions below the surface cost no ray
                // casts.
                if (c <= 0 || V3D_IsOccluded(vertex, sample.direction, occluders))
                    continue;
                for (int m = 0; m < k; ++m)
                    sum[size_t(m)] += sample.basis[m] * c;
            }
            for (int m = 0; m < k; ++m)
                part.transferCoeffs[i * k + m] = float(sum[size_t(m)] * scale);
            // This vertex's list is finished, so its records are reused for the next. The last
            // blocker survives because it holds copied corner pointers, not a record.
            if (g_occluderPool)
                V3D_PoolReset(g_occluderPool);
        }
    }
}

// Layout: a record count, then per node a 32-byte name and its floats, little-endian. Two nodes of
// 100 and 50 vertices with 9 coefficients take 4 + 64 + 5400 = 5468 bytes. The current count must
// be the one the arrays were made with.
int V3D_SaveTransferCoeffs(V3DMODEL* model, const char* path) {
    if (!model || !path || IsSkeletal(model))
        return 0;
    FILE* file = std::fopen(path, "wb");
    if (!file)
        return 0;
    const int k = g_transferCoeffCount;
    bool ok = true;
    auto put = [&](const void* data, size_t size) { ok = ok && std::fwrite(data, 1, size, file) == size; };
    uint8_t word[4];
    os::StoreLE32(word, uint32_t(V3D_GetNodeCount(model)));
    put(word, 4);
    EachNode(model, [&](V3DNODE* node) {
        put(node->name, 32);
        for (size_t i = 0; i < size_t(node->vertexCount > 0 ? node->vertexCount : 0) * size_t(k); ++i) {
            // A node without coefficients is written as zeros, keeping its record the length the
            // loader expects.
            uint32_t bits = 0;
            if (node->transferCoeffs)
                std::memcpy(&bits, &node->transferCoeffs[i], 4);
            os::StoreLE32(word, bits);
            put(word, 4);
        }
    });
    // The file is closed first, even after a failed write; closing also flushes, so its result
    // counts. A partial file stays on disk.
    return std::fclose(file) == 0 && ok ? 1 : 0;
}

int V3D_LoadTransferCoeffs(V3DMODEL* model, VFDIR* dir, const char* path) {
    if (!model || IsSkeletal(model))
        return 0;
    uint8_t* data = nullptr;
    size_t size = 0;
    if (!v3dmodel::ReadWholeFile(dir, path, &data, &size))
        return 0;
    v3dmodel::ByteCursor in;
    in.data = data;
    in.size = size;
    const int k = g_transferCoeffCount;
    const int32_t records = in.I32();
    // Every record needs at least its 32-byte name, which bounds the count before the loop: 100
    // bytes left allow 3 records at most.
    bool ok = !in.cut && records >= 0 && size_t(records) <= in.Left() / 32;
    for (int32_t r = 0; ok && r < records; ++r) {
        char name[32];
        // Records are matched by name, so the model's node order may differ from the file's.
        V3DNODE* node = in.Name32(name) ? V3D_FindNode(name, model) : nullptr;
        const size_t count = node ? size_t(node->vertexCount > 0 ? node->vertexCount : 0) * size_t(k) : 0;
        // Dividing the bytes left, rather than multiplying the count, cannot overflow.
        if (!node || count > in.Left() / 4) {
            ok = false;
            break;
        }
        float* coefficients = count ? static_cast<float*>(V3D_Malloc(count * sizeof(float))) : nullptr;
        if (count && !coefficients) {
            ok = false;
            break;
        }
        in.Floats(coefficients, int(count));
        // The old array is released only once its replacement is filled, so a failing record
        // leaves its node untouched. The parts still point into the old array until the bind
        // below.
        V3D_Free(node->transferCoeffs);
        node->transferCoeffs = coefficients;
        BindCoefficients(node, k);
    }
    V3D_Free(data);
    return ok ? 1 : 0;
}
