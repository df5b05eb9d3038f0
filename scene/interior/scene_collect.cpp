// The scene's triangle collection (terrain cut by clipper volumes, models, interiors and their levels, portals), the
// objects' collision cylinders and the ellipsoid sweep that slides a moving ellipsoid along them.
#include "scene/interior/scene_collect.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <vector>

#include "core/alloc.h"
#include "core/list.h"
#include "core/spatial_hash.h"
#include "math/fast_sqrt.h"
#include "models/model_queries.h"
#include "models/v3d_model.h"
#include "scene/interior/level_query.h"
#include "scene/scene_owners.h"
#include "scene/v3d_object.h"
#include "scene/v3d_scene.h"

int32_t V3D_TriangleDumpSwitch = 0;

namespace {

constexpr float kClipTolerance = 0.00001f;
constexpr int kPasses = 5;
constexpr float kStep = 0.333f;
// A path longer than this many steps stops there: past some length subtracting a step no longer changes the
// remaining distance, and a caller's far end point must not hold the frame.
constexpr int kMaxSteps = 1 << 20;

bool BoundsOverlap(const double* a, const double* b) {
    for (int i = 0; i < 3; ++i)
        if (a[i] > b[3 + i] || b[i] > a[3 + i])
            return false;
    return true;
}

template <typename F>
void ForEachObject(V3DSCENE* scene, int list, F f) {
    V3DLIST* l = scene->lists[list];
    if (!l)
        return;
    for (V3DLISTNODE* n = l->head; n; n = n->next)
        if (n->data)
            f(static_cast<V3DOBJECT*>(n->data));
}

// The model objects whose bounds overlap the box, in model-list order, as the list walk meets them. The object hash
// answers when it holds exactly the list's objects that can be in it (every model object, so not the box objects
// and none with bounds it could not place) and the box is finite; else the list is walked.
template <typename F>
void ForModelsInBox(V3DSCENE* scene, const double* box, F f) {
    V3DLIST* models = scene->lists[V3D_SCENELIST_MODELS];
    if (!models)
        return;
    V3DSPATIALHASH* hash = scene->objectHash;
    bool finite = true;
    for (int i = 0; i < 6; ++i)
        finite = finite && std::isfinite(box[i]);
    if (!hash || !finite || scene->boxObjects != 0 || V3D_SpatialHashCount(hash) != models->count) {
        ForEachObject(scene, V3D_SCENELIST_MODELS, [&](V3DOBJECT* o) {
            if (BoundsOverlap(o->bounds, box))
                f(o);
        });
        return;
    }
    // The query sphere holds the box, each object's sphere its bounds: every overlapping pair of boxes is found. An
    // object's radius is a table root, up to 2^-12 short of its bounds' half diagonal: the query makes that up with
    // a thousandth of the largest radius the hash's highest filled level takes.
    double half[3], centre[3];
    for (int i = 0; i < 3; ++i) {
        centre[i] = 0.5 * (box[i] + box[3 + i]);
        half[i] = 0.5 * (box[3 + i] - box[i]);
    }
    const int top = std::bit_width(hash->occupied) - 1;
    const double slack = 1.0 + (top >= 0 ? double(hash->margins[top]) / 1024.0 : 0.0);
    const V3DHASHSPHERE sphere{centre[0], centre[1], centre[2],
                               std::sqrt(half[0] * half[0] + half[1] * half[1] + half[2] * half[2]) + slack, 0};
    thread_local std::vector<V3DHASHITEM*> items;
    thread_local std::vector<V3DOBJECT*> found;
    if (items.empty())
        items.resize(size_t(models->count) + 64);
    int n = V3D_SpatialHashQuery(hash, &sphere, items.data(), int(items.size()), 1);
    if (n == int(items.size())) {  // perhaps cut short: once more with room for every object
        V3D_SpatialHashUnlock(hash);
        items.resize(size_t(models->count) + 64);
        n = V3D_SpatialHashQuery(hash, &sphere, items.data(), int(items.size()), 1);
    }
    found.clear();
    for (int i = 0; i < n; ++i) {
        auto* o = static_cast<V3DOBJECT*>(items[size_t(i)]->data);
        if (BoundsOverlap(o->bounds, box))
            found.push_back(o);
    }
    V3D_SpatialHashUnlock(hash);
    std::sort(found.begin(), found.end(),
              [](const V3DOBJECT* a, const V3DOBJECT* b) { return a->listOrder < b->listOrder; });
    for (V3DOBJECT* o : found)
        f(o);
}

struct Collection {
    V3DPOOL* pool;
    const double* origin;
    float box[6];  // relative to the origin
    V3DCOLLECTEDTRI* terrain = nullptr;
    V3DCOLLECTEDTRI* geometry = nullptr;
    V3DCOLLECTEDTRI* clippers = nullptr;

