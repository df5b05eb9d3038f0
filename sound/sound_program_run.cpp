// Sound-program instances: generation-checked instance ids, creation with per-program limits, the frame run,
// variables and providers, the recent-start ring and the callbacks.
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
#include "sound/sound_ids.h"
#include "sound/sound_tool_link.h"
#include "sound/sound_local.h"
#include "sound/sound_mgr.h"
#include "sound/sound_program.h"
#include "sound/sound_program_local.h"

namespace {

// Instructions one program may run in a frame before it returns a wait. A program still returning
// 0 after the hundredth step is ended by RunPrograms, so an endless loop cannot hold up the frame.
constexpr int kMaxStepsPerFrame = 100;
constexpr int kRingSize = 256;
// A deferred variable keeps its string index below the mark: index 3 is stored as -12345 - 3 =
// -12348, and kDeferred minus the stored value gives 3 back.
constexpr int32_t kDeferred = -12345;  // resolved values at or below mark a variable still to be fetched
constexpr uint32_t kProgramSeed = 24112262u;
// The square of 5000, since distances are compared squared throughout.
constexpr double kMinStealDistanceSquared = 25000000.0;
// Bounds of opcode 17: a program that spawns itself in a loop would otherwise take every instance id in a few frames.
constexpr int kMaxChildrenPerParent = 16;
constexpr int kMaxSpawnsPerFrame = 64;
// Counted over all parents together. Destroy lowers the count, while the per-frame count starts
// again in RunPrograms.
constexpr int kMaxSpawnedAlive = 512;

// The program pointer is only compared, not followed, so an entry may outlast its program. A null
// program marks an entry not yet written.
struct RecentStart {
    const SoundProgram* program;
    double time;
};

struct RunState {
    // Owns its instances through raw pointers. Destroy frees an instance without touching this
    // list, so the caller must have taken it off the list first.
    std::vector<SoundProgramInstance*> instances;
    SoundIds<SoundProgramInstance> ids;
    RecentStart ring[kRingSize] = {};
    // The slot the next start will overwrite, so the newest entry lies just before it.
    int ringNext = 0;
    // Seconds, summed from the frame times given to RunPrograms; ring entries are stamped with it.
    double clock = 0.0;
    uint32_t random = kProgramSeed;
    uint32_t globalFlags = 0;
    int spawnsThisFrame = 0;
    int spawnedAlive = 0;  // running instances that opcode 17 started
    bool spawnRefusalLogged = false;
    // Asked for variables when an instance's provider value is zero or positive; negative values
    // select one of the eight slots below.
    SoundVariableProvider game = nullptr;
    SoundVariableProvider providers[8] = {};
    SoundMgr::SoundOwnerRandom ownerRandom = nullptr;
    SoundMgr::SoundFaceAnimation faceAnimation = nullptr;
    std::vector<std::pair<std::string, std::pair<float, float>>> remap;
    // The frame run's lists, kept between frames so that a steady frame allocates nothing; a run started from a
    // callback inside a run takes lists of its own.
    struct RunLists {
        std::vector<SoundProgramInstance*> old, next, spawned;
    } lists;
    // Set while the outermost run uses the shared lists, which tells a nested run to use its own.
    bool running = false;
};

RunState g_run;

double DistanceSquaredTo(const float* p) {
    return SoundProgramRun::DistanceSquaredToListener(p);
}

const SoundProgramParams kStartParams = {100.0f, 1000.0f, 1.0f, 1.0f, 0.0f, 0.0f, 255, 128, 0};

// Ends an instance and undoes what its creation and run took: limit count, spawn counts, id,
// sounds, owner callback and ramps. The world is told before the id is released, so the id still
// resolves inside that callback.
void Destroy(SoundProgramInstance* inst) {
    // Every way an instance ends gives its per-program count back (the owner's part comes with its owner).
    if (int32_t* remaining = inst->tookLimit ? SoundMgr::ProgramLimitSlot(inst->program) : nullptr)
        ++*remaining;
    const SoundWorldTable* world = SoundMgr::GetWorldTable();
    const intptr_t provider = inst->provider;
    if (world && world->onInstanceEnded && provider != 0 &&
        (provider == SoundMgr::GetThemeProviderId() || provider == SoundMgr::GetEmitterProviderId()))
        world->onInstanceEnded(int(provider), inst->owner, inst->id);
    // The parent is held by id because it may end before its child. Resolve then gives null and
    // only the global count is lowered.
    if (inst->parent) {
        --g_run.spawnedAlive;
        if (SoundProgramInstance* parent = g_run.ids.Resolve(inst->parent))
            --parent->liveChildren;
    }
    g_run.ids.Release(inst->id);
    for (SoundHandle h : inst->slots)
        if (h && SoundMgr::IsValidSound(h))
            SoundMgr::StopSound(h);
    const SoundSceneTable* scene = SoundMgr::GetSceneTable();
    if (inst->ownerCallback && scene)
        scene->removeObjectCallback(inst->ownerCallback);
    Sound_ReleaseRamps(inst);
    delete inst;
}

// The scene wants a move function, but positions are polled through getCallbackNodePosition, so
// the callback serves only as a handle to the node.
void IgnoreMove(void*) {}

// Whether the instance may run on: an owner callback moves it to the node (gone: it ends); a positional instance
// ends once the listener is 1.2 x the program's range away.
bool UpdatePosition(SoundProgramInstance* inst) {
    if (!(inst->flags & kInstancePositional))
        return true;
    if (inst->ownerCallback) {
        const SoundSceneTable* scene = SoundMgr::GetSceneTable();
        double p[3];
        if (!scene || !scene->getCallbackNodePosition(inst->ownerCallback, p))
            return false;
        for (int i = 0; i < 3; ++i)
            inst->position[i] = float(p[i]);
    }
    const double at[3] = {inst->position[0], inst->position[1], inst->position[2]};
    return !SoundMgr::IsBeyondRange(at, inst->program->range);
}

}  // namespace

