// Ground queries of the displacement terrain: heights, ground layers and normals, height ranges, ray casts, picks,
// triangle gathering and splitting in a box.
#include "environment/v3d_terrain_queries.h"

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "core/alloc.h"
#include "core/list.h"
#include "environment/terrain_local.h"
#include "environment/v3d_ecosystem.h"
#include "environment/v3d_patch_tessellation.h"
#include "math/fast_sqrt.h"
#include "math/v3d_geometry.h"
#include "models/v3d_model.h"
#include "render/v3d_camera.h"
#include "scene/visibility/v3d_view.h"

namespace {

// The table index of the layer of the latest ground sample (-1 before the first); an index stays valid when the
// tables are loaded again.
int g_lastLayer = -1;

// Where a ray's children are visited, by the signs of its direction: (dx < 0) + 2 (dy < 0).
constexpr int kRayChildOrder[4][4] = {{0, 2, 1, 3}, {1, 3, 0, 2}, {2, 0, 3, 1}, {3, 1, 2, 0}};

bool NoGround(const V3DPATCHNODE* node) {
    return !node || PatchOrigin(node) == 0 || node->step <= 0;
}

V3DPATCHNODE* ChildAt(V3DPATCHNODE* node, double x, double y) {
    double cx = node->x0 + 8.0 * node->step, cy = node->y0 + 8.0 * node->step;
    return node->children[(x < cx ? 0 : 1) + (y < cy ? 0 : 2)];
}

// The descents. Each ends at null or a node outside the heightfield when there is no ground.
V3DPATCHNODE* DeepestLeaf(V3DPATCHNODE* node, double x, double y) {
    while (!NoGround(node) && HasChildren(node))
        node = ChildAt(node, x, y);
    return node;
}
V3DPATCHNODE* ExistingAtStep(V3DPATCHNODE* node, double x, double y, int limit) {
    while (!NoGround(node) && HasChildren(node) && node->step > limit)
        node = ChildAt(node, x, y);
    return node;
}
V3DPATCHNODE* SplitToStep(V3DPATCHNODE* node, double x, double y, int limit, V3DTERRAIN* terrain) {
    while (!NoGround(node) && node->step > limit) {
        V3D_SplitPatch(node, terrain);
        node = HasChildren(node) ? ChildAt(node, x, y) : nullptr;
    }
    return node;
}

// The cell under a point of a leaf; false (no ground) left of or below the leaf or past its column or row 16 (the
// root's far edge reads the border samples).
struct Cell {
    int c, r;
    float fx, fy;
};
[[gnu::always_inline]] inline bool LocateCellAt(double x0, double y0, int32_t step, double x, double y, Cell* cell) {
    double s = step, dx = x - x0, dy = y - y0;
    if (!(dx >= 0 && dy >= 0))
        return false;
    double inv = 1.0 / s;
    int32_t c = Trunc32(dx * inv), r = Trunc32(dy * inv);
    if (c > 16 || r > 16)
        return false;
    *cell = Cell{c, r, float((dx - c * s) / s), float((dy - r * s) / s)};
    return true;
}
bool LocateCell(const V3DPATCHNODE* node, double x, double y, Cell* cell) {
    return LocateCellAt(node->x0, node->y0, node->step, x, y, cell);
}

// The displaced heights of a node's grid: its patch's, else its base heights through the features (step 64).
struct Grid {
    const V3DPATCHNODE* node;
    const float* heights;
    V3DBOXNODE* features;  // null when the heights are final
};
Grid DisplacedGrid(V3DTERRAIN* terrain, const V3DPATCHNODE* node) {
    if (node->patch)
        return Grid{node, node->patch->heights, nullptr};
    // Most terrains have no features: the tree is not asked then.
    const bool features = terrain->features && terrain->features->count > 0;
    return Grid{node, node->heights,
                features ? V3D_QueryDisplacementFeatures(terrain, node->x0, node->y0, node->x1, node->y1) : nullptr};
}
// The base heights through the features, whether or not the node has a patch.
Grid BaseGrid(V3DTERRAIN* terrain, const V3DPATCHNODE* node) {
    return Grid{node, node->heights, V3D_QueryDisplacementFeatures(terrain, node->x0, node->y0, node->x1, node->y1)};
}

float DisplacedPoint(const Grid& grid, int row, int column) {
    float h = GridAt(grid.heights, row, column);
    if (!grid.features)
        return h;
    int material = 0;
    float weight = 0.0f;
    const V3DPATCHNODE* node = grid.node;
    return V3D_EvalDisplacement(grid.features, h, node->x0 + double(column) * node->step,
                                node->y0 + double(row) * node->step, 64.0f, &material, &weight);
}

// Corners A (c, r), B (c + 1, r), C (c + 1, r + 1), D (c, r + 1).
[[gnu::noinline]] void DisplacedCorners(const Grid& grid, int c, int r, float* corner) {
    corner[0] = DisplacedPoint(grid, r, c);
    corner[1] = DisplacedPoint(grid, r, c + 1);
    corner[2] = DisplacedPoint(grid, r + 1, c + 1);
    corner[3] = DisplacedPoint(grid, r + 1, c);
}
inline void Corners(const Grid& grid, int c, int r, float* corner) {
    if (grid.features)
        return DisplacedCorners(grid, c, r, corner);
    corner[0] = GridAt(grid.heights, r, c);
    corner[1] = GridAt(grid.heights, r, c + 1);
    corner[2] = GridAt(grid.heights, r + 1, c + 1);
    corner[3] = GridAt(grid.heights, r + 1, c);
}

// The leaf under a point with its cell and displaced corners; false for no ground.
bool LeafCell(V3DPATCHNODE* node, V3DTERRAIN* terrain, double x, double y, Cell* cell, float* k) {
    if (NoGround(node) || !LocateCell(node, x, y, cell))
        return false;
    Corners(DisplacedGrid(terrain, node), cell->c, cell->r, k);
    return true;
}

float CellHeight(const float* k, const Cell& cell) {
    return InterpolateCellInline(k[0], k[1], k[2], k[3], cell.fx, cell.fy, ((cell.c + cell.r) & 1) != 0);
}

// The number of halvings that bring a step down to 1, at most 19.
int StepLevel(int step) {
    int level = 0;
    for (; step > 1 && level < 19; step >>= 1)
        ++level;
    return level;
}

const V3DGROUNDLAYER* LayerAt(int index) {
    const auto& layers = V3D_Ecosystems().layers;
    return index >= 0 && size_t(index) < layers.size() ? &layers[size_t(index)] : nullptr;
}

// The layer V3D_GetGroundColour picks at a point of the ecosystem map.
int EcosystemLayer(double x, double y, int step, float height, float slope) {
    int eco = V3D_SampleEcosystem(Trunc32(y), Trunc32(x));
    int red = 0, green = 0, blue = 0, layer = 0;
    V3D_GetGroundColour(V3D_EcosystemRecord(eco + V3D_GetSeasonEcosystemBase()), StepLevel(step), Trunc32(x),
                        Trunc32(y), height, slope, &red, &green, &blue, &layer);
    return layer;
}

// Makes the layer the last one and hands its values out.
void HandOutLayer(int index, int* surface, int* value5, const char** materialName, int* value3) {
    g_lastLayer = index;
    const V3DGROUNDLAYER* layer = LayerAt(index);
    if (surface)
        *surface = layer ? layer->surface : 0;
    if (value5)
        *value5 = layer ? layer->value5 : 0;
    if (materialName)
        *materialName = layer ? layer->materialName : nullptr;
    if (value3)
        *value3 = layer ? layer->value3 : 0;
}

bool InCutout(V3DTERRAIN* terrain, double x, double y, float z) {
    return !terrain->cutoutsDisabled && terrain->cutouts && terrain->cutouts->head &&
           V3D_IsInTerrainCutout(terrain->cutouts, x, y, z);
}

float SampleAtNode(V3DPATCHNODE* node, double x, double y, V3DTERRAIN* terrain, int* surface, int* value5,
                   const char** materialName, int stepLimit) {
    Cell cell;
    if (NoGround(node) || !LocateCell(node, x, y, &cell))
        return 0.0f;
    float k[4];
    Corners(BaseGrid(terrain, node), cell.c, cell.r, k);
    // An existing leaf coarser than asked for cannot show a feature smaller than its cells: the ground under the
    // point is taken flat at the point's own displaced height.
    if (node->step > stepLimit) {
        if (V3DBOXNODE* features = BaseGrid(terrain, node).features) {
            int material = 0;
            float weight = 0.0f;
            float h = V3D_EvalDisplacement(features, GridAt(node->heights, cell.r, cell.c), Trunc32(x), Trunc32(y),
                                           64.0f, &material, &weight);
            if (h != k[0])
                k[0] = k[1] = k[2] = k[3] = h;
        }
    }
    float s = float(node->step);
    float n = V3D_FastRSqrt((k[1] - k[0]) * (k[1] - k[0]) / (s * s) + (k[3] - k[0]) * (k[3] - k[0]) / (s * s) + 1.0f);
    HandOutLayer(EcosystemLayer(x, y, node->step, k[0], n), surface, value5, materialName, nullptr);
    return CellHeight(k, cell);
}

// Applies the cut-out test to a found height.
float Checked(V3DTERRAIN* terrain, double x, double y, float h) {
    return InCutout(terrain, x, y, h) ? V3D_NO_GROUND : h;
}

// The cell range of a box over a node: [c0, c1) and [r0, r1), clamped to 0 .. 16.
struct CellRange {
    int c0, c1, r0, r1;
};
CellRange CellsInBox(const V3DPATCHNODE* node, double minX, double minY, double maxX, double maxY) {
    double s = node->step;
    auto clamp = [](int32_t v) { return v < 0 ? 0 : v > 16 ? 16 : int(v); };
    return CellRange{clamp(Trunc32((minX - node->x0) / s)), clamp(Trunc32((maxX - node->x0) / s) + 1),
                     clamp(Trunc32((minY - node->y0) / s)), clamp(Trunc32((maxY - node->y0) / s) + 1)};
}
bool BoxMisses(const V3DPATCHNODE* node, double minX, double minY, double maxX, double maxY) {
    return minX > node->x1 || minY > node->y1 || node->x0 > maxX || node->y0 > maxY;
}

// The two triangles of a cell by the parity rule, as corner indices into A, B, C, D.
using CellPair = int[2][3];
constexpr CellPair kOddTriangles = {{0, 1, 3}, {1, 2, 3}};
constexpr CellPair kEvenTriangles = {{0, 2, 3}, {0, 1, 2}};
const CellPair& CellTriangles(int c, int r) {
    return ((c + r) & 1) ? kOddTriangles : kEvenTriangles;
}

struct Ray {
    V3DTERRAIN* terrain;
    const double* origin;
    const float* dir;
    double* hit;  // x, y, z outs
    double* hitY;
    double* hitZ;
    float* distance;
};

// Tests the two triangles of one cell; true when one was accepted (e1, e2 keep its edges).
bool RayCell(const Ray& ray, const Grid& grid, int c, int r, float* e1, float* e2) {
    const V3DPATCHNODE* node = grid.node;
    float k[4];
    Corners(grid, c, r, k);
    float s = float(node->step);
    float x0 = float(node->x0 + double(c) * node->step), y0 = float(node->y0 + double(r) * node->step);
    const double corner[4][3] = {{x0, y0, k[0]}, {x0 + s, y0, k[1]}, {x0 + s, y0 + s, k[2]}, {x0, y0 + s, k[3]}};
    bool found = false;
    for (const int* tri : CellTriangles(c, r)) {
        const double *t0 = corner[tri[0]], *t1 = corner[tri[1]], *t2 = corner[tri[2]];
        double t, u, v;
        if (!V3D_RayTriangleIntersect(t0, t1, t2, ray.origin, ray.dir, &t, &u, &v) || !(t > 0) || !(t < *ray.distance))
            continue;
        double p[3];
        for (int i = 0; i < 3; ++i)
            p[i] = (1.0 - u - v) * t0[i] + u * t1[i] + v * t2[i];
        if (InCutout(ray.terrain, p[0], p[1], float(p[2])))
            continue;
        *ray.hit = p[0];
        *ray.hitY = p[1];
        *ray.hitZ = p[2];
        *ray.distance = float(t);
        for (int i = 0; i < 3; ++i) {
            e1[i] = float(t1[i] - t0[i]);
            e2[i] = float(t2[i] - t1[i]);
        }
        found = true;
    }
    return found;
}

// Walks a leaf's cells from the entry point p in the order the ray crosses them.
bool RayLeaf(const Ray& ray, const V3DPATCHNODE* node, const double* p, float* normal) {
    Grid grid = DisplacedGrid(ray.terrain, node);
    double s = node->step;
    auto cellOf = [&](double v, int32_t origin) {
        int32_t i = Trunc32((v - origin) / s);
        return i < 0 ? 0 : i > 16 ? 16 : i;
    };
    int cell[2] = {cellOf(p[0], node->x0), cellOf(p[1], node->y0)};
    const int32_t base[2] = {node->x0, node->y0};
    double next[2], inc[2];
    int stepOf[2], end[2];
    for (int a = 0; a < 2; ++a) {
        double d = ray.dir[a];
        stepOf[a] = d > 0 ? 1 : -1;
        end[a] = d > 0 ? 16 : -1;
        if (std::fabs(d) > 1e-6) {
            next[a] = ((cell[a] + (d > 0 ? 1 : 0)) * s + base[a] - p[a]) / d;
            inc[a] = s / std::fabs(d);
        } else {
            next[a] = 1e30;
            inc[a] = 0;
        }
    }
    bool found = false;
    float e1[3] = {}, e2[3] = {};
    for (;;) {
        found |= RayCell(ray, grid, cell[0], cell[1], e1, e2);
        // A ray along neither axis (vertical) has no further cell in this leaf.
        int a = next[0] <= next[1] ? 0 : 1;
        if (next[a] >= 1e30)
            break;
        double t = next[a];
        cell[a] += stepOf[a];
        next[a] += inc[a];
        if (t > *ray.distance || cell[a] == end[a])
            break;
    }
    if (found && normal) {
        EdgeNormal(e1, e2, normal);
    }
    return found;
}

int RayNode(const Ray& ray, V3DPATCHNODE* node, float* normal) {
    if (NoGround(node))
        return 0;
    double zMin = node->patch ? node->patch->minHeight : -1e38, zMax = node->patch ? node->patch->maxHeight : 1e38;
    double p[3], t = 0;
    if (!V3D_RayBoxIntersectD(p, ray.origin, ray.dir, node->x0, node->y0, zMin, node->x1, node->y1, zMax, &t) ||
        t > *ray.distance)
        return 0;
    if (!HasChildren(node))
        return RayLeaf(ray, node, p, normal) ? 1 : 0;
    int found = 0;
    for (int q : kRayChildOrder[(ray.dir[0] < 0 ? 1 : 0) + (ray.dir[1] < 0 ? 2 : 0)])
        found |= RayNode(ray, node->children[q], normal);
    return found;
}

// ---- The height query's leaf cache ----------------------------------------------------------------------------
// The ground height query descends to the node of step 128 or less under the point, splitting on the way. After one
// such descent every node above that one has children and no level-of-detail mark, so until nodes are collapsed or
// freed the same descent ends at the same node and changes nothing: the cache keeps those nodes by their square in a
// table wrapped around every kLeafCacheSide squares each way, and a query that finds its square there skips the
// descent. Only trees whose steps halve exactly down to the cached step are cached (their squares are then a plain
// grid); other trees, points off the tree and squares without ground always descend.
constexpr int kHeightStep = 128;
constexpr int kLeafCacheSide = 128;

}  // namespace

