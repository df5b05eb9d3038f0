// Stance and state names, the animation names built from them, and starting them on actors and mounts; the speed,
// heading, duration and blend-time answers of those animations.
#include "game/entities/animation_controller.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/log.h"
#include "game/entities/actor.h"
#include "game/entities/actor_links.h"
#include "game/entities/animation_set.h"
#include "models/anim/v3d_anim.h"
#include "models/anim/v3d_skeleton.h"
#include "models/v3d_model.h"

namespace {

// A null name and an empty code are separate gaps: a state may have a code but no name (18), a
// name but no code (254, 255), or neither (7, 8).
struct StateRow {
    int32_t state;
    const char* name;
    const char* code;
};

// Rows are found by value, not by index, so the jump from 19 to 254 is harmless. The literals must
// match the ANIMSTATE_ values in the header. A code's first letter is only a default, which
// callers replace with the stance's letter.
constexpr StateRow kStates[] = {
    {0, "ANIMSTATE_IDLE", "udhff"},          {1, "ANIMSTATE_WALK", "umwf"},
    {2, "ANIMSTATE_JOG", "umjf"},            {3, "ANIMSTATE_RUN", "umrf"},
    {4, "ANIMSTATE_BACK1", "umwb"},          {5, "ANIMSTATE_BACK2", "umrb"},
    {6, "ANIMSTATE_SPRINT", "umrf1"},        {7, nullptr, ""},
    {8, nullptr, ""},                        {9, "ANIMSTATE_TURNLEFT", "umttlfs"},
    {10, "ANIMSTATE_TURNRIGHT", "umttrfs"},  {11, "ANIMSTATE_STRAFE_L1", "umwsl"},
    {12, "ANIMSTATE_STRAFE_L2", "umrsl"},    {13, "ANIMSTATE_STRAFE_R1", "umwsr"},
    {14, "ANIMSTATE_STRAFE_R2", "umrsr"},    {15, "ANIMSTATE_JUMP", "uajum"},
    {16, "ANIMSTATE_FALLING", "uajfm"},      {17, "ANIMSTATE_LANDING", "uajlm"},
    {18, nullptr, "umrfa"},                  {19, "ANIMSTATE_TRANSITION", "udhff"},
    {254, "ANIMSTATE_DISABLED", ""},         {255, "ANIMSTATE_DEAD", ""},
};

// How a stance chooses its letter.
enum LetterRule { kAlways, kWithMount, kStanceForm };

// The rule says when the letter counts; where it does not, StanceAnimLetter falls back to 'u'.
struct StanceRow {
    int32_t stance;
    const char* name;
    char letter;
    LetterRule rule;
};

// Letters are not unique: stealth and fly share 's', both mounted stances 'm' and the three
// rocking stances 'r'. A stance can't be recovered from an animation name.
constexpr StanceRow kStances[] = {
    {0, "STANCE_UPRIGHT", 'u', kAlways},        {1, "STANCE_STEALTH", 's', kAlways},
    {2, "STANCE_PRONE", 'p', kAlways},          {3, "STANCE_SWIM", 'w', kAlways},
    {4, "STANCE_RIDINGHORSE", 'm', kWithMount}, {5, "STANCE_DRIVING", 'm', kWithMount},
    {10, "STANCE_FLY", 's', kAlways},           {11, "STANCE_CLIMB", 'b', kAlways},
    {12, "STANCE_ROCKING", 'r', kStanceForm},   {13, "STANCE_ROCKING2", 'r', kStanceForm},
    {14, "STANCE_ROCKING3", 'r', kStanceForm},  {128, "STANCE_SQUAT", 'q', kStanceForm},
    {129, "STANCE_SIT", 'g', kStanceForm},      {130, "STANCE_LOUNGE", 'l', kStanceForm},
    {131, "STANCE_SLEEP", 'e', kStanceForm},    {132, "STANCE_SITCHAIR", 'c', kStanceForm},
    {133, "STANCE_KNOCKBACK", 'k', kStanceForm}, {134, "STANCE_LOOTING", 'o', kStanceForm},
    {135, "STANCE_SITCHAIR2", 't', kStanceForm},
};

const StateRow* FindState(int32_t state) {
    for (const StateRow& row : kStates)
        if (row.state == state)
            return &row;
    return nullptr;
}

const StanceRow* FindStance(int32_t stance) {
    for (const StanceRow& row : kStances)
        if (row.stance == stance)
            return &row;
    return nullptr;
}

// The letter X of the transitions to upright ("XtXtu") by the stance left.
char UprightTransitionLetter(int32_t current) {
    // Zero means no transition to upright. That covers swim, fly, climb and looting, although
    // looting has a letter in kStances.
    switch (current) {
        case STANCE_PRONE: return 'p';
        case STANCE_RIDINGHORSE:
        case STANCE_DRIVING: return 'm';
        case STANCE_ROCKING:
        case STANCE_ROCKING2:
        case STANCE_ROCKING3: return 'r';
        case STANCE_SQUAT: return 'q';
        case STANCE_SIT: return 'g';
        case STANCE_LOUNGE: return 'l';
        case STANCE_SLEEP: return 'e';
        case STANCE_SITCHAIR: return 'c';
        case STANCE_KNOCKBACK: return 'k';
        case STANCE_SITCHAIR2: return 't';
        default: return 0;
    }
}

// The transition's base name into out ("" when none).
void TransitionBase(int32_t target, int32_t current, char out[8]) {
    // Emptied first, so a stance pair that matches no case leaves "". Equal stances are not
    // filtered here: riding to riding would still give "mtutm", so callers compare the stances
    // before asking.
    out[0] = 0;
    const bool fromSleep = current == STANCE_SLEEP;
    const char* fixed = nullptr;
    switch (target) {
        case STANCE_UPRIGHT:
        case STANCE_STEALTH:
            // Leaving STANCE_SIT gives 'g' and so "gtgtu". Five characters and the terminator fit
            // the 8 bytes of out.
            if (char x = UprightTransitionLetter(current))
                std::snprintf(out, 8, "%ct%ctu", x, x);
            return;
        case STANCE_PRONE:
            if (current == STANCE_UPRIGHT || current == STANCE_STEALTH)
                fixed = "ptutp";
            break;
        case STANCE_RIDINGHORSE:
        case STANCE_DRIVING: fixed = "mtutm"; break;
        case STANCE_ROCKING:
        case STANCE_ROCKING2:
        case STANCE_ROCKING3: fixed = "rtutr"; break;
        case STANCE_SITCHAIR: fixed = "ctutc"; break;
        case STANCE_KNOCKBACK: fixed = "ktutk"; break;
        case STANCE_SITCHAIR2: fixed = "ttutt"; break;
        // Squat and sit have separate entries from sleep, "qtetq" and "gtetg"; from any other
        // stance they use the "tut" form.
        case STANCE_SQUAT: fixed = fromSleep ? "qtetq" : "qtutq"; break;
        case STANCE_SIT: fixed = fromSleep ? "gtetg" : "gtutg"; break;
        case STANCE_LOUNGE: fixed = fromSleep ? "etete" : "ltutl"; break;
        case STANCE_SLEEP: fixed = current == STANCE_LOUNGE ? "etete" : "etute"; break;
        default: break;
    }
    if (fixed)
        std::snprintf(out, 8, "%s", fixed);
}

bool RidingOrDriving(int32_t stance) {
    return stance == STANCE_RIDINGHORSE || stance == STANCE_DRIVING;
}

}  // namespace

