// Scrub areas (nested include/exclude polygons), the density maps and the placement test that combines them.
#include <cmath>
#include <cstring>

#include "core/alloc.h"
#include "core/list.h"
#include "environment/v3d_lodtree.h"
#include "environment/v3d_scrub.h"

namespace {

int32_t g_pointBuffer[2 * V3D_SCRUB_MAX_POLYGON_POINTS];
V3DSCRUBMAP g_maps[V3D_SCRUB_MAX_MAPS];
int g_mapCount = 0;

void ComputeBox(V3DEXCLUSION* polygon) {
    const int32_t* p = polygon->points;
    polygon->minX = polygon->maxX = p[0];
    polygon->minY = polygon->maxY = p[1];
    for (int i = 1; i < polygon->count; ++i) {
        int32_t x = p[2 * i], y = p[2 * i + 1];
        polygon->minX = x < polygon->minX ? x : polygon->minX;
        polygon->maxX = x > polygon->maxX ? x : polygon->maxX;
        polygon->minY = y < polygon->minY ? y : polygon->minY;
        polygon->maxY = y > polygon->maxY ? y : polygon->maxY;
    }
    // Four points whose edges run alternately along y and x (either way round): the box's corners.
    polygon->rectangle = polygon->count == 4 && ((p[0] == p[2] && p[3] == p[5] && p[4] == p[6] && p[7] == p[1]) ||
                                                 (p[1] == p[3] && p[2] == p[4] && p[5] == p[7] && p[6] == p[0]));
}

// The point test of one polygon for a point within its box. A rectangle's two edges along y are crossed right of
// the whole-unit point exactly when minX <= px < maxX, within its rows minY <= py < maxY: the full test's answer
// without its walk of the edges (inside the box the integer conversion truncates like the full test and cannot
// overflow).
int InsideBoxedPolygon(const V3DEXCLUSION* polygon, double x, double y) {
    if (!polygon->rectangle)
        return V3D_ScrubPointInPolygon(polygon->points, polygon->count, y, x);
    const int64_t px = int64_t(x), py = int64_t(y);
    return px >= polygon->minX && px < polygon->maxX && py >= polygon->minY && py < polygon->maxY;
}

// The position of v in a map side of n pixels repeating every n x 16 units: wraps for any finite v.
int Wrap(double v, int n) {
    double f = v / (double(n) * 16);
    int i = int(double(n) * (1 - 1.0 / n) * (f - std::floor(f)));
    return i < 0 ? 0 : i >= n ? n - 1 : i;
}

}  // namespace

int32_t* V3D_ScrubPointBuffer() {
    return g_pointBuffer;
}

V3DEXCLUSION* V3D_CreateScrubExclusion(const int32_t* points, int n) {
    if (!points || n < 1 || n > V3D_SCRUB_MAX_POLYGON_POINTS)
        return nullptr;
    auto* polygon = static_cast<V3DEXCLUSION*>(V3D_Malloc(sizeof(V3DEXCLUSION) + sizeof(int32_t) * 2 * size_t(n)));
    if (!polygon)
        return nullptr;
    memset(polygon, 0, sizeof *polygon);
    polygon->children = V3D_ListCreate();
    if (!polygon->children) {
        V3D_Free(polygon);
        return nullptr;
    }
    polygon->include = 1;
    polygon->count = n;
    memcpy(polygon->points, points, sizeof(int32_t) * 2 * size_t(n));
    ComputeBox(polygon);
    return polygon;
}

void V3D_FreeScrubExclusion(V3DEXCLUSION* polygon) {
    if (!polygon)
        return;
    for (V3DLISTNODE* node = polygon->children->head; node; node = node->next)
        V3D_FreeScrubExclusion(static_cast<V3DEXCLUSION*>(node->data));
    V3D_ListDestroy(polygon->children);
    V3D_Free(polygon);
}

