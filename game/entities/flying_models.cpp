// The flying models of the game world (effect models and projectiles), its pending reactions and the hittable test of
// a pick.
#include "game/entities/flying_models.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>

#include "game/entities/actor.h"
#include "game/entities/actor_links.h"
#include "game/entities/actor_utils.h"
#include "game/entities/entity_links.h"
#include "game/entities/game_sounds.h"
#include "game/entities/game_world.h"
#include "game/entities/random_generator.h"
#include "game/entities/world_local.h"
#include "game/entities/world_object.h"
#include "models/anim/v3d_anim.h"
#include "models/anim/v3d_anim_tree.h"
#include "models/anim/v3d_notes.h"
#include "models/anim/v3d_skeleton.h"
#include "models/v3d_model.h"
#include "physics/engine/collision_groups.h"
#include "physics/engine/handles.h"
#include "physics/engine/physics_objects.h"
#include "physics/engine/physics_scene.h"
#include "scene/v3d_object.h"
#include "scene/v3d_queries.h"
#include "scene/v3d_scene.h"
#include "sound/sound_mgr.h"

namespace {

// The world's own generator for the bounce factor (a fixed seed: bounces are cosmetic and need no secrecy).
RandomGenerator g_bounceGenerator;
int DrawBounce() {
    return int(g_bounceGenerator.Next() & 0x7FFFFFFF);
}

// Collision groups whose hit point the physics gives; any other hit is tested against the scene for its surface.
constexpr int32_t kPhysicsHitGroups[] = {kPlayer, kNPC, kTree, kClutter, kOtherPlayer, kMount, kPlayerMount};
// All groups, and all but the local player's own (its shots do not hit it).
constexpr uint32_t kSweepGroups = 0xFFFFFFFFu;
constexpr uint32_t kPlayerSweepGroups = ~(1u << kPlayer);
constexpr int kScenePickAll = V3D_PICKSEG_TERRAIN | V3D_PICKSEG_MODELS | V3D_PICKSEG_INTERIORS;
// Game times are sums of frame steps: a step due "at" an interval is not missed by a rounding error.
constexpr double kTimeTolerance = 1e-6;

V3DOBJECT* PlayerObject() {
    Actor* player = LocalPlayer();
    return player ? player->sceneObject : nullptr;
}
double GameTime() {
    return ActorLink().gameTime ? ActorLink().gameTime() : 0.0;
}
float FrameClock() {
    return EntityShell().frameClock ? EntityShell().frameClock() : 0.0f;
}

double Dist2(const double a[3], const double b[3]) {
    const double d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    return d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
}

// A sound by name without position.
void PlayFlat(const std::string& name) {
    if (!name.empty())
        PlaySoundAt(name.c_str(), 0, 0, 0, 255);
}

// The approach sound: played once as the model, having come nearer, is about to move away from the listener.
void ApproachSound(SpawnedModel* r, double dt) {
    if (r->approachSound.empty() || r->approachState == 2)
        return;
    const double d2 = ListenerDistanceSq(r->position);
    if (r->approachState == 0)
        r->approachState = d2 < r->listenerDistanceSq ? 1 : 2;
    r->listenerDistanceSq = d2;
    if (r->approachState != 1)
        return;
    const double ahead[3] = {r->position[0] + r->velocity[0] * dt, r->position[1] + r->velocity[1] * dt,
                             r->position[2] + r->velocity[2] * dt};
    if (ListenerDistanceSq(ahead) > d2) {
        PlayFlat(r->approachSound);
        r->approachState = 2;
    }
}

void FreeRecord(SpawnedModel* r) {
    if (r->sceneObject)
        V3D_DeleteSceneObject(r->sceneObject);
    delete r;
}

// Whether at least `step` seconds passed since the stamp; the stamp moves on when they did. A clock that went back
// starts the stamp again.
bool StepDue(double& stamp, double now, double step, double* dt) {
    *dt = now - stamp;
    if (*dt < 0) {
        stamp = now;
        return false;
    }
    if (*dt < step - kTimeTolerance)
        return false;
    stamp = now;
    return true;
}

// ---- Effect models ----

// One effect model's step; false when it ended (its record is then freed by the caller).
bool StepEffect(GameWorld* world, SpawnedModel* r, double dt) {
    if (r->moving) {
        for (int i = 0; i < 3; ++i)
            r->position[i] += r->velocity[i] * dt;
        V3D_SetObjectPosition(r->sceneObject, r->position);
    }
    r->lifetime -= float(dt);
    ApproachSound(r, dt);
    if (r->lifetime > 0)
        return true;
    PlayFlat(r->endSound);
    const char* material = r->material.empty() ? nullptr : r->material.c_str();
    if (r->explosionSize)
        world->AddExplosionEffect(r->explosionSize, material, r->endPosition, r->endDirection, PlayerObject());
    if (r->decal)
        world->AddDecal(material, r->endPosition, r->endDirection);
    return false;
}

// ---- Projectiles ----

// What a sweep found.
struct SweepHit {
    double point[3] = {0, 0, 0};
    float normal[3] = {0, 0, 1};
    const char* surface = nullptr;
};

bool PhysicsHitGroup(int32_t group) {
    return std::find(std::begin(kPhysicsHitGroups), std::end(kPhysicsHitGroups), group) != std::end(kPhysicsHitGroups);
}

// The sweep from `from` along the unit direction for `length` units: the physics ray first (characters and
// vegetation give their hit point there, facing back along the flight), else the scene's segment test for the
// surface, its normal and its material.
bool Sweep(GameWorld* world, const SpawnedModel* r, const double from[3], const double unit[3], double length,
           SweepHit* hit) {
    if (!(length > 0))
        return false;
    if (IPhysicsScene* physics = world->physicsScene) {
        const float direction[3] = {float(unit[0]), float(unit[1]), float(unit[2])};
        PhysicsRayHit ray;
        const uint32_t groups = (r->options & kFlyByPlayer) ? kPlayerSweepGroups : kSweepGroups;
        if (physics->Raycast(from, direction, 0.0f, &ray, groups, float(length * kGameToPhysics)) &&
            PhysicsHitGroup(ray.group)) {
            std::copy(ray.position, ray.position + 3, hit->point);
            for (int i = 0; i < 3; ++i)
                hit->normal[i] = -direction[i];
            hit->surface = nullptr;
            return true;
        }
    }
    if (!world->scene)
        return false;
    const double to[3] = {from[0] + unit[0] * length, from[1] + unit[1] * length, from[2] + unit[2] * length};
    float distance = 0;
    V3DOBJECT* object = nullptr;
    if (!V3D_PickSegment(world->scene, from, to, &hit->point[0], &hit->point[1], &hit->point[2], &distance,
                         hit->normal, &hit->surface, &object, kScenePickAll))
        return false;
    // The mirror needs a unit normal; a degenerate one faces back along the flight.
    const float n = std::sqrt(hit->normal[0] * hit->normal[0] + hit->normal[1] * hit->normal[1] +
                              hit->normal[2] * hit->normal[2]);
    for (int i = 0; i < 3; ++i)
        hit->normal[i] = n > 0 && std::isfinite(n) ? hit->normal[i] / n : -float(unit[i]);
    return true;
}

// "exp%02d" as a sound at the point (whole units) and as a particle effect along the direction.
void Explode(GameWorld* world, int size, const double point[3], const float direction[3]) {
    char name[16];
    std::snprintf(name, sizeof name, "exp%02d", size);
    PlaySoundAt(name, float(int(point[0])), float(int(point[1])), float(int(point[2])), 255);
    if (ResourceLink().addParticleEffectAt)
        ResourceLink().addParticleEffectAt(world->scene, name, point, direction, PlayerObject());
}

void Finish(SpawnedModel* r) {
    r->options |= (r->options & kFlyKeep) ? kFlyKept : kFlyRemove;
}

// One projectile's step; false when its record goes (freed by the caller).
bool StepProjectile(GameWorld* world, SpawnedModel* r, double dt) {
    if (r->options & kFlyRemove)
        return false;
    if (r->options & kFlyKept)
        return !(r->options & kFlyFuseRemoves);
    bool hit = false, exploded = false;
    SweepHit where;
    if (!(r->options & kFlyAtRest)) {
        const double old[3] = {r->position[0], r->position[1], r->position[2]};
        for (int i = 0; i < 3; ++i)
            r->position[i] += r->velocity[i] * dt;
        const double speed = std::sqrt(r->velocity[0] * r->velocity[0] + r->velocity[1] * r->velocity[1] +
                                       r->velocity[2] * r->velocity[2]);
        double unit[3] = {0, 0, 0};
        if (speed > 0)
            for (int i = 0; i < 3; ++i)
                unit[i] = r->velocity[i] / speed;
        if (r->thrustTime > 0) {
            const double thrusting = std::min(dt, r->thrustTime);
            r->thrustTime -= dt;
            for (int i = 0; i < 3; ++i)
                r->velocity[i] += double(r->thrust) * thrusting * unit[i];
        }
        if (r->options & kFlyGravity)
            r->velocity[2] -= dt * kFlyGravityRate;
        // The segment from the old to the new position, reaching the probe length further along the flight.
        double segment[3] = {r->position[0] - old[0], r->position[1] - old[1], r->position[2] - old[2]};
        if (r->probeLength > 1)
            for (int i = 0; i < 3; ++i)
                segment[i] += unit[i] * r->probeLength;
        const double length = std::sqrt(segment[0] * segment[0] + segment[1] * segment[1] + segment[2] * segment[2]);
        double along[3] = {0, 0, 0};
        if (length > 0)
            for (int i = 0; i < 3; ++i)
                along[i] = segment[i] / length;
        if ((r->options & kFlyFacing) && length > 0) {
            const double heading = std::atan2(along[1], along[0]) * 1800.0 / std::numbers::pi;
            const double pitch = std::asin(std::clamp(along[2], -1.0, 1.0)) * 1800.0 / std::numbers::pi;
            V3D_SetObjectRotation(r->sceneObject, WrapAngle3600(float(heading)), WrapAngle3600(float(-pitch)), 0.0f);
        }
        ApproachSound(r, dt);
        hit = Sweep(world, r, old, along, length, &where);
        if (!hit) {
            V3D_SetObjectPosition(r->sceneObject, r->position);
        } else if (!(r->options & kFlyBounce)) {
            if (r->explosionSize) {
                Explode(world, r->explosionSize, where.point, where.normal);
                exploded = true;
            }
        } else {
            // Mirrored at the surface and slowed by a factor of 0.5 to 0.59.
            const double dot = r->velocity[0] * where.normal[0] + r->velocity[1] * where.normal[1] +
                               r->velocity[2] * where.normal[2];
            const double factor = 0.5 + double((g_bounceRandom ? g_bounceRandom() : DrawBounce()) % 10) / 100.0;
            for (int i = 0; i < 3; ++i)
                r->velocity[i] = (r->velocity[i] - 2.0 * dot * double(where.normal[i])) * factor;
            const double travelled = std::sqrt(Dist2(old, where.point));
            if (travelled > kBounceBackDistance)
                for (int i = 0; i < 3; ++i)
                    r->position[i] = where.point[i] - along[i] * kBounceShort;
            else
                std::copy(old, old + 3, r->position);
            const double rebound = std::sqrt(r->velocity[0] * r->velocity[0] + r->velocity[1] * r->velocity[1] +
                                             r->velocity[2] * r->velocity[2]);
            if (rebound < kRestSpeed) {
                r->options |= kFlyAtRest;
                r->velocity[0] = r->velocity[1] = r->velocity[2] = 0;
            }
            V3D_SetObjectPosition(r->sceneObject, r->position);
        }
    }
    bool fuseOut = false;
    if (r->fuseTime > 0) {
        if (r->fuseTime <= dt + kTimeTolerance) {
            fuseOut = true;
            if (r->options & kFlyKeep)
                r->options |= kFlyKept;
            if (r->options & kFlyFuseRemoves)
                r->options |= kFlyRemove;
        } else {
            r->fuseTime -= dt;
        }
    }
    // A bounce goes on flying; the model ends after a plain hit or when its fuse ran out.
    const bool bounced = hit && (r->options & kFlyBounce);
    if (!fuseOut && (!hit || bounced))
        return true;
    char sound[96] = "";
    if (hit && where.surface && *where.surface)
        std::snprintf(sound, sizeof sound, "impact_%d_%s", r->modelId, where.surface);
    if (!sound[0] || !PlaySoundAt(sound, 0, 0, 0, 255)) {
        std::snprintf(sound, sizeof sound, "impact_%d", r->modelId);
        PlaySoundAt(sound, 0, 0, 0, 255);
    }
    const double* at = hit ? where.point : r->position;
    if (r->decal) {
        const float up[3] = {0, 0, 1};
        world->AddDecal(where.surface, at, hit ? where.normal : up);
    }
    if (r->explosionSize && !exploded) {
        const float up[3] = {0, 0, 1};
        Explode(world, r->explosionSize, r->position, up);
    }
    if ((r->options & kFlyByPlayer) && (r->options & kFlyReport) && PlayerLink().reportExplosion)
        PlayerLink().reportExplosion(r->reportValue, r->position);
    Finish(r);
    return true;
}

// ---- Pending reactions ----

Actor* Resolve(Actor* actor) {
    return actor ? actor : LocalPlayer();
}

void FreeReaction(GameWorld* world, size_t index) {
    delete world->pendingReactions[index];
    world->pendingReactions.erase(world->pendingReactions.begin() + std::ptrdiff_t(index));
}

PendingReaction* Append(GameWorld* world, Actor* actor, int kind, double dueTime) {
    auto* r = new PendingReaction;
    r->actor = actor;
    r->kind = uint8_t(kind);
    r->dueTime = dueTime;
    r->pending = true;
    world->pendingReactions.push_back(r);
    return r;
}

void CopyName(char (&out)[32], const char* text) {
    std::snprintf(out, sizeof out, "%s", text ? text : "");
}

// The notes of a scripted primary clip that its secondary animation cut short, up to the clip's end.
void FireScriptedNotes(Actor* actor) {
    V3DCLIP* clip = actor->GetPrimaryClipAnimation();
    if (!clip || !clip->anim)
        return;
    const float from = actor->secondaryClip ? actor->secondaryFrame : 0.0f;
    if (from < 0)
        return;
    const int32_t frames = clip->anim->frameCount;
    V3DCAMERA* camera = CameraLink().view ? CameraLink().view() : nullptr;
    V3D_FireAnimationNotes(clip->anim, reinterpret_cast<intptr_t>(actor->model ? actor->model->model : nullptr),
                           reinterpret_cast<intptr_t>(camera), 1, reinterpret_cast<intptr_t>(actor->sceneObject),
                           float(frames), from, frames, 0x7fffffff);
}

bool SecondaryPlaying(const Actor* actor) {
    return actor->secondaryClip && actor->secondaryClip->clip;
}

// Fires one due pending record.
void Fire(PendingReaction* r, Actor* player) {
    Actor* actor = r->actor;
    if (r->kind == kReactionAttack) {
        if (actor->animationFlags & kAnimScripted) {
            FireScriptedNotes(actor);
            actor->animationFlags = kAnimIdle;
        }
        if (actor == player && r->target && r->target != actor && !actor->IsRidingStance() &&
            !(PlayerLink().blocked && PlayerLink().blocked()) && PlayerLink().turnToward) {
            const double at[3] = {r->target->Pos.x, r->target->Pos.y, r->target->Pos.z};
            PlayerLink().turnToward(at);
        }
    }
    if (r->dueTime <= 0) {
        r->target = nullptr;
    } else if (r->kind == kReactionHit) {
        actor->PlayModelAnimationByName(r->name);
    } else if (r->kind == kReactionQueued && r->target) {
        // The attacker is still alive here: an entity going away takes itself out of every record.
        const auto* attacker = static_cast<const Actor*>(r->target);
        r->target = nullptr;
        actor->ApplyHitReaction(r->name, attacker, r->blood, r->hitKind, r->amount);
    } else {
        actor->LoadSecondaryAnimation(r->name, true, true);
    }
    r->pending = false;
    if (r->kind == kReactionQueued && actor != player && actor->physicsCharacter && WorldUiLink().refreshTargetWindows)
        WorldUiLink().refreshTargetWindows(actor, 0x40000000u);
}

}  // namespace

