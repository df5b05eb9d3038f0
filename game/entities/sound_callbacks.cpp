// The callbacks through which sound programs ask about the world: the external variables, the occlusion between the
// listener and a sound, face animations of speech programs and the per-owner seeds; the gear of the engine sounds.
#include <strings.h>

#include <cmath>
#include <cstring>

#include "environment/v3d_sky.h"
#include "game/entities/actor.h"
#include "game/entities/actor_links.h"
#include "game/entities/animation_controller.h"
#include "game/entities/entity_links.h"
#include "game/entities/face_controls.h"
#include "game/entities/game_sounds.h"
#include "game/entities/game_world.h"
#include "game/entities/random_generator.h"
#include "physics/engine/handles.h"
#include "physics/engine/physics_engine.h"
#include "physics/engine/physics_objects.h"
#include "physics/engine/physics_queries.h"
#include "scene/v3d_queries.h"
#include "scene/v3d_scene.h"
#include "sound/sound.h"
#include "sound/sound_mgr.h"
#include "sound/sound_program.h"

namespace {

enum VariableKind : int { kInt = 0, kText = 1, kFloat = 2 };

// The ray that finds a roof over the player: from 100 units above it, 1000 units up, against collision mask 32.
constexpr float kRoofRayStart = 100.0f, kRoofRayLength = 1000.0f;
constexpr uint32_t kRoofMask = 32;
// Occlusion: sounds this close are never occluded unless forced; the masks of the forced and the plain ray; a hit
// this close to the sound (divided by the cosine to the hit's normal) does not count; the collision groups whose
// shapes set bit 1 and bit 2 of the answer.
constexpr float kOcclusionNear = 500.0f;
constexpr uint32_t kOcclusionMaskForced = 592, kOcclusionMask = 16;
constexpr float kOcclusionSlack = 10.0f;
constexpr int32_t kOcclusionGroupA = 4, kOcclusionGroupB = 6;
// Health is kept in thousandths of full.
constexpr int kHealthAttribute = 16;
// The ground material is asked for this far above the owner.
constexpr double kMaterialProbeHeight = 5.0;
// The owner's animation flag of a charged idle.
constexpr uint32_t kAnimChargeIdle = 0x80;

GameWorld* World3D() {
    return TheGameWorld();
}

// The local player, only while the world exists (the player link makes one when asked).
Actor* LocalPlayerInWorld() {
    if (!World3D() || !PlayerLink().instance)
        return nullptr;
    return PlayerLink().instance();
}

IPhysicsEngine* RunningPhysics() {
    if (!IPhysicsEngine::Exists())
        return nullptr;
    IPhysicsEngine* engine = IPhysicsEngine::Instance();
    return engine->IsInitialized() ? engine : nullptr;
}

IPhysicsCharacter* PhysicsCharacterOf(const Actor* actor) {
    return actor && actor->physicsCharacter ? PhysicsHandleMgr<IPhysicsCharacter>::Get(actor->physicsCharacter)
                                            : nullptr;
}

int Int(intptr_t* value, int32_t number) {
    *value = intptr_t(number);
    return kInt;
}
int Float(intptr_t* value, float number) {
    uint32_t bits;
    std::memcpy(&bits, &number, sizeof bits);
    *value = intptr_t(bits);
    return kFloat;
}
int Text(intptr_t* value, const char* text) {
    *value = reinterpret_cast<intptr_t>(text ? text : "");
    return kText;
}

bool PlayerIndoors(Actor* player) {
    return player && player->IsIndoors();
}

const char* GroundMaterial(Actor* owner) {
    Actor* player = LocalPlayerInWorld();
    if (owner == player && ActorLink().playerInDeepWater && ActorLink().playerInDeepWater())
        return "water";
    GameWorld* world = World3D();
    if (!world || !world->scene)
        return "";
    const double probe[3] = {owner->Pos.x, owner->Pos.y, owner->Pos.z + kMaterialProbeHeight};
    const char* surface = nullptr;
    V3D_GetGroundHeight(world->scene, probe, nullptr, &surface);
    return surface ? surface : "";
}

bool ActiveHandHasSilencer(Actor* owner) {
    const uint32_t slot = owner->activeWeaponSlot;
    if (!owner->equipment || slot >= uint32_t(Actor::kEquipmentSlots))
        return false;
    for (const std::string& node : owner->equipment[slot].definition.showNodes)
        if (strcasecmp(node.c_str(), "silencer") == 0)
            return true;
    return false;
}

// The variables a program may ask of its owner, each with its answer.
struct SoundVariable {
    const char* name;
    int (*answer)(Actor* owner, intptr_t* value);
};

const SoundVariable kSoundVariables[] = {
    {"isplayer", [](Actor* o, intptr_t* v) { return Int(v, o->localPlayer ? 1 : 0); }},
    {"isplayermount",
     [](Actor* o, intptr_t* v) {
         Actor* player = LocalPlayerInWorld();
         return Int(v, player && player->GetMount() == o ? 1 : 0);
     }},
    {"isinside", [](Actor*, intptr_t* v) { return Int(v, PlayerIndoors(LocalPlayerInWorld()) ? 1 : 0); }},
    {"player_z",
     [](Actor*, intptr_t* v) {
         Actor* player = LocalPlayerInWorld();
         return Float(v, player ? float(player->Pos.z) : 0.0f);
     }},
    {"player_under_object", [](Actor*, intptr_t* v) { return Int(v, IsPlayerUnderObject() ? 1 : 0); }},
    {"health", [](Actor* o, intptr_t* v) { return Float(v, float(o->GetAttribute(kHealthAttribute) * 0.001)); }},
    {"distance",
     [](Actor* o, intptr_t* v) {
         Actor* player = LocalPlayerInWorld();
         if (!player)
             return Float(v, 0.0f);
         const double dx = o->Pos.x - player->Pos.x, dy = o->Pos.y - player->Pos.y, dz = o->Pos.z - player->Pos.z;
         return Float(v, float(dx * dx + dy * dy + dz * dz));
     }},
    {"isplayeronmovingdoor",
     [](Actor*, intptr_t* v) {
         IPhysicsCharacter* character = PhysicsCharacterOf(LocalPlayerInWorld());
         return Int(v, character && character->IsOnMovingLift() ? 1 : 0);
     }},
    {"environments", [](Actor*, intptr_t* v) { return Text(v, "outside"); }},
    {"types",
     [](Actor* o, intptr_t* v) {
         const ObjectDef* armor = o->GetBodyArmorDef();
         return Text(v, armor && armor->type[0] ? armor->type : "bare");
     }},
    {"actorname", [](Actor* o, intptr_t* v) { return Text(v, o->GetName()); }},
    {"materials", [](Actor* o, intptr_t* v) { return Text(v, GroundMaterial(o)); }},
    {"timeofday",
     [](Actor*, intptr_t* v) {
         V3DSKY* sky = EntityShell().sky ? EntityShell().sky() : nullptr;
         return Float(v, sky ? V3D_GetSkyTimeOfDay(sky) : 0.0f);
     }},
    {"timeofyear",
     [](Actor*, intptr_t* v) {
         GameWorld* world = World3D();
         if (!world)
             return Float(v, 0.0f);
         const GameCalendar date = world->clock.GetGameDate(0);
         return Float(v, float((date.day * 0.0333333 + date.month) * 0.0833333));
     }},
    {"actor_type", [](Actor* o, intptr_t* v) { return Text(v, o->animationSetName); }},
    {"voice_type", [](Actor* o, intptr_t* v) { return Int(v, int32_t(o->soundVariant)); }},
    {"hasequippedaction", [](Actor* o, intptr_t* v) { return Int(v, o->GetEffectId() != 0 ? 1 : 0); }},
    {"ischargeidle", [](Actor* o, intptr_t* v) { return Int(v, (o->animationFlags & kAnimChargeIdle) ? 1 : 0); }},
    {"player_type",
     [](Actor*, intptr_t* v) {
         Actor* player = LocalPlayerInWorld();
         return Text(v, player && strcasecmp(player->animationSetName, "hmf") == 0 ? "female" : "male");
     }},
    {"gear", [](Actor* o, intptr_t* v) { return Int(v, SoundGear(o, true)); }},
    {"issilencer", [](Actor* o, intptr_t* v) { return Int(v, ActiveHandHasSilencer(o) ? 1 : 0); }},
    {"israining",
     [](Actor*, intptr_t* v) {
         GameWorld* world = World3D();
         const bool raining = world && world->scene && V3D_GetScenePrecipitation(world->scene) == 1;
         return Int(v, raining && !PlayerIndoors(LocalPlayerInWorld()) ? 1 : 0);
     }},
    {"rainstrength",
     [](Actor*, intptr_t* v) {
         GameWorld* world = World3D();
         return Int(v, world && !PlayerIndoors(LocalPlayerInWorld()) ? world->rainStrength : 0);
     }},
};

// The gear of each animation state: states listed here give their gear, the others 0. Idle is the user flag's
// choice and the running states shift up a gear above 100 percent speed (both in SoundGear).
struct StateGear {
    int first, last, gear;
};
constexpr StateGear kStateGears[] = {
    {9, 14, 1}, {1, 1, 2}, {4, 4, 2}, {15, 17, 2}, {2, 2, 3}, {5, 5, 3}, {3, 3, 4}, {6, 6, 4},
};
constexpr int kStrafeGear = 1;
constexpr int kIdleGear = 0;

int GearOfState(uint32_t state) {
    for (const StateGear& g : kStateGears)
        if (int64_t(state) >= g.first && int64_t(state) <= g.last)
            return g.gear;
    return 0;
}

}  // namespace

