// The terrain's displacement features and maps: constructors, prepared values and boxes, removal, reordering and
// the feature query.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/alloc.h"
#include "core/list.h"
#include "environment/terrain_local.h"
#include "environment/v3d_water.h"
#include "environment/v3d_terrain_env.h"

namespace {

constexpr float kTenthDegree = 0.0017453292f;  // pi / 1800 in single precision

V3DDISPFEATURE* NewFeature(V3DTERRAIN* terrain, int kind, int material, double x, double y) {
    if (!terrain)
        return nullptr;
    auto* f = static_cast<V3DDISPFEATURE*>(V3D_PoolAlloc(V3D_TerrainEnv().features));
    if (!f)
        return nullptr;
    memset(f, 0, sizeof *f);
    f->kind = kind;
    f->material = material;
    f->x = x;
    f->y = y;
    return f;
}

// Links the feature into the list (at the tail, or before `before` with the priorities renumbered) and prepares it.
V3DDISPFEATURE* Insert(V3DTERRAIN* terrain, V3DDISPFEATURE* before, V3DDISPFEATURE* f) {
    if (!before || !before->entry) {
        f->priority = terrain->nextPriority++;
        f->entry = V3D_ListAddTail(terrain->features, nullptr, f->kind, f);
    } else {
        int priority = before->priority;
        f->entry = V3D_ListInsertBefore(terrain->features, before->entry, nullptr, f->kind, f);
        for (V3DLISTNODE* n = f->entry; n; n = n->next)
            static_cast<V3DDISPFEATURE*>(n->data)->priority = priority++;
        ++terrain->nextPriority;
    }
    if (!f->entry) {
        V3D_PoolFree(V3D_TerrainEnv().features, f);
        return nullptr;
    }
    DropFeatureTree(terrain);
    V3D_PrepareDispFeature(f, terrain);
    return f;
}

// A stamp or paint takes a reference on its map and copies its size.
template <class Map>
V3DDISPFEATURE* InsertMapped(V3DTERRAIN* terrain, V3DDISPFEATURE* before, V3DDISPFEATURE* f, Map& m, V3DDISPMAP* map,
                             int flipX, int flipY) {
    m.map = map;
    m.mapWidth = map->width;
    m.mapHeight = map->height;
    m.flipX = flipX;
    m.flipY = flipY;
    ++map->references;
    V3DDISPFEATURE* added = Insert(terrain, before, f);
    if (!added)
        --map->references;
    return added;
}

float Rounded(double v) {
    return float(float(v));
}

void SetBox(V3DDISPFEATURE* f, double minX, double minY, double maxX, double maxY) {
    f->box.minX = Trunc32(minX);
    f->box.minY = Trunc32(minY);
    f->box.maxX = Trunc32(maxX) + 1;
    f->box.maxY = Trunc32(maxY) + 1;
}

// The u and v axes of a stamp or paint, flipped as asked.
void Axes(float angle, int flipX, int flipY, float* au, float* bu, float* av, float* bv) {
    float phi = angle * kTenthDegree;
    float c = cosf(phi), s = sinf(phi);
    float fu = flipX ? -1.0f : 1.0f, fv = flipY ? -1.0f : 1.0f;
    *au = c * fu;
    *bu = s * fu;
    *av = s * fv;
    *bv = -c * fv;
}

template <class Map>
void PrepareMapped(V3DDISPFEATURE* f, Map& m, float angle, float extentU, float extentV) {
    Axes(angle, m.flipX, m.flipY, &m.au, &m.bu, &m.av, &m.bv);
    m.halfU = extentU * 0.5f;
    m.halfV = extentV * 0.5f;
    m.mapScaleU = Rounded(double(m.mapWidth) / extentU);
    m.mapScaleV = Rounded(double(m.mapHeight) / extentV);
    float reach = 2.0f * std::max(m.halfU, m.halfV);
    SetBox(f, f->x - reach, f->y - reach, f->x + reach, f->y + reach);
}

void FreeMap(V3DDISPMAP* map) {
    V3D_Free(map->cells);
    V3D_Free(map);
}

V3DDISPMAP*& MapSlot(V3DDISPFEATURE* f) {
    return f->kind == V3D_DISP_STAMP ? f->stamp.map : f->paint.map;
}

}  // namespace

void DropFeatureTree(V3DTERRAIN* terrain) {
    V3D_BoxTreeFree(terrain->featureTree);
    terrain->featureTree = nullptr;
}

// ---- Constructors ---------------------------------------------------------------------------------------------------

