// The game world: construction, Init, Reset and destruction, removals, explosions, spawned models, fixed cameras,
// pending door states and the world-pointer lookups.
#include "game/entities/game_world.h"

#include <strings.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "core/log.h"
#include "environment/v3d_sky.h"
#include "environment/v3d_weather.h"
#include "game/entities/actor.h"
#include "game/entities/actor_links.h"
#include "game/entities/user_object.h"
#include "game/entities/animation_set.h"
#include "game/entities/entity_links.h"
#include "game/entities/flying_models.h"
#include "game/entities/object_model.h"
#include "game/entities/world_local.h"
#include "game/entities/world_object.h"
#include "game/world/areas/area_info.h"
#include "game/world/areas/level_map.h"
#include "gui/glyph.h"
#include "gui/widgets/widget_classes.h"
#include "models/v3d_model.h"
#include "physics/engine/physics_engine.h"
#include "render/image_readers.h"
#include "render/matlib.h"
#include "scene/lights/v3d_lights.h"
#include "scene/v3d_frame.h"
#include "scene/v3d_object.h"
#include "scene/v3d_scene.h"

// Replaceable hook that DecalPassCallback runs. The default draws through the world's own
// DrawDecalPass, and a null pointer turns the decal pass off because the callback tests it first.
void (*g_drawDecalPass)(GameWorld* world, V3DCAMERA* camera) = [](GameWorld* world, V3DCAMERA* camera) {
    world->DrawDecalPass(1, camera);
};
// Default range, which the GameWorld constructor replaces when the configuration holds a positive
// MouseOverRange.
float g_mouseOverRange = 2500.0f;
// Upper bound that Init puts on the remembered follow distance; the lower bound there is 50.
float g_maxFollowDistance = 700.0f;
// The source PickExplosionSize draws from. It is a plain function pointer, so replacing it changes
// which explosion sizes come out.
int (*GameWorld::random)() = [] { return std::rand(); };

namespace {

// The world that TheGameWorld hands out. It is not owned here: SetGameWorld stores it, and the
// destructor clears it when it still names the world being destroyed.
GameWorld* g_world = nullptr;
// True between a successful InitPhysics and the matching Shutdown. The destructor reads it to
// decide whether there is an engine left to shut down.
bool g_physicsRunning = false;

// Gives null when the shell has no configuration link, so callers treat a missing link and a null
// value alike.
const char* Config(const char* key) {
    return EntityShell().configValue ? EntityShell().configValue(key) : nullptr;
}

// TRUE and YES match in either case and "1" matches exactly. Any other text, such as "on" or "2",
// counts as false, and so does a missing key.
bool ConfigBool(const char* key) {
    const char* v = Config(key);
    return v && (strcasecmp(v, "TRUE") == 0 || strcasecmp(v, "YES") == 0 || std::strcmp(v, "1") == 0);
}

// A whole positive decimal number, else 0.
long ConfigPositive(const char* key) {
    const char* v = Config(key);
    // An empty string is turned away here because strtol would stop at its terminator and look
    // like a full parse.
    if (!v || !*v)
        return 0;
    char* end = nullptr;
    const long n = std::strtol(v, &end, 10);
    // The parse must end at the terminator, so "2500" gives 2500 while "2500px" and "-5" give 0.
    // Callers can therefore use 0 as "not configured".
    return (*end == 0 && n > 0) ? n : 0;
}

void Separator() {
    LogPrintf(1, "==========================================================\n");
}

}  // namespace

GameWorld* TheGameWorld() {
    return g_world;
}

bool PhysicsRunning() {
    return g_physicsRunning;
}

// Stores the flag and nothing else. Starting or stopping the engine is up to the caller, which
// must keep the two in step.
void SetPhysicsRunning(bool running) {
    g_physicsRunning = running;
}

// Installed by ApplySceneSettings as the scene's default callback. It acts at stage 1 alone, and
// it draws for the registered world, not for the scene passed in, so it does nothing until
// SetGameWorld has been called.
void DecalPassCallback(V3DCAMERA* camera, V3DSCENE* scene, int stage) {
    (void)scene;
    if (stage == 1 && g_world && g_drawDecalPass)
        g_drawDecalPass(g_world, camera);
}
// The constructor does not register the new world, so lookups such as GetSceneInstance find
// nothing until this is called.
void SetGameWorld(GameWorld* world) {
    g_world = world;
}

// Leaves the scene, the physics and the root widget to Init. What happens here needs the link
// tables filled in beforehand, because a link that is missing now is simply skipped and not tried
// again later by this class.
GameWorld::GameWorld() : levelMap(new LevelMap()) {
    // The listener part registered itself; the registries are built.
    if (WorldUiLink().ensureAuctionMgr)
        WorldUiLink().ensureAuctionMgr();
    if (WorldUiLink().setGuild) {
        const char* configured = Config("Guild Name");
        char guild[128];
        // An absent or empty name becomes "Guild", and a name longer than 127 characters is cut to
        // fit the buffer.
        std::snprintf(guild, sizeof guild, "%s", configured && *configured ? configured : "Guild");
        Actor* player = LocalPlayer();
        WorldUiLink().setGuild(guild, player ? player->uid : UID{});
    }
    // ConfigPositive returns 0 for a missing or malformed value, which leaves the default range in
    // place.
    if (const long range = ConfigPositive("MouseOverRange"))
        g_mouseOverRange = float(range);
}

// Scales 800000 by the view distance setting: 50 percent gives 400000, and with no setting the
// full 800000 applies. Init gives the result to the camera and ApplySceneSettings ends the fog
// there, so both stay at the same distance.
float GameWorld::FarPlane() {
    const EntityShellLinks& shell = EntityShell();
    const int percent = shell.viewDistancePercent ? shell.viewDistancePercent() : 100;
    return float(percent) * 0.01f * 800000.0f;
}

