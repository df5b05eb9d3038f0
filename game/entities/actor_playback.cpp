// The actor's animation tree: primary and secondary clips blended per node, an overlay flinch over both, the model
// animation played outside the tree, frame clocks and their note tracks.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/log.h"
#include "game/entities/actor.h"
#include "game/entities/actor_links.h"
#include "game/entities/animation_controller.h"
#include "game/entities/animation_set.h"
#include "game/entities/game_world.h"
#include "models/anim/v3d_anim.h"
#include "models/anim/v3d_anim_tree.h"
#include "models/anim/v3d_notes.h"
#include "models/anim/v3d_skeleton.h"
#include "models/v3d_model.h"

namespace {

constexpr float kSecondaryFadeIn = 0.067f;  // seconds
constexpr float kSecondaryFadeOut = 0.2f;
constexpr int32_t kStateNotes = 2;  // the class mask of notes fired when a clip is cut short

// Every caller treats a rate of zero or less as a clip that can't be advanced, which also keeps
// GetPrimaryMotionEndTime from dividing by zero.
float ClipRate(V3DCLIP* clip) {
    return float(V3D_GetClipFrameRate(clip));
}

// Wraps a frame into [0, n): fmod, since repeated subtraction spins on a huge step.
float WrapFrame(float frame, float n) {
    float f = std::fmod(frame, n);
    // fmod keeps the sign of the frame: -2 in a 30-frame clip stays -2 and becomes 28 here.
    if (f < 0)
        f += n;
    // A zero n or an infinite frame makes fmod return NaN, which would stick in the frame clock
    // for good; restart at 0 instead.
    return std::isfinite(f) ? f : 0.0f;
}

// The set's transition mask for a pair of clips, or null without a table.
V3DANIMMASK* TransitionMask(AnimationSet* set, V3DCLIP* from, V3DCLIP* to) {
    V3DANIMMASKSET* table = set ? set->BlendTable() : nullptr;
    return table ? V3D_FindTransitionMask(from, to, table) : nullptr;
}

}  // namespace

// The notes span runs from `before` to `now`. Callers that cut a clip short pass its length as
// `now` with kStateNotes, so the state notes still ahead are not lost; FireAnimationNotes passes
// the current frame with V3D_NOTE_ALL.
void Actor::RunNotes(V3DANIM* anim, V3DCAMERA* camera, float now, float before, int32_t frameCount, int32_t mask) {
    V3D_FireAnimationNotes(anim, reinterpret_cast<intptr_t>(model ? model->model : nullptr),
                           reinterpret_cast<intptr_t>(camera), 1, reinterpret_cast<intptr_t>(sceneObject), now,
                           before, frameCount, mask);
}

// The node is listed in treeNodes only if it was created, so BuildAnimationTree can detect a
// failure by counting the list.
V3DTIMERNODE* Actor::NewWeightNode(int mode, float value, float blendTime) {
    V3DTIMERNODE* t = V3D_CreateTimerNode(mode, value, blendTime);
    if (t)
        treeNodes.push_back(&t->base);
    return t;
}

// The weight goes into child slot 0 and carries the frame to show, not a blend share. A null clip
// makes an empty node for a later V3D_SetAnimClip to fill.
V3DCLIPNODE* Actor::NewClipNode(V3DCLIP* clip, V3DTIMERNODE* weight, bool posed) {
    V3DCLIPNODE* c = V3D_CreateClipNode(model ? model->model : nullptr, clip, posed ? 1 : 0, GameTime());
    if (c) {
        treeNodes.push_back(&c->base);
        V3D_SetAnimNodeChild(&c->base, 0, AnimBase(weight));
    }
    return c;
}

// Slot 0 holds the weight, slots 1 and 2 the inputs. Weight 0 shows only `a`, and a rising weight
// brings in `b`.
V3DBLENDNODE* Actor::NewBlendNode(V3DANIMNODE* a, V3DANIMNODE* b, V3DTIMERNODE* weight) {
    V3DBLENDNODE* n = V3D_CreateBlendNode();
    if (n) {
        treeNodes.push_back(&n->base);
        V3D_SetAnimNodeChild(&n->base, 0, AnimBase(weight));
        V3D_SetAnimNodeChild(&n->base, 1, a);
        V3D_SetAnimNodeChild(&n->base, 2, b);
    }
    return n;
}

