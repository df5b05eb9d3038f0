// Tree placement: the page noise and generator, growing a placement page's trees from its seed, handing them down to
// the smaller pages with finer ground heights, placement areas, the per-frame page refresh and the tree queries.
#include <cmath>
#include <cstring>

#include "core/alloc.h"
#include "core/list.h"
#include "core/spatial_hash.h"
#include "environment/trees_local.h"
#include "environment/v3d_lodtree.h"
#include "environment/v3d_random.h"
#include "environment/v3d_terrain.h"
#include "environment/v3d_terrain_queries.h"
#include "math/v3d_math.h"

namespace {

// Fills the pages of the LOD tree with trees and answers queries about them. A page of side code
// 4096 seeds the generator from its corner, draws candidate points, thins them through the
// placement hash and creates the trees that pass the terrain and area tests. Smaller pages create
// nothing: each takes from its parent's list the trees inside its own square and may sample their
// ground again more finely. Pages must therefore be filled from the top down, and the placement
// page alone returns trees to the pool. Terrain, generator state, hash, pool and areas are shared
// through g_trees.
constexpr int kPlacementPage = 4096;  // side code of the pages that grow trees (65536 units)
constexpr int kFinestPage = 256;
constexpr int kGroundStep = 512;
// A sample counts as ground only when it is greater than this value, so every height is tested
// against it before use.
constexpr float kNoGround = -1e38f;
// Three points about 100 units from the trunk and 120 degrees apart: (86.6, 50), (-86.6, 50) and
// (0, -100).
constexpr double kFootX = 86.6, kFootY = 50.0, kFootBack = 100.0;

V3DLIST* PageTrees(const V3DLODNODE* page) {
    return page ? static_cast<V3DLIST*>(page->userData) : nullptr;
}

// The lowest of the foot's first sample h and the two full-detail samples of the triangle around (x, y).
float LowestFoot(V3DTERRAIN* terrain, double x, double y, float h) {
    // The caller has already tested h, so only the other two samples can be missing, and a missing
    // one is ignored. With h = 120, h2 = 112 and no third sample the result is 112, which keeps
    // the trunk from floating on a slope.
    const float h2 = V3D_GetDisplacementTerrainHeight(terrain, x - kFootX, y + kFootY);
    if (h2 > kNoGround && h2 < h)
        h = h2;
    const float h3 = V3D_GetDisplacementTerrainHeight(terrain, x, y - kFootBack);
    if (h3 > kNoGround && h3 < h)
        h = h3;
    return h;
}

// The margin only grows here, up to the largest radius met so far.
void RaiseMargin(const V3DTREETYPE* type) {
    if (g_trees.lodTree && type->radius > 0 && double(type->radius) > g_trees.lodTree->margin)
        g_trees.lodTree->margin = type->radius;
}

void PopulatePlacementPage(V3DLODNODE* page) {
    if (page->parent)
        V3D_LodNodeSetKeepChildren(page->parent);
    V3DTREEAREA* chain = nullptr;
    // The chain is threaded through the areas' own chain fields, so the next collection overwrites
    // it; it is good for this population only.
    V3D_CollectTreeAreas(g_trees.areas, page, &chain);
    V3DLIST* trees = PageTrees(page);
    if (!trees)
        return;
    V3DTERRAIN* terrain = g_trees.terrain;
    const int side = page->x1 - page->x0;
    // Seeding from the page's corner makes its draws the same each time it is filled, whatever
    // order the pages come in.
    V3D_SeedTreeRandom(V3D_TreeNoise(page->x0, page->y0));
    const double sideSquared = double(side) * double(side);
    // Half a candidate per spacing square: a side of 65536 with a spacing of 1000 gives 2147
    // candidates.
    const int64_t candidates = int64_t(sideSquared / double(g_trees.treeSpacingSquared) * 0.5);
    const double r = 0.38 * double(g_trees.treeSpacing);
    for (int64_t n = 0; n < candidates; ++n) {
        // All four draws are taken before any test, so a rejected candidate uses up as many
        // numbers as an accepted one and later candidates do not shift.
        const int d1 = V3D_TreeRandom(), d2 = V3D_TreeRandom(), d3 = V3D_TreeRandom(), d4 = V3D_TreeRandom();
        const double cx = page->x0 + (d1 / 32767.0) * side;
        const double cy = page->y0 + (d2 / 32767.0) * side;
        const float u = float(d3) / 32767.0f;
        // Tenths of a degree, from 0 to 3600; the rotation below divides by 1800 to get radians,
        // so 900 becomes half of pi.
        const float heading = float(d4) / 32767.0f * 3600.0f;
        const V3DHASHSPHERE sphere{cx, cy, 0, r, 0};
        V3DHASHITEM* found = nullptr;
        // The query comes before the insert, or each candidate would find itself. The insert is
        // unconditional, so a point that is turned down, even for lack of terrain, still blocks
        // its later neighbours.
        const int hits = V3D_SpatialHashQuery(g_trees.placementHash, &sphere, &found, 1, 0);
        V3D_SpatialHashInsert(&sphere, g_trees.placementHash, nullptr);
        if (hits > 0 || !terrain)
            continue;
        int group = 0;
        V3D_GetRefinedDisplacementHeight(terrain, cx, cy, kGroundStep, &group);
        if (group <= 0)
            continue;
        const int total = V3D_GetTreeGroupTotal(group);
        if (total <= 0)
            continue;
        // Taking 0.01 off keeps the index below total when u is 1: with total = 5, 4.99 truncates
        // to 4, where 5 would be out of range.
        const int k = int((total - 0.01) * u);
        V3DTREECOLLECTION* collection = k < total ? V3D_PickTreeCollection(group, k) : nullptr;
        if (!collection)
            continue;
        V3DMATRIX turn;
        V3D_MatRotationZ(&turn, float(heading * 3.14159265358979323846 / 1800.0));
        const double c = turn.m[0], s = turn.m[4];
        for (int e = 0; e < collection->count; ++e) {
            V3DTREETYPE* type = collection->names ? V3D_FindTreeType(collection->names[e]) : nullptr;
            // An entry is skipped when its type is unknown or its radius reaches half the page's
            // side, 32768 for a side of 65536.
            if (!type || !(float(side / 2) > type->radius))
                continue;
            // The offsets turn by the same heading that is added to each tree's own angle, so the
            // collection keeps its layout as it rotates.
            const double dx = collection->offsets[3 * e], dy = collection->offsets[3 * e + 1];
            const double wx = cx + c * dx - s * dy, wy = cy + s * dx + c * dy;
            if (wx < page->x0 || wx > page->x1 || wy < page->y0 || wy > page->y1)
                continue;
            // A point outside every area yields 0 as well, so without any area on this page no
            // tree grows.
            if (V3D_FindTreeAreaValue(chain, wx, wy) != 0) {
                int value5 = 0;
                float h =
                    V3D_GetDisplacementHeightAtStep(terrain, wx + kFootX, wy + kFootY, kGroundStep, &value5, nullptr);
                if (value5 == 0)
                    continue;
                if (h > kNoGround) {
                    // The extra 5 units sink the trunk below its lowest foot sample: 112 becomes
                    // 107.
                    const float z = LowestFoot(terrain, wx, wy, h) - 5.0f;
                    const double at[3] = {wx, wy, z};
                    if (V3DTREE* tree = V3D_CreateTree(type, at)) {
                        // The collection's angles are in degrees and heading in tenths: 45 with a
                        // heading of 900 gives 1350.
                        V3D_SetTreeHeading(tree, collection->angles[e] * 10.0f + heading);
                        V3D_LodNodeWidenHeights(page, z);
                        V3D_ListAddTail(trees, nullptr, 0, tree);
                    }
                }
            }
            RaiseMargin(type);
        }
    }
    // The next page must start with an empty hash, so spacing is not checked across page borders.
    V3D_SpatialHashClear(g_trees.placementHash);
}

// Reads the direct parent only, so the parent has to be populated first; the list entries are
// shared pointers, not copies.
void PopulateFinerPage(V3DLODNODE* page) {
    V3DLIST* parentTrees = PageTrees(page->parent);
    V3DLIST* trees = PageTrees(page);
    if (!parentTrees || parentTrees->count == 0 || !trees)
        return;
    V3DTERRAIN* terrain = g_trees.terrain;
    for (V3DLISTNODE* node = parentTrees->head; node; node = node->next) {
        auto* tree = static_cast<V3DTREE*>(node->data);
        // The far edges are excluded, so a tree on the border between two sibling pages goes to
        // just one of them.
        if (!tree || tree->x < page->x0 || tree->x >= page->x1 || tree->y < page->y0 || tree->y >= page->y1)
            continue;
        if (!tree->settled && terrain) {
            const double fx = tree->x + kFootX, fy = tree->y + kFootY;
            // The sampling step shrinks with the page: level 2048 samples at 1024, level 256 at
            // 128. Without a patch tree the ground is taken as 0.
            const float h = terrain->patchTree ? V3D_SamplePatchTreeAtStep(terrain->patchTree, fx, fy, terrain, nullptr,
                                                                           nullptr, nullptr, page->level / 2)
                                               : 0.0f;
            const bool inCutout = !terrain->cutoutsDisabled && V3D_IsInTerrainCutout(terrain->cutouts, fx, fy, h);
            if (!inCutout && h > kNoGround) {
                tree->groundHeight = LowestFoot(terrain, tree->x, tree->y, h) - 5.0f;
                // The visible z follows at once only while the LOD tree is pending; otherwise only
                // groundHeight changes here.
                if (g_trees.lodTree && g_trees.lodTree->pending)
                    tree->z = tree->groundHeight;
            }
        }
        V3D_LodNodeWidenHeights(page, tree->groundHeight);
        // The finest page ends the resampling. The flag sits on the shared tree, so later pages of
        // any level reuse its groundHeight.
        if (page->level == kFinestPage)
            tree->settled = 1;
        V3D_ListAddTail(trees, nullptr, 0, tree);
    }
}

// Smaller pages hold references to the trees of the placement page above them: when that page lets its trees go,
// every page below it drops its references and is filled again from the page's next population, even where the
// refresh does not reach it.
void DropFinerReferences(V3DLODTREE* lodTree, V3DLODNODE* page) {
    for (V3DLODNODE* child : page->children) {
        if (!child)
            continue;
        if (V3DLIST* trees = PageTrees(child)) {
            V3D_ListClear(trees);
            child->flags &= ~V3D_LOD_VISITED;
        }
        DropFinerReferences(lodTree, child);
    }
}

}  // namespace

