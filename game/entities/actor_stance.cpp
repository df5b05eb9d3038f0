// Stances and state animations: changing the stance with its transition, and choosing the animation of a state
// (idle variations after a random wait, combat idles after a hit, scripted effects, emotes, moves, jumps, death).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "game/entities/actor.h"
#include "game/entities/actor_links.h"
#include "game/entities/animation_controller.h"
#include "game/entities/entity_links.h"
#include "game/entities/game_world.h"
#include "game/entities/weapon_type.h"
#include "models/anim/v3d_anim_tree.h"
#include "models/anim/v3d_skeleton.h"
#include "physics/engine/handles.h"
#include "physics/engine/physics_objects.h"
#include "scene/v3d_object.h"
#include "sound/sound_program.h"

namespace {

constexpr float kIdleWaitMin = 15000.0f;    // milliseconds of idling before a variation may start
constexpr float kIdleWaitRange = 10000.0f;  // plus up to this much
constexpr float kCombatIdleTime = 5000.0f;  // milliseconds after a hit reaction

// These are the stances whose entry or exit NoteStanceTransition records.
bool IsProneRideOrDrive(int s) {
    return s == STANCE_PRONE || s == STANCE_RIDINGHORSE || s == STANCE_DRIVING;
}

// The range test needs the rocking stances to keep consecutive values, with no other stance
// between them.
bool IsRocking(int s) {
    return s >= STANCE_ROCKING && s <= STANCE_ROCKING3;
}

bool IsChair(int s) {
    return s == STANCE_SITCHAIR || s == STANCE_SITCHAIR2;
}

// Gives 0 when the config hook is absent, the key has no value or the text doesn't start with a
// number.
int ConfigInt(const char* key) {
    const char* value = EntityShell().configValue ? EntityShell().configValue(key) : nullptr;
    return value ? std::atoi(value) : 0;
}

}  // namespace

// Holds one pair: a later qualifying change overwrites it, while a change between two other
// stances leaves it as it was.
void Actor::NoteStanceTransition(int from, int to) {
    if (!IsProneRideOrDrive(from) && !IsProneRideOrDrive(to))
        return;
    transitionPending = 1;
    transitionStances[0] = uint32_t(from);
    transitionStances[1] = uint32_t(to);
}

bool Actor::AllowStanceChange(int from, int to, bool force) {
    (void)from, (void)to, (void)force;
    return true;
}

// The leading "u" is a placeholder that PlayStateAnimation normally swaps for the stance letter;
// variant 2 gives "ubpi2" here.
void Actor::GetIdleAnimName(char* out, size_t size, int variant) {
    FormatAnimName(out, size, "%s%d", "ubpi", variant);
}

void Actor::GetDeathAnimName(char* out, size_t size) {
    FormatAnimName(out, size, "%s", StateAnimCode(ANIMSTATE_IDLE));
}

// Leaves the buffer untouched, so the caller must have initialised it.
void Actor::GetStateAnimName(char* out, size_t size, int state) {
    (void)out, (void)size, (void)state;
}

void Actor::GetStateAnimNameAlt(char* out, size_t size, int state) {
    (void)out, (void)size, (void)state;
}

// Force lifts only the knockback and riding rule. The current stance, stealth and prone are
// refused here even when forced.
bool Actor::CanSetStance(int newStance, bool force) {
    if (newStance == stance || newStance == STANCE_STEALTH || newStance == STANCE_PRONE)
        return false;
    if (!force && (stance == STANCE_KNOCKBACK || IsRidingStance()))
        return false;
    return true;
}

uint16_t Actor::GetAnimSpeedPercent() {
    return stance == STANCE_STEALTH || stance == STANCE_PRONE ? 100 : speedPercent;
}

int Actor::AdjustMoveState(int state) {
    return state == ANIMSTATE_JOG ? ANIMSTATE_WALK : state;
}

