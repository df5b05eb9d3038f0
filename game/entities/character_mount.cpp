// Character: riding mounts and driving vehicles. The rider-mount link, getting on and off, getting in and out (the
// movement handed to the mount's physics character and back, engine and tyre sounds, exhaust), the watch on the
// mount's scene object, and the rider following its mount's ground conformance and stance changes.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <unordered_map>

#include "core/list.h"
#include "core/log.h"
#include "game/entities/animation_controller.h"
#include "game/entities/character.h"
#include "game/entities/entity_links.h"
#include "models/anim/v3d_anim_tree.h"
#include "models/v3d_model.h"
#include "physics/engine/handles.h"
#include "physics/engine/physics_objects.h"
#include "scene/effects/v3d_effects.h"
#include "scene/v3d_object.h"
#include "sound/sound_mgr.h"
#include "sound/sound_program.h"

namespace {

// The effect is still one of the object's (the scene frees an object's effects with it).
bool ObjectHasEffect(const V3DOBJECT* object, const void* effect) {
    if (!object || !effect || !object->effects)
        return false;
    for (const V3DLISTNODE* n = object->effects->head; n; n = n->next)
        if (n->data == effect)
            return true;
    return false;
}

bool RideOrDrive(int stance) {
    return stance == STANCE_RIDINGHORSE || stance == STANCE_DRIVING;
}

// The watches' user words name their character through this table, never by address: a watch that outlives its
// character (its record lives in the scene's pool) then finds nobody. Ids are never reused.
std::unordered_map<uint64_t, Character*>& Watches() {
    // Never destroyed: the player singleton lets its watch go at exit, after the statics made before it.
    static auto* watches = new std::unordered_map<uint64_t, Character*>;
    return *watches;
}
uint64_t g_nextWatchId = 1;

uint64_t WatchIdOf(const Character* c) {
    for (const auto& [id, who] : Watches())
        if (who == c)
            return id;
    return 0;
}

uint32_t PlayMountSoundDefault(const char* name, Actor* mount, bool attached) {
    SoundProgram* program = SoundMgr::FindSoundDef(name);
    if (!program || !mount)
        return 0;
    if (attached && mount->sceneObject)
        return SoundMgr::PlaySound3D(mount->sceneObject, nullptr, program, nullptr, 1.0f, 255, 0, mount);
    const float at[3] = {float(mount->Pos.x), float(mount->Pos.y), float(mount->Pos.z)};
    return SoundMgr::PlaySound(program, at, 1.0f, 255, 0, nullptr);
}

bool MountSoundPlayingDefault(uint32_t instance) {
    return SoundMgr::IsInstanceRunning(instance);
}

float SoundRange(const char* name) {
    const SoundProgram* program = SoundMgr::FindSoundDef(name);
    return program ? program->range : 0.0f;
}

IPhysicsCharacter* PhysicsCharacterOf(uint32_t handle) {
    return handle && PhysicsHandleMgr<IPhysicsCharacter>::IsValid(handle)
               ? PhysicsHandleMgr<IPhysicsCharacter>::Get(handle)
               : nullptr;
}

// The movement goes back to the own physics character, which is first put where the movement character is.
void RestoreOwnMovement(Actor* a) {
    IPhysicsCharacter* own = PhysicsCharacterOf(a->physicsCharacter);
    IPhysicsCharacter* moving =
        a->movementCharacter != a->physicsCharacter ? PhysicsCharacterOf(a->movementCharacter) : nullptr;
    if (own && moving) {
        double at[3];
        moving->GetPosition(at);
        own->SetPosition(at, true, false);
    }
    a->movementCharacter = a->physicsCharacter;
}

void MountWatcherCallback(V3DMOVECALLBACK* record, intptr_t userWord) {
    // Called after every move of the watched object too: nothing while it is alive.
    if (record->attached)
        return;
    const auto found = Watches().find(uint64_t(userWord));
    if (found == Watches().end()) {
        V3D_RemoveObjectCallback(record);
        return;
    }
    Character* rider = found->second;
    LogPrintf(1, "MountWatcherCallback dead actor = %s\n", rider->name ? rider->name : "");
    rider->OnMountGone(rider->mount);
}

}  // namespace