// Starts the engine but makes no physics scene; SetupOfflineWorld and Reset create that
// afterwards. On failure the running flag is left as it was, which is why Reset clears it before
// calling this again.
bool GameWorld::InitPhysics() {
    IPhysicsEngine* engine = IPhysicsEngine::Instance();
    if (!engine || !engine->Initialize(nullptr, "localhost", 10000.0f, false)) {
        LogPrintf(1, "Failed to Initialize Physics Engine!\n");
        return false;
    }
    SetPhysicsRunning(true);
    Separator();
    LogPrintf(1, "Ageia Hardware %s!!\n", engine->HasHardware() ? "Found" : "NOT Found");
    Separator();
    return true;
}

// Builds the world in dependency order: root widget and camera, then the scene, physics, scene
// settings, and last the player, who needs both scene and engine. A false result can come after
// some of this was made; nothing is undone here, and the destructor releases what exists.
bool GameWorld::Init(Glyph* parent, const void* characterRecord) {
    const CameraLinks& camera = CameraLink();
    const EntityShellLinks& shell = EntityShell();
    int width = 800, height = 600;
    if (shell.windowSize)
        shell.windowSize(&width, &height);
    // The root is made once and attached to the parent at that moment, so a later call with a root
    // already present neither resizes nor reattaches it.
    if (!root && (root = Glyph::Create(ViewClassId, nullptr)) != nullptr) {
        Glyph::Resize(root, width, height);
        if (parent)
            Glyph::AppendChild(root, parent);
    }
    if (camera.reset)
        camera.reset(width, height, 10.0f, FarPlane());
    int mode = 0;
    float follow = 0, pitch = 0, heading = 0;
    if (shell.rememberedCamera)
        shell.rememberedCamera(&mode, &follow, &pitch, &heading);
    // The configured switch wins over the remembered mode. Otherwise any nonzero mode is reduced
    // to 1, so a session that ended in mode 4 or 7 starts in mode 1.
    if (ConfigBool("CameraModeFirst"))
        mode = 0;
    else if (mode != 0)
        mode = 1;
    if (camera.setMode)
        camera.setMode(mode);
    // Keeps the distance within 50 to g_maxFollowDistance: with the default limit of 700, a
    // remembered 20 becomes 50 and 900 becomes 700. With nothing remembered the 0 also becomes 50.
    const float clamped = std::fmin(std::fmax(follow, 50.0f), g_maxFollowDistance);
    if (camera.setFollowDistance)
        camera.setFollowDistance(clamped);
    if (camera.zoomStep)
        camera.zoomStep(0.0f);
    if (camera.setPitchHeading)
        camera.setPitchHeading(pitch, heading);
    // Values outside 300 to 900 are ignored, so the camera keeps the field of view it had. Text
    // that is not a number parses as 0 and falls out the same way.
    if (const char* fov = Config("hfov")) {
        const long value = std::strtol(fov, nullptr, 10);
        if (value >= 300 && value <= 900 && camera.setHorizontalFov)
            camera.setHorizontalFov(float(value));
    }
    // SpawnProjectileModel refuses to work until this is set.
    listsMade = true;

    scene = V3D_CreateScene();
    if (!scene) {
        LogPrintf(1, "Failed to create scene!\n");
        return false;
    }
    // Rain and snow land on this scene's ground.
    V3D_SetWeatherScene(scene);
    if (!InitPhysics())
        return false;

    ApplySceneSettings();

    LogPrintf(1, "Creating Our Character...\n");
    Actor* player = LocalPlayer();
    // The player must already exist as the local player and come with a record. This is checked
    // after the scene and physics are up, so the caller still has to destroy the world after such
    // a failure.
    if (!player || !characterRecord)
        return false;
    player->localPlayer = true;
    if (PlayerLink().setupLocal && !PlayerLink().setupLocal(player, characterRecord, scene))
        return false;
    SetupPlayerActor(player);
    // The object may come from setupLocal or from SetupPlayerActor, so registration waits until
    // both have run. In mode 0 the player's own model starts hidden.
    if (player->sceneObject) {
        IPhysicsEngine::Instance()->RegisterSceneObject(player->sceneObject);
        V3D_SetObjectHidden(player->sceneObject, (mode == 0 || mode == 7 || mode == 8) ? 1 : 0);
    }
    // A missing online link counts as offline, and the built-in offline world is then set up.
    if (!(shell.online && shell.online()))
        SetupOfflineWorld(player);
    // Ranks that fail to parse are logged and do not make Init fail.
    const char* reason = nullptr;
    if (WorldUiLink().loadFactionRanks && !WorldUiLink().loadFactionRanks(&reason))
        LogPrintf(1, "ERROR: Parsing Faction ranks: %s\n", reason ? reason : "");
    LogPrintf(1, "Done...\n");
    return true;
}

// Needs the scene, because FinishModelSetup places the actor in it. Both steps are skipped when
// their result already exists, so an actor prepared by setupLocal is left alone.
void GameWorld::SetupPlayerActor(Actor* player) {
    // The actor half of the player's entry (the record's half is the player link's): its tree from the cached set
    // of its skeleton and its place in the scene, unless the link made them already.
    player->flags |= 0x20;
    // An actor without a set name is not looked up at all, and then no animation tree is built
    // here.
    AnimationSet* set = ActorLink().findAnimationSet && player->animationSetName[0]
                            ? ActorLink().findAnimationSet(player->animationSetName)
                            : nullptr;
    if (set && !player->animationTree)
        player->BuildAnimationTree(set);
    if (player->model && !player->sceneObject)
        player->FinishModelSetup(nullptr, scene);
}