// Runs the refusals first, then commits the stance, then looks for a transition animation. The
// stance therefore stays changed even if no animation is found or started, and a refused caller
// gets no result to test.
void Actor::SetStance(int newStance, bool force, Actor* mount) {
    const ActorLinks& links = ActorLink();
    if (localPlayer && !IsAlive() && !force) {
        if (links.addChatMessage)
            links.addChatMessage("", "You can't do that while dead.", 0, 49);
        return;
    }
    // While a one-shot or queued clip runs, an unforced request is dropped. A forced one goes on,
    // except during a jump, where it is handed to setPendingStance; getting off a mount to upright
    // is exempt from that.
    if (localPlayer && ((primaryClip && primaryClip->nextClip) || (animationFlags & kAnimPlayOnce))) {
        if (!force)
            return;
        const bool dismount = IsRidingStance() && newStance == STANCE_UPRIGHT;
        if (links.playerInJump && links.playerInJump(this) && !dismount) {
            if (links.setPendingStance)
                links.setPendingStance(this, newStance);
            return;
        }
    }
    // Stealth from prone or sitting goes through upright first, and stealthOnStanding remembers
    // the wish. From a chair, PlayerHookA is called and this method leaves the stance alone.
    if (newStance == STANCE_STEALTH && (stance == STANCE_PRONE || IsSitting())) {
        stealthOnStanding = 1;
        if (IsChair(stance)) {
            PlayerHookA();
            return;
        }
        newStance = STANCE_UPRIGHT;
    } else if (!PlayerHookB()) {
        stealthOnStanding = 0;
    }
    // Tests the stance as rewritten above: a sitting actor asked for stealth is checked for
    // upright.
    if (!CanSetStance(newStance, force) || !AllowStanceChange(stance, newStance, force))
        return;
    if (localPlayer && emoteFlag) {
        if (links.broadcastEmoteAnimation)
            links.broadcastEmoteAnimation(0, 1);
        emoteFlag = 0;
    }
    // Both calls need the old stance, so they must come before stance is assigned.
    NoteStanceTransition(stance, newStance);
    OnStanceChanged(stance, newStance);
    // Levels pitch and roll but keeps the heading, since a prone body may be tilted to the ground.
    if (stance == STANCE_PRONE && newStance != STANCE_PRONE) {
        SetOrientation(GetHeading(), 0.0f, 0.0f);
        if (localPlayer)
            if (IPhysicsCharacter* character = PhysicsHandleMgr<IPhysicsCharacter>::Get(physicsCharacter))
                character->SetMoveOptions(0);
    }
    previousStance = stance;
    stance = newStance;
    if (newStance == STANCE_PRONE && previousStance != STANCE_PRONE) {
        ResetConformance(false);
        pitchOffset = bankOffset = 0;
    }
    // Despite its name, this field holds the start of the wait. With 0, a clock of 60000 gives an
    // elapsed 60000, above the longest wait of 25000, so an idling actor can vary at once.
    nextIdleTime = 0;

    // The transition animation (rocking takes or leaves the guitar instead).
    int state = ANIMSTATE_IDLE;
    char animName[kNameBuffer] = "";
    if ((newStance == STANCE_UPRIGHT || newStance == STANCE_STEALTH) && IsRocking(previousStance)) {
        SetEquipment(27, nullptr, nullptr);
        return;
    }
    if (IsRocking(newStance)) {
        SetBolton(27, ConfigInt("GuitarID"));
        return;
    }
    AnimationController::TransitionAnimName(newStance, previousStance, animName, sizeof animName, nullptr, false);
    // The stance is already the new one here, so this covers entering a riding stance as well as
    // leaving a horse or vehicle for upright or stealth. Other transitions play as idle.
    if (IsRidingStance() || ((newStance == STANCE_UPRIGHT || newStance == STANCE_STEALTH) &&
                             (previousStance == STANCE_RIDINGHORSE || previousStance == STANCE_DRIVING)))
        state = ANIMSTATE_TRANSITION;
    if (newStance == STANCE_RIDINGHORSE && mount) {
        if (GameWorld* world = TheGameWorld(); world && world->target == mount) {
            if (WorldUiLink().setTarget)
                WorldUiLink().setTarget(nullptr);
            world->target = nullptr;
        }
    }
    if (!animName[0])
        return;
    // kAnimPlayOnce holds off idles and moves during the transition; kAnimIdle lets the idle
    // branch take over once that flag is cleared.
    if (AnimationController::PlayPrimaryAnimation(mount, this, animName, newStance, state))
        animationFlags = kAnimPlayOnce | kAnimIdle;
}

