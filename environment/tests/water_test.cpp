// Water bodies and their meshes: the point rule on edges and vertices, the empty box, the view distance, both mesh
// builders (cell sizes, a deep lake merged without cracks, dry cells), "water.dat" and its mesh file round trip, the
// fallback from a zero entry, refused files and the feature hand-off.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "core/list.h"
#include "environment/tests/terrain_test_support.h"
#include "environment/v3d_water.h"
#include "platform/gfx/gfx.h"
#include "render/v3d_buffers.h"
#include "render/v3d_camera.h"
#include "scene/visibility/v3d_view.h"

namespace {

std::vector<uint8_t> BufferBytes(V3DVERTEXBUFFER* vb) {
    void* data = nullptr;
    EXPECT_EQ(vb->buffer->Lock(0, 0, &data, 0), 0);
    std::vector<uint8_t> out(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + vb->capacity * 32);
    vb->buffer->Unlock();
    return out;
}
std::vector<int32_t> IndexValues(V3DINDEXBUFFER* ib) {
    void* data = nullptr;
    EXPECT_EQ(ib->buffer->Lock(0, 0, &data, 0), 0);
    std::vector<int32_t> out(static_cast<int32_t*>(data), static_cast<int32_t*>(data) + ib->capacity);
    ib->buffer->Unlock();
    return out;
}
struct MeshXY {
    std::vector<float> x, y;
};
MeshXY Positions(V3DVERTEXBUFFER* vb) {
    std::vector<uint8_t> bytes = BufferBytes(vb);
    MeshXY m;
    for (size_t i = 0; i < bytes.size(); i += 32) {
        float v[2];
        memcpy(v, &bytes[i], 8);
        m.x.push_back(v[0]);
        m.y.push_back(v[1]);
    }
    return m;
}

std::vector<double> Circle(double cx, double cy, double r, int n) {
    std::vector<double> p;
    for (int i = 0; i < n; ++i) {
        p.push_back(cx + r * std::cos(2 * M_PI * i / n));
        p.push_back(cy + r * std::sin(2 * M_PI * i / n));
    }
    return p;
}

class WaterTest : public TerrainTest {
protected:
    void SetUp() override {
        TerrainTest::SetUp();
        ASSERT_NE(getcwd(cwd_, sizeof cwd_), nullptr);
        ASSERT_EQ(chdir(folder_->path().c_str()), 0);  // "water.dat" is written to the working folder
    }
    void TearDown() override {
        EXPECT_EQ(chdir(cwd_), 0);
        TerrainTest::TearDown();
    }
    V3DWATER* Body(const std::vector<double>& points, float height) {
        V3DWATER* w = V3D_NewWater(terrain_);
        V3D_SetWaterPolygon(w, terrain_, int(points.size() / 2), points.data());
        V3D_SetWaterHeight(w, height);
        return w;
    }
    std::string Read(const std::string& name) {
        std::ifstream in(Path(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    char cwd_[4096] = {};
};

TEST_F(WaterTest, PointRuleOnEdgesAndVertices) {
    FlatTerrain(33, 16);
    V3DWATER* w = Body({0, 0, 100, 0, 100, 100, 0, 100}, 5);
    struct Case {
        double x, y;
        int inside;
    } cases[] = {
        {50, 50, 1},   {150, 50, 0}, {50, 0, 1},  {50, 100, 0},  {0, 50, 1},   // bottom and left edges count,
        {100, 50, 0},  {0, 0, 1},    {100, 0, 0}, {100, 100, 0}, {0, 100, 0},  // top and right ones do not
        {-0.5, 50, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(V3D_PointInWater(w, c.x, c.y), c.inside) << c.x << "," << c.y;
    EXPECT_EQ(V3D_FindWaterAt(terrain_, 50, 50), w);
    EXPECT_EQ(V3D_FindWaterAt(terrain_, 150, 50), nullptr);

    // A body without points keeps the box -1000 and is never found, not even there.
    V3DWATER* empty = V3D_NewWater(terrain_);
    EXPECT_EQ(empty->box.minX, -1000);
    EXPECT_EQ(empty->box.maxY, -1000);
    EXPECT_EQ(V3D_FindWaterAt(terrain_, -1000, -1000), nullptr);
    EXPECT_EQ(V3D_GetWaterCount(terrain_), 2);
    V3D_DeleteWater(terrain_, empty);
    EXPECT_EQ(V3D_GetWaterByIndex(terrain_, 1), nullptr);

    // Defaults and the null-body answers.
    int r, g, b;
    V3D_GetWaterColour(&r, &g, &b, nullptr);
    EXPECT_EQ(b, 255);
    EXPECT_EQ(V3D_GetWaterSecondColour(&r, &g, &b, w), 128.0f);
    EXPECT_EQ(V3D_GetWaterTextureScale(w), 0.375f);
    EXPECT_EQ(V3D_GetWaterDepthRange(w), 100.0f);
}

TEST_F(WaterTest, VisibleWaterEndsAt200000Units) {
    FlatTerrain(33, 16);
    V3DWATER* near = Body({150000, -50, 150100, -50, 150100, 50, 150000, 50}, 0);
    Body({250000, -50, 250100, -50, 250100, 50, 250000, 50}, 0);
    Body({-5000, -50, -4900, -50, -4900, 50, -5000, 50}, 0);  // behind the camera
    V3D_MathInit();
    V3DCAMERA* camera = V3D_CreateCamera();
    V3D_SetCameraKind(camera, 2);
    V3D_SetCameraFloatAngles(camera);
    V3D_SetCameraSize(camera, 200, 200);
    V3D_SetCameraViewport(camera, 200, 0, 0, 200);
    V3D_SetCameraFov(camera, 900, 900, 5, 400000);
    V3D_SetCameraPositionD(camera, 0, 0, 100);
    V3D_SetCameraAngles(camera, 0, 0, 0);
    V3D_UpdateCamera(camera);
    V3DLIST* visible = V3D_GetVisibleWater(terrain_, camera);
    ASSERT_NE(visible, nullptr);
    ASSERT_EQ(visible->count, 1);
    EXPECT_EQ(visible->head->data, near);
    V3D_ListDestroy(visible);
    V3D_DestroyCamera(camera);
}

TEST_F(WaterTest, DirectMeshOf50UnitCells) {
    FlatTerrain(33, 16, 3.0);
    V3DWATER* w = Body({10, 20, 130, 20, 130, 60, 10, 60}, 8);  // 120 x 40: a root of 200
    ASSERT_EQ(V3D_BuildWaterMesh(terrain_, w), 1);
    // The root and its two lower quadrants split: 4 + 3 x 5 vertices, eight cells of 50.
    EXPECT_EQ(w->vertices->capacity, 19);
    EXPECT_EQ(w->indices->capacity, 8 * 6);
    MeshXY m = Positions(w->vertices);
    for (size_t i = 0; i < m.x.size(); ++i) {
        EXPECT_EQ(std::fmod(m.x[i], 50.0f), 0.0f);
        EXPECT_LE(m.x[i], 200.0f);
    }
    std::vector<uint8_t> bytes = BufferBytes(w->vertices);
    float ground, normalZ;
    memcpy(&normalZ, &bytes[20], 4);
    memcpy(&ground, &bytes[24], 4);
    EXPECT_EQ(normalZ, 1.0f);
    EXPECT_EQ(ground, 3.0f);

    // A failed buffer sets bit 30 and stops further attempts until the mesh is discarded.
    V3D_DiscardWaterMesh(w, terrain_);
    gfx::record::RefuseCalls("CreateIndexBuffer", 1);
    EXPECT_EQ(V3D_BuildWaterMesh(terrain_, w), 0);
    EXPECT_TRUE(w->flags & V3D_WATER_MESH_FAILED);
    EXPECT_EQ(w->vertices, nullptr);
    EXPECT_EQ(V3D_BuildWaterMesh(terrain_, w), 0);
    V3D_DiscardWaterMesh(w, terrain_);
    EXPECT_EQ(V3D_BuildWaterMesh(terrain_, w), 1);
}

TEST_F(WaterTest, AdaptiveMeshMergesADeepLakeWithoutCracksAndDropsDryCells) {
    FlatTerrain(65, 16, 0.0);  // 1024 square, flat at 0, leaves of step 16
    V3DWATER* lake = Body(Circle(420, 420, 380, 48), 1000.0f);
    ASSERT_EQ(V3D_SaveWater(terrain_), 1);
    ASSERT_EQ(V3D_LoadWater(terrain_), 1);
    lake = V3D_GetWaterByIndex(terrain_, 0);
    V3DCAMERA camera{};
    V3D_DrawWaterBody(terrain_, lake, &camera);
    ASSERT_NE(lake->vertices, nullptr);
    MeshXY m = Positions(lake->vertices);
    std::vector<int32_t> idx = IndexValues(lake->indices);
    ASSERT_EQ(idx.size() % 3, 0u);
    double longest = 0;
    for (size_t t = 0; t < idx.size(); t += 3)
        for (int e = 0; e < 3; ++e) {
            int a = idx[t + e], b = idx[t + (e + 1) % 3];
            double ax = m.x[size_t(a)], ay = m.y[size_t(a)], bx = m.x[size_t(b)], by = m.y[size_t(b)];
            double len = std::hypot(bx - ax, by - ay);
            longest = std::max(longest, len);
            // No vertex may sit inside a triangle's edge: that would be a T-junction, a crack in the surface.
            for (size_t v = 0; v < m.x.size(); ++v) {
                double vx = m.x[v] - ax, vy = m.y[v] - ay;
                double cross = vx * (by - ay) - vy * (bx - ax), along = (vx * (bx - ax) + vy * (by - ay)) / len;
                ASSERT_FALSE(std::fabs(cross) < 1e-3 && along > 1e-3 && along < len - 1e-3)
                    << "vertex " << v << " on edge " << a << "-" << b;
            }
        }
    EXPECT_GE(longest, 200.0);  // some cell of 200 or more was kept whole
    // Far fewer vertices than the direct builder's 50-unit cells.
    V3DWATER* copy = Body(Circle(420, 420, 380, 48), 1000.0f);
    ASSERT_EQ(V3D_BuildWaterMesh(terrain_, copy), 1);
    EXPECT_LT(lake->vertices->capacity, copy->vertices->capacity * 2 / 3);
    EXPECT_LT(lake->indices->capacity, copy->indices->capacity);

    // Surface below the flat ground: every cell is dry, nothing to draw.
    FILE* file = tmpfile();
    fputc(0, file);
    V3DWATERMESHENTRY entry{};
    V3DWATER* dry = Body({100, 100, 300, 100, 300, 300}, -10.0f);
    V3D_WriteWaterMesh(terrain_, dry, file, &entry);
    EXPECT_EQ(entry.indexCount, 0);
    fclose(file);
}

TEST_F(WaterTest, SaveAndLoadRoundTripWithMeshesFromTheFile) {
    FlatTerrain(65, 16, 0.0);
    V3DWATER* a = Body(Circle(300, 300, 200, 24), 500.0f);
    V3D_SetWaterColour(a, 10, 20, 30);
    V3D_SetWaterSecondColour(a, 40, 50, 60, 7.5f);
    const float pair[2] = {1.5f, -2.5f};
    V3D_SetWaterPair(pair, a);
    V3D_SetWaterShading(a, 0.5f, 6.0f);
    V3D_SetWaterShading3(a, 9.0f);
    V3D_SetWaterFlags(a, 0x31);
    V3D_NewWater(terrain_);  // no points: not saved
    Body({600, 600, 700, 600, 700, 650}, 20.0f);
    ASSERT_EQ(V3D_SaveWater(terrain_), 1);
    std::string dat = Read("water.dat");
    ASSERT_GE(dat.size(), 8u);
    EXPECT_EQ(dat[4], 2);  // two bodies with points
    EXPECT_EQ(dat.size(), 8u + 2 * 56 + (24 + 3) * 16);

    ASSERT_EQ(V3D_LoadWater(terrain_), 1);
    ASSERT_EQ(V3D_GetWaterCount(terrain_), 2);
    V3DWATER* b = V3D_GetWaterByIndex(terrain_, 0);
    int r, g, bl;
    V3D_GetWaterColour(&r, &g, &bl, b);
    EXPECT_EQ(r * 10000 + g * 100 + bl, 102030);
    EXPECT_EQ(V3D_GetWaterSecondColour(&r, &g, &bl, b), 7.5f);
    EXPECT_EQ(r, 40);
    float p[2], s1, s2;
    V3D_GetWaterPair(p, b);
    V3D_GetWaterShading(&s1, &s2, b);
    EXPECT_EQ(p[1], -2.5f);
    EXPECT_EQ(s2, 6.0f);
    EXPECT_EQ(V3D_GetWaterShading3(b), 9.0f);
    EXPECT_EQ(b->flags, 0x31u);
    EXPECT_EQ(V3D_GetWaterHeight(b), 500.0f);
    std::vector<double> points(24 * 2), expected = Circle(300, 300, 200, 24);
    EXPECT_EQ(V3D_GetWaterPolygon(b, 24, points.data()), 24);
    EXPECT_EQ(points, expected);
    ASSERT_NE(terrain_->waterMeshIndex, nullptr);

    // The drawn mesh is the stored block, byte for byte; the draw sets the offset in register 10.
    std::string lod = Read("water.dat.lod");
    int32_t offset, vertexCount;
    memcpy(&offset, &lod[lod.size() - 72], 4);
    memcpy(&vertexCount, &lod[lod.size() - 68], 4);
    V3DCAMERA camera{};
    camera.posD[0] = 100;
    gfx::record::ClearLog();
    V3D_DrawWaterBody(terrain_, b, &camera);
    ASSERT_NE(b->vertices, nullptr);
    EXPECT_EQ(b->vertices->capacity, vertexCount);
    std::vector<uint8_t> drawn = BufferBytes(b->vertices);
    EXPECT_EQ(memcmp(drawn.data(), lod.data() + offset, drawn.size()), 0);
    // One indexed triangle list over all the stored vertices and indices.
    std::vector<std::string> draws = gfx::record::LogTexts({"DrawIndexedPrimitive"});
    ASSERT_EQ(draws.size(), 1u);
    unsigned type = 0, minIndex = 0, vertices = 0, start = 0, triangles = 0;
    int base = -1;
    ASSERT_EQ(sscanf(draws[0].c_str(), "DrawIndexedPrimitive %u %d %u %u %u %u", &type, &base, &minIndex, &vertices,
                     &start, &triangles),
              6);
    EXPECT_EQ(vertices, unsigned(vertexCount));
    EXPECT_EQ(triangles, unsigned(b->indices->capacity / 3));

    // A zeroed entry falls back to the direct builder.
    std::string damaged = lod;
    memset(&damaged[damaged.size() - 72], 0, 12);
    Write("water.dat.lod", damaged);
    ASSERT_EQ(V3D_LoadWater(terrain_), 1);
    b = V3D_GetWaterByIndex(terrain_, 0);
    V3D_DrawWaterBody(terrain_, b, &camera);
    V3DWATER* direct = Body(Circle(300, 300, 200, 24), 500.0f);
    ASSERT_EQ(V3D_BuildWaterMesh(terrain_, direct), 1);
    EXPECT_EQ(b->vertices->capacity, direct->vertices->capacity);
    EXPECT_EQ(BufferBytes(b->vertices), BufferBytes(direct->vertices));
}

TEST_F(WaterTest, RefusedFilesKeepTheBodiesAndFeaturesDiscardMeshes) {
    FlatTerrain(33, 16, 0.0);
    V3DWATER* w = Body({10, 10, 200, 10, 200, 200}, 5.0f);
    ASSERT_EQ(V3D_SaveWater(terrain_), 1);
    std::string good = Read("water.dat");
    std::string version1 = good;
    version1[0] = 1;
    for (const std::string& bad :
         {version1, good.substr(0, good.size() - 1), std::string("\0\0\0\0\xff\xff\xff\x7f", 8), good.substr(0, 60)}) {
        Write("water.dat", bad);
        EXPECT_EQ(V3D_LoadWater(terrain_), 0);
        ASSERT_EQ(V3D_GetWaterCount(terrain_), 1);
        EXPECT_EQ(V3D_GetWaterByIndex(terrain_, 0), w);
    }

    // While the refresh flag is set a feature over the body discards its mesh; the loader's switch stops that.
    ASSERT_EQ(V3D_BuildWaterMesh(terrain_, w), 1);
    V3D_AddDispHill(terrain_, nullptr, 0, 100, 100, 20, 10, 40);
    EXPECT_EQ(w->vertices, nullptr);
    ASSERT_EQ(V3D_BuildWaterMesh(terrain_, w), 1);
    V3D_DisableWaterRefresh();
    V3D_AddDispHill(terrain_, nullptr, 0, 100, 100, 20, 10, 40);
    EXPECT_NE(w->vertices, nullptr);
}

TEST_F(WaterTest, MovingABodyBeforeTheHeightfieldUpdatesTheQueries) {
    MakeTerrain();  // no heightfield: mesh discards do nothing
    V3DWATER* w = Body({0, 0, 100, 0, 100, 100, 0, 100}, 5);
    EXPECT_EQ(V3D_FindWaterAt(terrain_, 50, 50), w);
    const double moved[8] = {1000, 1000, 1100, 1000, 1100, 1100, 1000, 1100};
    V3D_SetWaterPolygon(w, terrain_, 4, moved);
    EXPECT_EQ(V3D_FindWaterAt(terrain_, 1050, 1050), w);
    EXPECT_EQ(V3D_FindWaterAt(terrain_, 50, 50), nullptr);
}

TEST_F(WaterTest, WaterQuadsHoldFourPoints) {
    FlatTerrain(17, 16);
    V3DWATER* quad = V3D_NewWaterQuad();
    ASSERT_NE(quad, nullptr);
    const double square[8] = {0, 0, 10, 0, 10, 10, 0, 10};
    V3D_SetWaterPolygon(quad, terrain_, 4, square);
    EXPECT_EQ(V3D_PointInWater(quad, 5, 5), 1);
    EXPECT_EQ(quad->box.maxX, 10);
    V3D_FreeWaterQuad(quad);
}

}  // namespace
