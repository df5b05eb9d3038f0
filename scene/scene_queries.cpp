// The scene's point and segment queries: the screen pick request, interior and leaf look-ups, the segment pick, the
// ground height, the terrain's height range and the water over a point. Every query places what it tests relative to
// its own point: the object's translation column (and base node), its model matrices or captured instance, and the
// level placement, which are all rewritten before their next use.
#include "scene/v3d_queries.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "core/list.h"
#include "core/spatial_hash.h"
#include "math/v3d_math.h"
#include "models/model_draw.h"
#include "models/model_queries.h"
#include "models/v3d_instance.h"
#include "models/v3d_model.h"
#include "render/material.h"
#include "scene/object_local.h"

using namespace objdetail;

namespace {

// Interiors farther than this (squared, horizontally) from a query point are not placed or tested.
constexpr float kInteriorReach2 = 62346096640.0f;
// Model and level height tests answer at or below this when nothing lies below.
constexpr float kNoFloor = -9999.0f;
constexpr float kMinSegment = 0.00001f;
constexpr double kNoHeight = V3D_NO_GROUND_HEIGHT;

bool Finite3(const double* p) {
    return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
}

float Reach2(const V3DOBJECT* o, const double* p) {
    const float dx = float(o->position[0] - p[0]), dy = float(o->position[1] - p[1]);
    return dx * dx + dy * dy;
}

// The translation column relative to p: I3 x d - the base matrix's translation; the base node takes the matrix.
void PlaceTranslation(V3DOBJECT* o, const double* p) {
    const float d[3] = {float(o->position[0] - p[0]), float(o->position[1] - p[1]), float(o->position[2] - p[2])};
    const float* inv = o->inverseBaseMatrix.m;
    const float* base = o->baseMatrix.m;
    for (int i = 0; i < 3; ++i)
        o->rotation.m[i * 4 + 3] = inv[i * 4] * d[0] + inv[i * 4 + 1] * d[1] + inv[i * 4 + 2] * d[2] - base[i * 4 + 3];
    if (o->baseNode)
        V3D_SetNodeMatrix(o->baseNode, &o->rotation);
}

void UpdateModel(V3DOBJECT* o) {
    if (!o->model)
        return;
    if (o->model->skin)
        V3D_UpdateSkinnedModelMatrices(o->model, 0);
    else
        V3D_UpdateModelMatrices(o->model);
}

void PlaceLevel(V3DOBJECT* o) {
    auto place = V3D_SceneOwners().updateInteriorMatrix;
    if (o->level && o->placement && place)
        place(o->portalNode, o->placement);
}

// Places a child portal of an interior already placed: portals of kind 6 with a level of their own follow their own
// node, the others their parent's placement.
void PlaceChild(V3DOBJECT* child, V3DOBJECT* parent) {
    V3DSCENEOWNERS& owners = V3D_SceneOwners();
    if (child->kind != V3D_OBJ_PORTAL) {
        if (owners.updateChildPortalMatrix && child->placement && parent->placement)
            owners.updateChildPortalMatrix(child->placement, parent->placement);
    } else if (child->level) {
        PlaceLevel(child);
    }
}

template <typename F>
void ForEach(V3DLIST* list, F f) {
    if (list)
        for (V3DLISTNODE* n = list->head; n; n = n->next)
            if (auto* o = static_cast<V3DOBJECT*>(n->data); Real(o))
                if (f(o))
                    return;
}

// The cluster of the object's level holding the origin of the query frame, or -1.
int ClusterAtOrigin(V3DOBJECT* o) {
    auto at = V3D_SceneOwners().levelClusterAt;
    static const float origin[3] = {};
    return o->level && o->placement && at ? at(o->level, o->placement, origin) : -1;
}

// The interior walk shared by the two look-ups; writeAll writes the translation column of every interior before the
// reach test (the leaf look-up), else only of those within reach.
V3DOBJECT* FindInterior(const double* point, V3DSCENE* scene, int* leaf, bool writeAll) {
    if (leaf)
        *leaf = -1;
    // Without levels that answer for their clusters no interior holds anything.
    if (!scene || !point || !Finite3(point) || !V3D_SceneOwners().levelClusterAt)
        return nullptr;
    V3DOBJECT* found = nullptr;
    ForEach(scene->lists[V3D_SCENELIST_INTERIORS], [&](V3DOBJECT* o) {
        if (o->transformDirty)
            V3D_ComputeObjectTransform(o);
        if (writeAll)
            PlaceTranslation(o, point);
        if (!(Reach2(o, point) < kInteriorReach2))
            return false;
        if (!writeAll)
            PlaceTranslation(o, point);
        UpdateModel(o);
        PlaceLevel(o);
        int cluster = ClusterAtOrigin(o);
        if (cluster == -1 && o->childPortals)
            for (V3DLISTNODE* n = o->childPortals->head; n && cluster == -1; n = n->next) {
                auto* child = static_cast<V3DOBJECT*>(n->data);
                if (!Real(child))
                    continue;
                PlaceChild(child, o);
                if ((cluster = ClusterAtOrigin(child)) != -1)
                    o = child;
            }
        if (cluster == -1)
            return false;
        found = o;
        if (leaf)
            *leaf = cluster;
        return true;
    });
    return found;
}

bool BoxesOverlap(const double* a, const double* b) {
    for (int i = 0; i < 3; ++i)
        if (a[i] > b[3 + i] || b[i] > a[3 + i])
            return false;
    return true;
}

// The best hit of a segment pick so far, in the frame of its start.
struct SegmentPick {
    const double* start;
    float direction[3];  // end - start
    float unit[3];
    float best;
    int count = 0;
    bool hit = false;
    double point[3] = {};
    float normal[3] = {0.0f, 0.0f, 1.0f};
    const char* surface = nullptr;
    V3DOBJECT* object = nullptr;