int SoundGear(Actor* owner, bool fromProgram) {
    if (!owner)
        return 0;
    if (!fromProgram)
        UpdateEngineSoundGear(owner);
    else if (owner->GetUserFlag2())
        return 1;
    const uint32_t state = owner->GetAnimationState();
    if (state == uint32_t(ANIMSTATE_IDLE))
        return owner->GetUserFlag() ? kIdleGear : kStrafeGear;
    const int gear = GearOfState(state);
    if ((state == uint32_t(ANIMSTATE_RUN) || state == uint32_t(ANIMSTATE_SPRINT)) && owner->speedPercent > 100)
        return gear + 1;
    return gear;
}

void UpdateEngineSoundGear(Actor* character) {
    if (!character || !character->vehicleSound)
        return;
    const uint32_t engine = character->vehicleSound->engineSound;
    if (!engine)
        return;
    Actor* vehicle = character->GetMount() ? character->GetMount() : character;
    const bool steering = ActorLink().engineSteering && ActorLink().engineSteering();
    SoundMgr::SetInstanceBaseFrequency(engine, steering ? vehicle->steering : 0);
}

bool IsPlayerUnderObject() {
    Actor* player = LocalPlayerInWorld();
    IPhysicsEngine* engine = RunningPhysics();
    IPhysicsRaycast* ray = engine ? engine->GetRaycast() : nullptr;
    if (!player || !ray)
        return false;
    const float origin[3] = {float(player->Pos.x), float(player->Pos.y), float(player->Pos.z) + kRoofRayStart};
    const float up[3] = {0.0f, 0.0f, 1.0f};
    return ray->CastRay(origin, up, kRoofMask, kRoofRayLength) > 0;
}

