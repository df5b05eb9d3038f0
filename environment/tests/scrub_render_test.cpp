// The scrub pass on the recording device: the program of each path, its registers, the states of opaque, blended and
// depth passes and their restoration, the shadow slots, the draws at the batch limits of both paths, and the overlay
// zoom.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/list.h"
#include "environment/tests/scrub_test_support.h"
#include "environment/tests/terrain_test_support.h"
#include "environment/v3d_ecosystem.h"
#include "environment/v3d_lodtree.h"
#include "environment/v3d_scrub.h"
#include "models/v3d_model.h"
#include "render/shaders/v3d_shader.h"
#include "render/v3d_2d.h"
#include "render/v3d_format.h"
#include "render/v3d_texture.h"
#include "scene/v3d_frame.h"

namespace {

// The tests drive the scrub renderer against a recording device and judge it by the logged calls
// and constant registers, not by pixels. The fixture sets up flat ground, a scrub world with one
// plant set, and a camera. A test then calls Build to choose mesh kind and drawing path, Visible
// to replace the listed plants with an exact number, and Render to log a single pass. That order
// matters, because the update inside Build works on the same plant lists that Visible overwrites.
// Shadow slots, depth pass and instancing are module state that outlasts a test, so TearDown puts
// them back.
constexpr float kPi = 3.14159265358979323846f;

// An empty list gives an empty string, so a pass that bound nothing shows up as a failed
// comparison instead of calling front() on an empty vector.
std::string FirstOf(const std::vector<std::string>& names) {
    return names.empty() ? std::string() : names.front();
}

class ScrubRenderTest : public TerrainTest {
protected:
    void SetUp() override {
        TerrainTest::SetUp();
        // 33 samples 16 units apart span 32 * 16 = 512 units, so the camera at (256, 256) stands
        // over the middle of the terrain.
        FlatTerrain(33, 16, 5.0);  // 512 x 512 units at height 5
        scrub_ = MakeScrubWorld(terrain_);
        ASSERT_NE(scrub_, nullptr);
        V3D_MakeScrubMeshes();
        V3D_SetScrubPageQuarter(scrub_, 10);
        V3D_AddScrubSet(scrub_, &set_);
        V3D_SetScrubSetSize(scrub_, set_, 1, 2);
        V3D_SetScrubSetWidth(scrub_, set_, 1);
        V3D_AddScrubGroupEntry(scrub_, 1, set_);
        camera_ = MakeCamera(640, 480, 900, 256, 256, 300, 0, -450);
    }
    void TearDown() override {
        // The buckets only link the plants and plants_ holds the pointers to release. They go
        // first, while the scrub and the set they were made from still exist.
        for (V3DSCRUBINST* p : plants_)
            V3D_ReleaseScrubInstance(p);
        V3D_SetScrubDepthPass(0);
        // The slots are emptied before the map is released, so none of them still refers to the
        // texture when it goes.
        for (int k = 0; k < 4; ++k)
            V3D_SetScrubShadowMap(k, nullptr, 0, nullptr, nullptr);
        if (shadowMap_)
            V3D_ReleaseTexture(shadowMap_);
        V3D_DestroyCamera(camera_);
        V3D_FreeScrub(scrub_);
        // The scrub is already freed here, so null is passed; this turns instancing back on after
        // a test that used the expanded path.
        V3D_SetScrubInstancing(nullptr, 1);
        V3D_ScrubSystemShutdown();
        V3D_Ecosystems().layers.clear();
        TerrainTest::TearDown();
    }
    // The set's mesh kind and drawing path; then an update fills the tree's lists around the camera.
    void Build(int kind, bool instancing) {
        V3D_SetScrubSetKind(scrub_, set_, kind);
        V3D_SetScrubInstancing(scrub_, instancing);
        // Without this check a refused switch would let a case pass on the wrong path. A fatal
        // failure leaves only Build, not the calling test.
        ASSERT_EQ(V3D_ScrubUsesInstancing(), instancing ? 1 : 0);
        // The same point as the camera's position, so the lists are filled around what the pass
        // will view.
        const double eye[3] = {256, 256, 300};
        V3D_UpdateScrub(eye, 0, scrub_, camera_);
        ASSERT_GT(V3D_LodTreeNearCount(scrub_->tree) + V3D_LodTreeMidCount(scrub_->tree), 0);
    }
    // Exactly n visible plants of the set, in its bucket alone.
    void Visible(int n) {
        // Unlinks whatever the update put in the buckets, so the draws that follow depend on n
        // alone. Nothing is released here; plants from earlier calls stay in plants_.
        for (V3DSCRUBBUCKET* b = V3D_ScrubFirstBucket(); b; b = b->next)
            b->head = nullptr;
        const double at[3] = {250, 250, 5};
        for (int i = 0; i < n; ++i) {
            // The plants share one spot on the ground, about 295 units below the camera, because
            // the tests look at counts and states and not at placement.
            V3DSCRUBINST* p = V3D_CreateScrubInstance(at, V3D_GetScrubSet(set_), set_, 1.5f);
            // Far beyond the camera's distance, so no plant counts as faded out.
            p->fadeEnd = 1e9f;
            // Pushes onto the front of the bucket that the new instance already names.
            p->next = p->bucket->head;
            p->bucket->head = p;
            plants_.push_back(p);
        }
    }
    void Render(float time = 0) {
        // State changes still pending from the test's setup are sent before the log is cleared, so
        // the log holds the pass alone. The flush after the pass sends the changes it left
        // pending, its restorations among them.
        V3D_FlushRenderStates();
        gfx::record::ClearLog();
        V3D_RenderScrub(scrub_, camera_, time);
        V3D_FlushRenderStates();
    }
    static std::vector<std::string> Draws() { return gfx::record::LogTexts({"DrawIndexedPrimitive"}); }
    // The programs bound on the device during the pass (the recording device names them "vs:<name>#<serial>");
    // unbinding is left to the next draw.
    static std::vector<std::string> Bound(const char* call) {
        std::vector<std::string> names;
        for (const std::string& t : gfx::record::LogTexts({call})) {
            // From "SetVertexShader vs:vs_scrub#3" this keeps "vs:vs_scrub#3". Below, three
            // characters of prefix are skipped and '#' is at 11, so 11 - 3 = 8 characters remain:
            // "vs_scrub".
            const std::string name = t.substr(t.find(' ') + 1);
            if (name != "null")
                names.push_back(name.substr(3, name.find('#') - 3));
        }
        return names;
    }
    // The sides differ so that swapped width and height would show in the texel registers. Each
    // call overwrites shadowMap_, which TearDown releases once, so a test should call this once
    // and then reuse the member.
    V3DTEXTURE* ShadowMap() {
        shadowMap_ = V3D_CreateRenderTexture(V3D_FindPixelFormat(6, 8, 8, 8, 8), 512, 256, 0);
        return shadowMap_;
    }

