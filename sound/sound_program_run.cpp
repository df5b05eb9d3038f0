// Sound-program instances: creation with per-program limits, the frame run, variables and providers, the
// recent-start ring, and the interpreter over a bounds-checked operand reader.
#include <strings.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "core/list.h"
#include "core/log.h"
#include "platform/os/byte_order.h"
#include "sound/sound.h"
#include "sound/sound_mgr.h"
#include "sound/sound_program.h"

namespace {

constexpr int kMaxStepsPerFrame = 100;
constexpr int kRingSize = 256;
constexpr int32_t kDeferred = -12345;  // resolved values at or below mark a variable still to be fetched
constexpr uint32_t kProgramSeed = 24112262u;
constexpr double kMinStealDistanceSquared = 25000000.0;

struct RecentStart {
    const SoundProgram* program;
    double time;
};

struct RunState {
    std::vector<SoundProgramInstance*> instances;
    RecentStart ring[kRingSize] = {};
    int ringNext = 0;
    double clock = 0.0;
    uint32_t random = kProgramSeed;
    uint32_t globalFlags = 0;
    SoundVariableProvider game = nullptr;
    SoundVariableProvider slots[8] = {};
    SoundMgr::SoundOwnerRandom ownerRandom = nullptr;
    std::vector<std::pair<std::string, std::pair<float, float>>> remap;
};

RunState g;

uint32_t NextRandom() {
    g.random = g.random * 134775813u + 1u;
    return g.random;
}

void EnterStart(const SoundProgram* program) {
    g.ring[g.ringNext] = {program, g.clock};
    g.ringNext = (g.ringNext + 1) % kRingSize;
}

double DistanceSquaredTo(const float* p) {
    const double d[3] = {p[0], p[1], p[2]};
    return SoundMgr::DistanceSquared(d);
}

int FindString(const SoundProgram* program, const char* text) {
    for (int i = 0; text && i < program->stringCount; ++i)
        if (strcasecmp(SoundMgr::ProgramString(program, i), text) == 0)
            return i;
    return -1;
}

// Fetches a variable by name; false when no callback answers (no value).
bool Fetch(SoundProgramInstance* inst, const char* name, int* kind, intptr_t* value) {
    *value = 0;
    if (!name)
        return false;
    *kind = SoundMgr::GetVariable(inst, inst->provider, inst->owner, name, value);
    return true;
}

void ResolveVariables(SoundProgramInstance* inst) {
    const SoundProgram* p = inst->program;
    inst->values.assign(size_t(p->variableCount), 0);
    for (int i = 0; i < p->variableCount; ++i) {
        const int32_t index = int32_t(os::LoadLE32(p->data + p->variableTable + 4 * i));
        int kind = 0;
        intptr_t value = 0;
        Fetch(inst, SoundMgr::ProgramString(p, index), &kind, &value);
        if (kind == 1)
            inst->values[size_t(i)] = FindString(p, reinterpret_cast<const char*>(value));
        else if (kind == 3)
            inst->values[size_t(i)] = kDeferred - index;
        else
            inst->values[size_t(i)] = int32_t(value);
    }
}

const SoundProgramParams kStartParams = {100.0f, 1000.0f, 1.0f, 1.0f, 0.0f, 0.0f, 255, 128, 0};

SoundProgramInstance* Create(SoundProgram* program, const float* position, float volumeFactor, int duckLevel,
                             intptr_t provider, void* owner) {
    if (!program)
        return nullptr;
    SoundProgramInstance* inst = new (std::nothrow) SoundProgramInstance{};
    if (!inst)
        return nullptr;
    EnterStart(program);
    inst->program = program;
    inst->params = kStartParams;
    inst->params.duckLevel = duckLevel;
    for (float& v : inst->slotVolume)
        v = 1.0f;
    if (position) {
        std::memcpy(inst->position, position, sizeof inst->position);
        inst->flags |= kInstancePositional;
    }
    inst->volumeFactor = volumeFactor;
    inst->provider = provider;
    inst->owner = owner;
    inst->pc = 0;
    ResolveVariables(inst);
    return inst;
}

void Destroy(SoundProgramInstance* inst) {
    // Every way an instance ends gives its per-program count back.
    if (int32_t* remaining = inst->tookLimit ? SoundMgr::ProgramLimitSlot(inst->program) : nullptr)
        ++*remaining;
    for (SoundHandle h : inst->slots)
        if (h && SoundMgr::IsValidSound(h))
            SoundMgr::StopSound(h);
    Sound_ReleaseRamps(inst);
    delete inst;
}

// ---- Operand reader: every read is checked against the code -----------------------------------------------------
struct Code {
    const uint8_t* code;
    int32_t size;
    int32_t pc;
    bool ok = true;

