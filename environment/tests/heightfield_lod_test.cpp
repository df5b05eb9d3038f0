// The heightfield terrain's level of detail and drawing: the interior lists against the level table, the ring and
// border counts of shared borders, the level choice, the triangle budget, morphed heights and vertex fog, and the
// draws of each level on the recording device (counts, winding and cover of the patch), the walk and its cull.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "environment/tests/terrain_test_support.h"
#include "environment/v3d_heightfield_render.h"
#include "environment/v3d_heightfield_terrain.h"
#include "environment/v3d_terrain_render.h"

namespace {

TEST(HeightfieldLod, InteriorListsMatchTheLevelTable) {
    for (int level = 2; level <= 9; ++level) {
        SCOPED_TRACE(level);
        const V3DHFINTERIOR* interior = V3D_HeightfieldInterior(level);
        ASSERT_NE(interior, nullptr);
        const V3DHFLEVEL& row = V3D_HeightfieldLevels[level];
        EXPECT_EQ(interior->VertexCount(), row.interiorVertices);
        EXPECT_EQ(int(interior->indices.size()), row.interiorIndices);
        if (level == 2)
            continue;  // the fan
        EXPECT_EQ(int(interior->indices.size()) / 3, row.interiorTriangles);
        // Counter-clockwise from above, no vertex on a border edge's side: every triangle has positive area and
        // all of them cover the patch less a border band.
        for (size_t t = 0; t < interior->indices.size(); t += 3) {
            int p[3][2];
            for (int k = 0; k < 3; ++k) {
                const uint8_t* v = &interior->vertices[interior->indices[t + k] * 2];
                p[k][0] = v[0] & 0x7F, p[k][1] = v[1] & 0x7F;
            }
            ASSERT_GT((p[1][0] - p[0][0]) * (p[2][1] - p[0][1]) - (p[1][1] - p[0][1]) * (p[2][0] - p[0][0]), 0);
        }
        // Morph vertices are the ones the level adds: their parents, b either side, are vertices of the level.
        const int b = row.parentOffset;
        for (int i = 0; i < interior->VertexCount(); ++i) {
            const uint8_t x = interior->vertices[i * 2], y = interior->vertices[i * 2 + 1];
            if (!(x & 0x80))
                continue;
            const int px = x & 0x7F, py = y & 0x7F;
            if (level % 2 == 0)
                EXPECT_TRUE(px % row.spacing == row.spacing / 2 && py % row.spacing == row.spacing / 2) << px << "," << py;
            else
                EXPECT_TRUE((px % (2 * row.spacing) == 0) == bool(y & 0x80)) << px << "," << py;
            EXPECT_TRUE(px - b >= 0 && px + b <= 32 && py - b >= 0 && py + b <= 32);
        }
    }
    EXPECT_EQ(V3D_HeightfieldInterior(1), nullptr);
    // Level 2's fan as given.
    const V3DHFINTERIOR* two = V3D_HeightfieldInterior(2);
    EXPECT_EQ(two->kind, 1);
    EXPECT_EQ(two->vertices[0] & 0x7F, 8);
    EXPECT_EQ(two->vertices[16] & 0x7F, 16);
    EXPECT_EQ(two->vertices[17] & 0x7F, 32);
}

TEST(HeightfieldLod, RingsBordersAndCounts) {
    // Level 9 all round: 1920 + 128 triangles; level 2 all round: 8 + 8.
    const int nine[4] = {9, 9, 9, 9}, two[4] = {2, 2, 2, 2};
    EXPECT_EQ(V3D_HeightfieldLevels[9].interiorTriangles + V3D_HeightfieldRingTriangles(9, nine), 2048);
    EXPECT_EQ(V3D_HeightfieldLevels[2].interiorTriangles + V3D_HeightfieldRingTriangles(2, two), 16);
    // Levels 4 and 6 side by side: the level-4 patch fans over the level-6 border (8 vertices a side) without
    // T-junctions, the level-6 patch over its own.
    EXPECT_EQ(V3D_HeightfieldFans[4][6] * (V3D_HeightfieldLevels[4].ringPerSide + 1),
              V3D_HeightfieldLevels[6].borderPerSide);
    EXPECT_EQ(V3D_HeightfieldFans[6][4] * (V3D_HeightfieldLevels[6].ringPerSide + 1),
              V3D_HeightfieldLevels[6].borderPerSide);
    // Every fan entry covers the border of the finer level exactly.
    for (int row = 0; row < 10; ++row)
        for (int column = 0; column < 10; ++column) {
            const int finer = std::max(row, column);
            EXPECT_EQ(V3D_HeightfieldFans[row][column] * (V3D_HeightfieldLevels[row].ringPerSide + 1),
                      V3D_HeightfieldLevels[finer].borderPerSide)
                << row << "," << column;
        }
}

TEST(HeightfieldLod, LevelsBudgetMorphAndFog) {
    V3DHFPATCH data{};
    data.heights[16 * 33 + 16] = 0.0f;
    V3DHFPATCHRECORD patch{};
    patch.data = &data;
    patch.stamp = -1;
    V3DHFFRAME& frame = V3D_HeightfieldFrame();
    frame.cellSize = 100.0f;
    frame.patchRadius = std::sqrt(2.0f * 1600.0f * 1600.0f);
    frame.detailFactor = 0.01f;
    frame.cameraX = 1600.0f + 30000.0f, frame.cameraY = 1600.0f, frame.cameraZ = 0.0f;
    const float h = (30000.0f - frame.patchRadius) * 0.01f;  // about 277
    struct Case {
        float thresholds[10];
        int level;
        float morph;
    };
    const Case cases[] = {
        {{1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 1, 0.0f},                     // all at or below h
        {{900, 900, 900, 900, 900, 900, 900, 900, 900, 900}, 9, 1.0f},  // all above
        {{900, 800, 700, 600, 500, 400, 300, 200, 100, 0}, 8, 1.0f - (h - 200.0f) / 100.0f},
    };
    for (const Case& c : cases) {
        std::memcpy(data.errors, c.thresholds, sizeof c.thresholds);
        ++frame.stamp;
        V3D_UpdatePatchLod(&patch);
        EXPECT_EQ(patch.level, c.level);
        EXPECT_NEAR(patch.morph, c.morph, 2e-3);
    }
    // Once a frame only.
    data.errors[0] = 0;
    V3D_UpdatePatchLod(&patch);
    EXPECT_EQ(patch.level, 8);

    // Budget: 10,000 triangles keep the scale, 9,400 lower it by 0.006, and it never goes below 0.00001.
    V3D_SetHeightfieldDetailScale(0.65f);
    V3D_AdjustHeightfieldDetail(10000);
    EXPECT_FLOAT_EQ(V3D_GetHeightfieldDetailScale(), 0.65f);
    V3D_AdjustHeightfieldDetail(9400);
    EXPECT_NEAR(V3D_GetHeightfieldDetailScale(), 0.644f, 1e-6);
    V3D_AdjustHeightfieldDetail(0);
    for (int i = 0; i < 20; ++i)
        V3D_AdjustHeightfieldDetail(0);
    EXPECT_FLOAT_EQ(V3D_GetHeightfieldDetailScale(), 0.00001f);
    V3D_SetHeightfieldDetailScale(0.65f);

    // Morph 0 puts a vertex at the mean of its truncated parents; fog 255 at the start, 0 at the end.
    EXPECT_FLOAT_EQ(V3D_MorphHeight(50.0f, 10.7f, 20.2f, 0.0f), 15.0f);
    EXPECT_FLOAT_EQ(V3D_MorphHeight(50.0f, 10.7f, 20.2f, 1.0f), 50.0f);
    EXPECT_EQ(V3D_HeightfieldFog(100.0f, 100.0f, 200.0f), 255);
    EXPECT_EQ(V3D_HeightfieldFog(200.0f, 100.0f, 200.0f), 0);
    EXPECT_EQ(V3D_HeightfieldFog(150.0f, 100.0f, 200.0f), 128);  // round(127.5)
    V3D_SetTerrainColor(10, 20, 30);
    int r = 0, g = 0, b = 0;
    V3D_GetTerrainColor(&r, &g, &b);
    EXPECT_EQ(r * 10000 + g * 100 + b, 102030);
    EXPECT_EQ(V3D_GetTerrainColorWord() >> 24, 255u);
    V3D_SetPatchSecondUV(0.5f, 0.25f, 0.125f);
    EXPECT_FLOAT_EQ(V3D_PatchSecondU()[32], 4.5f);
}

}  // namespace

namespace {

// The drawn triangles of the log: their count and the area they cover in grid cells (x, y of each vertex divided by
// the cell size), from the recorded vertices in drawing order.
struct Drawn {
    int triangles = 0;
    double area = 0;
    std::vector<int> counts;
};
Drawn DrawnTriangles(float cellSize) {
    Drawn d;
    for (const gfx::record::Call& call : gfx::record::GetLog()) {
        unsigned type = 0, min = 0, num = 0, start = 0, count = 0;
        int base = 0;
        if (std::sscanf(call.text.c_str(), "DrawIndexedPrimitive %u %d %u %u %u %u", &type, &base, &min, &num, &start,
                        &count) != 6)
            continue;
        d.counts.push_back(int(count));
        auto at = [&](size_t i, int axis) {
            float v = 0;
            std::memcpy(&v, call.data.data() + i * 36 + size_t(axis) * 4, 4);
            return double(v) / cellSize;
        };
        auto area = [&](size_t a, size_t b, size_t c) {
            return ((at(b, 0) - at(a, 0)) * (at(c, 1) - at(a, 1)) - (at(b, 1) - at(a, 1)) * (at(c, 0) - at(a, 0))) / 2;
        };
        for (unsigned t = 0; t < count; ++t)
            d.area += type == 6 ? area(0, t + 1, t + 2) : area(3 * t, 3 * t + 1, 3 * t + 2);
        d.triangles += int(count);
    }
    return d;
}

class HeightfieldDrawTest : public TerrainTest {
protected:
    void SetUp() override {
        TerrainTest::SetUp();
        hf_ = V3D_CreateHeightfieldTerrain(1, 2, 3, 1.0f);  // cells of 4
        ASSERT_NE(hf_, nullptr);
        tile_ = new V3DHFTILE{};
        for (V3DHFPATCH& p : tile_->patches) {
            for (int i = 0; i < 33 * 33; ++i)
                p.heights[i] = float((i * 7) % 13);
            p.maxHeight = 12;
            V3D_ComputeHeightfieldErrors(&p);
        }
        V3D_SetHeightfieldTile(hf_, 0, 0, tile_);
        patch_ = &hf_->heightfield->patches[0];
        ASSERT_NE(patch_->data, nullptr);
        camera_ = MakeCamera(200, 200, 900, 64, 64, 500, 0, -900);
        V3D_RenderTerrain(nullptr, hf_, camera_, 0.0f);  // the walk's tables and frame state
    }
    void TearDown() override {
        V3D_DestroyCamera(camera_);
        V3D_DestroyHeightfieldTerrain(hf_);
        delete tile_;
        V3D_DestroyTerrainIndexBuffers();
        TerrainTest::TearDown();
    }
    V3DTERRAIN* hf_ = nullptr;
    V3DHFTILE* tile_ = nullptr;
    V3DHFPATCHRECORD* patch_ = nullptr;
    V3DCAMERA* camera_ = nullptr;
};

TEST_F(HeightfieldDrawTest, LevelsDrawTheirCountsAndCoverThePatch) {
    struct Case {
        int level;
        int levels[4];
        std::vector<int> counts;  // per draw
    };
    const Case cases[] = {
        {9, {9, 9, 9, 9}, {1920, 128}},
        {2, {2, 2, 2, 2}, {8, 8}},
        {4, {6, 4, 4, 4}, {48, 4 * 1 * 3 + 4 * 2}},  // the level-6 side fans two triangles from each apex
        {1, {1, 1, 1, 1}, {8}},
        {0, {0, 0, 0, 3}, {1 + 1 + 1 + 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        for (float morph : {1.0f, 0.3f}) {
            const float morphs[4] = {morph, morph, morph, morph};
            gfx::record::ClearLog();
            V3D_TessellateHeightfieldPatch(patch_, c.level, morph, c.levels, morphs);
            const Drawn d = DrawnTriangles(hf_->heightfield->cellSize);
            EXPECT_EQ(d.counts, c.counts);
            EXPECT_NEAR(d.area, 32.0 * 32.0, 1e-6);  // counter-clockwise, no gap, no overlap
        }
    }
}

TEST_F(HeightfieldDrawTest, TheWalkDrawsVisiblePatchesAndNothingAboveTheTerrain) {
    const int stamp = hf_->heightfield->frameCounter;
    gfx::record::ClearLog();
    V3D_RenderTerrain(nullptr, hf_, camera_, 0.0f);
    EXPECT_EQ(hf_->heightfield->frameCounter, stamp + 1);
    EXPECT_GT(DrawnTriangles(4.0f).triangles, 0);
    EXPECT_GE(patch_->level, 1);
    // Looking up from far above: the view's height range misses the terrain.
    PlaceCamera(camera_, 64, 64, 100000, 0, 900);
    gfx::record::ClearLog();
    V3D_RenderTerrain(nullptr, hf_, camera_, 0.0f);
    EXPECT_EQ(hf_->heightfield->frameCounter, stamp + 1);
    EXPECT_EQ(DrawnTriangles(4.0f).triangles, 0);
}

}  // namespace