const char* AnimStateName(int32_t state) {
    const StateRow* row = FindState(state);
    // The second test is needed for rows that exist without a name, such as state 18.
    return row && row->name ? row->name : "Unknown State";
}

const char* StanceName(int32_t stance) {
    const StanceRow* row = FindStance(stance);
    return row ? row->name : "Unknown Stance";
}

const char* StateAnimCode(int32_t state) {
    const StateRow* row = FindState(state);
    return row ? row->code : "";
}

char StanceAnimLetter(int32_t stance, const Actor* mount, uint32_t animationFlags) {
    const StanceRow* row = FindStance(stance);
    // An unknown stance is treated as upright, so a name can still be built for it.
    if (!row)
        return 'u';
    switch (row->rule) {
        // Without a mount, a riding or driving stance uses the upright letter, which makes walking
        // "umwf" rather than "mmwf".
        case kWithMount: return mount ? row->letter : 'u';
        case kStanceForm: return (animationFlags & kAnimIdle) ? row->letter : 'u';
        default: return row->letter;
    }
}

bool FormatAnimName(char* out, size_t size, const char* format, ...) {
    if (!out || size == 0)
        return false;
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(out, size, format, args);
    va_end(args);
    // vsnprintf returns the full length the text needed, so n equal to size already means the last
    // character was cut: a buffer of 8 holds 7. The cut text is dropped so that no clip is looked
    // up under half a name.
    if (n < 0 || size_t(n) >= size) {
        out[0] = 0;
        return false;
    }
    return true;
}

