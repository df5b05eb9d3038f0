// Parameter ramps (timed changes of a group's volume or an effect parameter with hold and release) and the
// parameter-set table of the effects file that drives them.
#include <cstring>

#include "core/alloc.h"
#include "core/list.h"
#include "platform/os/byte_order.h"
#include "sound/sound_local.h"

namespace {

// The last effect of that type in the group, or null.
EffectRecord* LastEffectOfType(ChannelGroupRecord* group, int type) {
    if (!group || !group->effects)
        return nullptr;
    for (V3DLISTNODE* node = group->effects->tail; node; node = node->prev)
        if (static_cast<EffectRecord*>(node->data)->type == type)
            return static_cast<EffectRecord*>(node->data);
    return nullptr;
}

// Oscillators are switched through SetActive. Other effect types go through bypass, whose sense is
// inverted: on = true becomes SetBypass(false).
void SwitchEffect(EffectRecord* effect, bool on) {
    if (effect->type == audio::kDspOscillator)
        effect->dsp->SetActive(on);
    else
        effect->dsp->SetBypass(!on);
}

// The value the target has now; false when it cannot be read.
bool ReadCurrent(ChannelGroupRecord* group, EffectRecord* effect, int parameter, StandaloneEffect* standalone,
                 int groupIndex, float* value) {
    // The effect wins over its group, so a ramp on an effect parameter never reads the group's
    // volume. A negative parameter means the volume of the oscillator's channel, which may be
    // absent.
    if (effect) {
        if (parameter >= 0)
            return effect->dsp->GetParameter(parameter, value) == audio::kOk;
        return effect->oscillatorChannel && effect->oscillatorChannel->GetVolume(value) == audio::kOk;
    }
    if (group)
        return group->group->GetVolume(value) == audio::kOk;
    if (groupIndex == -2 && standalone)
        return Sound_GetEffectParameter(standalone, parameter, value) != 0;
    return false;
}

}  // namespace

// The value depends on elapsed alone; nothing in the ramp is changed here. With start 0, target 1,
// rise 2, hold 1, release 4 and final 0, elapsed 1 gives 0.5, 2.5 gives 1, and 5 gives 1 - 2/4 =
// 0.5. From 7 on it gives 0 with *alive cleared, which makes Sound_UpdateRamps delete the ramp.
float Sound_GetRampValue(ParameterRamp* ramp, int* alive) {
    int dummy = 0;
    if (!alive)
        alive = &dummy;
    if (!ramp) {
        *alive = 0;
        return 0.0f;
    }
    if (ramp->standalone && !Sound_IsEffectAlive(ramp->standalone)) {
        *alive = 0;
        return ramp->finalValue;
    }
    *alive = 1;
    // A fixed ramp ignores its timing and stays alive however long it has run.
    if (ramp->fixed)
        return ramp->fixedValue;
    const float e = ramp->elapsed;
    // The strict comparison also guards the division: a rise time of 0 never enters this branch.
    if (e < ramp->riseTime)
        return ramp->startValue + (ramp->targetValue - ramp->startValue) * e / ramp->riseTime;
    // A negative hold means the target is kept until Sound_ReleaseRamp puts a real hold time here.
    if (ramp->holdTime < 0.0f)
        return ramp->targetValue;
    float d = e - ramp->riseTime;
    if (d <= ramp->holdTime)
        return ramp->targetValue;
    d -= ramp->holdTime;
    // Strict again, so a release time of 0 goes straight to the final value without dividing.
    if (d < ramp->releaseTime)
        return ramp->targetValue + (ramp->finalValue - ramp->targetValue) * d / ramp->releaseTime;
    *alive = 0;
    return ramp->finalValue;
}

bool Sound_RampMatches(ParameterRamp* ramp, const RampRequest* request, ChannelGroupRecord* group,
                       EffectRecord* effect) {
    if (!ramp || !request)
        return false;
    // With a group, both group and effect must match, and a null effect matches ramps on the
    // group's own volume. Without one, the standalone effect identifies the target. The owner is
    // not compared, so one owner's request can take over another owner's ramp.
    if (group) {
        if (ramp->group != group || ramp->effect != effect)
            return false;
    } else if (ramp->standalone != request->effect) {
        return false;
    }
    return ramp->parameter == request->parameter;
}

