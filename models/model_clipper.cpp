// Cut-out volumes of placed models: the triangles of the "clipper" nodes turned into world-space planes in double
// precision, with the horizontal extent of their steep triangles, for the terrain to leave out what lies inside.
#include <cmath>
#include <cstring>

#include "core/alloc.h"
#include "core/list.h"
#include "models/model_local.h"
#include "models/model_queries.h"

using namespace v3dmodel;

namespace {

constexpr double kNoExtent = double(V3D_BIG);
constexpr float kSteep = 0.5f;
constexpr double kCollinear = 1e-12;  // sine of the angle between two edges below which a triangle has no area  // a
                                      // triangle whose corners differ by more than this in z is a wall of the volume

bool IsClipper(const V3DNODE* node) {
    return std::strncmp(node->name, "clipper", 7) == 0;
}

int PlaneTotal(const V3DNODE* node) {
    int total = 0;
    for (int p = 0; p < node->partCount; ++p)
        total += node->parts[p].triangleCount > 0 ? node->parts[p].triangleCount : 0;
    return total;
}

template <typename Fn>
void ForEachClipper(V3DMODEL* model, Fn&& fn) {
    for (V3DLISTNODE* e = model->nodes ? model->nodes->head : nullptr; e; e = e->next) {
        auto* node = static_cast<V3DNODE*>(e->data);
        if (IsClipper(node))
            fn(node);
    }
}

void ResetExtent(double& minX, double& minY, double& maxX, double& maxY) {
    minX = minY = kNoExtent;
    maxX = maxY = -kNoExtent;
}

void FreeVolumes(V3DCUTOUTGROUP* group) {
    for (int i = 0; group->volumes && i < group->volumeCount; ++i)
        V3D_Free(group->volumes[i].planes);
    V3D_Free(group->volumes);
    group->volumes = nullptr;
    group->volumeCount = 0;
}

// Sizes the group's volumes for the model's clipper nodes; false when memory ran out (the group is then empty).
bool AllocateVolumes(V3DCUTOUTGROUP* group, V3DMODEL* model, int count) {
    group->volumes = static_cast<V3DCUTOUT*>(V3D_Malloc(sizeof(V3DCUTOUT) * size_t(count)));
    if (!group->volumes)
        return false;
    std::memset(group->volumes, 0, sizeof(V3DCUTOUT) * size_t(count));
    group->volumeCount = count;
    int k = 0;
    bool ok = true;
    ForEachClipper(model, [&](V3DNODE* node) {
        V3DCUTOUT& volume = group->volumes[k++];
        volume.planeCount = PlaneTotal(node);
        if (volume.planeCount > 0) {
            volume.planes =
                static_cast<V3DCUTOUTPLANE*>(V3D_Malloc(sizeof(V3DCUTOUTPLANE) * size_t(volume.planeCount)));
            ok = ok && volume.planes;
        }
    });
    if (!ok)
        FreeVolumes(group);
    return ok;
}

// Whether the group was built for this model: one volume per clipper node, one plane per triangle.
bool Fits(const V3DCUTOUTGROUP* group, V3DMODEL* model, int count) {
    if (group->volumeCount != count || (count > 0 && !group->volumes))
        return false;
    int k = 0;
    bool fits = true;
    ForEachClipper(model, [&](V3DNODE* node) {
        const V3DCUTOUT& volume = group->volumes[k++];
        fits = fits && volume.planeCount == PlaneTotal(node) && (volume.planeCount == 0 || volume.planes);
    });
    return fits;
}

void BuildVolume(V3DNODE* node, const V3DMATRIX& m, const double* position, V3DCUTOUT& volume) {
    ResetExtent(volume.minX, volume.minY, volume.maxX, volume.maxY);
    int k = 0;
    for (int p = 0; p < node->partCount; ++p) {
        const V3DMESHPART& part = node->parts[p];
        for (int t = 0; t < part.triangleCount && part.vertices && part.indices; ++t) {
            double P[3][3];
            float z[3];
            for (int c = 0; c < 3; ++c) {
                const float* v = part.vertices[part.indices[3 * t + c]].position;
                z[c] = v[2];
                for (int r = 0; r < 3; ++r)
                    P[c][r] = double(m.m[4 * r]) * v[0] + double(m.m[4 * r + 1]) * v[1] +
                              double(m.m[4 * r + 2]) * v[2] + double(m.m[4 * r + 3]) + position[r];
            }
            const double a[3] = {P[1][0] - P[0][0], P[1][1] - P[0][1], P[1][2] - P[0][2]};
            const double b[3] = {P[2][0] - P[1][0], P[2][1] - P[1][1], P[2][2] - P[1][2]};
            double n[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
            const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            V3DCUTOUTPLANE& plane = volume.planes[k++];
            // Collinear corners (to the rounding of placing them far from the origin) give no plane.
            const double edges =
                std::sqrt((a[0] * a[0] + a[1] * a[1] + a[2] * a[2]) * (b[0] * b[0] + b[1] * b[1] + b[2] * b[2]));
            if (length > kCollinear * edges) {
                for (double& c : n)
                    c /= length;
                plane = {n[0], n[1], n[2], n[0] * P[0][0] + n[1] * P[0][1] + n[2] * P[0][2]};
            } else {
                plane = {0.0, 0.0, 0.0, 0.0};  // a triangle without area rejects no point
            }
            const bool steep =
                std::fabs(z[0] - z[1]) > kSteep || std::fabs(z[1] - z[2]) > kSteep || std::fabs(z[0] - z[2]) > kSteep;
            if (!steep)
                continue;
            for (int c = 0; c < 3; ++c) {
                volume.minX = std::fmin(volume.minX, P[c][0]);
                volume.minY = std::fmin(volume.minY, P[c][1]);
                volume.maxX = std::fmax(volume.maxX, P[c][0]);
                volume.maxY = std::fmax(volume.maxY, P[c][1]);
            }
        }
    }
}

}  // namespace

V3DCUTOUTGROUP* V3D_BuildClipperPlanes(V3DMATRIX* matrix, V3DMODEL* model, V3DCUTOUTGROUP* group,
                                       const double* position) {
    if (!matrix || !model || !position)
        return group;
    int count = 0;
    ForEachClipper(model, [&](V3DNODE*) { ++count; });
    if (!group && count == 0)
        return nullptr;
    V3DNODE* base = V3D_FindNode("base", model);
    if (!base)
        return group;
    if (!group) {
        group = static_cast<V3DCUTOUTGROUP*>(V3D_Malloc(sizeof(V3DCUTOUTGROUP)));
        if (!group)
            return nullptr;
        std::memset(group, 0, sizeof *group);
        if (!AllocateVolumes(group, model, count)) {
            V3D_Free(group);
            return nullptr;
        }
    } else if (!Fits(group, model, count)) {
        // A group made for another model is rebuilt in place rather than written past its arrays.
        FreeVolumes(group);
        AllocateVolumes(group, model, count);
    }
    // The object's rotation about the base pivot: Bbase x R x IBbase, R's translation the negated pivot.
    const float* pivot = base->baseMatrix.m;
    matrix->m[3] = -pivot[3];
    matrix->m[7] = -pivot[7];
    matrix->m[11] = -pivot[11];
    V3DMATRIX step, m;
    V3D_MatMultiplyAffine(&base->baseMatrix, matrix, &step);
    V3D_MatMultiplyAffine(&step, &base->inverseBaseMatrix, &m);
    ResetExtent(group->minX, group->minY, group->maxX, group->maxY);
    int k = 0;
    ForEachClipper(model, [&](V3DNODE* node) {
        if (k >= group->volumeCount)
            return;
        V3DCUTOUT& volume = group->volumes[k++];
        BuildVolume(node, m, position, volume);
        group->minX = std::fmin(group->minX, volume.minX);
        group->minY = std::fmin(group->minY, volume.minY);
        group->maxX = std::fmax(group->maxX, volume.maxX);
        group->maxY = std::fmax(group->maxY, volume.maxY);
    });
    return group;
}

void V3D_FreeClipperPlanes(V3DCUTOUTGROUP* group) {
    if (!group)
        return;
    FreeVolumes(group);
    V3D_Free(group);
}