int (*g_bounceRandom)() = nullptr;

double ListenerDistanceSq(const double position[3]) {
    double listener[3] = {0, 0, 0};
    SoundMgr::GetListener(listener, nullptr, nullptr, nullptr, nullptr);
    return Dist2(position, listener);
}

bool StepEffectModels(GameWorld* world, double now) {
    double dt = 0;
    if (!world || !StepDue(world->frame.effectStepTime, now, kEffectStepSeconds, &dt))
        return false;
    auto& list = world->effectModels;
    for (size_t i = 0; i < list.size();) {
        if (StepEffect(world, list[i], dt)) {
            ++i;
            continue;
        }
        FreeRecord(list[i]);
        list.erase(list.begin() + std::ptrdiff_t(i));
    }
    return true;
}

bool StepProjectileModels(GameWorld* world, double now) {
    double dt = 0;
    if (!world || !StepDue(world->frame.projectileStepTime, now, kProjectileStepSeconds, &dt))
        return false;
    auto& list = world->projectileModels;
    for (size_t i = 0; i < list.size();) {
        if (StepProjectile(world, list[i], dt)) {
            ++i;
            continue;
        }
        FreeRecord(list[i]);
        list.erase(list.begin() + std::ptrdiff_t(i));
    }
    return true;
}