    void Take(float distance, const double* at, const float* n, const char* name, V3DOBJECT* o) {
        best = distance;
        ++count;
        hit = true;
        std::memcpy(point, at, sizeof point);
        std::memcpy(normal, n, sizeof normal);
        surface = name;
        object = o;
    }
    // The model segment test of the object's posed model from the origin along the direction.
    void TestModel(V3DOBJECT* o) {
        if (!o->model || (o->flags & V3D_OBJF_NO_COLLIDE))
            return;
        static const float origin[3] = {};
        V3DMATERIAL* material = nullptr;
        float at[3] = {}, distance = -1.0f, n[3] = {0.0f, 0.0f, 1.0f};
        const V3DRAYHIT ray{nullptr, nullptr, &material, at, &distance, n};
        if (!V3D_IntersectModelSegment(origin, direction, o->model, best, &ray, o->scaledPicking) ||
            !(distance >= 0.0f && distance < best))
            return;
        const double world[3] = {start[0] + at[0], start[1] + at[1], start[2] + at[2]};
        Take(distance, world, n, V3D_GetMaterialSurfaceName(material), o);
    }
    // The level segment test of the placed level of holder, reported as hits on the interior o.
    void TestLevel(V3DOBJECT* holder, V3DOBJECT* o) {
        auto trace = V3D_SceneOwners().traceLevelSegment;
        if (!trace || !holder->level || !holder->placement)
            return;
        static const float origin[3] = {};
        V3DLEVELHIT level{};
        level.distance = -1.0;
        trace(holder->level, holder->placement, origin, unit, best, &level);
        if (!(level.distance >= 0.0 && level.distance < double(best)))
            return;
        const double world[3] = {start[0] + level.point[0], start[1] + level.point[1], start[2] + level.point[2]};
        Take(float(level.distance), world, level.normal, level.material, o);
    }
};

// A coordinate at the float precision of the terrain's own answers. Out of line on purpose: inlined into the segment
// pick, GCC 12 at -O3 paired the first two coordinates and dropped their rounding.
[[gnu::noinline]] double AtFloatPrecision(double v) {
    return double(float(v));
}

std::vector<V3DHASHITEM*>& Candidates() {
    static std::vector<V3DHASHITEM*> items(V3D_QUERY_MAX_CANDIDATES);
    return items;
}

// The best height so far of a ground query.
struct GroundQuery {
    const double* point;
    double best = kNoHeight;
    float normal[3] = {0.0f, 0.0f, 1.0f};
    const char* surface = nullptr;