// Builds rootBlend(bodyBlend(primary, secondary), overlay) with both blend weights at 0, so only
// the primary clip shows at first. Needs a set name from SetAnimationSetName and a loaded model;
// otherwise it returns without taking a reference.
void Actor::BuildAnimationTree(AnimationSet* set) {
    if (!animationSetName[0] || !model || !model->model || !set)
        return;
    // A tree built again would leave the old nodes and set reference behind. The new reference is taken first: the
    // set being released may be the same one, held by nobody else.
    AcquireAnimationSet(set);
    if (animationTree || !treeNodes.empty() || animationSet)
        ReleaseAnimation();
    animationSet = set;
    LoadVariantCounts();
    char idleName[kNameBuffer];
    FormatAnimName(idleName, sizeof idleName, "%s%d", "ubpi", 1);
    // Looked up only, not loaded: if the set lacks it, the primary node starts empty until
    // LoadPrimaryAnimation fills it.
    V3DCLIP* idle = set->FindAnimation(idleName);
    primaryWeight = NewWeightNode(V3D_TIMER_SET, 0.0f, 1.0f / 30.0f);
    primaryClip = NewClipNode(idle, primaryWeight, false);
    secondaryWeight = NewWeightNode(V3D_TIMER_SET, 0.0f, 1.0f / 30.0f);
    secondaryClip = NewClipNode(nullptr, secondaryWeight, false);
    bodyBlendWeight = NewWeightNode(V3D_TIMER_SET, 0.0f, 0.1f);
    bodyBlend = NewBlendNode(AnimBase(primaryClip), AnimBase(secondaryClip), bodyBlendWeight);
    overlayWeight = NewWeightNode(V3D_TIMER_SET, 0.0f, 0.0f);
    overlayClip = NewClipNode(nullptr, overlayWeight, false);
    overlayBlendWeight = NewWeightNode(V3D_TIMER_SET, 0.0f, 0.0f);
    rootBlend = NewBlendNode(AnimBase(bodyBlend), AnimBase(overlayClip), overlayBlendWeight);
    if (rootBlend)
        animationTree = V3D_CreateAnimTree(model->model, set->NodeCount(), &rootBlend->base);
    // Ten is five weights, three clips and two blends. The tree may exist although one inner node
    // failed, so the count is checked as well and a partial tree is given up whole.
    if (!animationTree || treeNodes.size() != 10) {
        LogPrintf(1, "Actor::BuildAnimationTree: out of memory for %s\n", name ? name : "");
        ReleaseAnimation();
    }
}

// With `rebuild` the current tree is released but no new one is built; that takes a later
// BuildAnimationTree. Without it only the stored name changes and a running tree keeps its old
// set. A null name clears the stored one.
void Actor::SetAnimationSetName(const char* setName, bool rebuild) {
    if (!setName && !animationSetName[0])
        return;
    if (!rebuild) {
        if (setName && std::strncmp(setName, animationSetName, sizeof animationSetName) == 0)
            return;
    } else if (animationTree) {
        ReleaseAnimation();
    }
    // The caller may hand over the name itself (the loader re-applies the actor's own): nothing to copy then.
    if (setName != animationSetName)
        std::snprintf(animationSetName, sizeof animationSetName, "%s", setName ? setName : "");
}

// Unpacks three counts from one word, lowest byte first: 0x030201 gives 1, 2, 3. If the lookup
// isn't linked or fails, the earlier counts stay.
void Actor::LoadVariantCounts() {
    uint32_t packed = 0;
    if (!ActorLink().variantCounts || !ActorLink().variantCounts(animationSetName, &packed))
        return;
    for (int i = 0; i < 3; ++i)
        variantCounts[i] = uint8_t(packed >> (8 * i));
}

// During a blend the incoming clip is in nextClip, so the frame clocks follow its length and rate
// rather than those of the clip fading out.
V3DCLIP* Actor::GetPrimaryClipAnimation() {
    if (!primaryClip)
        return nullptr;
    return primaryClip->nextClip ? primaryClip->nextClip : primaryClip->clip;
}