uint32_t (*Character::playMountSound)(const char* name, Actor* mount, bool attached) = PlayMountSoundDefault;
bool (*Character::mountSoundPlaying)(uint32_t instance) = MountSoundPlayingDefault;

void Character::SetMount(Actor* newMount) {
    if (mount && mount->rider == this)
        mount->rider = nullptr;
    mount = newMount;
    if (mount)
        mount->rider = this;
}

void Character::RideMount(Actor* newMount) {
    if (newMount) {
        WatchMount(newMount);
        newMount->SetUserFlag(0);
        engineStartPending = 1;
    } else {
        if (mount) {
            char soundName[40];
            std::snprintf(soundName, sizeof soundName, "%.16s_stop", mount->animationSetName);
            playMountSound(soundName, mount, false);
            if (mount->vehicleSound)
                SetExhaustActive(mount, mount->vehicleSound, false);
        }
        if (PhysicsCharacterOf(physicsCharacter) && PhysicsCharacterOf(movementCharacter))
            RestoreOwnMovement(this);
    }
    if (primaryClip)
        V3D_ClearRootMotion(primaryClip);
}

void Character::EnterVehicle(Actor* vehicle) {
    if (vehicle) {
        vehicle->SetUserFlag(0);
        vehicle->SetAnimationState(0);
        WatchMount(vehicle);
        // A mount without a physics character of its own leaves the movement on the rider's.
        if (vehicle->physicsCharacter)
            movementCharacter = vehicle->physicsCharacter;
        if (vehicle->actorClass == 2) {
            vehicle->EnsureSoundRecord();
            VehicleSoundRecord* record = vehicle->vehicleSound;
            if (vehicle->model && vehicle->sceneObject) {
                CreateExhaustEffects(vehicle, record);
                SetExhaustActive(vehicle, record, true);
            }
            if (engineStartPending) {
                char soundName[40];
                std::snprintf(soundName, sizeof soundName, "%.16s_start", vehicle->animationSetName);
                playMountSound(soundName, vehicle, false);
                engineStartPending = 0;
            }
            // Boarding again while the loop still runs keeps the one loop.
            if (!(record->engineSound && mountSoundPlaying(record->engineSound)))
                record->engineSound = playMountSound(vehicle->animationSetName, vehicle, true);
            const float range = SoundRange(vehicle->animationSetName);
            record->rangeSq = range * range;
            if (localPlayer)
                playMountSound("car_tires", vehicle, true);
            if (vehicle->suspension)
                vehicle->ResetSuspension(true);
        }
        SetMount(vehicle);
        // The local player's boarding is the player's own (it also hands over the camera and its physics).
        if (!localPlayer)
            vehicle->OnRiderBoarding(this, true);
        return;
    }
    Actor* old = mount;
    movementCharacter = physicsCharacter;
    if (old) {
        if (!localPlayer)
            old->OnRiderBoarding(this, false);
        if (old->actorClass == 2) {
            old->SetUserFlag(1);
            // The engine loop ends with the driver (it would run on with nobody in the vehicle).
            if (old->vehicleSound && old->vehicleSound->engineSound) {
                SoundMgr::StopInstance(old->vehicleSound->engineSound);
                old->vehicleSound->engineSound = 0;
            }
        }
        old->SetStateFlags(old->stateFlags & ~uint32_t(kStateTeleport), false, false);
        old->SetAnimationState(0);
    }
    SetMount(nullptr);
    // Levelled once the vehicle no longer holds the orientation.
    SetOrientation(heading, 0.0f, 0.0f);
}

