// The game world's entries of the shell's tables and the shell's answers to the entities.
#include "app/world_hooks.h"

#include "app/app_object.h"
#include "app/app_services.h"
#include "app/browser_window.h"
#include "app/camera_wiring.h"
#include "app/ground_cover_hooks.h"
#include "app/gui_shell.h"
#include "app/keymap.h"
#include "app/login_hooks.h"
#include "app/voice_control.h"
#include "app/owner_hooks.h"
#include "app/combat_wiring.h"
#include "app/companion_wiring.h"
#include "app/companion_windows_wiring.h"
#include "app/effects_wiring.h"
#include "app/factions_wiring.h"
#include "app/instance_wiring.h"
#include "app/conversation_wiring.h"
#include "app/mission_wiring.h"
#include "app/placement_wiring.h"
#include "app/options_wiring.h"
#include "app/guild_ranks_wiring.h"
#include "app/duel_wiring.h"
#include "app/guild_wiring.h"
#include "app/gear_wiring.h"
#include "app/attributes_wiring.h"
#include "app/auction_wiring.h"
#include "app/mail_wiring.h"
#include "app/corpse_dye_wiring.h"
#include "app/crafting_wiring.h"
#include "app/team_wiring.h"
#include "app/social_wiring.h"
#include "app/theme_music_wiring.h"
#include "app/merchant_wiring.h"
#include "app/chat_links_wiring.h"
#include "app/economy_wiring.h"
#include "app/knowledge_wiring.h"
#include "app/hud_wiring.h"
#include "app/hud_world_wiring.h"
#include "app/hud_upkeep_wiring.h"
#include "app/player_wiring.h"
#include "app/vehicle_wiring.h"
#include "app/settings.h"
#include "app/sign_wiring.h"
#include "app/startup.h"
#include "app/vitals_wiring.h"
#include "app/shell_state_wiring.h"
#include "core/game_clock.h"
#include "environment/v3d_clouds.h"
#include "environment/v3d_patch_lod.h"
#include "environment/v3d_scrub.h"
#include "environment/v3d_sky.h"
#include "environment/v3d_terrain.h"
#include "game/entities/actor.h"
#include "game/entities/actor_links.h"
#include "game/entities/entity_links.h"
#include "game/entities/game_world.h"
#include "game/entities/note_commands.h"
#include "game/entities/object_model.h"
#include "game/entities/pointer_targeting.h"
#include "game/entities/world_commands.h"
#include "game/entities/world_environment.h"
#include "game/entities/world_object.h"
#include "game/world/asset_hooks.h"
#include "game/world/paths/ppm.h"
#include "game/world/resource.h"
#include "gui/glyph.h"
#include "gui/windows/window_services.h"
#include "models/anim/v3d_notes.h"
#include "net/connection.h"
#include "net/net_manager.h"
#include "physics/engine/handles.h"
#include "physics/engine/physics_engine.h"
#include "physics/engine/physics_objects.h"
#include "physics/scene/physics_instance.h"
#include "physics/scene/physics_object_def.h"
#include "physics/scene/world_link.h"
#include "platform/window/main_window.h"
#include "platform/window/window_messages.h"
#include "render/material.h"
#include "render/matlib.h"
#include "render/texture_manager.h"
#include "render/v3d_capture.h"
#include "render/v3d_format.h"
#include "render/v3d_light.h"
#include "render/v3d_texture.h"
#include "scene/v3d_frame.h"
#include "scene/v3d_object.h"
#include "scene/v3d_scene.h"
#include "scene/v3d_scene_system.h"
#include "scene/v3d_texture_stream.h"
#include "script/script_mgr.h"
#include "ui/request_links.h"
#include "ui/request_senders.h"