// Finds or loads the clip, then starts it on the primary node and resets the frame clock. Returns
// true without restarting if that clip is already playing or blending in. The state may be
// recorded even when the call then fails.
bool Actor::LoadPrimaryAnimation(const char* animName, int state) {
    char current[kNameBuffer];
    V3DCLIP* clip = nullptr;
    // One retry: a missing alternative run falls back to the plain run.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!animName)
            return false;
        // While emoteFlag is set, a state below 1 doesn't overwrite the recorded one.
        if (state >= 1 || !emoteFlag)
            animationState = uint32_t(state);
        if (!model || !model->model || !animationSet)
            return false;
        clip = animationSet->FindAnimation(animName);
        if (!clip) {
            // Looping and axes are fixed when the clip is first loaded; a clip already in the set
            // keeps the settings it was loaded with.
            const bool looping = state <= 14 && stance == previousStance;
            const int axes = IsSitting() ? 0 : stance == 11 ? 3 : 1;
            clip = animationSet->LoadAnimation(animName, model->model, model->rootBone, looping, axes);
            if (clip)
                LogPrintf(8, "Loading Primary Animation (Actor): %s...(%s)\n", animName, name ? name : "");
        }
        if (clip || state != 18)
            break;
        // The name is copied to a buffer outside the loop because animName is still used in the
        // log after it. State 3 also ends the retry, since only 18 comes round again.
        std::snprintf(current, sizeof current, "umrf");
        animName = current;
        state = 3;
    }
    // The first request for state 11 or 13 settles this once: 2 if the clip exists, 1 if not,
    // while 0 means not yet tried.
    if (strafeSupport == 0 && (state == 11 || state == 13))
        strafeSupport = clip ? 2 : 1;
    // With nothing to play the actor drops to idle, and the zero time makes the next idle due at
    // once.
    if (!clip) {
        animationFlags = kAnimIdle;
        nextIdleTime = 0;
        return false;
    }
    if (!primaryClip)
        return false;
    if (clip == primaryClip->nextClip || clip == primaryClip->clip)
        return true;
    float blend = 0.0f;
    // Blending is kept for the local player and for visible actors within 2500 units (2500 squared
    // is 6250000); others switch at once with a blend of 0.
    if (localPlayer || (inView && viewDistanceSq < 6250000.0f)) {
        blend = GetAnimBlendTime(clip);
        // A change into idle that doesn't follow a play-once clip uses a fixed 0.1 seconds, but
        // only where a blend was due anyway.
        if (blend > 0 && (animationFlags & kAnimIdle) && animationFlags != previousAnimationFlags &&
            !(previousAnimationFlags & kAnimPlayOnce))
            blend = 0.1f;
    }
    // This must come before V3D_SetAnimClip, while the old clip is still on the node. Cut at frame
    // 12 of 30, it fires the state notes from 12 to 30.
    if (V3DCLIP* old = primaryClip->clip; old && TheGameWorld()) {
        const float from = V3D_GetTimerValue(primaryWeight);
        if (from >= 0)
            RunNotes(old->anim, nullptr, float(old->anim ? old->anim->frameCount : 0), from,
                     old->anim ? old->anim->frameCount : 0, kStateNotes);
    }
    if (!V3D_SetAnimClip(primaryClip, clip, blend, GameTime())) {
        if (state == 0)
            nextIdleTime = 0;
        return false;
    }
    // A dead actor goes straight to the end pose, frame 29 of a 30-frame clip, instead of playing
    // the clip again.
    if (!IsAlive()) {
        holdLastFrame = 1;
        primaryFrame = float(clip->length - 1);
    } else {
        primaryFrame = 0.0001f;
    }
    // -1 lies below frame 0, so the next FireAnimationNotes sees a new whole frame and fires the
    // notes at the clip's start.
    primaryNotesFrame = -1;
    if (IsCameraActor())
        LogPrintf(1, "Primary Animation='%s' State=%d...(%s)\n", animName, int(animationFlags), name ? name : "");
    // The mask belongs to a pair of clips, so a new primary under a running secondary needs a
    // fresh lookup; LoadSecondaryAnimation does the same from the other side.
    if (animationSet->BlendTable() && secondaryClip && secondaryClip->clip) {
        blendEntry = TransitionMask(animationSet, clip, secondaryClip->clip);
        V3D_SetBlendNodeMask(bodyBlend, blendEntry);
    }
    return true;
}

// The caller must have checked animationSet. `looping` and `axes` count only if the clip has to be
// loaded.
V3DCLIP* Actor::FindOrLoadClip(const char* animName, bool looping, int axes) {
    V3DCLIP* clip = animationSet->FindAnimation(animName);
    if (!clip && model && model->model)
        clip = animationSet->LoadAnimation(animName, model->model, model->rootBone, looping, axes);
    return clip;
}