// Collects the switches in a local value and writes them to the scene once, so a new switch must
// be added before that write. The drop count multiplies before it divides: option 16 gives 16 *
// 15000 / 32 = 7500, whereas dividing first would round 16 / 32 down to 0.
void GameWorld::ApplySceneSettings() {
    // Scene switches: fog (0x1) and vegetation picking (0x1000), the forced sky (0x40000) when configured, then
    // occluders (0x2000) and ground cover (0x40) with the sky attached.
    uint32_t switches = V3D_GetSceneSwitches(scene) | 0x1 | 0x1000;
    if (ConfigBool("ForceSky"))
        switches |= 0x40000;
    const EntityShellLinks& shell = EntityShell();
    if (shell.startKeyboardLighting)
        shell.startKeyboardLighting();
    // The wind, and where video and Flash materials pause and stop (650 and 850, both 1500) and the fog's range.
    const float wind[3] = {0.4472136f, -0.8944272f, 0.0f};
    V3D_SetSceneWind(scene, wind, 1920.5f);
    V3D_SetSunDirection(0.5f, -1.0f, 0.0f);
    V3D_SetSceneVideoDistances(scene, 650.0f, 1500.0f);
    V3D_SetSceneFlashDistances(scene, 850.0f, 1500.0f);
    // The fog ends at the camera's far plane, so distant geometry has faded out by the distance at
    // which it is clipped.
    V3D_SetSceneFogDistances(scene, 175000.0f, FarPlane());
    if (shell.occlusionEnabled && shell.occlusionEnabled())
        V3D_SetOcclusionTestMode(scene, 2);
    // The world's ground cover goes to the scene with its switch.
    if (shell.groundCover)
        V3D_SetSceneScrub(scene, shell.groundCover());
    switches |= 0x2000 | 0x40;
    // The saved Shadows option: the shadow maps, with no blob shadows under the characters.
    if (shell.objectShadows && shell.objectShadows())
        switches |= 0x4000;
    V3D_SetSceneSwitches(scene, switches);
    // The rain-drop option is a level of 0..32: the share of the weather's 15000 drops (a limit of 32 drops would
    // leave the rain all but invisible).
    if (shell.rainDropCount)
        V3D_SetSceneMaxDrops(scene, std::clamp(shell.rainDropCount(), 0, 32) * 15000 / 32);
    int marginH = 0, marginV = 0;
    if (shell.letterboxMargins)
        shell.letterboxMargins(&marginH, &marginV);
    if (marginH > 0 || marginV > 0)
        V3D_SetViewMargins(marginV, scene, nullptr, marginH);
    // The world's scene callback: the decal pass of the main pass.
    V3D_SceneDefaultCallback = DecalPassCallback;
    // This call is given no function, so the global default above has to be set before it.
    V3D_SetSceneDefaultCallback(scene);
    // Lamps with a lit material set switch it with their lights.
    V3D_InstallLampHandler(LightMaterialCallback);
    if (V3DTERRAIN* terrain = shell.terrain ? shell.terrain() : nullptr)
        terrainObject = V3D_AddTerrainObject(scene, terrain);
    if (V3DSKY* sky = shell.sky ? shell.sky() : nullptr)
        scene->sky = sky;
    // The day's lighting ("lighting.inc") applied, and the rain's ("rainlight.inc") that precipitation fades toward.
    V3D_LoadSceneLightingStates(scene);
    // The front end's "tints" palette fills the scene's tint table (entries 1 to 7).
    V3DMATLIB* frontEnd = shell.frontEndLibrary ? shell.frontEndLibrary() : nullptr;
    if (V3DPALETTE* tints = V3D_MatLib_FindPalette(frontEnd, "tints")) {
        for (int i = 0; i < 7; ++i) {
            // Palette entry i fills tint i + 1, so entry 0 goes to tint 1 and entry 6 to tint 7;
            // tint 0 is not touched here.
            int rgb[3] = {0, 0, 0};
            V3D_GetPaletteColor(tints, i, &rgb[0], &rgb[1], &rgb[2], nullptr);
            V3D_SetSceneTint(i + 1, scene, rgb[0], rgb[1], rgb[2]);
        }
    }
}

// Puts the player at a fixed place and creates the physics scene around that same point. It needs
// the engine running and the scene made, which Init has seen to by then.
void GameWorld::SetupOfflineWorld(Actor* player) {
    const double position[3] = {520158.0, 512572.0, 100.0};
    player->SetPosition(position);
    player->SetHeading(3590.0f);
    player->flags |= 1024;
    if (PlayerLink().setupOffline)
        PlayerLink().setupOffline(player, position, 3590.0f);
    player->SetName("[offline]");
    const double origin[3] = {position[0], position[1], position[2]};
    IPhysicsEngine* engine = IPhysicsEngine::Instance();
    // Passes 2 when the engine reports hardware and 0 otherwise. Reset makes the same choice when
    // it rebuilds the scene, so change both together.
    physicsScene = engine->CreateScene(origin, scene, engine->HasHardware() ? 2 : 0);
    if (ResourceLink().addObject) {
        const double chair[3] = {519900.0, 511500.0, 0.0};
        const double chair2[3] = {519900.0 + 300.0, 511500.0, 0.0};
        // A failed creation returns null and is not entered in the registry. The two objects carry
        // different UIDs because the lookups go by UID.
        if (WorldObject* o = ResourceLink().addObject(scene, UID{1, 10}, kEntityObject, "Chair", 208, chair, 0.0f))
            objects.Add(o);
        if (WorldObject* o = ResourceLink().addObject(scene, UID{1, 11}, kEntityObject, "Chair2", 199, chair2, 0.0f))
            objects.Add(o);
    }
    if (CameraLink().lookAtPlayer)
        CameraLink().lookAtPlayer(0.1f);
}