V3DDISPFEATURE* V3D_AddDispPlateau(V3DTERRAIN* terrain, V3DDISPFEATURE* before, int material, double x, double y,
                                   float height, float inner, float outer) {
    V3DDISPFEATURE* f = NewFeature(terrain, V3D_DISP_PLATEAU, material, float(x), float(y));
    if (!f)
        return nullptr;
    f->plateau.height = height;
    f->plateau.inner = inner;
    f->plateau.outer = outer;
    return Insert(terrain, before, f);
}

V3DDISPFEATURE* V3D_AddDispHill(V3DTERRAIN* terrain, V3DDISPFEATURE* before, int material, double x, double y,
                                float amplitude, float inner, float outer) {
    V3DDISPFEATURE* f = NewFeature(terrain, V3D_DISP_HILL, material, float(x), float(y));
    if (!f)
        return nullptr;
    f->hill.amplitude = amplitude;
    f->hill.inner = inner;
    f->hill.outer = outer;
    return Insert(terrain, before, f);
}

V3DDISPFEATURE* V3D_AddDispRoad(const double* end, V3DTERRAIN* terrain, V3DDISPFEATURE* before, int material,
                                const double* start, float inner, float outer, float startHeight, float endHeight) {
    if (!end || !start)
        return nullptr;
    V3DDISPFEATURE* f = NewFeature(terrain, V3D_DISP_ROAD, material, start[0], start[1]);
    if (!f)
        return nullptr;
    f->road.endX = end[0];
    f->road.endY = end[1];
    f->road.inner = inner;
    f->road.outer = outer;
    f->road.startHeight = startHeight;
    f->road.endHeight = endHeight;
    return Insert(terrain, before, f);
}

V3DDISPFEATURE* V3D_AddDispRidge(const double* end, V3DTERRAIN* terrain, V3DDISPFEATURE* before, int material,
                                 const double* start, float amplitude, float inner, float outer) {
    if (!end || !start)
        return nullptr;
    V3DDISPFEATURE* f = NewFeature(terrain, V3D_DISP_RIDGE, material, start[0], start[1]);
    if (!f)
        return nullptr;
    f->ridge.endX = end[0];
    f->ridge.endY = end[1];
    f->ridge.amplitude = amplitude;
    f->ridge.inner = inner;
    f->ridge.outer = outer;
    return Insert(terrain, before, f);
}

V3DDISPFEATURE* V3D_AddDispStamp(V3DDISPMAP* map, V3DTERRAIN* terrain, V3DDISPFEATURE* before, int material, double x,
                                 double y, float angle, float extentU, float extentV, float scale, int flipX,
                                 int flipY) {
    if (!map)
        return nullptr;
    V3DDISPFEATURE* f = NewFeature(terrain, V3D_DISP_STAMP, material, float(x), float(y));
    if (!f)
        return nullptr;
    V3DDISPSTAMP& s = f->stamp;
    s.angle = angle;
    s.scale = scale;
    s.extentU = extentU;
    s.extentV = extentV;
    return InsertMapped(terrain, before, f, s, map, flipX, flipY);
}

V3DDISPFEATURE* V3D_AddDispPlane(const float* normal, V3DTERRAIN* terrain, V3DDISPFEATURE* before, int material,
                                 double x, double y, float height, float strength, float inner, float outer) {
    if (!normal)
        return nullptr;
    V3DDISPFEATURE* f = NewFeature(terrain, V3D_DISP_PLANE, material, float(x), float(y));
    if (!f)
        return nullptr;
    V3DDISPPLANE& p = f->plane;
    p.height = height;
    p.strength = strength;
    p.nx = normal[0];
    p.ny = normal[1];
    p.nz = normal[2];
    p.inner = inner;
    p.outer = outer;
    return Insert(terrain, before, f);
}

V3DDISPFEATURE* V3D_AddDispPaint(V3DDISPMAP* map, V3DTERRAIN* terrain, V3DDISPFEATURE* before, double x, double y,
                                 float angle, float jitter, float extentU, float extentV, int flipX, int flipY) {
    if (!map)
        return nullptr;
    V3DDISPFEATURE* f = NewFeature(terrain, V3D_DISP_PAINT, 0, float(x), float(y));
    if (!f)
        return nullptr;
    V3DDISPPAINT& p = f->paint;
    p.angle = angle;
    p.extentU = extentU;
    p.extentV = extentV;
    p.jitter = jitter;
    return InsertMapped(terrain, before, f, p, map, flipX, flipY);
}

// ---- Preparation, removal, order ----------------------------------------------------------------------------------

