// Actor weapons: the hand queries, queueing a shot with its target, and firing it (tracer, muzzle, aim, landing
// pick, physics push, fire report, sounds and effects).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "game/entities/actor.h"
#include "game/entities/actor_links.h"
#include "game/entities/entity_links.h"
#include "game/entities/game_world.h"
#include "game/entities/object_model.h"
#include "game/entities/weapon_type.h"
#include "game/entities/world_commands.h"
#include "models/v3d_instance.h"
#include "models/v3d_model.h"
#include "physics/engine/collision_groups.h"
#include "physics/engine/handles.h"
#include "physics/engine/physics_objects.h"
#include "physics/engine/physics_pageable.h"
#include "physics/engine/physics_scene.h"
#include "render/v3d_camera.h"
#include "scene/v3d_object.h"
#include "scene/v3d_queries.h"
#include "scene/v3d_scene.h"
#include "scene/visibility/v3d_view.h"
#include "sound/sound_program.h"

namespace {

// Hands are named by equipment slot, 27 right and 28 left. Other values, 255 included, give null,
// and the queries built on this answer false for them.
const WeaponType* HandType(const Actor* actor, int hand) {
    if (hand == 27)
        return actor->rightWeaponType;
    if (hand == 28)
        return actor->leftWeaponType;
    return nullptr;
}

bool Melee(const WeaponType* type) {
    return type && (type->IsBarehanded() || type->IsMelee1() || type->IsMelee2());
}

// Item flag bit 26 of the gear window's weapon item: the local player holds its pistol with both hands.
constexpr uint32_t kItemTwoHandedPistol = 1u << 26;

}  // namespace

// ---- Hand queries ----

bool Actor::IsMeleeWeapon(int hand) const {
    return Melee(HandType(this, hand));
}

// The grenade test looks at the right hand whichever hand is asked about, so a gun in the left
// hand does not count as ranged while the right one holds a grenade.
bool Actor::IsRangedWeapon(int hand) const {
    return HandType(this, hand) && !IsMeleeWeapon(hand) && !IsGrenadeWeapon() && !IsRiding();
}

bool Actor::IsBarehanded(int hand) const {
    const WeaponType* type = HandType(this, hand);
    return type && type->IsBarehanded();
}

bool Actor::IsTwoHandedGrip() const {
    const WeaponType* right = rightWeaponType;
    if (!right)
        return false;
    // A pistol's grip depends on an item property that can be asked only for the local player;
    // another actor's pistol counts as one-handed.
    if (right->IsPistol()) {
        if (!localPlayer || !ActorLink().gearWeaponItem)
            return false;
        uint32_t properties = 0;
        int32_t charges = 0;
        return ActorLink().gearWeaponItem(&properties, &charges) && (properties & kItemTwoHandedPistol);
    }
    return right->IsTwoHanded() || right->IsGrenade();
}

bool Actor::IsGrenadeWeapon() const {
    // This and the three queries after it judge the right hand alone, and an empty right hand
    // gives false.
    return rightWeaponType && rightWeaponType->IsGrenade();
}

bool Actor::IsShotgunWeapon() const {
    return rightWeaponType && rightWeaponType->IsShotgun();
}

bool Actor::IsHeavyWeapon() const {
    return rightWeaponType && rightWeaponType->IsHeavy();
}

bool Actor::IsRocketWeapon() const {
    return rightWeaponType && rightWeaponType->IsRocket();
}

// True with two bare hands or with a real melee weapon in either hand. One bare hand beside a gun
// is not enough.
bool Actor::IsMeleeReady() const {
    if (IsBarehanded(27) && IsBarehanded(28))
        return true;
    return (IsMeleeWeapon(27) && !IsBarehanded(27)) || (IsMeleeWeapon(28) && !IsBarehanded(28));
}

// Never null: an empty hand falls back to the barehanded type, which is why QueueShot and FireShot
// use the result unchecked. Slots other than 28 read the right hand.
const WeaponType* Actor::ActiveWeaponType() const {
    const WeaponType* type = activeWeaponSlot == 28 ? leftWeaponType : rightWeaponType;
    return type ? type : &BarehandedWeaponType();
}

// ---- Queueing a shot ----