// Loads the level map once an object that has a level is ready in the scene. It returns false on
// every path, also after it has acted on the event.
bool GameWorld::OnEvent(ListenerEvent*& event) {
    // Only the world's "scene object ready": the same kind from other sources is another event.
    if (!event || event->source != EventSource::World || event->kind != kListenerEventSceneObjectReady)
        return false;
    auto* object = static_cast<V3DOBJECT*>(event->object);
    // The user data is read back as the SceneInstance that owns the object, so whoever sets it
    // must store that type.
    auto* owner = reinterpret_cast<SceneInstance*>(V3D_GetObjectUserData(object));
    if (object && V3D_GetObjectLevel(object) && owner && ResourceLink().loadLevelMap)
        ResourceLink().loadLevelMap(owner);
    return false;
}

// The list owns its records, so each one is deleted together with its scene object. Pointers
// returned earlier by the spawn methods are dangling after this, and it has to run while the scene
// still exists.
void GameWorld::FreeSpawned(std::vector<SpawnedModel*>& list) {
    for (SpawnedModel* record : list) {
        if (record->sceneObject)
            V3D_DeleteSceneObject(record->sceneObject);
        delete record;
    }
    list.clear();
}

// Stores the two UIDs, not the actors, so a record stays valid after either actor is removed. The
// returned pointer is into the list: use it before the next call, which may erase or move records.
DamageRecord* GameWorld::AddDamageRecord(const Actor* attacker, const Actor* target, int kind) {
    if (!attacker || !target)
        return nullptr;
    const double now = ActorLink().gameTime ? ActorLink().gameTime() : 0.0;
    // Age is checked only when a record is added, so old entries can stay in the list until then.
    std::erase_if(damageRecords, [&](const DamageRecord& r) { return !(now - r.created < kDamageRecordLife); });
    // Drops from the front, where the oldest are, until one place below the limit is free. The new
    // record then brings the list to exactly kMaxDamageRecords.
    if (damageRecords.size() >= kMaxDamageRecords)
        damageRecords.erase(damageRecords.begin(), damageRecords.end() - std::ptrdiff_t(kMaxDamageRecords - 1));
    DamageRecord& record = damageRecords.emplace_back();
    record.attacker = attacker->uid;
    record.target = target->uid;
    record.kind = kind;
    record.created = now;
    return &record;
}

// Drops the pointers to characters before the registry is cleared, so none is left pointing at an
// entry that is gone. The hovered entity is cleared by ResetObjectList, which Reset calls right
// after this.
void GameWorld::ResetCharacterList() {
    LogPrintf(1, "Reseting Character List...\n");
    damageRecords.clear();
    if (WorldUiLink().setTarget)
        WorldUiLink().setTarget(nullptr);
    target = nullptr;
    interactTarget = lootTarget = focusEntity = nullptr;
    characters.Clear();
    Actor* player = LocalPlayer();
    if (player) {
        if (PlayerLink().resetState)
            PlayerLink().resetState(player);
        player->animationState = 0;
        player->emoteFlag = 0;
        player->transitionPending = 0;
    }
    // Mode 2 falls back to 1 and mode 7 to 0, and other modes are kept. Without a mode link the
    // value 1 is assumed, which changes nothing.
    const int mode = CameraLink().mode ? CameraLink().mode() : 1;
    if (CameraLink().setMode && (mode == 2 || mode == 7))
        CameraLink().setMode(mode == 2 ? 1 : 0);
}

// Empties all that hangs on world objects. The edit records go before the registry because they
// hold pointers to its objects, and both pending door containers are cleared together because they
// refer to each other.
void GameWorld::ResetObjectList() {
    LogPrintf(1, "Reseting Object List...\n");
    hovered = nullptr;
    ClearObjectEdits();
    objects.Clear();
    FreeDecals();
    FreeSpawned(effectModels);
    FreeSpawned(projectileModels);
    pendingDoorStates.clear();
    pendingDoorAges.clear();
    // Lets the next overflow of the pending door states be logged again.
    pendingDoorsDropLogged = false;
    animatingObjects.clear();
}

// Clears the world's contents but keeps the scene, the root widget and the player. With
// reinitialise it also restarts the physics engine and gives the player a new physics scene; the
// destructor passes false, since it shuts the engine down itself.
void GameWorld::Reset(bool reinitialise) {
    IPhysicsEngine* engine = IPhysicsEngine::Instance();
    if (engine->IsInitialized())
        engine->SetVisualizationScale(0.0f);  // no debug drawing
    const EntityShellLinks& shell = EntityShell();
    if (shell.endVoiceSession)
        shell.endVoiceSession();
    if (WorldUiLink().hideWorldWindows)
        WorldUiLink().hideWorldWindows(nullptr);
    if (shell.resetAreaVolumes)
        shell.resetAreaVolumes();
    if (shell.resetTeam)
        shell.resetTeam();
    if (shell.resetPlacedTrees)
        shell.resetPlacedTrees();
    ClearPendingReactions(this);
    ResetCharacterList();
    ResetObjectList();
    fixedCameras.clear();
    if (!reinitialise)
        return;
    Actor* player = LocalPlayer();
    // The ragdoll belongs to the running engine, so it is removed before the shutdown and its
    // handle zeroed, leaving nothing that could be used with the new engine.
    if (player && player->ragdollInstance) {
        IPhysicsEngine::Instance()->RemoveRagdollInstance(player->ragdollInstance);
        player->ragdollInstance = 0;
    }
    IPhysicsEngine::Instance()->Shutdown();
    // Cleared before InitPhysics so that a failed restart leaves the flag false and the destructor
    // does not shut down a second time.
    SetPhysicsRunning(false);
    physicsScene = nullptr;
    if (!InitPhysics())
        return;
    if (player) {
        // The scene object outlived the old engine, but its registration did not, so it is
        // registered again.
        if (player->sceneObject)
            IPhysicsEngine::Instance()->RegisterSceneObject(player->sceneObject);
        // The new physics scene is centred on where the player stands now, not on the fixed
        // offline position.
        const double origin[3] = {player->Pos.x, player->Pos.y, player->Pos.z};
        IPhysicsEngine* engine = IPhysicsEngine::Instance();
        physicsScene = engine->CreateScene(origin, scene, engine->HasHardware() ? 2 : 0);
        // The old engine's handles went with it.
        player->physicsCharacter = player->movementCharacter = 0;
        if (PlayerLink().recreatePhysics)
            PlayerLink().recreatePhysics(player);
        else
            player->CreatePhysicsCharacter();
    }
}

