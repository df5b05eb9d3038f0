// The world chain and the lobby's glare on the recording device: which targets exist per pixel shader version, and
// which passes draw and copy in which order for the frame's switches.
#include "render/shaders/post/tests/post_test_support.h"

#include "platform/os/debug_output.h"
#include "render/shaders/post/colour_adjust.h"
#include "render/shaders/post/key_track.h"

namespace {

using StepList = std::vector<std::string>;
using ptest::Join;

// The thirteen steps that open a chain with glare: the scene is saved, the bright pass is drawn
// and copied, and then blur and copy alternate five times (3 + 5 x 2). A step reads
// "program>target" for a draw and "copy>target" for a copy out of the back buffer. Each blur draws
// to the back buffer and is copied to the glare target before the next one, so the order matters
// as much as the count.
const StepList kGlare = ptest::Join(
    {{"copy>sceneCopy", "ps_glare_bright>back", "copy>glare"}, ptest::Repeat({"ps_blur4>back", "copy>glare"}, 5)});

// Drives the chain through the base fixture's camera_ and frame_. A test opens the device at a
// pixel shader version, fills the frame and the global switches, clears the log, runs the chain
// and compares Steps(). Tests that need several devices call TearDown() and SetUp() themselves
// between cases; the pair must stay in that order, so that the framework's own final TearDown()
// still meets an open fixture.
class ChainTest : public ptest::PostTest {
protected:
    void Run(float dt = 0.0f) { PostFX_RunWorldChain(&camera_, &frame_, dt); }
    // g_colourState is global and several tests write its fog density, so it goes back to neutral
    // here; a density left over would turn a later ps_screen_grade into a fog composite.
    void SetUp() override {
        PostTest::SetUp();
        PostFX_ResetColourAdjust();
    }
};

// Each step up in shader version adds targets to those of the version below: the scene copy at
// 1.1, glare and the two shaft targets at 2.0, the half-size and work targets at 3.0.
TEST_F(ChainTest, TargetsPerPixelShaderVersion) {
    struct Row {
        uint32_t ps;
        // Same order as the local array of globals in the loop below; a target added to one must
        // be added to the other at the same place, and count must equal the number of ones.
        std::vector<bool> made;  // scene copy, glare, shaft A, shaft B, depth half, AO half, work
        int count;
    };
    const Row rows[] = {
        {gfx::PixelShaderVersion(1, 1), {1, 0, 0, 0, 0, 0, 0}, 1},
        {gfx::PixelShaderVersion(2, 0), {1, 1, 1, 1, 0, 0, 0}, 4},
        {gfx::PixelShaderVersion(3, 0), {1, 1, 1, 1, 1, 1, 1}, 7},
    };
    for (const Row& row : rows) {
        OpenAt(row.ps);
        const V3DTEXTURE* made[7] = {g_postSceneCopy, g_postGlare,  g_postShaftA, g_postShaftB,
                                     g_postDepthHalf, g_postAOHalf, g_postWork};
        for (int i = 0; i < 7; ++i)
            EXPECT_EQ(made[i] != nullptr, bool(row.made[size_t(i)])) << std::hex << row.ps << " target " << i;
        EXPECT_EQ(count_, row.count);
        // No version creates the second scene copy, which is why the toon test has to put one in
        // by hand.
        EXPECT_EQ(g_postSceneCopy2, nullptr);
        // Holds for the 3.0 row alone, where the depth target exists. Depth is half the screen's
        // width, the shafts a quarter.
        if (g_postDepthHalf) {
            EXPECT_EQ(g_postDepthHalf->format->code, 114);
            EXPECT_EQ(g_postDepthHalf->width, kW / 2);
            EXPECT_EQ(g_postShaftA->width, kW / 4);
        }
        TearDown();
        SetUp();
    }
}

// With the glare target refused, the chain must draw nothing at all, although the shaft target
// beside it was made.
TEST_F(ChainTest, ARefusedGlareTargetLogsOnceAndStopsTheChain) {
    std::string text;
    const int level = LogGetLevel();
    LogSetLevel(2);
    // The lambda captures nothing, so that it converts to a plain function pointer; the string
    // reaches it through the user pointer instead. The sink must be taken out again before text
    // goes out of scope.
    os::SetDebugSink([](const char* line, void* user) { *static_cast<std::string*>(user) += line; }, &text);
    OpenAt(gfx::PixelShaderVersion(2, 0), {kH / 2});  // the glare's height
    EXPECT_EQ(g_postGlare, nullptr);
    EXPECT_NE(g_postShaftA, nullptr);
    // Two frames, so that a message repeated per frame would show up as a second "Render target"
    // in the text.
    Run(0.1f);
    Run(0.1f);
    os::SetDebugSink(nullptr, nullptr);
    LogSetLevel(level);
    EXPECT_TRUE(Steps().empty());
    EXPECT_NE(text.find("g_postGlare (80 x 60)"), std::string::npos) << text;
    // The first and the last occurrence are at the same position, so the message stands in the
    // text no more than once.
    EXPECT_EQ(text.find("Render target"), text.rfind("Render target")) << text;
}

// Every row expects the glare steps first and its own list after them. The rows set global
// switches as well as frame fields, and later rows count on the defaults: "shadowed" turns
// g_shaftOn off, yet "shafts" needs it on again.
TEST_F(ChainTest, PassesAndCopiesOfTheFrame) {
    struct Row {
        const char* name;
        uint32_t ps;
        void (*setUp)(PostFxFrame& frame, V3DTEXTURE* depth);
        StepList expected;  // after the glare's steps
    };
    const Row rows[] = {
        {"glare only, no scene",
         gfx::PixelShaderVersion(2, 0),
         [](PostFxFrame&, V3DTEXTURE*) {},
         {"ps_screen_grade>back"}},
        {"fog needs depth and a density",
         gfx::PixelShaderVersion(2, 0),
         [](PostFxFrame& f, V3DTEXTURE* depth) {
             f.sceneDepth = depth;
             // Element 1 is the fog density, as PostFX_SetFog stores it. Together with the depth
             // texture it is enough to replace the grade with the fog composite, even with no
             // scene set.
             g_colourState.fogParams[1] = -3.0f;
         },
         {"ps_final_fog>back"}},
        {"canopy",
         gfx::PixelShaderVersion(2, 0),
         [](PostFxFrame& f, V3DTEXTURE*) {
             // The canopy switch alone changes nothing: with neither a map nor fog the frame still
             // ends in the plain grade.
             f.hasScene = 1;
             f.canopyShadow = 1;
         },
         {"ps_screen_grade>back"}},
        {"shadowed",
         gfx::PixelShaderVersion(3, 0),
         [](PostFxFrame& f, V3DTEXTURE* depth) {
             f.hasScene = 1;
             // The shadowed composite takes both bits, 14 and 16. The occlusion rows below set bit
             // 16 alone, at the same version and with depth, and end in the plain grade.
             f.sceneFlags = (1 << 14) | (1 << 16);
             f.sceneDepth = depth;
             g_shaftOn = 0;
         },
         {"ps_final_shadowed>back"}},
        {"mode 1",
         gfx::PixelShaderVersion(3, 0),
         [](PostFxFrame& f, V3DTEXTURE* depth) {
             f.hasScene = 1;
             f.sceneFlags = 1 << 16;
             f.sceneDepth = depth;
             // The back buffer serves as scratch space for both blurs, each copied back to the
             // half-size target. The apply pass then draws the image, which has to be copied to
             // sceneCopy before the grade.
             g_aoMode = 1;
         },
         {"ps_ao_depthcopy>depthHalf", "ps_ssao>aoHalf", "ps_ao_blur>back", "copy>aoHalf", "ps_ao_blur>back",
          "copy>aoHalf", "ps_ao_apply>back", "copy>sceneCopy", "ps_screen_grade>back"}},
        {"mode 2",
         gfx::PixelShaderVersion(3, 0),
         [](PostFxFrame& f, V3DTEXTURE* depth) {
             f.hasScene = 1;
             f.sceneFlags = 1 << 16;
             f.sceneDepth = depth;
             // The occlusion is stretched to the work target before the blurs. The second blur is
             // the multiplying program, which stands where mode 1 needs a separate apply pass.
             g_aoMode = 2;
         },
         {"ps_ao_depthcopy>depthHalf", "ps_ssao>aoHalf", "stretch>work", "ps_ao_blur>back", "copy>work",
          "ps_ao_blur_mul>back", "copy>sceneCopy", "ps_screen_grade>back"}},
        {"mode 4",
         gfx::PixelShaderVersion(3, 0),
         [](PostFxFrame& f, V3DTEXTURE* depth) {
             f.hasScene = 1;
             f.sceneFlags = 1 << 16;
             f.sceneDepth = depth;
             // The occlusion is drawn straight into sceneCopy, so there is no blur and no copy
             // before the grade.
             g_aoMode = 4;
         },
         {"ps_ssao>sceneCopy", "ps_screen_grade>back"}},
        {"mode 7",
         gfx::PixelShaderVersion(3, 0),
         [](PostFxFrame& f, V3DTEXTURE* depth) {
             f.hasScene = 1;
             f.sceneFlags = 1 << 16;
             f.sceneDepth = depth;
             // ps_ssao2 draws directly into the work target, so the half-size depth copy and the
             // stretch of mode 2 fall away; the two blurs are the same.
             g_aoMode = 7;
         },
         {"ps_ssao2>work", "ps_ao_blur>back", "copy>work", "ps_ao_blur_mul>back", "copy>sceneCopy",
          "ps_screen_grade>back"}},
        {"mode 7 without depth draws no occlusion",
         gfx::PixelShaderVersion(3, 0),
         [](PostFxFrame& f, V3DTEXTURE*) {
             f.hasScene = 1;
             f.sceneFlags = 1 << 16;
             g_aoMode = 7;
         },
         {"ps_screen_grade>back"}},
        {"depth of field", gfx::PixelShaderVersion(3, 0),
         [](PostFxFrame& f, V3DTEXTURE* depth) {
             f.sceneDepth = depth;
             // One stretch, four pairs of blur and copy, and three closing steps make twelve. The
             // blur program is the glare's, but it works on the work target here.
             g_dofOn = 1;
         },
         ptest::Join({{"stretch>work"},
                      ptest::Repeat({"ps_blur4>back", "copy>work"}, 4),
                      {"ps_dof>back", "copy>sceneCopy", "ps_screen_grade>back"}})},
        {"depth of field below 3.0 draws and copies nothing",
         gfx::PixelShaderVersion(2, 0),
         [](PostFxFrame& f, V3DTEXTURE* depth) {
             f.sceneDepth = depth;
             // The blur needs the work target, which does not exist below 3.0, so the switch has
             // no effect and the grade follows the glare directly.
             g_dofOn = 1;
         },
         {"ps_screen_grade>back"}},
        {"shafts",
         gfx::PixelShaderVersion(2, 0),
         [](PostFxFrame& f, V3DTEXTURE* depth) {
             f.hasScene = 1;
             f.sceneFlags = 1 << 14;
             f.outdoorsVisible = 1;
             f.hasSky = 1;
             // 0.75 of a day of 240 units is 180, two thirds of the way from the built-in key at
             // 160 (0.7) to the one at 190 (1.0), so the strength is well above zero. The passes
             // then alternate between shaft targets A and B. Unlike in the other rows, the grade
             // comes before the copy to sceneCopy, and the shafts go on last with
             // ps_screen_scaled.
             f.dayPosition = 0.75;  // time 180: strength about 0.9 on the built-in keys
             f.shadowMap = depth;
             f.sunDirection[2] = 1.0f;
         },
         {"ps_box16>back", "copy>shaftA", "ps_gauss13>back", "copy>shaftB", "ps_gauss13>back", "copy>shaftA",
          "ps_shaft_mask>back", "copy>shaftB", "ps_shaft_radial>back", "copy>shaftA", "ps_screen_grade>back",
          "copy>sceneCopy", "ps_screen_scaled>back"}},
        {"shafts at midnight",
         gfx::PixelShaderVersion(2, 0),
         [](PostFxFrame& f, V3DTEXTURE*) {
             // The day position is not set, and the built-in track is 0 at time 0: a strength of
             // zero draws none of the shaft passes.
             f.hasScene = 1;
             f.sceneFlags = 1 << 14;
             f.outdoorsVisible = 1;
             f.hasSky = 1;
         },
         {"ps_screen_grade>back"}},
        {"shafts switched off",
         gfx::PixelShaderVersion(2, 0),
         [](PostFxFrame& f, V3DTEXTURE*) {
             f.hasScene = 1;
             f.sceneFlags = 1 << 14;
             f.outdoorsVisible = 1;
             f.hasSky = 1;
             f.dayPosition = 0.75;
             g_shaftOn = 0;
         },
         {"ps_screen_grade>back"}},
        {"shafts indoors",
         gfx::PixelShaderVersion(2, 0),
         [](PostFxFrame& f, V3DTEXTURE*) {
             // outdoorsVisible stays unset, which is enough to drop the shafts although the sky,
             // the flag and the time of day allow them.
             f.hasScene = 1;
             f.sceneFlags = 1 << 14;
             f.hasSky = 1;
             f.dayPosition = 0.75;
         },
         {"ps_screen_grade>back"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        OpenAt(row.ps);
        V3DTEXTURE* depth = Target(114, kW, kH);
        row.setUp(frame_, depth);
        // Cleared after the device and the textures are set up, so that Steps() holds what Run()
        // does and nothing else.
        gfx::record::ClearLog();
        Run(0.1f);
        EXPECT_EQ(Steps(), Join({kGlare, row.expected}));
        TearDown();
        SetUp();
    }
}

// The canopy map reaches the final composite's stage 3: the mapped composite (the scene's canopy switch, fogged)
// reads the map the frame drew; without one it draws the plain composite, whose program reads no stage 3; the
// shadowed composite reads the map, or one white texel (no canopy shadow) when the frame drew none.
TEST_F(ChainTest, TheCanopyMapIsReadOnStage3OfTheComposite) {
    struct Row {
        const char* name;
        uint32_t ps;
        uint32_t sceneFlags;
        int32_t canopySwitch;
        bool map;
        const char* program;
        const char* stage3;  // "map", "white" or "none": what stage 3 holds at the composite's draw
    };
    const Row rows[] = {
        {"mapped", gfx::PixelShaderVersion(2, 0), 0, 1, true, "ps_final_fog_map", "map"},
        {"switch off", gfx::PixelShaderVersion(2, 0), 0, 0, true, "ps_final_fog", "none"},
        {"no map drawn this frame", gfx::PixelShaderVersion(2, 0), 0, 1, false, "ps_final_fog", "none"},
        {"shadowed", gfx::PixelShaderVersion(3, 0), (1u << 14) | (1u << 16), 1, true, "ps_final_shadowed", "map"},
        {"shadowed without a map", gfx::PixelShaderVersion(3, 0), (1u << 14) | (1u << 16), 0, false,
         "ps_final_shadowed", "white"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        OpenAt(row.ps);
        V3DTEXTURE* depth = Target(114, kW, kH);
        // Made in every row, even where the frame does not get it, because the "white" check needs
        // the map's name to show that stage 3 holds something else.
        V3DTEXTURE* map = Target(V3D_FMT_A8R8G8B8, 64, 64);
        frame_.hasScene = 1;
        frame_.sceneFlags = row.sceneFlags;
        frame_.sceneDepth = depth;
        frame_.shadowMap = depth;
        frame_.canopyShadow = row.canopySwitch;
        frame_.canopyMap = row.map ? map : nullptr;
        g_colourState.fogParams[1] = -3.0f;
        // The loop below takes the last draw for the composite. A frame with shafts would end in
        // ps_screen_scaled instead.
        g_shaftOn = 0;
        gfx::record::ClearLog();
        Run(0.1f);
        // Stage 3 as it stands at the last draw: the composite.
        std::string program = "none", stage3 = "none";
        // Overwritten at every draw, so after the loop it holds the program and the stage 3
        // texture of the frame's last draw.
        std::string atDraw[2];
        // Replays the log as a small state machine: shader and texture calls update the current
        // state, and a draw takes a snapshot of it. Bindings made after the last draw therefore do
        // not count.
        for (const auto& call : gfx::record::GetLog()) {
            char a[64] = {};
            unsigned stage = 0;
            const std::string& t = call.text;
            // The space after the call's name keeps SetPixelShaderConstantF out. The recorded name
            // loses its three leading characters and everything from '#' on: with '#' at index 15,
            // substr(3, 12) leaves the twelve characters of "ps_final_fog".
            if (t.rfind("SetPixelShader ", 0) == 0 && sscanf(t.c_str(), "SetPixelShader %63s", a) == 1)
                program = std::string(a) == "null" ? "none" : std::string(a).substr(3, std::string(a).find('#') - 3);
            else if (t.rfind("SetTexture ", 0) == 0 && sscanf(t.c_str(), "SetTexture %u %63s", &stage, a) == 2 &&
                     stage == 3)
                stage3 = a;
            else if (t.rfind("DrawIndexedPrimitive", 0) == 0)
                atDraw[0] = program, atDraw[1] = stage3;
        }
        EXPECT_EQ(atDraw[0], row.program);
        const std::string expected = std::string(row.stage3) == "map" ? rtest::Name(map->deviceTexture) : row.stage3;
        if (std::string(row.stage3) == "white") {
            // The white texture's name is not known here, so it is recognised by exclusion:
            // something is bound, and it is not the canopy map.
            EXPECT_NE(atDraw[1], "null");
            EXPECT_NE(atDraw[1], rtest::Name(map->deviceTexture));
        } else if (std::string(row.stage3) == "none") {
            // "none" means that stage 3 was never set during the run, "null" that it was cleared;
            // either way the composite has no texture there.
            EXPECT_TRUE(atDraw[1] == "none" || atDraw[1] == "null") << atDraw[1];
        } else {
            EXPECT_EQ(atDraw[1], expected);
        }
        g_colourState.fogParams[1] = 0.0f;
        TearDown();
        SetUp();
    }
}

TEST_F(ChainTest, ColourTableFadesAndTheDebugTable) {
    OpenAt(gfx::PixelShaderVersion(2, 0));
    V3DTEXTURE* table = Volume(4);
    frame_.hasScene = 1;
    frame_.colourTable = table;
    Run(0.1f);  // a new table: the fade starts at 0, which draws the plain image
    EXPECT_EQ(Steps(), Join({kGlare, {"ps_screen_grade>back"}}));
    EXPECT_EQ(g_colourTableCur, table);
    EXPECT_EQ(g_colourTableBlend, 0.0f);
    gfx::record::ClearLog();
    // The first frame only started the fade, so the blend moves from 0 here. 1.5 falls inside the
    // fade, hence ps_lut_fade; the 3.0 that follow take it past its end, where the table is
    // applied alone by ps_lut.
    Run(1.5f);
    EXPECT_EQ(Steps(), Join({kGlare, {"ps_lut_fade>back", "copy>sceneCopy", "ps_screen_grade>back"}}));
    gfx::record::ClearLog();
    Run(3.0f);  // the fade is over
    EXPECT_EQ(Steps(), Join({kGlare, {"ps_lut>back", "copy>sceneCopy", "ps_screen_grade>back"}}));
    frame_.hasScene = 0;  // leaving the scene fades back to the plain image
    gfx::record::ClearLog();
    // With no time passed, the fade back stands at 0: the old table has moved to the previous slot
    // and still applies in full, so the program is ps_lut and not the fade.
    Run(0.0f);
    EXPECT_EQ(g_colourTablePrev, table);
    EXPECT_EQ(Steps(), Join({kGlare, {"ps_lut>back", "copy>sceneCopy", "ps_screen_grade>back"}}));

    // "loadcolor": a 64 x 64 image holds 16 slices of 16 x 16 and is applied alone; other sides are refused.
    for (auto [name, side] : {std::pair{"grade.tga", 64}, std::pair{"odd.tga", 48}}) {
        // Four bytes per pixel. 64 x 64 is 4096 pixels, exactly 16 x 16 x 16; 48 x 48 is only
        // 2304.
        const std::vector<uint8_t> tga =
            tools::MakeTga(2, 32, side, side, true, std::vector<uint8_t>(size_t(side * side * 4), 0x40));
        ASSERT_EQ(VF_AddBuffer(archive_, tga.data(), uint32_t(tga.size()), name, 0), 0);
    }
    PostFX_CommandLoadColour("grade.tga", archive_);
    ASSERT_NE(g_colourTableDebug, nullptr);
    EXPECT_EQ(g_colourTableDebug->depth, 16);
    gfx::record::ClearLog();
    // The fade out of the scene's table is under way by now and would draw ps_lut_fade; ps_lut
    // shows that the debug table takes its place.
    Run(0.5f);
    EXPECT_EQ(Steps(), Join({kGlare, {"ps_lut>back", "copy>sceneCopy", "ps_screen_grade>back"}}));
    // A refused image also drops the table loaded before it; the old one is not kept.
    PostFX_CommandLoadColour("odd.tga", archive_);
    EXPECT_EQ(g_colourTableDebug, nullptr);
    PostFX_CommandLoadColour("grade.tga", archive_);
    PostFX_CommandLoadColour("", archive_);
    EXPECT_EQ(g_colourTableDebug, nullptr);
    PostFX_CommandLoadColour("missing.tga", archive_);
    EXPECT_EQ(g_colourTableDebug, nullptr);
}

// Calls the pass directly with each combination of previous and current table. With one table, the
// other side of the fade is the plain image.
TEST_F(ChainTest, ColourTableChoosesItsProgramTablesAndFactorsByTheTable) {
    OpenAt(gfx::PixelShaderVersion(2, 0));
    V3DTEXTURE* p = Volume(2);
    V3DTEXTURE* t = Volume(2);
    const std::string pName = rtest::Name(p->deviceTexture), tName = rtest::Name(t->deviceTexture);
    struct Row {
        bool previous, current;
        float blend;
        int drew;
        const char* program;
        std::string stage1, stage2;
        // The first two components of pixel constant 0, checked only where the pass writes it. c1
        // is 1 when a single table fades against the plain image, and 0 between two tables. c0 is
        // the weight of the side mixed in: fading in at 0.25 leaves 0.75 of the plain image,
        // fading out at 0.25 has 0.25 of it.
        float c0, c1;
    };
    const Row rows[] = {
        {false, true, 0.0f, 0, "", "", "", 0, 0},
        {false, true, 0.25f, 1, "ps_lut_fade", tName, tName, 0.75f, 1},
        {false, true, 1.0f, 1, "ps_lut", tName, "null", 0, 0},
        {true, false, 0.0f, 1, "ps_lut", pName, "null", 0, 0},
        {true, false, 0.25f, 1, "ps_lut_fade", pName, pName, 0.25f, 1},
        {true, false, 1.0f, 0, "", "", "", 0, 0},
        {true, true, -1.0f, 1, "ps_lut", pName, "null", 0, 0},
        {true, true, 0.25f, 1, "ps_lut_fade", pName, tName, 0.25f, 0},
        {true, true, 2.0f, 1, "ps_lut", tName, "null", 0, 0},
    };
    for (const Row& row : rows) {
        // Starts each row from no pixel shader, so that a program used by two rows running, such
        // as ps_lut at blend 1 and then at 0, is set anew and appears in the second row's log.
        V3D_SetPixelShader(nullptr);
        V3D_ApplyPixelShader();
        gfx::record::ClearLog();
        const int drew = PostFX_ColourTable(row.previous ? p : nullptr, &camera_, row.current ? t : nullptr, row.blend);
        SCOPED_TRACE(std::to_string(row.previous) + std::to_string(row.current) + " " + std::to_string(row.blend));
        EXPECT_EQ(drew, row.drew);
        // A return of 0 means that the result would be the plain image; the pass must then leave
        // the back buffer alone, and there are no bindings to check.
        if (!drew) {
            EXPECT_TRUE(Steps().empty());
            continue;
        }
        EXPECT_EQ(Steps(), (StepList{std::string(row.program) + ">back"}));
        std::string stages[2] = {"null", "null"};
        std::vector<float> c0;
        for (const auto& call : gfx::record::GetLog()) {
            char name[64] = {};
            unsigned stage = 0;
            // Null bindings are passed over, so unbinding a stage after the draw does not wipe out
            // the texture it was drawn with.
            if (sscanf(call.text.c_str(), "SetTexture %u %63s", &stage, name) == 2 && (stage == 1 || stage == 2) &&
                std::string(name) != "null")
                stages[stage - 1] = name;
            // The space after the 0 limits the match to calls that start at register 0. The values
            // are recorded as raw bytes, so four floats need at least 16 of them and are copied
            // out with memcpy.
            if (call.text.rfind("SetPixelShaderConstantF 0 ", 0) == 0 && call.data.size() >= 16) {
                c0.resize(4);
                memcpy(c0.data(), call.data.data(), 16);
            }
        }
        EXPECT_EQ(stages[0], row.stage1);
        EXPECT_EQ(stages[1], row.stage2);
        if (!c0.empty()) {
            EXPECT_FLOAT_EQ(c0[0], row.c0);
            EXPECT_FLOAT_EQ(c0[1], row.c1);
        }
    }
}

// The snapshot fade suppresses the glare steps too. An active toon pass replaces the whole chain,
// glare and grade included.
TEST_F(ChainTest, ToonAlternatesItsCopiesAndSnapshotFadeSkipsEverything) {
    OpenAt(gfx::PixelShaderVersion(2, 0));
    frame_.snapshotFade = 1;
    Run();
    EXPECT_TRUE(Steps().empty());
    frame_.snapshotFade = 0;
    frame_.toon = 1;
    Run();  // no second copy: the toon branch cannot run, the glare chain does
    EXPECT_EQ(Steps(), Join({kGlare, {"ps_screen_grade>back"}}));
    // Toon needs two scene copies, since it writes them in turn: three frames fill sceneCopy,
    // sceneCopy2 and sceneCopy again.
    g_postSceneCopy2 = Target(V3D_FMT_A8R8G8B8, kW, kH);
    EXPECT_EQ(PostFX_CommandToon("1"), 1);
    gfx::record::ClearLog();
    Run();
    Run();
    Run();
    EXPECT_EQ(Steps(), (StepList{"copy>sceneCopy", "ps_toon_edge>back", "copy>sceneCopy2", "ps_toon_edge>back",
                                 "copy>sceneCopy", "ps_toon_edge>back"}));
    EXPECT_EQ(PostFX_CommandToon("0"), 0);
    // The test put this pointer into the global itself, so it takes it out before the fixture is
    // torn down; TargetsPerPixelShaderVersion expects to find it null.
    g_postSceneCopy2 = nullptr;
}

TEST_F(ChainTest, LobbyGlareAndTheStencilOfNoglowItems) {
    OpenAt(gfx::PixelShaderVersion(2, 0));
    // The composite alone makes no bright pass or blur. With the argument 1 a second draw follows
    // that has no pixel shader; the lobby's full run below ends without it.
    PostFX_GlareComposite(1);
    EXPECT_EQ(Steps(), (StepList{"ps_screen>back", "none>back"}));
    TearDown();
    SetUp();
    OpenAt(gfx::PixelShaderVersion(2, 0));
    PostFX_RunLobbyGlare(&camera_);
    EXPECT_EQ(Steps(), Join({kGlare, {"ps_screen>back"}}));
}

TEST_F(ChainTest, ConsoleCommands) {
    OpenAt(gfx::PixelShaderVersion(3, 0));
    struct Row {
        const char* argument;
        int mode;
        const char* answer;
    };
    // Modes are not stored as typed: 12 is no known mode and falls back to 1, as a null argument
    // does, a negative number turns the effect off, and 7 is kept.
    for (const Row& row :
         {Row{"12", 1, "SSAO is enabled!"}, Row{"-1", 0, "SSAO is disabled!"}, Row{"", 1, "SSAO is enabled!"},
          Row{"7", 7, "SSAO is enabled!"}, Row{nullptr, 1, "SSAO is enabled!"}}) {
        EXPECT_STREQ(PostFX_CommandSSAO(row.argument), row.answer);
        EXPECT_EQ(g_aoMode, row.mode) << (row.argument ? row.argument : "null");
    }
    PostFX_CommandSSAOWidth("2.5");
    EXPECT_EQ(g_aoBlurWidth, 2.5f);
    PostFX_CommandSSAOWidth("");
    EXPECT_EQ(g_aoBlurWidth, 1.0f);
    EXPECT_STREQ(PostFX_CommandDof("1"), "DoF is enabled!");
    EXPECT_STREQ(PostFX_CommandDof(""), "DoF is enabled!");  // kept
    EXPECT_STREQ(PostFX_CommandDof("0"), "DoF is disabled!");
    PostFX_CommandSunShaft("0", archive_);
    EXPECT_EQ(g_shaftOn, 0);
    // Any such non-zero number is stored as plain 1.
    PostFX_CommandSunShaft("2", archive_);
    EXPECT_EQ(g_shaftOn, 1);
    // Switched off first, so that the next check shows "load" turning the shafts on as well as
    // loading the track.
    PostFX_CommandSunShaft("0", archive_);
    PostFX_CommandSunShaft("load", archive_);
    EXPECT_EQ(g_shaftOn, 1);
    double v[6];
    // 190 is itself a built-in key with the value 1.0, so the comparison can be exact.
    V3D_EvaluateGlobalTrack(190, v);  // no file in the archive: the built-in keys
    EXPECT_EQ(v[0], 1.0);
    TearDown();
    SetUp();
    OpenAt(gfx::PixelShaderVersion(2, 0));
    // Below 3.0 the occlusion targets do not exist, so the command refuses the mode and answers
    // "disabled"; the depth of field switch makes no such check.
    EXPECT_STREQ(PostFX_CommandSSAO("3"), "SSAO is disabled!");
    EXPECT_EQ(g_aoMode, 0);
    EXPECT_STREQ(PostFX_CommandDof("1"), "DoF is enabled!");  // the switch is set; the passes draw nothing
}

TEST_F(ChainTest, SunScreenPosition) {
    float x = 0, y = 0;
    V3DCAMERA camera{};
    // Every fifth element of a 4 x 4 matrix lies on the diagonal, so this starts as the identity;
    // the next two lines then change only the row that gives w.
    for (int i = 0; i < 16; ++i)
        camera.viewProj.m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
    camera.viewProj.m[15] = 0.0f;
    camera.viewProj.m[14] = 1.0f;  // w = z
    const float ahead[3] = {0.2f, -0.1f, 0.5f};
    PostFX_SunScreenPosition(&camera, ahead, &x, &y);
    // w is 0.5, so x is 0.2 / 0.5 = 0.4, which maps from -1..1 to 0..1 as 0.7. The y axis is
    // flipped: -0.1 / 0.5 = -0.2 becomes 0.6, below the middle.
    EXPECT_FLOAT_EQ(x, 0.2f / 0.5f * 0.5f + 0.5f);
    EXPECT_FLOAT_EQ(y, 0.5f + 0.1f / 0.5f * 0.5f);
    const float behind[3] = {0.2f, -0.1f, -0.5f};
    PostFX_SunScreenPosition(&camera, behind, &x, &y);
    // With w negative the division would mirror the sun back onto the screen. The function returns
    // -5 for both instead, far outside 0..1.
    EXPECT_EQ(x, -5.0f);
    EXPECT_EQ(y, -5.0f);
}

}  // namespace
