// Clutter visibility and drawing on the recording device: which instances a gather takes (squared far range times
// 1.4142), their fades, picks between instances on one ray, and the meshes the render pass draws.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/list.h"
#include "environment/tests/terrain_test_support.h"
#include "environment/v3d_clutter.h"
#include "render/shaders/v3d_collection.h"
#include "render/v3d_camera.h"
#include "tools/collection_builder.h"
#include "tools/image_builders.h"

namespace {

std::string Bytes(const std::vector<uint8_t>& v) {
    return std::string(v.begin(), v.end());
}

// A type of one mesh whose box is the cube [-1, 1]^3 about the instance's position, with centre height 0 and radius
// 2, and a camera at (1000, 1000, 50) looking level.
class ClutterDrawTest : public TerrainTest {
protected:
    void SetUp() override {
        TerrainTest::SetUp();
        V3D_CollectionSystemInit();
        collbuilder::Collection cube;
        collbuilder::Mesh m = collbuilder::Quad(2, 0, "cube");
        for (int k = 0; k < 3; ++k) {
            m.boundsMin[k] = -1;
            m.boundsMax[k] = 1;
        }
        cube.meshes = {m};
        Write("cube.col", Bytes(collbuilder::Build(cube)));
        Write("grass.tga", Bytes(tools::MakeTga(2, 24, 2, 2, false, std::vector<uint8_t>(12, 0x40))));
        V3D_ClutterInit();
        type_ = V3D_ClutterLoadType("cube.col", nullptr, nullptr);
        ASSERT_NE(type_, nullptr);
        type_->params[0][1] = 0;
        type_->params[0][2] = 2;
        camera_ = MakeCamera(800, 600, 900, 1000, 1000, 50, 0, 0);
        list_ = V3D_ListCreate();
    }
    void TearDown() override {
        for (V3DLISTNODE* n = list_->head; n; n = n->next)
            V3D_ClutterReleaseInstance(static_cast<V3DCLUTTERINSTANCE*>(n->data));
        V3D_ListDestroy(list_);
        V3D_DestroyCamera(camera_);
        V3D_ClutterShutdown();
        V3D_CollectionSystemShutdown();
        TerrainTest::TearDown();
    }
    // An instance at distance d along the view through the screen centre.
    V3DCLUTTERINSTANCE* Along(double d) {
        const double at[3] = {camera_->posD[0] + camera_->lookDir[0] * d, camera_->posD[1] + camera_->lookDir[1] * d,
                              camera_->posD[2] + camera_->lookDir[2] * d};
        V3DCLUTTERINSTANCE* instance = V3D_ClutterCreateInstance(type_, 0, at, 0, 0, 0);
        V3D_ListAddTail(list_, nullptr, 0, instance);
        return instance;
    }
    std::vector<V3DCLUTTERINSTANCE*> Visible() const {
        std::vector<V3DCLUTTERINSTANCE*> out;
        for (V3DCLUTTERINSTANCE* i = V3D_ClutterGetDraw(0) ? V3D_ClutterGetDraw(0)->visible : nullptr; i; i = i->next)
            out.push_back(i);
        return out;
    }
    V3DCLUTTERTYPE* type_ = nullptr;
    V3DCAMERA* camera_ = nullptr;
    V3DLIST* list_ = nullptr;
};

TEST_F(ClutterDrawTest, GatherTakesInstancesWithinTheWidenedFarRange) {
    struct Case {
        const char* name;
        float nearRange, farRange;
        double d;
        bool gathered;
        float fade;
    };
    const Case cases[] = {
        // With the usual ranges the distance is far below the squared near range: fully opaque.
        {"usual ranges", 4267.2f, 30480, 20000, true, 1},
        {"inside the far range", 0, 1000, 900, true, 1 - 900 / 1e6f},
        {"past the far range, within 1.19 of it", 0, 1000, 1180, true, 1 - 1180 / 1e6f},
        {"past 1.19 of the far range", 0, 1000, 1200, false, 0},
        {"fade as the squares give it", 0, 30, 27, true, 1 - 27 / 900.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        V3D_ClutterSetNearRange(c.nearRange);
        V3D_ClutterSetFarRange(c.farRange);
        V3DCLUTTERINSTANCE* instance = Along(c.d);
        V3D_ClutterGatherNode(list_, camera_, nullptr, 0);
        const std::vector<V3DCLUTTERINSTANCE*> visible = Visible();
        ASSERT_EQ(visible.size(), c.gathered ? 1u : 0u);
        if (c.gathered) {
            EXPECT_NEAR(instance->distance, c.d, c.d * 1e-3);
            EXPECT_NEAR(instance->fade, c.fade, 2e-3);
        }
        V3D_ClutterReleaseInstance(instance);
        V3D_ListClear(list_);
        V3D_ClutterFrameEnd();
    }
}

TEST_F(ClutterDrawTest, APickKeepsTheNearestFirstHit) {
    struct Case {
        const char* name;
        std::vector<double> distances;  // in list order
        int picked;                     // index, -1 for none
    };
    const Case cases[] = {
        {"nearer wins", {800, 500}, 1},
        {"equal distance keeps the first", {600, 600}, 0},
        {"beyond the pick's reach", {2500}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<V3DCLUTTERINSTANCE*> made;
        for (double d : c.distances)
            made.push_back(Along(d));
        V3D_ClutterPickBegin(400, 300, 2000);
        V3D_ClutterGatherNode(list_, camera_, camera_, 0);
        const V3DCLUTTERPICK* pick = V3D_ClutterPickResult();
        if (c.picked < 0) {
            EXPECT_EQ(pick, nullptr);
        } else {
            ASSERT_NE(pick, nullptr);
            EXPECT_EQ(pick->instance, made[size_t(c.picked)]);
            // The cube's near face: one unit before the instance along the view.
            EXPECT_NEAR(pick->distance, c.distances[size_t(c.picked)] - 1, 0.05);
            EXPECT_NEAR(pick->hit[0], made[size_t(c.picked)]->x - camera_->lookDir[0], 0.05);
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(pick->normal[k], -camera_->lookDir[k], 3e-3);  // the ray runs through the pixel's middle
        }
        for (V3DCLUTTERINSTANCE* i : made)
            V3D_ClutterReleaseInstance(i);
        V3D_ListClear(list_);
        V3D_ClutterFrameEnd();
    }
}

TEST_F(ClutterDrawTest, RayTestHitsTheMeshFromAnyOrigin) {
    // The cube's quad lies at z 0 of the mesh: a ray straight down onto it from 100 above.
    const double at[3] = {5000, 5000, 20};
    V3DCLUTTERINSTANCE* instance = V3D_ClutterCreateInstance(type_, 0, at, 0, 0, 0);
    const double origin[3] = {5001, 5001, 120}, target[3] = {5001, 5001, 0};
    double x = 0, y = 0, z = 0;
    float t = 0, normal[3];
    ASSERT_EQ(V3D_ClutterRayTest(target, instance, origin, 500, &x, &y, &z, &t, normal), 1);
    EXPECT_NEAR(z, 20, 1e-3);
    EXPECT_NEAR(x, 5001, 1e-3);
    EXPECT_NEAR(t, 100, 1e-3);
    // Too short to reach it, and a ray past it.
    EXPECT_EQ(V3D_ClutterRayTest(target, instance, origin, 50, &x, &y, &z, &t, normal), 0);
    const double aside[3] = {5100, 5100, 0};
    EXPECT_EQ(V3D_ClutterRayTest(aside, instance, origin, 500, &x, &y, &z, &t, normal), 0);
    V3D_ClutterReleaseInstance(instance);
}

// With impostors off every visible instance is drawn as its mesh, in one batch for the type.
TEST_F(ClutterDrawTest, RenderDrawsEveryVisibleInstanceAsAMesh) {
    for (double d : {200.0, 9000.0, 20000.0})
        Along(d);
    V3D_ClutterSetImpostors(0);
    V3D_ClutterGatherNode(list_, camera_, nullptr, 0);
    ASSERT_EQ(Visible().size(), 3u);
    gfx::record::Reset();
    const uint32_t cull = V3D_GetCullMode();
    V3D_ClutterRender(camera_);
    EXPECT_EQ(V3D_ClutterDrawnCount(), 3);
    int draws = 0;
    for (const gfx::record::Call& call : gfx::record::GetLog())
        draws += call.text.rfind("DrawIndexed", 0) == 0;
    EXPECT_EQ(draws, 1);
    EXPECT_EQ(V3D_GetCullMode(), cull);  // the states of the pass are given back
    V3D_ClutterFrameEnd();
    EXPECT_TRUE(Visible().empty());
}

}  // namespace
