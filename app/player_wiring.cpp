// The local player's wiring: the entities' player entries and the player's own table of the application's input,
// clocks and game connection.
#include "app/player_wiring.h"

#include <cmath>
#include <cstring>

#include "app/app_services.h"
#include "app/duel_wiring.h"
#include "app/guild_wiring.h"
#include "app/keymap.h"
#include "app/login_hooks.h"
#include "app/login_local.h"
#include "app/owner_hooks.h"
#include "app/player_physics.h"
#include "app/settings.h"
#include "core/game_clock.h"
#include "core/log.h"
#include "game/entities/actor_links.h"
#include "game/entities/entity_links.h"
#include "game/entities/flying_models.h"
#include "game/entities/game_world.h"
#include "game/entities/object_model.h"
#include "game/entities/world_object.h"
#include "game/player/actor_movement.h"
#include "game/player/player.h"
#include "game/player/player_hooks.h"
#include "game/player/player_types.h"
#include "game/player/vehicles/vehicle_debris.h"
#include "game/player/vehicles/vehicle_def.h"
#include "game/world/asset_hooks.h"
#include "game/world/loader_hooks.h"
#include "game/world/resource.h"
#include "game/world/resource_mgr.h"
#include "net/connection.h"
#include "net/messages/lobby_session.h"
#include "physics/engine/handles.h"
#include "physics/engine/physics_objects.h"
#include "platform/window/main_window.h"
#include "script/script_modules.h"

