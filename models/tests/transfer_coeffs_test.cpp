// Transfer coefficients: a plane under a box baked against a small sample set (values worked by hand), the blocking
// rules (own triangles, own surface, the 0.1 margin), the material switch, and the file round trip and refusals.
#include <array>
#include <cmath>
#include <cstring>
#include <string>

#include "core/alloc.h"
#include "core/file_layer.h"
#include "models/tests/model_test_support.h"
#include "models/transfer_coeffs.h"
#include "platform/os/temp_dir.h"

namespace {

using mtest::ModelTest;

constexpr double kPi = 3.14159265358979323846;

class TransferTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        model_ = Scene();
    }
    void TearDown() override {
        V3D_ShutdownTransferCoeffs();
        V3D_SetTransferCoeffCount(0);
        for (V3DMATERIAL* m : materials_)
            V3D_FreeMaterial(m);
        ModelTest::TearDown();
    }
    V3DMATERIAL* Material(uint32_t flags) {
        V3DMATERIAL* m = V3D_NewMaterial(nullptr);
        m->flags = flags;
        materials_.push_back(m);
        return m;
    }
    // A 20 x 20 plane at z = 0 (four triangles fanned around a centre vertex, normals up) under a 2 x 2 x 2 box
    // centred at (0, 0, 2).
    V3DMODEL* Scene() {
        V3DMODEL* model = V3D_CreateModel();
        V3DNODE* plane = V3D_CreateNode(1, "plane", 5, 4);
        V3D_SetNodeMesh(plane, 4, Material(V3D_MAT_GLASS | V3D_MAT_ALPHABLEND | V3D_MAT_DOTBUMP), 5);
        const float corners[5][2] = {{0, 0}, {-10, -10}, {10, -10}, {10, 10}, {-10, 10}};
        for (int i = 0; i < 5; ++i)
            plane->vertices[i] = V3DVERTEX{{corners[i][0], corners[i][1], 0}, {0, 0, 1}, 0, 0};
        const uint16_t fan[12] = {0, 1, 2, 0, 2, 3, 0, 3, 4, 0, 4, 1};
        std::memcpy(plane->indices, fan, sizeof fan);
        V3D_AttachNode(nullptr, plane, model);
        const float centre[3] = {0, 0, 2};
        V3D_AttachNode(nullptr, V3D_CreateBoxNode(centre, Material(0), 2, 2, 2), model);
        return model;
    }
    std::vector<V3DMATERIAL*> materials_;
};

struct Samples {
    std::vector<V3DTRANSFERSAMPLE> samples;
    std::vector<std::vector<double>> basis;
    V3DSAMPLESET set{};
    // Each direction with the basis (1, x of the direction).
    explicit Samples(const std::vector<std::array<double, 3>>& directions) {
        basis.reserve(directions.size());
        for (const auto& d : directions) {
            basis.push_back({1.0, d[0]});
            samples.push_back({{d[0], d[1], d[2]}, basis.back().data()});
        }
        set = {int32_t(samples.size()), 2, samples.data()};
    }
};

TEST_F(TransferTest, APlaneUnderABoxIsDarkBeneathItAndOpenAtItsCorners) {
    // Up, tilted towards +x, straight down and level: the last two never count (cosine <= 0).
    Samples s({{0, 0, 1}, {0.6, 0, 0.8}, {0, 0, -1}, {1, 0, 0}});
    V3DNODE* plane = V3D_FindNode("plane", model_);
    V3D_BakeTransferCoeffs(plane, model_, &s.set);
    ASSERT_NE(plane->transferCoeffs, nullptr);
    EXPECT_EQ(g_transferCoeffCount, 2);
    const double scale = 4 * kPi / 4;
    // The centre: both rays enter the box's floor (z = 1, at t = 1 and 1.25): blocked.
    EXPECT_FLOAT_EQ(plane->transferCoeffs[0], 0.0f);
    EXPECT_FLOAT_EQ(plane->transferCoeffs[1], 0.0f);
    // A corner sees the sky: 1 x 1 + 1 x 0.8; second coefficient 0 x 1 + 0.6 x 0.8.
    for (int v = 1; v < 5; ++v) {
        EXPECT_NEAR(plane->transferCoeffs[2 * v], 1.8 * scale, 1e-5) << v;
        EXPECT_NEAR(plane->transferCoeffs[2 * v + 1], 0.48 * scale, 1e-5) << v;
    }
    // The part's slice and its material now take the TEXBLEND path, keeping only the allowed flags.
    EXPECT_EQ(plane->parts[0].transferCoeffs, plane->transferCoeffs);
    EXPECT_EQ(plane->parts[0].material->flags, uint32_t(V3D_MAT_ALPHABLEND | V3D_MAT_TEXBLEND));

    // Facing only downwards: everything 0.
    Samples down({{0, 0, -1}, {0.6, 0, -0.8}});
    V3D_BakeTransferCoeffs(plane, model_, &down.set);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(plane->transferCoeffs[i], 0.0f);
}

