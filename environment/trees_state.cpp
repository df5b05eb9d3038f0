// The tree system's state: start-up and shutdown, the tree materials, placed trees and their draw batches, and the
// tree parameters.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/alloc.h"
#include "core/list.h"
#include "core/log.h"
#include "core/spatial_hash.h"
#include "environment/trees_local.h"
#include "environment/v3d_lodtree.h"
#include "math/v3d_math.h"
#include "math/v3d_rotation.h"
#include "render/matpack.h"
#include "render/texture_manager.h"

// Holds the one state block that all tree code shares, and manages its lifetime. Start-up resets
// the block to its defaults, creates the lists, hash and pool, and hooks the page callbacks into
// the LOD tree, which then creates, fills and destroys pages of trees. Each new tree comes from
// the pool and joins the batch of its type. Trees point at types and batches, so shutdown and the
// definition reset release the pages before freeing either. The parameter functions read and write
// the same block, and a few also pass the change on to the LOD tree.
V3DTREES g_trees;

namespace {

constexpr int kTreesPerChunk = 32000;
// Used as a half size, this makes an invalidation around the origin reach every page.
constexpr float kLargestFloat = 3.4028234663852886e38f;

// The C library's rand() formula with its own state, so that tree phases and wind variants repeat from run to run.
int TreeRand() {
    // Keeps 15 bits, giving 0 to 32767. From the starting state 1 the sum is 2745024, and the
    // first result is 41.
    g_trees.random = g_trees.random * 214013u + 2531011u;
    return int((g_trees.random >> 16) & 0x7FFF);
}

// The list's items point into the single materialRecords block, so that block is freed once and
// the items are not freed singly. With the list null, V3D_FindTreeMaterial returns -1.
void FreeMaterials() {
    V3D_Free(g_trees.materialRecords);
    g_trees.materialRecords = nullptr;
    V3D_ListDestroy(g_trees.materials);
    g_trees.materials = nullptr;
    g_trees.materialCount = 0;
    V3D_Free(g_trees.materialUsed);
    V3D_Free(g_trees.materialReported);
    g_trees.materialUsed = g_trees.materialReported = nullptr;
}

void FreeCollections() {
    if (!g_trees.collections)
        return;
    // The list does not free its items here, so each collection goes first; the null pointer
    // afterwards makes a second call harmless.
    for (V3DLISTNODE* node = g_trees.collections->head; node; node = node->next)
        V3D_FreeTreeCollection(static_cast<V3DTREECOLLECTION*>(node->data));
    V3D_ListDestroy(g_trees.collections);
    g_trees.collections = nullptr;
}

void FreeAreas() {
    if (!g_trees.areas)
        return;
    for (V3DLISTNODE* node = g_trees.areas->head; node; node = node->next)
        V3D_FreeTreeArea(static_cast<V3DTREEAREA*>(node->data));
    V3D_ListDestroy(g_trees.areas);
    g_trees.areas = nullptr;
}

void FreeBatches() {
    // Batches are allocated one by one in V3D_CreateTree, hence the freeing form of destroy. Any
    // tree still alive would keep a dangling batch pointer, so pages are released beforehand.
    V3D_ListDestroyFree(g_trees.batches);
    g_trees.batches = nullptr;
}

void FreeTypes() {
    // The types are cleared while their list still exists.
    V3D_ClearTreeTypes();
    V3D_ListDestroy(g_trees.types);
    g_trees.types = nullptr;
}

}  // namespace