    bool Accept(double h) const {
        return h > best && h <= point[2];
    }
    // The posed instance's highest triangle below the point.
    void TestModel(V3DOBJECT* o) {
        if (!o->model)
            return;  // (the model test answers the point itself for no model)
        static const float origin[3] = {};
        V3DMATERIAL* material = nullptr;
        const float offset = V3D_GetModelHeightBelow(origin, o->model, &material);
        if (!(offset > kNoFloor))
            return;
        const double h = double(offset) + point[2];
        if (Accept(h)) {
            best = h;
            surface = V3D_GetMaterialSurfaceName(material);
        }
    }
    void TestLevel(V3DOBJECT* holder) {
        auto height = V3D_SceneOwners().levelGroundHeight;
        if (!height || !holder->level || !holder->placement)
            return;
        static const float origin[3] = {};
        float n[3] = {0.0f, 0.0f, 1.0f};
        const char* name = nullptr;
        const float offset = height(holder->level, holder->placement, origin, n, &name);
        if (!(offset > kNoFloor))
            return;
        const double h = double(offset) + point[2];
        if (Accept(h)) {
            best = h;
            std::memcpy(normal, n, sizeof normal);
            surface = name;
        }
    }
};

// The object's bounds hold the point's x and y and do not start above it.
bool StandsUnder(const V3DOBJECT* o, const double* p) {
    const double* b = o->bounds;
    return b[0] <= p[0] && p[0] <= b[3] && b[1] <= p[1] && p[1] <= b[4] && !(b[2] > p[2]);
}

}  // namespace

// ---- The screen pick ------------------------------------------------------------------------------------------------

void V3D_RequestPick(int x, int y, float range, V3DSCENE* scene, V3DCAMERA* camera, int flag) {
    if (!scene || !camera)
        return;
    scene->pickWord |= 1;
    if (scene->switches & (1u << 12)) {
        scene->pickWord |= 2;
        if (auto trees = V3D_SceneOwners().requestTreePick)
            trees(x, y, double(range));
    }
    V3DPICKRECORD& pick = scene->pick;
    pick = V3DPICKRECORD{};
    pick.camera = camera;
    pick.x = x;
    pick.y = y;
    pick.flag = flag;
    pick.range = double(range);
}

void V3D_GetPickResult(V3DSCENE* scene, V3DPICKRECORD* out) {
    if (scene && out)
        *out = scene->pick;
}

// ---- Interiors ------------------------------------------------------------------------------------------------------

int V3D_InteriorLeafSees(int leafA, V3DOBJECT* object, int leafB) {
    if (!Real(object) || leafA == leafB)
        return 1;
    const int kind = object->kind;
    if (kind != V3D_OBJ_INTERIOR && kind != V3D_OBJ_PORTAL && kind != V3D_OBJ_PORTAL_NODE)
        return 1;
    auto sees = V3D_SceneOwners().levelClusterSees;
    return sees && object->level ? sees(object->level, object->placement, leafA, leafB) : 1;
}

V3DOBJECT* V3D_FindInteriorAt(const double* point, V3DSCENE* scene) {
    return FindInterior(point, scene, nullptr, false);
}

V3DOBJECT* V3D_FindInteriorLeafAt(const double* point, V3DSCENE* scene, int* leaf) {
    int found = -1;
    V3DOBJECT* o = FindInterior(point, scene, &found, true);
    if (leaf)
        *leaf = found;
    return o;
}

// ---- Segments -------------------------------------------------------------------------------------------------------