void V3D_SetScrubExclusionPoints(V3DEXCLUSION* polygon) {
    if (!polygon)
        return;
    memcpy(polygon->points, g_pointBuffer, sizeof(int32_t) * 2 * size_t(polygon->count));
    ComputeBox(polygon);
}

void V3D_AttachScrubExclusion(V3DEXCLUSION* child, V3DEXCLUSION* parent) {
    if (!child || !parent)
        return;
    child->include = parent->include ? 0 : 1;
    V3D_ListAddTail(parent->children, nullptr, 0, child);
}

void V3D_DetachScrubExclusion(V3DEXCLUSION* child, V3DLIST* parentChildren) {
    if (child && parentChildren)
        V3D_ListRemoveData(parentChildren, child);
}

void V3D_ScrubCollectAreas(V3DLIST* areas, const V3DLODNODE* node, V3DEXCLUSION** head) {
    if (!areas || !node || !head)
        return;
    for (V3DLISTNODE* entry = areas->head; entry; entry = entry->next) {
        auto* polygon = static_cast<V3DEXCLUSION*>(entry->data);
        if (node->x1 < polygon->minX || node->y1 < polygon->minY || polygon->maxX < node->x0 ||
            polygon->maxY < node->y0)
            continue;
        polygon->next = *head;
        *head = polygon;
        V3D_ScrubCollectAreas(polygon->children, node, head);
    }
}

int V3D_ScrubPointInPolygon(const int32_t* points, int n, double y, double x) {
    if (!points || n < 1 || !std::isfinite(x) || !std::isfinite(y))
        return 0;
    const double px = std::trunc(x), py = std::trunc(y);
    bool inside = false;
    for (int i = 0, j = n - 1; i < n; j = i++) {
        // The edge from point j to point i (starting with the last point to the first).
        double xa = points[2 * j], ya = points[2 * j + 1], xb = points[2 * i], yb = points[2 * i + 1];
        if ((ya > py) == (yb > py))
            continue;
        double lhs = (xa - xb) * (py - yb), rhs = (ya - yb) * (px - xb);
        // The crossing lies strictly right of px: lhs / (ya - yb) > px - xb.
        if (ya > yb ? lhs > rhs : lhs < rhs)
            inside = !inside;
    }
    return inside;
}

int V3D_ScrubPlacementTest(int map, const V3DEXCLUSION* collected, double x, double y) {
    if (!std::isfinite(x) || !std::isfinite(y))
        return 0;
    if (g_mapCount > 0 && map >= 1 && map <= g_mapCount) {
        const V3DSCRUBMAP& m = g_maps[map - 1];
        if (m.pixels[size_t(Wrap(y, m.height)) * size_t(m.width) + size_t(Wrap(x, m.width))] < 80)
            return 0;
    }
    for (const V3DEXCLUSION* polygon = collected; polygon; polygon = polygon->next)
        if (x >= polygon->minX && x <= polygon->maxX && y >= polygon->minY && y <= polygon->maxY &&
            InsideBoxedPolygon(polygon, x, y))
            return polygon->include;
    return 0;
}

int V3D_GetScrubMapCount() {
    return g_mapCount;
}

int V3D_ScrubMapSample(int map, int column, int row) {
    if (map < 1 || map > g_mapCount)
        return 0;
    const V3DSCRUBMAP& m = g_maps[map - 1];
    if (column < 0 || row < 0 || column >= m.width || row >= m.height)
        return 0;
    return m.pixels[size_t(row) * size_t(m.width) + size_t(column)];
}

int V3D_AddScrubMap(const V3DSCRUBMAP& map) {
    if (g_mapCount >= V3D_SCRUB_MAX_MAPS || !map.pixels || map.width < 1 || map.height < 1)
        return 0;
    g_maps[g_mapCount++] = map;
    return 1;
}

void V3D_FreeScrubMaps() {
    for (int i = 0; i < g_mapCount; ++i)
        V3D_Free(g_maps[i].pixels);
    g_mapCount = 0;
}