int32_t V3D_TreeNoise(int a, int b) {
    return V3D_TreeCellHash(a, b);
}

// Any extra draw between this call and the end of a page's population would shift all trees that
// follow.
void V3D_SeedTreeRandom(int seed) {
    g_trees.placeRandom = seed;
}

int V3D_TreeRandom() {
    return V3D_LcgDraw(&g_trees.placeRandom);
}

// Pages above the placement size get no list, and the other functions here take a null list to
// mean there is nothing to do.
void* V3D_TreePageCreate(V3DLODTREE*, V3DLODNODE* page) {
    return page && page->level > 0 && page->level <= kPlacementPage ? V3D_ListCreate() : nullptr;
}

void V3D_TreePagePopulate(V3DLODTREE*, V3DLODNODE* page) {
    if (!page)
        return;
    if (page->level == kPlacementPage)
        PopulatePlacementPage(page);
    else if (page->parent)
        PopulateFinerPage(page);
}

void V3D_TreePageDestroy(V3DLODTREE* lodTree, V3DLODNODE* page) {
    V3DLIST* trees = PageTrees(page);
    if (!trees)
        return;
    if (page->level == kPlacementPage) {
        // Must come before the trees are freed, or the lists below would still point at pool
        // memory that has been given back.
        DropFinerReferences(lodTree, page);
        for (V3DLISTNODE* node = trees->head; node; node = node->next) {
            ++g_trees.releasedTrees;
            if (node->data) {
                V3D_PoolFree(g_trees.treePool, node->data);
                --g_trees.liveTrees;
            }
        }
    }
    V3D_ListDestroy(trees);
    // Makes a second call for the same page return early.
    page->userData = nullptr;
}