struct V3DLEAFCACHE {
    struct Entry {
        int32_t gx, gy;
        V3DPATCHNODE* node;  // null for an empty entry
    };
    uint64_t generation;  // the tree's generation the entries belong to
    const V3DPATCHNODE* root;
    int32_t step;     // of the nodes kept; 0 when the tree cannot be cached
    int32_t squares;  // squares a side at that step
    int64_t side;     // units a square
    double inverseSide;
    // For the fast path (RememberedHeight): the step, its inverse and the tree's side as doubles, and whether the step
    // is a power of two (then so is the side, and both inverses are exact).
    double stepValue, inverseStep, extent;
    bool exact;
    Entry entries[kLeafCacheSide * kLeafCacheSide];
};

namespace {

// The block of the last cache freed, kept for the next terrain's cache (at most one block). A cache is 256 KB of which
// a renewal clears only what its tree reaches: a block just used costs no more than that, while fresh memory costs a
// mapping and a page fault per page, and terrains are made and dropped whole.
std::atomic<V3DLEAFCACHE*> g_spareLeafCache{nullptr};

}  // namespace

void FreeLeafCache(V3DTERRAIN* terrain) {
    if (terrain->leafCache)
        V3D_Free(g_spareLeafCache.exchange(terrain->leafCache));
    terrain->leafCache = nullptr;
}

