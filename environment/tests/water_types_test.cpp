// "water.def" as a table of blocks and keywords, and the capture of a water-flagged mesh as a placed surface of the
// frame's water list.
#include <cstring>
#include <string>

#include "core/list.h"
#include "environment/tests/terrain_test_support.h"
#include "environment/v3d_water_draw.h"
#include "models/v3d_model.h"
#include "render/material.h"
#include "scene/scene_owners.h"
#include "scene/v3d_frame.h"
#include "scene/v3d_scene.h"

namespace {

int Red(const V3DWATER* w) {
    return w->colour[2];
}
int Green(const V3DWATER* w) {
    return w->colour[1];
}
int Blue(const V3DWATER* w) {
    return w->colour[0];
}

TEST(WaterTypes, DefaultsWithoutAFile) {
    V3D_LoadWaterTypesFromText(nullptr, 0);
    EXPECT_EQ(V3D_WaterTypesLoaded(), 1);
    for (int t = 0; t < V3D_WATER_TYPES; ++t) {
        const V3DWATER* w = V3D_GetWaterType(t);
        EXPECT_EQ(w->flags, 2u);
        EXPECT_FLOAT_EQ(w->textureScale, 0.3f);
        EXPECT_FLOAT_EQ(w->depthRange, 100.0f);
        EXPECT_EQ(Red(w), 70);
        EXPECT_EQ(Green(w), 70);
        EXPECT_EQ(Blue(w), 255);
        EXPECT_EQ(w->alpha, 0.0f);
        EXPECT_EQ(w->secondColour[0], 255);
        EXPECT_FLOAT_EQ(w->secondValue, 128.0f);
        EXPECT_FLOAT_EQ(w->shading1, 0.0204f);
        EXPECT_FLOAT_EQ(w->shading2, 5.0f);
        EXPECT_FLOAT_EQ(w->pair[0], 10.0f);
        EXPECT_EQ(w->pair[1], 0.0f);
        EXPECT_FLOAT_EQ(w->shading3, 0.1f);
    }
    EXPECT_EQ(V3D_GetWaterType(8), nullptr);
    EXPECT_EQ(V3D_GetWaterType(-1), nullptr);
}

// One line in the first block of a file, and what type 0 holds afterwards.
struct LineCase {
    const char* name;
    const char* line;
    uint32_t flags;
    int red, green, blue;
    float scale, velocity, power, fresnel1;
};
class WaterDefLine : public ::testing::TestWithParam<LineCase> {};
TEST_P(WaterDefLine, KeywordSetsItsField) {
    const LineCase& c = GetParam();
    const std::string text = std::string("{\n") + c.line + "\n}\n";
    V3D_LoadWaterTypesFromText(text.data(), text.size());
    const V3DWATER* w = V3D_GetWaterType(0);
    EXPECT_EQ(w->flags, c.flags);
    EXPECT_EQ(Red(w), c.red);
    EXPECT_EQ(Green(w), c.green);
    EXPECT_EQ(Blue(w), c.blue);
    EXPECT_FLOAT_EQ(w->textureScale, c.scale);
    EXPECT_FLOAT_EQ(w->pair[0], c.velocity);
    EXPECT_FLOAT_EQ(w->secondValue, c.power);
    EXPECT_FLOAT_EQ(w->shading1, c.fresnel1);
}
INSTANTIATE_TEST_SUITE_P(
    Water, WaterDefLine,
    ::testing::Values(LineCase{"Reflect", "reflect", 3, 70, 70, 255, 0.3f, 10, 128, 0.0204f},
                      // Only the first word of the order counts.
                      LineCase{"ReflectBeforeCube", "cube1 reflect", 3, 70, 70, 255, 0.3f, 10, 128, 0.0204f},
                      LineCase{"Cube3", "  cube3", 0x42, 70, 70, 255, 0.3f, 10, 128, 0.0204f},
                      LineCase{"SwampBeforeLava", "lava swamp", 0x4000002, 70, 70, 255, 0.3f, 10, 128, 0.0204f},
                      LineCase{"Sludge", "sludge", 0x2000002, 70, 70, 255, 0.3f, 10, 128, 0.0204f},
                      LineCase{"Scale", "scale=0.75", 2, 70, 70, 255, 0.75f, 10, 128, 0.0204f},
                      LineCase{"ScaleNotANumber", "scale=deep", 2, 70, 70, 255, 0.0f, 10, 128, 0.0204f},
                      LineCase{"Velocity", "velocity=4.5", 2, 70, 70, 255, 0.3f, 4.5f, 128, 0.0204f},
                      LineCase{"ColourTwoNumbers", "color=10,20", 2, 10, 20, 255, 0.3f, 10, 128, 0.0204f},
                      LineCase{"ColourLowBytes", "color=256,300,-1\r", 2, 0, 44, 255, 0.3f, 10, 128, 0.0204f},
                      LineCase{"Specular", "specular=1,2,3,64", 2, 70, 70, 255, 0.3f, 10, 64, 0.0204f},
                      LineCase{"FresnelOne", "fresnel=0.5", 2, 70, 70, 255, 0.3f, 10, 128, 0.5f}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WaterTypes, BlocksFillTypesInOrderUpToEight) {
    std::string text = "// types\nscale=9\n{\nscale=1\n}\n}\n{\nscale=3\n}\n";
    for (int t = 3; t < 9; ++t)
        text += "{\nscale=" + std::to_string(t + 1) + "\n}\n";
    text += "-eof-\n{\nscale=99\n}\n";
    V3D_LoadWaterTypesFromText(text.data(), text.size());
    // Outside a block nothing counts; a stray "}" moves on to the next type; the ninth block is never read.
    const float expected[8] = {1, 0.3f, 3, 4, 5, 6, 7, 8};
    for (int t = 0; t < 8; ++t)
        EXPECT_FLOAT_EQ(V3D_GetWaterType(t)->textureScale, expected[t]) << t;
    // Three blocks change types 0-2 only.
    const std::string three = "{\ncolor=1,1,1\n}\n{\ncolor=2,2,2\n}\n{\ncolor=3,3,3\n}\n";
    V3D_LoadWaterTypesFromText(three.data(), three.size());
    EXPECT_EQ(Red(V3D_GetWaterType(2)), 3);
    EXPECT_EQ(Red(V3D_GetWaterType(3)), 70);
}

std::vector<void*> g_freed;

class WaterCaptureTest : public TerrainTest {
protected:
    void SetUp() override {
        TerrainTest::SetUp();
        saved_ = V3D_SceneOwners();
        V3D_SceneOwners().freeFrameWater = [](void* r) {
            g_freed.push_back(r);
            V3D_FreeWaterCapture(r);
        };
        g_freed.clear();
        const std::string def = "{\n}\n{\n}\n{\n}\n{\n}\n{\n}\n{\ncolor=1,2,3\nreflect\n}\n";
        V3D_LoadWaterTypesFromText(def.data(), def.size());
    }
    void TearDown() override {
        V3D_SceneOwners() = saved_;
        TerrainTest::TearDown();
    }
    V3DSCENEOWNERS saved_;
};

TEST_F(WaterCaptureTest, AFlaggedMeshBecomesOnePlacedSurfaceWithAnAbsoluteHeight) {
    V3DVERTEX vertices[3] = {{{1, 2, 3}, {0, 0, 1}, 0, 0}, {{5, 2, 3}, {0, 0, 1}, 1, 0}, {{1, 6, 3}, {0, 0, 1}, 0, 1}};
    V3DMATERIAL material{};
    material.selfIllum[0] = 1.0f;  // (1, 0, 1): type 5
    material.selfIllum[2] = 1.0f;
    V3DMESHPART part{};
    part.material = &material;
    part.vertexCount = 3;
    part.triangleCount = 1;
    part.vertices = vertices;
    V3DNODE node{};
    node.worldMatrix = V3D_IdentityMatrix;
    node.worldMatrix.m[11] = 10.0f;  // the node 10 units up from the camera's origin
    // Outside a frame render the switch is off: nothing is captured.
    V3D_CaptureWaterSurface(&node, &part, nullptr, nullptr);
    EXPECT_TRUE(g_freed.empty());
    // In a frame (the scene's list is private: the capture is seen through the owners' entries).
    static V3DWATERCAPTURE* seen = nullptr;
    static V3DWATERCAPTURE copy;
    V3DSCENEOWNERS& o = V3D_SceneOwners();
    o.collectVisibleWater = [](V3DTERRAIN*, V3DCAMERA*) -> V3DLIST* { return nullptr; };
    o.waterBodyInfo = [](void* body, uint32_t* flags, float* height) {
        *flags = static_cast<V3DWATER*>(body)->flags;
        *height = static_cast<V3DWATER*>(body)->height;
    };
    o.drawWater = [](V3DSCENE*, V3DCAMERA*, int, int reflective, int, V3DLIST* list, float) {
        ASSERT_EQ(list->count, 1);
        EXPECT_EQ(list->head->value, 1);
        EXPECT_EQ(reflective, 0);  // reflecting, but the device has no screen target B for the reflection
        seen = static_cast<V3DWATERCAPTURE*>(list->head->data);
        copy = *seen;
    };
    o.readSky = nullptr;
    V3DSCENE* scene = V3D_CreateScene();
    ASSERT_NE(scene, nullptr);
    V3D_SetSceneWaterMode(1, scene);
    V3DCAMERA* camera = MakeCamera(320, 240, 900, 100, 200, 50, 0, 0);
    scene->outsideVisible = 1;
    // The main pass would draw the mesh; here its draw routine runs between the frame's start and its water.
    o.queueObjectEffects = nullptr;
    o.drawTerrain = [](V3DSKY*, V3DTERRAIN*, V3DCAMERA*, float) {};
    static V3DNODE* nodeP;
    static V3DMESHPART* partP;
    nodeP = &node;
    partP = &part;
    o.updateGroundCoverViewer = [](const double*, float, void*, V3DCAMERA*) {
        V3D_CaptureWaterSurface(nodeP, partP, nullptr, nullptr);
    };
    V3D_SetSceneScrub(scene, &node);  // any record: the ground-cover step then runs during the frame
    V3D_SetSceneSwitches(scene, V3D_GetSceneSwitches(scene) | 0x40);
    V3D_RenderScene(scene, camera, 0.016f);
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(copy.body.pointCount, -1);
    EXPECT_EQ(reinterpret_cast<float*>(copy.body.points), seen->matrix);
    EXPECT_EQ(copy.body.flags, 3u);
    EXPECT_EQ(Red(&copy.body), 1);
    EXPECT_EQ(copy.part, &part);
    EXPECT_FLOAT_EQ(copy.body.height, 3.0f + 10.0f + 50.0f);  // the point's z, the node's lift, the camera's height
    // Returned to the pool after the water pass.
    ASSERT_EQ(g_freed.size(), 1u);
    EXPECT_EQ(g_freed[0], seen);
    V3D_SetSceneScrub(scene, nullptr);
    V3D_DestroyScene(scene);
    V3D_DestroyCamera(camera);
}

}  // namespace
