// The shell's asset entries: what RegisterAssetHooks plugs in, which asset-cache entries stay empty until their
// owners land, and the loading screen reached through the world and login hooks.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "app/app_object.h"
#include "app/app_services.h"
#include "app/asset_hooks.h"
#include "app/login_hooks.h"
#include "app/owner_hooks.h"
#include "game/world/asset_hooks.h"
#include "game/world/loading_screen.h"
#include "game/world/resource.h"

namespace {

TEST(AssetHooksTest, TheAssetEntriesArePluggedAndTheLoadingScreenFollowsTheHooks) {
    ResetOwnerHooks();
    ResetLoginHooks();
    ResetAssetHooks();
    RegisterAssetHooks();
    ASSERT_TRUE(World().openLoadingScreen && World().setLoadingStatus && World().drawLoadingScreen &&
                World().loadThumbnails && World().freeThumbnails && World().startLoaderThread &&
                World().deleteAssetCache && LoginHooks().loadingStatus && WorldEntry().resetAssetCache);

    // Entries whose owners are not built yet (interiors, physics registries, Flash, the skin's colours, the
    // text fonts, weapon types, trees, area volumes, the background loader, the player and the character selection).
    const std::set<std::string> notBuilt = {"AssetShell.flashRunning",
                                            "AssetShell.flashPreload",
                                            "AssetShell.flashStopAll",
                                            "AssetShell.skinColour",
                                            "AssetShell.bodyHairTints",
                                            "LevelLoader.loadPack",
                                            "LevelLoader.destroyPack",
                                            "LevelLoader.load",
                                            "LevelLoader.free",
                                            "LevelLoader.refCount",
                                            "LevelLoader.setDistance",
                                            "PhysicsPreload.isInitialized",
                                            "PhysicsPreload.loadRagdoll",
                                            "PhysicsPreload.loadPreloaded",
                                            "PhysicsPreload.findLevel",
                                            "PhysicsPreload.loadLevel",
                                            "AssetOwners.createTextFonts",
                                            "AssetOwners.deleteTextFonts",
                                            "AssetOwners.loadWeaponTypes",
                                            "AssetOwners.deleteStaticTrees",
                                            "AssetOwners.deleteAreaVolumes",
                                            "AssetOwners.clearRemovalQueue",
                                            "AssetOwners.outstandingObjects",
                                            "AssetOwners.playerActorId",
                                            "AssetOwners.charSelectExists"};
    const char* missing[64] = {};
    const int count = AssetHooksMissing(missing, 64);
    ASSERT_LE(count, 64);
    std::set<std::string> got;
    for (int i = 0; i < count; ++i)
        got.insert(missing[i]);
    EXPECT_EQ(got, notBuilt);

    // The loading screen: opened in the step mode without a frame, a status line, then hidden by a null status.
    World().openLoadingScreen();
    LoadingScreen* screen = LoadingScreen::Existing();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->totalSteps, 20);
    EXPECT_EQ(screen->status, "Loading Lobby Resources...");
    LoginHooks().loadingStatus("Connecting...");
    EXPECT_EQ(screen->status, "Connecting...");
    EXPECT_EQ(screen->step, 1);
    LoginHooks().loadingStatus(nullptr);
    EXPECT_EQ(screen->visible, 0);
    // Resetting the cache at a world entry makes it; deleting it at shutdown takes it and the screen away.
    WorldEntry().resetAssetCache(false);
    EXPECT_NE(Resource::Existing(), nullptr);
    World().deleteAssetCache();
    EXPECT_EQ(Resource::Existing(), nullptr);
    EXPECT_EQ(LoadingScreen::Existing(), nullptr);
    ResetOwnerHooks();
    ResetLoginHooks();
    ResetAssetHooks();
}

}  // namespace