namespace {

// The terrain's cache made afresh for its tree: null when the tree cannot be cached or there is no memory.
[[gnu::noinline]] V3DLEAFCACHE* RenewLeafCache(V3DTERRAIN* terrain) {
    V3DLEAFCACHE* cache = terrain->leafCache;
    if (!cache) {
        cache = g_spareLeafCache.exchange(nullptr);
        if (!cache)
            cache = static_cast<V3DLEAFCACHE*>(V3D_Malloc(sizeof(V3DLEAFCACHE)));
        if (!cache)
            return nullptr;
        terrain->leafCache = cache;
    }
    const V3DPATCHNODE* root = terrain->patchTree;
    memset(cache, 0, offsetof(V3DLEAFCACHE, entries));
    cache->generation = PatchTreeGeneration();
    cache->root = root;
    int32_t step = root->step, squares = 1;
    while (step > kHeightStep && step % 2 == 0) {
        step /= 2;
        squares *= 2;
    }
    // Squares 0 to squares - 1 a side reach only that corner of the table: the rest is never read and needs no
    // clearing (a small tree would otherwise clear the whole table, 256 KB, whenever its tree changes).
    const int reach = squares < kLeafCacheSide ? squares : kLeafCacheSide;
    for (int gy = 0; gy < reach; ++gy)
        memset(&cache->entries[gy * kLeafCacheSide], 0, sizeof(V3DLEAFCACHE::Entry) * size_t(reach));
    if (root->x0 == 0 && root->y0 == 0 && root->x1 == root->y1 && int64_t(root->step) * 16 == root->x1 && step > 0 &&
        step <= kHeightStep && !NoGround(root)) {
        cache->step = step;
        cache->squares = squares;
        cache->side = int64_t(step) * 16;
        cache->inverseSide = 1.0 / double(cache->side);
        cache->stepValue = double(step);
        cache->inverseStep = 1.0 / double(step);
        cache->extent = double(cache->side) * squares;
        cache->exact = (step & (step - 1)) == 0;
    }
    return cache->step ? cache : nullptr;
}

// The terrain's cache, emptied when its tree changed since it was filled.
V3DLEAFCACHE* LeafCacheFor(V3DTERRAIN* terrain) {
    V3DLEAFCACHE* cache = terrain->leafCache;
    if (cache && cache->generation == PatchTreeGeneration() && cache->root == terrain->patchTree)
        return cache->step ? cache : nullptr;
    return RenewLeafCache(terrain);
}

// The square g with g * side <= v < (g + 1) * side, the one the descent picks; -1 off the tree (NaN included).
int32_t SquareOf(const V3DLEAFCACHE& cache, double v) {
    const double side = double(cache.side);
    if (!(v >= 0 && v < side * cache.squares))
        return -1;
    auto g = int32_t(v * cache.inverseSide);
    if (g >= cache.squares || g * side > v)
        --g;
    else if ((g + 1) * side <= v)
        ++g;
    return g;
}

// The node with ground under the point and its cell, or null for no ground.
V3DPATCHNODE* LocateLeafCell(V3DPATCHNODE* leaf, double x, double y, Cell* cell) {
    return !NoGround(leaf) && LocateCell(leaf, x, y, cell) ? leaf : nullptr;
}

// The descent of the height query, keeping the node it ends at in the cache when it can.
[[gnu::noinline]] V3DPATCHNODE* DescendAndKeep(V3DTERRAIN* terrain, V3DLEAFCACHE* cache, int32_t gx, int32_t gy,
                                               double x, double y, Cell* cell) {
    V3DPATCHNODE* leaf = SplitToStep(terrain->patchTree, x, y, kHeightStep, terrain);
    // A split's callback may have collapsed nodes on the way: keep the node only while the tree is the one cached.
    if (cache && gx >= 0 && gy >= 0 && cache->generation == PatchTreeGeneration() && !NoGround(leaf) &&
        leaf->step == cache->step && leaf->x0 == gx * cache->side && leaf->y0 == gy * cache->side)
        cache->entries[(gy % kLeafCacheSide) * kLeafCacheSide + gx % kLeafCacheSide] = {gx, gy, leaf};
    return LocateLeafCell(leaf, x, y, cell);
}

// The node of step 128 or less under the point as SplitToStep finds it (from the cache where it holds it) with the
// cell under the point; null for no ground.
V3DPATCHNODE* HeightLeaf(V3DTERRAIN* terrain, double x, double y, Cell* cell) {
    V3DLEAFCACHE* cache = LeafCacheFor(terrain);
    const int32_t gx = cache ? SquareOf(*cache, x) : -1, gy = cache ? SquareOf(*cache, y) : -1;
    if (gx >= 0 && gy >= 0) {
        const V3DLEAFCACHE::Entry& entry = cache->entries[(gy % kLeafCacheSide) * kLeafCacheSide + gx % kLeafCacheSide];
        // The node's corner and step are the square's: the cell is found without waiting for the node's fields.
        if (entry.node && entry.gx == gx && entry.gy == gy)
            return LocateCellAt(double(gx * cache->side), double(gy * cache->side), cache->step, x, y, cell)
                       ? entry.node
                       : nullptr;
    }
    return DescendAndKeep(terrain, cache, gx, gy, x, y, cell);
}

// The height query's answer under a point, from the node HeightLeaf finds (before the cut-out test).
[[gnu::noinline]] float FoundHeight(V3DTERRAIN* terrain, double x, double y) {
    Cell cell;
    V3DPATCHNODE* leaf = HeightLeaf(terrain, x, y, &cell);
    if (!leaf)
        return 0.0f;
    float k[4];
    Corners(DisplacedGrid(terrain, leaf), cell.c, cell.r, k);
    return CellHeight(k, cell);
}

// FoundHeight's answer, to the bit, in its common case: a tree of power-of-two steps, whose node under the point the
// cache holds and whose grid needs no features (its patch's heights, or its own on a terrain without features). False
// for every other case, which FoundHeight answers. Random points keep few queries in flight when each takes many
// instructions, so this one takes few: with a power-of-two step every product by an inverse is the quotient and the
// differences are exact (Sterbenz: x - x0 with x0 <= x < 2 x0, or x0 = 0; the same for the cell's corner), so the
// point's cell counted from the tree's corner, cx = trunc(x / step), gives SquareOf's square (cx / 16),
// LocateCellAt's cell (cx % 16; never 16, the point lies inside its square) and its fraction ((x - cx step) / step,
// the same exact difference).
[[gnu::always_inline]] inline bool RememberedHeight(V3DTERRAIN* terrain, double x, double y, float* h) {
    const V3DLEAFCACHE* cache = terrain->leafCache;
    if (!cache || !cache->exact || cache->generation != PatchTreeGeneration() || cache->root != terrain->patchTree)
        return false;
    if (!(x >= 0 && x < cache->extent && y >= 0 && y < cache->extent))
        return false;
    const double s = cache->stepValue, inv = cache->inverseStep;
    const auto cx = int32_t(x * inv), cy = int32_t(y * inv);
    const int32_t gx = cx >> 4, gy = cy >> 4;
    const V3DLEAFCACHE::Entry& entry =
        cache->entries[(uint32_t(gy) % kLeafCacheSide) * kLeafCacheSide + uint32_t(gx) % kLeafCacheSide];
    if (entry.gx != gx || entry.gy != gy || !entry.node)
        return false;
    const V3DPATCHNODE* node = entry.node;
    const V3DPATCHCACHE* patch = node->patch;
    if (!patch && terrain->features && terrain->features->count > 0)
        return false;
    const float fx = float((x - cx * s) * inv), fy = float((y - cy * s) * inv);
    const int32_t c = cx & 15, r = cy & 15;
    const float* row = (patch ? patch->heights : node->heights) + (r + 2) * V3D_PATCH_GRID + c + 2;
    *h = InterpolateCellInline(row[0], row[1], row[V3D_PATCH_GRID + 1], row[V3D_PATCH_GRID], fx, fy, ((c + r) & 1) != 0);
    return true;
}

V3DCOLLECTEDTRI* NewTriangle(V3DPOOL* pool, V3DCOLLECTEDTRI** head) {
    auto* tri = static_cast<V3DCOLLECTEDTRI*>(V3D_PoolAlloc(pool));
    if (!tri)
        return nullptr;
    memset(tri, 0, sizeof *tri);
    tri->next = *head;
    *head = tri;
    return tri;
}

}  // namespace

