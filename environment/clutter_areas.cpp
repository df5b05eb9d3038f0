// The clutter's exclusion polygons: its own top-level list of the scrub's polygon records, gathered per page and
// tested per placed mesh.
#include <cstring>

#include "core/list.h"
#include "environment/clutter_local.h"
#include "environment/v3d_clutter.h"
#include "environment/v3d_scrub.h"

namespace {
// Null until the first V3D_ClutterAddExclusion and again after V3D_ClutterFreeExclusions, so code
// that reads the list's nodes checks it first.
V3DLIST* g_clutterAreas;
}  // namespace

V3DEXCLUSION* V3D_CreateClutterExclusion(const int32_t* points, int n) {
    return V3D_CreateScrubExclusion(points, n);
}

void V3D_FreeClutterExclusion(V3DEXCLUSION* polygon) {
    V3D_FreeScrubExclusion(polygon);
}

void V3D_AddChildExclusion(V3DEXCLUSION* child, V3DEXCLUSION* parent) {
    V3D_AttachScrubExclusion(child, parent);
}

void V3D_RemoveChildExclusion(V3DEXCLUSION* child, V3DLIST* parentChildren) {
    V3D_DetachScrubExclusion(child, parentChildren);
}

// The polygon's own count sets how much is read: with 5 points, points must hold 10 values, x and
// y in turn. The copy has to come first, because V3D_SetScrubExclusionPoints is given only the
// polygon and the new points reach it through the scrub's shared buffer.
void V3D_SetExclusionPoints(V3DEXCLUSION* polygon, const int32_t* points) {
    if (!polygon || !points || polygon->count < 1 || polygon->count > V3D_SCRUB_MAX_POLYGON_POINTS)
        return;
    std::memcpy(V3D_ScrubPointBuffer(), points, sizeof(int32_t) * 2 * size_t(polygon->count));
    V3D_SetScrubExclusionPoints(polygon);
}

// Add a polygon once only: duplicates aren't checked for, and V3D_ClutterFreeExclusions frees the
// data of each node.
void V3D_ClutterAddExclusion(V3DEXCLUSION* polygon) {
    if (!polygon)
        return;
    if (!g_clutterAreas)
        g_clutterAreas = V3D_ListCreate();
    if (g_clutterAreas)
        V3D_ListAddTail(g_clutterAreas, nullptr, 0, polygon);
}

// Takes the polygon off the list without calling V3D_FreeScrubExclusion on it.
void V3D_ClutterRemoveExclusion(V3DEXCLUSION* polygon) {
    if (polygon && g_clutterAreas)
        V3D_ListRemoveData(g_clutterAreas, polygon);
}

V3DEXCLUSION* V3D_ClutterFirstExclusion() {
    return g_clutterAreas && g_clutterAreas->head ? static_cast<V3DEXCLUSION*>(g_clutterAreas->head->data) : nullptr;
}

V3DEXCLUSION* V3D_ClutterGatherExclusions(const V3DLODNODE* node) {
    V3DEXCLUSION* chain = nullptr;
    V3D_ScrubCollectAreas(g_clutterAreas, node, &chain);
    return chain;
}

int V3D_ClutterExclusionTest(const V3DEXCLUSION* chain, double x, double y) {
    return V3D_ScrubPlacementTest(0, chain, x, y);  // map 0: the polygons alone
}

void V3D_ClutterFreeExclusions() {
    if (!g_clutterAreas)
        return;
    // The polygons go first, while the nodes that lead to them still exist.
    for (V3DLISTNODE* node = g_clutterAreas->head; node; node = node->next)
        V3D_FreeScrubExclusion(static_cast<V3DEXCLUSION*>(node->data));
    V3D_ListDestroy(g_clutterAreas);
    g_clutterAreas = nullptr;
}
