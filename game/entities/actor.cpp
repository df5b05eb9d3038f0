// Actor: construction, set-up over a model, the physics character, moves, sounds, the weapon queries, the owned
// controllers, and destruction.
#include "game/entities/actor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_set>

#include "core/log.h"
#include "game/entities/actor_links.h"
#include "game/entities/animation_set.h"
#include "game/entities/entity_links.h"
#include "game/entities/game_sounds.h"
#include "game/entities/game_world.h"
#include "game/entities/ground_effects.h"
#include "game/entities/weapon_type.h"
#include "models/anim/v3d_anim_tree.h"
#include "models/v3d_model.h"
#include "physics/engine/handles.h"
#include "physics/engine/physics_engine.h"
#include "physics/engine/physics_objects.h"
#include "scene/effects/v3d_decal.h"
#include "scene/v3d_object.h"
#include "sound/sound_program.h"

// Brings an actor up in stages and takes it down again, reaching physics through handles and other
// game code through link functions that are tested for null before use. The constructor registers
// the address, Initialize stores names, ids and the model record, and FinishModelSetup puts the
// model in the scene and has CreatePhysicsCharacter build a controller from its bounds. Later
// moves update both that controller and the stored position. The destructor unregisters the
// address before it frees what the actor owns, so sound callbacks that ask IsLiveActor no longer
// find it.
int (*g_actorRandom)() = [] { return std::rand(); };

namespace {

// Handle 0 answers null without a table lookup; callers look the controller up for each use and
// test the result instead of keeping the pointer.
IPhysicsCharacter* Character(uint32_t handle) {
    return handle ? PhysicsHandleMgr<IPhysicsCharacter>::Get(handle) : nullptr;
}

// The addresses of the living actors. Sound programs keep their owner actor as a plain pointer and may outlive it;
// their callbacks ask here first. Actors are made on the loader thread too, hence the lock. Never freed, so actors
// destroyed at exit still find it.
struct LiveActors {
    std::mutex lock;
    // Held as void pointers because they are only compared, never followed, so a pointer to a
    // destroyed actor may be looked up.
    std::unordered_set<const void*> addresses;
};
// C++ runs a function-local static's initialisation once even when threads race, so the first
// actors of two threads share one registry.
LiveActors& Live() {
    static LiveActors* live = new LiveActors;
    return *live;
}

}  // namespace

// Without a frame clock the time stays 0, and lastBreathTime then starts as just its random part.
float Actor::Clock() {
    return EntityShell().frameClock ? EntityShell().frameClock() : 0.0f;
}

double Actor::GameTime() {
    return ActorLink().gameTime ? ActorLink().gameTime() : 0.0;
}

bool Actor::IsCameraActor() const {
    return ActorLink().cameraActor && ActorLink().cameraActor() == this;
}

// Both weapon types start as the barehanded type, so the pointers are non-null from the start. The
// breath time is shifted by 0 to 1999 ms, so actors made in the same frame do not share one
// breathing moment.
Actor::Actor(const UID& id, int32_t actorKind, bool character)
    : SceneInstance(id, actorKind),
      rightWeaponType(&BarehandedWeaponType()),
      leftWeaponType(&BarehandedWeaponType()),
      isCharacter(character ? 1 : 0),
      lastBreathTime(Clock() + float(g_actorRandom() % 2000)) {
    std::lock_guard<std::mutex> guard(Live().lock);
    Live().addresses.insert(this);
}

// Null is answered before the lock is taken. The answer describes the moment of the call, as the
// lock is released on return.
bool Actor::IsLiveActor(const void* address) {
    if (!address)
        return false;
    std::lock_guard<std::mutex> guard(Live().lock);
    return Live().addresses.count(address) != 0;
}

