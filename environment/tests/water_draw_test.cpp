// The water pass on the recording device: the underwater tint, the program each body's flags choose in both program
// sets (and the fall-back when a program cannot be made), one body's constants, the bump animation clock, and the
// water maps' load and release.
#include <cmath>
#include <cstddef>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/list.h"
#include "environment/tests/terrain_test_support.h"
#include "environment/v3d_water.h"
#include "environment/v3d_water_draw.h"
#include "render/v3d_buffers.h"
#include "render/v3d_texture.h"
#include "scene/v3d_scene.h"

namespace {

using gfx::record::Call;

class WaterDrawTest : public TerrainTest {
protected:
    void SetUp() override {
        TerrainTest::SetUp();
        FlatTerrain(65, 2000, 0.0);
        scene_ = V3D_CreateScene();
        ASSERT_NE(scene_, nullptr);
        scene_->mainTerrain = terrain_;
        list_ = V3D_ListCreate();
    }
    void TearDown() override {
        V3D_ListDestroy(list_);
        V3D_DestroyCamera(camera_);
        V3D_DestroyScene(scene_);
        V3D_FreeWaterMaps();
        TerrainTest::TearDown();
    }
    // A square body of the terrain, 400 units a side at (200, 200), surface at `height`.
    V3DWATER* Body(float height, uint32_t flags) {
        V3DWATER* w = V3D_NewWater(terrain_);
        const double square[8] = {200, 200, 600, 200, 600, 600, 200, 600};
        V3D_SetWaterPolygon(w, terrain_, 4, square);
        V3D_SetWaterHeight(w, height);
        V3D_SetWaterFlags(w, flags);
        V3D_ListAddTail(list_, nullptr, 0, w);
        return w;
    }
    void Camera(double z) { camera_ = MakeCamera(320, 240, 900, 400, 400, z, 0, -450); }
    // The pixel program in force at each draw of the water (the recording device names a program object
    // "ps:<program>#<number>"); the selection carries over from earlier frames.
    std::vector<std::string> ProgramsAtDraws() {
        std::vector<std::string> out;
        for (const Call& c : gfx::record::GetLog()) {
            if (c.text.rfind("SetPixelShader ", 0) == 0) {
                const std::string object = c.text.substr(15);
                current_ = object.rfind("ps:", 0) == 0 ? object.substr(3, object.find('#') - 3) : "none";
            } else if (c.text.rfind("DrawIndexedPrimitive", 0) == 0) {
                out.push_back(current_);
            }
        }
        return out;
    }
    std::string current_ = "none";
    V3DSCENE* scene_ = nullptr;
    V3DLIST* list_ = nullptr;
    V3DCAMERA* camera_ = nullptr;
};

// The value each shader register ("v11", "p3") had at the first draw of a water mesh (the log's constant ranges
// replayed up to it).
using Registers = std::map<std::string, std::vector<float>>;
Registers RegistersAtFirstDraw() {
    Registers out;
    for (const Call& c : gfx::record::GetLog()) {
        unsigned first, count;
        const bool isPixel = std::sscanf(c.text.c_str(), "SetPixelShaderConstantF %u %u", &first, &count) == 2;
        if (isPixel || std::sscanf(c.text.c_str(), "SetVertexShaderConstantF %u %u", &first, &count) == 2) {
            for (unsigned r = 0; r < count; ++r) {
                std::vector<float> v(4);
                for (size_t k = 0; k < 4; ++k)
                    v[k] = FloatAt(c.data, r * 4 + k);
                out[(isPixel ? "p" : "v") + std::to_string(first + r)] = v;
            }
        } else if (c.text.rfind("DrawIndexedPrimitive", 0) == 0 && c.data.size() != 6u * sizeof(V3DTLVERTEX)) {
            break;
        }
    }
    return out;
}
bool Near(const std::vector<float>& a, const std::vector<float>& b) {
    if (a.size() != 4 || b.size() != 4)
        return false;
    for (size_t i = 0; i < 4; ++i)
        if (std::fabs(a[i] - b[i]) > 1e-4f * std::fmax(1.0f, std::fabs(b[i])))
            return false;
    return true;
}

// The tint's alpha byte, or -1 when no rectangle is drawn (its two triangles of pre-transformed vertices; a body's
// mesh here has many more).
int TintAlpha() {
    for (const Call& c : gfx::record::GetLog())
        if (c.text.rfind("DrawIndexedPrimitive", 0) == 0 && c.data.size() == 6u * sizeof(V3DTLVERTEX))
            return c.data[offsetof(V3DTLVERTEX, diffuse) + 3];
    return -1;
}

TEST_F(WaterDrawTest, UnderwaterTintDeepensOverTwoHundredFiftyUnits) {
    V3DWATER* w = Body(300.0f, 2);
    V3D_SetWaterColour(w, 100, 200, 40);
    const float screen[3] = {1.0f, 0.5f, 0.25f};
    V3D_SetSceneScreenColour(screen, scene_);
    struct Case {
        double cameraZ;
        int alpha;  // -1: no tint
    };
    // 77 at the surface, 77 + 178 x depth / 250 truncated, 255 from 250 down.
    const Case cases[] = {{175, 166}, {50, 255}, {-100, 255}, {299, 77}, {300, -1}, {400, -1}};
    for (const Case& c : cases) {
        Camera(c.cameraZ);
        gfx::record::ClearLog();
        V3D_DrawWater(scene_, camera_, 1, 0, 0, nullptr, 0.0f);
        EXPECT_EQ(TintAlpha(), c.alpha) << c.cameraZ;
        V3D_DestroyCamera(camera_);
        camera_ = nullptr;
    }
    // The colour is the body's times the sky's screen colour: (100, 100, 10).
    Camera(175);
    gfx::record::ClearLog();
    V3D_DrawWater(scene_, camera_, 1, 0, 0, nullptr, 0.0f);
    for (const Call& c : gfx::record::GetLog())
        if (c.text.rfind("DrawIndexedPrimitive", 0) == 0) {
            const size_t at = offsetof(V3DTLVERTEX, diffuse);
            EXPECT_EQ(c.data[at + 2], 100);  // red
            EXPECT_EQ(c.data[at + 1], 100);
            EXPECT_EQ(c.data[at], 10);
        }
}

TEST_F(WaterDrawTest, ModeZeroDrawsNothingAndSimpleWaterDrawsEachBodyInItsColour) {
    V3DWATER* w = Body(50.0f, 2);
    V3D_SetWaterColour(w, 51, 102, 204);
    V3D_SetWaterAlpha(w, 0.5f);
    Camera(500);
    gfx::record::ClearLog();
    V3D_DrawWater(scene_, camera_, 0, 0, 0, list_, 0.1f);
    EXPECT_TRUE(gfx::record::LogTexts({"DrawIndexedPrimitive", "DrawPrimitive"}).empty());
    gfx::record::ClearLog();
    V3D_DrawWater(scene_, camera_, 1, 0, 0, list_, 0.1f);
    EXPECT_EQ(gfx::record::LogTexts({"DrawIndexedPrimitive"}).size(), 1u);
    EXPECT_TRUE(Near(RegistersAtFirstDraw()["v11"], {0.2f, 0.4f, 0.8f, 0.5f}));
    // Simple water leaves the clock alone.
    float time = -1, frame = -1;
    V3D_GetWaterClock(&time, &frame);
    EXPECT_EQ(time, 0.0f);
    EXPECT_EQ(V3D_GetWaterBumpFrameCount(), 0);
}

// The flag rows of the choice table, with and without reflective water seen, for both program sets.
struct ChoiceCase {
    uint32_t flags;
    int reflective;
    const char* version3;
    const char* version2;
};
const ChoiceCase kChoices[] = {
    {0x8000000u | 0x10 | 1, 1, "ps_water_lava", "ps_water_lava"},  // lava skips the cube and the reflection
    {0x2000000u | 0x20, 1, "ps_water_sludge", "ps_water2_plain"},
    {0x4000000u | 0x40, 0, "ps_water_swamp_cube", "ps_water2_plain"},
    {0x4000000u, 0, "ps_water_swamp", "ps_water2_plain"},
    {0x10 | 1, 1, "ps_water_cube_refl", "ps_water2_refl"},
    {0x20 | 1, 0, "ps_water_cube", "ps_water2_plain"},  // the reflect bit without reflective water seen
    {1, 1, "ps_water_refl", "ps_water2_refl"},
    {0x40, 1, "ps_water_cube", "ps_water2_plain"},
    {2, 1, "ps_water_plain", "ps_water2_plain"},
};

class WaterChoiceTest : public WaterDrawTest {
protected:
    // Each row drawn as a frame of shader water; the program of its one draw.
    std::vector<std::string> DrawEachRow() {
        std::vector<std::string> programs;
        V3DWATER* w = Body(50.0f, 2);
        Camera(500);
        for (const ChoiceCase& c : kChoices) {
            V3D_SetWaterFlags(w, c.flags | 2);
            gfx::record::ClearLog();
            V3D_DrawWater(scene_, camera_, 2, c.reflective, 0, list_, 0.01f);
            std::vector<std::string> at = ProgramsAtDraws();
            programs.push_back(at.size() == 1 ? at[0] : "draws: " + std::to_string(at.size()));
        }
        return programs;
    }
};

TEST_F(WaterChoiceTest, VersionThreeProgramsFollowTheFlagTable) {
    const std::vector<std::string> programs = DrawEachRow();
    ASSERT_EQ(programs.size(), std::size(kChoices));
    for (size_t i = 0; i < programs.size(); ++i)
        EXPECT_EQ(programs[i], kChoices[i].version3) << "row " << i;
}

void ExpectVersion2Rows(const std::vector<std::string>& programs, const char* why) {
    ASSERT_EQ(programs.size(), std::size(kChoices));
    for (size_t i = 0; i < programs.size(); ++i)
        EXPECT_EQ(programs[i], kChoices[i].version2) << "row " << i << " " << why;
}

TEST_F(WaterChoiceTest, AFailedVersionThreeProgramFallsBackToTheThree) {
    gfx::record::RefuseCalls("CreatePixelShader", 1);  // the first of the eight
    ExpectVersion2Rows(DrawEachRow(), "refused");
}

// A device whose pixel programs stop at version 2.0.
class WaterVersion2Test : public WaterChoiceTest {
protected:
    void SetUp() override {
        WaterChoiceTest::SetUp();
        V3D_DestroyScene(scene_);
        V3D_DestroyTerrain(terrain_);
        terrain_ = nullptr;
        V3D_EnvironmentShutdown();
        V3D_Shutdown();
        gfx::record::GetMachine().adapters[0].caps.pixelShaderVersion = gfx::PixelShaderVersion(2, 0);
        ASSERT_EQ(V3D_Init(), 0);
        ASSERT_EQ(V3D_CreateContext(0, 77, 800, 600, 22, 0, 75, 60, 0), 0);
        V3D_EnvironmentInit();
        FlatTerrain(65, 2000, 0.0);
        scene_ = V3D_CreateScene();
        scene_->mainTerrain = terrain_;
    }
};

TEST_F(WaterVersion2Test, SwampSludgeAndCubeBodiesDrawWithThePlainOrReflectingProgram) {
    ExpectVersion2Rows(DrawEachRow(), "version 2");
}

TEST_F(WaterChoiceTest, WithoutTheFallbackProgramsThereIsNoShaderWater) {
    gfx::record::RefuseCalls("CreatePixelShader", -1);
    Body(50.0f, 2);
    Camera(500);
    gfx::record::ClearLog();
    V3D_DrawWater(scene_, camera_, 3, 0, 1, list_, 0.5f);
    V3D_DrawWater(scene_, camera_, 3, 0, 1, list_, 0.5f);
    EXPECT_TRUE(gfx::record::LogTexts({"DrawIndexedPrimitive"}).empty());
    // Nothing was made again on the second frame, and the clock stood still.
    EXPECT_EQ(gfx::record::LogTexts({"CreateVertexShader"}).size(), 2u);
    float time = -1;
    V3D_GetWaterClock(&time, nullptr);
    EXPECT_EQ(time, 0.0f);
    gfx::record::RefuseCalls("CreatePixelShader", 0);
}

TEST_F(WaterDrawTest, ConstantsOfOneBody) {
    const std::string def =
        "{\ncolor=255,51,0\nopacity=0.25\nspecular=102,204,255,40\nfresnel=0.1,3\n"
        "waveamplitude=0.5\nvelocity=2\nscale=0.5\ndepthrange=50\n}\n";
    V3D_LoadWaterTypesFromText(def.data(), def.size());
    V3DWATER* w = Body(50.0f, 2);
    const V3DWATER* type = V3D_GetWaterType(0);
    // The terrain body takes the type's look (its corner and polygon stay its own).
    std::memcpy(w->colour, type->colour, sizeof w->colour);
    w->alpha = type->alpha;
    std::memcpy(w->secondColour, type->secondColour, sizeof w->secondColour);
    w->secondValue = type->secondValue;
    w->shading1 = type->shading1;
    w->shading2 = type->shading2;
    w->shading3 = type->shading3;
    w->pair[0] = type->pair[0];
    w->textureScale = type->textureScale;
    w->depthRange = type->depthRange;
    Camera(500);
    gfx::record::ClearLog();
    V3D_DrawWater(scene_, camera_, 2, 0, 0, list_, 0.25f);
    Registers r = RegistersAtFirstDraw();
    using V = std::vector<float>;
    // The missing map 3 counts as one texel wide: period 1 x 0.5 / 2, scale 1 / 1 x 0.5.
    EXPECT_TRUE(Near(r["p5"], V{0.25f, 0, 0, 0.25f}));
    EXPECT_TRUE(Near(r["v8"], V{0.5f, 0.5f, 0, 0}));
    EXPECT_TRUE(Near(r["v9"], V{200, 200, 0, 0}));
    EXPECT_TRUE(Near(r["v11"], V{50, 200, 0, 0}));
    EXPECT_TRUE(Near(r["p6"], V{0.5f, 0, 0, 0}));
    EXPECT_TRUE(Near(r["p4"], V{0.4f, 0.8f, 1.0f, 40}));
    EXPECT_TRUE(Near(r["p2"], V{0.1f, 3, 0.5f, 0.02f}));
    EXPECT_TRUE(Near(r["p3"], V{1.0f, 0.2f, 0, 0.25f}));
    // The body's offset from the camera (the draw's own register).
    EXPECT_TRUE(Near(r["v10"], V{-200, -200, -450, 0}));
    // The screen rows are the texture-space matrix times the clip rows: row 0 = 0.5 x clip row 0 + 0.5 x clip row 3.
    const V3DMATRIX& vp = camera_->viewProj;
    for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(r["v0"][size_t(k)], vp.m[k], 1e-5f);
        EXPECT_NEAR(r["v4"][size_t(k)], 0.5f * vp.m[k] + 0.5f * vp.m[12 + k], 1e-4f);
        EXPECT_NEAR(r["v5"][size_t(k)], -0.5f * vp.m[4 + k] + 0.5f * vp.m[12 + k], 1e-4f);
    }
}