namespace AnimationController {

void TransitionAnimName(int32_t target, int32_t current, char* out, size_t size, const Actor* actor, bool farSide) {
    if (!out || size == 0)
        return;
    // The base is built apart from out because the suffixes depend on the actor. Entering
    // STANCE_RIDINGHORSE from the far side of an actor whose set is X gives "mtutmr_X"; without an
    // actor it is plain "mtutm" and farSide is ignored.
    char base[8];
    TransitionBase(target, current, base);
    if (!base[0]) {
        out[0] = 0;
        return;
    }
    if (!actor)
        FormatAnimName(out, size, "%s", base);
    else
        FormatAnimName(out, size, "%s%s_%s", base, farSide ? "r" : "", actor->animationSetName);
}

V3DCLIP* LoadPrimaryAnimation(Actor* actor, const char* name, int32_t stance, bool looping) {
    if (!actor || !actor->animationSet || !name)
        return nullptr;
    // A clip already in the set is returned as it was first loaded; looping and the stance's axes
    // matter only to the request that loads it.
    if (V3DCLIP* found = actor->animationSet->FindAnimation(name))
        return found;
    int axes = 1;
    if (stance == STANCE_SITCHAIR || stance == STANCE_SITCHAIR2)
        axes = 0;
    else if (stance == STANCE_CLIMB)
        axes = 3;
    // The model is needed only for loading, so an actor without one can still get clips its set
    // already holds.
    if (!actor->model || !actor->model->model)
        return nullptr;
    LogPrintf(8, "Loading Primary Animation (AnimationController): %s...(%s)\n", name,
              actor->name ? actor->name : "");
    return actor->animationSet->LoadAnimation(name, actor->model->model, actor->model->rootBone, looping, axes);
}

V3DCLIP* FindStateAnimation(Actor* mount, int32_t state, Actor* actor, int32_t currentStance, int32_t targetStance) {
    char name[64] = "";
    bool looping = false;
    // The mount, not the actor, is passed for the suffix, so a mounted transition names the
    // mount's set. A transition found here is not looped, and if its clip can't be loaded the
    // result is null, with no fallback to the state's animation.
    if (currentStance != targetStance)
        TransitionAnimName(targetStance, currentStance, name, sizeof name, mount, false);
    // Reached with an empty name when the stances are equal or the pair has no transition. The
    // state then decides: walking (1) in STANCE_STEALTH takes 's' plus "mwf" from "umwf", giving
    // "smwf".
    if (!name[0]) {
        if (state == ANIMSTATE_IDLE || state >= ANIMSTATE_TRANSITION || state < 0)
            return nullptr;
        const char* code = StateAnimCode(state);
        // Guards the code + 1 below, which would step past the terminator of an empty code, as for
        // states 7 and 8.
        if (!code[0])
            return nullptr;
        const uint32_t flags = actor ? actor->animationFlags : 0;
        if (!FormatAnimName(name, sizeof name, "%c%s", StanceAnimLetter(targetStance, mount, flags), code + 1))
            return nullptr;
        // Mounted clips are specific to the mount's skeleton. The suffix is written over the
        // terminator, with only the remaining space as its limit.
        if (mount && (RidingOrDriving(currentStance) || RidingOrDriving(targetStance))) {
            const size_t used = std::strlen(name);
            if (!FormatAnimName(name + used, sizeof name - used, "_%s", mount->animationSetName))
                return nullptr;
        }
        looping = true;
    }
    return LoadPrimaryAnimation(actor, name, targetStance, looping);
}

bool PlayPrimaryAnimation(Actor* mount, Actor* actor, const char* name, int32_t stance, int32_t state) {
    if (!actor || !name)
        return false;
    const bool transition = state == ANIMSTATE_TRANSITION;
    // Upright is excluded, so leaving a mount never uses the far-side "r" variant, even from
    // behind it.
    const bool farSide = transition && stance != STANCE_UPRIGHT && mount && actor->IsBehind(mount);
    bool started = false;
    // The actor's clip carries the mount's set name while in another stance or in transition; an
    // upright actor outside a transition plays the plain name, even if a mount was passed.
    if (mount && (stance != STANCE_UPRIGHT || transition)) {
        char own[64];
        if (FormatAnimName(own, sizeof own, "%s%s_%s", name, farSide ? "r" : "", mount->animationSetName))
            started = actor->LoadPrimaryAnimation(own, state);
    } else {
        // Turns and the two "umrs" strafes start only on characters; for other actors nothing is
        // started and the result stays false.
        const bool turning = state == 9 || state == 10 || state == 12 || state == 14;
        if (actor->isCharacter || !turning)
            started = actor->LoadPrimaryAnimation(name, state);
    }
    // The mount moves along with its rider only for states up to the transition, and a mount
    // flagged kAnimNotAlive is left as it is.
    if (state <= ANIMSTATE_TRANSITION && mount && (actor->IsRidingStance() || transition) &&
        !(mount->animationFlags & kAnimNotAlive)) {
        if (actor->stance == STANCE_DRIVING)
            return true;
        char ridden[64];
        // The mount plays the same name with 'u' as its first letter and no set suffix: "mtutm"
        // from the far side becomes "ututmr". The name[0] test keeps name + 1 inside the string.
        if (name[0] && FormatAnimName(ridden, sizeof ridden, "u%s%s", name + 1, farSide ? "r" : "")) {
            mount->LoadPrimaryAnimation(ridden, state);
            // This replaces the mount's flags rather than adding to them.
            if (transition)
                mount->animationFlags = kAnimPlayOnce | kAnimIdle;
        }
    }
    return started;
}

float GetStateAnimSpeed(Actor* actor, int32_t state) {
    V3DCLIP* clip = FindStateAnimation(nullptr, state, actor, STANCE_UPRIGHT, STANCE_UPRIGHT);
    // A null actor yields a null clip, so speedPercent is read only from a real actor. A clip
    // speed of 4 at 150 percent gives 6.
    return clip ? clip->speed * float(actor->speedPercent) * 0.01f : 0.0f;
}

void GetStateAnimVelocity(double out[3], Actor* mount, int32_t state, Actor* actor, int32_t currentStance,
                          int32_t targetStance) {
    V3DCLIP* clip = FindStateAnimation(mount, state, actor, currentStance, targetStance);
    for (int c = 0; c < 3; ++c)
        out[c] = clip ? double(clip->velocity[c]) : 0.0;
}

float GetStateAnimHeading(Actor* mount, int32_t state, Actor* actor, int32_t currentStance, int32_t targetStance) {
    V3DCLIP* clip = FindStateAnimation(mount, state, actor, currentStance, targetStance);
    if (!clip)
        return 0.0f;
    const double x = clip->velocity[0], y = clip->velocity[1];
    const double length = std::sqrt(x * x + y * y);
    // Written as a negation so that a NaN length also ends here, as does a clip without horizontal
    // movement, before the division.
    if (!(length > 0))
        return 0.0f;
    // Rounding can put x / length a hair outside acos's domain.
    const double c = std::fmax(-1.0, std::fmin(1.0, x / length));
    // acos covers only the half turn 0..1800, so the sign of y picks the side: velocity (0, 1)
    // gives 900, (0, -1) gives -900 and (-1, 0) gives 1800.
    const double tenths = std::acos(c) * 1800.0 / M_PI;
    return float(y < 0 ? -tenths : tenths);
}

void FlattenVector(double out[3], const double in[3]) {
    // Taken before out is written, so in and out may be the same array. The length is not restored
    // after z is dropped: (3, 4, 5) becomes (3, 4, 0).
    const bool zero = in[0] == 0 && in[1] == 0 && in[2] == 0;
    out[0] = zero ? 0 : in[0];
    out[1] = zero ? 0 : in[1];
    out[2] = 0;
}

float GetStateTableSpeed(const char* skeleton, int32_t state, int32_t stance) {
    AnimationSet* set = ActorLink().findAnimationSet && skeleton ? ActorLink().findAnimationSet(skeleton) : nullptr;
    const char* code = StateAnimCode(state);
    char name[32];
    // With no mount and no flags given, riding, driving and the sitting-type stances all resolve
    // to 'u'.
    if (!set || !code[0] || !FormatAnimName(name, sizeof name, "%c%s", StanceAnimLetter(stance, nullptr, 0), code + 1))
        return 0.0f;
    // Only looks the clip up and never loads it, so the speed is 0 until something else has loaded
    // that animation. The speed percent is left to the caller.
    V3DCLIP* clip = set->FindAnimation(name);
    return clip ? clip->speed : 0.0f;
}

}  // namespace AnimationController