namespace {

bool GameWorldExists() {
    return TheGameWorld() != nullptr;
}

constexpr int kRainDropLevels = 32;

// The cloud dome's material while the sky lives: the two cloud textures it was given and those it held before (the
// interface library outlives the sky, and its material must not keep textures the sky's end releases).
struct CloudDome {
    V3DMATLIB* library = nullptr;
    V3DMATERIAL* material = nullptr;
    V3DTEXTURE* loaded[2] = {};  // "cloudtex.tga" and "cloudtex2.tga", each held once by the dome
    V3DTEXTURE* previous[2] = {};
};
CloudDome g_cloudDome;

// The cloud dome over the sky: the interface library's "cloud1m" takes "cloudtex.tga" as its first cloud texture
// (else the cloud layer's own generated texture) and "cloudtex2.tga" as its second, and one layer at 1750 with the v
// speed 0.0025 draws it. Nothing without the material.
void AddCloudDome(V3DSKY* sky, V3DCLOUDS* clouds, V3DMATLIB* library) {
    V3DMATERIAL* material = library ? V3D_MatLib_FindMaterial(library, "cloud1m") : nullptr;
    if (!material)
        return;
    const V3DFORMAT* argb = V3D_GetFormatByCode(V3D_FMT_A8R8G8B8);
    CloudDome& dome = g_cloudDome;
    dome.library = library;
    dome.material = material;
    dome.previous[0] = material->texture;
    dome.previous[1] = material->texture2;
    dome.loaded[0] = argb ? V3D_LoadTexture(argb, Resources().dataArchive, "cloudtex.tga", nullptr) : nullptr;
    dome.loaded[1] = argb ? V3D_LoadTexture(argb, Resources().dataArchive, "cloudtex2.tga", nullptr) : nullptr;
    material->texture = dome.loaded[0] ? dome.loaded[0] : V3D_GetCloudTexture(clouds);
    if (dome.loaded[1])
        material->texture2 = dome.loaded[1];
    V3D_AddCloudLayer(material, sky, 1750.0f, 0.0f, 0.0f, 0.0025f);
}

// After the sky (and with it the dome's layer) is gone: the material gets back what it held, while its library is
// still the interface library (the shutdown frees the library first), and the loaded textures are released.
void FreeCloudDome() {
    CloudDome& dome = g_cloudDome;
    V3DMATLIB* library = Resources().interfaceLibrary;
    if (dome.material && library && library == dome.library &&
        V3D_MatLib_FindMaterial(library, "cloud1m") == dome.material) {
        dome.material->texture = dome.previous[0];
        dome.material->texture2 = dome.previous[1];
    }
    for (V3DTEXTURE* texture : dome.loaded)
        if (texture)
            V3D_ReleaseTexture(texture);
    dome = CloudDome{};
}

// The world's sky: sun, flare and moon from the interface library, its picture data, the star texture and the colour
// grading, on the world's fixed date (15 August 2006) at noon, with its cloud layer and the cloud dome. It becomes the
// current sky.
void* CreateGameSky(void** clouds) {
    if (clouds)
        *clouds = nullptr;
    V3DMATLIB* library = Resources().interfaceLibrary;
    auto material = [library](const char* name) { return library ? V3D_MatLib_FindMaterial(library, name) : nullptr; };
    V3DSKY* sky = V3D_CreateSky(material("sun"), material("sunflare"), material("moon"));
    if (!sky)
        return nullptr;
    g_CurrentSky = sky;
    V3D_LoadSkyData(sky);
    V3D_SetSkyStarTexture(sky, library ? V3D_MatLib_FindTexture("star", library) : nullptr);
    V3D_LoadColorGrade(Resources().dataArchive);
    if (sky->month != 8 || sky->day != 15 || sky->year != 2006) {
        sky->month = 8, sky->day = 15, sky->year = 2006;
        sky->dayNumber = 38942.5;
    }
    sky->timeOfDay = 0.5;
    sky->changeTimer = 0.0;
    if (clouds) {
        auto* layer = V3D_CreateClouds();
        *clouds = layer;
        AddCloudDome(sky, layer, library);
    }
    return sky;
}

// The sky made by CreateGameSky with its colour grading.
void FreeGameSky(AppObject* app) {
    if (!app->sky)
        return;
    V3DSKY* previous = g_CurrentSky;
    g_CurrentSky = static_cast<V3DSKY*>(app->sky);
    V3D_DestroySky();
    g_CurrentSky = previous == app->sky ? nullptr : previous;
    app->sky = nullptr;
    FreeCloudDome();
    V3D_FreeColorGrade();
    V3D_FreeClouds(static_cast<V3DCLOUDS*>(app->clouds));
    app->clouds = nullptr;
}

// The collision definition of a model, built from its "ag_" nodes on first use and kept by the engine until it shuts
// down; 0 when the model declares no collision.
uint32_t ModelPhysicsObject(IPhysicsEngine* engine, ObjectModel* record) {
    if (PhysicsHandleMgr<IPhysicsObject>::IsValid(record->physicsObject))
        return record->physicsObject;
    record->physicsObject = 0;
    // The definition read from the model's object file under its id, when there was one and it read whole.
    if (record->definitionId != 0) {
        const uint32_t preloaded = engine->FindPreloaded(record->definitionId);
        if (PhysicsHandleMgr<IPhysicsObject>::IsValid(preloaded))
            return record->physicsObject = preloaded;
    }
    // Otherwise the model's "ag_" nodes, under the same id.
    const int32_t id = record->definitionId != 0 ? record->definitionId : engine->NextPreloadedId();
    return record->physicsObject = PreloadModelObject(engine, record->model, id);
}

// Places the model's collision with the scene object, as the object's own: static, dynamic or kinematic.
uint32_t AddObjectInstance(ObjectModel* record, V3DOBJECT* object, int kind, int group, const char* name) {
    IPhysicsEngine* engine = IPhysicsEngine::Instance();
    const PhysicsWorldLink& world = GetPhysicsWorldLink();
    if (!record || !object || !engine->IsInitialized() || !world.objectPlacement)
        return 0;
    const uint32_t definition = ModelPhysicsObject(engine, record);
    if (!definition)
        return 0;
    engine->RegisterSceneObject(object);
    float pose[16];
    double position[3];
    world.objectPlacement(object, pose, position);
    uint32_t handle = 0;
    if (kind == kDynamicInstance)
        engine->AddDynamicInstance(&handle, group, definition, object, pose, position, name, nullptr);
    else if (kind == kKinematicInstance)
        engine->AddKinematicInstance(&handle, group, definition, object, pose, position, name, nullptr);
    else
        engine->AddStaticInstance(&handle, group, definition, object, pose, position, name, nullptr);
    if (handle == 0)
        engine->UnregisterSceneObject(object);
    // The scene object carries its instance, so that its deleted and changed events take it away.
    object->physicsWord = handle;
    return handle;
}

// A level's collision is made by the scene-object hook when the interior's scene object is created next: the
// engine is told which collision definition (the one made from this level) and the names to give. Answers the
// definition's handle, 0 when the level has none.
uint32_t AddLevelInstance(V3DLEVEL* level, const char* levelName, const char* anchorName) {
    IPhysicsEngine* engine = IPhysicsEngine::Instance();
    if (!level || !engine->IsInitialized())
        return 0;
    uint32_t definition = 0;
    PhysicsHandleMgr<IPhysicsObject>::ForEachLive([&](uint32_t handle, IPhysicsObject* object) {
        const auto* made = dynamic_cast<const PhysicsObjectImpl*>(object);
        if (!definition && made && made->Source() == level)
            definition = handle;
    });
    if (definition)
        engine->SetPendingObjectInfo(definition, 0, levelName, anchorName);
    return definition;
}

// The same, made by the engine's scene-object hook with the next scene object (the pending instance information).
bool PendObjectInstance(ObjectModel* record, int kind, int group, const char* name) {
    IPhysicsEngine* engine = IPhysicsEngine::Instance();
    if (!engine->IsInitialized())
        return false;
    const uint32_t definition =
        record && GetPhysicsWorldLink().objectPlacement ? ModelPhysicsObject(engine, record) : 0;
    engine->SetPendingInstanceInfo(kind, group, definition, name);
    return definition != 0;
}

// The instance lets go of its scene object, which leaves the engine's registered objects unless another instance
// (the one that replaces it in a rebuild) still has it.
// A world object's callbacks on its instance carry the object's id, not its address, and find the object again in
// the game world at each call: an add or a follow step that runs after the object went touches nothing. When the
// instance is in its scene and when it starts or ends following its animation, an animated object's parts take the
// collision group its state gives (open ones a group players pass, closed ones the door group).
void* ObjectUserValue(const UID& uid) {
    return reinterpret_cast<void*>(static_cast<uintptr_t>(uint64_t(uid.high) << 32 | uid.low));
}

void MapObjectGroup(void* user, PhysicsInstanceImpl* instance) {
    const uint64_t packed = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(user));
    GameWorld* world = TheGameWorld();
    const WorldObject* o = world ? world->FindObject(UID{uint32_t(packed), uint32_t(packed >> 32)}) : nullptr;
    if (!o || !instance)
        return;
    const int32_t group = instance->GetCollisionGroup();
    const int32_t mapped = o->MapContactState(group);
    if (mapped != group)
        instance->SetCollisionGroup(mapped);
}

