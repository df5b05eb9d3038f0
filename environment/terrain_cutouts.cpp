// Cut-out volumes: the scene's groups registered with the terrain, the inside tests and the refresh of the volumes
// each patch keeps.
#include <cstring>

#include "core/alloc.h"
#include "core/list.h"
#include "environment/terrain_local.h"
#include "environment/v3d_terrain_env.h"
#include "models/model_queries.h"

namespace {

// The integer box a refresh covers for a group: truncated minimums, truncated maximums plus one.
void RefreshGroupBox(V3DTERRAIN* terrain, const V3DCUTOUTGROUP* group) {
    // A group from 10.4 to 20.6 gives the range 10 to 21: without the added one, truncation would
    // cut the far edge back to 20.
    V3D_RefreshPatchCutoutsInBox(terrain->patchTree, terrain, int(group->minX), int(group->minY), int(group->maxX) + 1,
                                 int(group->maxY) + 1);
}

// The comparisons are strict, so a point exactly on an edge still counts as within the box.
bool OutsideBox(double x, double y, double minX, double minY, double maxX, double maxY) {
    return x < minX || x > maxX || y < minY || y > maxY;
}

}  // namespace

void V3D_AddTerrainCutout(V3DTERRAIN* terrain, V3DCUTOUTGROUP* group) {
    if (!terrain || !group)
        return;
    // The group goes into the list before the refresh, because V3D_CollectPatchCutouts reads the
    // list again for each patch it updates.
    V3D_ListAddTail(terrain->cutouts, nullptr, 0, group);
    RefreshGroupBox(terrain, group);
}

void V3D_RemoveTerrainCutout(V3DTERRAIN* terrain, V3DCUTOUTGROUP* group) {
    if (!terrain || !group)
        return;
    // Taken out first, so that the refresh collects without it and the patches drop their pointers
    // into its volumes. The group must still be alive here, since its box is read afterwards.
    V3D_ListRemoveData(terrain->cutouts, group);
    RefreshGroupBox(terrain, group);
}

void V3D_UpdateTerrainCutout(V3DCUTOUTGROUP* group, V3DTERRAIN* terrain) {
    if (terrain && group)
        RefreshGroupBox(terrain, group);
}

// Refreshes patches at every depth, inner nodes included. Three children are visited by recursion
// and the fourth by the loop, which saves a stack frame per level.
void V3D_RefreshPatchCutoutsInBox(V3DPATCHNODE* node, V3DTERRAIN* terrain, int x0, int y0, int x1, int y1) {
    while (node) {
        // A node that misses the box ends the walk for its whole subtree. Touching edges count as
        // a hit.
        if (x0 > node->x1 || y0 > node->y1 || x1 < node->x0 || y1 < node->y0)
            return;
        if (node->patch)
            V3D_CollectPatchCutouts(terrain, node);
        if (!HasChildren(node))
            return;
        for (int q = 0; q < 3; ++q)
            V3D_RefreshPatchCutoutsInBox(node->children[q], terrain, x0, y0, x1, y1);
        node = node->children[3];
    }
}

// Narrows down by group box, then volume box, then planes, and stops at the first volume that
// holds the point. It doesn't look at cutoutsDisabled: callers test that themselves.
int V3D_IsInTerrainCutout(V3DLIST* cutouts, double x, double y, float z) {
    if (!cutouts)
        return 0;
    const double zd = z;
    for (V3DLISTNODE* entry = cutouts->head; entry; entry = entry->next) {
        auto* group = static_cast<const V3DCUTOUTGROUP*>(entry->data);
        if (OutsideBox(x, y, group->minX, group->minY, group->maxX, group->maxY))
            continue;
        for (int v = 0; v < group->volumeCount; ++v) {
            const V3DCUTOUT& volume = group->volumes[v];
            if (OutsideBox(x, y, volume.minX, volume.minY, volume.maxX, volume.maxY))
                continue;
            bool inside = true;
            for (int p = 0; p < volume.planeCount && inside; ++p) {
                const V3DCUTOUTPLANE& plane = volume.planes[p];
                // A volume is the convex space on the inner side of all its planes. With a = b =
                // 0, c = 1 and d = 10, z = 10 is inside and z = 10.5 is not. Without planes the
                // volume box alone decides, at any height.
                inside = !(plane.b * y + plane.a * x + plane.c * zd > plane.d);
            }
            if (inside)
                return 1;
        }
    }
    return 0;
}

