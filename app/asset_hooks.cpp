// The asset cache's entries of the shell's tables and the shell's answers to the asset cache, the loading screen
// and the thumbnail pack.
#include "app/asset_hooks.h"

#include <string>

#include "app/app_object.h"
#include "app/app_services.h"
#include "app/login_hooks.h"
#include "app/owner_hooks.h"
#include "app/settings.h"
#include "app/sound_switches.h"
#include "app/startup.h"
#include "game/entities/actor_links.h"
#include "game/entities/entity_links.h"
#include "game/entities/scene_instance.h"
#include "game/world/asset_hooks.h"
#include "game/world/loading_screen.h"
#include "game/world/resource.h"
#include "game/world/resource_mgr.h"
#include "game/world/thumbnail_pack.h"
#include "gui/desktop.h"
#include "render/v3d_2d.h"
#include "ui/weapon_types.h"

namespace {

bool g_assetCacheLoaded = false;

// The four texture formats start-up chose for the interface packs serve every material file.
void ShellFormats(const V3DFORMAT* formats[4]) {
    for (int i = 0; i < 4; ++i)
        formats[i] = Resources().formats[i];
}

}  // namespace

void RegisterAssetHooks() {
    AssetShell& shell = AssetShellHooks();
    shell.dataDir = [] { return Resources().dataArchive; };
    shell.dataArchivePath = []() -> const char* { return "data.yfs"; };
    shell.uiLibrary = [] { return Resources().interfaceLibrary; };
    shell.uiFormats = ShellFormats;
    shell.configLoaded = [] {
        AppObject* app = GetAppObject();
        return app && app->configuration.IsLoaded();
    };
    shell.configInt = [](const char* key) -> int32_t {
        AppObject* app = GetAppObject();
        return app && app->configuration.IsLoaded() ? app->configuration.GetInt(key, nullptr) : 0;
    };
    // "TracerID" replaces the tracer projectile when present; a false "Combat" cleared the combat bit of the
    // second settings word while the configuration was read.
    shell.tracerProjectileId = []() -> int32_t {
        AppObject* app = GetAppObject();
        if (app && app->configuration.IsLoaded() && app->configuration.GetString("TracerID", nullptr))
            return app->configuration.GetInt("TracerID", nullptr);
        return TracerProjectileId;
    };
    shell.combatAnimationsEnabled = [] { return (g_settingsWordB & 0x20u) != 0; };
    shell.mainFont = []() -> V3DFONT* {
        AppObject* app = GetAppObject();
        return app ? app->engineFonts[0] : nullptr;
    };
    // The current screen under the loading screen: outside the world the splash picture, then the GUI (drawing
    // only: the lobby screens' and the world's updates stay with the frame tick).
    shell.drawScreen = [](float) {
        if (!(World().exists && World().exists()))
            DrawSplashImage(nullptr);
        Desktop::Draw();
    };
    shell.screenSize = V3D_ScreenSize;
    shell.stopAllSounds = StopAllSounds;
    shell.loadEmotes = LoadEmotes;

    // The shell's world steps that belong to the asset cache, the loading screen and the thumbnails.
    WorldHooks& world = World();
    world.openLoadingScreen = [] { LoadingScreen::Instance()->BeginLobby(); };
    world.setLoadingStatus = [](const char* text) { LoadingScreen::Instance()->SetStatus(text); };
    world.drawLoadingScreen = [](float dt) {
        if (LoadingScreen* screen = LoadingScreen::Existing())
            screen->Draw(dt);
    };
    world.loadThumbnails = [] {
        Thumbnail_LoadPack(Resources().dataArchive);
        Thumbnail_InstallOwner(true);
    };
    world.freeThumbnails = [] {
        Thumbnail_InstallOwner(false);
        Thumbnail_FreePack();
    };
    // The loader thread itself is the background loader's; the cache's start-up load follows it once a run.
    // Answers whether a thread was started: none is yet.
    world.startLoaderThread = [] {
        if (!g_assetCacheLoaded) {
            g_assetCacheLoaded = true;
            Resource::Instance()->Load();
        }
        return false;
    };
    world.deleteAssetCache = [] {
        Resource::DeleteInstance();
        LoadingScreen::DeleteInstance();
        g_assetCacheLoaded = false;
    };
    LoginHooks().loadingStatus = [](const char* text) {
        if (text)
            LoadingScreen::Instance()->SetStatus(text);
        else if (LoadingScreen* screen = LoadingScreen::Existing())
            screen->Hide();
    };
    WorldEntry().resetAssetCache = [](bool full) { Resource::Instance()->Reset(full); };
    // Model material files load their textures in the same formats.
    ResourceLink().textureFormats = ShellFormats;
    // Character parts come from the cache's bolt-on table.
    ResourceLink().loadCharacterPart = [](int number, int kind, const char* skeleton, VFDIR* dir) {
        return Resource::Instance()->LoadCharacterPart(number, kind, skeleton, dir);
    };
    ResourceLink().findCharacterPart = [](const char* skeleton, const char* part) {
        const std::string key = std::string(skeleton) + "_" + part;
        return static_cast<ObjectModel*>(Resource::Instance()->boltonModels.Find(key.c_str()));
    };
    // The world's spawned models: the cached record of an object id, else loaded now.
    ResourceLink().modelById = [](int32_t modelId) -> ObjectModel* {
        Resource* cache = Resource::Existing();
        if (!cache)
            return nullptr;
        if (ObjectModel* model = cache->FindCachedObjectModel(modelId, nullptr, nullptr))
            return model;
        const ObjectDef* def = nullptr;
        int32_t kind = 0;
        return cache->LoadObjectModel(nullptr, &def, modelId, &kind);
    };
    // Equipment displays show items: the worn and hand categories, which the cache keeps as bolt-ons (kind 6).
    ResourceLink().itemModel = [](int32_t modelId, const ObjectDef** def) -> ObjectModel* {
        Resource* cache = Resource::Existing();
        if (!cache)
            return nullptr;
        int32_t kind = 0;
        ObjectModel* model = cache->FindCachedObjectModel(modelId, def, &kind);
        if (!model)
            model = cache->LoadObjectModel(nullptr, def, modelId, &kind);
        return kind == kEntityDisplay ? model : nullptr;
    };
    // Actors take their animation sets and variant counts from the cache.
    ActorLink().findAnimationSet = [](const char* name) -> AnimationSet* {
        Resource* cache = Resource::Existing();
        return cache && name ? static_cast<AnimationSet*>(cache->animationSets.Find(name)) : nullptr;
    };
    // An actor changing its model loads the new one at once.
    ActorLink().actorModel = [](int32_t modelId, const ObjectDef** def) {
        return ResourceMgr::Instance()->LoadActorModelNow(modelId, def);
    };
    // The weapon-type table: loaded with the world's resources, asked by every actor for its hands' types.
    AssetOwnerHooks().loadWeaponTypes = WeaponTypes::LoadTable;
    ActorLink().findWeaponType = WeaponTypes::FindInTable;
    ActorLink().variantCounts = [](const char* setName, uint32_t* packed) {
        Resource* cache = Resource::Existing();
        const int32_t counts = cache && setName ? cache->ActorAnimCounts(setName) : -1;
        if (counts == -1)
            return false;
        *packed = static_cast<uint32_t>(counts);
        return true;
    };
}