namespace {

// The movement keys, then the update (once per frame: a second call in the same frame does nothing).
void UpdateLocalPlayer(float dt) {
    Player* player = Player::Instance();
    if (!player)
        return;
    player->ReadMovementKeys(dt);
    GameWorld* world = TheGameWorld();
    player->Update(world ? world->scene : nullptr, dt, GameClock::Instance()->GetFrameCounter());
}

// After the physics move: the moving platform under the player carries it.
void UpdatePlayerPlatform(float) {
    if (Player* player = Player::Instance())
        player->UpdatePlatform();
}

// The world object near the player that the object code names; an object clears it when it goes.
WorldObject* g_nearbyObject = nullptr;

bool ButtonHeld(int virtualKey) {
    return (wnd::GetAsyncKeyStateIfActive(virtualKey) & 0x8000) != 0;
}

// Chairs, walks to a point and mounts: the player's own answers.
void LinkPlayerSeats(PlayerLinks& link) {
    link.walkTo = [](const double* point) { Player::Instance()->WalkToPoint(point); };
    // The chair's model says the seat: the first kind of chair (placement bit 0x2) or the second.
    link.sitOnChair = [](WorldObject* chair) {
        const bool first = chair && chair->model && (chair->model->placementFlags & 0x2);
        Player::Instance()->SitOnChair(chair, first ? STANCE_SITCHAIR : STANCE_SITCHAIR2);
    };
    link.movementControlState = [] { return static_cast<int>(Player::Instance()->moveTo.phase); };
    link.busy = [] { return Player::Instance()->busy != 0; };
    link.mountActionBlocked = [] { return Player::Instance()->mountPlacementFailed != 0; };
    link.mayRide = [](Actor* actor) { return Player::Instance()->CanMount(actor); };
    link.mayDismountHere = [] { return Player::Instance()->IsDismountClear(); };
    link.leaveChair = [] { Player::Instance()->LeaveChair(); };
    link.rideMount = [](Actor* mount) { Player::Instance()->Mount(mount); };
    // A driver's own physics character back: made again when the vehicle took it, and moving the character again.
    link.restoreRiderPhysics = [](Actor* actor) {
        if (!actor->physicsCharacter || !PhysicsHandleMgr<IPhysicsCharacter>::IsValid(actor->physicsCharacter)) {
            actor->CreatePhysicsCharacter();
            if (auto* player = dynamic_cast<Player*>(actor))
                player->SetCharacterCollision(player->areaPvP != 0);
        }
        actor->movementCharacter = actor->physicsCharacter;
    };
}

void LinkPlayerState(PlayerLinks& link) {
    // The world hands its local actor, which is the player in the program (any other actor keeps its own state).
    link.resetState = [](Actor* actor) {
        if (auto* player = dynamic_cast<Player*>(actor))
            player->ResetMovement();
    };
    link.recreatePhysics = [](Actor* actor) {
        actor->CreatePhysicsCharacter();
        if (auto* player = dynamic_cast<Player*>(actor))
            player->SetCharacterCollision(player->areaPvP != 0);
    };
    link.setNearbyObject = [](WorldObject* object) { g_nearbyObject = object; };
    link.nearbyObject = [] { return g_nearbyObject; };
    link.name = []() -> const char* {
        Player* player = Player::Instance();
        return player && player->name ? player->name : nullptr;
    };
    link.movementUpdate = UpdateLocalPlayer;
    link.physicsUpdate = UpdatePlayerPlatform;
    link.autoRun = [] { return Player::Instance()->input.autorun; };
    link.setAutoRun = [](bool on, bool motionToo) {
        InputState& input = Player::Instance()->input;
        input.autorun = on;
        input.autorunLatch = on && motionToo;
    };
    link.movementState = [] { return static_cast<int>(Player::Instance()->moveState); };
    link.moveRate = [] { return static_cast<int>(Player::Instance()->speedMode); };
    link.setMoveRate = [](int rate) { Player::Instance()->speedMode = rate; };
    LinkPlayerSeats(link);
}

// The chosen character's half of the local player's entry into a new world: its body (the actor definition of the
// record's model and the cached model start-up loaded), name, scale, look and skeleton with the animation tree of
// its set. A model the cache cannot give leaves the player without a body, as before.
bool SetUpLocalPlayer(Actor* player, const void* characterRecord, V3DSCENE* scene) {
    (void)scene;  // the world places the player in its scene once the body is set
    const auto* record = static_cast<const CharacterSlotRecord*>(characterRecord);
    if (!player || !record)
        return false;
    const LoaderSource source = DefaultLoaderSource();
    const ActorDef* def = source.actorDefinition(record->characterId);
    ObjectModel* model = def ? source.loadActorModel(record->characterId) : nullptr;
    if (!model) {
        LogPrintf(1, "No model for the player's character (%d)\n", int(record->characterId));
        return true;
    }
    char name[sizeof record->name + 1] = {};
    std::memcpy(name, record->name, sizeof record->name);
    player->Initialize(player->slot, name, nullptr, def->type, record->characterId, model);
    player->definition = def;
    player->skeletonName = def->type;
    player->materialSet = def->material;
    player->SetScalePercent(record->valueB ? record->valueB : 100);
    player->SetAppearance(record->appearance);
    int32_t layers[13];
    for (int i = 0; i < 13; ++i)
        layers[i] = record->bodyLayers[2 * i] | record->bodyLayers[2 * i + 1] << 8;
    player->SetBodyLayers(layers);
    player->SetAnimationSetName(def->type, false);
    AnimationSet* set = nullptr;
    if (source.animationSet(def->type, record->characterId, false, model, &set) && set && !player->animationTree)
        player->BuildAnimationTree(set);
    return true;
}

// The offline test world's equipment: the model each equipment slot bolts on.
constexpr struct {
    int slot;
    int32_t model;
} kOfflineEquipment[] = {{6, 1739}, {17, 1201}, {27, 140}};

// The offline test world's player wears its equipment (the world has placed it and gives it its name).
void SetUpOfflinePlayer(Actor* player, const double* position, float heading) {
    (void)position, (void)heading;
    if (!player)
        return;
    for (const auto& item : kOfflineEquipment)
        player->SetBolton(item.slot, item.model);
}

}  // namespace