int V3D_IsPointInTerrainCutout(V3DTERRAIN* terrain, const double* point) {
    if (!terrain || !point || terrain->cutoutsDisabled)
        return 0;
    return V3D_IsInTerrainCutout(terrain->cutouts, point[0], point[1], float(point[2]));
}

// Compares group boxes only, so 1 means a cut-out may be near, not that a volume is really
// touched.
int V3D_BoxTouchesTerrainCutout(V3DTERRAIN* terrain, double minX, double minY, double maxX, double maxY) {
    if (!terrain || !terrain->cutouts || terrain->cutoutsDisabled)
        return 0;
    for (V3DLISTNODE* entry = terrain->cutouts->head; entry; entry = entry->next) {
        auto* group = static_cast<const V3DCUTOUTGROUP*>(entry->data);
        if (maxX >= group->minX && maxY >= group->minY && minX <= group->maxX && minY <= group->maxY)
            return 1;
    }
    return 0;
}

void V3D_CollectPatchCutouts(V3DTERRAIN* terrain, V3DPATCHNODE* node) {
    if (!terrain || !node || !node->patch)
        return;
    // Zeroed because the whole array is copied below: unused slots must reach the patch as null.
    V3DCUTOUT* found[V3D_PATCH_CUTOUTS] = {};
    int count = 0;
    // Boxes overlap unless the node's max is below the box's min or its min at or above the box's max.
    auto overlaps = [node](double minX, double minY, double maxX, double maxY) {
        // A node from 0 to 16 overlaps a box starting at 16, but a node starting at 32 doesn't
        // overlap a box ending there.
        return !(node->x1 < minX || node->y1 < minY || node->x0 >= maxX || node->y0 >= maxY);
    };
    if (terrain->cutouts) {
        // Once V3D_PATCH_CUTOUTS volumes are found the rest are ignored, so list order decides
        // which ones a crowded patch keeps.
        for (V3DLISTNODE* entry = terrain->cutouts->head; entry && count < V3D_PATCH_CUTOUTS; entry = entry->next) {
            auto* group = static_cast<V3DCUTOUTGROUP*>(entry->data);
            if (!overlaps(group->minX, group->minY, group->maxX, group->maxY))
                continue;
            for (int v = 0; v < group->volumeCount && count < V3D_PATCH_CUTOUTS; ++v) {
                V3DCUTOUT* volume = &group->volumes[v];
                if (overlaps(volume->minX, volume->minY, volume->maxX, volume->maxY))
                    found[count++] = volume;
            }
        }
    }
    V3DPATCHCACHE* patch = node->patch;
    V3DPOOL* pool = V3D_TerrainEnv().patchCutouts;
    // With nothing left to cut, the block returns to its pool and the pointer is cleared, so that
    // the next refresh can't free it twice.
    if (count == 0) {
        if (patch->cutouts)
            V3D_PoolFree(pool, patch->cutouts);
        patch->cutouts = nullptr;
        return;
    }
    if (!patch->cutouts)
        patch->cutouts = static_cast<V3DPATCHCUTOUTS*>(V3D_PoolAlloc(pool));
    // When the pool has no block the patch simply stays without cut-outs until a later refresh.
    if (!patch->cutouts)
        return;
    memcpy(patch->cutouts->volumes, found, sizeof found);
    // The block may be a reused one, so the key and counts left from the previous volumes are
    // reset.
    patch->cutouts->key = -1;
    patch->cutouts->indexCount = 0;
    patch->cutouts->triangleCount = 0;
}