void V3D_CollectTreeAreas(V3DLIST* areas, const V3DLODNODE* page, V3DTREEAREA** chain) {
    if (!areas || !page || !chain)
        return;
    for (V3DLISTNODE* node = areas->head; node; node = node->next) {
        auto* area = static_cast<V3DTREEAREA*>(node->data);
        if (!area || area->x0 > page->x1 || area->y0 > page->y1 || area->x1 < page->x0 || area->y1 < page->y0)
            continue;
        // Each area goes in front and its sub-areas in front of it: a list of A (holding A1) and B
        // gives the chain B, A1, A.
        area->chain = *chain;
        *chain = area;
        V3D_CollectTreeAreas(area->subAreas, page, chain);
    }
}

// The first match wins, so a sub-area's value overrides that of the area around it. The polygon
// test uses coordinates truncated toward zero.
int V3D_FindTreeAreaValue(const V3DTREEAREA* chain, double x, double y) {
    const int px = int(x), py = int(y);
    for (const V3DTREEAREA* area = chain; area; area = area->chain)
        if (area->x0 <= x && x <= area->x1 && area->y0 <= y && y <= area->y1 &&
            V3D_PointInPolygon(area->points, area->count, px, py))
            return area->value;
    return 0;
}

// Counts the edges that cross the ray from the point toward +x; an odd count means inside. For the
// square from 0 to 10 and the point (3, 4), only the edge at x = 10 crosses, so the result is 1.
int V3D_PointInPolygon(const int32_t* points, int count, int px, int py) {
    if (!points || count < 1)
        return 0;
    bool inside = false;
    // Starting from the last point closes the polygon without repeating its first point.
    double ax = double(points[2 * (count - 1)]) - px, ay = double(points[2 * (count - 1) + 1]) - py;
    for (int i = 0; i < count; ++i) {
        const double bx = double(points[2 * i]) - px, by = double(points[2 * i + 1]) - py;
        // One end strictly above and the other at or below zero: a corner on the ray counts once
        // and level edges are skipped.
        if (ay > 0 && 0 >= by) {
            if ((ax - bx) * -by > (ay - by) * -bx)
                inside = !inside;
        } else if (ay <= 0 && 0 < by) {
            if ((ay - by) * -bx > (ax - bx) * -by)
                inside = !inside;
        }
        ax = bx;
        ay = by;
    }
    return inside ? 1 : 0;
}

