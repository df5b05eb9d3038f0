// Terrain shadow volumes: the extrusion cut to 5000 and faded to nothing there, the projector fade, volumes without
// an image, the disabled flag, the form without the height test, and the patches re-tessellated under a volume.
#include "environment/tests/terrain_test_support.h"
#include "environment/v3d_patch_tessellation.h"
#include "environment/v3d_shadow_volume.h"

namespace {

const uint8_t kBlack[1] = {255};

class ShadowTest : public TerrainTest {
protected:
    void SetUp() override {
        TerrainTest::SetUp();
        FlatTerrain(33, 512);  // 16384 square
    }
    V3DBOXNODE* Tree() { return V3D_QueryShadowVolumes(terrain_, -100000, -100000, -1e9f, 100000, 100000, 1e9f); }
};

TEST_F(ShadowTest, BoxVolumeIsCutTo5000AndFadesAlongIt) {
    // Light going towards -x and down: the volume runs from the origin along +x, its third axis tilted.
    const double origin[3] = {1000, 1000, 0};
    const float direction[3] = {-1, 0, -1};
    V3DSHADOWVOLUME* v = V3D_AddShadowVolume(nullptr, terrain_, 200, 10000, 8000, origin, direction, kBlack, 1, 1);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->length, 5000.0f);
    V3DBOXNODE* tree = Tree();
    ASSERT_NE(tree, nullptr);
    // A point e along the extrusion, a little above the tilted floor: 1 - (1 - 0.0002 e).
    auto at = [&](double e) { return V3D_GetShadowFactor(tree, float(e + 10), 1000 + e, 1000); };
    EXPECT_NEAR(at(0.5), 0.0001, 1e-3);
    EXPECT_NEAR(at(2500), 0.5, 1e-3);
    EXPECT_NEAR(at(4999), 0.9998, 1e-3);
    EXPECT_EQ(at(6000), 1.0f);                                                // cut off
    EXPECT_EQ(V3D_GetShadowFactor(tree, 10, 1000 + 2500, 1000 + 150), 1.0f);  // beside it
    EXPECT_EQ(V3D_GetShadowFactor(nullptr, 0, 0, 0), 1.0f);
    EXPECT_NEAR(V3D_GetShadowFactorExcept(tree, v, 3500, 1000, 2510), 1.0f, 0);

    // Without an image the volume shadows fully; with volumes disabled the query finds nothing.
    const double second[3] = {9000, 9000, 0};
    V3DSHADOWVOLUME* blank = V3D_AddShadowVolume(nullptr, terrain_, 200, 10000, 1000, second, direction, nullptr, 0, 0);
    EXPECT_EQ(V3D_GetShadowFactor(Tree(), 510, 9500, 9000), 0.0f);
    EXPECT_EQ(V3D_AnyShadowAt(terrain_, 9500, 9000, 510), 1.0f);  // the blank volume darkens it
    V3D_SetTerrainVolumesEnabled(terrain_, 0);
    EXPECT_EQ(Tree(), nullptr);
    V3D_SetTerrainVolumesEnabled(terrain_, 1);
    V3D_RemoveShadowVolume(blank, terrain_);
    EXPECT_EQ(terrain_->shadowVolumes->count, 1);
}