Actor::~Actor() {
    {
        // The inner block drops the lock before the rest of the teardown: std::mutex is not
        // recursive, so a callback reaching IsLiveActor from below would otherwise block on its
        // own thread.
        std::lock_guard<std::mutex> guard(Live().lock);
        Live().addresses.erase(this);
    }
    LogPrintf(1, "Actor::~Actor {%p}\n", static_cast<void*>(this));
    // A rider (or a character walking to this mount) lets go before the mount is freed.
    if (rider)
        rider->OnMountGone(this);
    rider = nullptr;
    if (patrolPath && ActorLink().freePatrolManager)
        ActorLink().freePatrolManager(patrolPath);
    patrolPath = nullptr;
    if (jumpController && ActorLink().freeJumpController)
        ActorLink().freeJumpController(jumpController);
    jumpController = nullptr;
    // A virtual call in a destructor runs this class's version, since the derived part is already
    // gone.
    StopVoice(true);
    FreeCombatTexts();
    // The vehicle records (the attachment's object through its owner's release).
    delete suspension;
    suspension = nullptr;
    delete groundEffects;
    groundEffects = nullptr;
    delete vehicleSound;
    vehicleSound = nullptr;
    // The object is known only as a void pointer, so its own release function must free it, and
    // that has to happen before the record holding both is deleted.
    if (vehicleAttachment && vehicleAttachment->object && vehicleAttachment->release)
        vehicleAttachment->release(vehicleAttachment->object);
    delete vehicleAttachment;
    vehicleAttachment = nullptr;
    if (equipment) {
        // Entries hold raw pointers and declare no destructor; Release must drop each model
        // reference and instance before the array goes.
        for (int i = 0; i < kEquipmentSlots; ++i)
            equipment[i].Release();
        delete[] equipment;
        equipment = nullptr;
    }
    // Handle 0 never reaches the table (an actor that outlives it, at exit, must not take its lock).
    if (physicsCharacter && PhysicsHandleMgr<IPhysicsCharacter>::IsValid(physicsCharacter)) {
        IPhysicsEngine* engine = IPhysicsEngine::Instance();
        if (engine && engine->IsInitialized() && !IsModelOnly())
            engine->RemoveCharacter(physicsCharacter);
    }
    // CreatePhysicsCharacter puts one handle in both fields, so a single removal serves both.
    physicsCharacter = movementCharacter = 0;
    if (ragdollInstance) {
        if (IPhysicsEngine* engine = IPhysicsEngine::Instance())
            engine->RemoveRagdollInstance(ragdollInstance);
        ragdollInstance = 0;
    }
    ReleaseAnimation();
    treeNodes.shrink_to_fit();
}

// ---- Slots 1-16 ----

void Actor::OnRemove() {
    if (!equipment)
        return;
    // Only the attachment pointers are forgotten; the entries keep their models and instances.
    for (int i = 0; i < kEquipmentSlots; ++i)
        equipment[i].attachment = nullptr;
}

void Actor::PlaceCharacter(const double position[3], bool teleport) {
    if (IPhysicsCharacter* character = Character(physicsCharacter))
        character->SetPosition(position, teleport, false);
}

void Actor::SetPosition(float x, float y, float z) {
    SetPosition(EntityPos{double(x), double(y), double(z)});
}

// Unlike MoveTo, this never asks the controller for a teleport, whatever kStateTeleport says.
void Actor::SetPosition(const EntityPos& position) {
    const double p[3] = {position.x, position.y, position.z};
    PlaceCharacter(p, false);
    SceneInstance::SetPosition(position);
}

// The lootable flag counts only once the actor is dead or destroyed: animation flags 0x100 with
// state flags 0x1000000 give true, the same state flags on a living actor false.
bool Actor::IsUsable() const {
    return !IsAlive() && (stateFlags & kStateLootable);
}

// ---- Slots characters answer for themselves: neutral answers for other actors ----