void V3D_InitTrees() {
    // A live system has to be shut down first, since the assignment below would overwrite its
    // pointers and leak what they own.
    if (g_trees.live)
        V3D_ShutdownTrees();
    // Parameters set before this call are lost, because every field returns to its default.
    g_trees = V3DTREES{};
    g_trees.live = 1;
    // A fixed start makes the phases and wind variants repeat for the same order of tree creation.
    g_trees.random = 1;
    g_trees.materials = V3D_ListCreate();
    g_trees.types = V3D_ListCreate();
    g_trees.collections = V3D_ListCreate();
    g_trees.groups = V3D_ListCreate();
    g_trees.batches = V3D_ListCreate();
    g_trees.areas = V3D_ListCreate();
    g_trees.placementHash = V3D_SpatialHashCreate(500.0f);
    g_trees.treePool = V3D_PoolCreate(nullptr, kTreesPerChunk, int(sizeof(V3DTREE)));
    TreeStartDrawing();
    for (int i = 0; i < V3D_TREE_HEADINGS; ++i) {
        V3DMATRIX m;
        V3D_MatFromEuler(&m, float(i * 60), 0, 0);
        memcpy(g_trees.headings[i], m.m, sizeof(m.m));
        // The inverse of a pure rotation is its transpose, so rows and columns are swapped:
        // element 1 comes from element 4.
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                g_trees.inverseHeadings[i][r * 4 + c] = m.m[c * 4 + r];
    }
    // Pages of 16 x side code units from the root down to the margin's side code (256 with the default spacing).
    V3D_LodTreeSystemInit();
    // The spacing is read once here; V3D_SetTreeSpacing does not change the LOD tree afterwards.
    g_trees.lodTree = V3D_LodTreeCreate(1024, 128, g_trees.treeSpacing, 16, 524288);
    if (g_trees.lodTree) {
        // Create gives a page its list, visit fills it and destroy hands its trees back, so the
        // three must be set as a set.
        V3D_LodTreeSetCreateCallback(g_trees.lodTree, V3D_TreePageCreate);
        V3D_LodTreeSetDestroyCallback(g_trees.lodTree, V3D_TreePageDestroy);
        V3D_LodTreeSetVisitCallback(g_trees.lodTree, V3D_TreePagePopulate);
        V3D_LodTreeSetLodFactor(g_trees.lodTree, g_trees.errorMetric);
    }
}

bool V3D_TreesLive() {
    return g_trees.live != 0;
}

void V3D_ShutdownTrees() {
    if (!g_trees.live)
        return;
    // Cleared first, so a repeated call returns at once.
    g_trees.live = 0;
    // Destroying pages returns their trees to the pool, so this has to happen while the pool,
    // types and batches still exist.
    if (g_trees.lodTree)
        V3D_ReleaseTreePages();
    V3D_SpatialHashDestroy(g_trees.placementHash);
    g_trees.placementHash = nullptr;
    V3D_LodTreeDestroy(g_trees.lodTree);
    g_trees.lodTree = nullptr;
    FreeBatches();
    FreeTypes();
    FreeMaterials();
    FreeCollections();
    V3D_DeleteAllTreeGroups();
    V3D_PoolDestroy(g_trees.treePool);
    g_trees.treePool = nullptr;
    FreeAreas();
    V3D_ListDestroy(g_trees.debugList);
    g_trees.debugList = nullptr;
    g_trees.liveTrees = 0;
    TreeReleaseDrawResources();
}

// Drops types, groups and batches and leaves empty lists for new definitions. Materials,
// collections, areas, the tree pool and the LOD tree stay. The pages go first because their trees
// point at the types being freed.
void V3D_ResetTreeDefinitions() {
    if (g_trees.lodTree)
        V3D_ReleaseTreePages();
    FreeBatches();
    FreeTypes();
    V3D_DeleteAllTreeGroups();
    g_trees.types = V3D_ListCreate();
    g_trees.groups = V3D_ListCreate();
    g_trees.batches = V3D_ListCreate();
}