    V3DSCRUB* scrub_ = nullptr;
    V3DCAMERA* camera_ = nullptr;
    V3DTEXTURE* shadowMap_ = nullptr;
    int set_ = -1;
    // Each instance made by Visible, kept until TearDown or until a test releases them between
    // cases.
    std::vector<V3DSCRUBINST*> plants_;
};

TEST_F(ScrubRenderTest, EachPathDrawsWithItsProgram) {
    struct Case {
        bool sway, instancing, shadowed;
        const char* vertex;
        const char* pixel;
    };
    // Sway, expansion and shadow each add their own part to the vertex program's name, while the
    // pixel program changes with the shadow alone.
    const Case cases[] = {
        {false, true, false, "vs_scrub", "ps_scrub"},
        {false, false, false, "vs_scrub_expanded", "ps_scrub"},
        {true, true, false, "vs_scrub_sway", "ps_scrub"},
        {true, false, false, "vs_scrub_sway_expanded", "ps_scrub"},
        {false, true, true, "vs_scrub_shadow", "ps_scrub_shadow_2x"},  // the device runs pixel programs 3.0
        {true, false, true, "vs_scrub_sway_expanded_shadow", "ps_scrub_shadow_2x"},
    };
    V3DCAMERA* shadowCamera = MakeCamera(64, 64, 900, 0, 0, 9000, 0, -900);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vertex);
        V3D_DestroyScrubPrograms();  // made and bound afresh
        scrub_->flags = c.sway ? V3D_SCRUB_SWAY : V3D_SCRUB_OPAQUE;
        // The slot is set in every case, to null when unshadowed, so a map from an earlier case
        // cannot carry over. The second shadowed case reuses the first one's map.
        V3D_SetScrubShadowMap(0, nullptr, 1000, c.shadowed ? (shadowMap_ ? shadowMap_ : ShadowMap()) : nullptr,
                              c.shadowed ? shadowCamera : nullptr);
        Build(2, c.instancing);
        Visible(3);
        Render();
        // The whole list is compared, so a second program bound during the pass would fail as well
        // as a wrong one.
        EXPECT_EQ(Bound("SetVertexShader "), (std::vector<std::string>{c.vertex}));
        EXPECT_EQ(Bound("SetPixelShader "), (std::vector<std::string>{c.pixel}));
        EXPECT_EQ(Draws().size(), 1u);
        EXPECT_EQ(V3D_GetScrubBatchesDrawn(), 1);
    }
    V3D_DestroyCamera(shadowCamera);
}