TEST_F(WaterDrawTest, BumpFramesRunAtTwentyFourASecondAndTheMapsComeAndGo) {
    Body(50.0f, 2);
    Camera(500);
    const int before = V3D_GetTextureCount();
    struct Step {
        float seconds, frame;
    };
    // 0.5 s: frame 12; 2.5 s more (3 s in all, 72 frames): 12 again; a bad step changes nothing.
    const Step steps[] = {{0.5f, 12}, {2.5f, 12}, {NAN, 12}, {-1.0f, 12}, {1.25f, 42}};
    for (const Step& s : steps) {
        V3D_DrawWater(scene_, camera_, 2, 0, 0, list_, s.seconds);
        float frame = -1;
        V3D_GetWaterClock(nullptr, &frame);
        EXPECT_NEAR(frame, s.frame, 1e-3f) << s.seconds;
    }
    EXPECT_EQ(V3D_GetWaterBumpFrameCount(), 60);
    ASSERT_NE(V3D_GetWaterBumpFrame(59), nullptr);
    EXPECT_EQ(V3D_GetWaterBumpFrame(60), nullptr);
    EXPECT_EQ(V3D_GetWaterBumpFrame(-1), nullptr);
    // 60 frames, three maps, sludge, lava and three cubes.
    EXPECT_EQ(V3D_GetTextureCount(), before + 68);
    V3D_FreeWaterMaps();
    EXPECT_EQ(V3D_GetTextureCount(), before);
    EXPECT_EQ(V3D_GetWaterBumpFrameCount(), 0);
    EXPECT_EQ(V3D_GetWaterBumpFrame(0), nullptr);
    // The next shader-water frame loads them again.
    V3D_DrawWater(scene_, camera_, 2, 0, 0, list_, 0.0f);
    EXPECT_EQ(V3D_GetWaterBumpFrameCount(), 60);
}

}  // namespace
