// The world, render and diagnostic command handlers against the landed owners: a chat window for the replies, a
// game world with its scene, a recording device whose pixel shader version a row sets.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>

#include "app/commands/commands_local.h"
#include "app/settings.h"
#include "app/startup.h"
#include "core/file_layer.h"
#include "core/list.h"
#include "environment/v3d_sky.h"
#include "environment/v3d_terrain.h"
#include "environment/v3d_terrain_env.h"
#include "environment/v3d_weather.h"
#include "game/entities/actor.h"
#include "game/entities/character.h"
#include "game/entities/entity_links.h"
#include "game/entities/game_world.h"
#include "game/player/camera/camera_facade.h"
#include "gui/glyph_class.h"
#include "models/v3d_model.h"
#include "platform/os/temp_dir.h"
#include "platform/window/window.h"
#include "render/shaders/post/post.h"
#include "render/v3d_device.h"
#include "scene/v3d_scene.h"
#include "scene/v3d_scene_system.h"
#include "tools/terrain_writer.h"
#include "tools/test_rows.h"
#include "ui/chat/tests/chat_fixture.h"
#include "ui/waypoints_wnd.h"

namespace {

using zxcmd::FindCommandHandler;

// Kept at namespace scope so that the lambda in SetUp, which captures nothing, can return it. A
// test assigns it directly or through MakePlayer, and TearDown deletes it, so it must point to an
// object made with new or be null.
Actor* g_diagPlayer = nullptr;

// Each test gets a fresh chat window, world and scene, sends typed text to a real command handler
// through Run, then reads the reply or the engine state behind it. Settings that live in globals
// outlast the fixture, so TearDown or the test itself has to put them back.
class WorldRenderCommandTest : public chattest::ChatTest {
protected:
    // The chat has to exist before Window(0) can be fetched, and the world has its scene before
    // SetGameWorld publishes it to the handlers.
    void SetUp() override {
        ChatTest::SetUp();
        MakeChat();
        window_ = Window(0);
        world_ = std::make_unique<GameWorld>();
        world_->scene = V3D_CreateScene();
        SetGameWorld(world_.get());
        g_diagPlayer = nullptr;
        // The handlers look the player up at the moment of the call, so a test may create it after
        // SetUp. Until then the link returns null.
        PlayerLink().instance = [] { return g_diagPlayer; };
        g_settingsWordA = 0;
    }
    // Links are cut before the objects behind them are destroyed: the player link is reset before
    // the player is deleted, and the global world pointer is cleared before the world goes. The
    // reverse order would leave dangling pointers within reach of the destructors.
    void TearDown() override {
        PlayerLink() = PlayerLinks{};
        delete g_diagPlayer;
        g_diagPlayer = nullptr;
        SetGameWorld(nullptr);
        world_.reset();
        // The display commands reach the world's camera, which they make: it goes with the case.
        delete velmora::camera::TheFacade();
        g_aoMode = 0;
        g_settingsWordA = 0;
        ChatTest::TearDown();
    }
    // Runs a command's handler as the dispatcher would; the window's last line after it.
    std::string Run(const char* name, const char* args) {
        // EXPECT_NE records an unknown name but does not stop the test, so the handler is checked
        // again before the call. The name streamed after it tells which command was missing.
        zxcmd::CommandHandler handler = FindCommandHandler(name);
        EXPECT_NE(handler, nullptr) << name;
        if (handler)
            handler(chat, window_, args, 0);
        // A handler that prints nothing leaves the earlier line in place. Tests of silent refusals
        // rely on this: they save LastLine first and expect the same text back.
        return LastLine(window_);
    }
    // Call this at most once in a test, since it overwrites g_diagPlayer without deleting an
    // earlier player. The returned pointer stays owned by the fixture.
    Actor* MakePlayer(const char* name, double x, double y, double z, float heading) {
        g_diagPlayer = new Actor(UID{7, 0}, kEntityCharacter, true);
        g_diagPlayer->SetName(name);
        g_diagPlayer->Pos = EntityPos{x, y, z};
        g_diagPlayer->heading = heading;
        return g_diagPlayer;
    }
    // Changes the first adapter in the device's list. ASSERT_TRUE needs a function returning void
    // and leaves just this helper, so the calling test goes on after a failure here.
    void SetPixelShaderVersion(uint32_t version) {
        V3DLIST* adapters = V3D_GetAdapters();
        ASSERT_TRUE(adapters && adapters->head);
        static_cast<V3DADAPTER*>(adapters->head->data)->caps.pixelShaderVersion = version;
    }

