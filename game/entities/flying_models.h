// The game world's short-lived flying things and timed reactions: effect models (tracers and shells that fly straight
// for a lifetime), projectile models (thrown or fired objects that fall, bounce, stick or explode), the list of
// pending reactions (attacks, hit reactions and queued animations of actors that start at a given game time) and the
// hittable test of a pick. Main thread only.
#pragma once

#include <cstdint>

class Actor;
class GameWorld;
class SceneInstance;
struct V3DPICKRECORD;

// Option flags of a projectile model.
enum : uint32_t {
    kFlyGravity = 0x0002,        // the vertical velocity falls by 980 units/s every second
    kFlyBounce = 0x0004,         // bounces on impact (else it explodes on the first hit)
    kFlyReport = 0x0010,         // the explosion is reported to the player (with kFlyByPlayer)
    kFlyFacing = 0x0020,         // the model turns to face its flight
    kFlyKeep = 0x0040,           // stays in place after finishing
    kFlyKept = 0x0080,           // finished and kept
    kFlyRemove = 0x0100,         // finished, removed at the next step
    kFlyFuseRemoves = 0x0200,    // a kept model goes when its fuse ends
    kFlyAtRest = 0x0400,         // no more movement
    kFlyByPlayer = 0x0800,       // fired by the local player: its own collision group is left out of the sweep
};

// Kinds of pending reactions.
enum : uint8_t {
    kReactionAttack = 0,
    kReactionHit = 1,
    kReactionQueued = 2,
};

// One pending reaction of the world's list. Kind 0 and 1 records carry an animation number (their name is made from
// it); kind 2 records carry a pose name, an amount and two option bytes (blood, hit kind) for the hit reaction.
struct PendingReaction {
    int32_t animation = 0;
    int32_t amount = 0;
    double dueTime = 0;  // game time, seconds
    char name[32] = {};
    Actor* actor = nullptr;
    SceneInstance* target = nullptr;  // kind 2: the attacker
    uint8_t kind = 0;
    uint8_t blood = 0, hitKind = 0;
    bool pending = false;
};

// Constants of the steps.
constexpr double kEffectStepSeconds = 0.05;
constexpr double kProjectileStepSeconds = 0.03;
constexpr double kFlyGravityRate = 980.0;
constexpr double kRestSpeed = 300.0;           // a bounce slower than this comes to rest
constexpr double kBounceBackDistance = 20.0;   // beyond this the model is put kBounceShort before the hit
constexpr double kBounceShort = 10.0;
constexpr float kQueueRangeSq = 9000000.0f;    // queued animations of actors beyond 3000 units are refused
constexpr float kReactionSweepSeconds = 0.05f;

// The bounce factor's draws: 0.5 + (draw % 10) / 100. The world's own Park-Miller generator by default; tests set
// their own.
extern int (*g_bounceRandom)();

// The effect-model step at game time now: nothing (false) until kEffectStepSeconds passed since the last step.
// Moves, ages and ends the world's effect models (end sound, explosion, decal).
bool StepEffectModels(GameWorld* world, double now);
// The projectile step at game time now: nothing (false) until kProjectileStepSeconds passed since the last step.
// Flies, sweeps, bounces and ends the world's projectile models.
bool StepProjectileModels(GameWorld* world, double now);

// Pending reactions. actor null means the local player. ScheduleReaction: false without the actor's scene object or
// for animation 0 with kind 0 or 1; a due time of 0 or less cancels the actor's record of that kind (and target).
bool ScheduleReaction(GameWorld* world, SceneInstance* target, int kind, double dueTime, int animation, Actor* actor);
// Appends a kind-2 record (pose name cut at 31 characters; "react" for null); false while the actor is farther than
// 3000 units from the view.
bool QueueActorAnimation(GameWorld* world, const Actor* attacker, const char* poseName, int amount, int blood,
                         int kind, double dueTime, Actor* actor);
// Fires the due records at the game time; at most once per 50 ms of frame clock (false when it did not run).
bool ProcessPendingReactions(GameWorld* world);
// Empties the list; the sweep time is renewed once 50 ms have passed.
void ClearPendingReactions(GameWorld* world);
// The first record of the actor (null: the local player) and kind, with that target (null: any); null when none.
PendingReaction* FindPendingReaction(GameWorld* world, const SceneInstance* target, const Actor* actor, int kind);
// The actor's attack record falls due at once (time 0), its secondary animation stops and its attack state clears.
void CancelPendingAttack(Actor* actor);
// The secondary animation "raa1" on the actor.
void PlayEmoteReaction(Actor* actor);
// An entity going away: its records go, and records aimed at it lose their target (no dangling pointers).
void DropPendingReactions(GameWorld* world, const SceneInstance* entity);
// The target of the actor's pending attack (null: none) and clearing it.
SceneInstance* PendingAttackTarget(Actor* actor);
void ClearPendingAttackTarget(Actor* actor);

// The squared distance from a world position to the sound listener (0 without a sound system).
double ListenerDistanceSq(const double position[3]);

// Whether a pick hit something shots can hit: models of kind 1 and 2 by their owner, kind 3 always.
bool IsHittable(const V3DPICKRECORD* pick);