TEST_F(TransferTest, OwnTrianglesOwnSurfaceAndNearHitsDoNotBlock) {
    V3DNODE* box = V3D_FindNode("base", model_);
    // A top corner of the box, looking up and out: the faces that share the corner (other vertex records at the
    // same place) are hit at t = 0 only, inside the margin.
    const V3DVERTEX* corner = &box->vertices[4 * 4 + 2];  // top face, (1, 1, 3)
    ASSERT_FLOAT_EQ(corner->position[2], 3.0f);
    V3D_ResetOccluders();
    const V3DOCCLUDER* list = V3D_BuildOccluders(model_, corner);
    const double out[3] = {0.57735, 0.57735, 0.57735};
    EXPECT_EQ(V3D_IsOccluded(corner, out, list), 0);
    // The plane's centre vertex does not list the plane's own triangles (they use it or lie in its surface) but
    // lists the box's twelve less the two of the top face, whose normal it shares.
    V3DNODE* plane = V3D_FindNode("plane", model_);
    V3D_ResetOccluders();
    int count = 0;
    for (const V3DOCCLUDER* o = V3D_BuildOccluders(model_, &plane->vertices[0]); o; o = o->next)
        ++count;
    EXPECT_EQ(count, 10);
    // An occluder 0.05 away does not block; 0.2 away does.
    V3DVERTEX a{{-1, -1, 0.05f}, {0, 0, -1}, 0, 0}, b{{1, -1, 0.05f}, {0, 0, -1}, 0, 0},
        c{{0, 1, 0.05f}, {0, 0, -1}, 0, 0};
    V3DOCCLUDER near{{&a, &b, &c}, nullptr};
    V3DVERTEX origin{{0, 0, 0}, {0, 0, 1}, 0, 0};
    const double up[3] = {0, 0, 1};
    V3D_ResetOccluders();
    EXPECT_EQ(V3D_IsOccluded(&origin, up, &near), 0);
    a.position[2] = b.position[2] = c.position[2] = 0.2f;
    EXPECT_EQ(V3D_IsOccluded(&origin, up, &near), 1);
    // The last blocker is remembered across calls, even without a list.
    EXPECT_EQ(V3D_IsOccluded(&origin, up, nullptr), 1);
    V3D_ResetOccluders();
    EXPECT_EQ(V3D_IsOccluded(&origin, up, nullptr), 0);
}

TEST(TransferRayTest, HitsInsideMissesOutsideAndComparesPoints) {
    V3DVERTEX a{{0, 0, 0}, {0, 0, 1}, 0, 0}, b{{1, 0, 0}, {0, 0, 1}, 0, 0}, c{{0, 1, 0}, {0, 0, 1}, 0, 0};
    const double origin[3] = {0.25, 0.25, 2}, down[3] = {0, 0, -1}, outside[3] = {0.9, 0.9, 2}, level[3] = {1, 0, 0};
    double t = 0, u = 0, v = 0;
    ASSERT_EQ(V3D_RayTriangleFromPoint(&a, &b, &c, origin, down, &t, &u, &v), 1);
    EXPECT_DOUBLE_EQ(t, 2);
    EXPECT_DOUBLE_EQ(u, 0.25);
    EXPECT_EQ(V3D_RayTriangleFromPoint(&a, &b, &c, outside, down, &t, &u, &v), 0);
    EXPECT_EQ(V3D_RayTriangleFromPoint(&a, &b, &c, origin, level, &t, &u, &v), 0);
    const float p[3] = {1, 2, 3}, q[3] = {1.000009f, 2, 3}, r[3] = {1, 2, 3.0001f};
    EXPECT_EQ(V3D_PointsEqual(p, q), 1);
    EXPECT_EQ(V3D_PointsEqual(p, r), 0);
}

