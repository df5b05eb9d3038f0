// The sound-program interpreter: the operand layouts of the instruction set (one table that both the interpreter
// and the sound walk read), one instruction per step over a reader that is bounded by the instruction's own
// operands, and the walk that preloads the sounds a program plays.
#include <strings.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <unordered_set>
#include <vector>

#include "platform/os/byte_order.h"
#include "sound/sound.h"
#include "sound/sound_local.h"
#include "sound/sound_mgr.h"
#include "sound/sound_program.h"
#include "sound/sound_program_local.h"

namespace {

using namespace SoundProgramRun;

constexpr int32_t kDeferred = -12345;  // resolved values at or below mark a variable still to be fetched
constexpr int kMaxCurvePoints = 6;     // points past these are skipped
constexpr int kSlots = 4;              // layer entries and slot groups past these are skipped
constexpr int kMaxOneShotMisses = 8;   // then opcode 8 draws modulo the weight sum, which always hits

// ---- Operand layouts ----------------------------------------------------------------------------------------------

enum class Shape : uint8_t {
    None,      // no such instruction
    Fixed,     // lead bytes
    Counted,   // lead bytes, int n, mid bytes, n x 8 bytes, tail bytes
    Weighted,  // int total, (int weight, int target) pairs until the weights reach the total
    Loop,      // 16 bytes, then the optional parts its flags name
    Layers,    // float, then (string, int, int) entries ending with a negative string
    Groups,    // lead bytes, then slot groups (int n, n x 8, int m, m x 8) ending with a count of 0 or less
    Compare,   // int kind, float a, [float b for kinds 2 and 3], string, int, int
};

struct OpLayout {
    Shape shape;
    uint8_t lead, mid, tail;
};

constexpr OpLayout kLayouts[41] = {
    {Shape::Fixed, 0, 0, 0},     // 0 end
    {Shape::Fixed, 8, 0, 0},     // 1 distances
    {Shape::Fixed, 8, 0, 0},     // 2 volume bounds
    {Shape::Fixed, 8, 0, 0},     // 3 pitch bounds
    {Shape::Fixed, 8, 0, 0},     // 4 wait
    {Shape::Fixed, 4, 0, 0},     // 5 jump
    {Shape::Counted, 4, 0, 0},   // 6 switch on an external variable
    {Shape::Fixed, 12, 0, 0},    // 7 branch on an external variable
    {Shape::Counted, 1, 4, 0},   // 8 random one-shot: flags, n, range, pairs
    {Shape::Fixed, 0, 0, 0},     // 9 nothing
    {Shape::Fixed, 0, 0, 0},     // 10 push
    {Shape::Fixed, 0, 0, 0},     // 11 pop
    {Shape::Fixed, 12, 0, 0},    // 12 test
    {Shape::Fixed, 4, 0, 0},     // 13 duck level
    {Shape::Fixed, 4, 0, 0},     // 14 priority
    {Shape::Fixed, 4, 0, 0},     // 15 channel group
    {Shape::Fixed, 32, 0, 0},    // 16 parameter ramp
    {Shape::Fixed, 4, 0, 0},     // 17 spawn
    {Shape::Fixed, 8, 0, 0},     // 18 set flag
    {Shape::Weighted, 0, 0, 0},  // 19 weighted jump
    {Shape::Loop, 0, 0, 0},      // 20 loop in slot 0
    {Shape::Fixed, 4, 0, 0},     // 21 stop slots
    {Shape::Fixed, 0, 0, 0},     // 22 re-apply slot 0
    {Shape::Fixed, 0, 0, 0},     // 23 follow the owner
    {Shape::Counted, 4, 0, 0},   // 24 volume from a curve
    {Shape::Counted, 4, 0, 0},   // 25 pitch from a curve
    {Shape::Layers, 0, 0, 0},    // 26 looping layers
    {Shape::Groups, 4, 0, 0},    // 27 modulation
    {Shape::Fixed, 16, 0, 0},    // 28 text compare
    {Shape::Counted, 4, 0, 0},   // 29 switch on a named variable
    {Shape::Fixed, 0, 0, 0},     // 30 occludable
    {Shape::Counted, 4, 0, 12},  // 31 effect parameter from a curve
    {Shape::Compare, 0, 0, 0},   // 32 numeric compare
    {Shape::Fixed, 16, 0, 0},    // 33 recent starts
    {Shape::Counted, 1, 4, 0},   // 34 one-shot without repeat: flags, n, last, pairs
    {Shape::Counted, 0, 4, 0},   // 35 jump without repeat: n, last, pairs
    {Shape::Fixed, 12, 0, 0},    // 36 remap range
    {Shape::Weighted, 0, 0, 0},  // 37 owner-weighted jump
    {Shape::Groups, 8, 0, 0},    // 38 modulation with glide
    {Shape::Fixed, 4, 0, 0},     // 39 switch program
    {Shape::Counted, 0, 4, 0},   // 40 jump without repetition: n, used, pairs
};

// A cursor over the operand bytes [at, end) that fails (and stays failed) instead of reading past them.
struct Cursor {
    const uint8_t* code;
    int64_t end;
    int64_t at;
    bool ok = true;