void Character::WatchMount(Actor* newMount) {
    if (!newMount || !newMount->sceneObject)
        return;
    if (mountWatcher && watchedObject == newMount->sceneObject)
        return;
    // The old watch is only touched while its object is known to be alive: it is the current mount's.
    if (mountWatcher && mount && mount->sceneObject == watchedObject)
        V3D_RemoveObjectCallback(static_cast<V3DMOVECALLBACK*>(mountWatcher));
    mountWatcher = nullptr;
    watchedObject = nullptr;
    uint64_t id = WatchIdOf(this);
    if (id == 0) {
        id = g_nextWatchId++;
        Watches()[id] = this;
    }
    mountWatcher = V3D_AddObjectCallback(newMount->sceneObject, nullptr, intptr_t(id), MountWatcherCallback);
    if (mountWatcher) {
        watchedObject = newMount->sceneObject;
        LogPrintf(1, "Created mount watcher to actor %s slot %d\n", name ? name : "", int(newMount->slot));
    }
}

void Character::OnMountGone(Actor* gone) {
    // The watch: its record is valid while the mount's object is (being deleted, or still alive).
    if (mountWatcher && gone && gone->sceneObject && gone->sceneObject == watchedObject)
        V3D_RemoveObjectCallback(static_cast<V3DMOVECALLBACK*>(mountWatcher));
    mountWatcher = nullptr;
    watchedObject = nullptr;
    if (mount == gone || !gone)
        SetMount(nullptr);
    const bool frozenState = EntityShell().gameState && EntityShell().gameState() == 9;
    if (!frozenState && stance != STANCE_UPRIGHT && RideOrDrive(stance))
        SetStance(STANCE_UPRIGHT, true, nullptr);
    SetRidingCollisions(false, true);
    if (!PhysicsCharacterOf(physicsCharacter) && PlayerLink().restoreRiderPhysics)
        PlayerLink().restoreRiderPhysics(this);
    RestoreOwnMovement(this);
}

bool Character::IsBehind(const Actor* other) const {
    if (!other)
        return false;
    float h = std::fmod(other->GetHeading() - 1800.0f, 3600.0f);
    if (h < 0)
        h += 3600.0f;
    const double a = double(h) * std::numbers::pi / 1800.0;
    return (Pos.x - other->Pos.x) * std::cos(a) + (Pos.y - other->Pos.y) * std::sin(a) > 0;
}

void Character::ConformToGround(float dt, float turn, bool mountGroup, bool force) {
    if (stance != STANCE_RIDINGHORSE || !mount || !mount->sceneObject) {
        Actor::ConformToGround(dt, turn, mountGroup, force);
        return;
    }
    if (mount->GetDefinition())
        mount->ConformToGround(dt, turn, localPlayer, force);
    float a = 0, b = 0, c = 0;
    V3D_GetObjectRotation(&a, &b, &c, mount->sceneObject);
    if (!std::isfinite(a))
        a = 0;
    if (!std::isfinite(b))
        b = 0;
    if (!std::isfinite(c))
        c = 0;
    V3D_SetObjectRotation(sceneObject, a, b, c);
}

void Character::OnStanceChanged(int from, int to) {
    Actor::OnStanceChanged(from, to);
    if (mount && mount->IsVehicle() && from == STANCE_DRIVING && to != STANCE_DRIVING &&
        PlayerLink().restoreRiderPhysics)
        PlayerLink().restoreRiderPhysics(this);
    // The own physics character stays out of collisions while the rider sits on a creature, and only then.
    if ((to == STANCE_RIDINGHORSE) != (from == STANCE_RIDINGHORSE))
        if (IPhysicsCharacter* own = PhysicsCharacterOf(physicsCharacter))
            own->EnableActorCollision(to != STANCE_RIDINGHORSE);
    if (!localPlayer && (from == STANCE_PRONE) != (to == STANCE_PRONE)) {
        const float saved[2] = {aimPoint[0], aimPoint[1]};
        SetWeaponPose(false, 0.5f, 0.5f);
        aimPoint[0] = saved[0];
        aimPoint[1] = saved[1];
        savedAimFlag = weaponReady ? 1 : 0;
    }
}