void V3D_PrepareDispFeature(V3DDISPFEATURE* f, V3DTERRAIN* terrain) {
    if (!terrain || !f || !terrain->patchTree)
        return;
    DropFeatureTree(terrain);
    const double x = f->x, y = f->y;
    switch (f->kind) {
        case V3D_DISP_PLATEAU: {
            V3DDISPPLATEAU& p = f->plateau;
            double r = p.inner, R = p.outer, half = r / std::sqrt(2.0);
            p.inner2 = Rounded(r * r);
            p.outer2 = Rounded(R * R);
            p.squareMinX = x - half;
            p.squareMinY = y - half;
            p.squareMaxX = x + half;
            p.squareMaxY = y + half;
            p.invFade = Rounded(1.0 / (R - r));
            SetBox(f, x - R, y - R, x + R, y + R);
            break;
        }
        case V3D_DISP_HILL: {
            V3DDISPHILL& h = f->hill;
            double r = h.inner, R = h.outer;
            h.inner2 = Rounded(r * r);
            h.outer2 = Rounded(R * R);
            h.cosScale = Rounded(M_PI / 2.0 / r);
            h.invFade = Rounded(1.0 / (R - r));
            SetBox(f, x - R, y - R, x + R, y + R);
            break;
        }
        case V3D_DISP_ROAD: {
            V3DDISPROAD& d = f->road;
            double vx = d.endX - x, vy = d.endY - y, L = std::sqrt(vx * vx + vy * vy);
            double r = d.inner, R = d.outer;
            d.ux = Rounded(vx / L);
            d.uy = Rounded(vy / L);
            d.length = Rounded(L);
            d.invLength = Rounded(1.0 / L);
            d.inner2 = Rounded(r * r);
            d.outer2 = Rounded(R * R);
            d.invFade = Rounded(1.0 / (R - r));
            SetBox(f, std::min(x, d.endX) - R, std::min(y, d.endY) - R, std::max(x, d.endX) + R,
                   std::max(y, d.endY) + R);
            break;
        }
        case V3D_DISP_RIDGE: {
            V3DDISPRIDGE& d = f->ridge;
            double vx = d.endX - x, vy = d.endY - y, L2 = vx * vx + vy * vy;
            double r = d.inner, R = d.outer;
            d.vx = Rounded(vx);
            d.vy = Rounded(vy);
            d.length2 = Rounded(L2);
            d.invLength2 = Rounded(1.0 / L2);
            d.inner2 = Rounded(r * r);
            d.outer2 = Rounded(R * R);
            d.cosScale = Rounded(M_PI / 2.0 / r);
            d.invFade = Rounded(1.0 / (R - r));
            SetBox(f, std::min(x, d.endX) - R, std::min(y, d.endY) - R, std::max(x, d.endX) + R,
                   std::max(y, d.endY) + R);
            break;
        }
        case V3D_DISP_STAMP:
            PrepareMapped(f, f->stamp, f->stamp.angle, f->stamp.extentU, f->stamp.extentV);
            break;
        case V3D_DISP_PLANE: {
            V3DDISPPLANE& p = f->plane;
            double r = p.inner, R = p.outer;
            p.invNz = p.nz == 0.0f ? 1.0f : Rounded(1.0 / p.nz);
            p.constant = double(p.nx) * x + double(p.ny) * y + double(p.nz) * p.height;
            p.inner2 = Rounded(r * r);
            p.outer2 = Rounded(R * R);
            p.invFade = Rounded(1.0 / (R - r));
            SetBox(f, x - R, y - R, x + R, y + R);
            break;
        }
        case V3D_DISP_PAINT:
            PrepareMapped(f, f->paint, f->paint.angle, f->paint.extentU, f->paint.extentV);
            break;
        default:
            return;
    }
    V3D_InvalidatePatches(terrain->patchTree, f->box.minX, f->box.minY, f->box.maxX, f->box.maxY);
    // The water under a changed feature sits on other ground now (the world loader turns this off while it loads).
    if (V3D_GetWaterRefresh())
        V3D_DiscardWaterMeshesInRect(terrain, f->box.minX, f->box.minY, f->box.maxX, f->box.maxY);
}

void V3D_RemoveDispFeature(V3DTERRAIN* terrain, V3DDISPFEATURE* f) {
    if (!terrain || !f)
        return;
    V3D_PrepareDispFeature(f, terrain);
    if (f->kind == V3D_DISP_STAMP || f->kind == V3D_DISP_PAINT) {
        V3DDISPMAP* map = MapSlot(f);
        if (map && --map->references <= 0 && map->released)
            V3D_ReleaseDispMap(terrain, map);
    }
    DropFeatureTree(terrain);
    if (f->entry)
        V3D_ListRemoveNode(terrain->features, f->entry);
    V3D_PoolFree(V3D_TerrainEnv().features, f);
}