TEST_F(TransferTest, TheFileRoundTripsAndRefusesWhatItCannotPlace) {
    Samples s({{0, 0, 1}, {0.6, 0, 0.8}});
    V3DNODE* plane = V3D_FindNode("plane", model_);
    V3D_BakeTransferCoeffs(plane, model_, &s.set);
    os::TempDir tmp("zx_transfer");
    const std::string path = tmp / "scene.tc";
    ASSERT_EQ(V3D_SaveTransferCoeffs(model_, path.c_str()), 1);
    // Count, then per node its name field and 2 floats a vertex: plane 5 vertices, box 24.
    const std::string bytes = tmp.Read("scene.tc");
    ASSERT_EQ(bytes.size(), 4u + 32 + 5 * 8 + 32 + 24 * 8);

    V3DMODEL* other = Scene();
    VF_PushPath((tmp.path() + "/").c_str(), nullptr);
    V3D_SetTransferCoeffCount(2);
    EXPECT_EQ(V3D_LoadTransferCoeffs(other, nullptr, "scene.tc"), 1);
    V3DNODE* loaded = V3D_FindNode("plane", other);
    ASSERT_NE(loaded->transferCoeffs, nullptr);
    EXPECT_EQ(std::memcmp(loaded->transferCoeffs, plane->transferCoeffs, 10 * sizeof(float)), 0);
    EXPECT_EQ(loaded->parts[0].transferCoeffs, loaded->transferCoeffs);
    EXPECT_TRUE(loaded->parts[0].material->flags & V3D_MAT_TEXBLEND);

    // A record naming no node, and counts past the end: 0.
    std::string renamed = bytes;
    renamed[4] = 'X';
    tmp.Write("renamed.tc", renamed);
    EXPECT_EQ(V3D_LoadTransferCoeffs(other, nullptr, "renamed.tc"), 0);
    tmp.Write("cut.tc", bytes.substr(0, bytes.size() - 4));
    EXPECT_EQ(V3D_LoadTransferCoeffs(other, nullptr, "cut.tc"), 0);
    EXPECT_EQ(V3D_LoadTransferCoeffs(other, nullptr, "absent.tc"), 0);
    EXPECT_EQ(V3D_LoadTransferCoeffs(nullptr, nullptr, "scene.tc"), 0);

    // With K = 0 the file holds the count and the names, and loading allocates nothing per vertex.
    V3D_SetTransferCoeffCount(0);
    ASSERT_EQ(V3D_SaveTransferCoeffs(model_, (tmp / "empty.tc").c_str()), 1);
    EXPECT_EQ(tmp.Read("empty.tc").size(), 4u + 2 * 32);
    V3DMODEL* third = Scene();
    EXPECT_EQ(V3D_LoadTransferCoeffs(third, nullptr, "empty.tc"), 1);
    EXPECT_EQ(V3D_FindNode("plane", third)->transferCoeffs, nullptr);

    // Skeletal models are left out by all three operations.
    V3D_AttachNode(nullptr, V3D_CreateNode(0, "bip01", 0, 0), third);
    V3D_SetTransferCoeffCount(2);
    EXPECT_EQ(V3D_LoadTransferCoeffs(third, nullptr, "scene.tc"), 0);
    EXPECT_EQ(V3D_SaveTransferCoeffs(third, (tmp / "skeletal.tc").c_str()), 0);
    V3D_BakeTransferCoeffs(V3D_FindNode("plane", third), third, &s.set);
    EXPECT_EQ(V3D_FindNode("plane", third)->transferCoeffs, nullptr);
    VF_ClearPaths();
    V3D_FreeModel(other);
    V3D_FreeModel(third);
}

}  // namespace