void EdgeNormal(const float* e1, const float* e2, float* normal) {
    normal[0] = e1[1] * e2[2] - e1[2] * e2[1];
    normal[1] = e1[2] * e2[0] - e1[0] * e2[2];
    normal[2] = e1[0] * e2[1] - e1[1] * e2[0];
    V3D_FastNormalize(normal);
}

// ---- Heights ------------------------------------------------------------------------------------------------------

float V3D_GetPatchTreeHeight(V3DPATCHNODE* root, double x, double y, V3DTERRAIN* terrain) {
    Cell cell;
    float k[4];
    return LeafCell(DeepestLeaf(root, x, y), terrain, x, y, &cell, k) ? CellHeight(k, cell) : 0.0f;
}

float V3D_GetPatchTreeHeightLimited(V3DPATCHNODE* root, int stepLimit, V3DTERRAIN* terrain, double x, double y) {
    Cell cell;
    float k[4];
    return LeafCell(SplitToStep(root, x, y, stepLimit, terrain), terrain, x, y, &cell, k) ? CellHeight(k, cell) : 0.0f;
}

float V3D_GetDisplacementHeight(V3DTERRAIN* terrain, double x, double y) {
    if (!terrain || !terrain->patchTree)
        return 0.0f;
    float h;
    if (!RememberedHeight(terrain, x, y, &h))
        h = FoundHeight(terrain, x, y);
    return Checked(terrain, x, y, h);
}