// Tears down from the outside in: world contents and player first, then the scene they live in,
// then physics, area and map. The world stays reachable through TheGameWorld until near the end,
// so callbacks during the earlier steps can still find it.
GameWorld::~GameWorld() {
    LogPrintf(1, "Destroying Game...\n");
    if (CameraLink().destroy)
        CameraLink().destroy();
    // Must come before the scene is destroyed, because the spawned models delete their objects
    // from it.
    Reset(false);
    if (WorldUiLink().releaseAuctionMgr)
        WorldUiLink().releaseAuctionMgr();
    LogPrintf(1, "Destroying Player...\n");
    if (PlayerLink().destroy)
        PlayerLink().destroy();
    LogPrintf(1, "Stop all sounds...\n");
    if (EntityShell().stopAllSounds)
        EntityShell().stopAllSounds();
    LogPrintf(1, "Destroying 3D scene...\n");
    if (scene)
        V3D_DestroyScene(scene);
    scene = nullptr;
    // The weather was given this scene in Init and must not keep a pointer to it.
    V3D_SetWeatherScene(nullptr);
    // The map owns its lighting states. currentLightState is reset along with them so it cannot
    // point at a freed one.
    for (auto& [name, state] : lightStates)
        V3D_FreeLightingState(state);
    lightStates.clear();
    currentLightState = nullptr;
    LogPrintf(1, "Destroying physics scene...\n");
    // Reset(false) leaves the engine running, so it is stopped here. The flag skips this when
    // physics never started or a restart failed.
    if (PhysicsRunning()) {
        IPhysicsEngine::Instance()->Shutdown();
        SetPhysicsRunning(false);
    }
    physicsScene = nullptr;
    if (currentArea)
        currentArea->Reset(false);
    delete currentArea;
    currentArea = nullptr;
    delete levelMap;
    levelMap = nullptr;
    LogPrintf(1, "Done...\n");
    // Another world may have been registered in the meantime, and that one is left in place.
    if (g_world == this)
        g_world = nullptr;
    // The registries, then the listener part, go with the members and bases; the root widget last.
    Glyph::Free(root);
    root = nullptr;
}

// Clears the references to the character held by the world, the interface and other characters,
// then takes it out of the registry and deletes it. The caller's pointer is invalid afterwards. A
// new member or link that stores a character pointer needs its own clearing step here.
void GameWorld::RemoveCharacter(Actor* character) {
    if (!character)
        return;
    if (character == target) {
        if (WorldUiLink().setTarget)
            WorldUiLink().setTarget(nullptr);
        target = nullptr;
    }
    if (character == hovered) {
        if (WorldUiLink().clearTooltip)
            WorldUiLink().clearTooltip();
        hovered = nullptr;
    }
    if (WorldUiLink().hideWorldWindows)
        WorldUiLink().hideWorldWindows(character);
    if (interactTarget == character)
        interactTarget = nullptr;
    if (focusEntity == character)
        focusEntity = nullptr;
    if (lootTarget == character)
        lootTarget = nullptr;
    character->RemoveEffects();
    // Every link another character holds to this one goes with it. The scene object's removal callbacks cannot be
    // relied on: a character that leaves before its model loaded never had an object to watch.
    characters.ForEachWithPlayer(LocalPlayer(), [character](Actor* other) {
        // The visit includes the local player, who is passed in separately, so the player's own
        // shot and look targets are cleared too.
        if (other == character)
            return;
        if (other->shotTarget == character)
            other->ClearShotTarget();
        if (other->GetLookTarget() == character)
            other->SetLookTarget(nullptr);
    });
    // Any character may be bound to a team member (a team may name one that is no player), and a member's deletion
    // may have cleared the relation while another entry of the same player still holds it: every removal asks.
    if (WorldUiLink().clearMemberLink)
        WorldUiLink().clearMemberLink(character);
    // Taken out of the registry first, so no lookup finds it while it goes.
    characters.Remove(character);
    DeleteEntity(character);
}