void V3D_LoadTreeMaterials() {
    V3DMATPACKSET* set = V3D_MatPack_FindSet("trees2\\trees2.mat");
    if (!set || set->entryCount <= 0 || !g_trees.materials)
        return;
    // The new block is allocated before the old one is freed, so a failed allocation leaves the
    // previous materials usable.
    auto* records = static_cast<V3DTEXLOAD*>(V3D_Malloc(sizeof(V3DTEXLOAD) * size_t(set->entryCount)));
    if (!records)
        return;
    V3D_Free(g_trees.materialRecords);
    // The old items pointed into the block just freed, so the list is emptied before it is filled
    // again.
    V3D_ListClear(g_trees.materials);
    g_trees.materialRecords = records;
    g_trees.materialCount = set->entryCount;
    for (int i = 0; i < set->entryCount; ++i) {
        const char* name = V3D_MatPack_GetEntry(set, i, &records[i]);
        // An unnamed entry is still added, with an empty name, so that a position in the list
        // equals the entry's index in the records.
        V3D_ListAddTail(g_trees.materials, name ? name : "", 0, &records[i]);
    }
}

// Returns the position in the list, or -1 with out left untouched. The comparison is case
// sensitive.
int V3D_FindTreeMaterial(const char* textureName, V3DTEXLOAD** out) {
    if (!textureName || !g_trees.materials || g_trees.materials->count == 0)
        return -1;
    char name[121];
    snprintf(name, sizeof(name), "%s", textureName);
    // Names longer than 120 characters were cut by the copy. The last three characters are then
    // overwritten, so "oak.bmp" becomes "oak.dds"; a name shorter than three becomes just "dds".
    const size_t length = strlen(name);
    // The texture's own extension gives way to ".dds", the form the pack holds.
    memcpy(name + (length >= 3 ? length - 3 : 0), "dds", 4);
    int index = 0;
    for (V3DLISTNODE* node = g_trees.materials->head; node; node = node->next, ++index)
        if (node->name && strcmp(node->name, name) == 0) {
            if (out)
                *out = static_cast<V3DTEXLOAD*>(node->data);
            return index;
        }
    return -1;
}

// The tree belongs to the pool and is given back by V3D_TreePageDestroy. A null result means a
// missing argument, no pool or a failed allocation.
V3DTREE* V3D_CreateTree(V3DTREETYPE* type, const double position[3]) {
    if (!type || !position || !g_trees.treePool)
        return nullptr;
    auto* tree = static_cast<V3DTREE*>(V3D_PoolAlloc(g_trees.treePool));
    if (!tree)
        return nullptr;
    memset(tree, 0, sizeof(*tree));
    tree->type = type;
    // The draw modulo 200 gives 0 to 1.99 turns in radians: 50 gives 0.5 x 6.2831, about 3.14.
    tree->phase = float(TreeRand() % 200) / 100.0f * 6.2831f;
    tree->windVariant = TreeRand() % 10;
    ++g_trees.liveTrees;
    tree->x = position[0];
    tree->y = position[1];
    tree->z = position[2];
    tree->groundHeight = float(position[2]);
    if (!g_trees.batches)
        return tree;
    for (V3DLISTNODE* node = g_trees.batches->head; node; node = node->next) {
        auto* batch = static_cast<V3DTREEBATCH*>(node->data);
        // There is one batch per type, so the search compares type pointers and not paths.
        if (batch->type == type) {
            ++batch->created;
            tree->batch = batch;
            return tree;
        }
    }
    auto* batch = static_cast<V3DTREEBATCH*>(V3D_Malloc(sizeof(V3DTREEBATCH)));
    // Without memory for a batch the tree is still returned, with a null batch, so users of
    // tree->batch must allow for that.
    if (!batch)
        return tree;
    memset(batch, 0, sizeof(*batch));
    batch->created = 1;
    batch->type = type;
    tree->batch = batch;
    const int key = type->groupId;
    V3DLISTNODE* after = g_trees.batches->head;
    // Keeps the batches in ascending group order, a new one going after its equals: with keys 1,
    // 3, 3, 5 a new 3 lands before the 5.
    while (after && after->value <= key)
        after = after->next;
    if (after)
        V3D_ListInsertBefore(g_trees.batches, after, type->path, key, batch);
    else
        V3D_ListAddTail(g_trees.batches, type->path, key, batch);
    return tree;
}