    bool Has(int64_t bytes) {
        if (pc < 0 || int64_t(pc) + bytes > size)
            ok = false;
        return ok;
    }
    int32_t Int() {
        if (!Has(4))
            return 0;
        const int32_t v = int32_t(os::LoadLE32(code + pc));
        pc += 4;
        return v;
    }
    float Float() {
        if (!Has(4))
            return 0.0f;
        const float v = os::LoadLEFloat(code + pc);
        pc += 4;
        return v;
    }
    uint8_t Byte() {
        if (!Has(1))
            return 0;
        return code[pc++];
    }
};

// Jump to a target inside the code, else end.
int Jump(SoundProgramInstance* inst, int32_t target) {
    if (target < 0 || target >= inst->program->codeSize)
        return -1;
    inst->pc = target;
    return 0;
}

float RandomVolume(SoundProgramInstance* inst) {
    float v = inst->params.volumeLow;
    if (inst->params.volumeHigh != v)
        v += (inst->params.volumeHigh - v) * float(double(NextRandom()) / 4294967296.0);
    return v;
}

// Plays a sound of the program for the instance; 0 when nothing played.
SoundHandle PlayFile(SoundProgramInstance* inst, int volume, int nameIndex, int loop, uint32_t* length, int start) {
    const char* name = SoundMgr::ProgramString(inst->program, nameIndex);
    if (!name)
        return 0;
    char file[512];
    SoundMgr::SoundFileName(name, file, sizeof file);
    const bool flat = SoundMgr::Is2DSound(name);
    const SoundProgramParams& p = inst->params;
    const bool positional = inst->flags & kInstancePositional;
    if (positional && !flat && DistanceSquaredTo(inst->position) >= double(p.maxDistance) * p.maxDistance)
        return 0;
    if (volume == -1)
        volume = int(inst->volumeFactor * RandomVolume(inst) * 255.0f);
    SoundHandle h = 0;
    if (flat)
        h = SoundMgr::PlaySoundFile(file, p.group, loop, volume, start);
    else if (positional)
        h = SoundMgr::PlayFile3D(inst->position, file, p.group, loop, volume, p.minDistance, p.maxDistance, start,
                                 (inst->flags & kInstanceOccludable) ? 1 : 0);
    // A non-positional instance plays other sounds only for a theme player, which is not here yet.
    if (!h)
        return 0;
    if (length) {
        const uint32_t ms = Sound_GetLength(h);
        *length = uint32_t(uint64_t(Sound_GetFrequency(h)) * (ms ? ms : 1000) / 1000);
    }
    float pitch = p.pitchLow;
    if (p.pitchHigh != pitch)
        pitch += (p.pitchHigh - pitch) * float(double(NextRandom()) / 4294967296.0);
    if (pitch != 0.0f)
        Sound_SetFrequencyOffset(
            h, int(std::pow(2.0f, pitch / 12.0f) * float(Sound_GetDefaultFrequency(h))) - Sound_GetDefaultFrequency(h));
    if (p.duckLevel != 255) {
        Sound_SetPriority(h, 0);
        Sound_DuckOthers(h, p.duckLevel);
    } else if (p.priority != 128) {
        Sound_SetPriority(h, p.priority);
    }
    return h;
}

// Flag ids: -65..-34 global bits 0..31, -33..-1 local bits (id + 33) mod 32.
uint32_t* FlagWord(SoundProgramInstance* inst, int32_t id, int* bit) {
    if (id >= -65 && id <= -34) {
        *bit = id + 65;
        return &g.globalFlags;
    }
    if (id >= -33 && id <= -1) {
        *bit = (id + 33) % 32;
        return &inst->localFlags;
    }
    return nullptr;
}

// Weighted pick over (weight, target) pairs read until the weights reach the total: k = r mod total, and while k
// exceeds a pair's weight it drops by that weight. The target, or -1 for none (a total of 0 or less, a cut list).
int32_t WeightedTarget(Code& c, int32_t total, uint32_t r) {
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
        sum += weight > 0 ? weight : 1;  // a weight of 0 or less still moves the walk on
    }
    return c.ok ? target : -1;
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
int32_t SwitchTarget(Code& c, int32_t value) {
    const int32_t n = c.Int();
    if (!c.ok || n < 1 || !c.Has(int64_t(n) * 8))
        return -1;
    int32_t fallback = -1;
    bool hasDefault = false;
    for (int32_t k = 0; k < n; ++k) {
        const int32_t v = c.Int(), t = c.Int();
        if (v == value)
            return t;
        if (v == -1) {
            fallback = t;
            hasDefault = true;
        }
    }
    return hasDefault ? fallback : -1;
}

// Opcode 8: flags, n, range, n x (weight, sound). The wait in ms, 0 to go on, -1 to end.
int PlayRandomOneShot(SoundProgramInstance* inst, Code& c, float frame) {
    const uint8_t flags = c.Byte();
    const int32_t n = c.Int();
    int32_t range = c.Int();
    if (!c.ok || n < 0 || !c.Has(int64_t(n) * 8))
        return -1;
    const int32_t pairs = c.pc;
    c.pc += n * 8;
    if (inst->flags & kInstanceFinishing)
        return -1;
    if (n == 0)
        return 0;
    auto weight = [&](int i) {
        const int32_t w = int32_t(os::LoadLE32(c.code + pairs + 8 * i));
        return int64_t(w == 0 ? 1 : w);
    };
    auto sound = [&](int i) { return int32_t(os::LoadLE32(c.code + pairs + 8 * i + 4)); };
    int64_t total = 0;
    for (int i = 0; i < n; ++i)
        total += weight(i);
    if (total <= 0)
        return 0;  // nothing can be drawn
    if (range < 1)
        range = n;
    uint8_t* lastPick = inst->program->data + 4;
    const int32_t last = int32_t(os::LoadLE32(lastPick));
    int pick = -1;
    for (int draws = 0, repeats = 0; pick < 0; ++draws) {
        // After eight misses of the range the draw is taken modulo the weight sum, which always hits.
        const int64_t k =
            int64_t(NextRandom() % uint32_t(draws < 8 ? range : int32_t(std::min<int64_t>(total, INT32_MAX))));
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
    os::StoreLE32(lastPick, uint32_t(sound(pick) == -1 ? -1 : pick));
    if (sound(pick) == -1)
        return 0;
    uint32_t length = 0;
    SoundHandle h = PlayFile(inst, -1, sound(pick), 0, &length, 0);
    for (int i = 0; !h && i < n; ++i)
        if (sound(i) != -1) {
            h = PlayFile(inst, -1, sound(i), 0, &length, 0);
            break;
        }
    if ((flags & 0x02) && h && Sound_IsPlaying(h)) {
        const int frequency = Sound_GetFrequency(h);
        const int64_t ms = frequency > 0 ? int64_t(length) * 1000 / frequency : 0;
        const int64_t lead = int64_t(frame * 1.5f * 1000.0f);
        const int64_t wait = ms > lead ? ms - lead : ms;
        return int(std::clamp<int64_t>(wait, 0, INT32_MAX));
    }
    return 0;
}

int Step(SoundProgramInstance* inst, float frame) {
    SoundProgram* p = inst->program;
    Code c{p->data + p->code, p->codeSize, inst->pc};
    const int32_t op = c.Int();
    if (!c.ok)
        return -1;
    int result = 0;
    switch (op) {
        case 0:
            return -1;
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
                result = 1;
            } else {
                // max below min waits min; the span is computed wide so that it cannot overflow.
                const int64_t span = int64_t(hi) - lo + 1;
                result = int(span > 1 ? lo + int64_t(NextRandom() % uint64_t(span)) : lo);
                if (result < 0)
                    result = 0;
            }
            break;
        }
        case 5: {
            const int32_t target = c.Int();
            return c.ok ? Jump(inst, target) : -1;
        }
        case 6:
        case 7: {
            int32_t value = 0;
            bool retry = false;
            if (!ExternalValue(inst, c.Int(), &value, &retry))
                return retry && c.ok ? 1 : -1;
            if (op == 6) {
                const int32_t target = SwitchTarget(c, value);
                return c.ok && target >= 0 ? Jump(inst, target) : -1;
            }
            const int32_t yes = c.Int(), no = c.Int();
            return c.ok ? Jump(inst, value != 0 ? yes : no) : -1;
        }
        case 12: {
            const int32_t test = c.Int(), yes = c.Int(), no = c.Int();
            if (!c.ok)
                return -1;
            if (inst->flags & kInstanceStartFailed) {
                inst->flags &= ~kInstanceStartFailed;
                return Jump(inst, no);
            }
            if (inst->slots[0] && !SoundMgr::IsValidSound(inst->slots[0]))
                return Jump(inst, no);
            bool truth = false;
            if (test >= 0) {
                const char* name = SoundMgr::ProgramString(p, test);
                if (!name)
                    return -1;
                int kind = 0;
                intptr_t value = 0;
                if (!Fetch(inst, name, &kind, &value))
                    return Jump(inst, no);
                if (kind == 3)
                    return 1;  // asked again next frame; the counter stays on this instruction
                truth = int32_t(value) != 0;
            } else {
                int bit = 0;
                const uint32_t* word = FlagWord(inst, test, &bit);
                truth = word && (*word & (1u << bit));
            }
            return Jump(inst, truth ? yes : no);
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
        case 13:
            inst->params.duckLevel = c.Int();
            break;
        case 14:
            inst->params.priority = c.Int();
            break;
        case 15:
            inst->params.group = c.Int();
            break;
        case 18: {
            const int32_t id = c.Int(), value = c.Int();
            int bit = 0;
            if (uint32_t* word = FlagWord(inst, id, &bit))
                *word = value ? (*word | (1u << bit)) : (*word & ~(1u << bit));
            break;
        }
        case 19: {
            const int32_t total = c.Int();
            const int32_t target = WeightedTarget(c, total, NextRandom());
            if (!c.ok || target < 0)
                return -1;
            return Jump(inst, target);
        }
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
                        Sound_Fade(h, time, 1.0f, 0.0f, 1, 0, 0);
                    }
                }
                h = 0;
            }
            break;
        }
        case 30:
            inst->flags |= kInstanceOccludable;
            break;
        case 33: {
            const int32_t count = c.Int();
            const float window = c.Float();
            const int32_t yes = c.Int(), no = c.Int();
            if (!c.ok)
                return -1;
            return Jump(inst, SoundMgr::CountRecentStarts(count, p, window) ? yes : no);
        }
        case 36: {
            const int32_t name = c.Int();
            const float lo = c.Float(), hi = c.Float();
            if (const char* text = SoundMgr::ProgramString(p, name))
                SoundMgr::SetRemap(text, lo, hi);
            break;
        }
        case 37: {
            const int32_t total = c.Int();
            // Without the game's callback: a value fixed per provider and owner, drawing nothing from the generator.
            const uint32_t r = g.ownerRandom ? g.ownerRandom(inst->provider, inst->owner)
                                             : uint32_t(uintptr_t(inst->provider) * 2654435761u ^
                                                        uint32_t(reinterpret_cast<uintptr_t>(inst->owner) >> 4));
            const int32_t target = WeightedTarget(c, total, r);
            if (!c.ok || target < 0)
                return -1;
            return Jump(inst, target);
        }
        default:
            // Opcodes not built yet end the instance, as unknown ones do.
            return -1;
    }
    (void)frame;
    if (!c.ok)
        return -1;
    inst->pc = c.pc;
    return result;
}

}  // namespace