void Character::OnAnimationEnd() {
    const int first = int(transitionStances[0]), second = int(transitionStances[1]);
    if (RideOrDrive(first))
        EnterVehicle(nullptr);
    else if (mount && RideOrDrive(second))
        EnterVehicle(mount);
    transitionPending = 0;
    if (!localPlayer && (stance == STANCE_PRONE || first == STANCE_PRONE) && savedAimFlag) {
        SetWeaponPose(true, aimPoint[0], aimPoint[1]);
        savedAimFlag = 0;
    }
}

void Character::Mount(Actor* newMount) {
    if (newMount) {
        RideMount(newMount);
        SetMount(newMount);
        return;
    }
    Actor* old = mount;
    if (!old)
        return;
    RideMount(nullptr);
    if (RideOrDrive(stance)) {
        SetStance(STANCE_UPRIGHT, true, old);
        // Without a getting-off animation nothing would end the transition: it ends now.
        if (transitionPending && !(animationFlags & kAnimPlayOnce))
            OnAnimationEnd();
    }
}

void Character::OnMountChanged(Actor* newMount) {
    if (newMount) {
        EnterVehicle(newMount);
        return;
    }
    if (mount) {
        RideMount(nullptr);
        EnterVehicle(nullptr);
    }
}

void Character::UpdateVehicleSounds(float dt) {
    Actor* vehicle = mount;
    if (!RideOrDrive(stance) || !vehicle || vehicle->actorClass != 2 || !vehicle->vehicleSound ||
        (animationFlags & kAnimPlayOnce))
        return;
    VehicleSoundRecord* record = vehicle->vehicleSound;
    double listener[3] = {0, 0, 0};
    SoundMgr::GetListener(listener, nullptr, nullptr, nullptr, nullptr);
    const double dx = vehicle->Pos.x - listener[0], dy = vehicle->Pos.y - listener[1],
                 dz = vehicle->Pos.z - listener[2];
    if (!(dx * dx + dy * dy + dz * dz < double(record->rangeSq)))
        return;
    vehicle->UpdateSteering(dt);
    if (!(record->engineSound && mountSoundPlaying(record->engineSound))) {
        record->engineSound = playMountSound(vehicle->animationSetName, vehicle, true);
        if (PlayerLink().activeVehicle && PlayerLink().activeVehicle() == vehicle)
            playMountSound("car_tires", vehicle, true);
    }
}

void Character::CreateExhaustEffects(Actor* vehicle, VehicleSoundRecord* record) {
    if (!record || record->effectsCreated || !vehicle->model || !vehicle->model->model)
        return;
    record->exhaust[0] = vehicle->AddParticleEffect("exhaust01", V3D_FindNode("exhaust00", vehicle->model->model));
    record->exhaust[1] = vehicle->AddParticleEffect("exhaust01", V3D_FindNode("exhaust01", vehicle->model->model));
    record->effectsCreated = true;
}

void Character::SetExhaustActive(Actor* vehicle, VehicleSoundRecord* record, bool on) {
    if (!record)
        return;
    if (on && !record->effectsCreated)
        CreateExhaustEffects(vehicle, record);
    for (V3DEFFECT*& effect : record->exhaust) {
        // The scene frees an object's effects with it: a kept pointer is used only while the object still has it.
        if (!ObjectHasEffect(vehicle->sceneObject, effect)) {
            effect = nullptr;
            continue;
        }
        V3D_SetParticleEffectActive(effect, on ? 1 : 0);
    }
}

// The watch goes with its character; the record is removed only while the mount (and so its scene) is alive.
void ReleaseMountWatch(Character* c) {
    if (c->mountWatcher && c->mount && c->mount->sceneObject && c->mount->sceneObject == c->watchedObject)
        V3D_RemoveObjectCallback(static_cast<V3DMOVECALLBACK*>(c->mountWatcher));
    c->mountWatcher = nullptr;
    c->watchedObject = nullptr;
    if (const uint64_t id = WatchIdOf(c))
        Watches().erase(id);
    c->SetMount(nullptr);
}