bool Actor::IsBehind(const Actor* other) const {
    (void)other;
    return false;
}
int Actor::SetFaceControl(const char* controlName, const char* value, const char* blend) {
    (void)controlName, (void)value, (void)blend;
    return 0;
}
void Actor::UpdateUpperBodyAnimation(int state, bool changed) {
    (void)state, (void)changed;
}
void Actor::ApplyHideFlags(int equipmentSlot, bool force) {
    (void)equipmentSlot, (void)force;
}
void Actor::UpdateWeaponHold(int equipmentSlot, int value) {
    (void)equipmentSlot, (void)value;
}
void Actor::SetWeaponPose(bool aiming, float x, float y) {
    (void)aiming, (void)x, (void)y;
}
void Actor::SetGripWeight(int equipmentSlot, bool off) {
    (void)equipmentSlot, (void)off;
}
bool Actor::AlwaysFalseQuery(int a, int b, int c) {
    (void)a, (void)b, (void)c;
    return false;
}
void Actor::OnStanceChanged(int from, int to) {
    (void)from, (void)to;
}
// Replaces the whole word, so a caller changing one bit must pass the others along. This version
// ignores send and force.
void Actor::SetStateFlags(uint32_t value, bool send, bool force) {
    (void)send, (void)force;
    stateFlags = value;
}
void Actor::SetTint(int r, int g, int b) {
    (void)r, (void)g, (void)b;
}
void Actor::SetHandsAnimation(ObjectModel* record, int value) {
    (void)record, (void)value;
}
bool Actor::SetBolton(int equipmentSlot, int32_t boltonModelId) {
    if (equipmentSlot < 0 || equipmentSlot >= kEquipmentSlots)
        return false;
    // Tested before the loader link, so a slot can be emptied even when no loader is installed.
    if (boltonModelId == 0) {
        SetEquipment(equipmentSlot, nullptr, nullptr);
        return true;
    }
    if (!ResourceLink().addBolton)
        return false;
    CreateEquipment();  // the entries are made on first use
    // The true that follows says the request was handed over, not that the model has arrived.
    ResourceLink().addBolton(this, equipmentSlot, boltonModelId);
    return true;
}

// ---- Moves, scale, sounds, relations ----

void Actor::MoveTo(double x, double y, double z, bool force) {
    // An exact comparison: repeating the current position does nothing unless force is set, which
    // pushes it to the controller again.
    if (!force && x == Pos.x && y == Pos.y && z == Pos.z)
        return;
    bool teleport = (stateFlags & kStateTeleport) != 0;
    // The local player teleports unless it has a mount and is in a riding stance; in that case, as
    // for other actors, the state flag alone decides.
    if (localPlayer && (!GetMount() || !IsRidingStance()))
        teleport = true;
    Pos = {x, y, z};
    StorePosition();
    const double p[3] = {x, y, z};
    PlaceCharacter(p, teleport);
}

void Actor::MoveTo(const EntityPos& p, bool force) {
    MoveTo(p.x, p.y, p.z, force);
}

// Keeps the percent and the factor in step: 150 gives 1.5. An existing controller keeps its size,
// because the percent is read when CreatePhysicsCharacter builds one.
void Actor::SetScalePercent(int percent) {
    scalePercent = uint16_t(percent);
    scale = float(scalePercent) * 0.01f;
}

int Actor::Speak(int speechId, const char* text, bool positional) {
    return PlaySpeechLine(this, text, speechId, positional) ? 1 : 0;
}

uint32_t Actor::PlaySoundByName(const char* soundName) {
    if (!soundName)
        return 0;
    char buffer[48];
    // The cut at 31 characters leaves room for the suffix: 31, an underscore, up to 10 digits and
    // the NUL make 43 of the 48 bytes.
    std::snprintf(buffer, sizeof buffer, "%.31s", soundName);
    // Variants 0 to 10 use the plain name; variant 11 appends "_11".
    if (soundVariant > 10) {
        const size_t used = std::strlen(buffer);
        std::snprintf(buffer + used, sizeof buffer - used, "_%u", soundVariant);
    }
    // Stopped before the lookup, so an unknown name still ends the current voice.
    StopVoice(true);
    SoundProgram* program = SoundMgr::FindSoundDef(buffer);
    if (!program)
        return 0;
    return SoundMgr::PlaySound3D(sceneObject, nullptr, program, nullptr, 1.0f, 255, 0, this);
}

int Actor::GetGroupRelation() const {
    if (groupRelation == 4)
        return 4;
    // Without the display link, 2 and 3 read as 0, as any value other than 4 does.
    if ((groupRelation == 2 || groupRelation == 3) && ActorLink().showGroupRelations &&
        ActorLink().showGroupRelations())
        return groupRelation;
    return 0;
}

// ---- Owned controllers ----

void Actor::SetPatrolPath(const void* path) {
    if (!path)
        return;
    // The manager is made for the first path and reused for later ones. A null path returns
    // earlier and leaves the current one in place.
    if (!patrolPath && ActorLink().createPatrolManager)
        patrolPath = ActorLink().createPatrolManager();
    if (patrolPath && ActorLink().setPatrolPath)
        ActorLink().setPatrolPath(patrolPath, path);
}