// ---- The actor's answers over the controller ----

float Actor::GetAnimBlendTime(V3DCLIP* clip) {
    if (animationState == ANIMSTATE_JUMP || animationState == ANIMSTATE_LANDING ||
        animationState == ANIMSTATE_FALLING) {
        // Airborne blends are counted in frames of the clip: at 30 frames per second, falling
        // blends over 8/30 s and jumping or landing over 2/30 s. Returning here also leaves a
        // pending noBlendOnce for a later call.
        const int rate = V3D_GetClipFrameRate(clip);
        if (rate <= 0)
            return 0.0f;
        return (animationState == ANIMSTATE_FALLING ? 8.0f : 2.0f) / float(rate);
    }
    if (noBlendOnce) {
        // Asking consumes the flag, so a second call for the same clip change would get the normal
        // blend time.
        noBlendOnce = 0;
        return 0.0f;
    }
    if (IsRidingStance() && animationState == ANIMSTATE_IDLE)
        return 0.0f;
    return emoteFlag ? 0.5f : 0.25f;
}

float Actor::GetAnimationDuration(const char* animName) {
    if (!animName)
        return 0.0f;
    // This may load the clip, and then as a looping one that stays in the set for later users. A
    // length of 45 at rate 30 gives 1.5.
    V3DCLIP* clip = AnimationController::LoadPrimaryAnimation(this, animName, stance, true);
    const int rate = V3D_GetClipFrameRate(clip);
    return clip && rate > 0 ? float(clip->length) / float(rate) : 0.0f;
}

