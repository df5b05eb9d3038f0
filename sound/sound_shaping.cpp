// Volume shaping of playing sounds: per-sound fades, the global ducking level and occlusion.
#include <cmath>
#include <vector>

#include "core/alloc.h"
#include "core/list.h"
#include "sound/sound_local.h"

namespace {

// A handle of 0 matches nothing, and a missing list counts as no fade. The functions below rely on
// this instead of checking again.
V3DLISTNODE* FadeNode(SoundHandle sound) {
    V3DLIST* fades = SoundS().fades;
    if (!fades || !sound)
        return nullptr;
    for (V3DLISTNODE* node = fades->head; node; node = node->next)
        if (static_cast<HandleFade*>(node->data)->handle == sound)
            return node;
    return nullptr;
}

// Testing for the end first keeps a fade of 0 seconds from dividing by 0. From 1 to 0 over 2
// seconds, elapsed 0.5 gives 0.75.
float CurrentFactor(const HandleFade* fade) {
    if (fade->elapsed >= fade->time)
        return fade->endFactor;
    return fade->startFactor + (fade->endFactor - fade->startFactor) * fade->elapsed / fade->time;
}

// An installed hook decides alone; without one, a sound is known while its handle resolves.
bool IsKnown(SoundHandle sound) {
    const SoundManagerHooks& hooks = SoundS().hooks;
    if (hooks.isValidSound)
        return hooks.isValidSound(sound);
    return Sound_Resolve(sound) != nullptr;
}

void StopThroughManager(SoundHandle sound) {
    const SoundManagerHooks& hooks = SoundS().hooks;
    if (hooks.stopSound)
        hooks.stopSound(sound);
    else
        Sound_Stop(sound);
}

}  // namespace

// Passing null clears both hooks, which puts IsKnown and StopThroughManager back on the sound
// system's own functions.
void Sound_SetManagerHooks(const SoundManagerHooks* hooks) {
    SoundS().hooks = hooks ? *hooks : SoundManagerHooks{nullptr, nullptr};
}

// With the list gone, Sound_Fade and Sound_UpdateFades return at once. The value 255 in all three
// fields means no ducking and no override.
void Sound_ShutdownShaping() {
    SoundState& s = SoundS();
    V3D_ListDestroyFree(s.fades);
    s.fades = nullptr;
    s.duckLevel = s.duckTarget = s.duckOverride = 255;
}

// Frees the fade itself, so a pointer from Sound_FindFade or a local one must not be used after
// this call.
void Sound_DropFade(SoundHandle sound) {
    if (V3DLISTNODE* node = FadeNode(sound)) {
        V3D_Free(node->data);
        V3D_ListRemoveNode(SoundS().fades, node);
    }
}

// Without a fade the factor is 1, so the result can be multiplied in unconditionally.
float Sound_FadeFactor(SoundHandle sound) {
    V3DLISTNODE* node = FadeNode(sound);
    return node ? CurrentFactor(static_cast<HandleFade*>(node->data)) : 1.0f;
}

float Sound_DuckFactor(SoundHandleRecord* record) {
    const SoundState& s = SoundS();
    if (s.duckLevel >= 255)
        return 1.0f;
    // Exempt sounds keep their full volume while ducking comes from another sound, but an override
    // below 255 reaches them too.
    if (s.duckOverride >= 255 && s.duckExempt && V3D_ListFindData(record, s.duckExempt, nullptr) >= 0)
        return 1.0f;
    return static_cast<float>(s.duckLevel) / 255.0f;
}

// ---- Fades --------------------------------------------------------------------------------------------------------