void V3D_SetTreeTerrain(V3DTERRAIN* terrain) {
    g_trees.terrain = terrain;
}

V3DTERRAIN* V3D_GetTreeTerrain() {
    return g_trees.terrain;
}

void V3D_AddDefaultTreeArea() {
    V3DTERRAIN* terrain = g_trees.terrain;
    if (!terrain)
        return;
    V3DLODNODE* root = g_trees.lodTree ? V3D_LodTreeGetRoot(g_trees.lodTree) : nullptr;
    if (terrain->patchTree && root && root->level != terrain->patchTree->step) {
        // The root's square follows its side code, so that its children are the patches' squares too. A root of a
        // placement page's size (a small world) holds and grows trees itself: its page goes at its old size, which
        // tells whether the trees are its own.
        V3D_LodTreeCollapseRoot(g_trees.lodTree);
        V3D_TreePageDestroy(g_trees.lodTree, root);
        V3D_LodTreeSetRootLevel(g_trees.lodTree, terrain->patchTree->step);
        root->x1 = root->x0 + g_trees.lodTree->cellSize * root->level;
        root->y1 = root->y0 + g_trees.lodTree->cellSize * root->level;
        // The new level decides whether the root gets a list, and the cleared flag lets it be
        // populated again.
        root->userData = V3D_TreePageCreate(g_trees.lodTree, root);
        root->flags &= ~V3D_LOD_VISITED;
    }
    if (!g_trees.areas || (g_trees.areas->head && g_trees.areas->head->data))
        return;
    const int32_t w = terrain->square[2] - terrain->square[0], d = terrain->square[3] - terrain->square[1];
    const int32_t points[8] = {0, 0, 0, d, w, d, w, 0};
    V3D_AddTreeArea(V3D_CreateTreeArea(points, 4));
}

// The clock advances even while trees are disabled, and a step of 0 still refreshes the pages.
void V3D_UpdateTrees(float step, const double viewer[3]) {
    if (step > 0) {
        g_trees.clock += step;
        ++g_trees.clockSteps;
    }
    if (g_trees.enabled && g_trees.lodTree && viewer)
        V3D_LodTreeUpdate(g_trees.lodTree, viewer);  // also clears the pending refresh
}

void V3D_CollectTreesInRect(const V3DLODNODE* page, int x0, int y0, int x1, int y1, V3DLIST* out) {
    if (!page || !out || x0 > page->x1 || y0 > page->y1 || x1 < page->x0 || y1 < page->y0)
        return;
    bool hasChildren = false;
    for (const V3DLODNODE* child : page->children)
        if (child) {
            hasChildren = true;
            V3D_CollectTreesInRect(child, x0, y0, x1, y1, out);
        }
    // A parent's list repeats its children's trees, so only childless pages contribute. Their
    // lists are added whole, and trees outside the rectangle can be among them.
    if (hasChildren)
        return;
    if (V3DLIST* trees = PageTrees(page))
        for (V3DLISTNODE* node = trees->head; node; node = node->next)
            V3D_ListAddTail(out, nullptr, 0, node->data);
}

// Searches the square around the circle, so callers needing the exact radius must test the
// distance themselves.
void V3D_CollectTreesNear(double x, double y, double radius, V3DLIST* out) {
    if (!g_trees.lodTree || !out)
        return;
    V3D_CollectTreesInRect(V3D_LodTreeGetRoot(g_trees.lodTree), int(x - radius), int(y - radius), int(x + radius),
                           int(y + radius), out);
}