void Sound_StartRamp(const RampRequest* request) {
    SoundState& s = SoundS();
    if (!s.ramps || !request)
        return;
    ChannelGroupRecord* group = Sound_GetGroupRecord(request->groupIndex);
    // Group index -2 is the one value that may go on without a group record; it addresses a
    // standalone effect.
    if (!group && request->groupIndex != -2)
        return;
    EffectRecord* effect = nullptr;
    if (request->effectType >= 0 && group)
        effect = LastEffectOfType(group, request->effectType);
    // An effect whose count is 0 has no ramp in the list, so the search can be skipped.
    if (!effect || effect->activeRamps > 0) {
        for (V3DLISTNODE* node = s.ramps->head; node; node = node->next) {
            auto* ramp = static_cast<ParameterRamp*>(node->data);
            if (!Sound_RampMatches(ramp, request, group, effect))
                continue;
            if (request->fixed) {
                ramp->fixed = 1;
                ramp->fixedValue = request->target;
                return;
            }
            int alive = 0;
            // The new rise starts from the value reached so far, which avoids a jump. finalValue
            // is left alone, so a later release still returns to the value from before the first
            // ramp: a volume of 1.0 on its way to 0.2 and redirected at 0.6 starts at 0.6 and ends
            // at 1.0.
            const float current = Sound_GetRampValue(ramp, &alive);
            ramp->owner = request->owner;
            ramp->startValue = current;
            ramp->targetValue = request->target;
            ramp->riseTime = request->riseTime;
            ramp->holdTime = request->holdTime;
            ramp->releaseTime = request->releaseTime;
            ramp->elapsed = 0.0f;
            return;
        }
    }
    float current = 0.0f;
    // When the value cannot be read, one that differs from the target is used, so that the
    // equality test below does not drop the request. A target of 0.5 then starts from 1.5.
    if (!ReadCurrent(group, effect, request->parameter, request->effect, request->groupIndex, &current))
        current = request->target + 1.0f;
    // A target that is already in place creates no ramp, so there is nothing to release later
    // either.
    if (current == request->target)
        return;
    auto* ramp = static_cast<ParameterRamp*>(V3D_Malloc(sizeof(ParameterRamp)));
    if (!ramp)
        return;
    memset(ramp, 0, sizeof *ramp);
    if (effect) {
        // Flag bit 1 marks an effect that is on only while ramps drive it: the first ramp switches
        // it on here, and Sound_UpdateRamps switches it off when the count returns to 0.
        if (effect->activeRamps == 0 && (effect->flags & 1))
            SwitchEffect(effect, true);
        ++effect->activeRamps;
    }
    ramp->owner = request->owner;
    ramp->group = group;
    ramp->effect = effect;
    ramp->parameter = request->parameter;
    // The value found now is also where the release will end.
    ramp->startValue = ramp->finalValue = current;
    ramp->targetValue = request->target;
    ramp->riseTime = request->riseTime;
    ramp->holdTime = request->holdTime;
    ramp->releaseTime = request->releaseTime;
    ramp->fixed = request->fixed;
    ramp->fixedValue = request->target;
    ramp->standalone = request->effect;
    if (!V3D_ListAddTail(s.ramps, nullptr, 0, ramp)) {
        if (effect)
            --effect->activeRamps;
        V3D_Free(ramp);
    }
}

// Turns an open-ended hold into a finite one and leaves the ramp in the list; Sound_UpdateRamps
// then plays the release and removes it. Ramps that already have a finite hold are untouched, so a
// second release does nothing.
void Sound_ReleaseRamp(ParameterRamp* ramp) {
    if (!ramp || ramp->holdTime >= 0.0f)
        return;
    if (ramp->elapsed > ramp->riseTime) {
        // The hold is made to end exactly now: rise 2 and elapsed 5 give hold 3, and the next step
        // is the first of the release.
        ramp->holdTime = ramp->elapsed - ramp->riseTime;
        return;
    }
    ramp->holdTime = 0.0f;
    // A release during the rise cuts it short at the value reached. Start 0, target 1, rise 2 and
    // elapsed 0.5 become target 0.25 and rise 0.5. The target must be computed before riseTime is
    // overwritten. A ramp that has not been stepped yet keeps its whole rise.
    if (ramp->elapsed > 0.0f) {
        ramp->targetValue = ramp->startValue + (ramp->targetValue - ramp->startValue) * ramp->elapsed / ramp->riseTime;
        ramp->riseTime = ramp->elapsed;
    }
}

void Sound_ReleaseRamps(const void* owner) {
    SoundState& s = SoundS();
    for (V3DLISTNODE* node = s.ramps ? s.ramps->head : nullptr; node; node = node->next) {
        auto* ramp = static_cast<ParameterRamp*>(node->data);
        if (ramp->owner == owner)
            Sound_ReleaseRamp(ramp);
    }
}

int Sound_GetRampCurrent(int effectType, int groupIndex, int parameter, float* value) {
    SoundState& s = SoundS();
    ChannelGroupRecord* group = Sound_GetGroupRecord(groupIndex);
    if (!s.ramps || !group)
        return 0;
    EffectRecord* effect = nullptr;
    // A negative effect type asks for the group's own volume, whose ramps have a null effect.
    if (effectType >= 0) {
        effect = LastEffectOfType(group, effectType);
        if (!effect || effect->activeRamps == 0)
            return 0;
    }
    for (V3DLISTNODE* node = s.ramps->head; node; node = node->next) {
        auto* ramp = static_cast<ParameterRamp*>(node->data);
        if (ramp->group == group && ramp->effect == effect && ramp->parameter == parameter) {
            // The return value tells whether such a ramp exists, so callers may pass null when
            // they don't need the value.
            if (value) {
                int alive = 0;
                *value = Sound_GetRampValue(ramp, &alive);
            }
            return 1;
        }
    }
    return 0;
}