// With `playNow` the clip replaces a running one; without it the call is refused while a secondary
// clip plays or the actor is out of view. Dead actors play none.
bool Actor::LoadSecondaryAnimation(const char* animName, bool playNow, bool stopFirst) {
    if (!animationSet || !animName || !IsAlive() || !secondaryClip)
        return false;
    if (playNow) {
        // 255 means nothing pending. B wins over A, and both are cleared, so a reaction that lost
        // is dropped rather than applied later.
        if (pendingReactionB != 255)
            SetGripWeight(int(pendingReactionB), true);
        else if (pendingReactionA != 255)
            SetGripWeight(int(pendingReactionA), false);
        pendingReactionA = pendingReactionB = 255;
    } else if (secondaryClip->clip || !inView) {
        return false;
    }
    // Stopping first fires the old clip's remaining state notes; without it the old clip is
    // replaced silently.
    if (stopFirst)
        StopSecondaryAnimation();
    V3DCLIP* clip = animationSet->FindAnimation(animName);
    if (!clip) {
        const int axes = std::strstr(animName, "reload") ? 0 : std::strstr(animName, "fire3") ? 3 : 1;
        LogPrintf(8, "Loading Secondary Animation: %s...(%s)\n", animName, name ? name : "");
        clip = FindOrLoadClip(animName, true, axes);
        if (!clip)
            return false;
    }
    if (IsCameraActor())
        LogPrintf(1, "Secondary Animation='%s'\n", animName);
    V3D_SetAnimClip(secondaryClip, clip, 0.0f, 0.0);
    // -1 marks the clip as not started: UpdateSecondaryAnimation turns it into frame 0, so the
    // first update doesn't skip ahead by dt.
    V3D_SetTimerTarget(secondaryWeight, -1.0f);
    V3D_SetTimerTarget(bodyBlendWeight, 0.0f);
    secondaryFrame = 0.0001f;
    secondaryNotesFrame = -1;
    if (animationSet->BlendTable()) {
        blendEntry = TransitionMask(animationSet, primaryClip ? primaryClip->clip : nullptr, clip);
        V3D_SetBlendNodeMask(bodyBlend, blendEntry);
    }
    return true;
}

// secondaryWeight itself is the clock: its value is the last frame, moved on by rate times dt and
// written back. At 30 frames a second, 0.1 seconds takes frame 10 to 13.
void Actor::UpdateSecondaryAnimation(float dt) {
    V3DCLIP* clip = secondaryClip ? secondaryClip->clip : nullptr;
    const float r = ClipRate(clip);
    if (!clip || clip->length <= 0 || r <= 0)
        return;
    const float n = float(clip->length);
    const float value = V3D_GetTimerValue(secondaryWeight);
    const float frame = value < 0 ? 0.0f : value + r * dt;
    secondaryFrame = frame;
    if (frame >= n) {
        StopSecondaryAnimation();
        return;
    }
    // Fades are measured in frames here: at rate 30 about 2 in and 6 out. Positive values from the
    // transition mask replace them unscaled, so they are frames already.
    float fadeIn = kSecondaryFadeIn * r, fadeOut = kSecondaryFadeOut * r;
    if (blendEntry && blendEntry->param1 > 0)
        fadeIn = blendEntry->param1;
    if (blendEntry && blendEntry->param2 > 0)
        fadeOut = blendEntry->param2;
    // With 30 frames and a fade-out of 6, frame 27 gives 1 - (27 - 24) / 6 = 0.5. In a clip too
    // short for both fades, the fade-in is tested first.
    float weight = 1.0f;
    if (frame < fadeIn)
        weight = frame / fadeIn;
    else if (frame > n - fadeOut)
        weight = 1.0f - (frame - (n - fadeOut)) / fadeOut;
    V3D_SetTimerTarget(secondaryWeight, frame);
    V3D_SetTimerTarget(bodyBlendWeight, weight);
}

// Fires the state notes not yet reached, then empties the node and returns the body to the primary
// clip. Does nothing without a secondary clip.
void Actor::StopSecondaryAnimation() {
    V3DCLIP* clip = secondaryClip ? secondaryClip->clip : nullptr;
    if (!clip)
        return;
    const float n = float(clip->length);
    const float w = secondaryWeight ? V3D_GetTimerValue(secondaryWeight) : 0.0f;
    if (TheGameWorld() && w >= 0 && w < n)
        RunNotes(clip->anim, nullptr, n, secondaryNotesFrame, clip->length, kStateNotes);
    secondaryFrame = n;
    V3D_SetAnimClip(secondaryClip, nullptr, 0.0f, GameTime());
    V3D_SetTimerTarget(secondaryWeight, 0.0f);
    V3D_SetTimerTarget(bodyBlendWeight, 0.0f);
}