// Before a path has created the manager there is nowhere to keep the value, so it is dropped.
void Actor::SetPatrolParameter(int value) {
    if (patrolPath && ActorLink().setPatrolParameter)
        ActorLink().setPatrolParameter(patrolPath, value);
}

void Actor::CreateJumpController() {
    if (jumpController || IsModelOnly() || !ActorLink().createJumpController)
        return;
    jumpController = ActorLink().createJumpController(this);
}

bool Actor::IsJumping() {
    return jumpController && ActorLink().jumpInProgress && ActorLink().jumpInProgress(jumpController);
}

void Actor::Land() {
    if (jumpController && ActorLink().landJump)
        ActorLink().landJump(jumpController, this);
}

// ---- Set-up ----

void Actor::Initialize(int16_t slotNumber, const char* instanceName, Actor* unused, const char* setName, int32_t id,
                       ObjectModel* record) {
    (void)unused;
    slot = slotNumber;
    SetName(instanceName ? instanceName : "");
    modelId = id;
    // Works from the actor class and the definition, so both must be set before Initialize runs.
    SetUpVehicleParts();
    SetModelRecord(record);
    // Holds at most 15 characters and the NUL; a longer name is cut, and null becomes an empty
    // name.
    std::snprintf(animationSetName, sizeof animationSetName, "%s", setName ? setName : "");
}

void Actor::FinishModelSetup(Actor* unused, V3DSCENE* scene) {
    (void)unused;
    // Everything below works on the scene object, so a failed placement ends the set-up here.
    if (!AddTo3dScene(model, scene))
        return;
    const int detail = ActorLink().objectDetail ? ActorLink().objectDetail() : 0;
    if (detail > 0) {
        // The setting is a percentage: a draw distance of 2000 at detail 50 gives 1000, passed on
        // squared as 1,000,000. At 0 the object's own distance stays.
        const float d = GetModelDrawDistance(model, kind) * float(detail) / 100.0f;
        V3D_SetObjectVisibleDistance(sceneObject, d * d);
    }
    CreatePhysicsCharacter();
    // A model-only actor is posed by the scene, unless it carries an overhead marker to draw.
    if (!IsModelOnly() || overheadMarker > 0)
        V3D_SetObjectDrawCallback(sceneObject, DrawCallback);
    if (scalePercent != 100)
        V3D_SetObjectScaledPicking(sceneObject);
    V3D_SetObjectMaterialSet(sceneObject, materialSet ? materialSet : "DEFAULT");
    int32_t orient = 0;
    // A model without the "orient" property leaves orientMode as it was.
    if (model && model->baseNode && V3D_GetNodePropertyInt(model->baseNode, "orient", &orient))
        orientMode = uint8_t(orient);
    if (TheGameWorld() && !IsAlive())
        ConformToGround(1.0f, 0, false, false);
    uint32_t packed = 0;
    if (isCharacter && name && ActorLink().findNameColor && ActorLink().findNameColor(name, &packed)) {
        // The top byte weakens the colour: 0 divides by 1.0, 100 divides by 2.0, so a channel of
        // 200 becomes 100. Red sits in the lowest byte.
        const float strength = float((packed >> 24) + 100) / 100.0f;
        SetTint(int(float(packed & 0xff) / strength), int(float((packed >> 8) & 0xff) / strength),
                int(float((packed >> 16) & 0xff) / strength));
    }
}

int Actor::CharacterCollisionGroup() const {
    if (localPlayer)
        return 1;
    // Either the class or the id range is enough: an ordinary actor whose high word is 0xB0000000
    // also lands in 29 or 30. The local player must be tested first.
    if (actorClass != 0 || uid.high > 0xAFFFFFFFu) {
        const bool active = (ActorLink().isActiveMount && ActorLink().isActiveMount(this)) ||
                            (ActorLink().isActiveVehicle && ActorLink().isActiveVehicle(this));
        return active ? 30 : 29;
    }
    // Ids reaching this line are at most 0xAFFFFFFF, so group 2 covers 0xA0000000 to 0xAFFFFFFF.
    return uid.high < 0xA0000000u ? 28 : 2;
}

