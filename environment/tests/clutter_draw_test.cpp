// Clutter visibility and drawing on the recording device: which instances a gather takes (squared far range times
// 1.4142), their fades, picks between instances on one ray, and the meshes the render pass draws.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/list.h"
#include "environment/clutter_local.h"
#include "environment/tests/terrain_test_support.h"
#include "environment/v3d_clutter.h"
#include "models/v3d_model.h"
#include "platform/gfx/gfx_types.h"
#include "render/shaders/v3d_collection.h"
#include "render/v3d_camera.h"
#include "render/v3d_device.h"
#include "tools/collection_builder.h"
#include "tools/image_builders.h"

namespace {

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
    // side: units across the view (along y; the camera looks along x).
    V3DCLUTTERINSTANCE* Along(double d, double side = 0) {
        const double at[3] = {camera_->posD[0] + camera_->lookDir[0] * d,
                              camera_->posD[1] + camera_->lookDir[1] * d + side,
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

// The impostor update after a gather: a cube at distance d spans about 800 / d pixels (the 90 degree view of 800
// pixels), so any far one fits a 12 x 12 tile after the rectangle's one-pixel margins.
class ClutterImpostorTest : public ClutterDrawTest {
protected:
    void SetUp() override {
        ClutterDrawTest::SetUp();
        V3D_SetSunDirection(0, 0, 1);
    }
    void Update() {
        V3D_ClutterFrameEnd();  // a gather of one node adds to the visible lists
        V3D_ClutterGatherNode(list_, camera_, nullptr, 0);
        V3D_ClutterUpdateImpostors(camera_);
    }
    V3DIMPOSTORATLAS* Atlas() const { return V3D_ClutterGetAtlas(); }
};

TEST_F(ClutterImpostorTest, FarInstancesGetPicturesAndNearOnesStayMeshes) {
    V3DCLUTTERINSTANCE* near = Along(200);
    V3DCLUTTERINSTANCE* far = Along(9000);
    V3DCLUTTERINSTANCE* farther = Along(20000);
    ASSERT_NE(Atlas(), nullptr);
    EXPECT_EQ(Atlas()->resetFlag, 1);
    // The first update is a full refresh (no sun direction was stored): it draws every picture that fits, the near
    // one's too; the next update takes that one back.
    Update();
    EXPECT_EQ(Atlas()->resetFlag, 0);
    EXPECT_EQ(Atlas()->filled, 3);
    EXPECT_NE(near->impostor.tile, nullptr);
    V3D_ClutterFrameEnd();
    Update();
    EXPECT_EQ(Atlas()->filled, 0);
    EXPECT_EQ(near->impostor.tile, nullptr);
    for (V3DCLUTTERINSTANCE* i : {far, farther}) {
        ASSERT_NE(i->impostor.tile, nullptr);
        EXPECT_EQ(i->impostor.tile->region, 0);
        EXPECT_EQ(i->impostor.failed, 0);
        // The rectangle is 4 x 4 pixels (the cube's fraction of a pixel widened by one each side, then one more);
        // the billboard spans its inner 2 pixels at the instance's distance: 400 pixels across and 300 down for the
        // same 90 degrees give half sizes of d / 400 and d / 300. Its centre is within a pixel of the instance.
        EXPECT_EQ(i->impostor.maxX - i->impostor.minX, 4);
        EXPECT_EQ(i->impostor.maxY - i->impostor.minY, 4);
        EXPECT_NEAR(i->impostor.halfWidth, i->distance / 400, 0.01 * i->distance / 400);
        EXPECT_NEAR(i->impostor.halfHeight, i->distance / 300, 0.01 * i->distance / 300);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(i->impostor.centre[k], (&i->x)[k], i->distance / 300);
    }
    // Both pictures lie on the screen centre: they touch, so each takes its own round.
    int grouped = -1, single = -1;
    V3D_ImpostorGetRenderCounts(&grouped, &single);
    EXPECT_EQ(grouped, 3);  // of the last update that drew
    EXPECT_EQ(single, 0);

    // The render pass: the near one as a mesh, the far ones as billboards with the alpha test above 20.
    V3D_SetZFunc(gfx::CMP_ALWAYS);
    V3D_SetAlphaRef(0);
    V3D_SetAlphaFunc(gfx::CMP_ALWAYS);
    V3D_SetAlphaTest(0);
    V3D_SetCullMode(gfx::CULL_CW);
    V3D_FlushRenderStates();  // the device holds these now: a state the pass leaves alone is not logged again
    uint32_t before[256];
    for (uint32_t k = 0; k < 256; ++k)
        before[k] = V3D_GetRenderState(k);
    gfx::record::ClearLog();
    V3D_ClutterRender(camera_);
    EXPECT_EQ(V3D_ClutterDrawMeshCount(), 1);
    EXPECT_EQ(V3D_ImpostorDrawnCount(), 2);
    const std::vector<std::string> log = gfx::record::LogTexts({"DrawIndexed", "SetRenderState"});
    size_t lastDraw = 0;
    int draws = 0;
    for (size_t k = 0; k < log.size(); ++k)
        if (log[k].rfind("DrawIndexed", 0) == 0)
            lastDraw = k, ++draws;
    EXPECT_EQ(draws, 2);  // one mesh batch, one run of billboards
    // The last value of each state before the billboards' draw (render states 22 cull, 23 z function, 24 alpha
    // reference, 25 alpha function).
    auto stateAtDraw = [&](int state) {
        const std::string prefix = "SetRenderState " + std::to_string(state) + " ";
        std::string value = std::to_string(before[state]);
        for (size_t k = 0; k < lastDraw; ++k)
            if (log[k].rfind(prefix, 0) == 0)
                value = log[k].substr(prefix.size());
        return value;
    };
    EXPECT_EQ(stateAtDraw(gfx::RS_ZFUNC), "4");
    EXPECT_EQ(stateAtDraw(gfx::RS_CULLMODE), "1");
    EXPECT_EQ(stateAtDraw(gfx::RS_ALPHAREF), "20");
    // A device with pixel programs tests in the impostor program: the fixed test is off and passes all.
    EXPECT_EQ(stateAtDraw(gfx::RS_ALPHAFUNC), "8");
    // And the states are given back.
    EXPECT_EQ(V3D_GetAlphaRef(), 0u);
    EXPECT_EQ(V3D_GetAlphaTest(), 0u);
    V3D_ClutterFrameEnd();
}

// The atlas's render texture is made when a picture, a billboard or the inspection first needs it, once.
TEST_F(ClutterImpostorTest, TheAtlasTextureIsMadeWhenFirstNeeded) {
    struct Case {
        const char* name;
        bool picture;  // else the inspection
    };
    const Case cases[] = {{"a picture", true}, {"the inspection", false}};
    for (const Case& c : cases) {
        V3D_ClutterImpostorsInit();  // a new atlas
        ASSERT_NE(Atlas(), nullptr) << c.name;
        EXPECT_EQ(Atlas()->texture, nullptr) << c.name;
        const int before = V3D_GetTextureCount();
        if (c.picture) {
            Along(9000);
            Update();
        } else {
            V3D_ImpostorDrawAtlas(Atlas(), 0, 0);
        }
        V3DTEXTURE* texture = Atlas()->texture;
        ASSERT_NE(texture, nullptr) << c.name;
        EXPECT_EQ(texture->width, 1024) << c.name;
        EXPECT_EQ(texture->height, 512) << c.name;
        const int made = V3D_GetTextureCount();
        if (!c.picture) {
            EXPECT_EQ(made, before + 1) << c.name;  // the picture also makes the white texture it clears with
        }
        EXPECT_EQ(V3D_ImpostorAtlasTexture(Atlas()), texture) << c.name;
        V3D_ImpostorDrawAtlas(Atlas(), 0, 0);
        EXPECT_EQ(V3D_GetTextureCount(), made) << c.name;
        V3D_ClutterFrameEnd();
    }
    EXPECT_EQ(V3D_ImpostorAtlasTexture(nullptr), nullptr);
}

TEST_F(ClutterImpostorTest, PicturesAreKeptUntilTheyComeNearOrTheDeviceIsReset) {
    V3DCLUTTERINSTANCE* a = Along(9000);
    V3DCLUTTERINSTANCE* b = Along(12000);
    Update();
    EXPECT_EQ(Atlas()->filled, 2);
    V3DIMPOSTORTILE* kept = b->impostor.tile;
    Update();  // nothing moved
    EXPECT_EQ(Atlas()->filled, 0);
    EXPECT_EQ(b->impostor.tile, kept);
    // One comes nearer than 7000: its picture goes and it is drawn as a mesh.
    V3D_ClutterInstanceSetPosition(a, camera_->posD[0] + 5000, a->y, a->z);
    Update();
    EXPECT_EQ(a->impostor.tile, nullptr);
    gfx::record::ClearLog();
    V3D_ClutterRender(camera_);
    EXPECT_EQ(V3D_ClutterDrawMeshCount(), 1);
    V3D_ClutterFrameEnd();
    // A device reset drops every picture; the next update draws the far one again.
    V3D_CallResetCallbacks();
    EXPECT_EQ(b->impostor.tile, nullptr);
    EXPECT_EQ(Atlas()->resetFlag, 1);
    Update();
    EXPECT_NE(b->impostor.tile, nullptr);
    EXPECT_EQ(Atlas()->filled, 1);
}

TEST_F(ClutterImpostorTest, PicturesAreDrawnInGroupsThatDoNotTouch) {
    struct Case {
        const char* name;
        int count;
        double spacing;  // units to the side between neighbours at 9000 (about 0.09 pixels per unit)
        int grouped, single;
    };
    const Case cases[] = {
        {"apart: one round", 3, 300, 3, 0},
        {"all on one spot: five rounds of one, then one by one", 7, 0, 5, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int k = 0; k < c.count; ++k)
            Along(9000 + k, (k - c.count / 2) * c.spacing);
        Update();
        int grouped = -1, single = -1;
        V3D_ImpostorGetRenderCounts(&grouped, &single);
        EXPECT_EQ(grouped, c.grouped);
        EXPECT_EQ(single, c.single);
        EXPECT_EQ(Atlas()->filled, c.count);
        V3D_ClutterFrameEnd();
        for (V3DLISTNODE* n = list_->head; n; n = n->next)
            V3D_ClutterReleaseInstance(static_cast<V3DCLUTTERINSTANCE*>(n->data));
        V3D_ListClear(list_);
    }
}

TEST_F(ClutterImpostorTest, FarInstancesOfOneMeshShareOnePicture) {
    V3D_ImpostorSetShareDistance(8000);
    std::vector<V3DCLUTTERINSTANCE*> far;
    for (double d : {9000.0, 9500.0, 10000.0})
        far.push_back(Along(d));
    Update();
    V3DIMPOSTORTILE* tile = far[0]->impostor.tile;
    ASSERT_NE(tile, nullptr);
    for (V3DCLUTTERINSTANCE* i : far)
        EXPECT_EQ(i->impostor.tile, tile);
    EXPECT_EQ(V3D_ImpostorTileRefCount(tile), 3);  // two sharers and the one drawn
    EXPECT_EQ(V3D_ClutterSharedImpostorCount(), 2);
    EXPECT_EQ(Atlas()->filled, 1);
    // The instances go one by one; the last takes the tile back to its region.
    for (V3DCLUTTERINSTANCE* i : far)
        V3D_ClutterReleaseInstance(i);
    V3D_ListClear(list_);
    EXPECT_EQ(V3D_ImpostorTileRefCount(tile), 0);
}

// The list form of sharing: per mesh the nearest far instance is drawn alone and the others beyond the impostor
// distance point at its tile; those leave the list, the near one and one of another type stay.
TEST_F(ClutterImpostorTest, SharingOverAListLeavesOnlyWhatDoesNotShare) {
    V3DCLUTTERINSTANCE* near = Along(3000);
    std::vector<V3DCLUTTERINSTANCE*> far;
    for (double d : {10000.0, 9000.0, 9500.0})
        far.push_back(Along(d));
    V3DCLUTTERTYPE other{};  // a type without collection: never shares
    V3D_ClutterFrameEnd();
    V3D_ClutterGatherNode(list_, camera_, nullptr, 0);  // distances
    V3DLIST* candidates = V3D_ListCreate();
    for (V3DLISTNODE* n = list_->head; n; n = n->next)
        V3D_ListAddTail(candidates, nullptr, 0, n->data);
    V3DCLUTTERINSTANCE stranger{};
    stranger.type = &other;
    stranger.distance = 9000;
    V3D_ListAddTail(candidates, nullptr, 0, &stranger);
    V3D_ImpostorNewFrame(Atlas());
    V3D_ClutterShareImpostors(camera_, type_, candidates);

    V3DIMPOSTORTILE* tile = far[1]->impostor.tile;  // the nearest of the far ones was drawn
    ASSERT_NE(tile, nullptr);
    for (V3DCLUTTERINSTANCE* i : far)
        EXPECT_EQ(i->impostor.tile, tile);
    EXPECT_EQ(V3D_ImpostorTileRefCount(tile), 3);
    EXPECT_EQ(Atlas()->filled, 1);
    EXPECT_EQ(Atlas()->sharedCount, 2);
    EXPECT_EQ(near->impostor.tile, nullptr);
    std::vector<void*> left;
    for (V3DLISTNODE* n = candidates->head; n; n = n->next)
        left.push_back(n->data);
    EXPECT_EQ(left, (std::vector<void*>{near, &stranger}));
    V3D_ListDestroy(candidates);
    V3D_ClutterFrameEnd();
}

// The services beside the pictures: the flat-normal texture, the far depth row, the pixel-program test, a new frame
// and the atlas drawn whole for a look.
TEST_F(ClutterImpostorTest, ServicesForTheMeshRenderers) {
    V3DTEXTURE* flat = V3D_CreateFlatNormalTexture();
    ASSERT_NE(flat, nullptr);
    EXPECT_EQ(flat->width, 4);
    EXPECT_EQ(flat->height, 4);
    void* bits = nullptr;
    int pitch = 0;
    ASSERT_EQ(V3D_LockTexture(flat, 0, 0, &bits, &pitch, nullptr), 1);
    const auto* texel = static_cast<const uint8_t*>(bits) + 3 * pitch + 3 * 4;  // B, G, R, X of the last texel
    EXPECT_EQ(texel[0], 255);
    EXPECT_EQ(texel[1], 127);
    EXPECT_EQ(texel[2], 127);
    V3D_UnlockTexture(flat, 0, 0);
    EXPECT_NE(V3D_CreateFlatNormalTexture(), nullptr);  // made again; the first one is released

    V3DVSHADER* program = V3D_CreateVertexShader("vs_clutter_impostor", 0xFFFE0101u);
    ASSERT_NE(program, nullptr);
    V3D_SetVertexShader(program);
    V3D_ApplyVertexShader();
    gfx::record::ClearLog();
    V3D_SetFarDepthConstant(camera_);
    V3D_ApplyVertexShader();  // the constants go to the device with the program's next use
    bool depthRow = false;
    for (const gfx::record::Call& call : gfx::record::GetLog()) {
        unsigned first = 0, count = 0;
        if (std::sscanf(call.text.c_str(), "SetVertexShaderConstantF %u %u", &first, &count) != 2 || first > 11 ||
            first + count <= 11 || call.data.size() < size_t(count) * 16)
            continue;
        float row[4];
        std::memcpy(row, call.data.data() + 16 * (11 - first), sizeof row);
        depthRow = row[0] == 0 && row[1] == 0 && row[3] == 0 && std::fabs(row[2] + 1 / camera_->farDist) < 1e-12f;
    }
    V3D_SetVertexShader(nullptr);
    V3D_ApplyVertexShader();
    V3D_DestroyVertexShader(program);
    EXPECT_TRUE(depthRow) << "register 11 holds (0, 0, -1 / far, 0)";
    EXPECT_EQ(V3D_HasPixelShaders(), 1);  // the recording adapter has pixel programs 2.0

    const int frame = Atlas()->frame;
    Atlas()->filled = 5;
    V3D_ImpostorNewFrame(Atlas());
    EXPECT_EQ(Atlas()->frame, frame + 1);
    EXPECT_EQ(Atlas()->filled, 0);
    V3D_ImpostorSetRenderCounts(4, 2);
    int grouped = 0, single = 0;
    V3D_ImpostorGetRenderCounts(&grouped, &single);
    EXPECT_EQ(grouped, 4);
    EXPECT_EQ(single, 2);

    gfx::record::ClearLog();
    V3D_ImpostorDrawAtlas(Atlas(), 10, 20);
    int draws = 0;
    for (const gfx::record::Call& call : gfx::record::GetLog())
        draws += call.text.rfind("Draw", 0) == 0;
    EXPECT_GE(draws, 1);
}

}  // namespace