TEST_F(ScrubRenderTest, RegistersOfThePass) {
    // Sun direction and colour are global and TearDown does not reset them, so they are saved
    // here.
    float sunBefore[3], colourBefore[3];
    V3D_GetSunDirection(sunBefore);
    V3D_GetSunColor(colourBefore);
    V3D_SetSunDirectionRaw(0.6f, 0.0f, 0.8f);
    V3D_SetSunColor(255, 51, 0);
    const float ambient[3] = {0.1f, 0.2f, 0.3f};
    V3D_SetScrubAmbient(ambient);
    V3D_SetScrubNear(scrub_, 100);
    scrub_->wind = 2;
    Build(2, true);
    Visible(1);
    Render(3.0f);
    // Put back before the first check, because a failing ASSERT returns at once and would leave
    // the changed sun to later tests.
    V3D_SetSunDirectionRaw(sunBefore[0], sunBefore[1], sunBefore[2]);
    V3D_SetSunColorF(colourBefore[0], colourBefore[1], colourBefore[2]);
    const float grey[3] = {0.196078f, 0.196078f, 0.196078f};
    V3D_SetScrubAmbient(grey);
    // 21 vertex registers from register 0, four floats each: 84 values. reg(i) cuts out floats 4i
    // to 4i + 3.
    const std::vector<float> r = RecordedRegisters(false, 0, 21);
    ASSERT_EQ(r.size(), 84u);
    auto reg = [&r](int i) { return std::vector<float>(r.begin() + 4 * i, r.begin() + 4 * i + 4); };
    using V = std::vector<float>;
    EXPECT_EQ(reg(4), (V{256, 256, 300, 1}));
    // The sun direction (0.6, 0, 0.8) arrives with x and y negated and z kept.
    EXPECT_EQ(reg(5), (V{-0.6f, -0.0f, 0.8f, 0}));
    // Colour bytes arrive as fractions of 255: 51 / 255 = 0.2.
    EXPECT_EQ(reg(6), (V{1, 0.2f, 0, 0}));
    EXPECT_EQ(reg(7), (V{0.1f, 0.2f, 0.3f, 1}));
    EXPECT_EQ(reg(8), (V{1.5f, 0, 0, 0}));
    EXPECT_EQ(reg(11), (V{-0.16161616f, 0.0083333f, -0.00019841f, 2.7557e-06f}));
    EXPECT_EQ(reg(12), (V{1.07f, 0, 0, 0}));
    EXPECT_EQ(reg(13), (V{3.0f, 0.4f, 0, 0.3f}));
    EXPECT_EQ(reg(14), (V{3.0f, 0.4f, 0, 0.3f}));
    EXPECT_EQ(reg(15), (V{-1.0f, -0.133f, -0.333f, -0.1f}));
    EXPECT_EQ(reg(16), (V{-0.006f, -0.012f, 0.024f, 0.048f}));
    EXPECT_EQ(reg(17), (V{-0.003f, -0.006f, -0.012f, -0.048f}));
    EXPECT_EQ(reg(18), (V{0.6f, 1.2f, 1.4f, 2.8f}));
    EXPECT_EQ(reg(19), (V{4.0f, kPi / 2, kPi, 2 * kPi}));
    // Checked one component at a time, since these are computed values that need not match to the
    // last bit; the fourth component is left open.
    ASSERT_EQ(reg(20).size(), 4u);
    EXPECT_FLOAT_EQ(reg(20)[0], 5000);
    EXPECT_FLOAT_EQ(reg(20)[1], 10000);
    EXPECT_NEAR(reg(20)[2], 2 * kPi * 10, 1e-4);
    // Rows 0-3 take camera-relative points: one 100 units along the look direction lands in the middle of the view.
    const float p[4] = {camera_->lookDir[0] * 100, camera_->lookDir[1] * 100, camera_->lookDir[2] * 100, 1};
    // Each clip component is the dot product of one register with the point. A positive w puts the
    // point in front of the camera, and x / w and y / w near 0 put it in the centre.
    float clip[4] = {};
    for (int row = 0; row < 4; ++row)
        for (int k = 0; k < 4; ++k)
            clip[row] += r[4 * row + k] * p[k];
    EXPECT_GT(clip[3], 0);
    EXPECT_NEAR(clip[0] / clip[3], 0, 1e-4);
    EXPECT_NEAR(clip[1] / clip[3], 0, 1e-4);
}