void* MapObjectGroupOnFollow(void* user, PhysicsInstanceImpl* instance, V3DOBJECT*) {
    MapObjectGroup(user, instance);
    return instance;
}

void InstallContactHandlers(uint32_t handle, WorldObject* owner, bool) {
    auto* instance = dynamic_cast<PhysicsInstanceImpl*>(PhysicsHandleMgr<IPhysicsInstance>::Get(handle));
    if (!instance || !owner)
        return;
    void* user = ObjectUserValue(owner->uid);
    instance->SetFollowStartCallback(user, MapObjectGroupOnFollow);
    instance->SetFollowEndCallback(user, MapObjectGroupOnFollow);
    instance->SetAddedCallback(user, MapObjectGroup);
}

void RemovePhysicsInstance(uint32_t handle) {
    IPhysicsEngine* engine = IPhysicsEngine::Instance();
    if (!engine || !engine->IsInitialized())
        return;
    if (IPhysicsInstance* instance = PhysicsHandleMgr<IPhysicsInstance>::Get(handle)) {
        V3DOBJECT* object = instance->GetSceneObject();
        instance->SetSceneObject(nullptr);
        if (object && object->physicsWord == handle)
            object->physicsWord = 0;
        bool shared = false;
        PhysicsHandleMgr<IPhysicsInstance>::ForEachLive([&](uint32_t, IPhysicsInstance* other) {
            shared = shared || (object && other->GetSceneObject() == object);
        });
        if (object && !shared)
            engine->UnregisterSceneObject(object);
    }
    engine->RemoveInstance(handle);
}