namespace SoundProgramRun {

// Widens the point to double before measuring, as the shared distance function takes doubles.
double DistanceSquaredToListener(const float* p) {
    const double d[3] = {p[0], p[1], p[2]};
    return SoundMgr::DistanceSquared(d);
}

// The unsigned product wraps at 2^32, which is the generator's modulus. From state 0 the values
// are 1, then 134775814. All programs draw from this one state, so the order in which they run
// decides which values each gets.
uint32_t NextRandom() {
    g_run.random = g_run.random * 134775813u + 1u;
    return g_run.random;
}

float NextUnit() {
    return float(double(NextRandom()) / 4294967296.0);
}

uint32_t& GlobalFlags() {
    return g_run.globalFlags;
}

// Writes over the oldest entry once 256 starts are recorded. CreateInstance calls it, so spawned
// children count as starts just like played programs.
void EnterStart(const SoundProgram* program) {
    g_run.ring[g_run.ringNext] = {program, g_run.clock};
    g_run.ringNext = (g_run.ringNext + 1) % kRingSize;
}

// With duplicate strings the lowest index wins. A null text skips the loop and gives -1.
int FindString(const SoundProgram* program, const char* text) {
    for (int i = 0; text && i < program->stringCount; ++i)
        if (strcasecmp(SoundMgr::ProgramString(program, i), text) == 0)
            return i;
    return -1;
}

bool Fetch(SoundProgramInstance* inst, const char* name, int* kind, intptr_t* value) {
    *value = 0;
    *kind = 0;
    if (!name)
        return false;
    *kind = SoundMgr::GetVariable(inst, inst->provider, inst->owner, name, value);
    return true;
}

// Turns each table entry, a little-endian string index, into one 32-bit value. Kind 1 becomes the
// index of the returned text, kind 3 a deferred mark, and other kinds keep their low 32 bits,
// which for kind 2 are the bits of a float.
void ResolveVariables(SoundProgramInstance* inst) {
    const SoundProgram* p = inst->program;
    inst->values.assign(size_t(p->variableCount), 0);
    for (int i = 0; i < p->variableCount; ++i) {
        const int32_t index = int32_t(os::LoadLE32(p->data + p->variableTable + 4 * i));
        int kind = 0;
        intptr_t value = 0;
        Fetch(inst, SoundMgr::ProgramString(p, index), &kind, &value);
        // The text pointer is used only for this lookup. A text that is not in the program's
        // string table is stored as -1.
        if (kind == 1)
            inst->values[size_t(i)] = FindString(p, reinterpret_cast<const char*>(value));
        else if (kind == 3)
            inst->values[size_t(i)] = index >= 0 ? kDeferred - index : kDeferred;  // index checked at load
        else
            inst->values[size_t(i)] = int32_t(value);
    }
}

// All three bounds must have room: a parent with 15 live children may start a sixteenth, and with
// 16 it must wait until one ends. The log flag stays set until ResetInstances.
bool MaySpawn(const SoundProgramInstance* parent) {
    if (parent->liveChildren < kMaxChildrenPerParent && g_run.spawnsThisFrame < kMaxSpawnsPerFrame &&
        g_run.spawnedAlive < kMaxSpawnedAlive)
        return true;
    if (!g_run.spawnRefusalLogged) {
        g_run.spawnRefusalLogged = true;
        LogPrintf(1, "Sound: programs spawn too many instances; further spawns wait for room\n");
    }
    return false;
}

// Must run once for each spawned child. The parent id set here is what makes Destroy lower the two
// live counts again.
void NoteSpawn(SoundProgramInstance* parent, SoundProgramInstance* child) {
    child->parent = parent->id;
    ++parent->liveChildren;
    ++g_run.spawnsThisFrame;
    ++g_run.spawnedAlive;
}

SoundProgramInstance* CreateInstance(SoundProgram* program, const float* position, void* object, void* node,
                                     float volumeFactor, intptr_t provider, void* owner, int duckLevel) {
    if (!program)
        return nullptr;
    SoundProgramInstance* inst = new (std::nothrow) SoundProgramInstance{};
    if (!inst)
        return nullptr;
    // The id is taken before anything else is recorded, so a full id table leaves no ring entry
    // behind and the instance can simply be deleted.
    inst->id = g_run.ids.Assign(inst);
    if (!inst->id) {
        LogPrintf(1, "Sound: too many program instances\n");
        delete inst;
        return nullptr;
    }
    EnterStart(program);
    inst->program = program;
    inst->params = kStartParams;
    inst->params.duckLevel = duckLevel;
    for (float& v : inst->slotVolume)
        v = 1.0f;
    // A given position wins over the object's node. Either one makes the instance positional, and
    // so subject to the range check in UpdatePosition.
    if (position)
        std::memcpy(inst->position, position, sizeof inst->position);
    else if (object)
        SoundMgr::GetNodeSoundPosition(object, node, inst->position);
    if (position || object)
        inst->flags |= kInstancePositional;
    inst->ownerObject = object;
    inst->ownerNode = node;
    inst->glideTime = -1.0f;
    inst->volumeFactor = volumeFactor;
    inst->provider = provider;
    inst->owner = owner;
    inst->pc = 0;
    // Comes last because the variable callbacks receive the instance: "range" reads its position,
    // flags and program, and the fetch needs its provider and owner.
    ResolveVariables(inst);
    return inst;
}

SoundMgr::SoundOwnerRandom OwnerRandom() {
    return g_run.ownerRandom;
}

SoundMgr::SoundFaceAnimation FaceAnimation() {
    return g_run.faceAnimation;
}

// On failure the caller's position is left unchanged, as the node's position is first read into a
// local array.
bool OwnerNodePosition(SoundProgramInstance* inst, float* position) {
    const SoundSceneTable* scene = SoundMgr::GetSceneTable();
    double p[3];
    if (!scene || !inst->ownerCallback || !scene->getCallbackNodePosition(inst->ownerCallback, p))
        return false;
    for (int i = 0; i < 3; ++i)
        position[i] = float(p[i]);
    return true;
}

// Adds at most one callback per instance, and none without an owner object.
void FollowOwner(SoundProgramInstance* inst) {
    const SoundSceneTable* scene = SoundMgr::GetSceneTable();
    if (inst->ownerObject && !inst->ownerCallback && scene)
        inst->ownerCallback = scene->addObjectCallback(inst->ownerObject, inst->ownerNode, IgnoreMove);
}

}  // namespace SoundProgramRun