// The overlay holds one fixed frame, `pose`, and only its blend weight moves over time. Refused
// while another clip is waiting on the node.
bool Actor::PlayOverlayAnimation(const char* animName, float pose, float strength, float fadeIn, float hold,
                                 float fadeOut) {
    if (!animationSet || !animName || !overlayClip || overlayClip->nextClip)
        return false;
    V3DCLIP* clip = FindOrLoadClip(animName, true, 1);
    if (!clip)
        return false;
    V3D_SetAnimClip(overlayClip, clip, 0.0f, GameTime());
    V3D_SetTimerTarget(overlayWeight, pose);
    V3D_SetTimerTarget(overlayBlendWeight, 0.0f);
    if (animationSet->BlendTable())
        V3D_SetBlendNodeMask(rootBlend, TransitionMask(animationSet, primaryClip ? primaryClip->clip : nullptr, clip));
    // Slot 0 is the elapsed time, with -1 for not started; slot 4 is the total, so 0.1 in, 0.2
    // hold and 0.3 out give 0.6 seconds.
    overlayEnvelope[0] = -1.0f;
    overlayEnvelope[1] = strength;
    overlayEnvelope[2] = fadeIn;
    overlayEnvelope[3] = fadeOut;
    overlayEnvelope[4] = fadeIn + hold + fadeOut;
    return true;
}

void Actor::UpdateOverlayAnimation(float dt) {
    // Written as a negated test so that a NaN step is turned away as well as zero and negative
    // ones.
    if (!overlayClip || !overlayClip->clip || !(dt > 0))
        return;
    float& elapsed = overlayEnvelope[0];
    const float strength = overlayEnvelope[1], fadeIn = overlayEnvelope[2], fadeOut = overlayEnvelope[3];
    const float total = overlayEnvelope[4];
    elapsed = elapsed < 0 ? 0.0f : elapsed + dt;
    if (elapsed >= total) {
        V3D_SetAnimClip(overlayClip, nullptr, 0.0f, GameTime());
        V3D_SetTimerTarget(overlayWeight, 0.0f);
        V3D_SetTimerTarget(overlayBlendWeight, 0.0f);
        return;
    }
    // With strength 0.8 and a fade-in of 0.1, 0.05 seconds gives 0.4. With a total of 0.6 and a
    // fade-out of 0.3, 0.45 seconds gives 0.4 again.
    float weight = strength;
    if (fadeIn > 0 && elapsed < fadeIn)
        weight = strength * elapsed / fadeIn;
    else if (fadeOut > 0 && elapsed > total - fadeOut)
        weight = strength * (1.0f - (elapsed - (total - fadeOut)) / fadeOut);
    V3D_SetTimerTarget(overlayBlendWeight, weight);
}

bool Actor::PlayModelAnimation(V3DANIM* animation) {
    if (!animation || !IsAlive())
        return false;
    StopModelAnimation();
    modelAnimation = animation;
    // Just above 0, so StopModelAnimation counts the animation as started even before its first
    // update.
    modelAnimationFrame = 0.0001f;
    modelAnimationNotesFrame = -1;
    return true;
}

void Actor::StopModelAnimation() {
    V3DANIM* anim = modelAnimation;
    if (!anim)
        return;
    // Cleared before the notes run, so a stop reached from one of them finds nothing left to stop.
    modelAnimation = nullptr;
    if (modelAnimationFrame > 0)
        RunNotes(anim, nullptr, float(anim->frameCount), modelAnimationNotesFrame, anim->frameCount, kStateNotes);
}

void Actor::UpdateModelAnimation(float dt) {
    V3DANIM* anim = modelAnimation;
    if (!anim || !model || !model->model || anim->frameCount <= 0 || anim->frameRate <= 0)
        return;
    const float n = float(anim->frameCount);
    modelAnimationFrame += float(anim->frameRate) * dt;
    if (modelAnimationFrame >= n) {
        // Stopping clears the member, but the local pointer still poses the model one last time
        // below.
        StopModelAnimation();
        modelAnimationFrame = n;
    }
    V3D_AnimateModel(model->model, anim, modelAnimationFrame, 0, anim->frameCount - 1);
}