// Has two outcomes. An object built in place is rebuilt and stays in the registry, while any other
// is erased from it. References, tooltip and edit record are dropped in both cases.
void GameWorld::RemoveObject(WorldObject* object) {
    if (!object)
        return;
    if (object == hovered) {
        if (WorldUiLink().clearTooltip)
            WorldUiLink().clearTooltip();
        hovered = nullptr;
    }
    for (SceneInstance** ref : {&target, &interactTarget, &lootTarget, &focusEntity})
        if (*ref == object)
            *ref = nullptr;
    // The record of a removed user object goes with it (a deletion clears the record's object first, so its
    // record stays).
    if (UserObjectEdit* record = FindObjectEdit(object)) {
        // Unlinked from the list first, so that nothing reached through Destroy finds a record
        // that is on its way out.
        std::erase(placedObjects, record);
        UserObjectEdit::Destroy(record);
        delete record;
    }
    // The object lives on after this return, so its entry in animatingObjects is kept, and the
    // fixed cameras are too.
    if (object->IsBuiltInPlace()) {
        object->Build(scene);
        object->stateWord &= uint16_t(~kObjBuiltInPlace);
        return;
    }
    // Removing one portal drops all the fixed cameras, not a selection of them.
    if (object->kind == kEntityPortal)
        fixedCameras.clear();
    // The list holds bare pointers, so the object has to leave it before the registry lets go of
    // it.
    std::erase(animatingObjects, object);
    objects.Erase(object);
}

ObjectModel* GameWorld::GetObjectModel(int32_t modelId) {
    return ResourceLink().modelById ? ResourceLink().modelById(modelId) : nullptr;
}

// Picks from the comma-separated "exp" property by a random character offset, not by entry index.
// The result is 0 when the model has no such property.
int GameWorld::PickExplosionSize(const ObjectModel* model) {
    const char* list = FindModelNodeProperty(model, "exp", true);
    if (!list || !*list)
        return 0;
    const int length = int(std::strlen(list));
    // Backing up by two characters keeps the start away from the very end of the text. For
    // "1,2,300", with a length of 7, a draw of 0 starts at 0 and a draw of 6 starts at 4.
    int start = random() % length - 2;
    if (start < 0)
        start = 0;
    // Reads the number after the next comma, or the first entry when no comma follows. In
    // "1,2,300" a start of 0 gives 2, a start of 2 gives 300, and a start of 4 finds no comma and
    // gives 1.
    const char* comma = std::strchr(list + start, ',');
    return std::atoi(comma ? comma + 1 : list);
}

// Adds two effects: the explosion itself and a companion whose name has an "s" at the end. The
// returned handle is the companion's, or null when no main effect could be made.
void* GameWorld::AddExplosionEffect(int size, const char* material, const double* position, const float* direction,
                                    V3DOBJECT* object) {
    auto add = ResourceLink().addParticleEffectAt;
    if (!add)
        return nullptr;
    char name[96];
    void* effect = nullptr;
    if (material) {
        std::snprintf(name, sizeof name, "exp%02d_%s", size, material);
        effect = add(scene, name, position, direction, object);
    }
    // Reached without a material, or when the effect for that material could not be made. Size 3
    // on "wood" first tries "exp03_wood" and then falls back to "exp03".
    if (!effect) {
        std::snprintf(name, sizeof name, "exp%02d", size);
        effect = add(scene, name, position, direction, object);
        if (!effect)
            return nullptr;
    }
    // The suffix goes on whichever name worked, so "exp03_wood" leads to "exp03_woods" and "exp03"
    // to "exp03s". The length test keeps the added letter and terminator inside the buffer.
    const size_t n = std::strlen(name);
    if (n + 1 < sizeof name) {
        name[n] = 's';
        name[n + 1] = 0;
    }
    return add(scene, name, position, direction, object);
}

// Fills in the fields both kinds of spawn share. The record is in no list yet and has no position
// or scene object, so the caller must set the position, call PlaceSpawned and add it to the list
// that will free it.
SpawnedModel* GameWorld::NewSpawned(int32_t kind, const SpawnRequest& request) {
    ObjectModel* model = GetObjectModel(request.modelId);
    if (!model) {
        LogPrintf(1, "Object Model NOT Found!\n");
        return nullptr;
    }
    auto* record = new SpawnedModel;
    record->model = model;
    record->kind = kind;
    record->modelId = request.modelId;
    record->options = request.options;
    // Null strings become empty ones, so later code can test with empty() and needs no null check.
    record->approachSound = request.approachSound ? request.approachSound : "";
    record->endSound = request.endSound ? request.endSound : "";
    record->material = request.material ? request.material : "";
    record->decal = request.decal;
    record->fuseTime = request.fuseTime;
    record->thrust = request.thrust;
    record->thrustTime = request.thrustTime;
    record->reportValue = request.reportValue;
    return record;
}

// The scene object at the record's position (no UID, no model id, no owner) with its flags and running animation.
void GameWorld::PlaceSpawned(SpawnedModel* record, const SpawnRequest& request, uint32_t sceneFlags) {
    ObjectModel* model = record->model;
    // The approach sound plays when the model starts to move away from the listener.
    if (!record->approachSound.empty())
        record->listenerDistanceSq = ListenerDistanceSq(record->position);
    record->sceneObject = V3D_AddModelObject(record->position, scene, model->model, model->materialLibrary,
                                             request.heading, request.pitch, request.bank, 0, 0, 0);
    // V3D_NullObject is a shared global, so flags and animation must not be written to it; the
    // record is kept even when no real object was made.
    if (record->sceneObject && record->sceneObject != &V3D_NullObject) {
        record->sceneObject->flags |= sceneFlags;
        if (model->animation) {
            V3D_SetObjectNoteTrack(record->sceneObject, model->animation);
            V3D_SetObjectLoop(record->sceneObject, 1);
        }
    }
}