bool ScheduleReaction(GameWorld* world, SceneInstance* target, int kind, double dueTime, int animation, Actor* actor) {
    actor = Resolve(actor);
    if (!world || !actor || !actor->sceneObject || kind < kReactionAttack || kind > kReactionQueued)
        return false;
    if (animation == 0 && kind != kReactionQueued)
        return false;
    if (dueTime <= 0) {
        if (PendingReaction* r = FindPendingReaction(world, target, actor, kind))
            r->dueTime = dueTime;
        return true;
    }
    char name[32];
    if (kind == kReactionHit) {
        std::snprintf(name, sizeof name, "%sr%04d", "ufx", animation);
        if (dueTime <= GameTime()) {
            actor->PlayModelAnimationByName(name);
            return true;
        }
    } else if (kind == kReactionAttack) {
        std::snprintf(name, sizeof name, "%s%04d", "ufx", animation);
        const double early = dueTime - double(actor->GetAnimationDuration(name));
        if (early > GameTime()) {
            actor->PlayStateAnimation(animation, 0, nullptr);
            dueTime = early;
        }
    } else {
        std::snprintf(name, sizeof name, "%s", "react");
    }
    PendingReaction* r = Append(world, actor, kind, dueTime);
    r->animation = animation;
    r->target = target;
    CopyName(r->name, name);
    return true;
}