// The application's answers to the world frame: keys and their texts, the option word, the cursor.
void FillWorldFrameShell(EntityShellLinks& shell) {
    shell.keyDown = [](int action) { return IsActionKeyDown(action); };
    shell.keyText = [](int action, char* buffer, int size) {
        if (size > 0)
            buffer[0] = 0;
        GetActionKeyText(action, buffer, size);
    };
    shell.optionFlags = [] { return g_settingsWordA; };
    shell.currentCursor = [] { return int(g_currentCursorIndex); };
    shell.setMouseCursor = [](int kind, int hotX, int hotY) {
        if (AppObject* app = GetAppObject())
            app->SetMouseCursor(kind, hotX, hotY);
    };
    shell.showMouseCursor = [](bool show) { wnd::ShowMouseCursor(show); };
    shell.hardwareCursor = [] { return wnd::MainWindow().hardwareCursor; };
    shell.cursorPosition = [](int* x, int* y) { wnd::GetCursorPosition(x, y); };
    shell.setCursorPosition = [](int x, int y) {
        int16_t left = 0, top = 0;
        wnd::GetMainWindowPosition(&left, &top);
        wnd::SetCursorPosition(left + x, top + y);
    };
    shell.windowSize = [](int* width, int* height) { WindowService::ScreenSize(width, height); };
    shell.playUISound = [](const char* name) { PlayUISound(name, 0); };
}

// In the world with the local player's model loaded.
bool PlayerPlaced() {
    Actor* player = PlayerLink().instance ? PlayerLink().instance() : nullptr;
    return player && player->model;
}

}  // namespace

