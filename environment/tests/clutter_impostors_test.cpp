// The clutter's impostor atlas: its regions and 967 tiles, strictly larger tiles for a picture, the last tile of a
// region handed out first, shared tiles' reference counts and an exhausted region; the records' redraw decision,
// filling a tile and the reset of every picture.
#include <gtest/gtest.h>

#include <cmath>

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

// A record last drawn at 10000 seen along +x, holding a tile; the decision at a new distance and direction.
TEST_F(ImpostorAtlasTest, RedrawFollowsTheDistanceAndAngleTolerances) {
    struct Case {
        const char* name;
        float distance;
        double angleDegrees;  // of the new direction from the old, in the ground plane
        bool hasTile;
        float storedDistance;
        int redraw;
        float storedAfter;
        bool keepsTile;
    };
    const Case cases[] = {
        {"10 % farther keeps the picture", 11000, 0, true, 10000, 0, 10000, true},
        {"25 % farther is drawn again", 12500, 0, true, 10000, 1, 12500, true},
        {"10 % nearer keeps it", 9000, 0, true, 10000, 0, 10000, true},
        {"turned 10 degrees keeps it (cos 0.985)", 10000, 10, true, 10000, 0, 10000, true},
        {"turned 20 degrees is drawn again (cos 0.940)", 10000, 20, true, 10000, 1, 10000, true},
        {"seen from behind counts as the same view", 10000, 180, true, 10000, 0, 10000, true},
        {"never drawn", 10000, 0, true, 0, 1, 10000, true},
        {"no tile", 10000, 0, false, 10000, 1, 10000, false},
        {"nearer than the impostor distance loses its tile", 6999, 0, true, 10000, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        V3DIMPOSTOR record{};
        record.tile = c.hasTile ? V3D_ImpostorAllocTile(atlas_, 10, 10) : nullptr;
        V3DIMPOSTORTILE* tile = record.tile;
        record.distance = c.storedDistance;
        record.viewDirection[0] = 1;
        const double a = c.angleDegrees * M_PI / 180;
        const double direction[3] = {std::cos(a), std::sin(a), 0};
        EXPECT_EQ(V3D_ImpostorNeedsUpdate(atlas_, &record, c.distance, direction), c.redraw);
        EXPECT_FLOAT_EQ(record.distance, c.storedAfter);
        EXPECT_EQ(record.tile != nullptr, c.keepsTile);
        if (tile && !c.keepsTile) {
            EXPECT_EQ(V3D_ImpostorTileRefCount(tile), 0);
        }
        V3D_ImpostorReleaseTile(atlas_, &record);
    }
}

TEST_F(ImpostorAtlasTest, FillTakesATileForTheRectangleAndLetsTheOldOneGo) {
    V3DIMPOSTOR record{};
    record.tile = V3D_ImpostorAllocTile(atlas_, 50, 50);
    V3DIMPOSTORTILE* old = record.tile;
    ASSERT_NE(old, nullptr);
    // A 20 x 20 rectangle: a tile of region 3 (24 x 24), whose used part leaves a one-pixel border each side.
    record.minX = 100;
    record.minY = 40;
    record.maxX = 120;
    record.maxY = 60;
    ASSERT_EQ(V3D_ImpostorFillTile(atlas_, &record), 1);
    EXPECT_EQ(V3D_ImpostorTileRefCount(old), 0);
    V3DIMPOSTORTILE* tile = record.tile;
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(tile->region, 3);
    // Region 3 sits at (0, 170); its last tile (13, 6) is handed out first: pixel (13 x 24, 170 + 6 x 24) = (312,
    // 314), + 1 for the border.
    EXPECT_FLOAT_EQ(tile->uL, 313.0f / 1024);
    EXPECT_FLOAT_EQ(tile->vT, 315.0f / 512);
    EXPECT_FLOAT_EQ(tile->uR, 313.0f / 1024 + 18.0f / 1024);
    EXPECT_FLOAT_EQ(tile->vB, 315.0f / 512 + 18.0f / 512);
    EXPECT_EQ(atlas_->filled, 1);
    // An empty rectangle fails, and the record keeps no pointer to the tile it just gave up.
    record.maxX = record.minX;
    const int failures = atlas_->failures;
    EXPECT_EQ(V3D_ImpostorFillTile(atlas_, &record), 0);
    EXPECT_EQ(record.tile, nullptr);
    EXPECT_EQ(V3D_ImpostorTileRefCount(tile), 0);
    EXPECT_EQ(atlas_->failures, failures + 1);
    V3D_ImpostorReleaseTile(atlas_, &record);  // nothing left to release: the free tile is not freed twice
    EXPECT_EQ(V3D_ImpostorTileRefCount(tile), 0);
}

TEST_F(ImpostorAtlasTest, ADeviceResetFreesEveryPictureAndKeepsTheRecordsLinked) {
    V3DIMPOSTOR records[3];
    for (V3DIMPOSTOR& r : records) {
        V3D_ImpostorLinkRecord(atlas_, &r);
        r.tile = V3D_ImpostorAllocTile(atlas_, 60, 60);  // region 8 has ten
        r.distance = 9000;
        ASSERT_NE(r.tile, nullptr);
    }
    EXPECT_EQ(atlas_->records, &records[2]);  // newest first
    V3D_ImpostorRemoveRecord(atlas_, &records[1]);
    EXPECT_EQ(records[2].next, &records[0]);
    EXPECT_EQ(records[0].previous, &records[2]);
    atlas_->resetFlag = 0;
    V3D_ImpostorOnDeviceReset(0);
    EXPECT_EQ(atlas_->resetFlag, 1);
    for (V3DIMPOSTOR* r : {&records[0], &records[2]}) {
        EXPECT_EQ(r->tile, nullptr);
        EXPECT_EQ(r->distance, 0);
    }
    EXPECT_EQ(records[2].next, &records[0]);
    int free = 0;
    while (V3D_ImpostorAllocTile(atlas_, 60, 60))
        ++free;
    EXPECT_EQ(free, 10);
    V3D_ImpostorUnlinkRecord(atlas_, &records[2]);
    V3D_ImpostorUnlinkRecord(atlas_, &records[0]);
    EXPECT_EQ(atlas_->records, nullptr);
}

}  // namespace
