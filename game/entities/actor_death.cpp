// An actor's death: what it leaves (weapon pose, mount, climb, jump, physics character), the local player's camera and
// prompt, and the ragdoll that takes over its body or the death animation that holds.
#include <string>

#include "game/entities/actor.h"
#include "game/entities/actor_links.h"
#include "game/entities/entity_links.h"
#include "game/entities/game_world.h"
#include "game/entities/world_local.h"
#include "physics/engine/collision_groups.h"
#include "physics/engine/handles.h"
#include "physics/engine/physics_engine.h"
#include "physics/engine/physics_events.h"
#include "physics/engine/physics_objects.h"
#include "physics/engine/physics_scene.h"
#include "scene/v3d_object.h"
#include "sound/sound_program.h"

namespace {

// The actors' sink for their ragdoll instances: a refused one is destroyed, a removed or discarded one forgotten.
class RagdollInstanceHandleSink final : public IPhysicsHandleNotify<IPhysicsRagdollInstance> {
public:
    // The handle is changed in place through the pointer, so whoever owns it sees 0 once the
    // instance is gone. Any other status leaves it as it is.
    void Notify(uint32_t* handle, uint32_t status) override {
        if (status == kEventRefused) {
            // Destroy needs the handle's value, so it comes before the zeroing.
            PhysicsHandleMgr<IPhysicsRagdollInstance>::Destroy(*handle);
            *handle = 0;
        } else if (status == kEventDiscarded) {
            *handle = 0;
        }
    }
};
// One sink can serve every actor because it has no state of its own and works only on the handle
// it is passed.
RagdollInstanceHandleSink g_ragdollSink;

constexpr int kCameraFirstPerson = 0, kCameraOverShoulder = 1, kCameraFollow = 2;

}  // namespace

// Picks the group by what lies under the point: kRagdoll only when the ray meets terrain,
// kRagdollInLevel indoors, over no terrain, or without a world or scene.
int Actor::GetRagdollCollisionGroup(const double point[3]) {
    if (IsIndoors())
        return kRagdollInLevel;
    GameWorld* world = TheGameWorld();
    IPhysicsScene* scene = world ? world->physicsScene : nullptr;
    const float down[3] = {0, 0, -1};
    PhysicsRayHit hit;
    // 100,000 game units down (the query's lengths are metres).
    if (scene && scene->Raycast(point, down, 0.0f, &hit, 1u << kTerrain, 100000.0f * 0.01f))
        return kRagdoll;
    return kRagdollInLevel;
}

// Decides between ragdoll and death animation in Die, which must have looked up ragdollDefinition
// before asking.
bool Actor::CanUseRagdoll() {
    IPhysicsEngine* engine = RunningEngine();
    GameWorld* world = TheGameWorld();
    const bool definition = engine && PhysicsHandleMgr<IPhysicsRagdoll>::IsValid(ragdollDefinition);
    // The local player skips the scene, limit and terrain checks below, so a true result does not
    // promise a world or a sceneObject; it does promise a running engine.
    if (localPlayer && definition)
        return true;
    if (!definition || !world || !world->physicsScene || !sceneObject)
        return false;
    // Without hardware, five running instances make the next actor fall back to the death
    // animation; with it, twenty do.
    const int limit = engine->HasHardware() ? 20 : 5;
    if (engine->GetRagdollInstanceCount() >= limit)
        return false;
    const double position[3] = {Pos.x, Pos.y, Pos.z};
    return IsIndoors() || engine->AnyTerrainMgr(position);
}