TEST_F(ScrubRenderTest, StatesOfOpaqueBlendedAndDepthPassesAndTheirRestoration) {
    struct Case {
        const char* name;
        int flags;
        bool depthPass, pixelProgram;
        uint32_t alphaTest, alphaFunc, alphaRef, zWrite, blend;
    };
    // Render states: 15 alpha test, 25 its function (5 greater, 8 always), 24 the reference, 14 depth writes, 27
    // blending.
    const Case cases[] = {
        {"opaque", V3D_SCRUB_OPAQUE, false, true, 0, 8, 40, 1, 0},
        {"blended", 0, false, true, 0, 8, 0, 0, 1},
        {"opaqueWithoutPixelProgram", V3D_SCRUB_OPAQUE, false, false, 1, 5, 40, 1, 0},
        {"blendedDepthPass", 0, true, true, 0, 8, 0, 1, 0},
        {"depthPassWithoutPixelProgram", V3D_SCRUB_OPAQUE, true, false, 0, 8, 40, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        V3D_DestroyScrubPrograms();  // made again at the next draw
        // One refusal hits ps_scrub only. The depth program can still be made, which is why the
        // depth case without ps_scrub keeps alpha testing off and is still expected to bind
        // ps_scrub_depth.
        if (!c.pixelProgram)
            gfx::record::RefuseCalls("CreatePixelShader", 1);  // ps_scrub, the first one asked for
        scrub_->flags = c.flags;
        V3D_SetScrubDepthPass(c.depthPass);
        Build(2, true);
        Visible(1);
        // Cull mode, alpha function, alpha reference and specular get values that no case expects
        // during the draw, so a missing restoration cannot pass unnoticed.
        V3D_SetCullMode(gfx::CULL_CCW);
        V3D_SetBlendFunc(gfx::BLEND_ONE, gfx::BLEND_ONE);
        V3D_SetAlphaTest(1);
        V3D_SetAlphaFunc(7);
        V3D_SetAlphaRef(99);
        V3D_SetZWrite(1);
        V3D_SetSpecular(1);
        // Sends these values to the device now, so that they form the starting point for the
        // states collected below.
        V3D_FlushRenderStates();
        // The states the draw saw: those on the device before the pass, then the last change of each before the draw.
        uint32_t seen[256] = {};
        for (uint32_t state = 0; state < 256; ++state)
            seen[state] = V3D_GetRenderState(state);
        Render();
        // Replays the logged changes over the starting values and stops at the first draw; reading
        // on would overwrite them with the restored states.
        for (const std::string& t : gfx::record::LogTexts({"SetRenderState ", "DrawIndexedPrimitive"})) {
            if (t.rfind("Draw", 0) == 0)
                break;
            unsigned state = 0, value = 0;
            if (std::sscanf(t.c_str(), "SetRenderState %u %u", &state, &value) == 2 && state < 256)
                seen[state] = value;
        }
        ASSERT_EQ(Draws().size(), 1u);
        EXPECT_EQ(seen[15], c.alphaTest);
        EXPECT_EQ(seen[25], c.alphaFunc);
        EXPECT_EQ(seen[24], c.alphaRef);
        EXPECT_EQ(seen[14], c.zWrite) << "the depth pass writes depth even for blended scrub";
        EXPECT_EQ(seen[27], c.blend);
        EXPECT_EQ(seen[22], uint32_t(gfx::CULL_NONE));
        EXPECT_EQ(seen[29], 0u) << "specular off";
        if (c.depthPass) {
            EXPECT_EQ(FirstOf(Bound("SetPixelShader ")), "ps_scrub_depth");
        }
        // Everything the pass changed is back.
        EXPECT_EQ(V3D_GetCullMode(), uint32_t(gfx::CULL_CCW));
        // The blend mode packs its two factors into one number, the second shifted up by eight
        // bits.
        EXPECT_EQ(V3D_GetBlendMode(), int32_t(gfx::BLEND_ONE | gfx::BLEND_ONE << 8));
        EXPECT_EQ(V3D_GetAlphaTest(), 1u);
        EXPECT_EQ(V3D_GetAlphaFunc(), 7u);
        EXPECT_EQ(V3D_GetAlphaRef(), 99u);
        EXPECT_EQ(V3D_GetZWrite(), 1u);
        EXPECT_EQ(V3D_GetSpecular(), 1u);
    }
}

TEST_F(ScrubRenderTest, DepthPassPlaneGoesToRegister42) {
    V3DCAMERA depthCamera{};
    depthCamera.farDist = 2000;
    // Sixteen different values, so a column taken for a row, or the wrong row, gives a different
    // plane. The first expected component is -9 / 2000 = -0.0045.
    for (int i = 0; i < 16; ++i)
        depthCamera.view.m[i] = float(i + 1);
    V3D_SetScrubDepthPlane(&depthCamera);
    V3D_SetScrubDepthPass(1);
    Build(2, false);
    Visible(1);
    Render();
    // The view matrix's third row (9, 10, 11, 12) times -1 / far.
    const std::vector<float> plane = RecordedRegisters(false, 42, 1);
    ASSERT_EQ(plane.size(), 4u);
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(plane[size_t(i)], -float(9 + i) / 2000);
}

TEST_F(ScrubRenderTest, ShadowSlotsReachTheirRegisters) {
    V3DCAMERA* shadowCamera = MakeCamera(64, 64, 900, 100, 200, 9000, 0, -900);
    const float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    V3D_SetScrubShadowMap(0, matrix, 500, ShadowMap(), shadowCamera);
    // Slot 1 has a distance but neither map nor camera; its 1500 must still reach pixel register 8
    // beside slot 0's 500.
    V3D_SetScrubShadowMap(1, matrix, 1500, nullptr, nullptr);
    V3D_SetShadowBiasFactor(0.25f);
    Build(2, true);
    Visible(1);
    Render();
    using V = std::vector<float>;
    // Seven pixel registers from register 2, so register n starts at float 4 * (n - 2); register 8
    // starts at 24.
    const V pixel = RecordedRegisters(true, 2, 7);
    ASSERT_EQ(pixel.size(), 28u);
    // 2: the bias; 3: the map's 512 x 256 and the 60/40 split; 4-7 the four texel offsets; 8 the slot values.
    EXPECT_EQ(V(pixel.begin(), pixel.begin() + 4), (V{0, 0, 0.25f, 0}));
    EXPECT_EQ(V(pixel.begin() + 4, pixel.begin() + 8), (V{512, 256, 0.6f, 0.4f}));
    EXPECT_EQ(V(pixel.begin() + 8, pixel.begin() + 12), (V{0, 0, 0.6f, 0.4f}));
    EXPECT_EQ(V(pixel.begin() + 12, pixel.begin() + 16), (V{1.0f / 512, 0, 0.6f, 0.4f}));
    EXPECT_EQ(V(pixel.begin() + 16, pixel.begin() + 20), (V{0, 1.0f / 256, 0.6f, 0.4f}));
    EXPECT_EQ(V(pixel.begin() + 20, pixel.begin() + 24), (V{1.0f / 512, 1.0f / 256, 0.6f, 0.4f}));
    EXPECT_EQ(V(pixel.begin() + 24, pixel.begin() + 28), (V{500, 1500, 0, 0}));
    // Slot 0's offset register: the viewing camera (256, 256, 300) from the shadow camera (100, 200, 9000).
    EXPECT_EQ(RecordedRegisters(false, 25, 1), (V{156, 56, -8700, 0}));
    // The first row of slot 0's identity matrix.
    EXPECT_EQ(RecordedRegisters(false, 21, 1), (V{1, 0, 0, 0}));
    // TearDown does not touch the bias factor, so the test sets it again itself.
    V3D_SetShadowBiasFactor(0.35f);

    // Slot 0 with a map but no camera: no shadows.
    V3D_SetScrubShadowMap(0, nullptr, 500, shadowMap_, nullptr);
    // The plant from Visible is still linked, so this pass differs from the one before only in
    // slot 0.
    Render();
    EXPECT_EQ(FirstOf(Bound("SetVertexShader ")), "vs_scrub");
    EXPECT_EQ(FirstOf(Bound("SetPixelShader ")), "ps_scrub");
    V3D_DestroyCamera(shadowCamera);
}

TEST_F(ScrubRenderTest, DrawsAtTheBatchLimits) {
    struct Case {
        const char* name;
        bool instancing;
        int kind, plants;
        std::vector<std::string> draws;
    };
    // Instanced draws: type 4, base vertex, min index, vertices, start index, triangles; 4000 records a draw. The
    // "Small" mesh has 8 vertices and 12 indices, "Low" 18 and 36: expanded batches end at 16000 vertices (2000 small
    // plants) and 32000 indices (888 low plants make 15984 vertices and 31968 indices).
    const Case cases[] = {
        {"instanced4000", true, 2, 4000, {"DrawIndexedPrimitive 4 0 0 8 0 4"}},
        {"instanced4001", true, 2, 4001, {"DrawIndexedPrimitive 4 0 0 8 0 4", "DrawIndexedPrimitive 4 0 0 8 0 4"}},
        {"expanded2000Small", false, 2, 2000, {"DrawIndexedPrimitive 4 0 0 16000 0 8000"}},
        {"expanded2001Small",
         false,
         2,
         2001,
         {"DrawIndexedPrimitive 4 0 0 16000 0 8000", "DrawIndexedPrimitive 4 0 0 8 0 4"}},
        {"expanded889Low",
         false,
         4,
         889,
         {"DrawIndexedPrimitive 4 0 0 15984 0 10656", "DrawIndexedPrimitive 4 0 0 18 0 12"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Build(c.kind, c.instancing);
        // The previous case's plants go only after Build's update has run, and Visible then resets
        // the bucket heads before anything is drawn.
        for (V3DSCRUBINST* p : plants_)
            V3D_ReleaseScrubInstance(p);
        plants_.clear();
        Visible(c.plants);
        Render();
        EXPECT_EQ(Draws(), c.draws);
        EXPECT_EQ(V3D_GetScrubBatchesDrawn(), int(c.draws.size()));
        // Both instanced draws read the same in the log, because the number of instances is in the
        // stream frequency: the flag 0x40000000 plus 0xFA0 = 4000 for the first, plus 1 for the
        // second.
        if (c.instancing && c.plants == 4001) {
            EXPECT_EQ(
                gfx::record::LogTexts({"SetStreamSourceFreq 0 0x4"}),
                (std::vector<std::string>{"SetStreamSourceFreq 0 0x40000FA0", "SetStreamSourceFreq 0 0x40000001"}));
        }
    }
}

TEST_F(ScrubRenderTest, NothingIsDrawnWithoutVisiblePlantsOrPrograms) {
    Build(2, true);
    Visible(0);
    Render();
    EXPECT_TRUE(Draws().empty());
    EXPECT_TRUE(Bound("SetVertexShader ").empty()) << "no pass without plants";

    // The required programs cannot be made: nothing is drawn and nothing is left bound.
    V3D_DestroyScrubPrograms();
    gfx::record::RefuseCalls("CreateVertexShader", 8);
    Visible(5);
    Render();
    EXPECT_TRUE(Draws().empty());
    EXPECT_TRUE(Bound("SetVertexShader ").empty());
}

TEST_F(ScrubRenderTest, MapZoomDoublesAndHalvesDownToOneAndReachesTheTree) {
    // Starting from 1, the zoom goes 2, 4, 2, 1, stays at 1 when zoomed out once more, then
    // returns to 2.
    const struct {
        bool in;
        int zoom;
    } steps[] = {{true, 2}, {true, 4}, {false, 2}, {false, 1}, {false, 1}, {true, 2}};
    for (const auto& s : steps) {
        s.in ? V3D_ScrubMapZoomIn(scrub_) : V3D_ScrubMapZoomOut(scrub_);
        EXPECT_EQ(V3D_GetScrubMapZoom(), s.zoom);
        EXPECT_EQ(V3D_LodTreeGetMapZoom(scrub_->tree), s.zoom);
    }
    // The zoom is read without naming a scrub and TearDown leaves it alone, so this last step
    // takes it from 2 back to 1 for later tests.
    V3D_ScrubMapZoomOut(scrub_);
}

}  // namespace

namespace {

TEST_F(ScrubRenderTest, OverlayDrawsTheAreasHolesAsScreenLines) {
    // Holes near the camera (the map's scale is the screen height over the root level: 600 / 128), each drawn edge by
    // edge with the last point joined to the first; the cull mode comes back.
    struct Case {
        const char* name;
        // Flat x, y pairs, so the number of points is half the size: 8 values make the square's 4
        // corners.
        std::vector<int32_t> hole;  // none: no hole
        unsigned lines;
    };
    const Case cases[] = {
        {"square", {250, 250, 270, 250, 270, 260, 250, 260}, 4},
        {"triangle", {250, 250, 270, 250, 260, 260}, 3},
        {"none", {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        V3DEXCLUSION* hole = nullptr;
        if (!c.hole.empty()) {
            hole = V3D_CreateScrubExclusion(c.hole.data(), int(c.hole.size() / 2));
            V3D_AttachScrubExclusion(hole, V3D_ScrubFirstArea(scrub_));
        }
        V3D_SetCullMode(gfx::CULL_CW);
        gfx::record::ClearLog();
        V3D_DrawScrubDebug(scrub_, camera_, 0xFFFF0000u);
        // Sends lines that are still batched, so that they are in the log before it is read.
        V3D_FlushBatchIfAny();
        // Lines are summed over the draw calls, so the result does not depend on how they were
        // split into batches.
        unsigned lines = 0;  // line lists: "DrawPrimitive 2 <first vertex> <lines>"
        for (const std::string& t : gfx::record::LogTexts({"DrawPrimitive 2 "})) {
            unsigned first = 0, count = 0;
            ASSERT_EQ(std::sscanf(t.c_str(), "DrawPrimitive 2 %u %u", &first, &count), 2);
            lines += count;
        }
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(V3D_GetCullMode(), uint32_t(gfx::CULL_CW));
        // Detached before it is freed, so the area's list keeps no pointer to it, and the next
        // case counts only its own hole.
        if (hole) {
            V3D_DetachScrubExclusion(hole, V3D_ScrubFirstArea(scrub_)->children);
            V3D_FreeScrubExclusion(hole);
        }
    }
}

}  // namespace
