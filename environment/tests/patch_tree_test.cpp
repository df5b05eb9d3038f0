// "hfield.raw" in its forms, the patch quadtree it builds, splitting, collapsing and invalidation, and the height at
// the deepest leaf.
#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

#include "environment/tests/terrain_test_support.h"

namespace {

int LeafStep(V3DPATCHNODE* node) {
    while (node->children[0])
        node = node->children[0];
    return node->step;
}

int CountNodes(V3DPATCHNODE* node) {
    if (!node)
        return 0;
    int n = 1;
    for (V3DPATCHNODE* c : node->children)
        n += CountNodes(c);
    return n;
}

// The deepest existing node containing the point.
V3DPATCHNODE* LeafAt(V3DPATCHNODE* node, double x, double y) {
    while (node->children[0]) {
        double cx = node->x0 + 8.0 * node->step, cy = node->y0 + 8.0 * node->step;
        node = node->children[(x < cx ? 0 : 1) + (y < cy ? 0 : 2)];
    }
    return node;
}

struct SizeCase {
    const char* name;
    int side;
    int units;
    int rootSide;
    int leafStep;
};

class HeightfieldSizes : public TerrainTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(HeightfieldSizes, RootAndLeaves) {
    const SizeCase& c = GetParam();
    FlatTerrain(c.side, c.units, 7.0);
    ASSERT_NE(terrain_->patchTree, nullptr);
    V3DPATCHNODE* root = terrain_->patchTree;
    EXPECT_EQ(root->x1, c.rootSide);
    EXPECT_EQ(terrain_->square[2], c.rootSide);
    EXPECT_EQ(terrain_->unitsPerSample, c.units);
    EXPECT_EQ(LeafStep(root), c.leafStep);
    EXPECT_TRUE(root->flags & V3D_PATCH_CUT_LEAF);
    EXPECT_EQ(root->flags & V3D_PATCH_ORIGIN, V3D_PATCH_FROM_FILE);
    EXPECT_FLOAT_EQ(V3D_GetTerrainHeight(terrain_, c.units * 3.5, c.units * 2.25), 7.0f);
}

INSTANTIATE_TEST_SUITE_P(Files, HeightfieldSizes,
                         ::testing::Values(SizeCase{"side1025", 1025, 4096, 4194304, 4096},
                                           SizeCase{"side257", 257, 4096, 16 * 16 * 4096, 4096},
                                           SizeCase{"side17", 17, 100, 1600, 100}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TerrainTest, PerfectSquareSizeGivesAFlatField) {
    Write("hfield.raw", std::string(65536, '\x7f'));
    MakeTerrain();
    V3D_LoadHeightfield(terrain_, 64, 1.0f, 1);
    ASSERT_NE(terrain_->patchTree, nullptr);
    EXPECT_EQ(terrain_->square[2], 16 * 16 * 64);  // 256 samples: m 16, h 16
    EXPECT_EQ(V3D_GetTerrainHeight(terrain_, 1000, 3000), 0.0f);
}

TEST_F(TerrainTest, RefusedFilesLeaveNoTree) {
    MakeTerrain();
    Write("hfield.raw", std::string(1001, '\0'));  // odd, not a square
    V3D_LoadHeightfield(terrain_, 64, 1.0f, 1);
    EXPECT_EQ(terrain_->patchTree, nullptr);
    Write("hfield.raw", std::string(4 * 10 * 10 - 1, '\0'));
    V3D_LoadHeightfieldFloat(terrain_, 64, 1.0f, 10, 10);
    EXPECT_EQ(terrain_->patchTree, nullptr);
    V3D_LoadHeightfieldFloat(terrain_, 64, 1.0f, 9000, 2);
    EXPECT_EQ(terrain_->patchTree, nullptr);
    Write("hfield.raw", std::string(4 * 10 * 10, '\0'));
    V3D_LoadHeightfieldFloat(terrain_, 0, 1.0f, 10, 10);
    EXPECT_EQ(terrain_->patchTree, nullptr);
}

TEST_F(TerrainTest, PlanarFieldReadsRowsFlippedInEveryForm) {
    // Height 3 per column and 5 per row; the file stores the row of largest y first.
    auto plane = [](int row, int column) { return 3.0 * column + 5.0 * row; };
    const int units = 128;
    auto check = [&](const char* form) {
        ASSERT_NE(terrain_->patchTree, nullptr) << form;
        for (double x : {0.0, 130.5, 1000.25, 4000.0})
            for (double y : {0.0, 77.0, 2047.5, 4095.0})
                EXPECT_NEAR(V3D_GetTerrainHeight(terrain_, x, y), 3.0 * x / units + 5.0 * y / units, 1e-3)
                    << form << " " << x << "," << y;
        V3D_DestroyTerrain(terrain_);
        terrain_ = nullptr;
    };
    Write("hfield.raw", terrainwriter::HeightfieldInt16(33, plane));
    MakeTerrain();
    V3D_LoadHeightfield(terrain_, units, 1.0f, 1);
    check("signed");
    Write("hfield.raw", terrainwriter::HeightfieldInt16(33, [&](int r, int c) { return plane(r, c) * 2; }));
    Write("hfield.cfg", terrainwriter::HeightfieldConfig(1, units, 0.5f, 0, 0));
    MakeTerrain();
    V3D_LoadHeightfieldFromConfig(terrain_);
    check("unsigned, scaled");
    Write("hfield.raw", terrainwriter::HeightfieldFloat(40, 33, plane));
    Write("hfield.cfg", terrainwriter::HeightfieldConfig(2, units, 1.0f, 40, 33));
    MakeTerrain();
    V3D_LoadHeightfieldFromConfig(terrain_);
    check("float");
}

TEST_F(TerrainTest, NegativeSamplesAndEdgesRepeat) {
    Write("hfield.raw", terrainwriter::HeightfieldInt16(17, [](int r, int c) { return -100.0 * r - c; }));
    MakeTerrain();
    V3D_LoadHeightfield(terrain_, 10, 2.0f, 1);
    V3DPATCHNODE* root = terrain_->patchTree;
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->children[0], nullptr);  // 17 samples: the root is a leaf
    // Grid point (-2, -2) and (18, 18) repeat the corner samples.
    EXPECT_EQ(root->heights[0], 0.0f);
    EXPECT_EQ(root->heights[20 * 21 + 20], 2.0f * (-1600 - 16));
    EXPECT_FLOAT_EQ(V3D_GetTerrainHeight(terrain_, 160, 160), 2.0f * (-1600 - 16));  // the far edge: column 16
    EXPECT_FLOAT_EQ(V3D_GetTerrainHeight(terrain_, 165, 160), 2.0f * (-1600 - 16));  // within column 16
    EXPECT_EQ(V3D_GetTerrainHeight(terrain_, 170.5, 10), 0.0f);                      // beyond it
    EXPECT_EQ(V3D_GetTerrainHeight(terrain_, -0.5, 10), 0.0f);
}

TEST_F(TerrainTest, NodesBeyondTheFieldAreEmpty) {
    FlatTerrain(40, 10, 5.0);  // m 3, h 4: a root of 64 samples
    V3DPATCHNODE* root = terrain_->patchTree;
    V3DPATCHNODE* empty = root->children[1]->children[1];  // starts at sample 48
    EXPECT_EQ(empty->x0, 480);
    EXPECT_EQ(empty->flags & V3D_PATCH_ORIGIN, 0);
    EXPECT_EQ(empty->children[0], nullptr);
    EXPECT_EQ(V3D_GetTerrainHeight(terrain_, 500, 10), 0.0f);
    EXPECT_FLOAT_EQ(V3D_GetTerrainHeight(terrain_, 470, 10), 5.0f);
    V3D_SplitPatch(empty, terrain_);
    EXPECT_EQ(empty->children[0], nullptr);
}

// Splitting adds detail noise that halves with each level. On the 1025-sample field at 4096 units that the amplitude
// was made for, and on fields like it, the noise of a split stays within an eighth of the step being split; a smaller
// field keeps that bound instead of the fixed root amplitude (which put +-1,365 units of noise on flat ground of 17
// samples at 64 units).
TEST_F(TerrainTest, SplitNoiseStaysWithinAnEighthOfTheStep) {
    struct Case {
        const char* name;
        int side, units;
        float rootAmplitude;
    };
    const Case cases[] = {
        {"1025 samples at 4096 units", 1025, 4096, std::ldexp(1.0f, -15)},
        {"1025 samples at 1024 units", 1025, 1024, std::ldexp(1.0f, -15) / 24.0f},
        {"257 samples at 256 units", 257, 256, std::ldexp(1.0f, -21)},  // root step 4096: 4096 / 8 / 2^30
        {"17 samples at 64 units", 17, 64, std::ldexp(1.0f, -27)},      // root step 64: 64 / 8 / 2^30
    };
    // Every ecosystem's detail factor 1, whatever an earlier test left.
    auto& detail = V3D_Ecosystems().detail;
    const auto savedDetail = std::to_array(detail);
    std::fill(std::begin(detail), std::end(detail), 1.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FlatTerrain(c.side, c.units);
        V3DPATCHNODE* root = terrain_->patchTree;
        ASSERT_NE(root, nullptr);
        EXPECT_FLOAT_EQ(root->detailAmplitude, c.rootAmplitude);
        // The file's leaf under a point, split: over flat ground every height of its children is noise.
        V3DPATCHNODE* leaf = LeafAt(root, 3.3 * c.units, 5.7 * c.units);
        const double bound = std::ldexp(double(c.rootAmplitude), 30) * leaf->step / root->step;
        EXPECT_LE(bound, leaf->step / 8.0);
        V3D_SplitPatch(leaf, terrain_);
        ASSERT_NE(leaf->children[0], nullptr);
        double most = 0.0;
        for (V3DPATCHNODE* child : leaf->children)
            for (float h : child->heights)
                most = std::max(most, std::fabs(double(h)));
        EXPECT_LE(most, bound * 1.0001);
        EXPECT_GE(most, bound * 0.5);
        V3D_DestroyTerrain(terrain_);
        terrain_ = nullptr;
    }
    std::copy(savedDetail.begin(), savedDetail.end(), std::begin(detail));
}

class SplitTest : public TerrainTest {
protected:
    void SetUp() override {
        TerrainTest::SetUp();
        V3D_Ecosystems().detail[0] = 0.0f;  // no detail noise
    }
    void TearDown() override {
        V3D_Ecosystems().detail[0] = 1.0f;
        TerrainTest::TearDown();
    }
};

TEST_F(SplitTest, SplittingReproducesCubicsAndCollapseFreesGeneratedNodesOnly) {
    // A cubic in both directions; the refinement kernel is exact for cubics, so children away from the field's
    // edges hold the cubic's values at their half steps.
    auto cubic = [](double r, double c) { return 0.01 * c * c * c - 0.02 * r * r * r + 0.5 * c * r - 3 * r; };
    const int units = 64;
    Write("hfield.raw", terrainwriter::HeightfieldFloat(65, 65, [&](int r, int c) { return cubic(r, c); }));
    MakeTerrain();
    V3D_LoadHeightfieldFloat(terrain_, units, 1.0f, 65, 65);
    ASSERT_NE(terrain_->patchTree, nullptr);
    V3DPATCHNODE* leaf = LeafAt(terrain_->patchTree, 20 * units, 20 * units);
    ASSERT_EQ(leaf->step, units);
    ASSERT_EQ(leaf->x0, 16 * units);
    int before = CountNodes(terrain_->patchTree);
    V3D_SplitPatch(leaf, terrain_);
    ASSERT_NE(leaf->children[0], nullptr);
    EXPECT_EQ(CountNodes(terrain_->patchTree), before + 4);
    EXPECT_FALSE(leaf->flags & V3D_PATCH_CUT_LEAF);
    for (V3DPATCHNODE* child : leaf->children) {
        EXPECT_EQ(child->step, units / 2);
        EXPECT_EQ(child->flags & V3D_PATCH_ORIGIN, V3D_PATCH_GENERATED);
        EXPECT_TRUE(child->flags & V3D_PATCH_CUT_LEAF);
        EXPECT_FLOAT_EQ(child->detailAmplitude, leaf->detailAmplitude * 0.5f);
        for (int j = -2; j <= 18; ++j)
            for (int i = -2; i <= 18; ++i) {
                double x = child->x0 + i * child->step, y = child->y0 + j * child->step;
                double expected = cubic(y / units, x / units);
                ASSERT_NEAR(child->heights[(j + 2) * 21 + i + 2], expected, 1e-5 * (1 + std::fabs(expected)))
                    << "quadrant " << (child->flags & 3) << " at " << i << "," << j;
            }
    }
    // The height at a point now comes from the finer node.
    EXPECT_NEAR(V3D_GetTerrainHeight(terrain_, 20.5 * units, 21 * units), cubic(21, 20.5), 1e-3);

    // Collapsing the leaf frees its generated children; collapsing the root keeps the nodes from the file.
    V3D_CollapsePatch(leaf);
    EXPECT_EQ(leaf->children[0], nullptr);
    EXPECT_TRUE(leaf->flags & V3D_PATCH_CUT_LEAF);
    EXPECT_EQ(CountNodes(terrain_->patchTree), before);
    // Moving the cut down to the leaf and splitting it again: a collapse of the root frees the new nodes.
    V3D_SplitPatch(terrain_->patchTree, terrain_);
    V3D_SplitPatch(leaf->parent, terrain_);
    V3D_SplitPatch(leaf, terrain_);
    EXPECT_EQ(CountNodes(terrain_->patchTree), before + 4);
    V3D_CollapsePatch(terrain_->patchTree);
    EXPECT_EQ(CountNodes(terrain_->patchTree), before);
    EXPECT_TRUE(terrain_->patchTree->flags & V3D_PATCH_CUT_LEAF);
}

TEST_F(TerrainTest, SplitOfABuiltNodeMovesTheCutAndCallbacksRun) {
    FlatTerrain(33, 16, 1.0);
    V3DPATCHNODE* root = terrain_->patchTree;
    static int created = 0, removed = 0;
    created = removed = 0;
    V3D_SetTerrainCallbacks([](V3DTERRAIN*, V3DPATCHNODE*) { ++created; }, [](V3DPATCHNODE*) { ++removed; });
    V3D_SplitPatch(root, terrain_);  // children exist: only the cut moves
    EXPECT_FALSE(root->flags & V3D_PATCH_CUT_LEAF);
    EXPECT_TRUE(root->children[2]->flags & V3D_PATCH_CUT_LEAF);
    EXPECT_EQ(created, 0);
    V3D_SplitPatch(root->children[2], terrain_);
    EXPECT_EQ(created, 1);
    V3D_CollapsePatch(root);
    EXPECT_EQ(removed, 8);  // four file children and the four generated ones
    V3D_SetTerrainCallbacks(nullptr, nullptr);
}

TEST_F(SplitTest, DetailNoiseMovesOnlyTheNewSamples) {
    V3D_Ecosystems().detail[0] = 1.0f;
    FlatTerrain(33, 4096, 10.0);  // units of 4096: the full detail amplitude
    V3DPATCHNODE* leaf = LeafAt(terrain_->patchTree, 100, 100);
    V3D_SplitPatch(leaf, terrain_);
    ASSERT_NE(leaf->children[0], nullptr);
    int moved = 0;
    const V3DPATCHNODE* child = leaf->children[0];  // its grid starts one parent step before the leaf
    for (int j = 0; j < 21; ++j) {
        for (int i = 0; i < 21; ++i) {
            float h = child->heights[j * 21 + i];
            if (i % 2 == 0 && j % 2 == 0) {
                EXPECT_EQ(h, 10.0f) << i << "," << j;  // a parent sample, kept
            } else {
                // Hash times amplitude (2^-15): within +-32768 of the flat ground.
                EXPECT_LE(std::fabs(h - 10.0f), 32768.0f + 1);
                moved += h != 10.0f;
            }
        }
    }
    EXPECT_GT(moved, 300);
}

TEST_F(TerrainTest, SettingTheVolumesFlagInvalidatesOnlyOnAChange) {
    FlatTerrain(33, 16, 1.0);
    V3DPATCHNODE* root = terrain_->patchTree;
    root->patch = V3D_TakePatchBuffer();
    V3D_SetTerrainVolumesEnabled(terrain_, 5);
    EXPECT_NE(root->patch, nullptr);
    EXPECT_EQ(V3D_GetTerrainVolumesEnabled(terrain_), 1);
    V3D_SetTerrainVolumesEnabled(terrain_, 0);
    EXPECT_EQ(root->patch, nullptr);
}

TEST_F(TerrainTest, InvalidationDropsPatchesOfTouchingNodes) {
    FlatTerrain(33, 16, 1.0);  // root 512 units, children of 256
    V3DPATCHNODE* root = terrain_->patchTree;
    V3DPATCHNODE* right = root->children[1];
    right->patch = V3D_TakePatchBuffer();
    root->patch = V3D_TakePatchBuffer();
    ASSERT_NE(right->patch, nullptr);
    V3D_InvalidatePatches(root, 100, 100, 200, 200);  // misses the right child
    EXPECT_NE(right->patch, nullptr);
    EXPECT_EQ(root->patch, nullptr);
    V3D_InvalidatePatches(root, 0, 0, 256, 10);  // touches its left edge
    EXPECT_EQ(right->patch, nullptr);
}

}  // namespace