    void Model(V3DOBJECT* o) {
        if (o->instance)
            V3D_CollectInstanceTriangles(o->instance, origin, pool, &geometry, box, &clippers, o);
    }
    void Level(V3DOBJECT* o) {
        if (o->level)
            V3D_CollectLevelTriangles(&geometry, box, o->placement, o->level, pool);
    }
};

// The unit normal n = normalise((B - A) x (C - A)) and the offset w = -(n . A) of a triangle's plane.
void Plane(const V3DCOLLECTEDTRI* t, float* n, float* w) {
    const float e1[3] = {t->corner1[0] - t->corner0[0], t->corner1[1] - t->corner0[1], t->corner1[2] - t->corner0[2]};
    const float e2[3] = {t->corner2[0] - t->corner0[0], t->corner2[1] - t->corner0[1], t->corner2[2] - t->corner0[2]};
    n[0] = e1[1] * e2[2] - e1[2] * e2[1];
    n[1] = e1[2] * e2[0] - e1[0] * e2[2];
    n[2] = e1[0] * e2[1] - e1[1] * e2[0];
    V3D_FastNormalize(n);
    *w = -(n[0] * t->corner0[0] + n[1] * t->corner0[1] + n[2] * t->corner0[2]);
}

V3DCOLLECTEDTRI* NewTriangle(V3DPOOL* pool, const float* a, const float* b, const float* c) {
    auto* t = static_cast<V3DCOLLECTEDTRI*>(V3D_PoolAlloc(pool));
    if (!t)
        return nullptr;
    for (int i = 0; i < 3; ++i) {
        t->corner0[i] = a[i];
        t->corner1[i] = b[i];
        t->corner2[i] = c[i];
        t->boxMin[i] = t->boxMax[i] = 0;
    }
    t->tag = 0;
    t->user = nullptr;
    t->next = nullptr;
    return t;
}

// Fans the polygon of n points into triangles at the head of the list.
void Fan(V3DPOOL* pool, const float (*p)[3], int n, V3DCOLLECTEDTRI** list) {
    for (int k = 1; k + 1 < n; ++k) {
        V3DCOLLECTEDTRI* t = NewTriangle(pool, p[0], p[k], p[k + 1]);
        if (!t)
            continue;
        t->next = *list;
        *list = t;
    }
}

// Sorts the terrain triangles by one clipper plane: outside ones to *outside, inside ones to *inside, crossing ones
// cut in two (their node goes back to the pool).
void ClipByPlane(V3DPOOL* pool, const float* n, float w, V3DCOLLECTEDTRI* terrain, V3DCOLLECTEDTRI** inside,
                 V3DCOLLECTEDTRI** outside) {
    while (terrain) {
        V3DCOLLECTEDTRI* t = terrain;
        terrain = t->next;
        const float* v[3] = {t->corner0, t->corner1, t->corner2};
        float s[3];
        int behind = 0, front = 0;
        for (int k = 0; k < 3; ++k) {
            s[k] = n[0] * v[k][0] + n[1] * v[k][1] + n[2] * v[k][2] + w;
            behind += s[k] < -kClipTolerance;
            front += s[k] > kClipTolerance;
        }
        if (behind == 0) {
            t->next = *outside;
            *outside = t;
            continue;
        }
        if (front == 0) {
            t->next = *inside;
            *inside = t;
            continue;
        }
        // At most four points a piece: three corners and two crossings, one shared.
        float in[5][3], out[5][3];
        int ni = 0, no = 0;
        for (int k = 0; k < 3; ++k) {
            const int j = (k + 1) % 3;
            const bool onPlane = !(s[k] < -kClipTolerance) && !(s[k] > kClipTolerance);
            if (onPlane || s[k] < -kClipTolerance)
                std::copy(v[k], v[k] + 3, in[ni++]);
            if (onPlane || s[k] > kClipTolerance)
                std::copy(v[k], v[k] + 3, out[no++]);
            const bool crosses =
                (s[k] < -kClipTolerance && s[j] > kClipTolerance) || (s[k] > kClipTolerance && s[j] < -kClipTolerance);
            if (crosses) {
                const float f = std::fabs(s[k]) / (std::fabs(s[k]) + std::fabs(s[j]));
                for (int a = 0; a < 3; ++a)
                    in[ni][a] = out[no][a] = v[k][a] + (v[j][a] - v[k][a]) * f;
                ++ni;
                ++no;
            }
        }
        Fan(pool, in, ni, inside);
        Fan(pool, out, no, outside);
        V3D_PoolFree(pool, t);
    }
}

void FreeList(V3DPOOL* pool, V3DCOLLECTEDTRI* list) {
    while (list) {
        V3DCOLLECTEDTRI* next = list->next;
        V3D_PoolFree(pool, list);
        list = next;
    }
}

}  // namespace

