// World sound emitters: fixed and interior emitters, object emitters from "sndprog" model nodes, starting within
// range and stopping beyond 1.2 x range, and the world table entries of regions and emitters.
#include <algorithm>
#include <cstring>
#include <new>
#include <unordered_map>

#include "core/quadtree.h"
#include "math/v3d_rotation.h"
#include "sound/sound_mgr.h"
#include "sound/sound_tool_link.h"
#include "sound/theme_player.h"
#include "sound/world_sounds_local.h"

namespace world_sounds {

namespace {

// Object emitters by their move-callback record.
std::unordered_map<void*, SoundEmitter*>& ByCallback() {
    // The map is built on the first call. An entry is added by OnSceneObject once the callback is
    // registered and taken out by FreeEmitter.
    static std::unordered_map<void*, SoundEmitter*> map;
    return map;
}

void SetRect(SoundEmitter* e) {
    // An emitter without a program gets range 0, so its rectangle shrinks to a point. At (500,
    // 300) with range 200 the rectangle runs from (300, 100) to (700, 500). Height plays no part
    // here.
    const float range = e->program ? e->program->range : 0.0f;
    e->treeMin[0] = e->position[0] - range, e->treeMin[1] = e->position[1] - range;
    e->treeMax[0] = e->position[0] + range, e->treeMax[1] = e->position[1] + range;
}

void Erase(std::vector<SoundEmitter*>& list, SoundEmitter* e) {
    // An emitter that is not in the list leaves it unchanged, so callers need not check membership
    // first.
    list.erase(std::remove(list.begin(), list.end(), e), list.end());
}

// Forgets the instance first so that its end, reported while it stops, finds nothing to do.
void StopEmitterInstance(SoundEmitter* e) {
    // The id is kept in a local because the field must already be 0 when StopInstance runs;
    // OnEmitterInstanceEnded then sees a different id and returns.
    const SoundInstanceId id = e->instance;
    e->instance = 0;
    e->playing = false;
    Erase(S().playing, e);
    if (id)
        SoundMgr::StopInstance(id);
}

// Undoes each link to the emitter before deleting it: its sound, its callback record, its tree
// entry and both lists. The pointer is dead afterwards, so loops over a shared list must walk a
// copy.
void FreeEmitter(SoundEmitter* e) {
    State& s = S();
    StopEmitterInstance(e);
    if (e->callback) {
        // Out of the map first, so a move reported for this record from here on finds no emitter.
        ByCallback().erase(e->callback);
        if (const SoundSceneTable* scene = SoundMgr::GetSceneTable(); scene && scene->removeObjectCallback)
            scene->removeObjectCallback(e->callback);
        e->callback = nullptr;
    }
    // The tree is given the stored rectangle, which therefore has to be the one the emitter was
    // last inserted or moved with.
    if (e->inTree && s.emitterTree)
        V3D_QuadTreeRemove(s.emitterTree, e->treeMin, e->treeMax, e);
    Erase(s.pending, e);
    Erase(s.emitters, e);
    delete e;
}

// An outdoor emitter is eligible wherever the listener is. An interior one needs the listener in
// the same interior and, if it is tied to a region, that region to be the current one.
bool Eligible(const SoundEmitter* e) {
    const State& s = S();
    if (e->interiorId == 0)
        return true;
    return s.interior && e->interiorId == s.interiorId && (!e->region || e->region == s.current);
}

// Takes a world position for interior 0 and one in the interior's own frame otherwise. A null
// program is accepted, and such an emitter stays silent until MoveEmitter gives it one.
SoundEmitter* NewEmitter(SoundProgram* program, const float* position, int32_t interiorId, int32_t flags) {
    auto* e = new (std::nothrow) SoundEmitter{};
    if (!e)
        return nullptr;
    e->program = program;
    e->interiorId = interiorId;
    std::memcpy(e->local, position, sizeof e->local);
    std::memcpy(e->position, position, sizeof e->position);
    State& s = S();
    // An interior emitter whose interior cannot be placed yet waits in the pending list and
    // outside the tree, so UpdateEmitters cannot start it. OnInteriorReady picks it up later.
    e->pending = interiorId != 0 && !PlaceEmitter(e);
    if (flags & kEmitterFindRegion)
        e->region = FindEmitterRegion(interiorId, e->local, e->position);
    SetRect(e);
    // EmitterTree() also creates the tree when there is none, which is what makes s.emitterTree
    // usable in the same condition. If the insertion fails, the emitter is in no list yet and can
    // simply be deleted.
    if (e->pending) {
        s.pending.push_back(e);
    } else if (!EmitterTree() || !V3D_QuadTreeInsert(s.emitterTree, e->treeMin, e->treeMax, e)) {
        delete e;
        return nullptr;
    } else {
        e->inTree = true;
    }
    s.emitters.push_back(e);
    return e;
}

// Follows the scene node that carries the emitter. A record that is not in the map is ignored, and
// an emitter whose node position can no longer be read is freed.
void OnEmitterNodeMoved(void* record) {
    auto it = ByCallback().find(record);
    if (it == ByCallback().end())
        return;
    SoundEmitter* e = it->second;
    const SoundSceneTable* scene = SoundMgr::GetSceneTable();
    double p[3];
    if (!scene || !scene->getCallbackNodePosition || !scene->getCallbackNodePosition(record, p)) {
        FreeEmitter(e);
        return;
    }
    // The first moves come while the object is still being placed: the emitter stays at the object's origin.
    if (e->countdown > 0) {
        --e->countdown;
        return;
    }
    // The old rectangle is saved before SetRect overwrites it, because the tree needs both the old
    // and the new one to move the entry.
    const float oldMin[2] = {e->treeMin[0], e->treeMin[1]}, oldMax[2] = {e->treeMax[0], e->treeMax[1]};
    for (int i = 0; i < 3; ++i)
        e->position[i] = float(p[i]);
    SetRect(e);
    if (e->inTree)
        e->inTree = V3D_QuadTreeMove(S().emitterTree, oldMin, oldMax, e->treeMin, e->treeMax, e);
    if (e->instance)
        SoundMgr::SetInstancePosition(e->instance, e->position);
}

int EmitterProvider(void*, void*, const char*, intptr_t* value) {
    *value = 0;  // emitters add no variables of their own
    return 0;
}

// Sends the end of an instance to the part that started it, told apart by provider id; an instance
// of another provider is ignored.
void InstanceEnded(int provider, void* owner, uint32_t instance) {
    if (provider == SoundMgr::GetEmitterProviderId())
        SoundMgr::OnEmitterInstanceEnded(provider, owner, instance);
    else if (provider == SoundMgr::GetThemeProviderId())
        SoundMgr::OnThemeInstanceEnded(owner, instance);
}

// The emitters first, then the music and the ambience player.
void RestartInTool() {
    SoundMgr::RestartEmittersInTool();
    SoundMgr::RestartThemesInTool();
}

int ToolRegion(float* outerMin, float* outerMax, float* innerMin, float* innerMax, float* nearFar) {
    const SoundRegion* r = S().current;
    // A whole-interior region has no box of its own to show, so the tool gets the same 0 as with
    // no region at all.
    if (!r || (r->flags & kRegionWholeInterior))
        return 0;
    for (int i = 0; i < 3; ++i) {
        // The region's boxes hold the three minimum coordinates first and the three maximum ones
        // after them, hence the 3 + i.
        outerMin[i] = float(r->outer[i]), outerMax[i] = float(r->outer[3 + i]);
        innerMin[i] = float(r->inner[i]), innerMax[i] = float(r->inner[3 + i]);
    }
    nearFar[0] = r->nearDist, nearFar[1] = r->farDist;
    return 1;
}

int ToolParameterRow() {
    // -1 stands for no parameter row, the same value a region read from the file has when its line
    // names none.
    return S().current ? S().current->parameterRow : -1;
}

int ToolInterior(float* position, float* angles) {
    const State& s = S();
    if (!s.interior)
        return 0;
    for (int i = 0; i < 3; ++i)
        position[i] = float(s.interiorPosition[i]), angles[i] = s.interiorAngles[i];
    return 1;
}

}  // namespace

// Turns the interior-frame position into a world position: rotate by the interior's angles, then
// add its origin. With origin (100, 200, 0) and no turn, local (1, 2, 3) becomes (101, 202, 3).
// Outdoor emitters already hold world coordinates.
bool PlaceEmitter(SoundEmitter* e) {
    if (e->interiorId == 0)
        return true;
    SoundRegion* whole = WholeInteriorRegion(e->interiorId);
    const SoundWorldObjects* o = S().objects;
    double origin[3] = {};
    float angles[3] = {};
    // False means the interior's object or its placement is not known yet; position is left as it
    // was.
    if (!whole || !whole->interiorObject || !o || !o->placement || !o->placement(whole->interiorObject, origin, angles))
        return false;
    V3DMATRIX m;
    V3D_MatFromEuler(&m, angles[0], angles[1], angles[2]);
    const double local[3] = {e->local[0], e->local[1], e->local[2]};
    double turned[3];
    Rotate(m, local, turned);
    for (int i = 0; i < 3; ++i)
        e->position[i] = float(origin[i] + turned[i]);
    return true;
}

void FreeEmitters(int32_t interiorId, bool all) {
    // A copy is walked because FreeEmitter erases from S().emitters during the loop.
    const std::vector<SoundEmitter*> emitters = S().emitters;
    for (SoundEmitter* e : emitters)
        if (all || e->interiorId == interiorId)
            FreeEmitter(e);
}

}  // namespace world_sounds

