// The animation controller: the numbering of stances and animation states, the names their animations carry, and
// finding, loading and starting those animations on an actor (and on its mount).
#pragma once

#include <cstddef>
#include <cstdint>

class Actor;
struct V3DCLIP;

enum : int32_t {
    STANCE_UPRIGHT = 0,
    STANCE_STEALTH = 1,
    STANCE_PRONE = 2,
    STANCE_SWIM = 3,
    STANCE_RIDINGHORSE = 4,
    STANCE_DRIVING = 5,
    STANCE_FLY = 10,
    STANCE_CLIMB = 11,
    STANCE_ROCKING = 12,
    STANCE_ROCKING2 = 13,
    STANCE_ROCKING3 = 14,
    STANCE_SQUAT = 128,
    STANCE_SIT = 129,
    STANCE_LOUNGE = 130,
    STANCE_SLEEP = 131,
    STANCE_SITCHAIR = 132,
    STANCE_KNOCKBACK = 133,
    STANCE_LOOTING = 134,
    STANCE_SITCHAIR2 = 135,
};

enum : int32_t {
    ANIMSTATE_IDLE = 0,
    ANIMSTATE_WALK = 1,
    ANIMSTATE_JOG = 2,
    ANIMSTATE_RUN = 3,
    ANIMSTATE_BACK1 = 4,
    ANIMSTATE_BACK2 = 5,
    ANIMSTATE_SPRINT = 6,
    ANIMSTATE_TURNLEFT = 9,
    ANIMSTATE_TURNRIGHT = 10,
    ANIMSTATE_STRAFE_L1 = 11,
    ANIMSTATE_STRAFE_L2 = 12,
    ANIMSTATE_STRAFE_R1 = 13,
    ANIMSTATE_STRAFE_R2 = 14,
    ANIMSTATE_JUMP = 15,
    ANIMSTATE_FALLING = 16,
    ANIMSTATE_LANDING = 17,
    ANIMSTATE_RUN_ALT = 18,
    ANIMSTATE_TRANSITION = 19,
    ANIMSTATE_DISABLED = 254,
    ANIMSTATE_DEAD = 255,
};

// "Unknown State" / "Unknown Stance" outside the tables.
const char* AnimStateName(int32_t state);
const char* StanceName(int32_t stance);
// The state's animation code ("udhff", "umwf" ...); "" for states without one.
const char* StateAnimCode(int32_t state);
// The letter that replaces a code's first letter in a stance; the stance form is asked for by animation flag 0x1.
char StanceAnimLetter(int32_t stance, const Actor* mount, uint32_t animationFlags);

// Writes printf-style into out; false (and out emptied) when the text would not fit.
bool FormatAnimName(char* out, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));

namespace AnimationController {

// The transition animation from the current stance to the target, "" when there is none. With an actor: "r" for
// the far side, then "_" and the actor's skeleton name.
void TransitionAnimName(int32_t target, int32_t current, char* out, size_t size, const Actor* actor, bool farSide);
// The named clip of the actor's set, loaded when missing with the stance's root-motion axes; null without a set.
V3DCLIP* LoadPrimaryAnimation(Actor* actor, const char* name, int32_t stance, bool looping);
// The clip for a stance change, or for a state in a stance; null when there is none.
V3DCLIP* FindStateAnimation(Actor* mount, int32_t state, Actor* actor, int32_t currentStance, int32_t targetStance);
// Starts the named animation on the actor and, where it applies, on its mount; true when the actor's started.
bool PlayPrimaryAnimation(Actor* mount, Actor* actor, const char* name, int32_t stance, int32_t state);
// The root speed of the state's upright animation times the speed percent; 0 when there is none.
float GetStateAnimSpeed(Actor* actor, int32_t state);
void GetStateAnimVelocity(double out[3], Actor* mount, int32_t state, Actor* actor, int32_t currentStance,
                          int32_t targetStance);
// The direction of the clip's horizontal root velocity in tenths of a degree, -1800..1800 (0 along +x).
float GetStateAnimHeading(Actor* mount, int32_t state, Actor* actor, int32_t currentStance, int32_t targetStance);
void FlattenVector(double out[3], const double in[3]);
// The root speed of the state's animation in a stance, in the asset cache's set of that skeleton (0 without).
float GetStateTableSpeed(const char* skeleton, int32_t state, int32_t stance);

}  // namespace AnimationController