// Makes a model with a set lifetime that may stand still or move. The record belongs to
// effectModels, and the returned pointer holds until that list frees it.
SpawnedModel* GameWorld::SpawnEffectModel(const SpawnRequest& request) {
    if (!request.position)
        return nullptr;
    SpawnedModel* record = NewSpawned(3, request);
    if (!record)
        return nullptr;
    record->lifetime = request.lifetime;
    if (request.velocity) {
        std::memcpy(record->velocity, request.velocity, sizeof record->velocity);
        record->moving = true;
    }
    // The end values count only as a pair; with one of them missing, both are ignored and no
    // explosion size is picked.
    if (request.endPosition && request.endDirection) {
        std::memcpy(record->endPosition, request.endPosition, sizeof record->endPosition);
        std::memcpy(record->endDirection, request.endDirection, sizeof record->endDirection);
        record->explosionSize = PickExplosionSize(record->model);
    }
    std::memcpy(record->position, request.position, sizeof record->position);
    PlaceSpawned(record, request,
                 V3D_OBJF_NO_SHADOW_PASS | V3D_OBJF_NO_CELL | V3D_OBJF_NO_COLLIDE | V3D_OBJF_NO_SCREEN_PICK |
                     (request.hideTracer ? uint32_t(V3D_OBJF_HIDDEN) : 0u));
    effectModels.push_back(record);
    return record;
}

// Unlike an effect model, a projectile must have a velocity. The record belongs to
// projectileModels.
SpawnedModel* GameWorld::SpawnProjectileModel(const SpawnRequest& request) {
    if (!listsMade || !request.position || !request.velocity)
        return nullptr;
    SpawnedModel* record = NewSpawned(2, request);
    if (!record)
        return nullptr;
    const double* v = request.velocity;
    record->probeLength = LargestExtent(record->model) * 0.5f;
    // Rounded to single precision on purpose of the stored value, although the field is a double;
    // the position below is treated the same way.
    for (int i = 0; i < 3; ++i)
        record->velocity[i] = double(float(v[i]));
    // The size is drawn at the start, so it is already settled when the flight ends.
    if (request.options & 1)
        record->explosionSize = PickExplosionSize(record->model);
    // The start moves out of the shooter along the flight by the model's length.
    const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // The model's extent along its first box axis. With an extent of 40 and a velocity of (0, 300,
    // 0), the start moves 40 along y.
    const double along = record->model->box[3] - record->model->box[0];
    // A zero velocity has no direction, so the start is left where it is and the division is
    // avoided. Rounding to float matters at world scale: near 520158 neighbouring float values are
    // 0.03125 apart.
    for (int i = 0; i < 3; ++i)
        record->position[i] = double(float(request.position[i] + (length > 0 ? v[i] / length * along : 0.0)));
    PlaceSpawned(record, request,
                 V3D_OBJF_NO_CELL | V3D_OBJF_NO_COLLIDE | V3D_OBJF_NO_SCREEN_PICK | V3D_OBJF_NO_SHADOW_PASS |
                     V3D_OBJF_FORCE_EFFECTS);
    projectileModels.push_back(record);
    return record;
}

// Position and angles must not be null, as both are copied whole. A name that is too long is cut,
// and duplicates are accepted.
void GameWorld::AddFixedCamera(const char* name, const double* position, const float* angles) {
    FixedCamera camera;
    if (name)
        std::snprintf(camera.name, sizeof camera.name, "%s", name);
    std::memcpy(camera.position, position, sizeof camera.position);
    std::memcpy(camera.angles, angles, sizeof camera.angles);
    fixedCameras.push_back(camera);
}

FixedCamera* GameWorld::FindFixedCamera(const char* name) {
    // Compares without regard to case and returns the first match, so a later camera of the same
    // name is not reached. A nameless one answers to "_@@_", the name ListFixedCameras shows for
    // it. The pointer is into the list, so adding or clearing cameras invalidates it.
    for (FixedCamera& camera : fixedCameras)
        if (strcasecmp(camera.name[0] ? camera.name : "_@@_", name ? name : "") == 0)
            return &camera;
    return nullptr;
}

std::string GameWorld::ListFixedCameras() {
    std::string names;
    for (const FixedCamera& camera : fixedCameras) {
        if (!names.empty())
            names += ',';
        names += camera.name[0] ? camera.name : "_@@_";
    }
    if (WorldUiLink().listFixedCameras)
        WorldUiLink().listFixedCameras(names.c_str());
    return names;
}

// Switches to camera mode 4 first and then passes on the view. A name containing "_iso" selects
// the second set of lens and distance values.
void GameWorld::UseFixedCamera(const FixedCamera* camera) {
    if (!camera)
        return;
    if (CameraLink().setMode)
        CameraLink().setMode(4);
    const bool iso = std::strstr(camera->name, "_iso") != nullptr;
    if (CameraLink().useFixed)
        CameraLink().useFixed(iso, iso ? 5000.0f : 421.8449f, iso ? 200.0f : 10.0f, iso ? 20000.0f : 0.0f,
                              camera->position, camera->angles[0], camera->angles[1]);
    // Draw distances depend on the view, so characters, with the player among them, and objects
    // are updated after the switch.
    characters.ApplyDrawDistances(10.0f, LocalPlayer());
    objects.ApplyDrawDistances(10.0f);
}

// Only player-placed objects have records, so others return without a search. A record whose
// object pointer was cleared is not found, since the argument is never null at the comparison.
UserObjectEdit* GameWorld::FindObjectEdit(WorldObject* object) {
    if (!object || !object->IsPlayerPlaced())
        return nullptr;
    for (UserObjectEdit* record : placedObjects)
        if (record->object == object)
            return record;
    return nullptr;
}