    bool Has(int64_t bytes) {
        if (!ok || bytes < 0 || at + bytes > end)
            ok = false;
        return ok;
    }
    void Skip(int64_t bytes) {
        if (Has(bytes))
            at += bytes;
    }
    int32_t Int() {
        if (!Has(4))
            return 0;
        const int32_t v = int32_t(os::LoadLE32(code + at));
        at += 4;
        return v;
    }
    float Float() {
        if (!Has(4))
            return 0.0f;
        const float v = os::LoadLEFloat(code + at);
        at += 4;
        return v;
    }
    uint8_t Byte() { return Has(1) ? code[at++] : 0; }
};

int64_t GroupsBytes(Cursor& c) {
    const int64_t start = c.at;
    while (c.ok) {
        const int32_t n = c.Int();
        if (!c.ok || n <= 0)
            break;
        c.Skip(int64_t(n) * 8);
        const int32_t m = c.Int();
        c.Skip(int64_t(std::max(m, 0)) * 8);
    }
    return c.at - start;
}

// ---- Values and curves ----------------------------------------------------------------------------------------------

float AsFloat(intptr_t value) {
    const uint32_t bits = uint32_t(value);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// A fetched number as a float: kind 0 integers are turned into floats; false for texts, not-ready and no value.
bool Number(bool fetched, int kind, intptr_t value, float* out) {
    if (!fetched || (kind != 0 && kind != 2))
        return false;
    *out = kind == 2 ? AsFloat(value) : float(int32_t(value));
    return true;
}

// Curve over n points (x, y) at 'at' in ascending x: y0 at or below x0, the last y at or beyond the last x, else the
// linear interpolation of the enclosing points. Points past six are skipped.
float Curve(const uint8_t* at, int32_t n, float v) {
    n = std::min(n, kMaxCurvePoints);
    if (n <= 0)
        return 0.0f;
    auto x = [&](int i) { return os::LoadLEFloat(at + 8 * i); };
    auto y = [&](int i) { return os::LoadLEFloat(at + 8 * i + 4); };
    if (v <= x(0))
        return y(0);
    if (v >= x(n - 1))
        return y(n - 1);
    for (int i = 1; i < n; ++i)
        if (x(i - 1) <= v && v < x(i)) {
            const float span = x(i) - x(i - 1);
            return span > 0.0f ? y(i - 1) + (y(i) - y(i - 1)) * (v - x(i - 1)) / span : y(i);
        }
    return 0.0f;
}

// ---- Playing sounds ------------------------------------------------------------------------------------------------

bool SlotValid(const SoundProgramInstance* inst, int slot) {
    return inst->slots[slot] && SoundMgr::IsValidSound(inst->slots[slot]);
}

// Slot 0 holds a sound that is no longer valid.
bool SlotZeroGone(const SoundProgramInstance* inst) {
    return inst->slots[0] && !SoundMgr::IsValidSound(inst->slots[0]);
}

float RandomVolume(SoundProgramInstance* inst) {
    float v = inst->params.volumeLow;
    if (inst->params.volumeHigh != v)
        v += (inst->params.volumeHigh - v) * NextUnit();
    return v;
}

void ApplyPitch(SoundProgramInstance* inst, SoundHandle h) {
    float pitch = inst->params.pitchLow;
    if (inst->params.pitchHigh != pitch)
        pitch += (inst->params.pitchHigh - pitch) * NextUnit();
    if (pitch != 0.0f)
        Sound_SetFrequencyOffset(h, Sound_SaturatedInt(std::pow(2.0f, pitch / 12.0f) * float(Sound_GetDefaultFrequency(h))));
}

// Opcode 22's settings for a slot: a new random volume (kept as the slot volume), the distances, the pitch.
void ApplySlotSettings(SoundProgramInstance* inst, int slot) {
    const SoundHandle h = inst->slots[slot];
    const float v = RandomVolume(inst);
    inst->slotVolume[slot] = v;
    Sound_SetVolume(h, Sound_SaturatedInt(inst->volumeFactor * v * 255.0f));
    Sound_Set3DMinMaxDistance(h, inst->params.minDistance, inst->params.maxDistance);
    ApplyPitch(inst, h);
}

// Plays a sound of the program for the instance; 0 when nothing played. volume -1: from the volume bounds.
SoundHandle PlayFile(SoundProgramInstance* inst, int volume, int nameIndex, int loop, uint32_t* length, bool attach,
                     int start) {
    const char* name = SoundMgr::ProgramString(inst->program, nameIndex);
    if (!name)
        return 0;
    char file[512];
    SoundMgr::SoundFileName(name, file, sizeof file);
    const bool flat = SoundMgr::Is2DSound(name);
    const SoundProgramParams& p = inst->params;
    const bool positional = inst->flags & kInstancePositional;
    if (positional && !flat && DistanceSquaredToListener(inst->position) >= double(p.maxDistance) * p.maxDistance)
        return 0;
    if (volume == -1)
        volume = Sound_SaturatedInt(inst->volumeFactor * RandomVolume(inst) * 255.0f);
    const int occlusion = (inst->flags & kInstanceOccludable) ? 1 : 0;
    SoundHandle h = 0;
    if (flat)
        h = SoundMgr::PlaySoundFile(file, p.group, loop, volume, start);
    else if (positional && attach && inst->ownerCallback)
        h = SoundMgr::PlayFileAttached(inst->position, file, p.group, loop, inst->ownerObject, inst->ownerNode, volume,
                                       p.minDistance, p.maxDistance, start, occlusion);
    else if (positional)
        h = SoundMgr::PlayFile3D(inst->position, file, p.group, loop, volume, p.minDistance, p.maxDistance, start,
                                 occlusion);
    else if (const SoundWorldTable* world = SoundMgr::GetWorldTable()) {
        // A non-positional instance plays other sounds only for a theme player's main instance, around the
        // listener where the current region places it.
        float point[3];
        if (world->themePoint && world->themePoint(inst->id, inst->parent, point))
            h = SoundMgr::PlayFile3D(point, file, p.group, loop, volume, p.minDistance, p.maxDistance, start,
                                     occlusion);
    }
    if (!h)
        return 0;
    if (length) {
        const uint32_t ms = Sound_GetLength(h);
        *length = uint32_t(uint64_t(std::max(Sound_GetFrequency(h), 0)) * (ms ? ms : 1000) / 1000);
    }
    ApplyPitch(inst, h);
    if (p.duckLevel != 255) {
        Sound_SetPriority(h, 0);
        Sound_DuckOthers(h, p.duckLevel);
    } else if (p.priority != 128) {
        Sound_SetPriority(h, p.priority);
    }
    return h;
}

// The wait of the one-shots' flag 0x02: the sound's length in ms less one and a half frames.
int OneShotWait(SoundHandle h, uint32_t length, float frame) {
    if (!h || !Sound_IsPlaying(h))
        return 0;
    const int frequency = Sound_GetFrequency(h);
    const int64_t ms = frequency > 0 ? int64_t(length) * 1000 / frequency : 0;
    const int64_t lead = int64_t(frame * 1.5f * 1000.0f);
    return int(std::clamp<int64_t>(ms > lead ? ms - lead : ms, 0, INT32_MAX));
}

// Plays entry 'pick' of (weight, sound) pairs at 'pairs', with the first entry whose sound is not -1 as the
// fallback; the wait for flag 0x02.
int PlayOneShot(SoundProgramInstance* inst, const uint8_t* pairs, int32_t n, int32_t pick, uint8_t flags, float frame) {
    auto sound = [&](int i) { return int32_t(os::LoadLE32(pairs + 8 * i + 4)); };
    if (sound(pick) == -1)
        return 0;
    uint32_t length = 0;
    const bool attach = flags & 0x04;
    SoundHandle h = PlayFile(inst, -1, sound(pick), 0, &length, attach, 0);
    for (int i = 0; !h && i < n; ++i)
        if (sound(i) != -1) {
            h = PlayFile(inst, -1, sound(i), 0, &length, attach, 0);
            break;
        }
    return (flags & 0x02) ? OneShotWait(h, length, frame) : 0;
}

// Opcode 8: flags, n, range, n x (weight, sound).
int PlayRandomOneShot(SoundProgramInstance* inst, Cursor& c, float frame) {
    const uint8_t flags = c.Byte();
    const int32_t n = c.Int();
    int32_t range = c.Int();
    const uint8_t* pairs = c.code + c.at;
    if (!c.ok)
        return -1;
    if (inst->flags & kInstanceFinishing)
        return -1;
    if (n == 0)
        return 0;
    auto weight = [&](int i) {
        const int32_t w = int32_t(os::LoadLE32(pairs + 8 * i));
        return int64_t(w == 0 ? 1 : w);
    };
    int64_t total = 0;
    for (int i = 0; i < n; ++i)
        total += weight(i);
    if (total <= 0)
        return 0;  // nothing can be drawn
    if (range < 1)
        range = n;
    int32_t& lastPick = inst->program->lastPick;
    const int32_t last = lastPick;
    int pick = -1;
    for (int draws = 0, repeats = 0; pick < 0; ++draws) {
        const uint32_t modulus =
            draws < kMaxOneShotMisses ? uint32_t(range) : uint32_t(std::min<int64_t>(total, INT32_MAX));
        const int64_t k = int64_t(NextRandom() % modulus);
        int64_t sum = 0;
        for (int i = 0; i < n && pick < 0; ++i)
            if ((sum += weight(i)) > k)
                pick = i;
        if (pick >= 0 && (flags & 0x01) && pick == last) {
            if (repeats < 3) {
                ++repeats;
                pick = -1;
            } else if (n == 1) {
                return 0;
            }
        }
    }
    const int32_t pickedSound = int32_t(os::LoadLE32(pairs + 8 * pick + 4));
    lastPick = pickedSound == -1 ? -1 : pick;
    return PlayOneShot(inst, pairs, n, pick, flags, frame);
}

// Weighted pick over (weight, target) pairs read until the weights reach the total: k = r mod total, and while k
// exceeds a pair's weight it drops by that weight. -1 for none (a total of 0 or less).
int32_t WeightedTarget(Cursor& c, int32_t total, uint32_t r) {
    if (total <= 0)
        return -1;
    int64_t k = int64_t(r % uint32_t(total));
    int64_t sum = 0;
    int32_t target = -1;
    while (c.ok && sum < total) {
        const int32_t weight = c.Int();
        const int32_t t = c.Int();
        if (target < 0) {
            if (k > weight)
                k -= weight;
            else
                target = t;
        }
        sum += weight > 0 ? weight : 1;  // the same step as the layout: a weight of 0 or less still moves on
    }
    return c.ok ? target : -1;
}

// Flag ids: -65..-34 global bits 0..31, -33..-1 local bits (id + 33) mod 32.
uint32_t* FlagWord(SoundProgramInstance* inst, int32_t id, int* bit) {
    if (id >= -65 && id <= -34) {
        *bit = id + 65;
        return &GlobalFlags();
    }
    if (id >= -33 && id <= -1) {
        *bit = (id + 33) % 32;
        return &inst->localFlags;
    }
    return nullptr;
}

// The value of external variable i for opcodes 6 and 7; a deferred one is fetched by name now. false with *retry
// when the provider is not ready; false alone for an index outside the program.
bool ExternalValue(SoundProgramInstance* inst, int32_t i, int32_t* out, bool* retry) {
    *retry = false;
    if (i < 0 || size_t(i) >= inst->values.size())
        return false;
    int32_t value = inst->values[size_t(i)];
    if (value <= kDeferred) {
        const int64_t nameIndex = int64_t(kDeferred) - value;  // wide: no overflow for any stored value
        const char* name =
            nameIndex <= INT32_MAX ? SoundMgr::ProgramString(inst->program, int32_t(nameIndex)) : nullptr;
        int kind = 0;
        intptr_t fetched = 0;
        if (Fetch(inst, name, &kind, &fetched)) {
            if (kind == 3) {
                *retry = true;
                return false;
            }
            value = kind == 1 ? FindString(inst->program, reinterpret_cast<const char*>(fetched)) : int32_t(fetched);
        }
    }
    *out = value;
    return true;
}

// Opcodes 6 and 29: n (value, target) pairs; the first equal value, else the last -1 default; -1 for none.
int32_t SwitchTarget(Cursor& c, int32_t value) {
    const int32_t n = c.Int();
    if (!c.ok || n < 1)
        return -1;
    int32_t fallback = -1;
    bool hasDefault = false;
    for (int32_t k = 0; k < n && c.ok; ++k) {
        const int32_t v = c.Int(), t = c.Int();
        if (v == value)
            return t;
        if (v == -1) {
            fallback = t;
            hasDefault = true;
        }
    }
    return hasDefault && c.ok ? fallback : -1;
}

StandaloneEffect* SlotZeroEffect(SoundProgramInstance* inst) {
    if (!SlotValid(inst, 0))
        return nullptr;
    SoundHandleRecord* record = Sound_Resolve(inst->slots[0]);
    return record ? record->attachedEffect : nullptr;
}

void Ramp(SoundProgramInstance* inst, int32_t group, int32_t type, int32_t parameter, float target, float time,
          float hold, float release, bool immediate) {
    RampRequest r{};
    r.owner = inst;
    r.groupIndex = group;
    r.effectType = type;
    r.parameter = parameter;
    r.target = target;
    r.riseTime = time;
    r.holdTime = hold;
    r.releaseTime = release;
    r.fixed = immediate ? 1 : 0;
    r.effect = SlotZeroEffect(inst);
    Sound_StartRamp(&r);
}

// Opcode 20: sound, loop start, loop end, flags and the optional parts.
int PlayLoop(SoundProgramInstance* inst, Cursor& c) {
    const int32_t sound = c.Int(), loopStart = c.Int(), loopEnd = c.Int(), flags = c.Int();
    int start = 0;
    if (flags & 0x04) {
        const int32_t count = c.Int();
        const int64_t at = c.at;
        c.Skip(int64_t(std::max(count, 0)) * 4);
        if (c.ok && count > 0)
            start = int32_t(os::LoadLE32(c.code + at + 4 * int64_t(NextRandom() % uint32_t(count))));
    }
    const float fadeIn = (flags & 0x08) ? c.Float() : 0.0f;
    int32_t effectType = -1, effectCount = 0;
    int64_t effectAt = 0;
    if (flags & 0x10) {
        effectType = c.Int();
        effectCount = c.Int();
        effectAt = c.at;
        c.Skip(int64_t(std::max(effectCount, 0)) * 8);
    }
    int32_t faceFirst = -1, faceSecond = -1;
    if (flags & 0x20) {
        faceFirst = c.Int();
        faceSecond = c.Int();
    }
    if (!c.ok)
        return -1;
    if (inst->flags & kInstanceFinishing)
        return -1;
    StandaloneEffect* effect = nullptr;
    if (flags & 0x10) {
        effect = Sound_CreateEffect(effectType);
        for (int32_t i = 0; effect && i < effectCount; ++i)
            Sound_SetEffectParameter(effect, int32_t(os::LoadLE32(c.code + effectAt + 8 * i)),
                                     os::LoadLEFloat(c.code + effectAt + 8 * i + 4));
    }
    if ((flags & 0x20) && FaceAnimation())
        FaceAnimation()(inst->id, inst->provider, inst->owner, SoundMgr::ProgramString(inst->program, faceFirst),
                        SoundMgr::ProgramString(inst->program, faceSecond));
    const bool looping = !(flags & 0x02);
    const SoundHandle h = PlayFile(inst, (flags & 0x08) ? 0 : -1, sound, looping ? 1 : 0, nullptr, flags & 0x01, start);
    inst->slots[0] = h;
    if (!h) {
        inst->flags |= kInstanceStartFailed;
        if (effect)
            Sound_ReleaseEffect(effect);
        return 0;
    }
    if (effect)
        Sound_AttachEffect(h, effect);
    inst->flags &= ~kInstanceStartFailed;
    Sound_SetLoopPoints(h, uint32_t(loopStart), uint32_t(loopEnd));
    // A sound made without looping (flag 0x02) stays a one-shot.
    if (looping)
        Sound_SetLooping(h, 1);
    if (flags & 0x08)
        Sound_Fade(h, fadeIn, 0.0f, 1.0f, 0, 0, 0);
    const float v = RandomVolume(inst);
    inst->slotVolume[0] = v;
    Sound_SetVolume(h, Sound_SaturatedInt(inst->volumeFactor * v * 255.0f));
    return 0;
}

// Opcode 26: fade time, then (sound, loop start, loop end) entries into the slots.
int PlayLayers(SoundProgramInstance* inst, Cursor& c) {
    const float time = c.Float();
    if (inst->flags & kInstanceFinishing)
        return -1;
    inst->glideTime = -1.0f;
    for (int slot = 0; c.ok; ++slot) {
        const int32_t sound = c.Int();
        if (!c.ok || sound < 0)
            break;
        const int32_t loopStart = c.Int(), loopEnd = c.Int();
        if (slot >= kSlots)
            continue;  // entries past four are skipped
        const SoundHandle h = PlayFile(inst, 0, sound, 1, nullptr, true, 0);
        inst->slots[slot] = h;
        if (!h)
            continue;
        Sound_SetLoopPoints(h, uint32_t(loopStart), uint32_t(loopEnd));
        Sound_SetLooping(h, 1);
        Sound_Fade(h, time, 0.0f, 1.0f, 0, 0, 0);
        inst->slotVolume[slot] = 1.0f;
    }
    return c.ok ? 0 : -1;
}

// Opcodes 27 and 38: the slot groups applied at value.
void Modulate(SoundProgramInstance* inst, Cursor& c, bool apply, float value) {
    for (int slot = 0; c.ok; ++slot) {
        const int32_t n = c.Int();
        if (!c.ok || n <= 0)
            break;
        const uint8_t* volumes = c.code + c.at;
        c.Skip(int64_t(n) * 8);
        const int32_t m = c.Int();
        const uint8_t* pitches = c.code + c.at;
        c.Skip(int64_t(std::max(m, 0)) * 8);
        if (!c.ok || !apply || slot >= kSlots || !SlotValid(inst, slot))
            continue;
        const SoundHandle h = inst->slots[slot];
        const float pitch = inst->params.pitchHigh + Curve(pitches, m, value);
        const float volume = Curve(volumes, n, value);
        inst->slotVolume[slot] = volume / 255.0f;
        Sound_SetVolume(h, Sound_SaturatedInt(inst->volumeFactor * inst->params.volumeHigh * volume));
        Sound_SetFrequencyOffset(h, Sound_SaturatedInt(std::pow(2.0f, pitch / 12.0f) * float(Sound_GetDefaultFrequency(h))));
    }
}

// Opcodes 34, 35: k = r mod (the weights of every entry but 'last'); the entry number, or -1 when the weights add up
// to nothing.
int32_t PickExcept(const uint8_t* pairs, int32_t n, int32_t last, bool byTarget) {
    auto weight = [&](int i) { return int64_t(int32_t(os::LoadLE32(pairs + 8 * i))); };
    auto skipped = [&](int i) { return byTarget ? int32_t(os::LoadLE32(pairs + 8 * i + 4)) == last : i == last; };
    int64_t sum = 0;
    for (int i = 0; i < n; ++i)
        if (!skipped(i))
            sum += weight(i);
    if (sum <= 0 || sum > UINT32_MAX)
        return -1;
    int64_t k = int64_t(NextRandom() % uint32_t(sum));
    for (int i = 0; i < n; ++i) {
        if (skipped(i))
            continue;
        if (weight(i) > k)
            return i;
        k -= weight(i);
    }
    return -1;
}

// Opcode 40: n, the picked set, pairs. The target, 0 without a pick; -1 ends (n over 31).
int32_t PickUnused(const uint8_t* pairs, int32_t n, int32_t& usedWord) {
    if (n > 31 || n < 1)
        return n > 31 ? -1 : 0;
    const uint32_t full = (1u << n) - 1;
    uint32_t used = uint32_t(usedWord);
    if ((used & full) == full)
        used = 0;
    auto weight = [&](int i) { return int64_t(int32_t(os::LoadLE32(pairs + 8 * i))); };
    int64_t sum = 0;
    for (int i = 0; i < n; ++i)
        if (!(used & (1u << i)))
            sum += weight(i);
    int32_t target = 0;
    if (sum > 0 && sum <= UINT32_MAX) {
        int64_t k = int64_t(NextRandom() % uint32_t(sum));
        for (int i = 0; i < n; ++i) {
            if (used & (1u << i))
                continue;
            if (weight(i) > k) {
                used |= 1u << i;
                if ((used & full) == full)
                    used = 1u << i;  // the next round starts without this pick
                target = int32_t(os::LoadLE32(pairs + 8 * i + 4));
                break;
            }
            k -= weight(i);
        }
    }
    usedWord = int32_t(used);
    return target;
}

// The word an instruction remembers for its program at a code offset (opcodes 34, 35, 40); first the code's value.
// The operand lies inside the checked code (its layout was measured before the step).
int32_t& Remembered(SoundProgram* p, int32_t at) {
    const uint8_t* code = p->data + p->code;
    return p->remembered.try_emplace(at, int32_t(os::LoadLE32(code + at))).first->second;
}

// Opcode 4 with -1 or -2: the wait until slot 0's loop end, one and a half frames early (-1) or late (-2).
int LoopAlignedWait(SoundProgramInstance* inst, int32_t mode, float frame) {
    if (!SlotValid(inst, 0))
        return 1;
    const SoundHandle h = inst->slots[0];
    const float f = float(Sound_GetFrequency(h));
    if (f <= 1.0f)
        return 1;
    const int64_t p = Sound_GetPosition(h), s = Sound_GetLoopStart(h), e = Sound_GetLoopEnd(h);
    const int64_t k = int64_t(frame * 1.5f * 1000.0f);
    int64_t r = e - p + (mode == -1 ? -k : k);
    if (r < k)
        r += e - s;
    const double wait = double(Sound_GetDefaultFrequency(h)) / f * double(r);
    return int(std::clamp(wait, 0.0, double(INT32_MAX)));
}

}  // namespace

namespace SoundProgramRun {

int64_t OperandBytes(const uint8_t* code, int32_t size, int32_t at, int32_t op) {
    if (op < 0 || op > 40 || at < 0 || at > size)
        return -1;
    const OpLayout& l = kLayouts[op];
    Cursor c{code, size, at};
    switch (l.shape) {
        case Shape::None:
            return -1;
        case Shape::Fixed:
            c.Skip(l.lead);
            break;
        case Shape::Counted: {
            c.Skip(l.lead);
            const int32_t n = c.Int();
            if (n < 0)
                return -1;
            c.Skip(l.mid);
            c.Skip(int64_t(n) * 8);
            c.Skip(l.tail);
            break;
        }
        case Shape::Weighted: {
            const int32_t total = c.Int();
            for (int64_t sum = 0; c.ok && sum < total;) {
                const int32_t weight = c.Int();
                c.Skip(4);
                sum += weight > 0 ? weight : 1;
            }
            break;
        }
        case Shape::Loop: {
            c.Skip(12);
            const int32_t flags = c.Int();
            if (flags & 0x04) {
                const int32_t count = c.Int();
                c.Skip(int64_t(std::max(count, 0)) * 4);
            }
            if (flags & 0x08)
                c.Skip(4);
            if (flags & 0x10) {
                c.Skip(4);
                const int32_t n = c.Int();
                c.Skip(int64_t(std::max(n, 0)) * 8);
            }
            if (flags & 0x20)
                c.Skip(8);
            break;
        }
        case Shape::Layers:
            c.Skip(4);
            while (c.ok && c.Int() >= 0)
                c.Skip(8);
            break;
        case Shape::Groups:
            c.Skip(l.lead);
            GroupsBytes(c);
            break;
        case Shape::Compare: {
            const int32_t kind = c.Int();
            c.Skip(kind == 2 || kind == 3 ? 20 : 16);
            break;
        }
    }
    return c.ok ? c.at - at : -1;
}

int Step(SoundProgramInstance* inst, float frame, std::vector<SoundProgramInstance*>* spawned) {
    SoundProgram* p = inst->program;
    const uint8_t* code = p->data + p->code;
    if (inst->pc < 0 || int64_t(inst->pc) + 4 > p->codeSize)
        return -1;
    const int32_t op = int32_t(os::LoadLE32(code + inst->pc));
    if (op <= 0 || op > 40)
        return -1;  // opcode 0 ends; unknown opcodes end
    const int64_t bytes = OperandBytes(code, p->codeSize, inst->pc + 4, op);
    if (bytes < 0)
        return -1;  // operands that run past the code end the instance
    Cursor c{code, int64_t(inst->pc) + 4 + bytes, int64_t(inst->pc) + 4};
    const int32_t next = int32_t(c.end);
    // A jump to a target inside the code, else the end.
    auto jump = [&](int32_t target) {
        if (target < 0 || target >= p->codeSize)
            return -1;
        inst->pc = target;
        return 0;
    };
    int result = 0;
    switch (op) {
        case 1:
            inst->params.minDistance = float(c.Int());
            inst->params.maxDistance = float(c.Int());
            break;
        case 2:
            inst->params.volumeLow = c.Float();
            inst->params.volumeHigh = c.Float();
            break;
        case 3:
            inst->params.pitchLow = c.Float();
            inst->params.pitchHigh = c.Float();
            break;
        case 4: {
            const int32_t lo = c.Int(), hi = c.Int();
            if (lo == -1 || lo == -2) {
                result = LoopAlignedWait(inst, lo, frame);
            } else {
                // max below min waits min; the span is computed wide so that it cannot overflow.
                const int64_t span = int64_t(hi) - lo + 1;
                result = int(span > 1 ? lo + int64_t(NextRandom() % uint64_t(span)) : lo);
                if (result < 0)
                    result = 0;
            }
            break;
        }
        case 5:
            return jump(c.Int());
        case 6:
        case 7: {
            int32_t value = 0;
            bool retry = false;
            if (!ExternalValue(inst, c.Int(), &value, &retry))
                return retry ? 1 : -1;
            if (op == 6) {
                const int32_t target = SwitchTarget(c, value);
                return target >= 0 ? jump(target) : -1;
            }
            const int32_t yes = c.Int(), no = c.Int();
            return jump(value != 0 ? yes : no);
        }
        case 8:
            result = PlayRandomOneShot(inst, c, frame);
            if (result < 0)
                return -1;
            break;
        case 9:
            break;
        case 10:
            if (inst->depth >= 8)
                return -1;
            inst->stack[inst->depth++] = inst->params;
            break;
        case 11:
            if (inst->depth <= 0)
                return -1;
            inst->params = inst->stack[--inst->depth];
            break;
        case 12: {
            const int32_t test = c.Int(), yes = c.Int(), no = c.Int();
            if (inst->flags & kInstanceStartFailed) {
                inst->flags &= ~kInstanceStartFailed;
                return jump(no);
            }
            if (SlotZeroGone(inst))
                return jump(no);
            bool truth = false;
            if (test >= 0) {
                int kind = 0;
                intptr_t value = 0;
                if (!Fetch(inst, SoundMgr::ProgramString(p, test), &kind, &value))
                    return jump(no);
                if (kind == 3)
                    return 1;  // asked again next frame; the counter stays on this instruction
                truth = int32_t(value) != 0;
            } else {
                int bit = 0;
                const uint32_t* word = FlagWord(inst, test, &bit);
                truth = word && (*word & (1u << bit));
            }
            return jump(truth ? yes : no);
        }
        case 13:
            inst->params.duckLevel = c.Int();
            break;
        case 14:
            inst->params.priority = c.Int();
            break;
        case 15:
            inst->params.group = c.Int();
            break;
        case 16: {
            const int32_t group = c.Int(), type = c.Int(), parameter = c.Int();
            const float value = c.Float(), spread = c.Float(), time = c.Float(), hold = c.Float(), release = c.Float();
            Ramp(inst, group, type, parameter, spread > 0.0f ? value + spread * NextUnit() : value, time, hold, release,
                 false);
            break;
        }
        case 17: {
            const int32_t name = c.Int();
            SoundProgram* program = spawned ? SoundMgr::FindSoundDef(SoundMgr::ProgramString(p, name)) : nullptr;
            if (!program)
                break;
            if (!MaySpawn(inst))
                return 1;  // parked on this instruction until a later frame has room
            const bool positional = inst->flags & kInstancePositional;
            const bool here = inst->ownerObject ? inst->ownerCallback != nullptr : positional;
            SoundProgramInstance* child =
                CreateInstance(program, here ? inst->position : nullptr, inst->ownerObject, inst->ownerNode,
                               inst->volumeFactor, inst->provider, inst->owner, 255);
            if (child) {
                child->params = inst->params;
                NoteSpawn(inst, child);
                spawned->push_back(child);
            }
            break;
        }
        case 18: {
            const int32_t id = c.Int(), value = c.Int();
            int bit = 0;
            if (uint32_t* word = FlagWord(inst, id, &bit))
                *word = value ? (*word | (1u << bit)) : (*word & ~(1u << bit));
            break;
        }
        case 19:
        case 37: {
            const int32_t total = c.Int();
            uint32_t r;
            if (op == 19)
                r = NextRandom();
            else if (OwnerRandom())
                r = OwnerRandom()(inst->provider, inst->owner);
            else  // a value fixed per provider and owner, drawing nothing from the generator
                r = uint32_t(uintptr_t(inst->provider) * 2654435761u ^
                             uint32_t(reinterpret_cast<uintptr_t>(inst->owner) >> 4));
            const int32_t target = WeightedTarget(c, total, r);
            return target >= 0 ? jump(target) : -1;
        }
        case 20:
            if (PlayLoop(inst, c) < 0)
                return -1;
            break;
        case 21: {
            const float time = c.Float();
            for (SoundHandle& h : inst->slots) {
                if (h && SoundMgr::IsValidSound(h)) {
                    if (time < 0.0f) {
                        Sound_SetLooping(h, 0);
                        Sound_SetPaused(h, 0);
                    } else if (time < 0.001f) {
                        SoundMgr::StopSound(h);
                    } else {
                        Sound_Fade(h, time, -1.0f, 0.0f, 1, 0, 0);  // from the current factor, then stopped
                    }
                }
                h = 0;
            }
            break;
        }
        case 22:
            if (SlotValid(inst, 0) && Sound_IsPlaying(inst->slots[0]))
                ApplySlotSettings(inst, 0);
            break;
        case 23:
            FollowOwner(inst);
            break;
        case 24:
        case 25:
        case 31: {
            const int32_t name = c.Int(), n = c.Int();
            const uint8_t* points = c.code + c.at;
            c.Skip(int64_t(n) * 8);
            int kind = 0;
            intptr_t value = 0;
            const bool fetched = Fetch(inst, SoundMgr::ProgramString(p, name), &kind, &value);
            const bool isFloat = fetched && kind == 2;
            const float y = isFloat ? Curve(points, n, AsFloat(value)) : 0.0f;
            if (op == 24 && isFloat) {
                inst->params.volumeLow = inst->params.volumeHigh = y;
            } else if (op == 25 && isFloat) {
                inst->params.pitchLow = inst->params.pitchHigh = y;
            } else if (op == 31) {
                const int32_t group = c.Int(), type = c.Int(), parameter = c.Int();
                if (isFloat)
                    Ramp(inst, group, type, parameter, y, 0.0f, -1.0f, 0.0f, true);
            }
            break;
        }
        case 26:
            if (PlayLayers(inst, c) < 0)
                return -1;
            break;
        case 27:
        case 38: {
            const int32_t name = c.Int();
            const float glide = op == 38 ? c.Float() : 0.0f;
            int kind = 0;
            intptr_t fetched = 0;
            float value = 0.0f;
            const bool got = Fetch(inst, SoundMgr::ProgramString(p, name), &kind, &fetched);
            const bool number = Number(got, kind, fetched, &value);
            if (number && op == 38) {
                float current;
                if (inst->glideTime <= 0.0f) {
                    current = inst->glideStart = inst->glideTarget = value;
                } else if (inst->glideTime > glide) {
                    current = inst->glideTarget;
                } else {
                    current = inst->glideStart + (inst->glideTarget - inst->glideStart) * inst->glideTime / glide;
                }
                if (value != inst->glideTarget) {
                    inst->glideStart = current;
                    inst->glideTime = 0.0f;
                    inst->glideTarget = value;
                }
                inst->glideTime += frame;
                value = current;
            }
            Modulate(inst, c, number, value);
            result = 1;  // runs again next frame
            break;
        }
        case 28: {
            const int32_t name = c.Int(), text = c.Int(), equal = c.Int(), other = c.Int();
            if (SlotZeroGone(inst) || name < 0)
                return jump(other);
            int kind = 0;
            intptr_t value = 0;
            if (!Fetch(inst, SoundMgr::ProgramString(p, name), &kind, &value))
                return jump(other);
            if (kind == 3)
                return 1;
            const char* wanted = SoundMgr::ProgramString(p, text);
            const char* got = reinterpret_cast<const char*>(value);
            return jump(kind == 1 && got && wanted && std::strcmp(got, wanted) == 0 ? equal : other);
        }
        case 29: {
            const int32_t name = c.Int();
            int kind = 0;
            intptr_t value = 0;
            int32_t v = -1;
            if (Fetch(inst, SoundMgr::ProgramString(p, name), &kind, &value)) {
                if (kind == 3)
                    return 1;
                v = kind == 1 ? FindString(p, reinterpret_cast<const char*>(value)) : int32_t(value);
            }
            const int32_t target = SwitchTarget(c, v);
            return target >= 0 ? jump(target) : -1;
        }
        case 30:
            inst->flags |= kInstanceOccludable;
            break;
        case 32: {
            const int32_t kind = c.Int();
            const float a = c.Float();
            const float b = kind == 2 || kind == 3 ? c.Float() : 0.0f;
            const int32_t name = c.Int(), yes = c.Int(), no = c.Int();
            if ((inst->flags & kInstanceStartFailed) || SlotZeroGone(inst)) {
                inst->flags &= ~kInstanceStartFailed;
                return jump(no);
            }
            int got = 0;
            intptr_t fetched = 0;
            if (name < 0 || !Fetch(inst, SoundMgr::ProgramString(p, name), &got, &fetched))
                return jump(no);
            if (got == 3)
                return 1;
            float v = 0.0f;
            if (!Number(true, got, fetched, &v))
                return jump(no);
            bool truth = true;
            switch (kind) {
                case 0:
                    truth = v > a;
                    break;
                case 1:
                    truth = v < a;
                    break;
                case 2:
                    truth = a <= v && v <= b;
                    break;
                case 3:
                    truth = v < a || v > b;
                    break;
                default:
                    break;
            }
            return jump(truth ? yes : no);
        }
        case 33: {
            const int32_t count = c.Int();
            const float window = c.Float();
            const int32_t yes = c.Int(), no = c.Int();
            return jump(SoundMgr::CountRecentStarts(count, p, window) ? yes : no);
        }
        case 34: {
            const uint8_t flags = c.Byte();
            const int32_t n = c.Int();
            if (!c.Has(4))
                return -1;
            int32_t& last = Remembered(p, int32_t(c.at));
            c.Skip(4);
            const uint8_t* pairs = code + c.at;
            if (inst->flags & kInstanceFinishing)
                return -1;
            if (n < 1)
                break;
            int32_t pick = PickExcept(pairs, n, last, false);
            if (pick < 0)
                pick = last >= 0 && last < n ? last : 0;  // nothing else to draw: the remembered entry again
            last = pick;
            result = PlayOneShot(inst, pairs, n, pick, flags, frame);
            break;
        }
        case 35: {
            const int32_t n = c.Int();
            if (!c.Has(4))
                return -1;
            int32_t& last = Remembered(p, int32_t(c.at));
            c.Skip(4);
            const int32_t pick = n > 0 ? PickExcept(code + c.at, n, last, true) : -1;
            const int32_t target = pick >= 0 ? int32_t(os::LoadLE32(code + c.at + 8 * pick + 4)) : 0;
            last = target;
            return jump(target);
        }
        case 36: {
            const int32_t name = c.Int();
            const float lo = c.Float(), hi = c.Float();
            if (const char* text = SoundMgr::ProgramString(p, name))
                SoundMgr::SetRemap(text, lo, hi);
            break;
        }
        case 39: {
            const int32_t name = c.Int();
            SoundProgram* program = SoundMgr::FindSoundDef(SoundMgr::ProgramString(p, name));
            if (!program)
                break;
            for (SoundHandle& h : inst->slots) {
                if (h && SoundMgr::IsValidSound(h))
                    SoundMgr::StopSound(h);
                h = 0;
            }
            // The count taken for the old program goes back to it: the limit is per program.
            if (int32_t* remaining = inst->tookLimit ? SoundMgr::ProgramLimitSlot(p) : nullptr)
                ++*remaining;
            inst->tookLimit = 0;
            EnterStart(program);
            inst->program = program;
            ResolveVariables(inst);
            inst->depth = 0;
            inst->localFlags = 0;
            inst->pc = 0;
            return 0;
        }
        case 40: {
            const int32_t n = c.Int();
            if (!c.Has(4))
                return -1;
            int32_t& used = Remembered(p, int32_t(c.at));
            c.Skip(4);
            const int32_t target = PickUnused(code + c.at, n, used);
            return target >= 0 ? jump(target) : -1;
        }
        default:
            return -1;
    }
    if (!c.ok)
        return -1;
    inst->pc = next;
    return result;
}

}  // namespace SoundProgramRun

// ---- The sound walk ----------------------------------------------------------------------------------------------

namespace {

void PreloadSound(const SoundProgram* program, int32_t nameIndex, bool loop, bool preload) {
    const char* name = SoundMgr::ProgramString(program, nameIndex);
    if (!name || !SoundMgr::IsPreloadSound(name))
        return;
    char file[512];
    SoundMgr::SoundFileName(name, file, sizeof file);
    if (preload)
        Sound_Preload(file, SoundMgr::Is2DSound(name) ? 0 : 1, loop ? 1 : 0);
    else
        Sound_Unload(file);
}

// One program's code: its sounds, and the sub-programs it names into 'more'.
void WalkOne(const SoundProgram* program, bool preload, std::deque<const SoundProgram*>* more, int64_t* budget) {
    const uint8_t* code = program->data + program->code;
    int64_t pc = 0;
    while (pc + 4 <= program->codeSize) {
        if (budget && --*budget < 0)
            return;
        const int32_t op = int32_t(os::LoadLE32(code + pc));
        if (op <= 0 || op > 40)
            return;
        const int32_t at = int32_t(pc + 4);
        const int64_t bytes = SoundProgramRun::OperandBytes(code, program->codeSize, at, op);
        if (bytes < 0)
            return;
        auto word = [&](int64_t offset) { return int32_t(os::LoadLE32(code + at + offset)); };
        switch (op) {
            case 8:
            case 34: {
                const int32_t n = word(1);
                if (budget)
                    *budget -= n;
                for (int32_t i = 0; i < n; ++i)
                    PreloadSound(program, word(9 + 8 * int64_t(i) + 4), false, preload);
                break;
            }
            case 20:
                PreloadSound(program, word(0), true, preload);
                break;
            case 26:
                for (int64_t e = 4; e + 4 <= bytes && word(e) >= 0; e += 12)
                    PreloadSound(program, word(e), true, preload);
                break;
            case 17:
            case 39:
                if (SoundProgram* sub = SoundMgr::FindSoundDef(SoundMgr::ProgramString(program, word(0))))
                    more->push_back(sub);
                break;
            default:
                break;
        }
        pc = at + bytes;
    }
}

}  // namespace

namespace SoundProgramRun {

void WalkSounds(const SoundProgram* program, bool preload, std::unordered_set<const SoundProgram*>* visited,
                int64_t* budget) {
    // Sub-program references may form cycles: every program is walked once.
    std::deque<const SoundProgram*> pending;
    if (program)
        pending.push_back(program);
    while (!pending.empty()) {
        const SoundProgram* next = pending.front();
        pending.pop_front();
        if (visited->insert(next).second)
            WalkOne(next, preload, &pending, budget);
    }
}

}  // namespace SoundProgramRun

namespace SoundMgr {

void WalkProgramSounds(const SoundProgram* program, bool preload) {
    std::unordered_set<const SoundProgram*> visited;
    SoundProgramRun::WalkSounds(program, preload, &visited);
}

void PreloadAnimationSounds(void* animation) {
    const SoundSceneTable* scene = GetSceneTable();
    if (!animation || !scene || !scene->forEachAnimationNote)
        return;
    std::unordered_set<const SoundProgram*> visited;
    scene->forEachAnimationNote(
        animation,
        [](const char* command, const char* argument, void* user) {
            if (command && argument && strcasecmp(command, "playsound") == 0)
                SoundProgramRun::WalkSounds(FindSoundDef(argument), true,
                                            static_cast<std::unordered_set<const SoundProgram*>*>(user));
        },
        &visited);
}

void UnloadAnimationSounds(void* animation) {
    // The notes are visited as the preload does; their samples stay (other animations share them).
    const SoundSceneTable* scene = GetSceneTable();
    if (animation && scene && scene->forEachAnimationNote)
        scene->forEachAnimationNote(
            animation, [](const char*, const char*, void*) {}, nullptr);
}

void PreloadProgramSamples(const SoundProgram* program) {
    WalkProgramSounds(program, true);
}

void UnloadProgramSamples(const SoundProgram* program) {
    WalkProgramSounds(program, false);
}

}  // namespace SoundMgr
