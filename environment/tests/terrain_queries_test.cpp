// Ground queries: heights before and at the edges of the heightfield, the splitting query, cut-outs, ground layers
// at a patch's grid points, and ray casts and screen picks against a brute force over the gathered triangles.
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "core/alloc.h"
#include "environment/tests/terrain_test_support.h"
#include "environment/v3d_patch_tessellation.h"
#include "environment/v3d_terrain_queries.h"
#include "math/v3d_math.h"
#include "models/model_queries.h"
#include "models/v3d_model.h"
#include "render/v3d_camera.h"
#include "scene/visibility/v3d_view.h"

namespace {

V3DPATCHNODE* LeafAt(V3DPATCHNODE* node, double x, double y) {
    while (node->children[0]) {
        double cx = node->x0 + 8.0 * node->step, cy = node->y0 + 8.0 * node->step;
        node = node->children[(x < cx ? 0 : 1) + (y < cy ? 0 : 2)];
    }
    return node;
}

template <class F>
void ForEachLeaf(V3DPATCHNODE* node, const F& f) {
    if (!node)
        return;
    if (!node->children[0])
        return f(node);
    for (V3DPATCHNODE* c : node->children)
        ForEachLeaf(c, f);
}

// An independent ray-triangle test (the plane hit, then the three edge sides): the parameter along the ray, or -1.
double BruteHit(const float* a, const float* b, const float* c, const double* o, const float* d) {
    double e1[3], e2[3], n[3];
    for (int i = 0; i < 3; ++i) {
        e1[i] = double(b[i]) - a[i];
        e2[i] = double(c[i]) - a[i];
    }
    n[0] = e1[1] * e2[2] - e1[2] * e2[1];
    n[1] = e1[2] * e2[0] - e1[0] * e2[2];
    n[2] = e1[0] * e2[1] - e1[1] * e2[0];
    double den = n[0] * d[0] + n[1] * d[1] + n[2] * d[2];
    if (std::fabs(den) < 1e-9)
        return -1;
    double t = (n[0] * (a[0] - o[0]) + n[1] * (a[1] - o[1]) + n[2] * (a[2] - o[2])) / den;
    double p[3] = {o[0] + d[0] * t, o[1] + d[1] * t, o[2] + d[2] * t};
    const float* v[3] = {a, b, c};
    for (int k = 0; k < 3; ++k) {
        const float *p0 = v[k], *p1 = v[(k + 1) % 3];
        double u[3] = {double(p1[0]) - p0[0], double(p1[1]) - p0[1], double(p1[2]) - p0[2]};
        double w[3] = {p[0] - p0[0], p[1] - p0[1], p[2] - p0[2]};
        double side = n[0] * (u[1] * w[2] - u[2] * w[1]) + n[1] * (u[2] * w[0] - u[0] * w[2]) +
                      n[2] * (u[0] * w[1] - u[1] * w[0]);
        if (side < -1e-6 * (n[0] * n[0] + n[1] * n[1] + n[2] * n[2]))
            return -1;
    }
    return t;
}

class QueryTest : public TerrainTest {
protected:
    // 33 x 33 samples, 64 units apart, of rolling ground.
    V3DTERRAIN* RollingTerrain() {
        Write("hfield.raw", terrainwriter::HeightfieldInt16(33, [](int r, int c) {
                  return 300 + 120 * std::sin(c * 0.4) + 90 * std::cos(r * 0.3) + ((r * 7 + c * 13) % 11) * 9;
              }));
        MakeTerrain();
        V3D_LoadHeightfield(terrain_, 64, 1.0f, 1);
        return terrain_;
    }
    std::vector<V3DCOLLECTEDTRI> AllTriangles() {
        V3DPOOL* pool = V3D_PoolCreate(nullptr, 4096, sizeof(V3DCOLLECTEDTRI));
        V3DCOLLECTEDTRI* head = nullptr;
        const double origin[3] = {0, 0, 0}, box[6] = {-1e9, -1e9, -1e9, 1e9, 1e9, 1e9};
        V3D_CollectPatchTriangles(terrain_->patchTree, pool, &head, origin, box, 0, terrain_);
        std::vector<V3DCOLLECTEDTRI> out;
        for (; head; head = head->next)
            out.push_back(*head);
        V3D_PoolDestroy(pool);
        return out;
    }
    // The nearest brute-force hit within the distance: its parameter, or -1.
    static double Nearest(const std::vector<V3DCOLLECTEDTRI>& tris, const double* o, const float* d, double limit) {
        double best = -1;
        for (const V3DCOLLECTEDTRI& t : tris) {
            double h = BruteHit(t.corner0, t.corner1, t.corner2, o, d);
            if (h > 0 && h < limit && (best < 0 || h < best))
                best = h;
        }
        return best;
    }
};

TEST_F(QueryTest, NoGroundBeforeTheHeightfieldAndWithoutATerrain) {
    MakeTerrain();
    EXPECT_EQ(V3D_GetDisplacementHeight(terrain_, 100, 100), 0.0f);
    EXPECT_EQ(V3D_GetDisplacementHeight(nullptr, 100, 100), 0.0f);
    const char* name = "x";
    EXPECT_EQ(V3D_GetDisplacementHeightAndSurface(terrain_, 1, 1, &name), 0.0f);
    EXPECT_EQ(name, nullptr);
    const double a[3] = {10, 10, 100}, b[3] = {10, 10, -100};
    double x, y, z;
    float dist = 0;
    EXPECT_EQ(V3D_IntersectDisplacementSegment(terrain_, a, b, 1000, &x, &y, &z, &dist, nullptr), 0);
    float lo = 0, hi = 0;
    V3D_GetDisplacementHeightRange(nullptr, 0, 0, 5, &lo, &hi);
    EXPECT_EQ(lo, V3D_NO_GROUND);
    EXPECT_EQ(hi, V3D_NO_GROUND);
}

TEST_F(QueryTest, FarEdgeUsesColumnSixteenAndBeyondIsNoGround) {
    // Heights rise 10 a sample along x: the root is 16 x 16 samples of 4096 units, the last leaf's column 16 is the
    // file's last column.
    Write("hfield.raw", terrainwriter::HeightfieldInt16(17, [](int, int c) { return 10.0 * c; }));
    MakeTerrain();
    V3D_LoadHeightfield(terrain_, 4096, 1.0f, 1);
    double x1 = terrain_->patchTree->x1;
    EXPECT_FLOAT_EQ(V3D_GetDisplacementTerrainHeight(terrain_, x1, 5000), 160.0f);
    EXPECT_FLOAT_EQ(V3D_GetDisplacementTerrainHeight(terrain_, x1 - 2048, 5000), 155.0f);
    EXPECT_FLOAT_EQ(V3D_GetDisplacementTerrainHeight(terrain_, x1 + 2048, 5000),
                    160.0f);  // border samples repeat the edge
    EXPECT_EQ(V3D_GetDisplacementTerrainHeight(terrain_, x1 + 4096, 5000), 0.0f);
    EXPECT_EQ(V3D_GetDisplacementTerrainHeight(terrain_, -1, 5000), 0.0f);
    // The normal's x is positive where the ground rises towards +x: slope 10 / 4096.
    float n[3];
    V3D_GetDisplacementGround(terrain_, 1000, 1000, n, nullptr, nullptr);
    double len = std::sqrt(1 + (10.0 / 4096) * (10.0 / 4096));
    EXPECT_NEAR(n[0], 10.0 / 4096 / len, 1e-4);
    EXPECT_NEAR(n[1], 0, 1e-6);
    EXPECT_NEAR(n[2], 1 / len, 1e-4);
}

TEST_F(QueryTest, SplittingQueryAnswersFromStep128AndCreatesIt) {
    // 17 samples of 1024 units: a single leaf of step 1024.
    FlatTerrain(17, 1024, 40.0);
    V3DPATCHNODE* root = terrain_->patchTree;
    ASSERT_EQ(root->children[0], nullptr);
    // The splits add detail noise: the answer is the step-128 node's ground, not the file's.
    float h = V3D_GetDisplacementHeight(terrain_, 3000, 5000);
    EXPECT_EQ(LeafAt(root, 3000, 5000)->step, 128);
    EXPECT_EQ(h, V3D_GetPatchTreeHeight(root, 3000, 5000, terrain_));
    // A deeper split stays; the query still stops at 128 on the way down.
    V3D_SplitPatchTreeAround(terrain_, 3000, 5000, 1, 32);
    EXPECT_EQ(LeafAt(root, 3000, 5000)->step, 32);
    EXPECT_EQ(V3D_GetDisplacementHeight(terrain_, 3000, 5000), h);
    // Splitting in a box leaves nodes outside it alone.
    EXPECT_EQ(LeafAt(root, 15000, 15000)->step, 512);
}

TEST_F(QueryTest, RememberedLeavesAnswerAsTheDescentDoes) {
    // The height query keeps the step-128 nodes it found; every answer must be the one the descent gives, bit for bit:
    // at square and cell edges, the far edge, off the tree, in a cut-out, over a prepared patch, with a feature, after
    // a collapse, and for trees whose steps are no power of two (units 1000: step 125, no fast path) or do not halve
    // down to 128 exactly (units 255: never kept).
    auto reference = [this](double x, double y) {
        float h = V3D_GetPatchTreeHeightLimited(terrain_->patchTree, 128, terrain_, x, y);
        const double point[3] = {x, y, h};
        return V3D_IsPointInTerrainCutout(terrain_, point) ? V3D_NO_GROUND : h;
    };
    auto bits = [](float f) {
        uint32_t b;
        memcpy(&b, &f, sizeof b);
        return b;
    };
    V3DCUTOUTPLANE planes[4] = {{1, 0, 0, 9000}, {-1, 0, 0, -6000}, {0, 1, 0, 9000}, {0, -1, 0, -6000}};
    V3DCUTOUT volume{6000, 6000, 9000, 9000, 4, planes};
    V3DCUTOUTGROUP group{6000, 6000, 9000, 9000, 1, &volume};
    for (int units : {1024, 1000, 255}) {
        SCOPED_TRACE(units);
        Write("hfield.raw", terrainwriter::HeightfieldInt16(33, [](int r, int c) {
                  return 300 + 120 * std::sin(c * 0.4) + 90 * std::cos(r * 0.3) + ((r * 7 + c * 13) % 11) * 9;
              }));
        V3D_DestroyTerrain(terrain_);
        MakeTerrain();
        V3D_LoadHeightfield(terrain_, units, 1.0f, 1);
        ASSERT_NE(terrain_->patchTree, nullptr);
        V3D_AddTerrainCutout(terrain_, &group);
        const double side = terrain_->patchTree->x1, square = 16.0 * 128 * units / 1024;
        std::vector<std::pair<double, double>> points = {
            {0, 0}, {square, square}, {square - 1e-9, 3 * square - 1e-9}, {5 * square + 0.5, 2 * square},
            {side - 1, side - 1}, {side, 100}, {side + 3, 100}, {100, side + units}, {-1e-9, 100},
            {7000, 7000}, {5990, 7000}, {std::nan(""), 100}, {1e300, 5}, {5e-324, 1e-300}, {side - 1e-9, side - 1e-9},
            {side - 1e-9, 0}, {square / 16 * 37, square / 16 * 21}, {square / 16 * 37 - 1e-7, square / 16 * 21 + 1e-7},
            {2 * square - 1e-12, 1.5 * square}, {-0.0, -0.0}};
        std::mt19937 random(units);
        std::uniform_real_distribution<double> pos(0, side);
        for (int i = 0; i < 200; ++i)
            points.emplace_back(pos(random), pos(random));
        auto compare = [&](const char* when) {
            SCOPED_TRACE(when);
            for (auto [x, y] : points) {
                float first = V3D_GetDisplacementHeight(terrain_, x, y), expected = reference(x, y);
                EXPECT_EQ(bits(first), bits(expected)) << x << ", " << y;
                EXPECT_EQ(bits(V3D_GetDisplacementHeight(terrain_, x, y)), bits(expected)) << x << ", " << y;
            }
        };
        compare("fresh tree");
        EXPECT_EQ(V3D_GetDisplacementHeight(terrain_, 7000, 7000), V3D_NO_GROUND);
        V3DPATCHNODE* leaf = LeafAt(terrain_->patchTree, 3 * square + 5, 3 * square + 5);
        V3D_PreparePatch(leaf, 1, terrain_);
        ASSERT_NE(leaf->patch, nullptr);
        points.emplace_back(3 * square + 5, 3 * square + 5);
        compare("one patch prepared");
        V3D_AddDispHill(terrain_, nullptr, 0, 5 * square, 5 * square, 80, square, 2 * square);
        points.emplace_back(5 * square + 3, 5 * square - 7);
        compare("with a feature");
        V3D_CollapsePatch(terrain_->patchTree);
        compare("after the root collapsed");
        V3D_SplitPatchTreeAround(terrain_, side / 2, side / 2, side, 32);
        compare("split deeper");
        V3D_RemoveTerrainCutout(terrain_, &group);
    }
}

TEST_F(QueryTest, CutoutGivesNoGroundAndZeroOutsWhileRaysPassThrough) {
    // Flat at 0 up to column 19 (x 304), then falling to -100 at column 20 (x 320).
    Write("hfield.raw", terrainwriter::HeightfieldInt16(33, [](int, int c) { return c <= 19 ? 0.0 : -100.0; }));
    MakeTerrain();
    V3D_LoadHeightfield(terrain_, 16, 1.0f, 1);
    V3DCUTOUTPLANE planes[6] = {{1, 0, 0, 200},   {-1, 0, 0, -100}, {0, 1, 0, 200},
                                {0, -1, 0, -100}, {0, 0, 1, 50},    {0, 0, -1, 50}};
    V3DCUTOUT volume{100, 100, 200, 200, 6, planes};
    V3DCUTOUTGROUP group{100, 100, 200, 200, 1, &volume};
    V3D_AddTerrainCutout(terrain_, &group);
    V3D_Ecosystems().layers.assign(1, V3DGROUNDLAYER{});
    V3D_Ecosystems().layers[0].surface = 7;
    V3D_Ecosystems().layers[0].value3 = 9;

    float n[3] = {5, 5, 5};
    int surface = -1, value3 = -1;
    EXPECT_EQ(V3D_GetDisplacementGround(terrain_, 150, 150, n, &surface, &value3), V3D_NO_GROUND);
    EXPECT_EQ(surface, 0);
    EXPECT_EQ(value3, 0);
    EXPECT_EQ(n[2], 1.0f);
    EXPECT_EQ(V3D_GetDisplacementHeight(terrain_, 150, 150), V3D_NO_GROUND);
    EXPECT_EQ(V3D_GetDisplacementGround(terrain_, 250, 150, n, &surface, &value3), 0.0f);
    EXPECT_EQ(surface, 7);
    EXPECT_EQ(value3, 9);

    // A ray meeting the ground in the hole (at x 150) goes on under it and meets the falling slope from below where
    // -(x - 304) * 100 / 16 = 10 - (x - 50) / 10, x = 1885 / 6.15. With cut-outs disabled it stops in the hole.
    const double start[3] = {50, 150, 10}, end[3] = {450, 150, -30};
    double x, y, z;
    float dist;
    ASSERT_EQ(V3D_IntersectDisplacementSegment(terrain_, start, end, 1e6f, &x, &y, &z, &dist, n), 1);
    EXPECT_NEAR(x, 1885 / 6.15, 1e-2);
    EXPECT_NEAR(y, 150, 1e-3);
    V3D_SetTerrainCutoutsDisabled(terrain_, 1);
    ASSERT_EQ(V3D_IntersectDisplacementSegment(terrain_, start, end, 1e6f, &x, &y, &z, &dist, n), 1);
    EXPECT_NEAR(x, 150, 1e-3);
    EXPECT_NEAR(z, 0, 1e-3);
    EXPECT_NEAR(n[2], 1.0, 1e-3);
    V3D_SetTerrainCutoutsDisabled(terrain_, 0);
    const double inside[3] = {150, 150, 20}, below[3] = {150, 150, -20};
    EXPECT_EQ(V3D_IntersectDisplacementSegment(terrain_, inside, below, 1e6f, &x, &y, &z, &dist, n), 0);
    V3D_RemoveTerrainCutout(terrain_, &group);
    V3D_Ecosystems().layers.clear();
}

TEST_F(QueryTest, VerticalRaysAndSegmentLimits) {
    RollingTerrain();
    const double top[3] = {777, 901, 5000}, bottom[3] = {777, 901, -5000};
    double x, y, z;
    float dist;
    ASSERT_EQ(V3D_IntersectDisplacementSegment(terrain_, top, bottom, 1e9f, &x, &y, &z, &dist, nullptr), 1);
    float h = V3D_GetDisplacementTerrainHeight(terrain_, 777, 901);
    EXPECT_NEAR(z, h, 1e-2);
    EXPECT_NEAR(dist, 5000 - h, 1e-2);
    // A max distance short of the ground: no hit, and a longer limit than the segment keeps the segment's length.
    EXPECT_EQ(V3D_IntersectDisplacementSegment(terrain_, top, bottom, 4000, &x, &y, &z, &dist, nullptr), 0);
    EXPECT_EQ(dist, 4000.0f);
    const double shortEnd[3] = {777, 901, 4900};
    EXPECT_EQ(V3D_IntersectDisplacementSegment(terrain_, top, shortEnd, 1e9f, &x, &y, &z, &dist, nullptr), 0);
    EXPECT_EQ(dist, 100.0f);
    // A zero-length segment hits nothing; a huge distance is cut below 1e30 and still ends.
    EXPECT_EQ(V3D_IntersectDisplacementSegment(terrain_, top, top, 1e9f, &x, &y, &z, &dist, nullptr), 0);
    const float down[3] = {0, 0, -1};
    dist = 3e38f;
    ASSERT_EQ(V3D_RayCastPatchTree(terrain_, terrain_->patchTree, top, down, &x, &y, &z, &dist, nullptr), 1);
    EXPECT_NEAR(z, h, 1e-2);
}

TEST_F(QueryTest, RaysAndPicksMatchABruteForceOverTheTriangles) {
    RollingTerrain();
    V3D_AddDispHill(terrain_, nullptr, 0, 900, 1100, 400, 100, 500);
    for (bool patches : {false, true}) {
        if (patches)
            ForEachLeaf(terrain_->patchTree, [&](V3DPATCHNODE* n) { V3D_PreparePatch(n, 1, terrain_); });
        std::vector<V3DCOLLECTEDTRI> tris = AllTriangles();
        ASSERT_EQ(tris.size(), size_t(32 * 32 * 2));
        std::mt19937 rng(patches ? 11 : 7);
        // Origins over the square: a ray entering a leaf through the root's far side would first test the cell
        // beyond it (its border samples), which no triangle of the square covers.
        std::uniform_real_distribution<double> pos(0, 2047), height(600, 2500), unit(-1, 1);
        int hits = 0;
        for (int i = 0; i < 5000; ++i) {
            const double o[3] = {pos(rng), pos(rng), height(rng)};
            double d0 = unit(rng), d1 = unit(rng), d2 = -0.05 - std::fabs(unit(rng));
            double len = std::sqrt(d0 * d0 + d1 * d1 + d2 * d2);
            const float d[3] = {float(d0 / len), float(d1 / len), float(d2 / len)};
            double x = 0, y = 0, z = 0;
            float dist = 20000;
            int hit = V3D_RayCastPatchTree(terrain_, terrain_->patchTree, o, d, &x, &y, &z, &dist, nullptr);
            double expected = Nearest(tris, o, d, 20000);
            ASSERT_EQ(hit, expected > 0 ? 1 : 0)
                << "ray " << i << " patches " << patches << " o " << o[0] << "," << o[1] << "," << o[2] << " d " << d[0]
                << "," << d[1] << "," << d[2] << " hit " << x << "," << y << "," << z << " t " << dist;
            if (hit) {
                ++hits;
                EXPECT_NEAR(dist, expected, 1e-3 * std::max(1.0, expected));
                EXPECT_NEAR(z, o[2] + d[2] * expected, 1e-2);
            }
        }
        EXPECT_GT(hits, 1000);
    }

    // Screen picks from a camera over the terrain looking down at it.
    V3D_MathInit();
    V3DCAMERA* camera = V3D_CreateCamera();
    V3D_SetCameraKind(camera, 2);
    V3D_SetCameraFloatAngles(camera);
    V3D_SetCameraSize(camera, 200, 150);
    V3D_SetCameraViewport(camera, 200, 0, 0, 150);
    V3D_SetCameraFov(camera, 900, 700, 5, 100000);
    V3D_SetCameraPositionD(camera, 1000, -800, 2500);
    V3D_SetCameraAngles(camera, 900, -450, 0);
    V3D_UpdateCamera(camera);
    std::vector<V3DCOLLECTEDTRI> tris = AllTriangles();
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> px(0, 199), py(0, 149);
    int hits = 0;
    for (int i = 0; i < 500; ++i) {
        int sx = px(rng), sy = py(rng);
        float start[3], d[3];
        ASSERT_EQ(V3D_GetPickRay(start, d, camera, sx, sy), 1);
        const double o[3] = {camera->posD[0] + start[0], camera->posD[1] + start[1], camera->posD[2] + start[2]};
        double x, y, z;
        float dist = 0;
        int hit = V3D_PickDisplacementTerrain(camera, terrain_, sx, sy, 50000, &x, &y, &z, &dist, nullptr);
        double expected = Nearest(tris, o, d, 50000);
        ASSERT_EQ(hit, expected > 0 ? 1 : 0) << sx << "," << sy;
        if (hit) {
            ++hits;
            EXPECT_NEAR(dist, expected, 1e-3 * std::max(1.0, expected));
        }
    }
    EXPECT_GT(hits, 50);
    double x, y, z;
    float dist;
    EXPECT_EQ(V3D_PickDisplacementTerrain(camera, terrain_, 200, 10, 50000, &x, &y, &z, &dist, nullptr), 0);
    V3D_DestroyCamera(camera);
}

TEST_F(QueryTest, TrianglesInABoxAreCounterClockwiseAndRelativeToTheOrigin) {
    FlatTerrain(33, 16, 10.0);
    V3DPOOL* pool = V3D_PoolCreate(nullptr, 64, sizeof(V3DCOLLECTEDTRI));
    V3DCOLLECTEDTRI* head = nullptr;
    const double origin[3] = {100, 200, 5};
    // Cells 2 .. 3 by 1 .. 1 of the leaf at step 16.
    const double box[6] = {40, 20, 0, 60, 30, 20};
    V3D_CollectPatchTriangles(terrain_->patchTree, pool, &head, origin, box, 0, terrain_);
    int count = 0;
    for (V3DCOLLECTEDTRI* t = head; t; t = t->next, ++count) {
        EXPECT_EQ(t->tag, 0);
        EXPECT_EQ(t->user, nullptr);
        EXPECT_FLOAT_EQ(t->corner0[2], 5.0f);
        double cross = (t->corner1[0] - t->corner0[0]) * (t->corner2[1] - t->corner0[1]) -
                       (t->corner1[1] - t->corner0[1]) * (t->corner2[0] - t->corner0[0]);
        EXPECT_GT(cross, 0);
        EXPECT_GE(t->corner0[0], 32 - 100);
        EXPECT_LE(t->corner0[0], 64 - 100);
    }
    EXPECT_EQ(count, 2 * 2 * 1);
    // A box above the ground gathers nothing.
    head = nullptr;
    const double high[6] = {40, 20, 11, 60, 30, 20};
    V3D_CollectPatchTriangles(terrain_->patchTree, pool, &head, origin, high, 0, terrain_);
    EXPECT_EQ(head, nullptr);
    V3D_PoolDestroy(pool);
}

TEST_F(QueryTest, PatchLayersComeFromTheNearestGridPointTiesGoingUp) {
    FlatTerrain(33, 16, 0.0);
    auto& layers = V3D_Ecosystems().layers;
    layers.assign(4, V3DGROUNDLAYER{});
    for (int i = 0; i < 4; ++i)
        layers[size_t(i)].surface = 100 + i;
    V3DPATCHNODE* leaf = LeafAt(terrain_->patchTree, 1, 1);
    V3D_PreparePatch(leaf, 3, terrain_);
    ASSERT_NE(leaf->patch, nullptr);
    // Grid points (0, 0) = 0, (0, 1) = 1, (1, 0) = 2, (1, 1) = 3.
    auto set = [&](int r, int c, uint8_t v) { leaf->patch->colours[(2 * r * 33 + 2 * c) * 4 + 3] = v; };
    set(0, 0, 0);
    set(0, 1, 1);
    set(1, 0, 2);
    set(1, 1, 3);
    struct Case {
        double x, y;
        int surface;
    } cases[] = {{1, 1, 100}, {8, 1, 101}, {7.9, 7.9, 100}, {1, 8, 102}, {8, 8, 103}, {12, 3, 101}};
    for (const Case& c : cases) {
        int surface = -1;
        V3D_SamplePatchTree(terrain_->patchTree, c.x, c.y, terrain_, &surface, nullptr, nullptr, nullptr, nullptr);
        EXPECT_EQ(surface, c.surface) << c.x << "," << c.y;
    }
    int season, eco, slot;
    V3D_FindLastGroundLayer(&season, &eco, &slot);
    EXPECT_EQ(season + eco + slot, 0);  // layer 1 sits in no ecosystem record
    layers.clear();
}

}  // namespace