namespace SoundMgr {

namespace {

// Common path of the play functions: the tool if connected, then the program's limit, then
// creation and listing. A null limit slot means the program has no limit. Returns 0 whenever
// nothing was started.
SoundInstanceId Start(SoundProgram* program, const float* position, void* object, void* node, float volumeFactor,
                      int duckLevel, intptr_t provider, void* owner) {
    if (!program)
        return 0;
    // While the sound tool has the sound, the instance runs there (none once the tool went away).
    if (IsToolConnected())
        return ToolStartInstance(program, position, object, node, volumeFactor, duckLevel, provider, owner);
    int32_t* remaining = ProgramLimitSlot(program);
    if (remaining && *remaining <= 0) {
        if (!position)
            return 0;
        // Displace the farthest positional instance of the program beyond max(4 d^2, 25,000,000).
        double best = std::max(4.0 * DistanceSquaredTo(position), kMinStealDistanceSquared);
        SoundProgramInstance* victim = nullptr;
        for (SoundProgramInstance* i : g_run.instances) {
            if (i->program != program || !(i->flags & kInstancePositional))
                continue;
            const double d = DistanceSquaredTo(i->position);
            // Raising best with each match leaves the farthest candidate as the victim.
            if (d > best) {
                best = d;
                victim = i;
            }
        }
        if (!victim)
            return 0;
        StopInstance(victim->id);
        // Checked again because stopping the victim may free no room: only instances started here
        // took a count, while spawned ones in the same list did not.
        if (*remaining <= 0)
            return 0;
    }
    SoundProgramInstance* inst =
        SoundProgramRun::CreateInstance(program, position, object, node, volumeFactor, provider, owner, duckLevel);
    if (!inst)
        return 0;
    if (remaining) {
        --*remaining;
        // Marks that Destroy must give the count back. It is set only after creation succeeded, so
        // a failed start costs nothing.
        inst->tookLimit = 1;
    }
    g_run.instances.push_back(inst);
    return inst->id;
}

}  // namespace

SoundInstanceId PlaySound(SoundProgram* program, const float* position, float volumeFactor, int duckLevel,
                          intptr_t provider, void* owner) {
    return Start(program, position, nullptr, nullptr, volumeFactor, duckLevel, provider, owner);
}

SoundInstanceId PlaySound3D(void* object, void* node, SoundProgram* program, const float* position, float volumeFactor,
                            int duckLevel, intptr_t provider, void* owner) {
    float at[3];
    // Looking the node up here gives Start a distance to compare. Without a position, a program at
    // its limit is refused outright instead of displacing a farther instance.
    if (!position && object && GetNodeSoundPosition(object, node, at))
        position = at;
    return Start(program, position, object, node, volumeFactor, duckLevel, provider, owner);
}

SoundInstanceId PlaySound3DByName(const char* name, const float* position, void* object, float volumeFactor,
                                  intptr_t provider, void* owner) {
    SoundProgram* program = FindSoundDef(name);
    return program ? PlaySound3D(object, nullptr, program, position, volumeFactor, 255, provider, owner) : 0;
}

SoundInstanceId PlaySoundByName(const char* name, float volumeFactor) {
    SoundProgram* program = FindSoundDef(name);
    return program ? PlaySound(program, nullptr, volumeFactor, 255, 0, nullptr) : 0;
}

SoundInstanceId PlayOnObject(void* object, SoundProgram* program, const float* position, void* node, float volumeFactor,
                             intptr_t provider, void* owner) {
    return PlaySound3D(object, node, program, position, volumeFactor, 255, provider, owner);
}

SoundInstanceId PlayWithOwner(SoundProgram* program, float volumeFactor, int duckLevel, void* owner) {
    return PlaySound(program, nullptr, volumeFactor, duckLevel, 0, owner);
}

SoundInstanceId PlayProgram(SoundProgram* program, const float* position, void* object, void* node, float volumeFactor,
                            int duckLevel, intptr_t provider, void* owner) {
    if (object)
        return PlaySound3D(object, node, program, position, volumeFactor, duckLevel, provider, owner);
    return PlaySound(program, position, volumeFactor, duckLevel, provider, owner);
}

SoundProgramInstance* ResolveInstance(SoundInstanceId id) {
    return g_run.ids.Resolve(id);
}

// The instance plays on at its last position: with no callback, UpdatePosition no longer moves it,
// and with no owner object FollowOwner cannot attach it again.
void ForgetInstanceOwnerObject(void* object) {
    const SoundSceneTable* scene = GetSceneTable();
    for (SoundProgramInstance* inst : g_run.instances) {
        if (!object || inst->ownerObject != object)
            continue;
        if (inst->ownerCallback && scene)
            scene->removeObjectCallback(inst->ownerCallback);
        inst->ownerCallback = nullptr;
        inst->ownerObject = nullptr;
        inst->ownerNode = nullptr;
    }
}

void StopInstance(SoundInstanceId id) {
    if (ToolStopInstance(id))
        return;
    SoundProgramInstance* instance = ResolveInstance(id);
    if (!instance)
        return;
    // Only listed instances are destroyed here: one that is being run right now (a callback stopping it from
    // inside its own step) is left to the run, which ends it when its step ends it.
    for (size_t i = 0; i < g_run.instances.size(); ++i)
        if (g_run.instances[i] == instance) {
            // Taken off the list before Destroy, whose world callback may look at or change the
            // list.
            g_run.instances.erase(g_run.instances.begin() + long(i));
            Destroy(instance);
            return;
        }
    instance->flags |= kInstanceFinishing;
}

void StopAllInstances() {
    std::vector<SoundProgramInstance*> all;
    // Emptying the shared list first keeps this loop valid if a callback changes the list while
    // instances are being destroyed.
    all.swap(g_run.instances);
    for (SoundProgramInstance* i : all)
        Destroy(i);
}

bool IsInstanceRunning(SoundInstanceId id) {
    return ResolveInstance(id) != nullptr;
}

int CountInstances() {
    return int(g_run.instances.size());
}

// Runs a single instruction outside the frame run. The result is only passed back: no wait is set
// and a negative result destroys nothing here. An id that no longer resolves also gives -1.
int StepInstance(SoundInstanceId id, float frameSeconds) {
    SoundProgramInstance* inst = ResolveInstance(id);
    return inst ? SoundProgramRun::Step(inst, frameSeconds, nullptr) : -1;
}

void RunPrograms(float t) {
    // The clock advances even when nothing is running, so that recent starts still grow old.
    g_run.clock += t;
    g_run.spawnsThisFrame = 0;
    if (g_run.instances.empty())
        return;
    RunState::RunLists nested;
    RunState::RunLists& lists = g_run.running ? nested : g_run.lists;
    const bool outer = !g_run.running;
    g_run.running = true;
    std::vector<SoundProgramInstance*>& old = lists.old;
    std::vector<SoundProgramInstance*>& next = lists.next;
    std::vector<SoundProgramInstance*>& spawned = lists.spawned;
    // Leaves the shared list empty during the loop, so callbacks can start instances without
    // disturbing the iteration.
    old.swap(g_run.instances);
    for (SoundProgramInstance* inst : old) {
        // A waiting instance only counts down; its position and range are not checked until it
        // wakes. A new instance has wait 0 and runs in its first frame.
        inst->wait -= t;
        if (inst->wait > 0.0f) {
            next.push_back(inst);
            continue;
        }
        if (!UpdatePosition(inst)) {
            Destroy(inst);
            continue;
        }
        int result = 0;
        for (int n = 0; n < kMaxStepsPerFrame && result == 0; ++n)
            result = SoundProgramRun::Step(inst, t, &spawned);
        // A positive result is a wait in milliseconds, so 250 sleeps for 0.25 seconds. A negative
        // result, or 0 after all steps are used, ends the instance.
        if (result > 0) {
            inst->wait = float(result) / 1000.0f;
            next.push_back(inst);
        } else {
            Destroy(inst);
        }
    }
    // Spawned instances and those started by callbacks while the programs ran join after the survivors.
    next.insert(next.end(), spawned.begin(), spawned.end());
    next.insert(next.end(), g_run.instances.begin(), g_run.instances.end());
    g_run.instances.swap(next);
    // The three buffers change places from frame to frame; each keeps its room for the next.
    old.clear();
    next.clear();
    spawned.clear();
    if (outer)
        g_run.running = false;
}

// Reports on slot 0 only. True means the instance exists; the position is -1 when that slot has no
// valid sound.
bool GetProgramSoundPosition(SoundInstanceId id, int* positionMs) {
    SoundProgramInstance* inst = ResolveInstance(id);
    if (!inst)
        return false;
    if (positionMs)
        *positionMs = inst->slots[0] && IsValidSound(inst->slots[0]) ? int(Sound_GetPosition(inst->slots[0])) : -1;
    return true;
}

void SetInstancePosition(SoundInstanceId id, const float* position) {
    if (position && ToolMoveInstance(id, position))
        return;
    SoundProgramInstance* inst = ResolveInstance(id);
    if (!inst || !position)
        return;
    // Stored as well as passed to the sounds, because the range check and displacement read it. An
    // instance with an owner callback takes its node's position again at its next UpdatePosition.
    std::memcpy(inst->position, position, sizeof inst->position);
    for (SoundHandle h : inst->slots)
        if (h && IsValidSound(h))
            Sound_Set3DPosition(h, position);
}

void SetInstanceVolumeFactor(SoundInstanceId id, float factor) {
    SoundProgramInstance* inst = ResolveInstance(id);
    // 1/300 of full volume is 0.85 of a step on the 255 scale, too little to matter. Skipped
    // changes are not stored, so slow drift adds up against the last applied factor until it
    // passes the threshold.
    if (!inst || std::fabs(factor - inst->volumeFactor) <= 1.0f / 300.0f)
        return;
    inst->volumeFactor = factor;
    // The slot's own volume is scaled by the factor: 0.5 x 0.8 x 255 gives 102.
    for (int i = 0; i < 4; ++i)
        if (inst->slots[i] && IsValidSound(inst->slots[i]))
            Sound_SetVolume(inst->slots[i], Sound_SaturatedInt(inst->slotVolume[i] * factor * 255.0f));
}

void SetInstanceBaseFrequency(SoundInstanceId id, int hz) {
    if (SoundProgramInstance* inst = ResolveInstance(id))
        for (SoundHandle h : inst->slots)
            if (h && IsSoundPlaying(h))
                Sound_SetBaseFrequency(h, hz);
}

int GetInstanceWaveData(SoundInstanceId id, float* samples, int count) {
    SoundProgramInstance* inst = ResolveInstance(id);
    if (!inst || !inst->slots[0] || !IsValidSound(inst->slots[0]))
        return 0;
    return Sound_GetWaveData(inst->slots[0], samples, count);
}

// Succeeds only when no slot holds a handle, even one whose sound is no longer valid. Repeating
// the call on a finishing instance gives true.
bool SetInstanceFinishing(SoundInstanceId id) {
    SoundProgramInstance* inst = ResolveInstance(id);
    if (!inst)
        return false;
    if (inst->flags & kInstanceFinishing)
        return true;
    for (SoundHandle h : inst->slots)
        if (h)
            return false;
    inst->flags |= kInstanceFinishing;
    return true;
}

void ClearInstanceFinishing(SoundInstanceId id) {
    if (SoundProgramInstance* inst = ResolveInstance(id))
        inst->flags &= ~kInstanceFinishing;
}

// Walks from the newest start backwards and stops at the first one older than the window, as
// entries are in time order. A start exactly window seconds old still counts.
bool CountRecentStarts(int count, const SoundProgram* program, float window) {
    int seen = 0;
    for (int n = 0; n < kRingSize - 1; ++n) {
        // Adding kRingSize keeps the index from going negative: with ringNext 0 the first entry
        // read is 255.
        const RecentStart& e = g_run.ring[(g_run.ringNext - 1 - n + kRingSize) % kRingSize];
        if (!e.program || g_run.clock - window > e.time)
            break;
        if (e.program == program && ++seen >= count)
            return true;
    }
    return false;
}

void ResetInstances() {
    // Runs first, while the state is still whole, as ending instances can call back into the
    // world. Each spawned child also takes itself off spawnedAlive here, so that count is not
    // reset below.
    StopAllInstances();
    std::memset(g_run.ring, 0, sizeof g_run.ring);
    g_run.ringNext = 0;
    g_run.clock = 0.0;
    g_run.random = kProgramSeed;
    g_run.globalFlags = 0;
    g_run.spawnsThisFrame = 0;
    g_run.spawnRefusalLogged = false;
    g_run.game = nullptr;
    for (SoundVariableProvider& slot : g_run.providers)
        slot = nullptr;
    g_run.ownerRandom = nullptr;
    g_run.faceAnimation = nullptr;
    g_run.remap.clear();
}

// Sets the state, not the next value: after seeding with 0 the first draw is 1.
void SeedProgramRandom(uint32_t state) {
    g_run.random = state;
}

void SetVariableProvider(SoundVariableProvider provider) {
    g_run.game = provider;
}

SoundVariableProvider GetVariableProvider() {
    return g_run.game;
}

// Slot 0 gets id -1 and slot 7 gets -8, so ids cannot be mistaken for the non-negative provider
// values meant for the game. Returns 0 when all slots are taken.
int AddVariableProvider(SoundVariableProvider provider) {
    for (int s = 0; s < 8; ++s)
        if (!g_run.providers[s]) {
            g_run.providers[s] = provider;
            return -1 - s;
        }
    return 0;
}

void RemoveVariableProvider(int id) {
    if (id >= -8 && id <= -1)
        g_run.providers[-1 - id] = nullptr;
}

SoundVariableProvider GetVariableProviderById(int id) {
    return id >= -8 && id <= -1 ? g_run.providers[-1 - id] : nullptr;
}

// Gives a variable's kind and value. "range" is answered here and does not reach a provider; only
// kind 2, a float, goes on to the remap. The name must not be null, which Fetch checks before
// calling.
int GetVariable(SoundProgramInstance* inst, intptr_t provider, void* owner, const char* name, intptr_t* value) {
    *value = 0;
    int kind = 0;
    float number = 0.0f;
    if (strcasecmp(name, "range") == 0) {
        number = 1.0f;
        // Distance as a share of the program's range: 600 units away with a range of 1200 gives
        // 0.5. Without a position or a range it stays 1.
        if (inst && (inst->flags & kInstancePositional) && inst->program->range != 0.0f)
            number = float(std::sqrt(DistanceSquaredTo(inst->position)) / inst->program->range);
    } else {
        if (provider < 0) {
            SoundVariableProvider slot = GetVariableProviderById(int(provider));
            kind = slot ? slot(inst, owner, name, value) : 0;
        } else {
            kind = g_run.game ? g_run.game(reinterpret_cast<void*>(provider), owner, name, value) : 0;
        }
        if (kind != 2)
            return kind;
        float f;
        const uint32_t bits = uint32_t(*value);
        std::memcpy(&f, &bits, 4);
        number = f;
    }
    for (const auto& [key, range] : g_run.remap)
        if (strcasecmp(key.c_str(), name) == 0) {
            const auto [lo, hi] = range;
            // Maps low to high onto 0 to 1 and clamps outside: with 10 and 20, 15 gives 0.5 and 25
            // gives 1. Testing both ends first means equal bounds do not reach the division.
            number = lo >= number ? 0.0f : number >= hi ? 1.0f : (number - lo) / (hi - lo);
            break;
        }
    // The float travels as its bit pattern in the low 32 bits of the value. Going through an
    // unsigned type keeps a negative float's top bit from spreading into a wider intptr_t.
    uint32_t bits;
    std::memcpy(&bits, &number, 4);
    *value = intptr_t(bits);
    return 2;
}

// Replaces the bounds of a name already listed, so repeated calls do not lengthen the list that
// GetVariable searches.
void SetRemap(const char* name, float low, float high) {
    for (auto& [key, range] : g_run.remap)
        if (key == name) {
            range = {low, high};
            return;
        }
    g_run.remap.push_back({name, {low, high}});
}

void SetOwnerRandomCallback(SoundOwnerRandom callback) {
    g_run.ownerRandom = callback;
}

void SetFaceAnimationCallback(SoundFaceAnimation callback) {
    g_run.faceAnimation = callback;
}

}  // namespace SoundMgr