void RegisterWorldHooks() {
    RegisterPlayerHooks();
    RegisterCombatHooks();
    RegisterGearWiring();
    RegisterVitalsHooks();
    RegisterHudHooks();
    RegisterHudWorldHooks();
    RegisterHudUpkeep();
    RegisterVehicleHooks();
    RegisterCameraHooks();
    RegisterCorpseDyeHooks();
    RegisterAttributesWiring();
    RegisterEconomyHooks();
    RegisterAuctionWiring();
    RegisterMailWiring();
    RegisterMerchantWiring();
    RegisterCraftingWiring();
    RegisterTeamWiring();
    RegisterSocialWiring();
    RegisterThemeMusicWiring();
    RegisterChatLinksWiring();
    RegisterBrowserWindows();
    RegisterEffectsWiring();
    RegisterDuelWiring();
    RegisterGuildWiring();
    RegisterGuildRanksWiring();
    RegisterKnowledgeHooks();
    RegisterCompanionWiring();
    RegisterCompanionWindowsWiring();
    RegisterInstanceWiring();
    RegisterMissionWiring();
    RegisterConversationWiring();
    RegisterPlacementWiring();
    RegisterOptionsWiring();
    InstallVoiceWiring();
    RegisterPlacedTreesWiring();
    RegisterFactionsWiring();
    RegisterSignWiring();
    RegisterShellStateWiring();
    WorldHooks& world = World();
    world.exists = GameWorldExists;
    // The note commands: their handler table is made at start-up, and the world's entry registers them by name.
    Scene().createEffectCommands = CreateEffectCommandTable;
    world.noteCommandHandler = NoteCommandHandler;
    world.playerPlaced = PlayerPlaced;
    // A scene change or the service going offline: the world's lists emptied and its physics started afresh around
    // the player.
    WorldEntry().restartPhysics = [] {
        if (GameWorld* w = TheGameWorld())
            w->Reset(true);
    };
    world.update = [](float dt) {
        SyncPerformance();
        if (GameWorld* w = TheGameWorld())
            w->UpdateFrame(dt);
    };
    world.loadSky = [] {
        AppObject* app = GetAppObject();
        if (!app)
            return false;
        void* clouds = nullptr;
        app->sky = CreateSky(&clouds, Resources().dataArchive);
        // "clouds.inf" has set the layer's values: the texture is built once for them.
        app->clouds = clouds;
        V3D_BuildCloudTexture(static_cast<V3DCLOUDS*>(clouds));
        return app->sky != nullptr;
    };
    world.loadTerrain = [](VFDIR*, float detailFactor) {
        AppObject* app = GetAppObject();
        if (!app)
            return false;
        V3DTERRAIN* terrain = CreateTerrain(Resources().interfaceLibrary);
        if (terrain)
            V3D_SetTerrainDetailFactor(terrain, detailFactor);
        app->terrain = terrain;
        return terrain != nullptr;
    };
    // The world's zone data files, after terrain and vegetation: its static scenery, the exclusion polygons (scrub
    // holes under the scrub's world area) and the travel zones; the sandbox files first in sandbox mode.
    world.finishWorldLoad = [](VFDIR*) {
        AppObject* app = GetAppObject();
        if (!app)
            return;
        const bool sandbox = app->options[kOptionSandbox] != 0;
        Resource* cache = Resource::Instance();
        cache->LoadStaticObjects(false);
        cache->LoadExclusions(app->scrub ? V3D_ScrubFirstArea(static_cast<V3DSCRUB*>(app->scrub)) : nullptr, sandbox);
        cache->LoadAreas(sandbox);
        // The streaming levels start from what the load left loaded.
        if (GameWorld* world = TheGameWorld())
            V3D_ResetTextureStream(world->scene);
    };
    // The sky and terrain made by loadSky and loadTerrain go at shutdown, with the world's note commands (the table
    // stays, empty, so that a later world load registers them again).
    world.freeTerrainObjects = [] {
        AppObject* app = GetAppObject();
        if (!app)
            return;
        FreeGameSky(app);
        FreeGroundCover();
        if (app->terrain) {
            V3D_DestroyTerrain(static_cast<V3DTERRAIN*>(app->terrain));
            app->terrain = nullptr;
        }
        V3D_InitNoteCommands();
        Resources().noteCommandsRegistered = false;
    };
    // The world's step when the frame is not drawn: one frame of play, as the drawn frame runs it.
    world.step = [](float dt) {
        GameWorld* w = TheGameWorld();
        if (w && PlayerPlaced())
            w->UpdateFrame(dt);
    };
    // The physics engine's debug view of the world's physics scene for the current camera.
    world.physicsDebugRender = [] {
        IPhysicsEngine* engine = IPhysicsEngine::Instance();
        GameWorld* w = TheGameWorld();
        V3DCAMERA* camera = CameraLink().view ? CameraLink().view() : nullptr;
        if (engine && engine->IsInitialized() && engine->IsDebugRenderEnabled() && w && w->physicsScene && camera)
            engine->RenderDebug(w->physicsScene, camera);
    };
    world.advanceSkyClock = [](double seconds) { V3D_AdvanceSkyClock(float(seconds)); };
    // The scripts whose wait has ended run on (the script host is made on first use).
    world.runWaitingScripts = [] { ScriptMgr::Instance()->Tick(); };
    // Each area the player enters refines the terrain's patches around the player.
    Areas().updateTerrainPosition = [] {
        AppObject* app = GetAppObject();
        double position[3];
        if (app && app->terrain && Shell().playerPosition && Shell().playerPosition(position))
            V3D_RefineTerrainAround(static_cast<V3DTERRAIN*>(app->terrain), position);
    };
    // Scripts are read from the data archive.
    Shell().giveScriptsTheArchive = [] { ScriptMgr::Instance()->SetArchive(Resources().dataArchive); };
    // The world frame runs offline or in the game, not while merely logged in to the lobby.
    world.offlineOrInGame = [] {
        NetManager* net = GetNetManager();
        Connection* game = net ? net->GetGameConnection() : nullptr;
        Connection* login = net ? net->GetLoginConnection() : nullptr;
        return (game && game->IsOpen()) || !(login && login->IsOpen());
    };
    WorldEntryServices& entry = WorldEntry();
    entry.worldExists = GameWorldExists;
    // Entering again: the world's view shows once more; a scene change updates the scene once, where the view is.
    entry.showWorldGlyph = [] {
        if (GameWorld* w = TheGameWorld(); w && w->root)
            Glyph::Show(w->root, 1);
    };
    entry.updateSceneOnce = [] {
        GameWorld* w = TheGameWorld();
        V3DCAMERA* camera = CameraLink().view ? CameraLink().view() : nullptr;
        if (w && w->scene && camera)
            V3D_UpdateScene(nullptr, w->scene, camera, 0.0f, 0.0f);
    };
    // The finished frame into the scene's screen copy, which the entry's fade and the passes read.
    entry.copyBackBuffer = [] {
        if (!V3D_SceneScreenTexture)
            return false;
        V3D_CopyBackBufferToSceneTexture();
        return true;
    };
    // Leaving: the pointer's cursor of that kind, and the flashlight goes out.
    entry.setMouseCursor = [](int kind) {
        int hotX = 0, hotY = 0;
        CursorHotSpot(kind, &hotX, &hotY);
        if (AppObject* app = GetAppObject())
            app->SetMouseCursor(kind, hotX, hotY);
    };
    entry.flashlightOff = [] {
        if (V3DLIGHT* light = V3D_GetFlashlight())
            light->enabled = 0;
    };
    Input().worldExists = GameWorldExists;
    SettingsServices().worldExists = GameWorldExists;
    // The world's precipitation: an environment section's storm, the sky's rain for the area sounds, and the
    // rain-drop level (the client has no option for it: the full level).
    SettingsServices().setPrecipitation = [](PrecipitationKind kind, int intensity, int cloudCover) {
        if (GameWorld* w = TheGameWorld())
            w->SetPrecipitation(int(kind), float(intensity), float(cloudCover), 0.0f);
    };
    Areas().skyRaining = [] {
        GameWorld* w = TheGameWorld();
        return w && V3D_GetScenePrecipitation(w->scene) == 1;
    };
    EntityShell().rainDropCount = [] { return kRainDropLevels; };
    ResourceLink().createSky = CreateGameSky;
    // "clouds.inf" values: cover, sharpness, density divisor, absorption and light height; the shade and light
    // colours as bytes.
    ResourceLink().setCloudParameters = [](void* clouds, const float values[5]) {
        V3D_SetCloudFileValues(static_cast<V3DCLOUDS*>(clouds), values);
    };
    ResourceLink().setCloudColours = [](void* clouds, const int first[3], const int second[3]) {
        V3D_SetCloudFileColours(static_cast<V3DCLOUDS*>(clouds), first, second);
    };

    // Physics instances of world objects, from their models' collision definitions. Interior levels have no
    // collision of their own yet and no contact handlers exist on instances, so those two entries stay empty.
    PhysicsLinks& physics = PhysicsLink();
    physics.addObjectInstance = AddObjectInstance;
    physics.pendObjectInstance = PendObjectInstance;
    physics.instanceValid = [](uint32_t handle) { return PhysicsHandleMgr<IPhysicsInstance>::IsValid(handle); };
    physics.refreshPose = [](uint32_t handle) {
        if (IPhysicsInstance* instance = PhysicsHandleMgr<IPhysicsInstance>::Get(handle))
            instance->StartAnimationFollow();
    };
    physics.removeInstance = RemovePhysicsInstance;
    physics.installContactHandlers = InstallContactHandlers;
    physics.addLevelInstance = AddLevelInstance;
    // The object files of models, read in the engine's next drain (also when asked from the loader thread). A model
    // without one, or whose file is refused, is given the definition of its "ag_" nodes when first placed.
    PhysicsPreload& preload = PhysicsPreloadHooks();
    preload.isInitialized = [] { return IPhysicsEngine::Exists() && IPhysicsEngine::Instance()->IsInitialized(); };
    // (The loader logs the models that have none.)
    preload.loadPreloaded = [](VFDIR* dir, const char* fileName, int32_t id, V3DMODEL* model) {
        return IPhysicsEngine::Instance()->LoadPreloaded(dir, fileName, id, model);
    };
    // The ragdoll descriptions of actor models ("<type>_ragdoll.xml"), read once and kept by the engine.
    // A map's collision: its ".pxl" file, or the collision built from the map itself when it has none.
    preload.findLevel = [](const char* name) { return IPhysicsEngine::Instance()->FindLevel(name); };
    preload.loadLevel = [](VFDIR* dir, const char* name, V3DLEVEL* level) {
        return IPhysicsEngine::Instance()->LoadLevel(dir, name, level);
    };
    preload.loadRagdoll = [](VFDIR* dir, const char* fileName) {
        return IPhysicsEngine::Instance()->LoadRagdoll(dir, fileName);
    };
    // The world's physics steps: at the frame's start the events posted since the last frame run (characters and
    // instances join their scenes) and the scenes page and step; at its end the scenes' next step starts.
    world.physicsUpdate = [](float stepTime) {
        IPhysicsEngine* engine = IPhysicsEngine::Instance();
        if (!engine || !engine->IsInitialized())
            return;
        engine->Update(stepTime);
        // The spouts' particles just stepped: their drained ones reach the basins, which step in turn.
        engine->UpdateFluids(CameraLink().view ? CameraLink().view() : nullptr, stepTime);
    };
    world.physicsSecondUpdate = [](float dt) {
        IPhysicsEngine* engine = IPhysicsEngine::Instance();
        if (engine && engine->IsInitialized())
            engine->UpdateScenesOnly(dt);
    };

    // An NPC's patrol path manager holds its own copy of the path it is given.
    ActorLink().createPatrolManager = []() -> void* { return new PPM(); };
    ActorLink().freePatrolManager = [](void* manager) { delete static_cast<PPM*>(manager); };
    ActorLink().setPatrolPath = [](void* manager, const void* path) {
        // Copying takes the source path's lock, which is why the path is not const to the copy.
        static_cast<PPM*>(manager)->SetPath(const_cast<PPath*>(static_cast<const PPath*>(path)));
    };
    ActorLink().setPatrolParameter = [](void* manager, int value) { static_cast<PPM*>(manager)->SetParameter(value); };

    // Actors' voices play in the speech group, so the speech switch and volume reach them.
    ActorLink().voiceGroup = [] {
        AppObject* app = GetAppObject();
        return app ? static_cast<int>(app->soundGroups[kGroupSpeech]) : 0;
    };

    // Face controls: the emotes that speech animations name (the sound a face is driven by is the game sounds').
    ActorLink().findEmote = [](const char* name) { return FindEmote(name, nullptr); };

    // Actors end or start the local player's emote through the UI's one announcer (message 2012).
    ActorLink().broadcastEmoteAnimation = [](int emote, int kind) {
        if (UiRequestLink().broadcastEmoteAnimation)
            UiRequestLink().broadcastEmoteAnimation(static_cast<uint16_t>(emote), static_cast<uint8_t>(kind));
    };

    // A character's state word goes to the server as a character update with its state field (0x20).
    ActorLink().sendStateFlags = [](uint32_t flags) { SendCharUpdate(0x20, nullptr, flags, 0, nullptr, nullptr); };

    EntityShellLinks& shell = EntityShell();
    shell.configValue = [](const char* key) -> const char* {
        AppObject* app = GetAppObject();
        return app && app->configuration.IsLoaded() ? app->configuration.GetString(key, nullptr) : nullptr;
    };
    // The first option byte of the video settings is LOD: on unless "Disable Actors LOD" was checked.
    shell.actorLodEnabled = [] {
        AppObject* app = GetAppObject();
        return !app || app->furtherOptions[0] != 0;
    };
    // The first two view distances are the actors' and the objects'.
    shell.actorViewDistance = [] { return int(g_videoSettings.distance[0]); };
    shell.objectViewDistance = [] { return int(g_videoSettings.distance[1]); };
    shell.rememberedCamera = [](int* mode, float* followDistance, float* pitch, float* heading) {
        *mode = g_userSettings.cameraMode;
        *followDistance = float(g_userSettings.cameraZoom);
        *pitch = float(g_userSettings.cameraPitch);
        *heading = float(g_userSettings.cameraHeading);
    };
    shell.online = [] {
        NetManager* net = GetNetManager();
        Connection* game = net ? net->GetGameConnection() : nullptr;
        return game && game->IsOpen();
    };
    shell.gameState = [] { return Shell().gameState ? Shell().gameState() : uint8_t(0); };
    shell.frameClock = [] { return float(g_gameTimeMs); };
    shell.frameCounter = [] {
        GameClock* clock = GameClock::Instance();
        return clock ? clock->GetFrameCounter() : 0u;
    };
    shell.terrain = [] {
        AppObject* app = GetAppObject();
        return app ? static_cast<V3DTERRAIN*>(app->terrain) : nullptr;
    };
    shell.sky = [] {
        AppObject* app = GetAppObject();
        return app ? static_cast<V3DSKY*>(app->sky) : nullptr;
    };
    shell.frontEndLibrary = [] { return Resources().interfaceLibrary; };
    shell.letterboxMargins = [](int* horizontal, int* vertical) {
        *horizontal = g_userSettings.viewMarginX;
        *vertical = g_userSettings.viewMarginY;
    };
    shell.sameSkinTints = [] { return g_sameSkinTints != 0; };
    FillWorldFrameShell(shell);
    // Pointer targeting: the modifier keys (read while the game window is active).
    shell.ctrlHeld = [] { return wnd::GetAsyncKeyStateIfActive(wnd::VK_CONTROL) < 0; };
    shell.altHeld = [] { return wnd::GetAsyncKeyStateIfActive(wnd::VK_MENU) < 0; };
    RegisterGroundCoverHooks();
    // The view-distance, occlusion and blob-shadow options are the application's (RegisterShellStateWiring).
}