void Actor::ClearShotTarget() {
    // The callback goes together with the target, since it exists only to clear that pointer.
    // FireShot ends with this call, so a target serves one shot.
    if (shotTargetCallback)
        V3D_RemoveObjectCallback(static_cast<V3DMOVECALLBACK*>(shotTargetCallback));
    shotTargetCallback = nullptr;
    shotTarget = nullptr;
}

// Prepares the shot that FireShot carries out later: it stores the target, the hit result and the
// pending mark, and starts the weapon's movement. For actors other than the local player, FireShot
// does nothing unless fire was set here.
void Actor::QueueShot(int hand, Actor* target, bool fire, bool hit) {
    // 1. A new target: the old one's removal callback goes; a target other than the local player gets one.
    if (target != shotTarget) {
        ClearShotTarget();
        shotTarget = target;
        // The callback clears shotTarget when the target's object goes away. The local player, or
        // a target without a scene object, is stored without one.
        if (target && !target->localPlayer && target->sceneObject)
            shotTargetCallback = V3D_AddObjectCallback(target->sceneObject, nullptr, reinterpret_cast<intptr_t>(this),
                                                       &Actor::OnShotTargetRemoved);
    }
    // 2.
    shotHit = hit ? 1 : 0;
    shotPending = fire ? 1 : 0;
    // 255 names no hand and keeps the slot used last.
    if (hand != 255)
        activeWeaponSlot = uint32_t(hand);
    // 3. The weapon's own firing movement starts over; an alternate movement still running is finished first.
    if (equipment && (activeWeaponSlot == 27 || activeWeaponSlot == 28)) {
        EquipmentEntry* entry = &equipment[activeWeaponSlot];
        // An actor out of view may not have its weapon attached yet; it is attached here, before
        // the movement is restarted.
        if (!inView && !entry->attachment)
            AttachEquipmentModel(int(activeWeaponSlot));
        if (entry->animate && entry->alternate)
            FireEquipmentNotes(EquipmentNotesAsOwner(), entry, CameraLink().view ? CameraLink().view() : nullptr,
                               sceneObject, true);
        RestartEquipmentAnimation(entry);
    }
    // 4. The shot is as loud as the louder of the armour's steps and the weapon's hit or miss sound.
    if (ArmorSoundState* armor = GetArmorSoundState()) {
        // The type is never null here, because ActiveWeaponType falls back to bare hands.
        const WeaponType* type = ActiveWeaponType();
        armor->value = std::max(armor->value, hit ? type->hitSound : type->missSound);
    }
}

// The user word is the shooter itself as a bare pointer, so the registration must not outlive that
// actor.
void Actor::OnShotTargetRemoved(V3DMOVECALLBACK* record, intptr_t userWord) {
    // Called on every update of the target's object too; only its removal (the record detached) matters.
    if (!record || record->attached)
        return;
    auto* shooter = reinterpret_cast<Actor*>(userWord);
    // The shooter may have moved on to another target by now; its fields are cleared only if they
    // still belong to this record. Clearing them also keeps ClearShotTarget from removing the same
    // record a second time.
    if (shooter && shooter->shotTargetCallback == record) {
        shooter->shotTargetCallback = nullptr;
        shooter->shotTarget = nullptr;
    }
    V3D_RemoveObjectCallback(record);
}

// ---- Firing ----

bool Actor::FindMuzzleNode(EquipmentEntry* entry) {
    // Stores the first node found, in the order of the names, so a muzzle node is preferred to the
    // plain weapon node. If there is none, the stored node becomes null and FireShot starts the
    // shot above the feet.
    if (!entry)
        return false;
    V3DMODEL* item = entry->model ? entry->model->model : nullptr;
    V3DNODE* muzzle = nullptr;
    for (const char* nodeName : {"pfx_mf", "pfx_leftmf", "weapon"})
        if (!muzzle)
            muzzle = V3D_FindNode(nodeName, item);
    entry->muzzleNode = muzzle;
    return muzzle != nullptr;
}