void V3D_GetPatchTreeHeightRange(V3DTERRAIN* terrain, V3DPATCHNODE* node, V3DHEIGHTRANGE* q) {
    while (!NoGround(node) && !BoxMisses(node, q->x0, q->y0, q->x1, q->y1)) {
        if (HasChildren(node)) {
            for (int i = 0; i < 3; ++i)
                V3D_GetPatchTreeHeightRange(terrain, node->children[i], q);
            node = node->children[3];
            continue;
        }
        V3DPATCHCACHE* patch = node->patch;
        if (patch && node->x0 >= q->x0 && q->x1 > node->x1 && node->y0 >= q->y0 && q->y1 > node->y1) {
            q->min = q->min < patch->minHeight ? q->min : patch->minHeight;
            q->max = q->max > patch->maxHeight ? q->max : patch->maxHeight;
            return;
        }
        Grid grid = DisplacedGrid(terrain, node);
        CellRange cells = CellsInBox(node, q->x0, q->y0, q->x1, q->y1);
        for (int r = cells.r0; r < cells.r1; ++r)
            for (int c = cells.c0; c < cells.c1; ++c) {
                double h = DisplacedPoint(grid, r, c);
                q->min = q->min < h ? q->min : h;
                q->max = q->max > h ? q->max : h;
            }
        return;
    }
}