void Sound_Fade(SoundHandle sound, float seconds, float startFactor, float endFactor, int stopAtEnd, int keep,
                int pauseAtEnd) {
    SoundState& s = SoundS();
    // A sound without a channel has no volume to move, so no fade is made for it.
    if (!s.fades || !Sound_ResolveChannel(sound))
        return;
    HandleFade* fade = nullptr;
    if (V3DLISTNODE* node = FadeNode(sound)) {
        fade = static_cast<HandleFade*>(node->data);
        // On a running fade the stop flag can be added but not taken back, while keep and pause
        // follow the latest call.
        if (stopAtEnd)
            fade->flags |= 0x01;
        // A negative start means "from where the sound is now". A fade replaced at factor 0.75
        // continues from 0.75, and a sound without a fade starts at 1. The small margin keeps a
        // rounding error just below 0 from counting as negative.
        if (startFactor < -0.0001f)
            startFactor = CurrentFactor(fade);
    } else {
        fade = static_cast<HandleFade*>(V3D_Malloc(sizeof(HandleFade)));
        if (!fade)
            return;
        fade->handle = sound;
        fade->flags = stopAtEnd ? 0x01 : 0;
        if (startFactor < -0.0001f)
            startFactor = 1.0f;
        if (!V3D_ListAddTail(s.fades, nullptr, 0, fade)) {
            V3D_Free(fade);
            return;
        }
    }
    // Shared by new and reused fades. Resetting elapsed restarts the clock, and with 0 seconds the
    // next update goes straight to the end factor.
    fade->startFactor = startFactor;
    fade->endFactor = endFactor;
    fade->flags = keep ? (fade->flags | 0x02) : (fade->flags & ~0x02);
    fade->flags = pauseAtEnd ? (fade->flags | 0x04) : (fade->flags & ~0x04);
    fade->time = seconds;
    fade->elapsed = 0.0f;
}

HandleFade* Sound_FindFade(SoundHandle sound) {
    V3DLISTNODE* node = FadeNode(sound);
    return node ? static_cast<HandleFade*>(node->data) : nullptr;
}

// The three scales are multiplied: a volume of 204 of 255 (0.8) under a duck factor of 0.5 and a
// fade factor of 0.5 gives 0.2.
void Sound_ApplyFade(SoundHandle sound, float factor) {
    SoundHandleRecord* r = Sound_ResolveChannel(sound);
    if (r)
        r->channel->SetVolume(static_cast<float>(r->volume) / 255.0f * Sound_DuckFactor(r) * factor);
}

void Sound_UpdateFades() {
    SoundState& s = SoundS();
    if (!s.fades)
        return;
    // Stopping a sound through the manager may change the list, so the step walks a copy of the ids.
    std::vector<SoundHandle> ids;
    for (V3DLISTNODE* node = s.fades->head; node; node = node->next)
        ids.push_back(static_cast<HandleFade*>(node->data)->handle);
    for (SoundHandle sound : ids) {
        // Looked up again for each id, because stopping an earlier sound may have removed this
        // fade.
        V3DLISTNODE* node = FadeNode(sound);
        if (!node)
            continue;
        auto* fade = static_cast<HandleFade*>(node->data);
        if (!IsKnown(sound)) {
            Sound_DropFade(sound);
            continue;
        }
        fade->elapsed += s.frameTime;
        if (fade->elapsed < fade->time) {
            Sound_ApplyFade(sound,
                            fade->startFactor + (fade->endFactor - fade->startFactor) * fade->elapsed / fade->time);
        } else if (fade->flags & 0x01) {
            // The fade goes before the stop, so whatever the stop calls finds no fade for this
            // sound.
            Sound_DropFade(sound);
            StopThroughManager(sound);
            // The stop may have led to Sound_ShutdownShaping, which clears the list.
            if (!s.fades)
                return;
        } else {
            Sound_ApplyFade(sound, fade->endFactor);
            if (fade->flags & 0x04) {
                if (SoundHandleRecord* r = Sound_ResolveChannel(sound))
                    r->channel->SetPaused(true);
                // Cleared so that a kept fade pauses the sound once and does not pause it again
                // after it is resumed.
                fade->flags &= ~0x04;
            }
            // A kept fade stays in the list and goes on supplying its end factor to
            // Sound_FadeFactor.
            if (!(fade->flags & 0x02))
                Sound_DropFade(sound);
        }
    }
}

// ---- Ducking ------------------------------------------------------------------------------------------------------

void Sound_DuckOthers(SoundHandle sound, int targetLevel) {
    SoundState& s = SoundS();
    SoundHandleRecord* r = s.system ? Sound_Resolve(sound) : nullptr;
    if (!r)
        return;
    s.duckTarget = targetLevel;
    // A sound is listed once however often it asks. Sound_UpdateDucking holds the duck target for
    // as long as this list has an entry.
    if (V3D_ListFindData(r, s.duckExempt, nullptr) < 0)
        V3D_ListAddTail(s.duckExempt, nullptr, 0, r);
    if (r->channel)
        r->channel->SetVolume(static_cast<float>(r->volume) / 255.0f);
}

int Sound_GetDuckTarget() {
    return SoundS().duckTarget;
}

int Sound_GetDuckLevel() {
    return SoundS().duckLevel;
}

