// Cut-out volumes: the inside tests, the height query inside a volume and the volumes kept per patch.
#include <vector>

#include "environment/tests/terrain_test_support.h"
#include "models/model_queries.h"

namespace {

// An axis-aligned box volume: six planes with outward normals.
struct BoxVolume {
    std::vector<V3DCUTOUTPLANE> planes;
    V3DCUTOUT volume{};
    BoxVolume(double x0, double y0, double z0, double x1, double y1, double z1) {
        planes = {{1, 0, 0, x1}, {-1, 0, 0, -x0}, {0, 1, 0, y1}, {0, -1, 0, -y0}, {0, 0, 1, z1}, {0, 0, -1, -z0}};
        volume = V3DCUTOUT{x0, y0, x1, y1, int32_t(planes.size()), planes.data()};
    }
};

struct Group {
    std::vector<V3DCUTOUT> volumes;
    V3DCUTOUTGROUP group{};
    explicit Group(std::vector<V3DCUTOUT> v, double x0, double y0, double x1, double y1) : volumes(std::move(v)) {
        group = V3DCUTOUTGROUP{x0, y0, x1, y1, int32_t(volumes.size()), volumes.data()};
    }
};

class CutoutTest : public TerrainTest {
protected:
    void SetUp() override {
        TerrainTest::SetUp();
        FlatTerrain(33, 16, 0.0);  // 512 x 512 units, flat at 0
        list_ = terrain_->cutouts;
    }
    V3DLIST* list_ = nullptr;
    BoxVolume cube_{100, 100, -50, 200, 200, 50};
};

TEST_F(CutoutTest, InsideTestsCountBoundariesAndDisabling) {
    // The group's box reaches past the volume: points there are in the box but not in a volume.
    Group g({cube_.volume}, 50, 50, 300, 300);
    V3D_AddTerrainCutout(terrain_, &g.group);
    struct Case {
        double x, y;
        float z;
        int inside;
    } cases[] = {
        {150, 150, 0, 1},     {100, 150, 0, 1},  {200, 200, 50, 1},  // on faces and an edge
        {150, 150, 50.5f, 0}, {99.5, 150, 0, 0}, {250, 250, 0, 0},   // above, beside, in the group box only
        {400, 400, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(V3D_IsInTerrainCutout(list_, c.x, c.y, c.z), c.inside) << c.x << "," << c.y << "," << c.z;
    EXPECT_EQ(V3D_IsInTerrainCutout(nullptr, 150, 150, 0), 0);
    EXPECT_EQ(V3D_GetTerrainHeight(terrain_, 150, 150), V3D_NO_GROUND);
    EXPECT_EQ(V3D_GetTerrainHeight(terrain_, 250, 150), 0.0f);
    const double point[3] = {150, 150, 0};
    EXPECT_EQ(V3D_IsPointInTerrainCutout(terrain_, point), 1);
    EXPECT_EQ(V3D_BoxTouchesTerrainCutout(terrain_, 300, 300, 400, 400), 1);  // corners meet
    EXPECT_EQ(V3D_BoxTouchesTerrainCutout(terrain_, 300.5, 0, 400, 400), 0);

    V3D_SetTerrainCutoutsDisabled(terrain_, 1);
    EXPECT_EQ(V3D_GetTerrainHeight(terrain_, 150, 150), 0.0f);
    EXPECT_EQ(V3D_IsPointInTerrainCutout(terrain_, point), 0);
    EXPECT_EQ(V3D_BoxTouchesTerrainCutout(terrain_, 0, 0, 512, 512), 0);
    V3D_SetTerrainCutoutsDisabled(terrain_, 0);

    V3D_RemoveTerrainCutout(terrain_, &g.group);
    EXPECT_EQ(V3D_IsInTerrainCutout(list_, 150, 150, 0), 0);
}

TEST_F(CutoutTest, AVolumeWithoutPlanesHoldsItsWholeBox) {
    V3DCUTOUT bare{10, 10, 20, 20, 0, nullptr};
    Group g({bare}, 10, 10, 20, 20);
    V3D_AddTerrainCutout(terrain_, &g.group);
    EXPECT_EQ(V3D_IsInTerrainCutout(list_, 15, 20, 1e30f), 1);
    EXPECT_EQ(V3D_IsInTerrainCutout(list_, 21, 20, 0), 0);
    V3D_RemoveTerrainCutout(terrain_, &g.group);
}

TEST_F(CutoutTest, PatchesKeepTheVolumesOverThemAndRefreshOnTouchingBoxes) {
    V3DPATCHNODE* root = terrain_->patchTree;
    V3DPATCHNODE* low = root->children[0];   // 0..256
    V3DPATCHNODE* high = root->children[1];  // 256..512 in x
    low->patch = V3D_TakePatchBuffer();
    high->patch = V3D_TakePatchBuffer();
    Group g({cube_.volume}, 100, 100, 200, 200);
    V3D_AddTerrainCutout(terrain_, &g.group);
    ASSERT_NE(low->patch->cutouts, nullptr);
    EXPECT_EQ(low->patch->cutouts->volumes[0], &g.volumes[0]);
    EXPECT_EQ(low->patch->cutouts->volumes[1], nullptr);
    EXPECT_EQ(low->patch->cutouts->key, -1);
    EXPECT_EQ(high->patch->cutouts, nullptr);

    // Nine volumes: the patch keeps eight.
    std::vector<V3DCUTOUT> many(9, cube_.volume);
    Group crowd(many, 100, 100, 200, 200);
    V3D_AddTerrainCutout(terrain_, &crowd.group);
    EXPECT_NE(low->patch->cutouts->volumes[7], nullptr);

    V3D_RemoveTerrainCutout(terrain_, &crowd.group);
    V3D_RemoveTerrainCutout(terrain_, &g.group);
    EXPECT_EQ(low->patch->cutouts, nullptr);

    // A refresh box whose max x only reaches the node's min x still refreshes it; a group never added changes
    // no entry but refreshes its box.
    BoxVolume right(300, 100, -50, 400, 200, 50);
    Group far({right.volume}, 300, 100, 400, 200);
    V3D_ListAddTail(terrain_->cutouts, nullptr, 0, &far.group);  // registered without a refresh
    V3D_RefreshPatchCutoutsInBox(root, terrain_, 0, 0, 255, 10);
    EXPECT_EQ(high->patch->cutouts, nullptr);
    V3D_RefreshPatchCutoutsInBox(root, terrain_, 0, 0, 256, 10);
    ASSERT_NE(high->patch->cutouts, nullptr);
    V3D_ListRemoveData(terrain_->cutouts, &far.group);
    V3D_RemoveTerrainCutout(terrain_, &far.group);
    EXPECT_EQ(high->patch->cutouts, nullptr);
    EXPECT_EQ(terrain_->cutouts->count, 0);
}

}  // namespace