double Actor::GetStateMoveSpeed(int state, int inStance, Actor* mount) {
    if (state >= ANIMSTATE_TRANSITION || state < 0)
        return 0.0;
    // A rider moves at the mount's pace: the mount's set, its upright clips and its own percent.
    // This comes before the idle and turn test, so those states are looked up for a mount but are
    // 0 on foot.
    if (RidingOrDriving(inStance) && mount)
        return double(AnimationController::GetStateTableSpeed(mount->animationSetName, state, STANCE_UPRIGHT)) *
               double(mount->speedPercent) * 0.01;
    if (state == ANIMSTATE_IDLE || state == ANIMSTATE_TURNLEFT || state == ANIMSTATE_TURNRIGHT)
        return 0.0;
    return double(AnimationController::GetStateTableSpeed(animationSetName, state, inStance)) *
           double(speedPercent) * 0.01;
}

float Actor::GetMountSpeedStep(bool forward, bool absolute, int state, int givenSpeedPercent) {
    Actor* mount = GetMount();
    // Only a mount with its vehicle record (kind 2) answers; those records belong to the vehicle system.
    if (!IsRidingStance() || !mount || !mount->suspension || mount->actorClass != 2)
        return 0.0f;
    const double p = mount->speedPercent;
    // Passing STANCE_DRIVING selects the mount branch of GetStateMoveSpeed, whatever the rider's
    // actual stance.
    auto m = [&](int s) { return GetStateMoveSpeed(s, STANCE_DRIVING, mount); };
    if (absolute)
        return float(m(state) * p / 100.0);
    // From a standstill the step is the whole speed of the first gear, walk or BACK1.
    if (state == ANIMSTATE_IDLE)
        return float(double(AnimationController::GetStateTableSpeed(mount->animationSetName,
                                                                     forward ? ANIMSTATE_WALK : ANIMSTATE_BACK1,
                                                                     STANCE_UPRIGHT)) *
                     p * 0.01);
    if (forward) {
        switch (state) {
            case ANIMSTATE_RUN: return givenSpeedPercent == 100 && p > 100 ? float(m(3) * (p / 100.0 - 1.0)) : 0.0f;
            case ANIMSTATE_WALK:
            // Relies on walk, jog and run being numbered 1, 2, 3: with m(1) = 2 and m(2) = 5,
            // walking steps up by 3. While reversing, the forward steps below go from BACK2 to
            // BACK1 and from there to a stop.
            case ANIMSTATE_JOG: return float(m(state + 1) - m(state));
            case ANIMSTATE_BACK2: return float(m(5) - m(4));
            case ANIMSTATE_BACK1: return float(m(4));
            default: return 0.0f;
        }
    }
    // Not forward means slowing down or reversing harder: walk gives up its whole speed, and BACK1
    // steps on to BACK2, after which there is no further step.
    switch (state) {
        case ANIMSTATE_WALK: return float(m(1));
        case ANIMSTATE_JOG:
        case ANIMSTATE_RUN:
            // Above 100 percent the step removes just the excess: at 125 it is 1 - 100/125 = 0.2
            // of the speed. Otherwise it drops to the next lower gear. The comparison also keeps a
            // zero percent out of the division.
            return givenSpeedPercent > 100 ? float(m(state) * (1.0 - 100.0 / givenSpeedPercent))
                                           : float(m(state) - m(state - 1));
        case ANIMSTATE_BACK1: return float(m(5) - m(4));
        default: return 0.0f;
    }
}
