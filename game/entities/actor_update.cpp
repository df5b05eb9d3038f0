// The actor's per-frame work: the update the world runs for every placed actor, the animation step with its root
// motion, the collisions of mounts and vehicles, and the hand-over to the removal queue.
#include <cmath>

#include "game/entities/actor.h"
#include "game/entities/actor_links.h"
#include "game/entities/entity_links.h"
#include "game/entities/game_world.h"
#include "models/anim/v3d_anim.h"
#include "models/anim/v3d_anim_tree.h"
#include "models/anim/v3d_skeleton.h"
#include "physics/engine/handles.h"
#include "physics/engine/physics_objects.h"
#include "scene/v3d_object.h"
#include "scene/v3d_scene.h"

namespace {

// Actors nearer than this (squared) join the scene's per-frame list of nearby actors.
constexpr float kNearbyActorDistanceSq = 6250000.0f;
// The groups a mount's or vehicle's controller moves against: terrain, objects, level, trees, doors and others.
constexpr uint32_t kMountMoveGroups = 0xC8202F0u;
// UIDs at and above this high word are companions.
constexpr uint32_t kCompanionHigh = 0xB0000000u;

// Sets a weight node by mode: 0 value and target, 1 a ramp to v over the node's blend time, 2 the value alone.
void SetWeightByMode(V3DTIMERNODE* node, int mode, float v) {
    if (!node)
        return;
    switch (mode) {
    case 0:
        node->value = node->target = v;
        break;
    case 1:
        node->target = v;
        node->rate = (v - node->value) * node->invDuration;
        break;
    default:
        node->value = v;
        break;
    }
}

}  // namespace

bool Actor::Update(float dt, int holdFlags) {
    // A vehicle runs its own update (VehicleActor::Update), which comes here only for a placed model without a body.
    if (!sceneObject || slot < 0 || (stateFlags & kStateTeleport))
        return false;
    UpdateFacialAnimation();
    GameWorld* world = TheGameWorld();
    if (!localPlayer) {
        conformedHeading = GetHeading();
        conformedPitch = GetPitch();
        if (jumpController) {
            if (mountId > 0 && world) {
                Actor* carrier = world->FindCharacterBySlot(mountId);
                if (carrier && carrier->sceneObject && (carrier->stateFlags & kStateTeleport)) {
                    if (IsRidingStance())
                        EnterVehicle(carrier);
                    else {
                        SetMount(carrier);
                        WatchMount(carrier);
                    }
                    mountId = -1;
                }
            }
            if (PlayerLink().syncMovement)
                PlayerLink().syncMovement(this, jumpController, holdFlags, IsAlive(), GameTime());
        }
        if (orientMode > 0 || stance == 2 || stance == 4 || (!IsAlive() && !ragdollInstance)) {
            ConformToGround(dt, 0, false, false);
            if ((animationFlags & kAnimPlayOnce) || lastGroundHeight > kNoGroundHeight)
                SnapToGround();
        }
        if ((animationFlags & (kAnimIdle | kAnimCombatIdle | kAnimScripted | kAnimDead)) &&
            !(animationFlags & kAnimPlayOnce)) {
            int state = 0;
            if (!IsAlive())
                state = animationState == 254 ? 254 : 255;
            bool alternative = false;
            const bool played = PlayStateAnimation(state, -1, &alternative);
            UpdateUpperBodyAnimation(played ? 1 : 0, alternative);
        }
        previousAnimationFlags = animationFlags;
        if (IsMounted())
            GetMount()->previousAnimationFlags = GetMount()->animationFlags;
        // The active owned vehicle's position goes to the owned list (the garage rules measure from it).
        const ActorLinks& links = ActorLink();
        if (uid.high >= kCompanionHigh && links.companionMoved && links.isActiveVehicle && links.isActiveVehicle(this))
            links.companionMoved(this);
    }
    if (shotPending)
        FireShot(255, 0xffff, false, false);
    if (viewDistanceSq < kNearbyActorDistanceSq && world && world->scene) {
        const double position[3] = {Pos.x, Pos.y, Pos.z};
        const double radians = double(GetPerpendicularHeading()) * 0.1 * M_PI / 180.0;
        const float facing[3] = {float(std::cos(radians)), float(std::sin(radians)), 0.0f};
        V3D_AddSceneViewPoint(world->scene, position, facing);
    }
    if ((PlayerLink().noThreat && PlayerLink().noThreat()) || !IsAlive() || !(flags & kActorHostile) ||
        !(viewDistanceSq > 0))
        return false;
    const float reach = (CameraLink().followDistance ? CameraLink().followDistance() : 0.0f) + 500.0f;
    return viewDistanceSq <= reach * reach;
}

void Actor::UpdateAnimation(float dt, bool evaluate, bool secondMask) {
    UpdateChatBalloons(dt);
    if (animationFlags & kAnimDestroyed) {
        // The ragdoll moves the scene object; the actor follows it.
        if (IPhysicsRagdollInstance* ragdoll = PhysicsHandleMgr<IPhysicsRagdollInstance>::Get(ragdollInstance))
            ragdoll->Update(dt, false);
        double p[3] = {0, 0, 0};
        if (sceneObject)
            V3D_GetObjectPosition(p, sceneObject);
        Pos = {p[0], p[1], p[2]};
        return;
    }
    SetWeightByMode(primaryWeight, 0, primaryFrame);
    if (drawPassFlag)
        UpdateSecondaryAnimation(dt);
    UpdateOverlayAnimation(dt);
    if (animationTree && animationTree->top) {
        V3D_UpdateAnimTree(animationTree, secondMask ? 1 : 0, dt);
        if (evaluate && model && model->model)
            V3D_ApplyAnimTree(animationTree, model->model);
    }
    UpdateModelAnimation(dt);
}

void Actor::ExtractRootMotion() {
    if (primaryClip)
        V3D_TakeRootMotion(primaryClip, GetPrimaryMotionEndTime(), velocity);
}

void Actor::ApplyAnimationOffset() {
    if (!(animationFlags & kAnimPlayOnce) || !primaryClip || !primaryClip->clip || !primaryClip->clip->anim)
        return;
    const float scaleToRate = float(primaryClip->clip->anim->frameRate) / 30.0f;
    const double radians = double(GetHeading()) * 0.1 * M_PI / 180.0;
    const double c = std::cos(radians), s = std::sin(radians);
    const double x = velocity[0] * scaleToRate, y = velocity[1] * scaleToRate, z = velocity[2] * scaleToRate;
    MoveTo(Pos.x + x * c - y * s, Pos.y + x * s + y * c, Pos.z + z, false);
}

void Actor::EnableCharacterCollision() {
    if (actorClass == 0)
        return;
    if (IPhysicsCharacter* c = PhysicsHandleMgr<IPhysicsCharacter>::Get(physicsCharacter)) {
        uint32_t groups = c->GetMoveGroups() | kMountMoveGroups;
        // A vehicle's box tests its turns for overlaps with its move groups: among them its own group would meet
        // the box itself, and it could never turn.
        if (actorClass == 2)
            groups &= ~(1u << (c->GetCollisionGroup() & 31));
        c->SetMoveGroups(groups);
    }
}

void Actor::QueueForRemoval() {
    if (kind == kEntityCharacter || kind == kEntityVehicle)
        return;
    if (IsModelOnly()) {
        if (ResourceLink().queueModelForRemoval && model)
            ResourceLink().queueModelForRemoval(model);
    } else if (ResourceLink().queueForRemoval) {
        ResourceLink().queueForRemoval(this);
    }
}