namespace SoundMgr {

SoundProgramInstance* PlaySound(SoundProgram* program, const float* position, float volumeFactor, int duckLevel,
                                intptr_t provider, void* owner) {
    if (!program)
        return nullptr;
    int32_t* remaining = ProgramLimitSlot(program);
    if (remaining && *remaining <= 0) {
        if (!position)
            return nullptr;
        // Displace the farthest positional instance of the program beyond max(4 d^2, 25,000,000).
        double best = std::max(4.0 * DistanceSquaredTo(position), kMinStealDistanceSquared);
        SoundProgramInstance* victim = nullptr;
        for (SoundProgramInstance* i : g.instances) {
            if (i->program != program || !(i->flags & kInstancePositional))
                continue;
            const double d = DistanceSquaredTo(i->position);
            if (d > best) {
                best = d;
                victim = i;
            }
        }
        if (!victim)
            return nullptr;
        StopInstance(victim);
        if (*remaining <= 0)
            return nullptr;
    }
    SoundProgramInstance* inst = Create(program, position, volumeFactor, duckLevel, provider, owner);
    if (!inst)
        return nullptr;
    if (remaining) {
        --*remaining;
        inst->tookLimit = 1;
    }
    g.instances.push_back(inst);
    return inst;
}

void StopInstance(SoundProgramInstance* instance) {
    for (size_t i = 0; i < g.instances.size(); ++i)
        if (g.instances[i] == instance) {
            g.instances.erase(g.instances.begin() + long(i));
            Destroy(instance);
            return;
        }
}

void StopAllInstances() {
    std::vector<SoundProgramInstance*> all;
    all.swap(g.instances);
    for (SoundProgramInstance* i : all)
        Destroy(i);
}

bool IsInstanceRunning(const SoundProgramInstance* instance) {
    for (const SoundProgramInstance* i : g.instances)
        if (i == instance)
            return true;
    return false;
}

int CountInstances() {
    return int(g.instances.size());
}

int StepInstance(SoundProgramInstance* instance, float frameSeconds) {
    return instance ? Step(instance, frameSeconds) : -1;
}

void RunPrograms(float t) {
    g.clock += t;
    if (g.instances.empty())
        return;
    std::vector<SoundProgramInstance*> old;
    old.swap(g.instances);
    std::vector<SoundProgramInstance*> next;
    for (SoundProgramInstance* inst : old) {
        inst->wait -= t;
        if (inst->wait > 0.0f) {
            next.push_back(inst);
            continue;
        }
        // A positional instance ends once the listener is 1.2 x the program's range away.
        const double range = 1.2 * double(inst->program->range);
        if ((inst->flags & kInstancePositional) && DistanceSquaredTo(inst->position) >= range * range) {
            Destroy(inst);
            continue;
        }
        int result = 0;
        for (int n = 0; n < kMaxStepsPerFrame && result == 0; ++n)
            result = Step(inst, t);
        if (result > 0) {
            inst->wait = float(result) / 1000.0f;
            next.push_back(inst);
        } else {
            Destroy(inst);
        }
    }
    // Instances started while the programs ran join after the survivors.
    next.insert(next.end(), g.instances.begin(), g.instances.end());
    g.instances.swap(next);
}

bool CountRecentStarts(int count, const SoundProgram* program, float window) {
    int seen = 0;
    for (int n = 0; n < kRingSize - 1; ++n) {
        const RecentStart& e = g.ring[(g.ringNext - 1 - n + kRingSize) % kRingSize];
        if (!e.program || g.clock - window > e.time)
            break;
        if (e.program == program && ++seen >= count)
            return true;
    }
    return false;
}

void ResetInstances() {
    StopAllInstances();
    std::memset(g.ring, 0, sizeof g.ring);
    g.ringNext = 0;
    g.clock = 0.0;
    g.random = kProgramSeed;
    g.globalFlags = 0;
    g.game = nullptr;
    for (SoundVariableProvider& slot : g.slots)
        slot = nullptr;
    g.ownerRandom = nullptr;
    g.remap.clear();
}

void SeedProgramRandom(uint32_t state) {
    g.random = state;
}

void SetVariableProvider(SoundVariableProvider provider) {
    g.game = provider;
}

int AddVariableProvider(SoundVariableProvider provider) {
    for (int s = 0; s < 8; ++s)
        if (!g.slots[s]) {
            g.slots[s] = provider;
            return -1 - s;
        }
    return 0;
}

void RemoveVariableProvider(int id) {
    if (id >= -8 && id <= -1)
        g.slots[-1 - id] = nullptr;
}

SoundVariableProvider GetVariableProviderById(int id) {
    return id >= -8 && id <= -1 ? g.slots[-1 - id] : nullptr;
}

int GetVariable(SoundProgramInstance* inst, intptr_t provider, void* owner, const char* name, intptr_t* value) {
    *value = 0;
    int kind = 0;
    float number = 0.0f;
    if (strcasecmp(name, "range") == 0) {
        number = 1.0f;
        if (inst && (inst->flags & kInstancePositional) && inst->program->range != 0.0f)
            number = float(std::sqrt(DistanceSquaredTo(inst->position)) / inst->program->range);
    } else {
        if (provider < 0) {
            SoundVariableProvider slot = GetVariableProviderById(int(provider));
            kind = slot ? slot(inst, owner, name, value) : 0;
        } else {
            kind = g.game ? g.game(reinterpret_cast<void*>(provider), owner, name, value) : 0;
        }
        if (kind != 2)
            return kind;
        float f;
        const uint32_t bits = uint32_t(*value);
        std::memcpy(&f, &bits, 4);
        number = f;
    }
    for (const auto& [key, range] : g.remap)
        if (strcasecmp(key.c_str(), name) == 0) {
            const auto [lo, hi] = range;
            number = lo >= number ? 0.0f : number >= hi ? 1.0f : (number - lo) / (hi - lo);
            break;
        }
    uint32_t bits;
    std::memcpy(&bits, &number, 4);
    *value = intptr_t(bits);
    return 2;
}

void SetRemap(const char* name, float low, float high) {
    for (auto& [key, range] : g.remap)
        if (key == name) {
            range = {low, high};
            return;
        }
    g.remap.push_back({name, {low, high}});
}

void SetOwnerRandomCallback(SoundOwnerRandom callback) {
    g.ownerRandom = callback;
}

}  // namespace SoundMgr