V3DCOLLECTEDTRI* V3D_ClipTerrainTriangles(V3DPOOL* pool, V3DCOLLECTEDTRI* terrain, V3DCOLLECTEDTRI* clippers) {
    V3DCOLLECTEDTRI* c = clippers;
    while (c) {
        V3DCOLLECTEDTRI* outside = nullptr;
        V3DCOLLECTEDTRI* remaining = terrain;
        bool first = true;
        while (c && (first || c->tag != 0)) {
            first = false;
            V3DCOLLECTEDTRI* next = c->next;
            float n[3], w;
            Plane(c, n, &w);
            V3DCOLLECTEDTRI* inside = nullptr;
            ClipByPlane(pool, n, w, remaining, &inside, &outside);
            remaining = inside;
            V3D_PoolFree(pool, c);
            c = next;
        }
        FreeList(pool, remaining);  // inside the whole volume
        terrain = outside;
    }
    return terrain;
}

namespace {

// A triangle of the sweep, in the space where the ellipsoid is the unit sphere.
struct SweepTriangle {
    float p[3][3];
    float box[6];
    float n[3];
    float offset;  // -(n . A)
    int32_t tag;
    intptr_t extra;
};

bool NearBox(const float* box, const float* P) {
    for (int i = 0; i < 3; ++i)
        if (box[i] > P[i] + 1.0f || P[i] - 1.0f > box[3 + i])
            return false;
    return true;
}

// Whether F lies on the triangle: not beyond 0.00001 outside any of its edges. A foot on an edge counts, so that the
// shared edge of two triangles of one wall is not a gap the ellipsoid slips through.
bool FootInside(const SweepTriangle& t, const float* F) {
    int positive = 0, negative = 0;
    for (int k = 0; k < 3; ++k) {
        const float* a = t.p[k];
        const float* b = t.p[(k + 1) % 3];
        const float e[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        const float d[3] = {F[0] - a[0], F[1] - a[1], F[2] - a[2]};
        const float c[3] = {e[1] * d[2] - e[2] * d[1], e[2] * d[0] - e[0] * d[2], e[0] * d[1] - e[1] * d[0]};
        const float side = c[0] * t.n[0] + c[1] * t.n[1] + c[2] * t.n[2];
        const float edge = std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]);
        const float distance = edge > 0 ? side / edge : 0.0f;
        positive += distance > 0.00001f;
        negative += distance < -0.00001f;
    }
    return positive == 0 || negative == 0;
}

