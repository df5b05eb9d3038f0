// The terrain render on the recording device: the stitching lists (sizes, winding, watertight cover), the index choice
// with its cut-outs and cache, the passes' programs by caps, their registers and the pass order.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/list.h"
#include "environment/tests/terrain_test_support.h"
#include "environment/v3d_patch_lod.h"
#include "environment/v3d_patch_tessellation.h"
#include "environment/v3d_terrain_env.h"
#include "environment/v3d_terrain_render.h"
#include "models/model_queries.h"
#include "render/shaders/v3d_shader.h"
#include "render/v3d_camera.h"
#include "render/v3d_light.h"
#include "scene/visibility/v3d_view.h"

namespace {

// Twice the signed area of a triangle of patch vertices (x = column, y = row).
int TwiceArea(int a, int b, int c) {
    const int ax = a % 17, ay = a / 17, bx = b % 17, by = b / 17, cx = c % 17, cy = c / 17;
    return (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
}

TEST(PatchStrips, EveryDifferenceCoversThePatchOnceCounterClockwise) {
    const int stripSizes[6] = {30, 22, 18, 16, 15, 15};
    for (int edge = 0; edge < 4; ++edge)
        for (int d = 0; d <= 6; ++d) {
            SCOPED_TRACE(edge * 10 + d);
            int differences[4] = {0, 0, 0, 0};
            differences[edge] = d;
            uint16_t indices[V3D_PATCH_MAX_INDICES];
            const int count = V3D_WritePatchTriangles(indices, differences);
            ASSERT_EQ(count, (392 + 3 * 30 + stripSizes[std::min(d, 5)]) * 3);
            int area = 0;
            for (int t = 0; t < count; t += 3) {
                const int a = TwiceArea(indices[t], indices[t + 1], indices[t + 2]);
                ASSERT_GT(a, 0) << t;
                area += a;
            }
            EXPECT_EQ(area, 2 * 16 * 16);
            // The coarse edge uses only every 2^d-th vertex (at most every 16th).
            const int step = 1 << std::min(d, 4);
            auto along = [&](int v) {
                const int x = v % 17, y = v / 17;
                const int positions[4] = {y == 0 ? x : -1, x == 16 ? y : -1, y == 16 ? x : -1, x == 0 ? y : -1};
                return positions[edge];
            };
            for (int t = 0; t < count; ++t) {
                const int k = along(indices[t]);
                if (k >= 0) {
                    ASSERT_EQ(k % step, 0) << indices[t];
                }
            }
        }
    // The given start of the -y strip at difference 0.
    uint16_t indices[V3D_PATCH_MAX_INDICES];
    const int zero[4] = {0, 0, 0, 0};
    V3D_WritePatchTriangles(indices, zero);
    const uint16_t start[15] = {18, 0, 1, 18, 1, 2, 18, 2, 19, 19, 2, 20, 20, 2, 3};
    EXPECT_EQ(std::memcmp(indices + 392 * 3, start, sizeof start), 0);
}

class TerrainRenderTest : public TerrainTest {
protected:
    void SetUp() override {
        TerrainTest::SetUp();
        MakeWorld();
    }
    // A flat 257 x 257 terrain of 64-unit cells seen from above at 45 degrees, programs on.
    void MakeWorld() {
        FlatTerrain(257, 64);
        camera_ = MakeCamera(200, 200, 900, 8000, 8000, 3000, 0, -450);
        terrain_->vertexShaders = terrain_->pixelShaders = 1;
    }
    void TearDown() override {
        V3D_SetShadowCasterPass(0);
        V3D_SetDepthPass(0);
        V3D_SetTerrainRain(nullptr, 0.0f);
        V3D_DestroyTerrainIndexBuffers();
        V3D_DestroyCamera(camera_);
        TerrainTest::TearDown();
    }
    static std::vector<std::string> Created() {
        std::vector<std::string> names;
        for (const std::string& text : gfx::record::LogTexts({"CreateVertexShader", "CreatePixelShader"}))
            names.push_back(text.substr(text.find(' ') + 1, text.find(' ', text.find(' ') + 1) - text.find(' ') - 1));
        return names;
    }
    static int Draws() { return int(gfx::record::LogTexts({"DrawIndexedPrimitive"}).size()); }
    static std::vector<float> Registers(bool pixel, int first, int count) {
        return RecordedRegisters(pixel, first, count);
    }
    V3DCAMERA* camera_ = nullptr;
};

TEST_F(TerrainRenderTest, IndexChoiceSharedVariantsWrittenListsAndCutouts) {
    V3DPATCHNODE* node = terrain_->patchTree;
    V3D_PreparePatch(node, 0, terrain_);
    ASSERT_NE(node->patch, nullptr);
    uint16_t scratch[V3D_PATCH_MAX_INDICES];
    // +y, -y, -x, +x; differences 0 and 1 pick the shared variant (-x) + 2 (+y) + 4 (+x) + 8 (-y).
    struct Case {
        int differences[4];
        int variant;
    };
    const Case shared[] = {{{0, 0, 0, 0}, 0}, {{0, 0, 1, 0}, 1}, {{1, 0, 0, 0}, 2}, {{0, 0, 0, 1}, 4},
                           {{0, 1, 0, 0}, 8}, {{1, 1, 1, 1}, 15}, {{1, 0, 1, 0}, 3}};
    for (const Case& c : shared) {
        SCOPED_TRACE(c.variant);
        const V3DPATCHINDICES choice = V3D_ChoosePatchIndices(node, c.differences, scratch);
        EXPECT_FALSE(choice.dynamic);
        EXPECT_EQ(choice.firstIndex, V3D_PatchVariants[c.variant].firstIndex);
        EXPECT_EQ(choice.triangleCount, V3D_PatchVariants[c.variant].triangleCount);
    }
    // A neighbour two levels coarser across +y: a written list of 392 + 30 + 30 + 30 + 18 triangles; 6 acts as 5.
    const int two[4] = {2, 0, 0, 0};
    V3DPATCHINDICES choice = V3D_ChoosePatchIndices(node, two, scratch);
    EXPECT_TRUE(choice.dynamic);
    EXPECT_EQ(choice.triangleCount, 392 + 30 + 30 + 30 + 18);
    const int five[4] = {0, 5, 0, 0}, six[4] = {0, 6, 0, 0};
    std::vector<uint16_t> listFive(scratch, scratch + V3D_ChoosePatchIndices(node, five, scratch).triangleCount * 3);
    choice = V3D_ChoosePatchIndices(node, six, scratch);
    EXPECT_EQ(std::vector<uint16_t>(scratch, scratch + choice.triangleCount * 3), listFive);

    // Cut-outs: a box over the whole patch removes everything; one around a single vertex removes nothing.
    auto box = [](double x0, double y0, double x1, double y1, std::vector<V3DCUTOUTPLANE>* planes) {
        *planes = {{-1, 0, 0, -x0}, {1, 0, 0, x1}, {0, -1, 0, -y0}, {0, 1, 0, y1}, {0, 0, -1, 1000}, {0, 0, 1, 1000}};
        return V3DCUTOUT{x0, y0, x1, y1, 6, planes->data()};
    };
    std::vector<V3DCUTOUTPLANE> wholePlanes, onePlanes;
    const double side = 16.0 * node->step;
    V3DCUTOUT whole = box(node->x0 - 1.0, node->y0 - 1.0, node->x0 + side + 1, node->y0 + side + 1, &wholePlanes);
    const double vx = node->x0 + 4.0 * node->step, vy = node->y0 + 6.0 * node->step;
    V3DCUTOUT one = box(vx - 1.0, vy - 1.0, vx + 1.0, vy + 1.0, &onePlanes);
    V3DPATCHCUTOUTS block{};
    block.key = -1;
    block.volumes[0] = &whole;
    node->patch->cutouts = &block;
    const int none[4] = {0, 0, 0, 0};
    EXPECT_EQ(V3D_ChoosePatchIndices(node, none, scratch).triangleCount, 0);
    block.key = -1;
    block.volumes[0] = &one;
    EXPECT_EQ(V3D_ChoosePatchIndices(node, none, scratch).triangleCount, 392 + 4 * 30);
    // Cached under its key: the list is not rebuilt while the differences stay.
    block.triangleCount = 7;
    EXPECT_EQ(V3D_ChoosePatchIndices(node, none, scratch).triangleCount, 7);
    EXPECT_EQ(V3D_ChoosePatchIndices(node, two, scratch).triangleCount, 392 + 3 * 30 + 18);
    EXPECT_EQ(block.key, 2 << 24);
    // Two written lists in a frame: each draw starts where its indices went in the dynamic buffer.
    block.key = -1;
    gfx::record::ClearLog();
    V3D_DrawTerrainPatch(terrain_, node);
    V3D_DrawTerrainPatch(terrain_, node);
    std::vector<int> starts;
    for (const std::string& text : gfx::record::LogTexts({"DrawIndexedPrimitive"})) {
        unsigned type = 0, min = 0, num = 0, start = 0, count = 0;
        int base = 0;
        ASSERT_EQ(std::sscanf(text.c_str(), "DrawIndexedPrimitive %u %d %u %u %u %u", &type, &base, &min, &num, &start,
                              &count),
                  6);
        starts.push_back(int(start));
        EXPECT_EQ(int(count), 392 + 4 * 30);
    }
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[1] - starts[0], (392 + 4 * 30) * 3);
    node->patch->cutouts = nullptr;
}

TEST_F(TerrainRenderTest, PassesProgramsAndRegisters) {
    // The terrain's fog colour is the device's while the patches draw; the scene's comes back afterwards.
    V3D_SetFog(0.0f, 1.0f, 0.0f, 100.0f, 200.0f, 1.0f, 2.0f);
    V3D_SetTerrainFogColor(0.5f, 0.25f, 1.5f);
    gfx::record::ClearLog();
    V3D_RenderDisplacementTerrain(nullptr, terrain_, camera_, 0);
    const V3DPATCHSELECTION& s = V3D_PatchSelection();
    ASSERT_GT(s.nearCount + s.farCount, 0);
    EXPECT_EQ(Draws(), s.nearCount + s.farCount);
    std::vector<std::string> order = gfx::record::LogTexts({"SetRenderState 34 ", "DrawIndexedPrimitive"});
    ASSERT_GE(order.size(), 3u);
    EXPECT_EQ(order.front(), "SetRenderState 34 " + std::to_string(0xFF7F3FFFu));  // clamped to 1, truncated
    EXPECT_EQ(std::count(order.begin(), order.end(), order.front()), 1);
    EXPECT_EQ(V3D_GetRenderState(gfx::RS_FOGCOLOR), 0xFF00FF00u);
    V3D_SetTerrainFogColor(0.0f, 0.0f, 0.0f);
    // The device reports pixel shaders above 2.0: the 2.x near program; no rain and no lights, so no such passes.
    std::vector<std::string> created = Created();
    EXPECT_EQ(created, (std::vector<std::string>{"vs_terrain_near", "vs_terrain_far", "ps_terrain_near_2x",
                                                 "ps_terrain_far", "vs_terrain_near_shadow_2x",
                                                 "vs_terrain_far_shadow", "ps_terrain_near_shadow_2x",
                                                 "ps_terrain_far_shadow_2x"}));
    // c4 and c5 of the common rows, c6 the last patch's offset from the camera, c7/c8 its morph.
    std::vector<float> common = Registers(false, 0, 6);
    ASSERT_EQ(common.size(), 24u);
    EXPECT_FLOAT_EQ(common[16], -3.90625e-9f);
    EXPECT_FLOAT_EQ(common[17], 0.2f);
    std::vector<float> morph = Registers(false, 7, 2);
    ASSERT_EQ(morph.size(), 8u);
    EXPECT_FLOAT_EQ(morph[3], 0.65f);
    EXPECT_FLOAT_EQ(morph[0] + morph[4], 1.0f);
    std::vector<float> lighting = Registers(true, 2, 5);
    ASSERT_EQ(lighting.size(), 20u);
    EXPECT_FLOAT_EQ(lighting[8], lighting[4] * 0.2f);  // c4 = 0.2 x c3

    // Rain: c0.w is an eighth of the strength; the rain pass draws the rain list.
    V3D_SetTerrainRain(nullptr, 0.5f);
    gfx::record::ClearLog();
    terrain_->patchTree->patch->rainPass = 1;
    V3D_SetTerrainMinStep(100000);  // the root alone
    V3D_RenderDisplacementTerrain(nullptr, terrain_, camera_, 0);
    V3D_SetTerrainMinStep(16);
    std::vector<float> rain = Registers(true, 0, 1);
    ASSERT_EQ(rain.size(), 4u);
    EXPECT_FLOAT_EQ(rain[3], 0.5f / 8.0f);
    EXPECT_EQ(Draws(), 2);  // the root, then its rain pass

    // Depth flags: the depth programs only, no light or rain pass.
    V3D_SetShadowCasterPass(1);
    gfx::record::ClearLog();
    V3D_SetTerrainMinStep(100000);
    V3D_RenderDisplacementTerrain(nullptr, terrain_, camera_, 0);
    V3D_SetTerrainMinStep(16);
    EXPECT_EQ(Draws(), 1);
    EXPECT_EQ(Created(), (std::vector<std::string>{"vs_terrain_depth", "ps_terrain_depth"}));
    EXPECT_EQ(V3D_PatchSelection().rainList, nullptr);
}

TEST_F(TerrainRenderTest, LightPassRegistersAndFallbacksByCaps) {
    V3DLIGHT light = PointLight(8000, 8000, 50, 400.0f);
    light.color[0] = 1.0f;
    light.cosInner = 0.9f, light.cosOuter = 0.8f;
    {
        CurrentLight current(&light);
        gfx::record::ClearLog();
        V3D_RenderDisplacementTerrain(nullptr, terrain_, camera_, 0);
    }
    std::vector<float> c4 = Registers(true, 2, 3);
    ASSERT_EQ(c4.size(), 12u);
    EXPECT_FLOAT_EQ(c4[8], 1.0f / (400.0f * 400.0f));
    EXPECT_FLOAT_EQ(c4[9], 0.9f);
    EXPECT_FLOAT_EQ(c4[10], 0.8f);
    std::vector<float> toLight = Registers(false, 9, 1);
    ASSERT_EQ(toLight.size(), 4u);
    EXPECT_FLOAT_EQ(toLight[2], 50.0f - 3000.0f);

    // A device of pixel shader 2.0 takes the 2.0 rows; a refused first choice falls to the second try.
    V3D_FreeTerrainShaders();
    V3D_DestroyTerrain(terrain_);
    terrain_ = nullptr;
    V3D_DestroyTerrainIndexBuffers();
    V3D_DestroyCamera(camera_);
    camera_ = nullptr;
    V3D_EnvironmentShutdown();
    V3D_Shutdown();
    gfx::record::Reset();
    gfx::record::GetMachine().adapters[0].caps.pixelShaderVersion = 0xFFFF0200u;
    ASSERT_EQ(V3D_Init(), 0);
    ASSERT_EQ(V3D_CreateContext(0, 77, 800, 600, 22, 0, 75, 60, 0), 0);
    V3D_EnvironmentInit();
    MakeWorld();
    gfx::record::ClearLog();
    gfx::record::RefuseCalls("CreatePixelShader", 1);
    V3D_RenderDisplacementTerrain(nullptr, terrain_, camera_, 0);
    const std::vector<std::string> created = Created();
    ASSERT_GE(created.size(), 4u);
    // The refused ps_terrain_near is logged by name only when created, so the chain shows its fallback.
    EXPECT_EQ(created[2], "ps_terrain_near_fb");
    EXPECT_EQ(created[3], "ps_terrain_far");
}

}  // namespace