void Sound_SetDuckOverride(int level) {
    // Limited to 0 to 255, where 255 means no override: 300 becomes 255 and -5 becomes 0.
    SoundS().duckOverride = level >= 255 ? 255 : level <= 0 ? 0 : level;
}

void Sound_UpdateDucking() {
    SoundState& s = SoundS();
    // With no exempt sound left, the others return to full volume.
    if (!s.duckExempt || s.duckExempt->count == 0)
        s.duckTarget = 255;
    // An override hides the target without changing it, so lifting it lets the level return to
    // whatever the target is then.
    const int goal = s.duckOverride < 255 ? s.duckOverride : s.duckTarget;
    if (s.duckLevel == goal)
        return;
    const int before = s.duckLevel;
    if (s.duckLevel > goal) {
        // Falls by 765 levels a second, a full swing in a third of a second: a frame of 1/60 s
        // gives 12.75, cut to 12. The way back up is slower, 510 a second, which gives 8 for the
        // same frame.
        int step = static_cast<int>(std::trunc(s.frameTime * -3.0f * 255.0f));
        // A frame too short for a whole step still moves the level, so fast frames cannot stall it.
        if (step == 0)
            step = -1;
        s.duckLevel += step;
        // The last step may overshoot, so the level is pinned to the goal and the early return
        // above applies from the next frame.
        if (s.duckLevel < goal)
            s.duckLevel = goal;
    } else {
        int step = static_cast<int>(std::trunc(s.frameTime * 2.0f * 255.0f));
        if (step == 0)
            step = 1;
        s.duckLevel += step;
        if (s.duckLevel > goal)
            s.duckLevel = goal;
    }
    if (s.duckLevel == before || !s.playing)
        return;
    // Works on ids and resolves each one again, so a sound that goes away during the loop is
    // skipped. Each is handed its own stored volume again because the duck level under it has
    // moved.
    std::vector<SoundHandle> ids;
    for (V3DLISTNODE* node = s.playing->head; node; node = node->next)
        ids.push_back(static_cast<SoundHandleRecord*>(node->data)->id);
    for (SoundHandle id : ids)
        if (SoundHandleRecord* r = Sound_Resolve(id))
            Sound_SetVolume(id, r->volume);
}

// ---- Occlusion ----------------------------------------------------------------------------------------------------

void Sound_SetOcclusion(SoundHandle sound, int on, int full) {
    SoundState& s = SoundS();
    SoundHandleRecord* r = Sound_Resolve(sound);
    if (!r || !(r->flags & kSoundFlagOccludable))
        return;
    int32_t state = 0;
    float level = 0.0f;
    if (on && full) {
        state = kSoundFlagOccluded | kSoundFlagOccludedFull;
        level = 1.0f;
    } else if (on) {
        state = kSoundFlagOccluded;
        level = s.occlusionLevel;
    }
    // An unchanged state needs no call to the channel.
    if ((r->flags & (kSoundFlagOccluded | kSoundFlagOccludedFull)) == state)
        return;
    // Tested before the flags are written, so a sound without a channel keeps its old state and a
    // later call can still apply the new one.
    if (!s.system || !r->channel)
        return;
    r->flags = (r->flags & ~(kSoundFlagOccluded | kSoundFlagOccludedFull)) | state;
    r->channel->Set3DOcclusion(level, level);
}

// Values outside 0 to 1 are ignored, and so is NaN, which fails both comparisons. Sounds already
// partly occluded keep their level until their state changes.
void Sound_SetOcclusionLevel(float level) {
    if (level >= 0.0f && level <= 1.0f)
        SoundS().occlusionLevel = level;
}

int Sound_IsOccludable(SoundHandle sound) {
    SoundHandleRecord* r = Sound_Resolve(sound);
    return r && (r->flags & kSoundFlagOccludable) ? 1 : 0;
}

void Sound_MakeOccludable(SoundHandle sound) {
    if (SoundHandleRecord* r = Sound_Resolve(sound))
        r->flags |= kSoundFlagOccludable;
}

int Sound_IsOccluded(SoundHandle sound) {
    SoundHandleRecord* r = Sound_Resolve(sound);
    // An unknown sound counts as occluded here and in Sound_IsOcclusionFull, whereas
    // Sound_IsOccludable answers 0 for it.
    return !r || (r->flags & kSoundFlagOccluded) ? 1 : 0;
}

int Sound_IsOcclusionFull(SoundHandle sound) {
    SoundHandleRecord* r = Sound_Resolve(sound);
    return !r || (r->flags & kSoundFlagOccludedFull) ? 1 : 0;
}