bool QueueActorAnimation(GameWorld* world, const Actor* attacker, const char* poseName, int amount, int blood,
                         int kind, double dueTime, Actor* actor) {
    actor = Resolve(actor);
    if (!world || !actor || actor->viewDistanceSq > kQueueRangeSq)
        return false;
    PendingReaction* r = Append(world, actor, kReactionQueued, dueTime);
    CopyName(r->name, poseName ? poseName : "react");
    // The attacker is only read back as the reaction's origin; the list never changes it.
    r->target = const_cast<Actor*>(attacker);
    r->amount = amount;
    r->blood = uint8_t(blood);
    r->hitKind = uint8_t(kind);
    return true;
}

bool ProcessPendingReactions(GameWorld* world) {
    if (!world)
        return false;
    const float clock = FrameClock();
    if (clock - world->frame.reactionSweepTime < kReactionSweepSeconds * 1000.0f)
        return false;
    world->frame.reactionSweepTime = clock;
    const double now = GameTime();
    Actor* player = LocalPlayer();
    auto& list = world->pendingReactions;
    // Records are fired by index: a reaction may queue further records, which wait for the next sweep, and an actor
    // removed while one fires takes its records out of the list (the index then stays on the next one).
    const size_t count = list.size();
    size_t end = count;
    for (size_t i = 0; i < end && i < list.size();) {
        PendingReaction* r = list[i];
        Actor* actor = r->actor;
        if (r->pending && r->dueTime > now && (!actor->sceneObject || !actor->IsAlive())) {
            r->dueTime = now;
            if (r->kind != kReactionQueued || !actor->sceneObject) {
                r->pending = false;
                r->target = nullptr;
            }
        }
        if (r->dueTime > now) {
            ++i;
            continue;
        }
        const size_t before = list.size();
        if (r->pending)
            Fire(r, player);
        if (list.size() < before || list[i] != r) {
            // The firing removed records (an actor went away, perhaps with this one): start over with what is left
            // of this sweep; records already fired are no longer pending.
            end = std::min(end, list.size());
            i = 0;
            continue;
        }
        if (r->target && SecondaryPlaying(actor)) {
            ++i;
            continue;
        }
        FreeReaction(world, i);
        --end;
    }
    return true;
}

