// The kind-0 heightfield terrain: tile files in both forms with and without textures, the window's lookup and
// scrolling, samples on tile corners, the error levels, and picks against the gathered triangles.
#include <cmath>
#include <random>
#include <vector>

#include "core/alloc.h"
#include "environment/tests/terrain_test_support.h"
#include "environment/v3d_heightfield_terrain.h"
#include "models/v3d_model.h"
#include "render/v3d_camera.h"
#include "scene/visibility/v3d_view.h"

namespace {

class HeightfieldTest : public TerrainTest {
protected:
    void TearDown() override {
        for (V3DHFTILE* t : tiles_)
            V3D_FreeHeightfieldTile(t);
        V3D_DestroyHeightfieldTerrain(hf_);
        TerrainTest::TearDown();
    }
    V3DHFTILE* Tile(const std::string& name, bool wide, bool textures, const std::function<int(int, int, int)>& heights,
                    float scale = 1.0f) {
        Write(name, terrainwriter::HeightfieldTile(wide, textures, heights));
        V3DHFTILE* t = V3D_LoadHeightfieldTile(name.c_str(), scale);
        if (t)
            tiles_.push_back(t);
        return t;
    }
    std::vector<V3DHFTILE*> tiles_;
    V3DTERRAIN* hf_ = nullptr;
};

TEST_F(HeightfieldTest, TileFilesInBothFormsAndTheirTextures) {
    V3DHFTILE* narrow = Tile("a.til", false, false, [](int p, int r, int c) { return (p + r + c) % 200; });
    ASSERT_NE(narrow, nullptr);
    EXPECT_EQ(narrow->patches[5].texture, nullptr);  // a file shorter than 33840 bytes has no textures
    EXPECT_EQ(narrow->patches[5].heights[2 * 33 + 3], float(5 + 2 + 3));
    EXPECT_EQ(narrow->patches[5].flags, 0x3c | 0);  // patch row 1, column 1
    EXPECT_EQ(narrow->patches[6].flags, 0x3c | 1);
    V3DHFTILE* wide = Tile(
        "b.til", true, true, [](int p, int r, int c) { return -100 * p + r - c; }, 0.5f);
    ASSERT_NE(wide, nullptr);
    EXPECT_NE(wide->patches[15].texture, nullptr);
    EXPECT_EQ(wide->patches[15].heights[33 * 32], -750.0f + 16.0f);
    EXPECT_EQ(wide->minHeight, (-1500 - 32) * 0.5f);
    // Cut inside the last record: no tile.
    std::string bytes = terrainwriter::HeightfieldTile(true, true, [](int, int, int) { return 1; });
    Write("short.til", bytes.substr(0, bytes.size() - 1));
    EXPECT_EQ(V3D_LoadHeightfieldTile("short.til", 1.0f), nullptr);
    EXPECT_EQ(V3D_LoadHeightfieldTile("missing.til", 1.0f), nullptr);

    // Flat ground has no error at any level; errors never grow with the level.
    V3DHFTILE* flat = Tile("flat.til", false, false, [](int, int, int) { return 9; });
    for (float e : flat->patches[0].errors)
        EXPECT_EQ(e, 0.0f);
    V3DHFPATCH spike = flat->patches[0];
    spike.heights[16 * 33 + 16] = 17;  // 8 above the rest at the centre: the first split's own error
    V3D_ComputeHeightfieldErrors(&spike);
    EXPECT_GE(spike.errors[0], 8.0f);
    for (int l = 1; l < V3D_HF_LEVELS; ++l)
        EXPECT_LE(spike.errors[l], spike.errors[l - 1]);
}

TEST_F(HeightfieldTest, LookupAndScrolling) {
    hf_ = V3D_CreateHeightfieldTerrain(1, 2, 3, 1.0f);  // cells of 4, tiles of 512
    ASSERT_NE(hf_, nullptr);
    ASSERT_NE(hf_->heightfield->camera, nullptr);
    V3DHFTILE* t = Tile("a.til", false, false, [](int p, int r, int c) { return p * 10 + (r + c) % 3; });
    V3D_SetHeightfieldTile(hf_, 1, 0, t);
    EXPECT_EQ(hf_->heightfield->patches[4 + 64].data, &t->patches[4]);  // patch row 1, column 0 of tile 1
    // Patch 5 (row 1, column 1) cell (0, 0): 512 + 128, 128, the corner height 50.
    EXPECT_FLOAT_EQ(V3D_GetTerrainHeight(hf_, 640, 128), 50.0f);
    EXPECT_EQ(V3D_GetTerrainHeight(hf_, 100, 100), 0.0f);  // no tile at column 0
    EXPECT_EQ(V3D_GetTerrainHeight(hf_, -0.001, 128), 0.0f);
    V3D_ScrollHeightfieldPlusX(hf_);
    EXPECT_EQ(hf_->heightfield->tiles[0], t);
    EXPECT_FLOAT_EQ(V3D_GetTerrainHeight(hf_, 640, 128), 50.0f);  // the origin moved with the tile
    EXPECT_EQ(hf_->heightfield->originX, 512.0f);
    EXPECT_EQ(V3D_GetTerrainHeight(hf_, 512 + 15 * 512 + 10, 10), 0.0f);
    V3D_ScrollHeightfieldMinusX(hf_);
    V3D_ScrollHeightfieldPlusY(hf_);
    EXPECT_EQ(V3D_GetTerrainHeight(hf_, 640, 128), 0.0f);  // row 0 dropped
    V3D_ScrollHeightfieldMinusY(hf_);
    EXPECT_EQ(hf_->heightfield->tiles[1], nullptr);
}

TEST_F(HeightfieldTest, SampleAtATileCornerWritesFourPatches) {
    hf_ = V3D_CreateHeightfieldTerrain(1, 2, 3, 1.0f);
    auto zero = [](int, int, int) { return 0; };
    V3DHFTILE* t[4] = {Tile("0.til", false, false, zero), Tile("1.til", false, false, zero),
                       Tile("2.til", false, false, zero), Tile("3.til", false, false, zero)};
    V3D_SetHeightfieldTile(hf_, 0, 0, t[0]);
    V3D_SetHeightfieldTile(hf_, 1, 0, t[1]);
    V3D_SetHeightfieldTile(hf_, 0, 1, t[2]);
    V3D_SetHeightfieldTile(hf_, 1, 1, t[3]);
    V3D_SetHeightfieldSample(hf_, 128, 128, 99);
    EXPECT_EQ(t[3]->patches[0].heights[0], 99.0f);
    EXPECT_EQ(t[2]->patches[3].heights[32], 99.0f);        // column 127's patch, point (0, 32)
    EXPECT_EQ(t[1]->patches[12].heights[32 * 33], 99.0f);  // row 127's patch, point (32, 0)
    EXPECT_EQ(t[0]->patches[15].heights[32 * 33 + 32], 99.0f);
    // At the window's first row and column only the inside write happens.
    V3D_SetHeightfieldSample(hf_, 0, 0, 7);
    EXPECT_EQ(t[0]->patches[0].heights[0], 7.0f);

    // Flattening a disc sets the ground inside to the height at its centre.
    V3D_FlattenHeightfieldDisc(hf_, 20, 256, 256);
    EXPECT_EQ(V3D_GetTerrainHeight(hf_, 250, 260), 0.0f);
}

TEST_F(HeightfieldTest, PicksMatchTheGatheredTriangles) {
    hf_ = V3D_CreateHeightfieldTerrain(1, 2, 3, 1.0f);
    for (int ty = 1; ty <= 3; ++ty)
        for (int tx = 1; tx <= 3; ++tx)
            V3D_SetHeightfieldTile(
                hf_, tx, ty,
                Tile("t" + std::to_string(ty * 4 + tx) + ".til", true, false, [ty, tx](int p, int r, int c) {
                    int gx = tx * 128 + (p & 3) * 32 + c, gy = ty * 128 + (p >> 2) * 32 + r;
                    return int(40 * std::sin(gx * 0.07) + 30 * std::cos(gy * 0.05));
                }));
    EXPECT_EQ(hf_->heightfield->camera->pos[2], 704.0f);
    V3DCAMERA* camera = V3D_CreateCamera();
    V3D_SetCameraKind(camera, 2);
    V3D_SetCameraFloatAngles(camera);
    V3D_SetCameraSize(camera, 800, 600);
    V3D_SetCameraViewport(camera, 800, 0, 0, 600);
    V3D_SetCameraFov(camera, 600, 450, 8, 100000);
    V3D_SetCameraPositionD(camera, 1200, 300, 700);
    V3D_SetCameraAngles(camera, 900, -450, 0);
    V3D_UpdateCamera(camera);
    V3DPOOL* pool = V3D_PoolCreate(nullptr, 4096, sizeof(V3DCOLLECTEDTRI));
    V3DCOLLECTEDTRI* head = nullptr;
    const double origin[3] = {0, 0, 0}, box[6] = {512, 512, -1e9, 2047, 2047, 1e9};
    V3D_CollectTerrainTriangles(hf_, pool, &head, origin, box);
    std::vector<V3DCOLLECTEDTRI*> tris;
    for (; head; head = head->next)
        tris.push_back(head);
    ASSERT_GT(tris.size(), 10000u);
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> px(0, 799), py(0, 599);
    int hits = 0;
    for (int i = 0; i < 200; ++i) {
        int sx = px(rng), sy = py(rng);
        float start[3], d[3];
        ASSERT_EQ(V3D_GetPickRay(start, d, camera, sx, sy), 1);
        float s[3];
        for (int k = 0; k < 3; ++k)
            s[k] = float(camera->posD[k] + start[k]);
        float best = 1e30f;
        for (const V3DCOLLECTEDTRI* t : tris) {
            float tt, u, v;
            if (V3D_RayTriangleIntersectF(t->corner0, t->corner1, t->corner2, s, d, &tt, &u, &v) && tt > 0 && tt < best)
                best = tt;
        }
        double x, y, z;
        float dist = 0, n[3];
        int hit = V3D_PickTerrain(hf_, camera, sx, sy, 0, &x, &y, &z, &dist, n);
        ASSERT_EQ(hit, best < 1e30f ? 1 : 0) << sx << "," << sy;
        if (hit) {
            ++hits;
            EXPECT_NEAR(dist, best, 1e-2);
            EXPECT_GT(n[2], 0.0f);
            // The segment test along the same ray: a segment past the ground meets it at the same distance; one
            // ending before it, or a limit short of it, does not.
            const double from[3] = {s[0], s[1], s[2]};
            auto along = [&](float t, double* out) {
                for (int k = 0; k < 3; ++k)
                    out[k] = from[k] + double(d[k]) * t;
            };
            double past[3], before[3];
            along(best + 10.0f, past);
            along(best - 1.0f, before);
            float segment = 0;
            ASSERT_EQ(V3D_TerrainRayTest(hf_, from, past, 1e30f, &x, &y, &z, &segment, n), 1);
            EXPECT_NEAR(segment, best, 1e-2);
            EXPECT_EQ(V3D_TerrainRayTest(hf_, from, before, 1e30f, &x, &y, &z, &segment, n), 0);
            EXPECT_EQ(V3D_TerrainRayTest(hf_, from, past, best - 1.0f, &x, &y, &z, &segment, n), 0);
        }
    }
    EXPECT_GT(hits, 100);
    const double point[3] = {1000, 1000, 500};
    EXPECT_EQ(V3D_TerrainRayTest(hf_, point, point, 1e30f, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    V3D_DestroyCamera(camera);
    V3D_PoolDestroy(pool);
}

}  // namespace