int SoundVariableCallback(void* context, void* owner, const char* name, intptr_t* value) {
    (void)context;
    *value = 0;
    // The owner is the actor that started the program; one that is gone (or never was) answers 0.
    if (!name || !Actor::IsLiveActor(owner))
        return kInt;
    Actor* actor = static_cast<Actor*>(owner);
    for (const SoundVariable& v : kSoundVariables)
        if (strcasecmp(v.name, name) == 0)
            return v.answer(actor, value);
    return kInt;
}

int SoundOcclusionCallback(const float* from, const float* to, int forced) {
    if (!World3D() || !from || !to)
        return 0;
    float direction[3] = {to[0] - from[0], to[1] - from[1], to[2] - from[2]};
    const float distance =
        std::sqrt(direction[0] * direction[0] + direction[1] * direction[1] + direction[2] * direction[2]);
    if (!std::isfinite(distance) || (!forced && distance <= kOcclusionNear) || distance <= 0.0f)
        return 0;
    for (float& d : direction)
        d /= distance;
    IPhysicsEngine* engine = RunningPhysics();
    IPhysicsRaycast* ray = engine ? engine->GetRaycast() : nullptr;
    if (!ray || ray->CastRay(from, direction, forced ? kOcclusionMaskForced : kOcclusionMask, distance) <= 0)
        return 0;
    const PhysicsRaycastHit* closest = ray->GetClosestHit();
    if (!closest)
        return 0;
    const float cosine = std::fabs(direction[0] * closest->normal[0] + direction[1] * closest->normal[1] +
                                   direction[2] * closest->normal[2]);
    const float slack = cosine > 0.0f ? kOcclusionSlack / cosine : kOcclusionSlack;
    if (distance - closest->gameDistance < slack)
        return 0;
    int bits = 0;
    for (int32_t i = 0; i < ray->GetHitCount(); ++i) {
        const PhysicsRaycastHit* hit = ray->GetHit(i);
        const int32_t group = hit && hit->owner ? hit->owner->GetCollisionGroup() : -1;
        if (group == kOcclusionGroupA)
            bits |= 0x2;
        else if (group == kOcclusionGroupB)
            bits |= 0x4;
    }
    return bits;
}

bool FaceSoundPosition(Actor* actor, uint32_t* milliseconds) {
    if (!actor)
        return false;
    // A character's face holds its speech; an actor without a face plays its voice on its own channel.
    if (auto* face = static_cast<FaceControls*>(actor->GetFaceControls()); face && face->SoundPosition(milliseconds))
        return true;
    if (!actor->voiceChannel || !SoundMgr::IsValidSound(actor->voiceChannel))
        return false;
    *milliseconds = Sound_GetPosition(actor->voiceChannel);
    return true;
}

void SoundFaceAnimationCallback(uint32_t instance, intptr_t skip, void* owner, const char* group,
                                const char* animation) {
    // Programs of the theme players and emitters (a provider of their own) have no face to move.
    if (skip || !group || !animation || !Actor::IsLiveActor(owner))
        return;
    if (auto* face = static_cast<FaceControls*>(static_cast<Actor*>(owner)->GetFaceControls()))
        face->PlayProgramAnimation(instance, group, animation);
}

uint32_t SoundSeedCallback(intptr_t count, void* owner) {
    // With a count, or an owner that is no living actor (or has no UID), the owner itself is the value.
    if (count != 0 || !Actor::IsLiveActor(owner))
        return uint32_t(reinterpret_cast<uintptr_t>(owner));
    const Actor* actor = static_cast<const Actor*>(owner);
    if (actor->uid.low == 0 && actor->uid.high == 0)
        return uint32_t(reinterpret_cast<uintptr_t>(owner));
    // A generator of its own, so that the value depends on the UID alone.
    RandomGenerator seeded;
    seeded.state = actor->uid.high + actor->uid.low;
    seeded.Advance();
    seeded.Advance();
    return seeded.Next();
}