// The mode decides what state means: an effect number for 0 (upright only), an emote number for 3,
// otherwise an animation state. Returns false when nothing new starts, and then may leave
// *alternative unwritten, so callers must initialise it.
bool Actor::PlayStateAnimation(int state, int mode, bool* alternative) {
    char animName[kNameBuffer] = "";
    int variant = 1;
    bool alt = false;
    bool keepU = false;
    const ActorLinks& links = ActorLink();

    if (IsModelOnly()) {
        if (state == ANIMSTATE_DEAD && sceneObject && sceneObject->noteTrack) {
            V3D_PlayFromStop(sceneObject, 2);
            V3D_PlayToNextStop(sceneObject);
        }
        return false;
    }
    // Without a clip nothing can play, but an emote request is still noted in animationState and
    // emoteFlag.
    if (!primaryClip) {
        if (mode == 3) {
            animationState = uint32_t(state);
            emoteFlag = 1;
        }
        return false;
    }
    // A real action ends a running emote. Idle, disabled and dead don't, and the idle branch below
    // then leaves the emote playing.
    if (mode != 3 && state != ANIMSTATE_IDLE && state != ANIMSTATE_DISABLED && state != ANIMSTATE_DEAD) {
        holdLastFrame = 0;
        if (emoteFlag && localPlayer && links.broadcastEmoteAnimation)
            links.broadcastEmoteAnimation(0, 1);
        emoteFlag = 0;
    }
    // The forced stance change may start a one-shot transition. Its flag is cleared because the
    // switch below also sees emote numbers, and one equal to a move state could be refused by
    // heldTransition.
    if (mode == 3 && localPlayer) {
        SetStance(STANCE_UPRIGHT, true, nullptr);
        animationFlags &= ~uint32_t(kAnimPlayOnce);
    }

    // A move is refused while a held transition out of prone, riding or sitting plays.
    auto heldTransition = [&] {
        return (previousStance == STANCE_PRONE || IsRidingStance() || IsSitting()) && (animationFlags & kAnimPlayOnce);
    };
    switch (state) {
        case ANIMSTATE_IDLE: {
            if (emoteFlag)
                return false;
            if (animationFlags & kAnimPlayOnce) {
                animationFlags = kAnimPlayOnce | kAnimIdle;
                return false;
            }
            const float clock = Clock();
            if (animationFlags & kAnimIdle) {
                // Drawn anew on every call, from 15000 to 25000: a remainder of 16384 gives about
                // 20000. Frequent calls thus tend to end the wait early in that range.
                const float threshold = kIdleWaitMin + kIdleWaitRange * float(g_actorRandom() % 32768) / 32767.0f;
                if (clock - nextIdleTime > threshold && stance != STANCE_LOOTING && !IsRockingStance()) {
                    nextIdleTime = clock;
                    int count = 1;
                    if (stance <= STANCE_PRONE) {
                        count = variantCounts[0];
                        alt = variantCounts[1] != 0;
                    }
                    // If variantCounts[1] is set, one draw in four takes the last variant and
                    // reports it as alternative. Otherwise the choice is even: a count of 3 gives
                    // 1, 2 or 3.
                    if (g_actorRandom() % 4 == 1 && alt) {
                        variant = count;
                    } else {
                        alt = false;
                        if (count > 0)
                            variant = g_actorRandom() % count + 1;
                    }
                } else if (stance == STANCE_LOOTING) {
                    variant = rightWeaponType->IsBarehanded() ? 1 : 2;
                } else if (IsRockingStance()) {
                    variant = stance - 11;
                } else if (IsRidingStance()) {
                    variant = 1;
                } else {
                    // Once an idle has started, 0 makes the method return false further down, so
                    // the running idle isn't restarted.
                    variant = holdLastFrame ? 0 : 1;
                }
            } else {
                nextIdleTime = clock;
            }
            // The order sets the priority: idle pose, combat idle, scripted effect, then the plain
            // idle variant.
            if ((stateFlags & kStateIdlePose) && stance <= STANCE_STEALTH) {
                FormatAnimName(animName, sizeof animName, "ubps");
                keepU = true;
            } else if (IsMeleeReady() && stance <= STANCE_STEALTH && clock - lastReactionTime < kCombatIdleTime) {
                // The grip is chosen only while it is 0 and then kept. The names come out as
                // "uwmci", "uw1hci" or "uw2hci".
                if (!rightWeaponType->IsBarehanded() && meleeGrip == 0)
                    meleeGrip = rightWeaponType->IsMelee2() ? 2 : 1;
                const char* grip = rightWeaponType->IsBarehanded() ? "m" : meleeGrip == 2 ? "2h" : "1h";
                FormatAnimName(animName, sizeof animName, "%s%sci", "uw", grip);
                animationFlags = kAnimCombatIdle;
            } else if (scriptedAnimation > 0) {
                // Effect 7 gives "ufxc0007", which also names the sound, so the sound must be
                // started before the first letter is swapped.
                if (FormatAnimName(animName, sizeof animName, "%sc%04d", "ufx", scriptedAnimation))
                    SoundMgr::PlaySound3DByName(animName, nullptr, sceneObject, 1.0f, 0, this);
                animationFlags = kAnimScripted;
            } else if (variant > 0) {
                GetIdleAnimName(animName, sizeof animName, variant);
                holdLastFrame = 1;
                animationFlags = kAnimIdle;
            }
            break;
        }
        case ANIMSTATE_WALK:
        case ANIMSTATE_JOG:
        case ANIMSTATE_RUN:
        case ANIMSTATE_BACK1:
        case ANIMSTATE_BACK2:
        case ANIMSTATE_SPRINT:
            // Relies on walk, jog and run sorting before the backward and sprint states, which
            // skip the adjustment.
            if (state <= ANIMSTATE_RUN)
                state = AdjustMoveState(state);
            if (heldTransition())
                return false;
            if (state == ANIMSTATE_RUN && weaponReady && stance == STANCE_UPRIGHT)
                state = ANIMSTATE_RUN_ALT;
            FormatAnimName(animName, sizeof animName, "%s", StateAnimCode(state));
            animationFlags = (animationFlags & ~uint32_t(kAnimIdle | kAnimTurning | kAnimCombatIdle | kAnimScripted)) |
                             kAnimMoving;
            break;
        case ANIMSTATE_TURNLEFT:
        case ANIMSTATE_TURNRIGHT:
            if (heldTransition())
                return false;
            FormatAnimName(animName, sizeof animName, "%s", StateAnimCode(state));
            animationFlags = (animationFlags & ~uint32_t(kAnimIdle | kAnimMoving | kAnimCombatIdle)) | kAnimTurning;
            break;
        case ANIMSTATE_STRAFE_L1:
        case ANIMSTATE_STRAFE_L2:
        case ANIMSTATE_STRAFE_R1:
        case ANIMSTATE_STRAFE_R2:
            if (heldTransition())
                return false;
            FormatAnimName(animName, sizeof animName, "%s", StateAnimCode(state));
            animationFlags = (animationFlags & ~uint32_t(kAnimIdle | kAnimTurning | kAnimCombatIdle)) | kAnimMoving;
            break;
        case ANIMSTATE_JUMP:
        case ANIMSTATE_FALLING:
        case ANIMSTATE_LANDING:
            keepU = stance == STANCE_STEALTH;
            // The moving flag isn't changed here, so it still tells a running jump from a standing
            // one, which gets the "i" suffix.
            FormatAnimName(animName, sizeof animName, "%s%s", StateAnimCode(state),
                           (animationFlags & kAnimMoving) ? "" : "i");
            break;
        case ANIMSTATE_DISABLED:
        case ANIMSTATE_DEAD:
            if (holdLastFrame)
                return false;
            GetDeathAnimName(animName, sizeof animName);
            break;
        default:
            break;
    }
    // Replaces any name the switch built. The number is stored in scriptedAnimation so that later
    // idle calls can repeat the effect.
    if (mode == 0 && stance == STANCE_UPRIGHT) {
        if (FormatAnimName(animName, sizeof animName, "%sc%04d", "ufx", state))
            SoundMgr::PlaySound3DByName(animName, nullptr, sceneObject, 1.0f, 0, this);
        animationFlags = kAnimScripted;
        scriptedAnimation = state;
    } else if (mode == 3) {
        // Emote 7 becomes "ue007".
        FormatAnimName(animName, sizeof animName, "%s%03d", "ue", state);
        emoteFlag = 1;
    }
    if (variant == 0 || !animName[0])
        return false;
    // Must run before the new animation starts, while animationState still tells that the actor
    // was idle.
    if (animationState == ANIMSTATE_IDLE && (animationFlags & kAnimMoving) && secondaryClip && secondaryClip->clip &&
        secondaryClip->clip->name && std::strstr(secondaryClip->clip->name, "uei"))
        StopSecondaryAnimation();
    Actor* mount = GetMount();
    // "ubpi2" keeps everything but its first letter. Emote and effect numbers pass the same test,
    // so only those above ANIMSTATE_TRANSITION keep their "u".
    if (!keepU && state <= ANIMSTATE_TRANSITION)
        animName[0] = StanceAnimLetter(stance, mount, animationFlags);
    if (alternative)
        *alternative = alt;
    return AnimationController::PlayPrimaryAnimation(mount, this, animName, stance, state);
}