void V3D_GetDisplacementHeightRange(V3DTERRAIN* terrain, double x, double y, float r, float* min, float* max) {
    if (!terrain) {
        *min = *max = V3D_NO_GROUND;
        return;
    }
    V3DHEIGHTRANGE q{float(x - r), float(y - r), 1e38, float(x + r), float(y + r), -1e38};
    V3D_GetPatchTreeHeightRange(terrain, terrain->patchTree, &q);
    *min = float(q.min);
    *max = float(q.max);
}

// ---- Ground samples -----------------------------------------------------------------------------------------------

float V3D_SamplePatchTree(V3DPATCHNODE* root, double x, double y, V3DTERRAIN* terrain, int* surface, int* value5,
                          const char** materialName, float* normal, int* value3) {
    V3DPATCHNODE* node = DeepestLeaf(root, x, y);
    Cell cell;
    float k[4];
    if (!LeafCell(node, terrain, x, y, &cell, k))
        return 0.0f;
    float inv = float(1.0 / node->step);
    int layer;
    if (V3DPATCHCACHE* patch = node->patch) {
        // The nearest grid point's layer (ties go up); column or row 16 has no point beyond it in the map.
        int c = cell.c + (cell.fx >= 0.5f ? 1 : 0), r = cell.r + (cell.fy >= 0.5f ? 1 : 0);
        c = c > 16 ? 16 : c;
        r = r > 16 ? 16 : r;
        layer = patch->colours[(2 * r * 33 + 2 * c) * 4 + 3] + V3D_GetSeasonLayerBase();
        if (normal) {
            normal[0] = (k[1] - k[0]) * inv;
            normal[1] = (k[3] - k[0]) * inv;
            normal[2] = 1.0f;
            V3D_FastNormalize(normal);
        }
    } else {
        float gx = (k[1] - k[0]) * inv, gy = (k[3] - k[0]) * inv;
        float n = V3D_FastRSqrt(gx * gx + gy * gy + 1.0f);
        if (normal) {
            normal[0] = gx * n;
            normal[1] = gy * n;
            normal[2] = n;
        }
        layer = EcosystemLayer(x, y, node->step, k[0], n);
    }
    HandOutLayer(layer, surface, value5, materialName, value3);
    return CellHeight(k, cell);
}

float V3D_GetDisplacementHeightAndSurface(V3DTERRAIN* terrain, double x, double y, const char** materialName) {
    if (materialName)
        *materialName = nullptr;
    if (!terrain || !terrain->patchTree)
        return 0.0f;
    float h = V3D_SamplePatchTree(terrain->patchTree, x, y, terrain, nullptr, nullptr, materialName, nullptr, nullptr);
    if (!InCutout(terrain, x, y, h))
        return h;
    if (materialName)
        *materialName = nullptr;
    return V3D_NO_GROUND;
}