// The query answers whether some volume darkens the point: 1 where a volume's factor is below 1, 0 where every
// volume lets the full light through (away from all of them, past the faded end, or where the image is clear).
TEST_F(ShadowTest, AnyShadowAtAnswersWhetherSomeVolumeDarkensThePoint) {
    const float direction[3] = {-1, 0, -1};
    const double dark[3] = {1000, 1000, 0}, half[3] = {5000, 5000, 0};
    // A 2 x 1 image, black in its first column and clear in its second; the first column lies on the volume's +y side.
    const uint8_t halfBlack[2] = {255, 0};
    ASSERT_NE(V3D_AddShadowVolume(nullptr, terrain_, 200, 10000, 3000, dark, direction, kBlack, 1, 1), nullptr);
    ASSERT_NE(V3D_AddShadowVolume(nullptr, terrain_, 200, 10000, 3000, half, direction, halfBlack, 2, 1), nullptr);
    struct Case {
        const char* name;
        double x, y;
        float z;
        float expected;
    };
    const Case cases[] = {
        {"inside the black volume", 2000, 1000, 1010, 1.0f},
        {"beside every volume", 2000, 3000, 1010, 0.0f},
        {"past the black volume's end", 4500, 1000, 10, 0.0f},
        {"below the black volume's floor", 2000, 1000, -9000, 0.0f},
        {"on the black side of the half image", 6000, 5000 + 99, 1010, 1.0f},
        {"on the clear side of the half image", 6000, 5000 - 99, 1010, 0.0f},
        {"far from the terrain", -50000, -50000, 0, 0.0f},
    };
    for (const Case& c : cases)
        EXPECT_EQ(V3D_AnyShadowAt(terrain_, c.x, c.y, c.z), c.expected) << c.name;
    EXPECT_EQ(V3D_AnyShadowAt(nullptr, 2000, 1000, 1010), 0.0f);
}

TEST_F(ShadowTest, ProjectorFadesOver1500PastItsStart) {
    // Looking straight down: u = x / 100, v = y / 100, depth = -z, near 0, fade start 100.
    const float projector[16] = {0.01f, 0, 0, 0, 0, 0.01f, 0, 0, 0, 0, -1, 0, 0, 100, 0, 0};
    const double origin[3] = {5000, 5000, 3000};
    const float down[3] = {0, 0, -1};
    V3DSHADOWVOLUME* v = V3D_AddShadowVolume(projector, terrain_, 0, 0, 0, origin, down, kBlack, 1, 1);
    ASSERT_NE(v, nullptr);
    EXPECT_NEAR(v->box.minX, 4900, 1);  // 1 / 0.01f is not quite 100
    EXPECT_NEAR(v->box.maxX, 5101, 1);
    EXPECT_FLOAT_EQ(v->minZ, 3000 - 1600);
    V3DBOXNODE* tree = Tree();
    EXPECT_NEAR(V3D_GetShadowFactor(tree, 3000 - 100, 5000, 5000), 0.0f, 1e-4);  // at the fade start: full
    EXPECT_NEAR(V3D_GetShadowFactor(tree, 3000 - 850, 5000, 5000), 0.5f, 1e-3);
    EXPECT_EQ(V3D_VolumeShadowFactor(v, 3000 - 1650, 5000, 5000, 5000, 5000), 1.0f);  // past 1500
    EXPECT_EQ(V3D_VolumeShadowFactor(v, 3000 + 10, 5000, 5000, 5000, 5000), 1.0f);    // before the near depth
}

TEST_F(ShadowTest, AboveAVolumeOnlyTheAnyHeightFormShadows) {
    const double origin[3] = {1000, 1000, 0};
    const float direction[3] = {-1, 0, -1};
    V3DSHADOWVOLUME* v = V3D_AddShadowVolume(nullptr, terrain_, 200, 100, 1000, origin, direction, kBlack, 1, 1);
    ASSERT_EQ(v->maxZ, 100.0f);
    V3DBOXNODE* tree = Tree();
    EXPECT_EQ(V3D_GetShadowFactor(tree, 101, 1050, 1000), 1.0f);
    EXPECT_NEAR(V3D_GetShadowFactorAnyHeight(tree, 1050, 1000, 101), 0.01f, 1e-3);
    EXPECT_EQ(V3D_GetShadowFactorAnyHeight(nullptr, 1050, 1000, 101), 1.0f);
}

TEST_F(ShadowTest, PlacingAVolumeRetessellatesThePatchesUnderIt) {
    V3DPATCHNODE* root = terrain_->patchTree;
    V3D_PreparePatch(root, 1, terrain_);
    ASSERT_NE(root->patch, nullptr);
    const double origin[3] = {1000, 1000, 0};
    const float direction[3] = {-1, 0, -1};
    V3D_AddShadowVolume(nullptr, terrain_, 200, 100, 1000, origin, direction, kBlack, 1, 1);
    EXPECT_EQ(root->patch, nullptr);
}

}  // namespace