namespace SoundMgr {

using namespace world_sounds;

// Hands this module's functions to the table through which they are called. Entries not assigned
// here keep their value.
void FillWorldSoundEntries(SoundWorldTable* table) {
    table->onListenerMoved = OnListenerMovedEntry;
    table->insideInterior = [] { return S().interior ? 1 : 0; };
    table->updateEmitters = UpdateEmitters;
    table->stopEmitters = StopEmitters;
    table->onInstanceEnded = InstanceEnded;
    table->emitterProvider = EmitterProvider;
    table->restartInTool = RestartInTool;
    table->toolRegion = ToolRegion;
    table->toolParameterRow = ToolParameterRow;
    table->toolInterior = ToolInterior;
}

SoundEmitter* CreateEmitter(const char* programName, const float* position, int32_t interiorId, int32_t flags) {
    SoundProgram* program = programName ? FindSoundDef(programName) : nullptr;
    return program && position ? NewEmitter(program, position, interiorId, flags) : nullptr;
}

SoundEmitter* CreateProgramEmitter(SoundProgram* program, const float* position, int32_t interiorId, int32_t flags) {
    return program && position ? NewEmitter(program, position, interiorId, flags) : nullptr;
}

// Unlike CreateEmitter, this makes an emitter even when the program name is null or unknown.
SoundEmitter* CreateEmitterAt(const char* programName, const float* position, int32_t interiorId, int32_t flags) {
    return position ? NewEmitter(programName ? FindSoundDef(programName) : nullptr, position, interiorId, flags)
                    : nullptr;
}

// Moves an emitter that is in the tree and may change its program; pending emitters are left
// alone. The position is in the interior's frame for an interior emitter, as at creation.
void MoveEmitter(SoundEmitter* e, const float* position, SoundProgram* program, int32_t flags) {
    if (!e || !e->inTree || !position || !FindEmitter(e))
        return;
    const float oldMin[2] = {e->treeMin[0], e->treeMin[1]}, oldMax[2] = {e->treeMax[0], e->treeMax[1]};
    std::memcpy(e->local, position, sizeof e->local);
    std::memcpy(e->position, position, sizeof e->position);
    PlaceEmitter(e);
    if (flags & kEmitterFindRegion)
        e->region = FindEmitterRegion(e->interiorId, e->local, e->position);
    // A different program ends the running sound, and the next UpdateEmitters may start the new
    // one. With the same program the sound goes on and only its position changes.
    if (program != e->program) {
        StopEmitterInstance(e);
        e->program = program;
    } else if (e->instance) {
        SetInstancePosition(e->instance, e->position);
    }
    // Comes after the program change because the range, and so the rectangle, depends on the
    // program.
    SetRect(e);
    e->inTree = V3D_QuadTreeMove(S().emitterTree, oldMin, oldMax, e->treeMin, e->treeMax, e);
}

void RemoveEmitter(SoundEmitter* e) {
    if (e && FindEmitter(e))
        FreeEmitter(e);
}

// Compares addresses only and never reads through the pointer, so it can be asked about an emitter
// that may already have been freed.
bool FindEmitter(const SoundEmitter* e) {
    const auto& list = S().emitters;
    return e && std::find(list.begin(), list.end(), e) != list.end();
}

// Works in two passes: first it stops playing emitters that are out of range or no longer
// eligible, then it asks the tree which emitters' rectangles hold the listener and starts those
// that qualify.
void UpdateEmitters(float) {
    State& s = S();
    // The index advances only when the emitter stays, since stopping one moves the next into its
    // slot.
    for (size_t i = 0; i < s.playing.size();) {
        SoundEmitter* e = s.playing[i];
        const double p[3] = {e->position[0], e->position[1], e->position[2]};
        if (Eligible(e) && e->program && !IsBeyondRange(p, e->program->range)) {
            ++i;
            continue;
        }
        StopEmitterInstance(e);  // takes it out of the list
    }
    if (!s.emitterTree)
        return;
    double listener[3];
    float velocity[3], forward[3], up[3], right[3];
    GetListener(listener, velocity, forward, up, right);
    const float point[2] = {float(listener[0]), float(listener[1])};
    V3D_QuadTreeQueryPoint(
        s.emitterTree, point,
        [](void* data, V3DQUADITEM*, const float*, void*) {
            auto* e = static_cast<SoundEmitter*>(data);
            // The tree matched only the square in x and y; the exact range test on the full
            // position follows here.
            const double p[3] = {e->position[0], e->position[1], e->position[2]};
            if (e->instance || !e->program || !Eligible(e) || !IsInRange(p, e->program->range))
                return 0;
            const SoundInstanceId id = PlaySound(e->program, e->position, 1.0f, 255, GetEmitterProviderId(), e);
            // A sound that is already over must not be recorded: its end was reported while
            // e->instance was still 0 and was ignored, so the emitter would count as busy and not
            // start again. With the tool connected the running test is skipped.
            if (id && (IsToolConnected() || IsInstanceRunning(id))) {
                e->instance = id;
                e->playing = true;
                S().playing.push_back(e);
            }
            return 0;
        },
        nullptr);
}

// Stops the sounds but keeps the emitters, so the next UpdateEmitters can start them again. The
// copy is needed because stopping shortens the playing list.
void StopEmitters() {
    const std::vector<SoundEmitter*> playing = S().playing;
    for (SoundEmitter* e : playing)
        StopEmitterInstance(e);
}

void OnEmitterInstanceEnded(int, void* owner, uint32_t instance) {
    auto* e = static_cast<SoundEmitter*>(owner);
    // The owner may have been freed, so it is looked up before it is read. The id test drops the
    // late end of an instance that has since been replaced.
    if (!FindEmitter(e) || e->instance != instance)
        return;
    e->instance = 0;
    e->playing = false;
    Erase(S().playing, e);
}

// Event 0 makes an emitter for each "sndprog" node of the object, event 1 frees them; other events
// do nothing.
void OnSceneObject(void* object, int event) {
    if (!object)
        return;
    if (event == 1) {
        ForgetInstanceOwnerObject(object);
        // The object's move-callback records go with it: its emitters cannot outlive it.
        const std::vector<SoundEmitter*> emitters = S().emitters;
        for (SoundEmitter* e : emitters)
            if (e->callback && e->owner == object)
                FreeEmitter(e);
        return;
    }
    const SoundWorldObjects* o = S().objects;
    const SoundSceneTable* scene = GetSceneTable();
    if (event != 0 || !o || !o->forEachNodeProperty || !scene || !scene->addObjectCallback)
        return;
    o->forEachNodeProperty(
        object, "sndprog",
        [](void* node, const char* value, void* user) {
            SoundProgram* program = value ? FindSoundDef(value) : nullptr;
            // Fetched again because a lambda passed as a plain function pointer cannot capture the
            // outer variable.
            const SoundSceneTable* scene = GetSceneTable();
            if (!program)
                return;
            float position[3] = {};
            if (!GetNodeSoundPosition(user, nullptr, position))
                return;
            SoundEmitter* e = NewEmitter(program, position, 0, 0);
            if (!e)
                return;
            e->owner = user;
            // Two moves are swallowed, counting 2, 1, 0; the third is the first to change the
            // position.
            e->countdown = 2;
            e->callback = scene->addObjectCallback(user, node, OnEmitterNodeMoved);
            // Without a callback the emitter could not follow its node, so it is dropped.
            // FreeEmitter skips the unregistering because callback is null.
            if (!e->callback) {
                FreeEmitter(e);
                return;
            }
            ByCallback()[e->callback] = e;
        },
        object);
}

int CountEmitters() {
    return int(S().emitters.size());
}

int CountPlayingEmitters() {
    return int(S().playing.size());
}

int CountPendingEmitters() {
    return int(S().pending.size());
}

// Starts each playing emitter's sound anew while it keeps its place in the playing list; only an
// emitter whose restart fails is taken out.
void RestartEmittersInTool() {
    const std::vector<SoundEmitter*> playing = S().playing;
    for (SoundEmitter* e : playing) {
        if (!e->instance)
            continue;
        const SoundInstanceId old = e->instance;
        // Cleared before the stop, so that the old instance's end does not take the emitter out of
        // the list.
        e->instance = 0;
        StopInstance(old);
        e->instance = PlaySound(e->program, e->position, 1.0f, 255, GetEmitterProviderId(), e);
        if (!e->instance) {
            e->playing = false;
            Erase(S().playing, e);
        }
    }
}

}  // namespace SoundMgr