void Actor::Die() {
    SetWeaponPose(false, 0, 0.5f);
    ResetEffects();
    if (GetMount() && IsRidingStance()) {
        stance = 0;
        RideMount(nullptr);
        EnterVehicle(nullptr);
    } else if (stance == 11) {
        // Off the climb, upright.
        stance = 0;
        SetOrientation(GetHeading(), 0.0f, 0.0f);
    }
    if (IsJumping())
        Land();
    if (localPlayer) {
        if (PlayerLink().setCombatMode)
            PlayerLink().setCombatMode(false);
        if (PlayerHookB())
            PlayerHookF();
        lastReactionTime = 0;
        PlayStateAnimation(0, -1, nullptr);
        if (WorldUiLink().updateScopeOverlay)
            WorldUiLink().updateScopeOverlay(false);
        // With no mode callback the camera counts as over the shoulder, so the reset below still
        // runs. Modes other than these three are left alone.
        const int mode = CameraLink().mode ? CameraLink().mode() : kCameraOverShoulder;
        if (mode == kCameraFirstPerson || mode == kCameraOverShoulder || mode == kCameraFollow) {
            if (CameraLink().setMode)
                CameraLink().setMode(kCameraOverShoulder);
            if (CameraLink().setFollowDistance)
                CameraLink().setFollowDistance(500.0f);
            if (CameraLink().setPitch)
                CameraLink().setPitch(-150.0f);
        }
    }
    holdLastFrame = 0;
    emoteFlag = 0;
    IPhysicsEngine* engine = RunningEngine();
    if (!localPlayer && engine && PhysicsHandleMgr<IPhysicsCharacter>::IsValid(physicsCharacter)) {
        engine->RemoveCharacter(physicsCharacter);
        movementCharacter = 0;
    }
    const std::string ragdollFile = skeletonName + "_ragdoll.xml";
    // A skeleton named "wolf" would look for "wolf_ragdoll.xml". A definition already found is
    // kept, and one not found is looked up again at the next death.
    if (engine && !ragdollDefinition && !skeletonName.empty())
        ragdollDefinition = engine->FindRagdoll(ragdollFile.c_str());
    GameWorld* world = TheGameWorld();
    if (CanUseRagdoll()) {
        if (SoundProgram* sound = SoundMgr::FindSoundDef((skeletonName + "_die").c_str()))
            SoundMgr::PlaySound3D(sceneObject, nullptr, sound, nullptr, 1.0f, 255, 0, this);
        // The ray starts 100 units above the actor, so ground level with its feet still lies below
        // the start: at Pos.z 250 it starts from 350.
        const double point[3] = {Pos.x, Pos.y, Pos.z + 100.0};
        const int group = GetRagdollCollisionGroup(point);
        engine->AddRagdollInstance(&ragdollInstance, group, ragdollDefinition, world ? world->physicsScene : nullptr,
                                   sceneObject, sceneObject ? sceneObject->rotation.m : nullptr,
                                   sceneObject ? sceneObject->position : nullptr, &g_ragdollSink);
        IPhysicsRagdollInstance* ragdoll = PhysicsHandleMgr<IPhysicsRagdollInstance>::Get(ragdollInstance);
        // The body falls away from the last hit the character took.
        if (IPhysicsCharacter* character = PhysicsHandleMgr<IPhysicsCharacter>::Get(physicsCharacter);
            ragdoll && character)
            ragdoll->rayHit = character->rayHit;
        // Assigned, not added, so earlier flags are dropped. Without kAnimPlayOnce,
        // UpdateParticles may put flies on this corpse.
        animationFlags = kAnimDestroyed;
    } else {
        PlayStateAnimation(255, -1, nullptr);
        // kAnimPlayOnce keeps DrawCallback advancing the frame even when the user flag is set, and
        // kAnimDead makes it apply the animation offset on updates that reach its end.
        animationFlags = kAnimDead | kAnimPlayOnce;
    }
    if (!localPlayer) {
        // Cleared only now because the ragdoll branch above still looks the character up by this
        // handle. The local player keeps its own.
        physicsCharacter = 0;
    } else {
        UpdateUpperBodyAnimation(0, false);
        if (WorldUiLink().requestRegen)
            WorldUiLink().requestRegen(true);
    }
}