void GameWorld::ClearObjectEdits() {
    // The palette lets go of its selection, pending adds, areas and entries first (a new scene starts the editing
    // afresh): they point at these records.
    if (UserObjectLink().recordsCleared)
        UserObjectLink().recordsCleared();
    // The list is emptied by the swap before any record is destroyed, so code reached from Destroy
    // sees no records. Deleting waits for a second loop, so no record is freed while others are
    // still being destroyed.
    std::vector<UserObjectEdit*> records;
    records.swap(placedObjects);
    for (UserObjectEdit* record : records)
        UserObjectEdit::Destroy(record);
    for (UserObjectEdit* record : records)
        delete record;
}

void GameWorld::SetWeaponState(int32_t kind, uint16_t value, uint8_t first, uint8_t second) {
    weaponKind = kind;
    weaponValue = value;
    weaponBytes[0] = first;
    weaponBytes[1] = second;
}

// Keeps a door change for an object that is not there yet. The map orders entries by object and
// door for lookup, the list orders keys by age, and each map entry holds its place in the list, so
// both must change together.
void GameWorld::AddPendingDoorState(const UID& uid, uint16_t door, int32_t state) {
    // A door toggled again before its object arrives keeps only its latest state, and counts as changed last.
    const PendingDoorKey key{uid, door};
    if (auto it = pendingDoorStates.find(key); it != pendingDoorStates.end()) {
        it->second.state = state;
        // Splicing moves the node to the end without copying it, so the stored iterator stays
        // valid.
        pendingDoorAges.splice(pendingDoorAges.end(), pendingDoorAges, it->second.age);
        return;
    }
    if (pendingDoorStates.size() >= kMaxPendingDoorStates) {
        const PendingDoorKey& oldest = pendingDoorAges.front();
        if (!pendingDoorsDropLogged) {
            LogPrintf(5, "Pending door states full (%zu): the oldest are dropped, first door %d of object %u",
                      kMaxPendingDoorStates, int(oldest.second), unsigned(oldest.first.low));
            pendingDoorsDropLogged = true;
        }
        // The key is a reference into the front of the age list, so the map entry has to be erased
        // before that node is popped.
        pendingDoorStates.erase(oldest);
        pendingDoorAges.pop_front();
    }
    pendingDoorAges.push_back(key);
    // The list node must exist first, because the map entry stores an iterator to it.
    pendingDoorStates.emplace(key, PendingDoor{state, std::prev(pendingDoorAges.end())});
}

// Call this once the object is present and its scene object, if it has one, is set, because that
// decides which doors match. Applied entries are removed, and the rest stay pending.
void GameWorld::ApplyPendingDoorStates(WorldObject* object) {
    if (!object)
        return;
    const bool interior = object->sceneObject && V3D_GetObjectLevel(object->sceneObject);
    // The object's records lie together, in door order.
    auto it = pendingDoorStates.lower_bound({object->uid, 0});
    while (it != pendingDoorStates.end() && it->first.first == object->uid) {
        const uint16_t door = it->first.second;
        // An object with a level takes doors 0 to 255, any other just its own doorId. With doors 3
        // and 300 pending for an interior, 3 is triggered and 300 stays.
        if (interior ? door >= 256 : door != object->doorId) {
            ++it;
            continue;
        }
        object->TriggerDoor(door, it->second.state, false);
        // The age node goes first, since its iterator is stored in the map entry that the next
        // line erases.
        pendingDoorAges.erase(it->second.age);
        it = pendingDoorStates.erase(it);
    }
}

// The local player is tested before the registry, so the player wins if a registered character has
// the same slot.
Actor* GameWorld::FindCharacterOrPlayerBySlot(int slot) {
    Actor* player = LocalPlayer();
    if (player && player->slot == slot)
        return player;
    return FindCharacterBySlot(slot);
}

// Hands the registry the list that RemoveObject and ResetObjectList clean up, so an object entered
// there must leave it before it goes. The result stays false unless the registry reports success.
bool GameWorld::PlayObjectAnimation(const UID& uid) {
    bool applied = false;
    objects.PlayAnimation(uid, &animatingObjects, &applied);
    return applied;
}

// Tells the registry whether the game state is 11; without a state link the answer is no.
bool GameWorld::SetObjectDoor(const UID& uid, uint16_t door, int32_t state) {
    bool applied = false;
    const bool inWorld = EntityShell().gameState && EntityShell().gameState() == 11;
    objects.SetDoorState(uid, door, state, inWorld, &applied);
    return applied;
}

// A null UID means all objects: it clears the tints and returns false, although the work was done.
// A false result is therefore not always a failure.
bool GameWorld::SwitchObjectLight(const UID& uid, int32_t value) {
    if (uid.IsNull()) {
        objects.ClearTints();
        return false;
    }
    bool applied = false;
    objects.Trigger(uid, value, true, &applied);
    return applied;
}

bool GameWorld::SetObjectTransform(const UID& uid, float x, float y, float z, float h, float p, float b) {
    return objects.SetTransform(uid, x, y, z, h, p, b);
}

// Resolves the object and character types and gives null for any other type, or when no world is
// registered.
SceneInstance* GetSceneInstance(int type, const UID& uid) {
    GameWorld* world = TheGameWorld();
    if (!world)
        return nullptr;
    if (type == UID_OBJECT)
        return world->FindObject(uid);
    if (type == UID_CHARACTER)
        return world->FindCharacter(uid);
    return nullptr;
}

// An unknown entity gives 0, 0, 0, which looks the same as one standing at the origin. Callers
// that need to tell them apart should use GetSceneInstance.
void GetPositionForUID(int type, const UID& uid, double out[3]) {
    SceneInstance* entity = GetSceneInstance(type, uid);
    out[0] = entity ? entity->Pos.x : 0.0;
    out[1] = entity ? entity->Pos.y : 0.0;
    out[2] = entity ? entity->Pos.z : 0.0;
}