void Dump(const V3DCOLLECTEDTRI* list) {
    FILE* f = std::fopen("tri.dmp", "w");
    if (!f)
        return;
    for (const V3DCOLLECTEDTRI* t = list; t; t = t->next) {
        float n[3], w;
        Plane(t, n, &w);
        std::fprintf(f, "(%g,%g,%g) : (%g,%g,%g) (%g,%g,%g) (%g,%g,%g)\n", n[0], n[1], n[2], t->corner0[0],
                     t->corner0[1], t->corner0[2], t->corner1[0], t->corner1[1], t->corner1[2], t->corner2[0],
                     t->corner2[1], t->corner2[2]);
    }
    std::fclose(f);
}

}  // namespace

V3DCOLLECTEDTRI* V3D_CollectTriangles(V3DSCENE* scene, V3DPOOL* pool, const double* origin, const double* box) {
    if (!scene || !pool || !origin || !box)
        return nullptr;
    V3D_FlushObjectUpdates(scene);
    Collection c{pool, origin, {}};
    for (int i = 0; i < 6; ++i)
        c.box[i] = float(box[i] - origin[i % 3]);
    const V3DSCENEOWNERS& owners = V3D_SceneOwners();
    ForEachObject(scene, V3D_SCENELIST_TERRAINS, [&](V3DOBJECT* o) {
        if (!(o->flags & V3D_OBJF_NO_COLLIDE) && o->terrain && owners.collectTerrainTriangles)
            owners.collectTerrainTriangles(o->terrain, pool, &c.terrain, origin, box);
    });
    ForEachObject(scene, V3D_SCENELIST_INTERIORS, [&](V3DOBJECT* o) {
        if (o->flags & V3D_OBJF_NO_COLLIDE)
            return;
        c.Model(o);
        if (o->level && o->placement && owners.updateInteriorMatrix)
            owners.updateInteriorMatrix(o->portalNode, o->placement);
        c.Level(o);
    });
    ForEachObject(scene, V3D_SCENELIST_PORTALS, [&](V3DOBJECT* o) {
        if ((o->flags & V3D_OBJF_NO_COLLIDE) || !o->level)
            return;
        if (o->kind != V3D_OBJ_PORTAL) {
            if (owners.updateChildPortalMatrix && o->parent)
                owners.updateChildPortalMatrix(o->placement, o->parent->placement);
        } else if (owners.updateInteriorMatrix) {
            owners.updateInteriorMatrix(o->portalNode, o->placement);
        }
        c.Level(o);
    });
    ForModelsInBox(scene, box, [&](V3DOBJECT* o) {
        if (!o->drawCallback && !(o->flags & V3D_OBJF_NO_COLLIDE))
            c.Model(o);
    });
    V3DCOLLECTEDTRI* terrain = c.terrain;
    if (terrain && c.clippers)
        terrain = V3D_ClipTerrainTriangles(pool, terrain, c.clippers);
    else
        FreeList(pool, c.clippers);
    if (!terrain)
        return c.geometry;
    V3DCOLLECTEDTRI* last = terrain;
    while (last->next)
        last = last->next;
    last->next = c.geometry;
    return terrain;
}