namespace {

// Swaps the feature with its list neighbour (before when earlier is set) and moves both priorities by one.
int Swap(V3DDISPFEATURE* f, V3DTERRAIN* terrain, bool earlier) {
    if (!f || !terrain)
        return 0;
    V3DLISTNODE* a = f->entry;
    V3DLISTNODE* b = a ? (earlier ? a->prev : a->next) : nullptr;
    if (!b)
        return 1;
    auto* other = static_cast<V3DDISPFEATURE*>(b->data);
    std::swap(a->data, b->data);
    std::swap(a->value, b->value);
    f->entry = b;
    other->entry = a;
    f->priority += earlier ? -1 : 1;
    other->priority += earlier ? 1 : -1;
    DropFeatureTree(terrain);
    V3D_PrepareDispFeature(f, terrain);
    return 1;
}

V3DDISPFEATURE* DataOf(V3DLISTNODE* node) {
    return node ? static_cast<V3DDISPFEATURE*>(node->data) : nullptr;
}

}  // namespace

int V3D_MoveDispFeatureEarlier(V3DDISPFEATURE* feature, V3DTERRAIN* terrain) {
    return Swap(feature, terrain, true);
}

int V3D_MoveDispFeatureLater(V3DDISPFEATURE* feature, V3DTERRAIN* terrain) {
    return Swap(feature, terrain, false);
}

V3DDISPFEATURE* V3D_GetFirstDispFeature(V3DTERRAIN* terrain) {
    return terrain && terrain->features ? DataOf(terrain->features->head) : nullptr;
}

V3DDISPFEATURE* V3D_GetLastDispFeature(V3DTERRAIN* terrain) {
    return terrain && terrain->features ? DataOf(terrain->features->tail) : nullptr;
}

V3DDISPFEATURE* V3D_GetPrevDispFeature(V3DDISPFEATURE* feature, int flag) {
    return flag && feature && feature->entry ? DataOf(feature->entry->prev) : nullptr;
}

V3DDISPFEATURE* V3D_GetNextDispFeature(V3DDISPFEATURE* feature, int flag) {
    return flag && feature && feature->entry ? DataOf(feature->entry->next) : nullptr;
}

int V3D_GetDispFeatureCount(V3DTERRAIN* terrain) {
    return terrain && terrain->features ? terrain->features->count : 0;
}

V3DBOXNODE* V3D_QueryDisplacementFeatures(V3DTERRAIN* terrain, int minX, int minY, int maxX, int maxY) {
    if (!terrain || !terrain->features || terrain->features->count == 0)
        return nullptr;
    if (!terrain->featureTree) {
        V3DBOXRECORD* head = nullptr;
        for (V3DLISTNODE* n = terrain->features->tail; n; n = n->prev) {
            auto* f = static_cast<V3DDISPFEATURE*>(n->data);
            f->box.chain = head;
            head = &f->box;
        }
        terrain->featureTree = V3D_BoxTreeBuild(head, terrain->features->count);
    }
    int count = 0;
    V3D_BoxTreeAny(terrain->featureTree, nullptr, &count, minX, minY, maxX, maxY);
    return count ? terrain->featureTree : nullptr;
}

// ---- Maps ---------------------------------------------------------------------------------------------------------

V3DDISPMAP* V3D_AddDispMap(V3DTERRAIN* terrain, uint8_t* cells, int width, int height) {
    if (!terrain || !cells || width <= 0 || height <= 0)
        return nullptr;
    auto* map = static_cast<V3DDISPMAP*>(V3D_Malloc(sizeof(V3DDISPMAP)));
    if (!map)
        return nullptr;
    *map = V3DDISPMAP{width, height, cells, 0, 0};
    if (!V3D_ListAddTail(terrain->dispMaps, nullptr, 0, map)) {
        V3D_Free(map);
        return nullptr;
    }
    return map;
}

void V3D_ReleaseDispMap(V3DTERRAIN* terrain, V3DDISPMAP* map) {
    if (!terrain || !map)
        return;
    map->released = 1;
    if (map->references > 0)
        return;
    V3D_ListRemoveData(terrain->dispMaps, map);
    FreeMap(map);
}

int V3D_GetDispMapCount(V3DTERRAIN* terrain) {
    return terrain && terrain->dispMaps ? terrain->dispMaps->count : 0;
}

V3DDISPMAP* V3D_GetDispMap(V3DTERRAIN* terrain, int index) {
    if (!terrain || !terrain->dispMaps || index < 0)
        return nullptr;
    void* data = nullptr;
    V3D_ListGetAt(terrain->dispMaps, index, nullptr, &data);
    return static_cast<V3DDISPMAP*>(data);
}

void V3D_FreeDispMaps(V3DTERRAIN* terrain) {
    if (!terrain || !terrain->dispMaps)
        return;
    for (V3DLISTNODE* n = terrain->dispMaps->head; n; n = n->next)
        FreeMap(static_cast<V3DDISPMAP*>(n->data));
    V3D_ListClear(terrain->dispMaps);
}