void RegisterPlayerHooks() {
    RegisterActorMovement();
    PlayerLinks& link = PlayerLink();
    link.instance = []() -> Actor* { return Player::Instance(); };
    link.destroy = [] { Player::DestroyInstance(); };
    link.setupLocal = SetUpLocalPlayer;
    link.setupOffline = SetUpOfflinePlayer;
    LinkPlayerState(link);

    // The player's step of a frame, drawn (the world frame's movement and physics steps) or not (the frame tick's).
    World().updatePlayer = [](float dt) {
        UpdateLocalPlayer(dt);
        UpdatePlayerPlatform(dt);
    };
    // The world's per-frame updates of the frame tick (the duel and guild managers' ticks go before the player's):
    // the local player's update, once a frame. In a drawn frame the world frame's movement step has run it already;
    // in a frame without a world frame (no model yet) this keeps the player's state current.
    World().perFrame = [](float dt) {
        TickDuels();
        TickGuilds(dt);
        Player* player = Player::Instance();
        GameWorld* world = TheGameWorld();
        if (player)
            player->Update(world ? world->scene : nullptr, dt, GameClock::Instance()->GetFrameCounter());
    };
    World().clearPlayerFrameValues = [] {
        Player* player = Player::Instance();
        if (player) {
            player->input.bits = 0;
            player->input.turnAmount = 0;
        }
    };
    Shell().playerPosition = [](double xyz[3]) {
        Player* player = Player::Instance();
        if (!player)
            return false;
        xyz[0] = player->Pos.x;
        xyz[1] = player->Pos.y;
        xyz[2] = player->Pos.z;
        return true;
    };
    Shell().playerName = []() -> const char* {
        Player* player = Player::Instance();
        return player ? player->name : nullptr;
    };

    PlayerHooks& hooks = PlayerHook();
    hooks.isActionKeyDown = [](int action) { return IsActionKeyDown(action); };
    hooks.actionHeldSeconds = [](int action, double dt) { return ActionKeyHeldSeconds(action, dt); };
    hooks.nowMs = [] { return GameClock::Instance()->GetAbsoluteTime() * 1000.0; };
    hooks.gameTime = [] { return GameClock::Instance()->GetGameTime(); };
    hooks.connection = []() -> PacketBuffer* { return GameConnection(); };
    hooks.serverDataVersion = [] {
        NetManager* net = GetNetManager();
        return net ? net->GetServerDataVersion() : 0;
    };

    // Locomotion over the physics character and the terrain; the window's keys and cursor for the mouse.
    hooks.mover = PlayerPhysicsMover;
    hooks.world = PlayerPhysicsWorld;
    hooks.altDown = [] { return (wnd::GetModifierKeys() & 1) != 0; };
    hooks.numpadPlus = [] { return (wnd::GetAsyncKeyStateIfActive(0x6B) & 0x8000) != 0; };   // VK_ADD
    hooks.numpadMinus = [] { return (wnd::GetAsyncKeyStateIfActive(0x6D) & 0x8000) != 0; };  // VK_SUBTRACT
    hooks.screenSize = [](int* width, int* height, int* originX, int* originY) {
        *width = 800, *height = 600;
        if (EntityShell().windowSize)
            EntityShell().windowSize(width, height);
        int16_t x = 0, y = 0;
        wnd::GetMainWindowPosition(&x, &y);
        *originX = x, *originY = y;
    };
    hooks.setCursorPosition = [](int x, int y) { wnd::SetCursorPosition(x, y); };
    hooks.bothMouseButtonsDown = [] { return ButtonHeld(0x01) && ButtonHeld(0x02); };  // VK_LBUTTON, VK_RBUTTON
    hooks.vehicleDebrisCpu = [] { return (g_settingsWordA & kWordA_VehicDebrisCpu) != 0; };
    hooks.rootMotion = [](double dt, double motion[3], double* framesPerSecond) {
        return Player::Instance()->PrimaryRootMotion(dt, motion, framesPerSecond);
    };
    // The asset cache keeps the player's character model through a reset.
    AssetOwnerHooks().playerActorId = []() -> int32_t {
        const Player* player = Player::Instance();
        return player && player->model ? player->model->definitionId : 0;
    };
    // Vehicle descriptions are read the first time a vehicle of their kind asks.
    AssetOwnerHooks().loadVehicleDef = [](VFDIR* dir, const char* path) -> void* {
        auto* def = new VehicleDef;
        if (!def->Load(dir, path)) {
            delete def;
            return nullptr;
        }
        return def;
    };
    AssetOwnerHooks().freeVehicleDef = [](void* def) { delete static_cast<VehicleDef*>(def); };
    ActorLink().loadSuspensionAnimation = [](const char* path) -> V3DANIM* {
        Resource* cache = Resource::Instance();
        if (auto* kept = static_cast<V3DANIM*>(cache->suspensionAnimations.Find(path)))
            return kept;
        return cache->LoadSuspensionAnimation(path);
    };
    // Effect animations ("matfx%02d") come from the cache's table, loaded into it on first use.
    ActorLink().fxAnimation = [](const char* name) -> V3DANIM* {
        Resource* cache = Resource::Instance();
        if (auto* kept = static_cast<V3DANIM*>(cache->fxAnimations.Find(name)))
            return kept;
        return cache->LoadFxAnimation(name);
    };
    ActorLink().createGroundEffects = []() -> GroundEffects* { return new GroundDebris; };
    // Timed reactions and attacks live in the game world's pending-reaction list.
    ActorLink().scheduleAnimationEvent = [](Actor* actor, const char* animName, const Actor* source, double time) {
        QueueActorAnimation(TheGameWorld(), source, animName, 0, 0, 0, time, actor);
    };
    ActorLink().pendingAttackTarget = PendingAttackTarget;
    ActorLink().clearPendingAttackTarget = ClearPendingAttackTarget;
    ActorLink().gameTime = [] { return GameClock::Instance()->GetGameTime(); };
    // A forced stance change during the player's jump waits for the landing: the jump ends in the stance kept here.
    ActorLink().playerInJump = [](Actor* actor) {
        auto* player = dynamic_cast<Player*>(actor);
        return player && player->IsJumping();
    };
    ActorLink().setPendingStance = [](Actor* actor, int stance) {
        if (auto* player = dynamic_cast<Player*>(actor))
            player->jumpStance = stance;
    };
    // Mounts under the player conform while it swims, and hold at a ledge unless it moves over the edge.
    ActorLink().playerInDeepWater = [] { return Player::Instance()->inDeepWater != 0; };
    ActorLink().playerMoveDirection = [](float out[3]) {
        const double* v = Player::Instance()->playerVelocity;
        const double length = std::hypot(v[0], v[1]);
        out[0] = length > 0 ? float(v[0] / length) : 0.0f;
        out[1] = length > 0 ? float(v[1] / length) : 0.0f;
        out[2] = 0.0f;
    };
    // The scene is done: the fly stance the configuration asks for, and the player placed afresh (no jump, movement
    // or velocity carried over, the camera level).
    WorldEntry().setFlyStance = [] { Player::Instance()->stance = STANCE_FLY; };
    WorldEntry().placePlayer = [] {
        Player::Instance()->ResetMovement();
        if (PlayerCamera* camera = PlayerHook().camera ? PlayerHook().camera() : nullptr)
            camera->AddPitch(-camera->GetPitch());
    };
    Input().playerTurn = [](float horizontal, float vertical) {
        Player* player = Player::Instance();
        if (!player)
            return false;
        player->OnMouseLook(horizontal, vertical);
        return true;
    };
    // The background loader's test of the player's identifier, and the scripts' player.
    LoaderHookTable().playerUid = [](UID* out) {
        Player* player = Player::Instance();
        if (!player)
            return false;
        *out = player->uid;
        return true;
    };
    ScriptPlayer().instance = []() -> void* { return Player::Instance(); };
    // A script may hold the player of an earlier world: only the live one is changed.
    ScriptPlayer().disableInput = [](void* target, bool disable) {
        Player* player = Player::Instance();
        if (player && target == player)
            player->DisableInput(disable);
    };
    // The scripts' world: entities are found afresh by kind and UID at every call.
    ScriptWorld().worldExists = [] { return TheGameWorld() != nullptr; };
    ScriptWorld().find = [](int32_t kind, uint32_t low, uint32_t high) -> void* {
        GameWorld* world = TheGameWorld();
        const UID uid{low, high};
        SceneInstance* entity = nullptr;
        if (kind == kScriptPlayer)
            entity = Player::Instance();
        else if (world && kind == kScriptCharacter)
            entity = world->FindCharacter(uid);
        else if (world && kind == kScriptObject)
            entity = world->FindObject(uid);
        return entity;
    };
    ScriptWorld().pose = [](void* target, ScriptEntityPose* out) {
        const SceneInstance* entity = static_cast<SceneInstance*>(target);
        out->low = entity->uid.low;
        out->high = entity->uid.high;
        out->pos[0] = entity->Pos.x;
        out->pos[1] = entity->Pos.y;
        out->pos[2] = entity->Pos.z;
        out->heading = entity->GetHeading();
        out->pitch = entity->GetPitch();
        out->bank = entity->GetBank();
    };
    ScriptWorld().setAngle = [](void* target, bool pitch, float value) {
        SceneInstance* entity = static_cast<SceneInstance*>(target);
        pitch ? entity->SetPitch(value) : entity->SetHeading(value);
    };
    ScriptWorld().moveTo = [](const double target[3]) {
        if (Player* player = Player::Instance())
            player->MoveToLocation(target);
    };
    Input().playerPointer = [](int x, int y) {
        if (Player* player = Player::Instance())
            player->RecentreCursor(x, y);
    };
}
