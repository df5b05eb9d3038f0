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
#include "app/startup.h"
#include "core/file_layer.h"
#include "game/entities/entity_links.h"
#include "game/entities/object_model.h"
#include "game/world/asset_hooks.h"
#include "game/world/loading_screen.h"
#include "game/world/resource.h"
#include "platform/gfx/gfx.h"
#include "platform/os/temp_dir.h"
#include "render/matlib.h"
#include "render/v3d_device.h"
#include "render/v3d_texture.h"
#include "tools/image_builders.h"
#include "tools/model_writer.h"
#include "tools/sample_data/sample_world.h"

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
    // text fonts, weapon types, trees, area volumes, the background loader, the player with its vehicles and the
    // character selection).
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
                                            "AssetOwners.deleteStaticTrees",
                                            "AssetOwners.deleteAreaVolumes",
                                            "AssetOwners.clearRemovalQueue",
                                            "AssetOwners.outstandingObjects",
                                            "AssetOwners.playerActorId",
                                            "AssetOwners.loadVehicleDef",
                                            "AssetOwners.freeVehicleDef",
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

// A model's material file names a texture: it loads in the format start-up chose for the interface packs, the
// one table of formats the shell hands both the asset cache and the model loader.
TEST(AssetHooksTest, ModelTexturesLoadInTheFormatsStartUpChose) {
    ASSERT_EQ(V3D_Init(), V3D_OK);
    ASSERT_EQ(V3D_CreateContext(0, 0, 64, 64, gfx::FMT_X8R8G8B8, 0, gfx::FMT_D24S8, 60, 0), V3D_OK);
    ResetEntityLinks();
    ResetOwnerHooks();
    ResetShellResources();
    const V3DFORMAT* argb = V3D_GetFormatByCode(V3D_FMT_A8R8G8B8);
    ASSERT_NE(argb, nullptr);
    for (const V3DFORMAT*& f : Resources().formats)
        f = argb;

    os::TempDir dir("zx_asset_formats");
    const float lo[3] = {-10, -10, 0}, hi[3] = {10, 10, 20};
    modelwriter::ModelWriter w(6);
    w.Helpers({});
    w.Materials({"paint"});
    w.NodeChunk(sample_data::BoxNode("base", "", lo, hi));
    w.BoundsChunk(lo, hi);
    w.End();
    dir.Write("box.v3c", std::string(w.bytes().begin(), w.bytes().end()));
    dir.Write("box.mat", "TEXTURE skin {\n  FILE skin.tga\n}\nMATERIAL paint {\n  TEXTURE skin\n}\n");
    const std::vector<uint8_t> red(4 * 4 * 4, 0x80);
    const std::vector<uint8_t> tga = tools::MakeTga(2, 32, 4, 4, false, red);
    dir.Write("skin.tga", std::string(tga.begin(), tga.end()));
    VF_PushPath((dir.path() + "/").c_str(), nullptr);

    // Before the shell's entries the loader has no format for the texture.
    ASSERT_EQ(ResourceLink().textureFormats, nullptr);
    RegisterAssetHooks();
    ASSERT_NE(ResourceLink().textureFormats, nullptr);
    ObjectModel* model = LoadModel(nullptr, "box.v3c", false, false);
    ASSERT_NE(model, nullptr);
    ASSERT_NE(model->materialLibrary, nullptr);
    V3DTEXTURE* texture = V3D_MatLib_FindTexture("skin", model->materialLibrary);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->format, argb);
    EXPECT_EQ(texture->width, 4);

    FreeModel(model, true);
    VF_PopPath();
    ResetEntityLinks();
    ResetOwnerHooks();
    ResetShellResources();
    ResetAssetHooks();
    V3D_Shutdown();
}

}  // namespace