float V3D_GetDisplacementGround(V3DTERRAIN* terrain, double x, double y, float* normal, int* surface, int* value3) {
    if (normal) {
        normal[0] = normal[1] = 0.0f;
        normal[2] = 1.0f;
    }
    int s = 0, v3 = 0;
    float h = 0.0f;
    if (terrain && terrain->patchTree) {
        float n[3] = {0.0f, 0.0f, 1.0f};
        h = V3D_SamplePatchTree(terrain->patchTree, x, y, terrain, &s, nullptr, nullptr, n, &v3);
        if (InCutout(terrain, x, y, h)) {
            h = V3D_NO_GROUND;
            s = v3 = 0;
        } else if (normal) {
            memcpy(normal, n, sizeof n);
        }
    }
    if (surface)
        *surface = s;
    if (value3)
        *value3 = v3;
    return h;
}

float V3D_SampleNodeChecked(V3DPATCHNODE* node, V3DTERRAIN* terrain, double x, double y, int* surface, int* value5,
                            const char** materialName) {
    if (!terrain)
        return 0.0f;
    float h = V3D_SamplePatchTree(node, x, y, terrain, surface, value5, materialName, nullptr, nullptr);
    if (!InCutout(terrain, x, y, h))
        return h;
    if (surface)
        *surface = 0;
    if (value5)
        *value5 = 0;
    if (materialName)
        *materialName = nullptr;
    return V3D_NO_GROUND;
}

float V3D_SamplePatchTreeAtStep(V3DPATCHNODE* root, double x, double y, V3DTERRAIN* terrain, int* surface, int* value5,
                                const char** materialName, int stepLimit) {
    return SampleAtNode(ExistingAtStep(root, x, y, stepLimit), x, y, terrain, surface, value5, materialName, stepLimit);
}

float V3D_SampleRefinedPatchTree(V3DPATCHNODE* root, V3DTERRAIN* terrain, int* surface, int* value5,
                                 const char** materialName, int stepLimit, double x, double y) {
    return SampleAtNode(SplitToStep(root, x, y, stepLimit, terrain), x, y, terrain, surface, value5, materialName,
                        stepLimit);
}

float V3D_GetDisplacementHeightAtStep(V3DTERRAIN* terrain, double x, double y, int stepLimit, int* value5,
                                      const char** materialName) {
    int v5 = 0;
    const char* name = nullptr;
    float h = 0.0f;
    if (terrain && terrain->patchTree) {
        h = V3D_SamplePatchTreeAtStep(terrain->patchTree, x, y, terrain, nullptr, &v5, &name, stepLimit);
        if (InCutout(terrain, x, y, h)) {
            h = V3D_NO_GROUND;
            v5 = 0;
            name = nullptr;
        }
    }
    if (value5)
        *value5 = v5;
    if (materialName)
        *materialName = name;
    return h;
}

float V3D_GetRefinedDisplacementHeight(V3DTERRAIN* terrain, double x, double y, int stepLimit, int* value5) {
    int v5 = 0;
    float h = 0.0f;
    if (terrain && terrain->patchTree) {
        h = V3D_SampleRefinedPatchTree(terrain->patchTree, terrain, nullptr, &v5, nullptr, stepLimit, x, y);
        if (InCutout(terrain, x, y, h)) {
            h = V3D_NO_GROUND;
            v5 = 0;
        }
    }
    if (value5)
        *value5 = v5;
    return h;
}

// ---- Rays ---------------------------------------------------------------------------------------------------------

int V3D_RayTriangleIntersect(const double* t0, const double* t1, const double* t2, const double* origin,
                             const float* direction, double* t, double* u, double* v) {
    return RayTriangleIn(t0, t1, t2, origin, direction, 1e-6, t, u, v);
}

int V3D_RayCastPatchTree(V3DTERRAIN* terrain, V3DPATCHNODE* node, const double* origin, const float* direction,
                         double* hitX, double* hitY, double* hitZ, float* distance, float* normal) {
    if (!terrain || !node)
        return 0;
    // A vertical ray ends its walk through a leaf only by the distance: keep it finite and below 1e30.
    constexpr float kFar = 9.99e29f;
    if (!(*distance < kFar))
        *distance = kFar;
    Ray ray{terrain, origin, direction, hitX, hitY, hitZ, distance};
    return RayNode(ray, node, normal);
}

int V3D_IntersectDisplacementSegment(V3DTERRAIN* terrain, const double* start, const double* end, float maxDistance,
                                     double* hitX, double* hitY, double* hitZ, float* distance, float* normal) {
    if (!terrain || !terrain->patchTree || !start || !end)
        return 0;
    float d[3];
    for (int i = 0; i < 3; ++i)
        d[i] = float(end[i] - start[i]);
    double length = std::sqrt(double(d[0]) * d[0] + double(d[1]) * d[1] + double(d[2]) * d[2]);
    if (!(length > 0.0))
        return 0;
    float inv = float(1.0 / length);
    const float dir[3] = {d[0] * inv, d[1] * inv, d[2] * inv};
    *distance = length > maxDistance ? maxDistance : float(length);
    // The ground at both ends as fine as the game's own height queries see it.
    V3D_GetDisplacementHeight(terrain, start[0], start[1]);
    V3D_GetDisplacementHeight(terrain, end[0], end[1]);
    return V3D_RayCastPatchTree(terrain, terrain->patchTree, start, dir, hitX, hitY, hitZ, distance, normal);
}