namespace {

// Not a constant: DefaultTracerSpeed hands out a reference to it, and FireShot reads it for each
// shot without a projectile override.
float g_defaultTracerSpeed = 15000.0f;
constexpr float kDefaultTracerLife = 2.0f;
constexpr double kTracerRestartSeconds = 2.0;
constexpr int32_t kDefaultTracerId = 2181;
constexpr float kMuzzleHeight = 150.0f;
constexpr float kTargetHeight = 100.0f;
constexpr double kPickBeyond = 25.0;
constexpr float kCameraRayLength = 100000.0f;
constexpr float kMuzzleAimLength = 4000.0f;
constexpr float kPhysicsReach = 10000.0f;  // game units
constexpr float kMaxTracerDistance = 25000.0f;
constexpr float kTracerOffsetExtra = 150.0f;
// The physics groups a shot pushes: characters (their hit record) and ragdolls and dynamic objects (a force).
constexpr uint32_t kShotGroups = (1u << kNPC) | (1u << kOtherPlayer) | (1u << kMount) | (1u << kPlayerMount) |
                                 (1u << kRagdoll) | (1u << kDynamicObject);
constexpr uint32_t kProjectileOverrideFlag = 0x800;

// The fallback serves a missing or empty value only. Text that does not begin with a number reads
// as 0.
int32_t ConfigInt(const char* key, int32_t fallback) {
    const char* text = EntityShell().configValue ? EntityShell().configValue(key) : nullptr;
    return text && *text ? int32_t(std::strtol(text, nullptr, 10)) : fallback;
}

double Length(const double v[3]) {
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

// The actor a scene object shows, when it is a character actor (kind 1) that is no vehicle.
bool IsFleshObject(V3DOBJECT* object) {
    if (!object)
        return false;
    auto* owner = reinterpret_cast<SceneInstance*>(V3D_GetObjectUserData(object));
    // The kind must be checked before the cast below, which is valid only for actors.
    if (!owner || owner->kind != 1)
        return false;
    return !static_cast<Actor*>(owner)->IsVehicle();
}

IPhysicsCharacter* PhysicsCharacterOf(uint32_t handle) {
    return handle ? PhysicsHandleMgr<IPhysicsCharacter>::Get(handle) : nullptr;
}

}  // namespace

float& DefaultTracerSpeed() {
    return g_defaultTracerSpeed;
}

// Chooses the id that names the tracer and its sounds, and whether the tracer is seen. Speed and
// life are filled in only for an override; FireShot sets them otherwise. It also advances the
// burst counter, so it must run once per shot.
ShotTracer Actor::ChooseShotTracer(const WeaponType* type, bool projectileOverride) {
    ShotTracer t;
    GameWorld* world = TheGameWorld();
    // 2. The local player's projectile override replaces the weapon's tracer (not for grenades).
    if (projectileOverride && world) {
        t.id = world->weaponKind;
        t.speed = float(world->weaponValue);
        // The life is stored in tenths of a second: 25 becomes 2.5.
        t.life = float(world->weaponBytes[0]) / 10.0f;
        t.overrideFlags = world->weaponBytes[1];
        t.overridden = true;
    } else {
        t.id = type->tracerId;
        // A tracer set on the equipped weapon itself goes before the one of its type.
        if (equipment && (activeWeaponSlot == 27 || activeWeaponSlot == 28) && equipment[activeWeaponSlot].tracerId)
            t.id = equipment[activeWeaponSlot].tracerId;
    }
    // 3. Without a tracer the default one names the sounds and nothing is shown; otherwise every n-th shot of a
    // burst shows one, and a pause restarts the count.
    if (t.id == 0) {
        // The shot still needs an id for its sound names, though its tracer stays hidden. The
        // burst counter is not touched on this path.
        t.id = ConfigInt("TracerID", kDefaultTracerId);
        t.hidden = true;
    } else {
        int step = type->tracerStep;
        if (step == 0)
            step = ConfigInt("TracerStep", 1);
        const double now = GameTime();
        // With a step of 3, shots 0, 3 and 6 of a burst show a tracer and the others hide it.
        // After more than two seconds the count restarts, so the first shot of a new burst is
        // shown.
        if (now - lastShotTime > kTracerRestartSeconds)
            shotCounter = 0;
        else if (step >= 2 && shotCounter % step != 0)
            t.hidden = true;
        // Hidden shots count too; otherwise the counter would stay on a hidden number for the rest
        // of the burst.
        ++shotCounter;
        lastShotTime = now;
    }
    return t;
}

// Carries one shot from trigger to effects: tracer, muzzle, aim, landing point, velocity, physics
// push, report, sounds and effects. Each step uses what the earlier ones left in direction,
// distance and muzzle, so their order matters.
void Actor::FireShot(int hand, int reportValue, bool impactEffects, bool aimFromCamera) {
    // 1.
    const bool pending = shotPending != 0;
    shotPending = 0;
    // The pending mark is used up before this test, so one queued shot fires at most once. The
    // local player fires without one.
    if (!localPlayer && !pending)
        return;
    GameWorld* world = TheGameWorld();
    const WeaponType* type = ActiveWeaponType();
    const bool grenade = type->IsGrenade();
    // 2-3.
    const bool overridden = localPlayer && world && world->weaponKind != 0 && !grenade;
    ShotTracer tracer = ChooseShotTracer(type, overridden);
    if (!overridden) {
        tracer.speed = g_defaultTracerSpeed;
        tracer.life = kDefaultTracerLife;
    }
    V3DCAMERA* camera = CameraLink().view ? CameraLink().view() : nullptr;
    // 4. The muzzle: the bolt-on's muzzle node, else 150 units above the feet.
    EquipmentEntry* entry =
        equipment && (activeWeaponSlot == 27 || activeWeaponSlot == 28) ? &equipment[activeWeaponSlot] : nullptr;
    const bool nodeMuzzle = entry && entry->model && entry->instance && entry->muzzleNode;
    double muzzle[3] = {Pos.x, Pos.y, Pos.z + kMuzzleHeight};
    if (nodeMuzzle) {
        double node[3] = {0, 0, 0};
        V3D_GetInstanceNodePosition(static_cast<V3DNODE*>(entry->muzzleNode), node,
                                    static_cast<V3DINSTANCE*>(entry->instance));
        const bool fromCamera = localPlayer && camera && IsFirstPersonCamera();
        // The node position is an offset to be added to a base: the camera in first person, the
        // actor's own position otherwise.
        const double base[3] = {fromCamera ? camera->posD[0] : Pos.x, fromCamera ? camera->posD[1] : Pos.y,
                                fromCamera ? camera->posD[2] : Pos.z};
        for (int i = 0; i < 3; ++i)
            muzzle[i] = base[i] + node[i];
    }
    // 5. Aim: the direction (not unit length) from the muzzle to the aim point.
    double direction[3] = {0, 0, 0};
    double distance = 0;
    bool distanceKnown = true;
    bool hitSomething = false;
    double landing[3] = {0, 0, 0};
    float normal[3] = {0, 0, 1};
    std::string material;
    int surfaceCode = 0;
    // The direction keeps its full length, because that length is later read as the distance to
    // the aim point.
    auto aimAt = [&](const double point[3]) {
        for (int i = 0; i < 3; ++i)
            direction[i] = point[i] - muzzle[i];
    };
    const bool cameraAims = aimFromCamera || (localPlayer && ActorLink().cameraAiming && ActorLink().cameraAiming());
    // With the direction left at zero, the landing pick and the physics push are both skipped, and
    // the velocity comes out as zero.
    if (!aimFromCamera && IsMeleeWeapon(hand)) {
        // A blow: no direction, distance 0.
    } else if (localPlayer && grenade) {
        uint32_t properties = 0;
        int32_t charges = 0;
        if (ActorLink().gearWeaponItem && ActorLink().gearWeaponItem(&properties, &charges) && charges == 0 &&
            PlayerLink().setCombatMode)
            PlayerLink().setCombatMode(false);
        double reach = ActorLink().developerShiftHeld && ActorLink().developerShiftHeld() ? 2900.0 : 2450.0;
        // Maps the aim blend to a pitch in tenths of a degree: 0 is 900 (straight up), 0.5 is
        // level, 1 is -900.
        const double pitchTenths = (1.0 - double(aimBlendY)) * 1800.0 - 900.0;
        // Aiming below level shortens the throw by one unit per tenth of a degree: at -300 the
        // reach of 2450 becomes 2150.
        if (pitchTenths < 0)
            reach += std::floor(pitchTenths);
        const double radians = pitchTenths * 0.1 * M_PI / 180.0;
        double flat[3] = {camera ? camera->flatDir[0] : 0.0, camera ? camera->flatDir[1] : 0.0, 0.0};
        if (!camera) {
            const double heading = double(GetPerpendicularHeading()) * 0.1 * M_PI / 180.0;
            flat[0] = std::cos(heading), flat[1] = std::sin(heading);
        }
        const double flatLength = std::sqrt(flat[0] * flat[0] + flat[1] * flat[1]);
        // The flat direction is brought to unit length so that only the pitch and the reach set
        // the throw; a zero vector is left as it is.
        if (flatLength > 0)
            flat[0] /= flatLength, flat[1] /= flatLength;
        direction[0] = flat[0] * std::cos(radians) * reach;
        direction[1] = flat[1] * std::cos(radians) * reach;
        direction[2] = std::sin(radians) * reach;
    } else if (cameraAims && world && world->scene) {
        V3DPICKRECORD pick{};
        V3D_GetPickResult(world->scene, &pick);
        // The scene's pick result already holds the point, normal and surface under the aim, so
        // they are taken from there. The landing pick below may still replace them.
        if (pick.hitObject) {
            aimAt(pick.hitPoint);
            std::copy(pick.floats, pick.floats + 3, normal);
            auto* picked = static_cast<V3DOBJECT*>(pick.hitObject);
            material = pick.name && *pick.name ? pick.name : (IsFleshObject(picked) ? "flesh" : "");
            surfaceCode = int(pick.words[1]);
        } else if (camera) {
            float origin[3] = {0, 0, 0}, ray[3] = {0, 0, 0};
            // Nothing was picked: aim at a far point on the ray through the middle of the view.
            // The muzzle is subtracted so that the shot meets the camera's line instead of running
            // beside it.
            if (V3D_GetPickRay(origin, ray, camera, camera->width / 2, camera->height / 2)) {
                for (int i = 0; i < 3; ++i)
                    direction[i] = camera->posD[i] + origin[i] + ray[i] * kCameraRayLength - muzzle[i];
            } else {
                for (int i = 0; i < 3; ++i)
                    direction[i] = double(camera->lookDir[i]) * kCameraRayLength;
            }
        }
    } else if (shotTarget) {
        // Pos lies at the feet, so the aim is raised by 100 to strike the body.
        const double point[3] = {shotTarget->Pos.x, shotTarget->Pos.y, shotTarget->Pos.z + kTargetHeight};
        aimAt(point);
    } else if (nodeMuzzle) {
        double at[3] = {0, 0, 0};
        float axes[3][3] = {};
        V3D_GetInstanceNodeFrame(static_cast<V3DNODE*>(entry->muzzleNode), at, nullptr,
                                 static_cast<V3DINSTANCE*>(entry->instance), axes[0], axes[1], axes[2]);
        // The barrel points along the negative second axis of the node. The length of 4000 also
        // becomes the distance if the landing pick meets nothing.
        for (int i = 0; i < 3; ++i)
            direction[i] = -double(axes[1][i]) * kMuzzleAimLength;
    } else {
        const double heading = double(GetPerpendicularHeading()) * 0.1 * M_PI / 180.0;
        direction[0] = std::cos(heading), direction[1] = std::sin(heading);
        // This direction has length 1 and says nothing about how far the shot goes, so the
        // distance is reported as -1 further on.
        distanceKnown = false;
    }
    // 6. Where the shot lands.
    if (world && world->scene && Length(direction) > 0) {
        const double length = Length(direction);
        const double unit[3] = {direction[0] / length, direction[1] / length, direction[2] / length};
        double point[3] = {0, 0, 0};
        float hitNormal[3] = {0, 0, 1};
        float hitDistance = 0;
        const char* surface = nullptr;
        V3DOBJECT* object = nullptr;
        // The hit was decided when the shot was queued, so the pick only looks for the point on
        // the target, models alone, and reaches 25 beyond the aim point so as not to stop just
        // short of the surface.
        if (shotHit && shotTarget) {
            // The target's own object is made pickable for this pick.
            V3DOBJECT* targetObject = shotTarget->sceneObject;
            // The flags are restored straight after the pick, so the change is not seen outside
            // it.
            const uint32_t savedFlags = targetObject ? targetObject->flags : 0;
            if (targetObject)
                targetObject->flags &= ~uint32_t(V3D_OBJF_NO_COLLIDE);
            const double end[3] = {muzzle[0] + direction[0] + unit[0] * kPickBeyond,
                                   muzzle[1] + direction[1] + unit[1] * kPickBeyond,
                                   muzzle[2] + direction[2] + unit[2] * kPickBeyond};
            hitSomething = V3D_PickSegment(world->scene, muzzle, end, &point[0], &point[1], &point[2], &hitDistance,
                                           hitNormal, &surface, &object, V3D_PICKSEG_MODELS) != 0;
            if (targetObject)
                targetObject->flags = savedFlags;
            if (hitSomething) {
                material = surface && *surface ? surface : (IsFleshObject(object) ? "flesh" : "");
            }
        } else {
            Actor* player = PlayerLink().instance ? PlayerLink().instance() : nullptr;
            double toPlayer = 0;
            if (player) {
                const double d[3] = {player->Pos.x - Pos.x, player->Pos.y - Pos.y, player->Pos.z - Pos.z};
                toPlayer = Length(d);
            }
            // The search covers the distance to the player plus 2500, so a shot fired from afar is
            // still followed to the player's surroundings.
            const double reach = toPlayer + 2500.0;
            // Starts 25 in front of the muzzle, which leaves out whatever lies closer than that.
            const double start[3] = {muzzle[0] + unit[0] * kPickBeyond, muzzle[1] + unit[1] * kPickBeyond,
                                     muzzle[2] + unit[2] * kPickBeyond};
            const double end[3] = {start[0] + unit[0] * reach, start[1] + unit[1] * reach, start[2] + unit[2] * reach};
            hitSomething = V3D_PickSegment(world->scene, start, end, &point[0], &point[1], &point[2], &hitDistance,
                                           hitNormal, &surface, &object, 15) != 0;
            if (hitSomething) {
                // The shot is aimed again at the point it struck, so direction and distance now
                // describe the real path.
                aimAt(point);
                // Without a surface name, the material found by the camera pick stays.
                if (surface)
                    material = surface;
            }
        }
        if (hitSomething) {
            std::copy(point, point + 3, landing);
            std::copy(hitNormal, hitNormal + 3, normal);
        }
    }
    if (distanceKnown)
        distance = Length(direction);
    else
        distance = -1;
    // 7. Velocity, heading and pitch.
    float speed = tracer.speed;
    // Between 450 and 900 units a grenade is thrown more slowly: the factor is 1 at 450, 0.8 at
    // 600 and 0.4 at 900. Outside that range the speed is unchanged.
    if (localPlayer && grenade && distance >= 450 && distance <= 900)
        speed *= float(1.0 - (distance - 450.0) / 750.0);
    double unit[3] = {0, 0, 0};
    // A blow has no direction; the unit vector then stays zero instead of being divided by zero.
    if (const double length = Length(direction); length > 0)
        for (int i = 0; i < 3; ++i)
            unit[i] = direction[i] / length;
    double velocity[3] = {unit[0] * speed, unit[1] * speed, unit[2] * speed};
    float heading = float(std::atan2(unit[1], unit[0]) * 1800.0 / M_PI);
    heading = std::fmod(heading, 3600.0f);
    // atan2 gives -1800 to 1800 and headings run from 0 to 3600: a shot along -y comes out as -900
    // and becomes 2700.
    if (heading < 0)
        heading += 3600.0f;
    // Upward is negative: a z part of 0.5 gives -300. The clamp keeps rounding just past 1 from
    // turning asin into a NaN.
    const float pitch = float(-std::asin(std::clamp(unit[2], -1.0, 1.0)) * 1800.0 / M_PI);
    // 8. The shot pushes what it meets in the physics scene.
    if (IPhysicsCharacter* character = PhysicsCharacterOf(physicsCharacter);
        character && world && world->physicsScene && Length(unit) > 0) {
        const float along[3] = {float(unit[0]), float(unit[1]), float(unit[2])};
        const float strength = character->GetBulletForce();
        PhysicsRayHit ray;
        // Characters are in the ray's groups too, but the impulse below goes only to ragdolls and
        // dynamic objects. The reach is converted from game units to physics units.
        if (world->physicsScene->Raycast(muzzle, along, strength, &ray, kShotGroups,
                                         float(kPhysicsReach * kGameToPhysics)) &&
            (ray.group == kRagdoll || ray.group == kDynamicObject) && ray.actor && ray.actor->IsDynamic()) {
            const float force[3] = {along[0] * strength, along[1] * strength, along[2] * strength};
            ray.actor->AddImpulseAtPosition(force, ray.position);
        }
    }
    // 9. The local player's (or a camera-aimed) shot goes to the server.
    if ((localPlayer || aimFromCamera) && hand != 255 && ActorLink().reportFire) {
        const float along[3] = {float(unit[0]), float(unit[1]), float(unit[2])};
        ActorLink().reportFire(hand, reportValue, muzzle, along, surfaceCode, aimFromCamera);
    }
    // 10. Sounds.
    char tracerSound[32];
    std::snprintf(tracerSound, sizeof tracerSound, "tracer_%d", tracer.id);
    const std::string impactSound = ImpactSoundName(tracer.id, material.c_str(), hitSomething);
    // 11. Effects.
    if (overridden && (tracer.overrideFlags & 1)) {
        // The sequence's upper 24 bits go with the projectile, to come back with its impact report.
        const uint32_t sequence = ActorLink().advanceShotSequence ? ActorLink().advanceShotSequence() : 0;
        SpawnRequest request;
        // The lowest eight bits are dropped: 0x12345678 is passed on as 0x123456.
        request.reportValue = int32_t(sequence >> 8);
        request.modelId = tracer.id;
        request.options = tracer.overrideFlags | kProjectileOverrideFlag;
        request.position = muzzle;
        request.velocity = velocity;
        request.heading = heading;
        request.pitch = pitch;
        request.approachSound = tracerSound;
        request.endSound = impactSound.c_str();
        request.decal = impactEffects;
        request.lifetime = tracer.life;
        if (world)
            world->SpawnProjectileModel(request);
        if (ActorLink().projectileFired) {
            const float along[3] = {float(unit[0]), float(unit[1]), float(unit[2])};
            ActorLink().projectileFired(muzzle, along);
        }
    } else if (!grenade && world) {
        ObjectModel* model = world->GetObjectModel(tracer.id);
        // The tracer starts its own length plus 150 in front of the muzzle: a model 40 long gives
        // 190. An id without a model gives 0.
        const float offset = model ? std::fabs(model->box[3] - model->box[0]) + kTracerOffsetExtra : 0.0f;
        if ((distanceKnown && distance < offset) || speed <= 0) {
            // Too close for a tracer to fly: the impact happens at once.
            if (SoundProgram* sound = SoundMgr::FindSoundDef(impactSound.c_str())) {
                const float at[3] = {float(muzzle[0]), float(muzzle[1]), float(muzzle[2])};
                SoundMgr::PlaySound(sound, at, 1.0f, 255, 0, nullptr);
            }
            if (hitSomething) {
                world->AddExplosionEffect(world->PickExplosionSize(model), material.c_str(), landing, normal, nullptr);
                if (impactEffects)
                    world->AddDecal(material.c_str(), landing, normal);
            }
        } else {
            // Moves the muzzle itself, and the distance shrinks by the same amount, so the
            // tracer's start and the way left to fly agree.
            for (int i = 0; i < 3; ++i)
                muzzle[i] += unit[i] * offset;
            distance -= offset;
            float life = tracer.life;
            // The tracer lives just long enough to arrive: 3000 units at 15000 a second take 0.2
            // s. An unknown distance is negative by now and keeps the default life, as does one
            // above 25000.
            if (distance >= 0 && distance <= kMaxTracerDistance && speed > 0)
                life = float(distance / speed);
            if (world->listsMade) {
                SpawnRequest request;
                request.modelId = tracer.id;
                request.position = muzzle;
                request.velocity = velocity;
                request.heading = heading;
                request.pitch = pitch;
                request.lifetime = life;
                request.approachSound = tracerSound;
                request.endSound = impactSound.c_str();
                request.material = material.c_str();
                request.endPosition = hitSomething ? landing : nullptr;
                request.endDirection = hitSomething ? normal : nullptr;
                request.decal = impactEffects && hitSomething;
                // A hidden tracer is still spawned, because the request also carries the sounds
                // and the impact.
                request.hideTracer = tracer.hidden;
                world->SpawnEffectModel(request);
            }
        }
    }
    // 12.
    ClearShotTarget();
}

// Builds the name by which the impact sound is looked up, first for the tracer with the material,
// then for the tracer alone.
std::string Actor::ImpactSoundName(int32_t tracerId, const char* material, bool hit) {
    char name[96];
    if (material && *material) {
        // The material is cut to 63 characters, so even the longest id fits the buffer.
        std::snprintf(name, sizeof name, "impact_%d_%.63s", tracerId, material);
        // After a hit the special name is used only if such a sound exists, else the general one
        // below. Without a hit it is returned unchecked.
        if (SoundMgr::FindSoundDef(name) || !hit)
            return name;
    }
    std::snprintf(name, sizeof name, "impact_%d", tracerId);
    return name;
}