void ClearPendingReactions(GameWorld* world) {
    if (!world)
        return;
    for (PendingReaction* r : world->pendingReactions)
        delete r;
    world->pendingReactions.clear();
    const float clock = FrameClock();
    if (clock - world->frame.reactionSweepTime >= kReactionSweepSeconds * 1000.0f)
        world->frame.reactionSweepTime = clock;
}

PendingReaction* FindPendingReaction(GameWorld* world, const SceneInstance* target, const Actor* actor, int kind) {
    if (!world)
        return nullptr;
    if (!actor)
        actor = LocalPlayer();
    for (PendingReaction* r : world->pendingReactions)
        if (r->actor == actor && r->kind == kind && (!target || r->target == target))
            return r;
    return nullptr;
}

void CancelPendingAttack(Actor* actor) {
    if (!actor)
        return;
    if (PendingReaction* r = FindPendingReaction(TheGameWorld(), nullptr, actor, kReactionAttack)) {
        r->dueTime = 0;
        r->target = nullptr;
    }
    actor->StopSecondaryAnimation();
}

void PlayEmoteReaction(Actor* actor) {
    if (!actor)
        return;
    char name[16];
    std::snprintf(name, sizeof name, "raa%d", 1);
    actor->LoadSecondaryAnimation(name, true, true);
}