void Actor::CreatePhysicsCharacter() {
    // Dead actors get no controller unless they are of class 2. The handle fields are overwritten
    // below, not released, so an earlier controller must be removed before this call.
    if (!sceneObject || !(IsAlive() || actorClass == 2) || !TheGameWorld() || kind == kEntityVehicle || IsModelOnly())
        return;
    const int group = CharacterCollisionGroup();
    // Minimum corner first, then maximum; without a model the zeros stay and every extent is 0.
    float box[6] = {0, 0, 0, 0, 0, 0};
    if (model && model->model)
        V3D_GetModelBounds(model->model, box);
    const float factor = float(scalePercent) / 100.0f;
    const float extent[3] = {(box[3] - box[0]) * factor, (box[4] - box[1]) * factor, (box[5] - box[2]) * factor};
    float step = 1.0f;
    if (!localPlayer) {
        // The step follows the smallest extent, with height left out for characters, and never
        // falls below 1. A mount of 90 x 135 x 180 gets 90 / 45 = 2; a character 30 wide gets
        // 0.75, raised to 1.
        float least = std::min(extent[0], extent[1]);
        if (!isCharacter)
            least = std::min(least, extent[2]);
        step = std::max(1.0f, least / (actorClass == 1 ? 45.0f : 40.0f));
    }
    const bool vehicle = actorClass == 2;
    // The attribute is in tenths, so 450 sets 45.0; at 0 the present slopeLimit stays.
    if (vehicle && uint32_t(attributes[182]) > 0)
        slopeLimit = float(uint32_t(attributes[182])) / 10.0f;
    IPhysicsEngine* engine = IPhysicsEngine::Instance();
    if (!engine)
        return;
    const std::string label = std::string("Actor: ") + (name ? name : "");
    uint32_t handle = 0;
    // The controller stands upright (a capsule) unless the actor is a vehicle (a box); its height is the
    // model's vertical extent.
    engine->AddCharacter(&handle, group, vehicle ? 0u : 1u, slopeLimit, extent[2], sceneObject,
                         model ? model->model : nullptr, step, localPlayer, label.c_str());
    physicsCharacter = movementCharacter = handle;
    if (!PhysicsHandleMgr<IPhysicsCharacter>::IsValid(handle))
        return;
    EnableCharacterCollision();
    if (vehicle) {
        // The heading is in tenths of a degree: 900 becomes 90 degrees, about 1.571 radians.
        if (IPhysicsCharacter* character = Character(handle))
            character->SetHeading(heading * 0.1f * float(M_PI) / 180.0f);
        ConformToGround(1.0f, 0, group == 30, true);
    }
}

void Actor::ReleaseAnimationSet() {
    if (!animationSet)
        return;
    // For a player skeleton the reference is kept and animationSet stays set, so callers cannot
    // take it to be null afterwards.
    if (IsPlayerSkeleton(animationSet->Name().c_str()))
        return;
    animationSet->DecRefCount();
    // Cleared on every release: a second release (the destructor after a release without rebuild) must not drop
    // another actor's reference.
    animationSet = nullptr;
}

void Actor::ReleaseAnimation() {
    ReleaseAnimationSet();
    ClearShotTarget();
    V3D_FreeDecal(static_cast<V3DDECAL*>(shadowDecal));
    shadowDecal = nullptr;
    // Only forgotten here, not freed.
    staticAnimation = nullptr;
    // Unlink everything first: a node freed later must not reach a freed parent or child.
    for (V3DANIMNODE* node : treeNodes)
        V3D_UnlinkAnimNode(node);
    for (V3DANIMNODE* node : treeNodes)
        V3D_FreeAnimNode(node);
    // Emptied so that a second release, such as the destructor's, finds no nodes to free again.
    treeNodes.clear();
    V3D_FreeAnimTree(animationTree);
    animationTree = nullptr;
    // These pointers name nodes that were in treeNodes and have just been freed, so they must all
    // be cleared before anything plays again.
    primaryClip = secondaryClip = overlayClip = nullptr;
    primaryWeight = secondaryWeight = bodyBlendWeight = overlayWeight = overlayBlendWeight = nullptr;
    bodyBlend = rootBlend = nullptr;
    blendEntry = nullptr;
}