int V3D_PickDisplacementTerrain(V3DCAMERA* camera, V3DTERRAIN* terrain, int screenX, int screenY, float maxDistance,
                                double* hitX, double* hitY, double* hitZ, float* distance, float* normal) {
    if (!camera || !terrain || !terrain->patchTree)
        return 0;
    float start[3], dir[3];
    if (!V3D_GetPickRay(start, dir, camera, screenX, screenY))
        return 0;
    const double origin[3] = {camera->posD[0] + start[0], camera->posD[1] + start[1], camera->posD[2] + start[2]};
    *distance = maxDistance;
    return V3D_RayCastPatchTree(terrain, terrain->patchTree, origin, dir, hitX, hitY, hitZ, distance, normal);
}

// ---- Triangles and splits -----------------------------------------------------------------------------------------

void V3D_CollectPatchTriangles(V3DPATCHNODE* node, V3DPOOL* pool, V3DCOLLECTEDTRI** head, const double* origin,
                               const double* box, int stepLimit, V3DTERRAIN* terrain) {
    while (!NoGround(node)) {
        if (node->patch && (box[2] > node->patch->maxHeight || box[5] < node->patch->minHeight))
            return;
        if (BoxMisses(node, box[0], box[1], box[3], box[4]))
            return;
        if (node->step > stepLimit && HasChildren(node)) {
            for (int q = 0; q < 3; ++q)
                V3D_CollectPatchTriangles(node->children[q], pool, head, origin, box, stepLimit, terrain);
            node = node->children[3];
            continue;
        }
        Grid grid = DisplacedGrid(terrain, node);
        CellRange cells = CellsInBox(node, box[0], box[1], box[3], box[4]);
        float zMin = float(box[2] - origin[2]), zMax = float(box[5] - origin[2]), s = float(node->step);
        for (int r = cells.r0; r < cells.r1; ++r)
            for (int c = cells.c0; c < cells.c1; ++c) {
                float k[4], lo = 1e38f, hi = -1e38f;
                Corners(grid, c, r, k);
                for (float& h : k) {
                    h = float(h - origin[2]);
                    lo = h < lo ? h : lo;
                    hi = h > hi ? h : hi;
                }
                if (lo > zMax || hi < zMin)
                    continue;
                float x0 = float(node->x0 + double(c) * node->step - origin[0]);
                float y0 = float(node->y0 + double(r) * node->step - origin[1]);
                const float corner[4][3] = {
                    {x0, y0, k[0]}, {x0 + s, y0, k[1]}, {x0 + s, y0 + s, k[2]}, {x0, y0 + s, k[3]}};
                for (const int* tri : CellTriangles(c, r)) {
                    V3DCOLLECTEDTRI* record = NewTriangle(pool, head);
                    if (!record)
                        continue;
                    memcpy(record->corner0, corner[tri[0]], sizeof record->corner0);
                    memcpy(record->corner1, corner[tri[1]], sizeof record->corner1);
                    memcpy(record->corner2, corner[tri[2]], sizeof record->corner2);
                }
            }
        return;
    }
}

void V3D_CollectDisplacementTriangles(V3DTERRAIN* terrain, V3DPOOL* pool, V3DCOLLECTEDTRI** head, const double* origin,
                                      const double* box) {
    if (terrain)
        V3D_CollectPatchTriangles(terrain->patchTree, pool, head, origin, box, terrain->triangleStep, terrain);
}

void V3D_SplitPatchTreeInBox(V3DTERRAIN* terrain, V3DPATCHNODE* node, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                             int stepLimit) {
    while (!NoGround(node) && node->step > stepLimit && !BoxMisses(node, x0, y0, x1, y1)) {
        if (!HasChildren(node))
            V3D_SplitPatch(node, terrain);
        if (!HasChildren(node))
            return;
        for (int q = 0; q < 3; ++q)
            V3D_SplitPatchTreeInBox(terrain, node->children[q], x0, y0, x1, y1, stepLimit);
        node = node->children[3];
    }
}

void V3D_SplitPatchTreeAround(V3DTERRAIN* terrain, double x, double y, double r, int stepLimit) {
    if (terrain)
        V3D_SplitPatchTreeInBox(terrain, terrain->patchTree, Trunc32(x - r), Trunc32(y - r), Trunc32(x + r),
                                Trunc32(y + r), stepLimit);
}

// ---- The last ground layer ----------------------------------------------------------------------------------------

const V3DGROUNDLAYER* V3D_GetLastGroundLayer() {
    return LayerAt(g_lastLayer);
}

void V3D_FindLastGroundLayer(int* season, int* ecosystem, int* slot) {
    *season = *ecosystem = *slot = 0;
    const V3DECOSYSTEMS& eco = V3D_Ecosystems();
    if (!LayerAt(g_lastLayer))
        return;
    int m = g_lastLayer;
    for (int g = 0; g < V3D_MAX_SEASONS; ++g) {
        const V3DSEASON& s = eco.seasons[g];
        for (int e = 0; e < s.ecosystemCount; ++e) {
            const V3DECOSYSTEM* record = V3D_EcosystemRecord(s.firstEcosystem + e);
            for (int i = 0; record && i < record->layerCount && i < V3D_MAX_ECO_LAYERS; ++i)
                if (record->layers[i] == m) {
                    *season = g;
                    *ecosystem = e;
                    *slot = i;
                    return;
                }
        }
    }
}
