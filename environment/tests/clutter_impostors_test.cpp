// The clutter's impostor atlas: its regions and 967 tiles, strictly larger tiles for a picture, the last tile of a
// region handed out first, shared tiles' reference counts and an exhausted region.
#include <gtest/gtest.h>

#include "environment/v3d_clutter.h"

namespace {

class ImpostorAtlasTest : public ::testing::Test {
protected:
    void SetUp() override {
        atlas_ = V3D_ImpostorAtlasCreate(V3D_CLUTTER_TILE_SIZES, V3D_CLUTTER_TILE_SIZES, 7000, 80000);
        ASSERT_NE(atlas_, nullptr);
    }
    void TearDown() override { V3D_ImpostorAtlasDestroy(atlas_); }
    V3DIMPOSTORATLAS* atlas_ = nullptr;
};

TEST_F(ImpostorAtlasTest, RegionsHoldTheirTiles) {
    // 341 / size columns by 170 / size rows.
    const int counts[V3D_IMPOSTOR_REGIONS] = {392, 210, 136, 98, 50, 32, 21, 18, 10};
    for (int i = 0; i < V3D_IMPOSTOR_REGIONS; ++i)
        EXPECT_EQ(atlas_->regions[i].columns * atlas_->regions[i].rows, counts[i]) << i;
    EXPECT_EQ(atlas_->tileCount, 967);
    // Region 4 begins at pixel (341, 170); a tile's used part starts one pixel in.
    const V3DIMPOSTORTILE& first = atlas_->regions[4].tiles[0];
    EXPECT_FLOAT_EQ(first.uL, 342.0f / 1024);
    EXPECT_FLOAT_EQ(first.vT, 171.0f / 512);
    EXPECT_FLOAT_EQ(first.uR, (342.0f + 32) / 1024);
    EXPECT_FLOAT_EQ(first.vB, (171.0f + 32) / 512);
}

TEST_F(ImpostorAtlasTest, APictureTakesAStrictlyLargerTile) {
    struct Case {
        float height, width;
        int region;  // -1: none
    };
    const Case cases[] = {{20, 20, 3}, {5, 5, 0},    {11.9f, 2, 0}, {12, 2, 1},
                          {63, 10, 8}, {10, 64, -1}, {64, 64, -1},  {0.001f, 5, -1}};
    for (const Case& c : cases) {
        V3DIMPOSTORTILE* tile = V3D_ImpostorAllocTile(atlas_, c.height, c.width);
        EXPECT_EQ(V3D_ImpostorCanFit(atlas_, c.height, c.width), c.region >= 0 ? 1 : 0) << c.height << "x" << c.width;
        EXPECT_EQ(tile ? tile->region : -1, c.region) << c.height << "x" << c.width;
        V3D_ImpostorReleaseTileRef(atlas_, tile);
    }
    // The last tile of the region first.
    V3DIMPOSTORTILE* tile = V3D_ImpostorAllocTile(atlas_, 5, 5);
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(tile - atlas_->regions[0].tiles, 391);
    V3D_ImpostorReleaseTileRef(atlas_, tile);
}

TEST_F(ImpostorAtlasTest, SharedTilesCountTheirSharersAndRegionsRunOut) {
    V3DIMPOSTORTILE* shared = V3D_ImpostorAllocTile(atlas_, 30, 30);
    ASSERT_NE(shared, nullptr);
    for (int sharer = 0; sharer < 3; ++sharer)
        V3D_ImpostorAddTileRef(shared);
    EXPECT_EQ(V3D_ImpostorTileRefCount(shared), 4);  // three sharers and its own
    for (int i = 0; i < 3; ++i)
        V3D_ImpostorReleaseTileRef(atlas_, shared);
    EXPECT_NE(V3D_ImpostorAllocTile(atlas_, 30, 30), shared);  // still held
    V3D_ImpostorReleaseTileRef(atlas_, shared);
    V3D_ImpostorReleaseTileRef(atlas_, shared);  // a free tile is not freed twice
    // Region 8 has ten tiles of 64: the eleventh picture of 60 finds none.
    int made = 0;
    while (V3D_ImpostorAllocTile(atlas_, 60, 60))
        ++made;
    EXPECT_EQ(made, 10);
    EXPECT_EQ(V3D_ImpostorCanFit(atlas_, 60, 60), 0);
    V3D_ImpostorBuildFreeLists(atlas_);
    EXPECT_EQ(V3D_ImpostorCanFit(atlas_, 60, 60), 1);
}

}  // namespace