void Sound_ForEachRamp(const void* owner, SoundRampVisitor visitor, void* user) {
    SoundState& s = SoundS();
    if (!visitor)
        return;
    // The next pointer is read after the visitor returns, so a visitor must not remove the ramp it
    // is given.
    for (V3DLISTNODE* node = s.ramps ? s.ramps->head : nullptr; node; node = node->next) {
        auto* ramp = static_cast<ParameterRamp*>(node->data);
        if (ramp->owner == owner)
            visitor(ramp->group, ramp->effect ? ramp->effect->type : -1, ramp->parameter, ramp->fixedValue, user);
    }
}

void Sound_UpdateRamps() {
    SoundState& s = SoundS();
    if (!s.ramps)
        return;
    for (V3DLISTNODE* node = s.ramps->head; node;) {
        // Taken first because the node may be removed at the end of this pass.
        V3DLISTNODE* next = node->next;
        auto* ramp = static_cast<ParameterRamp*>(node->data);
        ramp->elapsed += s.frameTime;
        int alive = 0;
        // The value is written even when the ramp has just ended, so the target lands exactly on
        // finalValue before the ramp is freed.
        const float value = Sound_GetRampValue(ramp, &alive);
        if (ramp->effect) {
            if (ramp->parameter >= 0) {
                float now = 0.0f;
                // Skips the write when the effect already holds this value, as it does through a
                // long hold.
                if (ramp->effect->dsp->GetParameter(ramp->parameter, &now) != audio::kOk || now != value)
                    ramp->effect->dsp->SetParameter(ramp->parameter, value);
            } else if (ramp->effect->oscillatorChannel) {
                ramp->effect->oscillatorChannel->SetVolume(value);
            }
        } else if (ramp->standalone) {
            Sound_SetEffectParameter(ramp->standalone, ramp->parameter, value);
        } else if (ramp->group) {
            ramp->group->group->SetVolume(value);
        }
        if (!alive) {
            if (EffectRecord* effect = ramp->effect) {
                if (--effect->activeRamps == 0 && (effect->flags & 1))
                    SwitchEffect(effect, false);
            }
            V3D_ListRemoveNode(s.ramps, node);
            V3D_Free(ramp);
        }
        node = next;
    }
}

int Sound_GetRampCount() {
    return SoundS().ramps ? SoundS().ramps->count : 0;
}

// ---- Parameter sets -----------------------------------------------------------------------------------------------

const void* Sound_GetParameterSetOwner() {
    // The table's ramps are keyed by the module state's table slot, which outlives any one loaded table.
    return &SoundS().parameterSets;
}

// Moves the reverb parameters of one group towards the values of a table row. A row outside the
// table, a missing table or a negative group index lets go of what earlier rows set.
void Sound_ApplyParameterSet(int row) {
    SoundState& s = SoundS();
    const ParameterSetTable* table = s.parameterSets;
    const void* owner = Sound_GetParameterSetOwner();
    if (!table || row < 0 || row >= table->rows) {
        Sound_ReleaseRamps(owner);
        return;
    }
    // A row holds the group index at byte 0, the rise time at 4, the release time at 8 and one
    // float per column from 12, so column 3 is at byte 24. Multiplying as size_t keeps a large
    // table from overflowing int.
    const uint8_t* bytes = table->rowData + static_cast<size_t>(row) * static_cast<size_t>(table->rowSize);
    const int32_t groupIndex = static_cast<int32_t>(os::LoadLE32(bytes));
    if (groupIndex < 0) {
        Sound_ReleaseRamps(owner);
        return;
    }
    const float rise = os::LoadLEFloat(bytes + 4);
    const float release = os::LoadLEFloat(bytes + 8);
    for (int32_t c = 0; c < table->columns; ++c) {
        RampRequest request{};
        request.owner = owner;
        request.groupIndex = groupIndex;
        request.effectType = audio::kDspSfxReverb;
        request.parameter = table->columnParameters[c];
        request.target = os::LoadLEFloat(bytes + 12 + 4 * static_cast<size_t>(c));
        request.riseTime = rise;
        // Open-ended hold: the values stay until Sound_ReleaseRamps is called for this owner.
        request.holdTime = -1.0f;
        request.releaseTime = release;
        request.fixed = 0;
        request.effect = nullptr;
        // When an earlier row already drives this parameter of the group's reverb, its ramp is
        // redirected, so changing rows glides from the present value.
        Sound_StartRamp(&request);
    }
}