V3DCOLLECTEDCYL* V3D_CollectCylinders(V3DPOOL* pool, V3DSCENE* scene, const double* origin, const double* box) {
    if (!scene || !pool || !origin || !box)
        return nullptr;
    V3D_FlushObjectUpdates(scene);
    V3DCOLLECTEDCYL* head = nullptr;
    ForEachObject(scene, V3D_SCENELIST_MODELS, [&](V3DOBJECT* o) {
        if (o->floatPair[0] == 0.0f || !BoundsOverlap(o->bounds, box))
            return;
        auto* cyl = static_cast<V3DCOLLECTEDCYL*>(V3D_PoolAlloc(pool));
        if (!cyl)
            return;
        *cyl = V3DCOLLECTEDCYL{};
        for (int i = 0; i < 3; ++i)
            cyl->centre[i] = float(o->position[i] - origin[i]);
        cyl->radius = o->floatPair[0];
        cyl->height = o->floatPair[1];
        cyl->next = head;
        head = cyl;
    });
    return head;
}

int V3D_SweepEllipsoid(V3DSCENE* scene, const float* radii, const double* start, const double* end, double* out,
                       int32_t* surface, intptr_t* extra) {
    if (!scene || !out || !start || !end)
        return 0;
    if (surface)
        *surface = 0;
    if (extra)
        *extra = 0;
    const double span[3] = {end[0] - start[0], end[1] - start[1], end[2] - start[2]};
    const double g = 2.0 * std::sqrt(span[0] * span[0] + span[1] * span[1] + span[2] * span[2]);
    if (!radii || !(g >= 0.00001)) {  // also a NaN path
        std::copy(start, start + 3, out);
        return 0;
    }
    const double q[3] = {start[0], start[1], start[2] + radii[2]};
    double box[6];
    for (int i = 0; i < 3; ++i) {
        box[i] = q[i] - (g + radii[i]);
        box[3 + i] = q[i] + (g + radii[i]);
    }
    V3DCOLLECTEDTRI* triangles = V3D_CollectTriangles(scene, scene->trianglePool, q, box);
    V3DCOLLECTEDCYL* cylinders = V3D_CollectCylinders(scene->cylinderPool, scene, q, box);
    if (V3D_TriangleDumpSwitch) {
        V3D_TriangleDumpSwitch = 0;
        Dump(triangles);
    }
    // Into the space where the ellipsoid is the unit sphere.
    const float scale[3] = {1.0f / radii[0], 1.0f / radii[1], 1.0f / radii[2]};
    std::vector<SweepTriangle> tris;
    for (const V3DCOLLECTEDTRI* t = triangles; t; t = t->next) {
        SweepTriangle s{};
        const float* c[3] = {t->corner0, t->corner1, t->corner2};
        for (int k = 0; k < 3; ++k)
            for (int a = 0; a < 3; ++a)
                s.p[k][a] = c[k][a] * scale[a];
        for (int a = 0; a < 3; ++a) {
            s.box[a] = std::min({s.p[0][a], s.p[1][a], s.p[2][a]});
            s.box[3 + a] = std::max({s.p[0][a], s.p[1][a], s.p[2][a]});
        }
        V3DCOLLECTEDTRI scaled{};
        std::copy(s.p[0], s.p[0] + 3, scaled.corner0);
        std::copy(s.p[1], s.p[1] + 3, scaled.corner1);
        std::copy(s.p[2], s.p[2] + 3, scaled.corner2);
        Plane(&scaled, s.n, &s.offset);
        s.tag = t->tag;
        s.extra = reinterpret_cast<intptr_t>(t->user);
        tris.push_back(s);
    }
    for (V3DCOLLECTEDCYL* c = cylinders; c; c = c->next) {
        for (int a = 0; a < 3; ++a)
            c->centre[a] *= scale[a];
        c->radius *= scale[0];
        c->height *= scale[2];
        c->radiusPlusOne = c->radius + 1.0f;
        const float b[6] = {c->centre[0] - c->radius, c->centre[1] - c->radius, c->centre[2],
                            c->centre[0] + c->radius, c->centre[1] + c->radius, c->centre[2] + c->height};
        std::copy(b, b + 6, c->box);
    }
    float P[3] = {0, 0, 0};
    const float M[3] = {float(span[0] * scale[0]), float(span[1] * scale[1]), float(span[2] * scale[2])};
    float remaining = std::sqrt(M[0] * M[0] + M[1] * M[1] + M[2] * M[2]);
    const float dir[3] = {M[0] / remaining, M[1] / remaining, M[2] / remaining};
    int contacts = 0;
    for (int steps = 0; remaining >= 0.00001f && steps < kMaxSteps; ++steps) {
        const float step = std::min(remaining, kStep);
        for (int a = 0; a < 3; ++a)
            P[a] += dir[a] * step;
        remaining -= step;
        if (std::isnan(P[0]) || std::isnan(P[1]) || std::isnan(P[2]))
            break;
        // Cylinders push horizontally; five passes that all touch put x and y back.
        const float beforeX = P[0], beforeY = P[1];
        bool touched = false;
        for (int pass = 0; pass < kPasses; ++pass) {
            touched = false;
            for (const V3DCOLLECTEDCYL* c = cylinders; c; c = c->next) {
                if (!NearBox(c->box, P))
                    continue;
                const float dx = P[0] - c->centre[0], dy = P[1] - c->centre[1];
                const float d = std::sqrt(dx * dx + dy * dy);
                if (!(d < c->radiusPlusOne) || d == 0.0f)
                    continue;
                P[0] += dx * c->radius / d;
                P[1] += dy * c->radius / d;
                touched = true;
            }
            if (!touched)
                break;
        }
        if (touched) {
            P[0] = beforeX;
            P[1] = beforeY;
        }
        // Faces push along their normal to 1.01 from the nearest foot point.
        for (int pass = 0; pass < kPasses; ++pass) {
            const SweepTriangle* best = nullptr;
            float bestF[3] = {}, bestD2 = 0;
            for (const SweepTriangle& t : tris) {
                if (!NearBox(t.box, P))
                    continue;
                const float s = t.n[0] * P[0] + t.n[1] * P[1] + t.n[2] * P[2] + t.offset;
                if (!(s >= 0.0f && s <= 0.99999f))
                    continue;
                const float F[3] = {P[0] - t.n[0] * s, P[1] - t.n[1] * s, P[2] - t.n[2] * s};
                if (!FootInside(t, F))
                    continue;
                const float d2 =
                    (P[0] - F[0]) * (P[0] - F[0]) + (P[1] - F[1]) * (P[1] - F[1]) + (P[2] - F[2]) * (P[2] - F[2]);
                if (!best || d2 < bestD2) {
                    best = &t;
                    bestD2 = d2;
                    std::copy(F, F + 3, bestF);
                }
            }
            if (!best)
                break;
            ++contacts;
            if (best->tag >= 65536) {
                if (surface)
                    *surface = best->tag >> 16;
                if (extra)
                    *extra = best->extra;
            }
            const float d = std::sqrt(bestD2);
            // A centre on the plane itself is pushed out along the normal.
            const float away[3] = {d > 0 ? (P[0] - bestF[0]) / d : best->n[0],
                                   d > 0 ? (P[1] - bestF[1]) / d : best->n[1],
                                   d > 0 ? (P[2] - bestF[2]) / d : best->n[2]};
            for (int a = 0; a < 3; ++a)
                P[a] = bestF[a] + away[a] * 1.01f;
        }
    }
    for (int a = 0; a < 3; ++a)
        out[a] = start[a] + double(P[a]) * double(radii[a]);
    V3D_PoolReset(scene->trianglePool);
    V3D_PoolReset(scene->cylinderPool);
    if (std::isnan(out[0]) || std::isnan(out[1]) || std::isnan(out[2]))
        std::copy(start, start + 3, out);
    return contacts;
}
