// Seasons, precipitation, light states and the sun-shaft curve of the game world: the month table by hand, the
// season edge cases, precipitation's clamps and what each kind leaves alone, light-state names, cache and fallback.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "environment/tests/terrain_test_support.h"
#include "environment/v3d_patch_tessellation.h"
#include "environment/v3d_sky.h"
#include "environment/v3d_weather.h"
#include "game/entities/entity_links.h"
#include "game/entities/game_world.h"
#include "render/shaders/post/key_track.h"
#include "scene/scene_owners.h"
#include "scene/v3d_scene.h"
#include "scene/v3d_scene_system.h"

namespace {

// One record per call of the groundCoverSeason link, so a test can check both the values passed
// and whether the call happened at all. The position argument is not kept.
struct GroundCoverCall {
    int month;
    float factor;
    float radius;
};
// At file scope, like the pointers below, because the lambdas that SetUp installs capture nothing
// and can reach only globals.
std::vector<GroundCoverCall> g_groundCover;
V3DCAMERA* g_view = nullptr;
V3DTERRAIN* g_terrain = nullptr;
// Null unless a test makes a sky; the sky link returns whatever this holds at the time of the
// call.
V3DSKY* g_sky = nullptr;

// Gives each test a flat terrain, a camera and a world whose scene has weather, with the entity
// links answered from the globals above. SetUp replaces process-wide owners and links, so TearDown
// has to put them back or they would leak into later tests.
class WorldWeatherTest : public TerrainTest {
protected:
    void SetUp() override {
        TerrainTest::SetUp();
        ResetEntityLinks();
        g_groundCover.clear();
        V3DSCENEOWNERS& o = V3D_SceneOwners();
        // A full copy, taken before the weather entries are overwritten; TearDown writes it back.
        saved_ = o;
        o.createWeather = V3D_CreateWeather;
        o.freeWeather = V3D_FreeWeather;
        // An adapter: the owner slot passes a weather object, while the restart function takes no
        // argument, so the pointer is dropped.
        o.restartWeather = [](V3DWEATHER*) { V3D_WeatherRestart(); };
        o.setLightning = V3D_SetLightning;
        V3D_WeatherSystemInit();
        V3D_SceneDataDir = nullptr;
        g_terrain = FlatTerrain(64, 6400);
        g_view = MakeCamera(800, 600, 900, 100, 200, 50, 0, 0);
        WorldWeatherLink().groundCoverSeason = [](int month, float factor, const double*, float radius) {
            g_groundCover.push_back({month, factor, radius});
        };
        CameraLink().view = [] { return g_view; };
        EntityShell().terrain = [] { return g_terrain; };
        EntityShell().sky = [] { return g_sky; };
        world_ = new GameWorld;
        world_->scene = V3D_CreateScene();
        ASSERT_NE(world_->scene, nullptr);
        ASSERT_NE(world_->scene->weather, nullptr);
    }
    void TearDown() override {
        // The world goes first, while the weather system and the owners installed in SetUp are
        // still in place. A test may have deleted it already and left null here, which delete
        // accepts.
        delete world_;
        V3D_DestroyCamera(g_view);
        g_view = nullptr;
        V3D_WeatherSystemShutdown();
        V3D_SceneOwners() = saved_;
        ResetEntityLinks();
        TerrainTest::TearDown();
        g_terrain = nullptr;
    }
    V3DSCENEOWNERS saved_;
    GameWorld* world_ = nullptr;
};

// Index 0 is January. Seasons 0, 1, 6 and 7 span two months each, so going from a season back to a
// month needs a choice; the season test below expects the earlier one, such as April (index 3) for
// season 6.
TEST(SeasonMonths, TableAsGiven) {
    const int seasons[12] = {3, 4, 5, 6, 6, 7, 7, 0, 0, 1, 1, 2};
    const float factors[12] = {0.75f, 0.65f, 0.55f, 0.5f, 0.45f, 0.4f, 0.35f, 0.4f, 0.45f, 0.5f, 0.6f, 0.65f};
    const int percents[12] = {0, 25, 50, 75, 100, 100, 100, 100, 75, 50, 25, 0};
    for (int m = 0; m < 12; ++m) {
        EXPECT_EQ(kSeasonMonths[m].season, seasons[m]) << m;
        EXPECT_EQ(kSeasonMonths[m].factor, factors[m]) << m;
        EXPECT_EQ(kSeasonMonths[m].percent, percents[m]) << m;
    }
}

TEST_F(WorldWeatherTest, SeasonsByIndexAndByCalendar) {
    struct Row {
        const char* name;
        int request;
        int season;  // after the call
        int month;   // handed to the ground cover; -2: not called
        float factor;
    };
    // August of the calendar is season 0; 9 acts as 7 (June's 0.4); 6 picks April's 0.5; a repeat does nothing, and
    // the calendar no longer rules once a season was given.
    world_->clock.SetGameTime(1, 2026 - 1900, 7, 14);
    // The rows run in order on one world and each starts from the state the last one left:
    // "repeat" does nothing only because "six" came just before it.
    const Row rows[] = {{"calendar", -1, 0, 7, 0.4f},
                        {"nine", 9, 7, 5, 0.4f},
                        {"six", 6, 6, 3, 0.5f},
                        {"repeat", 6, 6, -2, 0.0f},
                        {"calendar later", -1, 6, -2, 0.0f},
                        {"autumn", 1, 1, 9, 0.5f}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Emptied for each row, so that a size of 1 below means exactly one call by this request.
        g_groundCover.clear();
        world_->SetSeason(r.request);
        EXPECT_EQ(world_->season, r.season);
        EXPECT_EQ(V3D_GetTerrainSeason(), r.season);
        if (r.month == -2) {
            EXPECT_TRUE(g_groundCover.empty());
            continue;
        }
        ASSERT_EQ(g_groundCover.size(), 1u);
        EXPECT_EQ(g_groundCover[0].month, r.month);
        EXPECT_EQ(g_groundCover[0].factor, r.factor);
        EXPECT_EQ(g_groundCover[0].radius, 800000.0f);
    }
    // Without a view nothing changes.
    CameraLink().view = nullptr;
    // Season 3 differs from the current 1, so the request is not a mere repeat; the value stays 1
    // from the "autumn" row.
    world_->SetSeason(3);
    EXPECT_EQ(world_->season, 1);
}

TEST_F(WorldWeatherTest, PrecipitationClampsAndLeavesWhatEachKindDoesNotTouch) {
    V3DSCENE* scene = world_->scene;
    struct Row {
        const char* name;
        int kind;
        float intensity, cloud, lightning;
        int precipitation, strength;
        float interval, range, wetness;
        int lightningOn;
    };
    // State carries over from row to row. For rain the interval is 0.02 / strength, and wetness is
    // strength / 100 only above 25: 26 gives 0.26, 25 gives 0. Snow at 60 gives 408 / 60 / 1000 =
    // 0.0068 and radius 75, which the last two rows still expect because kind 0 and an unknown
    // kind leave both alone while zeroing the strength.
    const Row rows[] = {
        {"rain 25 is dry", 1, 25, 50, 1, 1, 25, 0.02f / 25.0f * 1.0f, 5000, 0.0f, 1},
        {"rain 26 wets", 1, 26, 50, 0, 1, 26, 20.0f / 26.0f / 1000.0f, 5000, 0.26f, 0},
        {"rain 0 is 1", 1, 0, 255, 1, 1, 1, 0.02f, 5000, 0.0f, 1},
        {"rain past 100", 1, 255, 0, 0, 1, 100, 0.0002f, 5000, 1.0f, 0},
        {"rain not a number", 1, NAN, NAN, NAN, 1, 1, 0.02f, 5000, 0.0f, 0},
        // Snow touches neither the strength, the wetness nor the lightning.
        {"snow 60", 2, 60, 0, 0, 2, 1, 408.0f / 60.0f / 1000.0f, 75, 0.0f, 0},
        {"none", 0, 60, 80, 0, 0, 0, 408.0f / 60.0f / 1000.0f, 75, 0.0f, 0},
        {"unknown kind", 3, 60, 80, 1, 0, 0, 408.0f / 60.0f / 1000.0f, 75, 0.0f, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        world_->SetPrecipitation(r.kind, r.intensity, r.cloud, r.lightning);
        EXPECT_EQ(V3D_GetScenePrecipitation(scene), r.precipitation);
        EXPECT_EQ(world_->rainStrength, r.strength);
        EXPECT_NEAR(V3D_GetSceneDropInterval(scene), r.interval, 1e-7);
        EXPECT_EQ(V3D_GetSceneWeatherRadius(scene), r.range);
        EXPECT_NEAR(V3D_GetSceneWetness(scene), r.wetness, 1e-6);
        EXPECT_EQ(V3D_GetSceneLightning(scene), r.lightningOn);
    }
}

TEST_F(WorldWeatherTest, LightStatesArePlainNamesReadOnceAndFallBackWhenMissing) {
    // The link's pointer and the engine's current sky are set to the same object.
    g_sky = g_CurrentSky = V3D_CreateSky(nullptr, nullptr, nullptr);
    ASSERT_NE(g_sky, nullptr);
    Write("lightstates/Vale.inc", "};\ncloud_density=0.5\n");  // an empty table, then the keys
    world_->SetLightState("Vale");
    V3DLIGHTSTATE* vale = world_->currentLightState;
    ASSERT_NE(vale, nullptr);
    EXPECT_FLOAT_EQ(vale->cloudDensity, 0.5f);
    // Read once: the second time the cache answers, even after the file is gone.
    Write("lightstates/Vale.inc", "};\ncloud_density=0.9\n");
    world_->SetLightState("Vale");
    // Comparing the pointer shows that the same cached object came back, not a fresh one read from
    // the rewritten file.
    EXPECT_EQ(world_->currentLightState, vale);
    EXPECT_EQ(world_->lightStates.size(), 1u);
    // Names that are not plain file names are refused and change nothing.
    for (const char* bad : {"../Vale", "..", "a\\Vale", "a/Vale", ""}) {
        world_->SetLightState(bad);
        EXPECT_EQ(world_->currentLightState, vale) << bad;
    }
    // An area without a file: back to the default lighting.
    world_->SetLightState("Nowhere");
    EXPECT_EQ(world_->currentLightState, nullptr);
    delete world_;  // frees the cache with the scene
    // Keeps TearDown from deleting the world a second time.
    world_ = nullptr;
    V3D_DestroySky();
    // Both are globals and would otherwise dangle into the next test.
    g_sky = g_CurrentSky = nullptr;
}

TEST_F(WorldWeatherTest, SunShaftCurveFromTheFileOrBuiltIn) {
    // The result tells the source: 0 for the built-in curve with its 9 keys, 1 for the file.
    EXPECT_EQ(LoadSunShaftCurve(nullptr), 0);
    ASSERT_NE(V3D_GetGlobalTrack(), nullptr);
    EXPECT_EQ(V3D_GetGlobalTrack()->keys->count, 9);
    Write("sunshaft.inf", "0,0.1\n60,0.9\nEOF\n120,0.5\n");
    EXPECT_EQ(LoadSunShaftCurve(nullptr), 1);
    // Reading stops at the EOF line, so the key at 120 is not counted.
    EXPECT_EQ(V3D_GetGlobalTrack()->keys->count, 2);
    // The track is global and the fixture does not release it, so the test does.
    V3D_FreeGlobalTrack();
}

}  // namespace