void DropPendingReactions(GameWorld* world, const SceneInstance* entity) {
    if (!world || !entity)
        return;
    auto& list = world->pendingReactions;
    for (size_t i = 0; i < list.size();) {
        PendingReaction* r = list[i];
        if (r->target == entity)
            r->target = nullptr;
        if (r->actor == entity) {
            FreeReaction(world, i);
            continue;
        }
        ++i;
    }
}

SceneInstance* PendingAttackTarget(Actor* actor) {
    PendingReaction* r = FindPendingReaction(TheGameWorld(), nullptr, actor, kReactionAttack);
    return r ? r->target : nullptr;
}

void ClearPendingAttackTarget(Actor* actor) {
    if (PendingReaction* r = FindPendingReaction(TheGameWorld(), nullptr, actor, kReactionAttack))
        r->target = nullptr;
}

bool IsHittable(const V3DPICKRECORD* pick) {
    auto* object = pick ? static_cast<V3DOBJECT*>(pick->hitObject) : nullptr;
    if (!object)
        return false;
    if (object->kind == V3D_OBJ_TREE)
        return true;
    if (object->kind != V3D_OBJ_MODEL && object->kind != V3D_OBJ_INTERIOR && object != &V3D_NullObject)
        return false;
    auto* owner = reinterpret_cast<SceneInstance*>(V3D_GetObjectUserData(object));
    if (owner && owner->kind == kEntityObject) {
        auto* o = static_cast<WorldObject*>(owner);
        if (o->IsAnimatedFlag() || o->IsDynamic() || object->noteTrack)
            return false;
        const IPhysicsInstance* instance = PhysicsHandleMgr<IPhysicsInstance>::Get(o->physicsInstance);
        return !(instance && instance->GetKind() == kDynamicInstance);
    }
    return !(object->kind == V3D_OBJ_INTERIOR && object->level);
}