int V3D_PickSegment(V3DSCENE* scene, const double* start, const double* end, double* x, double* y, double* z,
                    float* distance, float* normal, const char** surface, V3DOBJECT** object, int flags) {
    if (object)
        *object = nullptr;
    if (surface)
        *surface = nullptr;
    if (normal) {
        normal[0] = normal[1] = 0.0f;
        normal[2] = 1.0f;
    }
    // Infinite coordinates are refused like NaN: no segment reaches them and the hash cannot place them.
    if (!scene || !start || !end || !Finite3(start) || !Finite3(end))
        return 0;
    V3D_FlushObjectUpdates(scene);
    SegmentPick pick;
    pick.start = start;
    V3DVECTOR3 d{float(end[0] - start[0]), float(end[1] - start[1]), float(end[2] - start[2])};
    const float length = V3D_Vec3Length(&d);
    if (!(length >= kMinSegment))
        return 0;
    pick.direction[0] = d.x;
    pick.direction[1] = d.y;
    pick.direction[2] = d.z;
    for (int i = 0; i < 3; ++i)
        pick.unit[i] = pick.direction[i] / length;
    pick.best = length;
    double box[6];
    for (int i = 0; i < 3; ++i) {
        box[i] = std::fmin(start[i], end[i]);
        box[3 + i] = std::fmax(start[i], end[i]);
    }
    if (flags & V3D_PICKSEG_INTERIORS)
        ForEach(scene->lists[V3D_SCENELIST_INTERIORS], [&](V3DOBJECT* o) {
            if (o->transformDirty)
                V3D_ComputeObjectTransform(o);
            PlaceTranslation(o, start);
            bool posed = false;
            if (BoxesOverlap(o->bounds, box)) {
                UpdateModel(o);
                posed = true;
                pick.TestModel(o);
            }
            if (Reach2(o, start) < length * length + kInteriorReach2) {
                if (!posed)
                    UpdateModel(o);
                PlaceLevel(o);
                pick.TestLevel(o, o);
                if (o->childPortals)
                    for (V3DLISTNODE* n = o->childPortals->head; n; n = n->next)
                        if (auto* child = static_cast<V3DOBJECT*>(n->data); Real(child)) {
                            PlaceChild(child, o);
                            pick.TestLevel(child, o);
                        }
            }
            return false;
        });
    if ((flags & V3D_PICKSEG_MODELS) && scene->objectHash) {
        const V3DHASHSPHERE sphere{start[0] + 0.5 * d.x, start[1] + 0.5 * d.y, start[2] + 0.5 * d.z,
                                   0.5 * double(length), 0};
        std::vector<V3DHASHITEM*>& items = Candidates();
        const int found = V3D_SpatialHashQuery(scene->objectHash, &sphere, items.data(), V3D_QUERY_MAX_CANDIDATES, 1);
        for (int i = 0; i < found; ++i) {
            auto* o = static_cast<V3DOBJECT*>(items[i]->data);
            if (!Real(o) || (o->flags & V3D_OBJF_NO_COLLIDE))
                continue;
            if (o->transformDirty)
                V3D_ComputeObjectTransform(o);
            if (!BoxesOverlap(o->bounds, box))
                continue;
            PlaceTranslation(o, start);
            UpdateModel(o);
            pick.TestModel(o);
        }
        V3D_SpatialHashUnlock(scene->objectHash);
    }
    if (auto ray = V3D_SceneOwners().terrainRayTest; ray && (flags & V3D_PICKSEG_TERRAIN))
        ForEach(scene->lists[V3D_SCENELIST_TERRAINS], [&](V3DOBJECT* o) {
            double at[3];
            float along = -1.0f, n[3] = {0.0f, 0.0f, 1.0f};
            if (o->terrain && ray(o->terrain, start, end, pick.best, at, &along, n) && along >= 0.0f &&
                along < pick.best) {
                const double rounded[3] = {AtFloatPrecision(at[0]), AtFloatPrecision(at[1]), AtFloatPrecision(at[2])};
                pick.Take(along, rounded, n, nullptr, o);
            }
            return false;
        });
    if (!pick.hit)
        return 0;
    if (x)
        *x = pick.point[0];
    if (y)
        *y = pick.point[1];
    if (z)
        *z = pick.point[2];
    if (distance)
        *distance = pick.best;
    if (normal)
        std::memcpy(normal, pick.normal, sizeof pick.normal);
    if (surface)
        *surface = pick.surface;
    if (object)
        *object = pick.object;
    return pick.count;
}

// ---- Heights --------------------------------------------------------------------------------------------------------

