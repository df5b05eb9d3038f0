// The shell's world entries: what RegisterWorldHooks plugs in, and the answers the entities get from the shell.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/app_object.h"
#include "app/app_services.h"
#include "app/login_hooks.h"
#include "app/owner_hooks.h"
#include "app/settings.h"
#include "app/startup.h"
#include "app/tests/flat_terrain.h"
#include "app/world_hooks.h"
#include "core/file_layer.h"
#include "environment/v3d_sky.h"
#include "environment/v3d_terrain.h"
#include "environment/v3d_terrain_env.h"
#include "game/entities/actor.h"
#include "game/entities/actor_links.h"
#include "game/entities/entity_links.h"
#include "game/entities/game_world.h"
#include "math/v3d_math.h"
#include "models/anim/v3d_notes.h"
#include "physics/engine/collision_groups.h"
#include "physics/engine/handles.h"
#include "physics/engine/physics_engine.h"
#include "physics/engine/physics_objects.h"
#include "physics/engine/physics_scene.h"
#include "physics/scene/install_physics_scenes.h"
#include "platform/gfx/record/record_backend.h"
#include "platform/os/temp_dir.h"
#include "render/material.h"
#include "render/matlib.h"
#include "render/v3d_device.h"
#include "render/v3d_format.h"
#include "render/v3d_texture.h"
#include "scene/v3d_scene_system.h"
#include "script/script_mgr.h"
#include "tools/terrain_writer.h"
#include "ui/request_links.h"