void V3D_InvalidateAllTrees() {
    const double origin[3] = {0, 0, 0};
    V3D_InvalidateTreesAt(origin, double(kLargestFloat));
}

void V3D_InvalidateTreesAt(const double point[3], double halfSize) {
    // The debug list goes on every invalidation, even when no LOD tree or point is given.
    V3D_ListDestroy(g_trees.debugList);
    g_trees.debugList = nullptr;
    if (g_trees.lodTree && point)
        V3D_LodTreeInvalidate(halfSize, g_trees.lodTree, point);
}

// Call this before freeing anything trees point at. The LOD tree itself remains and can be
// populated again.
void V3D_ReleaseTreePages() {
    V3D_InvalidateAllTrees();
    if (g_trees.lodTree)
        V3D_LodTreeCollapseRoot(g_trees.lodTree);
}

V3DLODTREE* V3D_GetTreeLodTree() {
    return g_trees.lodTree;
}

// --- parameters ------------------------------------------------------------------------------------------------------

float V3D_GetTreeMaxRange() {
    return g_trees.maxRange;
}
void V3D_SetTreeMaxRange(float range) {
    g_trees.maxRange = range;
}
float V3D_GetTreeFarRange() {
    return g_trees.farRange;
}
// Keeps the near range below the far one: with near at 6000, setting far to 5000 turns near into
// 5000 x kTreeNearFraction.
void V3D_SetTreeFarRange(float range) {
    g_trees.farRange = range;
    if (g_trees.nearRange >= range)
        g_trees.nearRange = float(range * kTreeNearFraction);
}
float V3D_GetTreeNearRange() {
    return g_trees.nearRange;
}
void V3D_SetTreeNearRange(float range) {
    if (range >= g_trees.farRange) {
        // A near range at or beyond the far one pushes far out to the given value, and near
        // becomes a fraction of it, so the getter then returns less than was asked for if that
        // fraction is below 1.
        g_trees.farRange = range;
        g_trees.nearRange = float(range * kTreeNearFraction);
    } else {
        g_trees.nearRange = range;
    }
}
float V3D_GetTreeAuxNear() {
    return g_trees.auxNearRange;
}
void V3D_SetTreeAuxNear(float value) {
    // Clamped to the far value. To move both up from 100 and 800 to 900 and 1200, set far first,
    // or near stops at 800.
    g_trees.auxNearRange = value < g_trees.auxFarRange ? value : g_trees.auxFarRange;
}
float V3D_GetTreeAuxFar() {
    return g_trees.auxFarRange;
}
void V3D_SetTreeAuxFar(float value) {
    // Clamped from below: with near at 800, a value of 500 stores 800.
    g_trees.auxFarRange = value > g_trees.auxNearRange ? value : g_trees.auxNearRange;
}
float V3D_GetTreeSpacing() {
    return g_trees.treeSpacing;
}
float V3D_GetTreeSpacingSquared() {
    return g_trees.treeSpacingSquared;
}
void V3D_SetTreeSpacing(float spacing) {
    // A NaN or infinite spacing would make the placement's candidate count meaningless.
    if (!std::isfinite(spacing) || spacing < 100.0f)
        return;
    // Both fields must change together, since placement uses the square for the candidate count
    // and the plain value for the radius. Pages already filled keep their trees until they are
    // populated again.
    g_trees.treeSpacing = spacing;
    g_trees.treeSpacingSquared = spacing * spacing;
}
float V3D_GetTreeErrorMetric() {
    return g_trees.errorMetric;
}
void V3D_SetTreeErrorMetric(float metric) {
    g_trees.errorMetric = metric;
    if (g_trees.lodTree)
        V3D_LodTreeSetLodFactor(g_trees.lodTree, metric);
}
void V3D_EnableTrees(int on) {
    g_trees.enabled = on != 0;
    // V3D_UpdateTrees skips the LOD tree while trees are off.
    if (!on)
        V3D_InvalidateAllTrees();
}
int V3D_TreesEnabled() {
    return g_trees.enabled;
}
void V3D_SetTreeSeason(int season) {
    // An index outside the count is ignored, so the count has to be set first: with 4 seasons, 3
    // is taken and 4 is not.
    if (season >= 0 && season < g_trees.seasonCount)
        g_trees.season = season;
}
int V3D_GetTreeSeason() {
    return g_trees.season;
}
void V3D_SetTreeSeasonCount(int count) {
    g_trees.seasonCount = count;
}
int V3D_GetTreeSeasonCount() {
    return g_trees.seasonCount;
}
int V3D_GetTreeHeadingCount() {
    return V3D_TREE_HEADINGS;
}
int V3D_GetTreeHeadingMatrix(float out[16], int step) {
    // A bad step returns 0 and leaves out unwritten, so callers must check the result.
    if (!out || step < 0 || step >= V3D_TREE_HEADINGS)
        return 0;
    memcpy(out, g_trees.headings[step], sizeof(g_trees.headings[step]));
    return 1;
}
int V3D_GetTreeHeadingInverse(float out[16], int step) {
    if (!out || step < 0 || step >= V3D_TREE_HEADINGS)
        return 0;
    memcpy(out, g_trees.inverseHeadings[step], sizeof(g_trees.inverseHeadings[step]));
    return 1;
}
void V3D_SetTreeLightColour(const float* colour) {
    // A null colour selects a dark grey of about 0.196 per channel.
    const float grey = 50.0f / 255.0f;
    g_trees.lightColour[0] = colour ? colour[0] : grey;
    g_trees.lightColour[1] = colour ? colour[1] : grey;
    g_trees.lightColour[2] = colour ? colour[2] : grey;
    g_trees.lightColour[3] = 1.0f;
}
const float* V3D_GetTreeLightColour() {
    return g_trees.lightColour;
}
void V3D_SetTreeFogColour(int red, int green, int blue) {
    // Maps 0 to 255 onto 0 to 1 without clamping: 128 gives about 0.502.
    g_trees.fogColour[0] = float(red) / 255.0f;
    g_trees.fogColour[1] = float(green) / 255.0f;
    g_trees.fogColour[2] = float(blue) / 255.0f;
}
void V3D_SetTreePickFallback(int on) {
    g_trees.pickFallback = on;
}
int V3D_GetTreeShadowPass() {
    return g_trees.shadowPass;
}
int V3D_GetTreeBatchCount() {
    return g_trees.batches ? g_trees.batches->count : 0;
}
V3DTREEBATCH* V3D_GetTreeBatchAt(int position) {
    void* data = nullptr;
    if (!g_trees.batches || !V3D_ListGetAt(g_trees.batches, position, nullptr, &data))
        return nullptr;
    return static_cast<V3DTREEBATCH*>(data);
}
int V3D_GetDrawnTreeCount() {
    return g_trees.nearTrees;
}
int V3D_GetTreeCount() {
    // Raised on creation and lowered when a placement page goes, so a tree listed by several pages
    // counts once.
    return g_trees.liveTrees;
}
void V3D_SetTreeWind(const float direction[3], float strength) {
    if (!direction)
        return;
    memcpy(g_trees.windDirection, direction, sizeof(g_trees.windDirection));
    // The strength is scaled here, so 10 is stored as 0.015. The direction is kept as given,
    // without normalising.
    g_trees.windStrength = float(strength * 0.0015);
}
void V3D_SetTreeWindStrength(float strength) {
    // Stored unscaled, unlike in V3D_SetTreeWind. A value read from the getter is already scaled
    // and has to go back through this function to stay the same.
    g_trees.windStrength = strength;
}
float V3D_GetTreeWindStrength() {
    return g_trees.windStrength;
}
void V3D_SetTreeWindOn(int on) {
    g_trees.windOn = on;
}
int V3D_GetTreeWindOn() {
    return g_trees.windOn;
}