    ChatWnd* window_ = nullptr;
    std::unique_ptr<GameWorld> world_;
};

// Rows whose whole effect is the reply.
TEST_F(WorldRenderCommandTest, Replies) {
    struct Row {
        const char* name;
        const char* args;
        const char* reply;
    };
    // The rows run in order in one world, so state carries over: the second bare "vumeter" turns
    // off what the first turned on. For "glare" and "debug" a missing argument means on, while 0
    // and -3 mean off.
    const Row rows[] = {
        // Hours past 23 become 10, minutes of 60 or more 0, missing minutes 0.
        {"gametime", "25 30", "Local Time set to 10:30"},
        {"gametime", "7", "Local Time set to 07:00"},
        {"gametime", "3 75", "Local Time set to 03:00"},
        // The field of view falls back to 550, the reply keeps the typed value.
        {"fov", "-1", "Vertical FoV: -1.000000"},
        {"fov", "600", "Vertical FoV: 600.000000"},
        {"fogdensity", "0.5", "Fog Density: 0.500000, Indoors: 0.000000"},
        {"fogdensity", "0.5 0.25", "Fog Density: 0.500000, Indoors: 0.250000"},
        {"glare", "", "Glare is enabled!"},
        {"glare", "0", "Glare is disabled!"},
        {"debug", "", "Debug is enabled!"},
        {"debug", "-3", "Debug is disabled!"},
        {"occluder", "7", "Occluders are enabled!"},
        {"softpart", "0", "Soft particles disabled."},
        {"storm", "", "off"},
        {"savewater", "", "Water saved."},
        // Without numbers the meter toggles; with them it is placed (x -1 hides it).
        {"vumeter", "", "VU Meter enabled!"},
        {"vumeter", "", "VU Meter disabled!"},
        {"vumeter", "10", "VU Meter enabled!"},
        {"vumeter", "-1 5", "VU Meter disabled!"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(Run(row.name, row.args), row.reply) << row.name << " " << row.args;
}

// Replies are ignored here. Each switch is read back from the scene or the settings word, which
// shows that the command reached the state and did not merely answer.
TEST_F(WorldRenderCommandTest, SwitchesFollowTheirBits) {
    V3DSCENE* scene = world_->scene;
    Run("terrain", "0");
    EXPECT_FALSE(V3D_GetSceneDrawTerrain(scene));
    Run("terrain", "1");
    EXPECT_TRUE(V3D_GetSceneDrawTerrain(scene));
    Run("objects", "0");
    EXPECT_FALSE(V3D_GetSceneDrawObjects(scene));
    // Objects were just switched off, so the bare "enable" has a visible effect to prove.
    Run("enable", "");
    EXPECT_TRUE(V3D_GetSceneDrawObjects(scene));
    Run("cloth", "0");
    EXPECT_FALSE(V3D_GetSceneCloth(scene));
    Run("shadowcull", "0");
    EXPECT_FALSE(V3D_GetSceneShadowCull(scene));
    Run("glare", "5");
    EXPECT_TRUE(g_settingsWordA & kWordA_Glare);
    Run("debug", "1");
    EXPECT_TRUE(g_settingsWordA & kWordA_Debug);
    // TearDown does not restore this mask, so the test saves it and writes it back at the end.
    const uint32_t hidden = g_nodeHideMask;
    Run("bone", "1");
    // The two node bits swap: "bone 1" leaves NODE_SKINNED set and NODE_BONE clear, "bone 0" the
    // opposite. Masking with both bits keeps other hidden node kinds out of the comparison.
    EXPECT_EQ(g_nodeHideMask & (NODE_BONE | NODE_SKINNED), uint32_t(NODE_SKINNED));
    Run("bone", "0");
    EXPECT_EQ(g_nodeHideMask & (NODE_BONE | NODE_SKINNED), uint32_t(NODE_BONE));
    g_nodeHideMask = hidden;
}

TEST_F(WorldRenderCommandTest, SsaoNeedsPixelShaderThree) {
    // The major version sits in the high byte: 3 * 256 + 0 = 768. The later 2 * 256 + 255 = 767 is
    // the largest value below it, so the pair tests the exact boundary.
    SetPixelShaderVersion(gfx::PixelShaderVersion(3, 0));  // caps 768
    // A positive number that is not a known mode falls back to mode 1, whereas 4 is taken as typed
    // and -2 switches the effect off.
    EXPECT_EQ(Run("ssao", "12"), "SSAO is enabled!");
    EXPECT_EQ(g_aoMode, 1);
    EXPECT_EQ(Run("ssao", "4"), "SSAO is enabled!");
    EXPECT_EQ(g_aoMode, 4);
    EXPECT_EQ(Run("ssao", "-2"), "SSAO is disabled!");
    EXPECT_EQ(g_aoMode, 0);
    EXPECT_EQ(Run("dynbump", "5"), "Dynamic bumpmapping enabled!");
    EXPECT_EQ(Run("dynbump", "0"), "Dynamic bumpmapping disabled!");
    SetPixelShaderVersion(gfx::PixelShaderVersion(2, 255));  // caps 767
    // The same argument that gave mode 1 above now leaves the mode at 0, and the reply reports the
    // resulting state, not the one asked for.
    EXPECT_EQ(Run("ssao", "12"), "SSAO is disabled!");
    EXPECT_EQ(g_aoMode, 0);
    EXPECT_EQ(Run("dynbump", "1"), "Dynamic bumpmapping disabled!");
}

TEST_F(WorldRenderCommandTest, ShadowVolumeRangeInCentimetres) {
    V3DSCENE* scene = world_->scene;
    // V3D_GetSceneDetailDistances returns the far distance and writes the near one through the
    // pointer. Both are in centimetres, so the typed 2 and 30 come back as 200 and 3000.
    float nearDist = 0;
    Run("shadowrange", "2 30");
    EXPECT_FLOAT_EQ(V3D_GetSceneDetailDistances(scene, &nearDist), 3000.0f);
    EXPECT_FLOAT_EQ(nearDist, 200.0f);
    // One number is not enough; negative and huge ranges are held to what squares stay finite.
    Run("shadowrange", "5");
    EXPECT_FLOAT_EQ(V3D_GetSceneDetailDistances(scene, &nearDist), 3000.0f);
    // Unbounded, 1e30 metres would be 1e32 centimetres, whose square of 1e64 is far above the
    // float maximum of about 3.4e38. The near distance of -4 is raised to 0.
    Run("shadowrange", "-4 1e30");
    const float farDist = V3D_GetSceneDetailDistances(scene, &nearDist);
    EXPECT_FLOAT_EQ(nearDist, 0.0f);
    EXPECT_FLOAT_EQ(farDist, zxcmd::kMaxShadowRangeMetres * 100.0f);
    EXPECT_TRUE(std::isfinite(farDist * farDist));
}

TEST_F(WorldRenderCommandTest, ToonAndDebugDisplays) {
    Run("toon", "1");
    EXPECT_EQ(g_toonShading, 1);
    Run("toon", "0");
    EXPECT_EQ(g_toonShading, 0);
    // These three commands take no argument and toggle, so the first pass expects 1 and the second
    // 0. The second pass also leaves the shared frame flags off for later tests.
    for (int i = 1; i <= 2; ++i) {
        Run("cull", "");
        Run("treeshadow_disp", "");
        Run("shadowmap", "");
        const uint8_t on = i == 1 ? 1 : 0;
        EXPECT_EQ(::Frame().cullDisplay, on) << i;
        EXPECT_EQ(::Frame().treeShadowDisplay, on) << i;
        EXPECT_EQ(::Frame().shadowMapDisplay, on) << i;
    }
}

TEST_F(WorldRenderCommandTest, MapGenerationNamesStayInside) {
    // Refusals are silent, so the proof is that the last line does not change. The first call
    // lacks a name, the second climbs out with a backslash, and the third names a subfolder.
    const std::string before = LastLine(window_);
    EXPECT_EQ(Run("genmap", "1 2"), before);
    EXPECT_EQ(Run("genmap", "1 2 3 ..\\map"), before);
    EXPECT_EQ(Run("genmap", "1 2 3 maps/map"), before);  // the screenshots folder's own files only
    EXPECT_EQ(Run("genmap", "1 2 3 map"), "Generating Map...");
}

// The map goes into the screenshots folder under its plain name, written there whole; the working folder keeps no
// file of it (the exporter's own name is moved away).
TEST_F(WorldRenderCommandTest, MapGenerationWritesIntoTheScreenshotsFolder) {
    os::TempDir here("zx_genmap");
    // The command writes relative to the working folder, so the test moves into a temporary one
    // and remembers where to return. The Screenshots folder must be there before the command runs.
    char cwd[4096] = {};
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(here.path().c_str()), 0);
    ASSERT_EQ(mkdir("Screenshots", 0755), 0);
    V3D_EnvironmentInit();
    // The height field is loaded by bare name, so the temporary folder is pushed as a search path.
    // VF_PopPath below balances it.
    VF_PushPath((here.path() + "/").c_str(), nullptr);
    V3D_TerrainDataDir = nullptr;
    here.Write("hfield.raw", terrainwriter::HeightfieldInt16(17, [](int, int) { return 0.0; }));
    V3DTERRAIN* terrain =
        V3D_CreateTerrain(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 250.0f);
    ASSERT_NE(terrain, nullptr);
    V3D_LoadHeightfield(terrain, 64, 1.0f, 1);
    // The scene is lent this terrain for the command. The link is cleared before
    // V3D_DestroyTerrain so that the world's teardown cannot meet a freed terrain.
    world_->scene->mainTerrain = terrain;

    EXPECT_EQ(Run("genmap", "16 4 0 vale.tga"), "Generating Map...");
    std::ifstream in("Screenshots/vale.tga", std::ios::binary);
    const std::string tga((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A TGA header takes 18 bytes, and 4 x 4 pixels at 3 bytes each take 48, so the whole file is
    // 66 bytes with nothing after the pixels.
    ASSERT_EQ(tga.size(), 18u + 4 * 4 * 3);
    EXPECT_EQ(uint8_t(tga[2]), 2);   // uncompressed true colour
    EXPECT_EQ(uint8_t(tga[12]), 4);  // 4 x 4, 24 bits
    EXPECT_EQ(uint8_t(tga[14]), 4);
    EXPECT_EQ(uint8_t(tga[16]), 24);
    // access returns 0 when a file exists, so a nonzero result means that neither the requested
    // name nor the intermediate one was left in the working folder.
    EXPECT_NE(access("vale.tga", F_OK), 0);
    EXPECT_NE(access("genmap.part", F_OK), 0);

    world_->scene->mainTerrain = nullptr;
    V3D_DestroyTerrain(terrain);
    VF_PopPath();
    V3D_EnvironmentShutdown();
    EXPECT_EQ(chdir(cwd), 0);
}

// The animation detail level: 0 to 3, anything else 0.
TEST_F(WorldRenderCommandTest, FingerSetsTheAnimationDetail) {
    // The order matters: 4 follows 3 and -1 follows 1, so each fallback to 0 has to change the
    // level and cannot pass on a value left from before.
    const std::pair<const char*, int> rows[] = {{"2", 2}, {"3", 3}, {"4", 0}, {"1", 1}, {"-1", 0}, {"", 0}};
    for (const auto& [args, level] : rows) {
        Run("finger", args);
        EXPECT_EQ(V3D_GetAnimDetail(), level) << args;
    }
}

TEST_F(WorldRenderCommandTest, GearColourIsTheTruncatedQuotient) {
    // A Character is needed because gearColor is read from it below. Storing it in g_diagPlayer
    // hands it to TearDown for deletion.
    auto* player = new Character(UID{7, 0});
    g_diagPlayer = player;
    struct Row {
        const char* command;
        const char* args;
        int32_t rgb[3];
    };
    // Each command divides its own fixed colour by the typed number. "bluegear 0.5" gives 30, 86,
    // 156, which fits numerators of 15, 43 and 78; with -3 the middle one is -14.33 and becomes
    // -14, cut towards zero and not floored to -15. A divisor of 0 gives black instead of a
    // division.
    const Row rows[] = {
        {"redgear", "2", {49, 14, 11}},
        {"bluegear", "-3", {-5, -14, -26}},
        {"redgear", "0", {0, 0, 0}},
        {"bluegear", "0.5", {30, 86, 156}},
        // A tiny divisor saturates rather than overflowing the int.
        {"redgear", "1e-30", {INT32_MAX, INT32_MAX, INT32_MAX}},
        {"bluegear", "-1e-30", {INT32_MIN, INT32_MIN, INT32_MIN}},
    };
    for (const Row& row : rows) {
        Run(row.command, row.args);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(player->gearColor[i], row.rgb[i]) << row.command << " " << row.args << " " << i;
    }
}

TEST_F(WorldRenderCommandTest, MountColourOfALocalMount) {
    auto* player = new Character(UID{7, 0});
    g_diagPlayer = player;
    // Riding nothing: nothing happens.
    Run("mountcolor", "1 2 3");
    // This mount lives on the stack and dies before TearDown deletes the player, which is why
    // player->mount is cleared at the end.
    Actor mount(UID{5, 0x20000000u}, kEntityCharacter, false);
    player->mount = &mount;
    // The first number goes into the lowest byte: 16 is 0x10, 258 is 0x102 and keeps 0x02, and 3
    // is 0x03, giving 0x030210. The last three numbers do not show in this attribute.
    Run("mountcolor", "16 258 3 4 5 6");  // 258 keeps its low byte
    EXPECT_EQ(mount.GetAttribute(zxcmd::kMountColourAttribute), 0x030210);
    Run("mountcolor", "255 1");  // missing numbers are 0
    EXPECT_EQ(mount.GetAttribute(zxcmd::kMountColourAttribute), 0x0001FF);
    player->mount = nullptr;
}

TEST_F(WorldRenderCommandTest, WaypointFromNumbersOrThePlayer) {
    // The player's position differs from the typed one on all three axes, so the second half can
    // tell a real copy from a leftover waypoint. Typed numbers give x and y, with z set to 0.
    MakePlayer("Me", 12.5, -40.0, 3.0, 0.0f);
    Run("waypoint", "100 -200");
    EXPECT_EQ(ActiveWaypoint().x, 100.0);
    EXPECT_EQ(ActiveWaypoint().y, -200.0);
    EXPECT_EQ(ActiveWaypoint().z, 0.0);
    Run("waypoint", "");
    EXPECT_EQ(ActiveWaypoint().x, 12.5);
    EXPECT_EQ(ActiveWaypoint().y, -40.0);
    EXPECT_EQ(ActiveWaypoint().z, 3.0);
    // The active waypoint is shared state that the fixture does not reset.
    ActiveWaypoint() = {};
    // The starting value is not assumed: the test checks that one call changes it and that a
    // second brings it back, which also restores it for later tests.
    const uint8_t paused = ::Frame().profilerPause;
    Run("iprof_pause", "");
    EXPECT_NE(::Frame().profilerPause, paused);
    Run("iprof_pause", "");
    EXPECT_EQ(::Frame().profilerPause, paused);
}

TEST_F(WorldRenderCommandTest, WidgetClassesFile) {
    os::TempDir folder("classes");
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(folder.path().c_str()), 0);
    // The placeholder file makes sure that the Logs folder exists, since the command writes its
    // list there.
    folder.Write("Logs/.keep", "");
    Run("classes", "");
    std::ifstream in(folder / "Logs/classes.txt");
    int lines = 0;
    // The line number doubles as the class index, so the file has to list the classes in index
    // order, one to a line.
    for (std::string line; std::getline(in, line); ++lines) {
        char expected[32];
        std::snprintf(expected, sizeof expected, "%8d - %8d", GlyphClass::Get(lines)->ownSize, 0);
        EXPECT_EQ(line, expected) << lines;
    }
    // Without this, a missing file together with an empty class table would pass as 0 == 0.
    EXPECT_GT(lines, 0);
    EXPECT_EQ(lines, GlyphClass::GetCount());
    ASSERT_EQ(chdir(previous), 0);
}

TEST_F(WorldRenderCommandTest, TerrainDetailOnlyForDisplacementTerrain) {
    // The test owns this terrain and the scene just borrows it, so mainTerrain is cleared before
    // the unique_ptr frees it at the end of the scope.
    auto terrain = std::make_unique<V3DTERRAIN>();
    terrain->kind = 0;
    terrain->detailFactor = 1.0f;
    world_->scene->mainTerrain = terrain.get();
    const std::string before = LastLine(window_);
    EXPECT_EQ(Run("terrdetail", "10"), before);
    EXPECT_FLOAT_EQ(terrain->detailFactor, 1.0f);
    // With kind 3 the same command takes effect. The typed 10 is raised to 75 and 9999 is lowered
    // to 250; the factor is that figure divided by 100, so 0.75 and 2.5.
    terrain->kind = 3;
    EXPECT_EQ(Run("terrdetail", "10"), "Terrain Detail: 75cm");
    EXPECT_FLOAT_EQ(terrain->detailFactor, 0.75f);
    EXPECT_EQ(Run("terrdetail", "9999"), "Terrain Detail: 250cm");
    EXPECT_FLOAT_EQ(terrain->detailFactor, 2.5f);
    world_->scene->mainTerrain = nullptr;
}

TEST_F(WorldRenderCommandTest, ViewMarginsAreCappedByTheScreen) {
    V3DSCENE* scene = world_->scene;
    const int width = V3D_ScreenWidth(), height = V3D_ScreenHeight();
    // With a height of 0 the cap would be 0 as well, and the letterbox check would prove nothing.
    ASSERT_GT(height, 0);
    // "letterbox" touches the vertical margin alone and "margin" the horizontal one. On an 800 x
    // 600 screen, for instance, both caps would be 100: 600 / 6 and 800 / 8.
    Run("letterbox", "5000");
    EXPECT_EQ(scene->marginV, height / 6);
    Run("margin", "5000");
    EXPECT_EQ(scene->marginH, width / 8);
    EXPECT_EQ(scene->marginV, height / 6);  // kept
    Run("letterbox", "-20");
    EXPECT_EQ(scene->marginV, 0);
    EXPECT_EQ(scene->marginH, width / 8);
}

TEST_F(WorldRenderCommandTest, FogIsInCentimetres) {
    float nearDist = 0, farDist = 0;
    Run("fog", "12 340");
    V3D_GetSceneFogDistances(world_->scene, &nearDist, &farDist);
    EXPECT_FLOAT_EQ(nearDist, 1200.0f);
    EXPECT_FLOAT_EQ(farDist, 34000.0f);
    // The largest typed numbers do not overflow on the way to centimetres.
    Run("fog", "2147483647 -2147483648");
    V3D_GetSceneFogDistances(world_->scene, &nearDist, &farDist);
    EXPECT_FLOAT_EQ(nearDist, 214748364700.0f);
    EXPECT_FLOAT_EQ(farDist, -214748364800.0f);
    // One number is not enough.
    Run("fog", "5");
    V3D_GetSceneFogDistances(world_->scene, &nearDist, &farDist);
    EXPECT_FLOAT_EQ(nearDist, 214748364700.0f);
}

TEST_F(WorldRenderCommandTest, StormSetsPrecipitationAndLight) {
    // The scene needs a weather object before precipitation can be set. The test frees it and
    // clears the pointer at the end.
    world_->scene->weather = V3D_CreateWeather(0, 0, 0, 0, 0, 8000.0f);
    ASSERT_NE(world_->scene->weather, nullptr);
    EXPECT_EQ(Run("storm", "rain"), "");
    // Rain without a number gets strength 50; "rain 20" below replaces it.
    EXPECT_EQ(world_->rainStrength, 50);
    EXPECT_EQ(Run("storm", ""), "rain");
    Run("storm", "rain 20");
    EXPECT_EQ(world_->rainStrength, 20);
    Run("storm", "snow");
    EXPECT_EQ(Run("storm", ""), "snow");
    Run("storm", "off");
    EXPECT_EQ(Run("storm", ""), "off");

    // The storm light needs the scene's rain lighting: a capture of the live lighting stands in for both states.
    V3DSKY* sky = V3D_CreateSky(nullptr, nullptr, nullptr);
    ASSERT_NE(sky, nullptr);
    g_CurrentSky = sky;
    world_->scene->baseState = V3D_LoadLightingState(nullptr, sky, nullptr);
    world_->scene->rainState = V3D_LoadLightingState(nullptr, sky, nullptr);
    // The number is a percentage held to 100, so 150 gives a blend target of 1.0 and 40 gives 0.4.
    // Lightning comes on unless the second number turns it off, as the 0 does further down.
    Run("storm", "light 150");
    EXPECT_FLOAT_EQ(world_->scene->blendTarget, 1.0f);
    float minimum = 0, range = 0;
    V3D_GetSceneLightningDelay(world_->scene, &minimum, &range);
    EXPECT_FLOAT_EQ(minimum, 5.0f);
    EXPECT_TRUE(V3D_GetSceneLightning(world_->scene));
    Run("storm", "light 40 0");
    EXPECT_FLOAT_EQ(world_->scene->blendTarget, 0.4f);
    EXPECT_FALSE(V3D_GetSceneLightning(world_->scene));
    V3D_FreeLightingState(world_->scene->baseState);
    V3D_FreeLightingState(world_->scene->rainState);
    // targetState is cleared along with the two freed states because the blend may have left it
    // pointing at one of them.
    world_->scene->baseState = world_->scene->rainState = world_->scene->targetState = nullptr;
    V3D_FreeWeather(world_->scene->weather);
    world_->scene->weather = nullptr;
    V3D_DestroySky();
    g_CurrentSky = nullptr;
}

TEST_F(WorldRenderCommandTest, ShadowRangeSplitsAsThePracticalScheme) {
    ASSERT_EQ(V3D_CreateShadowTargets(0), 1);
    Run("srange", "300");
    float splits[4] = {};
    V3D_GetShadowSplits(splits);
    // The typed 300 metres are 30000 centimetres. Each split is the even mix of a logarithmic and
    // a uniform division: for i = 2 these are 10 * sqrt(3000) = 547.7 and 15005, so the boundary
    // lies near 7776.4. At i = 4 both give 30000.
    const double nearDist = 10.0, farDist = 30000.0, blend = 0.5;
    for (int i = 1; i <= 4; ++i) {
        const double e = i / 4.0;
        const double expected =
            blend * nearDist * std::pow(farDist / nearDist, e) + (1.0 - blend) * (nearDist + (farDist - nearDist) * e);
        // The tolerance is relative, since the boundaries differ widely in size and a fixed one
        // would be too loose for the nearest or too tight for the farthest.
        EXPECT_NEAR(splits[i - 1], expected, expected * 1e-5) << i;
    }
    // A far distance not above the near one leaves the splits alone (no NaN boundaries).
    for (const char* args : {"0.1", "0", "-5", "nan"}) {
        Run("srange", args);
        float after[4] = {};
        V3D_GetShadowSplits(after);
        for (int i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ(after[i], splits[i]) << args;
    }
    V3D_FreeShadowTargets();
}

TEST_F(WorldRenderCommandTest, LocationRepliesAndFillsTheClipboard) {
    // The fractions show rounding to the nearest whole number: 1234.4 becomes 1234 and -56.6
    // becomes -57, where truncation would give -56.
    MakePlayer("Me", 1234.4, -56.6, 7.0, 900.0f);
    Run("loc", "");
    // The reply spans two lines, so the whole view is searched instead of the last line. The
    // clipboard gets the first line without the notice.
    const std::string text = window_->ViewText();
    EXPECT_NE(text.find("Loc=1234, -57, 7 Yaw=900\n(Location copied to clipboard)"), std::string::npos) << text;
    std::string clipboard;
    ASSERT_TRUE(wnd::GetClipboardText(&clipboard));
    EXPECT_EQ(clipboard, "Loc=1234, -57, 7 Yaw=900");
}

TEST_F(WorldRenderCommandTest, AnimationRateIsAtLeastOne) {
    MakePlayer("Tester", 0, 0, 0, 0);
    EXPECT_EQ(Run("fps", "0"), "FPS for Tester animations(aleady played)=1");
    EXPECT_EQ(Run("fps", "30"), "FPS for Tester animations(aleady played)=30");
}

TEST_F(WorldRenderCommandTest, PrintObjectsWritesTheCharacters) {
    os::TempDir folder("printobj");
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(folder.path().c_str()), 0);
    folder.Write("Logs/.keep", "");
    // The actors are added as 12 then 5 but expected as 5 then 12, so the dump does not follow the
    // order of adding. The positions come from the id: 5 * 1.5 = 7.5 and 12 * 1.5 = 18.
    for (uint32_t id : {12u, 5u}) {
        auto* c = new Actor(UID{id, 0xA0000000u}, kEntityCharacter, true);
        c->Pos = EntityPos{id * 1.5, -double(id), 0};
        world_->characters.Add(c);
    }
    EXPECT_EQ(Run("print_obj", ""), "Object View is dumped.");
    std::ifstream in(folder / "Logs/print_obj.txt");
    std::stringstream content;
    content << in.rdbuf();
    EXPECT_EQ(content.str(),
              "\nOBJECT VIEW START\n=================\n\n5: 7.5,-5\n\n12: 18,-12\n===============\n\nOBJECT VIEW END\n");
    ASSERT_EQ(chdir(previous), 0);
}

TEST_F(WorldRenderCommandTest, DumpsWithoutTheirSources) {
    os::TempDir folder("dumps");
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(folder.path().c_str()), 0);
    // Without a material pack "texdump" writes and says nothing.
    const std::string before = LastLine(window_);
    EXPECT_EQ(Run("texdump", ""), before);
    EXPECT_FALSE(std::ifstream(folder / "texdump.txt").good());
    // A scene without placed models gives an empty occluder list.
    EXPECT_EQ(Run("occdump", ""), "Occluder dump complete!");
    std::ifstream dump(folder / "occdump.bin");
    // This has to come before peek, which sets the end-of-file flag. Together the two checks tell
    // an existing empty file from a missing one.
    EXPECT_TRUE(dump.good());
    EXPECT_EQ(dump.peek(), std::ifstream::traits_type::eof());
    ASSERT_EQ(chdir(previous), 0);
}

TEST_F(WorldRenderCommandTest, TypedPathsStayInsideTheClient) {
    struct Row {
        const char* path;
        bool safe;
    };
    // Both slash styles are accepted between plain names. Refused are parent steps, a leading
    // slash of either kind, a drive letter, an empty path and an empty part between two slashes.
    const Row rows[] = {
        {"lighting.inc", true},  {"grades\\warm.tga", true}, {"grades/warm.tga", true}, {"..\\x.inc", false},
        {"a/../b.inc", false},   {"/etc/passwd", false},     {"\\share\\x", false},     {"c:\\x.inc", false},
        {"", false},             {"a//b", false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(zxcmd::IsSafeRelativePath(row.path), row.safe) << row.path;
    // A light state is one plain name: the world keeps its current state for anything else.
    Run("lightstate", "../night");
    // A new world has no light state, so null shows that the refused name was never loaded.
    EXPECT_EQ(world_->currentLightState, nullptr);
}

TEST(TestActorLayout, GridOfSquareRootColumns) {
    const double base[3] = {1000, 2000, 30};
    struct Row {
        int count, columns, rows, made;
    };
    // Columns are the root of the count rounded down, and rows are the count over the columns
    // rounded up: 5 gives 2 and 3. Counts below 1 become 1. 5000 is cut to 1000, whose root 31.6
    // gives 31 columns, and 31 * 32 = 992 falls short, so 33 rows are needed.
    const Row rows[] = {{5, 2, 3, 5}, {1, 1, 1, 1}, {9, 3, 3, 9}, {0, 1, 1, 1}, {-4, 1, 1, 1}, {5000, 31, 33, 1000}};
    for (const Row& row : rows) {
        const zxcmd::TestActorGrid grid = zxcmd::LayoutTestActors(row.count, base, 900.0f);
        EXPECT_EQ(grid.columns, row.columns) << row.count;
        EXPECT_EQ(grid.rows, row.rows) << row.count;
        EXPECT_EQ(int(grid.positions.size()), row.made) << row.count;
    }
    // Heading 900: forward is +x, the side +y; characters face back (2700).
    const zxcmd::TestActorGrid grid = zxcmd::LayoutTestActors(5, base, 900.0f);
    EXPECT_DOUBLE_EQ(grid.heading, 2700.0);
    // Places are 100 apart and filled row by row. The two columns are centred on y = 2000, giving
    // 1950 and 2050, while the rows advance in x from the base. The fifth actor starts the third
    // row at its first column and is not centred.
    const double expected[5][2] = {{1000, 1950}, {1000, 2050}, {1100, 1950}, {1100, 2050}, {1200, 1950}};
    for (int i = 0; i < 5; ++i) {
        EXPECT_NEAR(grid.positions[size_t(i)].xyz[0], expected[i][0], 1e-9) << i;
        EXPECT_NEAR(grid.positions[size_t(i)].xyz[1], expected[i][1], 1e-9) << i;
        // Actors are placed 10 above the base height of 30.
        EXPECT_DOUBLE_EQ(grid.positions[size_t(i)].xyz[2], 40.0) << i;
    }
}

}  // namespace
