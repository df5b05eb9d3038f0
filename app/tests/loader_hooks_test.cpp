// The background loader's shell entries: its thread starts ahead of the asset cache's own start-up step, the frame's
// counters read its queues, world entry resets it, and shutdown stops, joins and deletes it.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app/loader_hooks.h"
#include "app/lobby_scene.h"
#include "game/entities/game_world.h"
#include "game/player/camera/camera_facade.h"
#include "game/world/texture_streaming.h"
#include "scene/visibility/v3d_view.h"
#include "app/login_hooks.h"
#include "app/owner_hooks.h"
#include "game/entities/entity_links.h"
#include "game/world/asset_hooks.h"
#include "game/world/loader_hooks.h"
#include "game/world/resource_mgr.h"
#include "ui/lobby/char_select_services.h"

namespace {

std::vector<std::string> g_steps;
// What the streamer's texture choice was asked with: a viewpoint, or none (the scene's own camera).
std::vector<std::string> g_viewpoints;

TEST(LoaderShellHooksTest, ThreadFirstCountersResetAndShutdown) {
    ResetOwnerHooks();
    ResetLoginHooks();
    ResetAssetHooks();
    ResetEntityLinks();
    ResetLoaderHooks();
    g_steps.clear();
    World().startLoaderThread = [] {
        g_steps.push_back(ResourceMgr::Existing() ? "cache after the manager" : "cache first");
        return false;
    };
    RegisterLoaderShellHooks();
    ASSERT_TRUE(World().startLoaderThread && World().requestLoaderStop && World().joinLoaderThread &&
                World().deleteResourceManager && World().loaderCompletion && World().loaderCounters &&
                WorldEntry().resetResourceManager && ResourceLink().queueForRemoval && ResourceLink().applyLightKey &&
                AssetOwnerHooks().clearRemovalQueue && LoaderHookTable().addObject);

    LoaderCounters counters;
    EXPECT_FALSE(World().loaderCounters(&counters)) << "no manager yet";
    EXPECT_TRUE(World().startLoaderThread());
    EXPECT_EQ(g_steps, std::vector<std::string>{"cache after the manager"});
    ASSERT_NE(ResourceMgr::Existing(), nullptr);
    // The loader completes nothing until its thread has started and said it runs.
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         !ResourceMgr::Existing()->Running() && std::chrono::steady_clock::now() < until;)
        std::this_thread::yield();
    ASSERT_TRUE(ResourceMgr::Existing()->Running());

    ObjectAddRequest level;
    level.flags = 1;
    level.modelId = 5;
    level.levelName = "nowhere:2";
    ResourceMgr::Existing()->AddObject(UID{3, 4}, level);  // no asset cache: its load fails on the loader thread
    ASSERT_TRUE(World().loaderCounters(&counters));
    // On one queue or, for a moment of the loader's hand-over, on both.
    EXPECT_GE(counters.loading + counters.pendingModels, 1);
    WorldEntry().resetResourceManager();
    ASSERT_TRUE(World().loaderCounters(&counters));
    EXPECT_EQ(counters.loading + counters.pendingModels + counters.queuedObjects, 0);
    EXPECT_TRUE(LoaderIdle(counters));
    World().loaderCompletion();  // no world: nothing to complete

    // With a world, textures stream around the free camera's position; in a following camera the scene's own
    // camera chooses (no viewpoint is passed).
    g_viewpoints.clear();
    ResourceLink().options = [] { return ResourceMgr::kTextureStreamingOption; };
    TextureStreamHookTable().selectTextures = [](V3DSCENE*, const double* at, V3DTEXLOAD*, int, V3DTEXTURE**, int,
                                                 int*) {
        g_viewpoints.push_back(at ? std::to_string(int(at[0])) + "," + std::to_string(int(at[1])) + "," +
                                        std::to_string(int(at[2]))
                                  : "scene camera");
        return 0;
    };
    auto* world = new GameWorld;
    alignas(8) static char sceneStandIn[8];  // only passed through: nothing is queued that would touch it
    world->scene = reinterpret_cast<V3DSCENE*>(sceneStandIn);
    SetGameWorld(world);
    velmora::camera::Facade* camera = velmora::camera::Facade::Instance();
    ASSERT_NE(camera, nullptr);
    camera->Initialize(0, 0, 800, 600, 10, 80000);
    World().loaderCompletion();
    camera->SetMode(velmora::camera::CAMMODE_FREE);
    V3D_SetCameraPositionD(camera->GetCurrentCamera(), 12, 34, 56);
    World().loaderCompletion();
    EXPECT_EQ(g_viewpoints, (std::vector<std::string>{"scene camera", "12,34,56"}));
    delete camera;
    world->scene = nullptr;
    SetGameWorld(nullptr);
    delete world;

    World().requestLoaderStop();
    EXPECT_TRUE(World().joinLoaderThread(5000));
    World().deleteResourceManager();
    EXPECT_EQ(ResourceMgr::Existing(), nullptr);
    EXPECT_TRUE(World().joinLoaderThread(5000)) << "nothing to join";
    ResetOwnerHooks();
    ResetLoginHooks();
    ResetAssetHooks();
    ResetEntityLinks();
    ResetLoaderHooks();
    // The reset empties the texture streamer's entries too (the test's choice and the shell's palette).
    const char* missing[16] = {};
    EXPECT_EQ(LoaderLinksMissing(missing, 16), 13);
}

// In the character selection (no world) the frame's loads complete in the selection's scene: its textures stream
// in around the scene's own camera (without a scene nothing would finish, and what the selection queued stayed
// unfinished); with neither a world nor a selection nothing is completed.
TEST(LoaderShellHooksTest, TheCharacterSelectionsSceneCompletesTheLoadsWithoutAWorld) {
    ResetOwnerHooks();
    ResetLoginHooks();
    ResetAssetHooks();
    ResetEntityLinks();
    ResetLoaderHooks();
    RegisterLoaderShellHooks();
    ASSERT_TRUE(World().startLoaderThread());
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         !ResourceMgr::Existing()->Running() && std::chrono::steady_clock::now() < until;)
        std::this_thread::yield();
    ASSERT_TRUE(ResourceMgr::Existing()->Running());
    static V3DSCENE* asked;
    static int asks;
    asked = nullptr, asks = 0;
    ResourceLink().options = [] { return ResourceMgr::kTextureStreamingOption; };
    TextureStreamHookTable().selectTextures = [](V3DSCENE* scene, const double*, V3DTEXLOAD*, int, V3DTEXTURE**, int,
                                                 int*) {
        asked = scene;
        ++asks;
        return 0;
    };
    World().loaderCompletion();
    EXPECT_EQ(asks, 0) << "neither a world nor a selection";

    lobby::ResetCharSelectTables();
    InstallCharSelectScene();
    lobby::CharSelectSceneTable().createScene();
    ASSERT_NE(CharSelectScene(), nullptr);
    World().loaderCompletion();
    EXPECT_EQ(asks, 1);
    EXPECT_EQ(asked, CharSelectScene());
    lobby::CharSelectSceneTable().destroyScene();
    EXPECT_EQ(CharSelectScene(), nullptr);
    lobby::ResetCharSelectTables();

    World().requestLoaderStop();
    EXPECT_TRUE(World().joinLoaderThread(5000));
    World().deleteResourceManager();
    ResetOwnerHooks();
    ResetLoginHooks();
    ResetAssetHooks();
    ResetEntityLinks();
    ResetLoaderHooks();
}

}  // namespace