double V3D_GetGroundHeight(V3DSCENE* scene, const double* point, float* normal, const char** surface) {
    if (surface)
        *surface = nullptr;
    if (normal) {
        normal[0] = normal[1] = 0.0f;
        normal[2] = 1.0f;
    }
    if (!scene || !point || !Finite3(point))
        return 0.0;
    V3D_FlushObjectUpdates(scene);
    GroundQuery q;
    q.point = point;
    ForEach(scene->lists[V3D_SCENELIST_INTERIORS], [&](V3DOBJECT* o) {
        bool posed = false;
        if (!(o->flags & V3D_OBJF_NO_COLLIDE) && StandsUnder(o, point)) {
            V3D_RestoreInstanceTransforms(o->instance, point);
            posed = true;
            q.TestModel(o);
        }
        if (Reach2(o, point) < kInteriorReach2) {
            if (!posed)
                V3D_RestoreInstanceTransforms(o->instance, point);
            PlaceLevel(o);
            q.TestLevel(o);
            if (o->childPortals)
                for (V3DLISTNODE* n = o->childPortals->head; n; n = n->next)
                    if (auto* child = static_cast<V3DOBJECT*>(n->data); Real(child)) {
                        PlaceChild(child, o);
                        q.TestLevel(child);
                    }
        }
        return false;
    });
    if (!scene->inMainPass && scene->objectHash) {
        // The column through the point: objects far below it count as well as those around it.
        const V3DHASHSPHERE sphere{point[0], point[1], point[2], 5.0, 0};
        const int found = V3D_SpatialHashQuery2D(scene->objectHash, &sphere);
        V3DHASHITEM** items = V3D_SpatialHashResults();
        for (int i = 0; items && i < found; ++i) {
            auto* o = static_cast<V3DOBJECT*>(items[i]->data);
            if (!Real(o) || (o->flags & V3D_OBJF_NO_COLLIDE) || !o->model || !StandsUnder(o, point))
                continue;
            V3D_RestoreInstanceTransforms(o->instance, point);
            q.TestModel(o);
        }
        V3D_SpatialHashUnlock(scene->objectHash);
    }
    V3DSCENEOWNERS& owners = V3D_SceneOwners();
    if (owners.groundSurfaceAt || owners.terrainHeight)
        ForEach(scene->lists[V3D_SCENELIST_TERRAINS], [&](V3DOBJECT* o) {
            if (!o->terrain)
                return false;
            const char* name = nullptr;
            const float x = float(point[0]), y = float(point[1]);
            const double v = owners.groundSurfaceAt ? owners.groundSurfaceAt(o->terrain, x, y, &name)
                                                    : owners.terrainHeight(o->terrain, x, y);
            if (v > q.best && (v <= point[2] || q.best == kNoHeight)) {
                q.best = v;
                q.surface = name;
            }
            return false;
        });
    if (surface)
        *surface = q.surface;
    if (normal)
        std::memcpy(normal, q.normal, sizeof q.normal);
    return q.best;
}

void V3D_GetTerrainHeightRange(V3DSCENE* scene, double x, double y, double* minimum, double* maximum, float radius) {
    static const float kOffsets[11][2] = {{0.0f, 0.0f},    {1.0f, 0.0f},     {0.5f, 0.866f},  {-0.5f, 0.866f},
                                          {-1.0f, 0.0f},   {-0.5f, -0.866f}, {0.5f, -0.866f}, {0.5f, 0.433f},
                                          {-0.5f, 0.433f}, {-0.5f, -0.433f}, {0.5f, -0.433f}};
    double low = 1e50, high = -1e50;
    auto height = V3D_SceneOwners().terrainHeight;
    if (scene && height)
        ForEach(scene->lists[V3D_SCENELIST_TERRAINS], [&](V3DOBJECT* o) {
            if (!o->terrain)
                return false;
            for (const auto& off : kOffsets) {
                const double h = height(o->terrain, float(x) + off[0] * radius, float(y) + off[1] * radius);
                if (h < low)
                    low = h;
                if (h > high)
                    high = h;
            }
            return false;
        });
    if (minimum)
        *minimum = low;
    if (maximum)
        *maximum = high;
}

int V3D_GetWaterAt(V3DTERRAIN* terrain, const double* point, float* surface, float* depth) {
    V3DSCENEOWNERS& owners = V3D_SceneOwners();
    float level = 0.0f;
    if (!terrain || !point || !owners.waterAt)
        return 0;
    const float x = float(point[0]), y = float(point[1]);
    if (!owners.waterAt(terrain, x, y, &level))
        return 0;
    const float ground = owners.terrainHeight ? owners.terrainHeight(terrain, x, y) : 0.0f;
    if (surface)
        *surface = level;
    if (depth)
        *depth = level - ground;
    return level > ground ? 1 : 0;
}