// Moves the primary clock by time. Walking actors other than the local player are left out;
// AdvancePrimaryFrameByDistance serves movement measured by distance.
void Actor::AdvancePrimaryFrame(float dt) {
    V3DCLIP* clip = GetPrimaryClipAnimation();
    const float r = ClipRate(clip);
    if (!clip || clip->length <= 0 || r <= 0)
        return;
    const float n = float(clip->length);
    if (animationFlags & kAnimPlayOnce) {
        if (primaryFrame < 0)
            primaryFrame = 0;
        primaryFrame += r * dt;
        // Holds the last frame, 29 of 30. The flag is cleared before OnAnimationEnd, so a clip
        // started there isn't robbed of its own play-once flag.
        if (primaryFrame >= n - 1) {
            primaryFrame = n - 1;
            animationFlags &= ~uint32_t(kAnimPlayOnce);
            noBlendOnce = 1;
            if (transitionPending)
                OnAnimationEnd();
        }
        return;
    }
    const uint32_t looping = kAnimIdle | kAnimTurning | kAnimCombatIdle | kAnimScripted | (localPlayer ? uint32_t(kAnimMoving) : 0u);
    if (animationFlags & looping)
        primaryFrame = WrapFrame(primaryFrame + r * dt, n);
}

// Ties the frame to the ground covered, so the feet keep pace with the movement. `reset` puts the
// clip on its last frame instead.
void Actor::AdvancePrimaryFrameByDistance(const double move[3], bool reset) {
    V3DCLIP* clip = GetPrimaryClipAnimation();
    if (!clip || clip->length <= 0)
        return;
    const float n = float(clip->length);
    if (reset) {
        primaryFrame = n - 1;
        return;
    }
    const double d = std::sqrt(move[0] * move[0] + move[1] * move[1] + move[2] * move[2]);
    // A larger actor covers more ground per cycle. At rate 30, speed 150 and scale 1, a move of 10
    // gives 2 frames; at scale 2 it gives 1.
    const double speed = double(clip->speed) * double(GetScale());
    const double r = ClipRate(clip);
    if (!(d > 0) || !(speed > 0) || !(r > 0))
        return;
    const double step = r * d / speed;
    // A step of three cycles or more, 90 frames for a 30-frame clip, is treated as a jump in
    // position and leaves the pose alone.
    if (step < 3.0 * n)
        primaryFrame = WrapFrame(primaryFrame + float(step), n);
}

void Actor::ApplyStaticPose() {
    if (!model || !model->model || !staticAnimation || staticAnimation->frameCount <= 0)
        return;
    V3D_AnimateModel(model->model, staticAnimation, primaryFrame, 0, staticAnimation->frameCount - 1);
}

void Actor::FireAnimationNotes(V3DCAMERA* camera) {
    auto fire = [&](V3DANIM* anim, float frame, float& notesFrame) {
        // Notes run only when the whole frame changes: 12.3 to 12.9 does nothing, 12.9 to 13.1
        // fires. notesFrame moves only then, so no part of the span is skipped.
        if (!anim || std::floor(frame) == std::floor(notesFrame))
            return;
        RunNotes(anim, camera, frame, notesFrame, anim->frameCount, V3D_NOTE_ALL);
        notesFrame = frame;
    };
    if (V3DCLIP* clip = primaryClip ? primaryClip->clip : nullptr)
        fire(clip->anim, primaryFrame, primaryNotesFrame);
    if (V3DCLIP* clip = secondaryClip ? secondaryClip->clip : nullptr)
        fire(clip->anim, secondaryFrame, secondaryNotesFrame);
    fire(modelAnimation, modelAnimationFrame, modelAnimationNotesFrame);
}

double Actor::GetPrimaryMotionEndTime() {
    const double now = GameTime();
    V3DCLIP* clip = primaryClip ? primaryClip->clip : nullptr;
    const float r = ClipRate(clip);
    if (!clip || clip->loop || r <= 0)
        return now;
    // One is added because the last frame is length - 1: with 31 frames at rate 30, frame 0 leaves
    // one second and frame 30 none. The result is capped at now, which is also the answer for
    // looping clips.
    const double end = primaryClip->velStart + (double(clip->length) - (double(primaryFrame) + 1.0)) / r;
    return end < now ? end : now;
}

// A hard cut to a clip already in the set. Unlike LoadPrimaryAnimation it loads nothing, fires no
// notes and leaves the frame clock and flags as they were.
void Actor::SetPrimaryClipByName(const char* animName) {
    V3DCLIP* clip = animationSet && animName ? animationSet->FindAnimation(animName) : nullptr;
    if (clip && primaryClip)
        V3D_SetAnimClip(primaryClip, clip, 0.0f, GameTime());
}