namespace {

TEST(WorldHooksTest, TheWorldEntriesAndTheShellAnswersArePlugged) {
    ResetOwnerHooks();
    ResetEntityLinks();
    RegisterWorldHooks();
    ASSERT_TRUE(World().exists && World().loadSky && World().loadTerrain && WorldEntry().worldExists &&
                Input().worldExists && SettingsServices().worldExists);
    EXPECT_FALSE(World().exists());
    {
        GameWorld world;
        SetGameWorld(&world);
        EXPECT_TRUE(World().exists());
        EXPECT_TRUE(WorldEntry().worldExists());
        EXPECT_TRUE(Input().worldExists());
        EXPECT_TRUE(SettingsServices().worldExists());
    }
    EXPECT_FALSE(WorldEntry().worldExists());  // the world's destruction clears the pointer
    EXPECT_FALSE(Input().worldExists());
    EXPECT_FALSE(SettingsServices().worldExists());

    // The shell's own table is answered, but for the values the shell does not keep yet.
    const std::set<std::string> notKept = {"EntityShell.viewDistancePercent",
                                           "EntityShell.stopAllSounds",         "EntityShell.occlusionEnabled",
                                           "EntityShell.rainDropCount",         "EntityShell.objectShadows",
                                           "EntityShell.startKeyboardLighting", "EntityShell.endVoiceSession",
                                           "EntityShell.resetAreaVolumes",      "EntityShell.resetTeam",
                                           "EntityShell.tickKeyboardLighting",  "EntityShell.saveCursorPosition",
                                           "EntityShell.showFlashMovie",
                                           "EntityShell.cursorPosition",
                                           "EntityShell.frameCounter",
                                           "EntityShell.optionFlags",
                                           "EntityShell.pointerOver",
                                           "EntityShell.openInGameBrowser",
                                           "EntityShell.colourEntry",
                                           "EntityShell.keyboardLightingPulse",
                                           "EntityShell.openBrowserWindow",
                                           "EntityShell.keyboardLightingHit"};
    const char* missing[512] = {};
    const int count = EntityLinksMissing(missing, 512);
    ASSERT_LE(count, 512);
    for (int i = 0; i < count; ++i) {
        const std::string name = missing[i];
        EXPECT_TRUE(name.rfind("EntityShell.", 0) != 0 || notKept.count(name)) << name;
    }

    // Answers from the application object and the settings.
    AppObject app;
    SetAppObject(&app);
    g_userSettings.cameraMode = 2;
    g_userSettings.cameraZoom = 350;
    g_videoSettings.distance[0] = 60;
    g_videoSettings.distance[1] = 70;
    int mode = 0;
    float follow = 0, pitch = 0, heading = 0;
    EntityShell().rememberedCamera(&mode, &follow, &pitch, &heading);
    EXPECT_EQ(mode, 2);
    EXPECT_EQ(follow, 350.0f);
    EXPECT_EQ(EntityShell().actorViewDistance(), 60);
    EXPECT_EQ(EntityShell().objectViewDistance(), 70);
    g_userSettings.viewMarginX = 30;
    g_userSettings.viewMarginY = 12;
    int horizontal = 0, vertical = 0;
    EntityShell().letterboxMargins(&horizontal, &vertical);
    EXPECT_EQ(horizontal, 30);
    EXPECT_EQ(vertical, 12);
    EXPECT_TRUE(EntityShell().actorLodEnabled());
    app.furtherOptions[0] = 0;
    EXPECT_FALSE(EntityShell().actorLodEnabled());
    EXPECT_EQ(EntityShell().configValue("hfov"), nullptr);  // no configuration loaded
    EXPECT_FALSE(EntityShell().online());
    SetAppObject(nullptr);
    g_userSettings = {};
    g_videoSettings = {};

    // Actors announce through the UI's emote sender; without one nothing is sent.
    static std::vector<std::pair<int, int>> announced;
    announced.clear();
    ASSERT_NE(ActorLink().broadcastEmoteAnimation, nullptr);
    UiRequestLink().broadcastEmoteAnimation = nullptr;
    ActorLink().broadcastEmoteAnimation(0, 1);
    UiRequestLink().broadcastEmoteAnimation = [](uint16_t emote, uint8_t kind) { announced.push_back({emote, kind}); };
    ActorLink().broadcastEmoteAnimation(0, 1);
    EXPECT_EQ(announced, (std::vector<std::pair<int, int>>{{0, 1}}));
    UiRequestLink().broadcastEmoteAnimation = nullptr;
    ResetEntityLinks();
    ResetOwnerHooks();
}

int32_t CountNote(intptr_t, intptr_t, intptr_t, intptr_t, int32_t, char**) {
    return 7;
}

// The sky on the recording device: made on the world's date at noon with the library's materials and star texture,
// the current sky; freed with the terrain objects, which also empty the note commands.
TEST(WorldHooksTest, TheSkyIsMadeOnTheWorldDateAndFreedWithTheTerrainObjects) {
    gfx::record::Reset();
    ASSERT_EQ(V3D_Init(), 0);
    ASSERT_EQ(V3D_CreateContext(0, 77, 800, 600, 22, 0, 75, 60, 0), 0);
    ResetOwnerHooks();
    ResetEntityLinks();
    ResetShellResources();
    RegisterWorldHooks();
    AppObject app;
    SetAppObject(&app);
    V3DMATLIB* library = V3D_MatLib_New(nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(library, nullptr);
    V3DTEXTURE* star = V3D_NewTexture(V3D_GetFormatByCode(V3D_FMT_A8R8G8B8));
    ASSERT_EQ(V3D_CreateTextureData(star, 8, 8, 1, 1), 1);
    ASSERT_EQ(V3D_MatLib_AddTexture(library, "star", star, 0, 0, nullptr), 1);
    V3DMATERIAL* sun = V3D_NewMaterial(nullptr);
    ASSERT_EQ(V3D_MatLib_Add(library, V3D_ML_MATERIALS, "sun", sun), 1);
    Resources().interfaceLibrary = library;
    V3D_InitNoteCommands();
    V3D_RegisterNoteCommand("world", CountNote, 1);
    Resources().noteCommandsRegistered = true;

    ASSERT_TRUE(World().loadSky());
    auto* sky = static_cast<V3DSKY*>(app.sky);
    ASSERT_NE(sky, nullptr);
    EXPECT_EQ(g_CurrentSky, sky);
    EXPECT_EQ(EntityShell().sky(), sky);
    EXPECT_EQ(sky->month, 8);
    EXPECT_EQ(sky->day, 15);
    EXPECT_EQ(sky->year, 2006);
    EXPECT_EQ(sky->dayNumber, 38942.5);  // noon of 31 December 1899 + 38942.5 days is 0 h of 15 August 2006
    EXPECT_EQ(sky->timeOfDay, 0.5);
    EXPECT_EQ(sky->starTexture, star);
    EXPECT_NE(sky->sunModel, nullptr);  // the library has a sun but no flare or moon
    EXPECT_EQ(sky->flareModel, nullptr);
    EXPECT_EQ(sky->moonModel, nullptr);
    int month = 0, day = 0, year = 0;
    V3D_GetSkyDate(&month, &day, &year);
    EXPECT_EQ(month * 10000 + day * 100 + year % 100, 81506);
    EXPECT_EQ(V3D_RunNoteCommand("world", 0, 0, 0, 0, nullptr), 7);
    // The frame's sky clock: six hours are a quarter of a day past noon.
    World().advanceSkyClock(6 * 3600.0);
    EXPECT_NEAR(sky->timeOfDay, 0.75, 1e-6);

    World().freeTerrainObjects();
    EXPECT_EQ(app.sky, nullptr);
    EXPECT_EQ(g_CurrentSky, nullptr);
    EXPECT_NE(V3D_RunNoteCommand("world", 0, 0, 0, 0, nullptr), 7);
    EXPECT_FALSE(Resources().noteCommandsRegistered);
    World().freeTerrainObjects();  // nothing left to free

    V3D_ShutdownNoteCommands();
    V3D_MatLib_Free(library);  // frees the material and the texture it holds
    SetAppObject(nullptr);
    ResetShellResources();
    ResetEntityLinks();
    ResetOwnerHooks();
    V3D_Shutdown();
}

// An area entry refines the world's terrain around the player: the patches under the player are split down to the
// finest step, those far away stay coarser. Without a player the terrain is left as it is.
TEST(WorldHooksTest, AnAreaEntryRefinesTheTerrainAroundThePlayer) {
    // 33 x 33 flat samples 512 apart: a root of side 16,384 whose file-built leaves have a step of 512.
    FlatTerrainWorld flat("zx_area_terrain");
    V3DTERRAIN* terrain = flat.MakeTerrain();
    ASSERT_NE(terrain, nullptr);
    ASSERT_NE(terrain->patchTree, nullptr);
    auto stepAt = [&](double x, double y) {
        V3DPATCHNODE* node = terrain->patchTree;
        while (node->children[0] && !(node->flags & V3D_PATCH_CUT_LEAF))
            node =
                node->children[(x < node->x0 + 8.0 * node->step ? 0 : 1) + (y < node->y0 + 8.0 * node->step ? 0 : 2)];
        return node->step;
    };

    ResetOwnerHooks();
    ResetEntityLinks();
    RegisterWorldHooks();
    ASSERT_TRUE(Areas().updateTerrainPosition);
    AppObject app;
    SetAppObject(&app);
    app.terrain = terrain;
    static bool havePlayer;
    havePlayer = false;
    Shell().playerPosition = [](double xyz[3]) {
        xyz[0] = 3000.0, xyz[1] = 5000.0, xyz[2] = 0.0;
        return havePlayer;
    };
    Areas().updateTerrainPosition();
    EXPECT_EQ(stepAt(3000, 5000), 16384 / 16);  // no player: the root is still the whole cut
    havePlayer = true;
    Areas().updateTerrainPosition();
    EXPECT_EQ(stepAt(3000, 5000), 16);  // the finest step under the player
    EXPECT_GT(stepAt(16000, 16000), 16);

    SetAppObject(nullptr);
    ResetEntityLinks();
    ResetOwnerHooks();
}

// The scripts read their chunks from the data archive the start-up hands them.
TEST(WorldHooksTest, ScriptsLoadFromTheDataArchive) {
    ResetOwnerHooks();
    ResetShellResources();
    RegisterWorldHooks();
    std::string chunk = "answer = 42";
    VFDIR* dir = VF_CreateMemoryDir();
    ASSERT_NE(dir, nullptr);
    ASSERT_EQ(VF_AddMemoryFile(dir, chunk.data(), uint32_t(chunk.size())), 0);
    Resources().dataArchive = dir;
    ScriptMgr* scripts = ScriptMgr::Instance();
    EXPECT_FALSE(scripts->Load("archived", "image.jpg"));  // not handed over yet: no loose file has the name
    ASSERT_TRUE(Shell().giveScriptsTheArchive);
    Shell().giveScriptsTheArchive();
    EXPECT_TRUE(scripts->Load("archived", "image.jpg"));
    scripts->SetArchive(nullptr);
    Resources().dataArchive = nullptr;
    VF_CloseDir(dir);
    ResetShellResources();
    ResetOwnerHooks();
}

// A physics instance on the engine: the link tests its handle and removal gives it back.
class ProbeInstance final : public IPhysicsInstance {
public:
    ProbeInstance() : IPhysicsInstance(kObject) {}
    void OnTrigger(IPhysicsCollidable*) override {}
    void GetGlobalPose(float pose[16]) override {
        for (int i = 0; i < 16; ++i)
            pose[i] = i % 5 == 0 ? 1.0f : 0.0f;
    }
    bool AddToScene(CreationRecord*) override { return true; }
    void Update(float, bool) override {}
};

IPhysicsInstance* MakeProbe(IPhysicsScene*, uint32_t* handle, int32_t, uint32_t, V3DOBJECT*, int32_t, const char*,
                            IPhysicsInstance*) {
    auto* instance = new ProbeInstance;
    *handle = PhysicsHandleMgr<IPhysicsInstance>::Add(instance);
    return instance;
}

TEST(WorldHooksTest, PhysicsInstancesAreTestedAndRemovedThroughTheEngine) {
    ResetEntityLinks();
    RegisterWorldHooks();
    const PhysicsLinks& physics = PhysicsLink();
    ASSERT_TRUE(physics.instanceValid && physics.removeInstance);
    EXPECT_FALSE(physics.instanceValid(0));
    physics.removeInstance(0);  // before the engine runs: nothing happens
    World().physicsUpdate(0.0f);
    World().physicsSecondUpdate(0.0f);
    InstallPhysicsScenes();
    IPhysicsEngine* engine = IPhysicsEngine::Instance();
    ASSERT_TRUE(engine->Initialize(nullptr, "localhost", 10000.0f, false));
    // The frame's physics: the update before the frame, then the scenes' step at its end (counted once a frame).
    const uint32_t steps = engine->GetUpdateCount();
    World().physicsUpdate(1.0f / 30.0f);
    World().physicsSecondUpdate(1.0f / 30.0f);
    EXPECT_EQ(engine->GetUpdateCount(), steps + 1);
    PhysicsObjectCreators creators;
    creators.createInstance = MakeProbe;
    SetPhysicsObjectCreators(creators);
    uint32_t handle = 0;
    const double position[3] = {1, 2, 3};
    engine->AddStaticInstance(&handle, kObject, 0, nullptr, nullptr, position, "Object: probe", nullptr);
    ASSERT_NE(handle, 0u);
    EXPECT_TRUE(physics.instanceValid(handle));
    physics.removeInstance(handle);
    EXPECT_FALSE(physics.instanceValid(handle));
    physics.removeInstance(handle);  // a stale handle is ignored
    SetPhysicsObjectCreators({});
    IPhysicsEngine::Instance()->Shutdown();

    // The offline world gets its physics scene from the landed scene manager; its end shuts the engine down.
    gfx::record::Reset();
    ASSERT_EQ(V3D_Init(), 0);
    ASSERT_EQ(V3D_CreateContext(0, 77, 800, 600, 22, 0, 75, 60, 0), 0);
    V3D_MathInit();
    V3D_InitSceneSystem();
    static Actor local(UID{1, 0x100}, kEntityCharacter);
    PlayerLink().instance = [] { return &local; };
    int record = 0;
    {
        GameWorld world;
        ASSERT_TRUE(world.Init(nullptr, &record));
        EXPECT_NE(world.physicsScene, nullptr);
        EXPECT_EQ(IPhysicsEngine::Instance()->GetSceneCount(), 1u);
        EXPECT_STREQ(local.name, "[offline]");
        // The frame tick's physics steps run the engine's (what was posted to it runs there).
        ASSERT_TRUE(World().physicsUpdate && World().physicsSecondUpdate);
        const uint32_t updates = IPhysicsEngine::Instance()->GetUpdateCount();
        World().physicsUpdate(1.0f / 30.0f);
        World().physicsSecondUpdate(1.0f / 30.0f);
        EXPECT_EQ(IPhysicsEngine::Instance()->GetUpdateCount(), updates + 1);
        // A scene change restarts the world's physics: the engine again, with one new scene around the player.
        ASSERT_TRUE(WorldEntry().restartPhysics);
        SetGameWorld(&world);
        IPhysicsEngine::Instance()->Shutdown();
        world.physicsScene = nullptr;
        WorldEntry().restartPhysics();
        SetGameWorld(nullptr);
        EXPECT_TRUE(IPhysicsEngine::Instance()->IsInitialized());
        EXPECT_NE(world.physicsScene, nullptr);
        EXPECT_EQ(IPhysicsEngine::Instance()->GetSceneCount(), 1u);
    }
    EXPECT_FALSE(IPhysicsEngine::Instance()->IsInitialized());
    IPhysicsEngine::Instance()->Shutdown();  // the probe made an engine object
    V3D_ShutdownSceneSystem();
    V3D_Shutdown();
    ResetEntityLinks();
}

}  // namespace
