// Doors of a placed level: the door-model table, the trigger that opens door groups near a view point, the
// per-update state machine with its link counts, the queued door events with their sounds and effects, and the
// game's lock, hold and open/close calls.
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <set>

#include "core/list.h"
#include "core/log.h"
#include "models/anim/v3d_notes.h"
#include "models/v3d_model.h"
#include "render/matlib.h"
#include "render/v3d_camera.h"
#include "scene/interior/level_local.h"
#include "scene/interior/v3d_level_place.h"
#include "scene/scene_owners.h"
#include "scene/v3d_object.h"

namespace {

// Doors go from closed through waiting, opening, open and closing back to closed, with their state
// kept per placement at the same index as the level's door. V3D_OpenDoorsNearPoint starts whole
// groups, and V3D_UpdateDoors then moves each door by its speed and afterwards runs the queued
// events, so an event queued while a door moves is first seen in the same update. Leaving the
// closed state raises the link count between the door's two clusters and returning to it lowers
// the count again. The force calls jump straight to an end state and keep the same counts, without
// sounds or events. The table of door models belongs to no level and is shared.
V3DDOORMODEL g_models[V3D_DOOR_MODELS];

// Set when a door reaches closed. OpenGroup does not replace it when it starts the door, so it is
// the open time of the next opening until a trigger finds the door already open and sets stayOpen
// instead.
constexpr float kCloseTimer = 5.0f;

int DoorCount(const V3DLEVEL* level) {
    return int(level->doors.size());
}

// Equal sizes are what allow one index to be used for both the level's doors and the placement's
// states without further checks.
bool Usable(const V3DLEVEL* level, const V3DLEVELINST* p) {
    return level && p && p->doorStates.size() == level->doors.size();
}

// The index is the distance from the start of the array, so the door must be an element of this
// level's own vector; a copy of a door does not do.
int IndexOf(const V3DLEVEL* level, const V3DDOOR* door) {
    if (!level || !door || level->doors.empty())
        return -1;
    const ptrdiff_t i = door - level->doors.data();
    return i >= 0 && i < DoorCount(level) ? int(i) : -1;
}

// The doors of the group that starts at `first`: its group count, at least the door itself, within the level.
int GroupEnd(const V3DLEVEL* level, int first) {
    // A count of 0 still yields one door, so loops that step from group to group move on. With 8
    // doors, a group at 6 with count 3 would end at 9 and is cut to 8. The sum is 64 bits wide so
    // a huge count cannot overflow.
    const int count = level->doors[size_t(first)].groupCount;
    const int64_t end = int64_t(first) + (count > 0 ? count : 1);
    return end > DoorCount(level) ? DoorCount(level) : int(end);
}

// The first door of the group holding door i: the nearest door at or before it with a group count.
int GroupStart(const V3DLEVEL* level, int i) {
    // With counts 3, 0, 0 on doors 4 to 6, door 6 walks back to 4. Door 0 ends the walk whatever
    // its count.
    while (i > 0 && level->doors[size_t(i)].groupCount == 0)
        --i;
    return i;
}

// Null stands for an index outside the name table; the sound and effect calls below take it as
// nothing to start.
const char* Name(const V3DLEVEL* level, int index) {
    return index >= 0 && size_t(index) < level->names.size() ? level->names[size_t(index)].c_str() : nullptr;
}

void PlayDoor(const V3DLEVEL* level, V3DCAMERA* camera, int flag, const float* position, int sound, const char* how) {
    const char* name = Name(level, sound);
    if (!name)
        return;
    char* argv[] = {const_cast<char*>(name), const_cast<char*>(how)};
    V3D_RunNoteCommand("playdoor", intptr_t(camera), flag, intptr_t(position), 2, argv);
}

// The door's values go to the handler in a typed record; the handler reports the effect it started there.
V3DEFFECT* EffectDoor(const V3DLEVEL* level, V3DCAMERA* camera, const float* position, int effect, const char* how,
                      const float* direction, const float* duration) {
    const char* name = Name(level, effect);
    if (!name)
        return nullptr;
    // The result field begins as null, so a handler that starts nothing leaves null and RunPending
    // then drops the entry.
    V3DDOOREFFECTCALL call{name, how, direction, *duration, nullptr};
    // V3D_NOTE_DOOR_EFFECT sits where PlayDoor passes its argument count of 2, which marks the
    // last pointer as a record and not a list of strings.
    V3D_RunNoteCommand("effectdoor", intptr_t(camera), 0, intptr_t(position), V3D_NOTE_DOOR_EFFECT,
                       reinterpret_cast<char**>(&call));
    return call.started;
}

// Raises (by +1) or lowers (by -1) the link counts between clusters a and b both ways.
void ChangeClusterLinks(const V3DLEVEL* level, V3DLEVELINST* p, int a, int b, int by) {
    const int n = int(level->Count(V3D_LH_CLUSTERS));
    // The table is read as n rows of n bytes. A door with a cluster outside the level, or a
    // placement whose table is too small, changes nothing.
    if (a < 0 || b < 0 || a >= n || b >= n || p->clusterLinks.size() < size_t(n) * size_t(n))
        return;
    // The two mirrored cells of the pair: with n = 4, a = 1 and b = 3 they are 1*4+3 = 7 and 3*4+1
    // = 13.
    for (const size_t at : {size_t(a) * n + b, size_t(b) * n + a}) {
        uint8_t& link = p->clusterLinks[at];
        if (by > 0 && link == 255)
            continue;  // a byte count saturates rather than wrapping to "unlinked"
        // A count already at 0 stays there; lowering it would wrap to 255 and link the clusters.
        if (by < 0 && link == 0)
            continue;
        link = uint8_t(link + by);
        // Only a step between unlinked and linked, 0 to 1 or 1 to 0, resets visibleFor. Going from
        // 1 to 2 does not alter which clusters are connected.
        if (link == (by > 0 ? 1 : 0))
            p->visibleFor = -100;
        // On the diagonal both cells are the same byte, so a second round would count the door
        // twice.
        if (a == b)
            break;
    }
}

// Because doors are counted, two doors between the same clusters keep them linked until both are
// closed.
void ChangeLinks(const V3DLEVEL* level, V3DLEVELINST* p, const V3DDOOR& door, int by) {
    ChangeClusterLinks(level, p, door.clusters[0], door.clusters[1], by);
}

// Turns the phase into the door's offset. A level callback takes over this step completely, so
// with one installed the offset is not written here. For direction (0, 0, 1) and phase 2 the
// offset is (0, 0, 2).
void EndMovement(V3DLEVEL* level, V3DLEVELINST* p, int i) {
    if (level->doorCallback) {
        level->doorCallback(level, p, i);
        return;
    }
    const V3DDOOR& d = level->doors[size_t(i)];
    V3DDOORSTATE& s = p->doorStates[size_t(i)];
    for (int k = 0; k < 3; ++k)
        s.offset[k] = d.direction[k] * s.phase;
}

// Queues the events of a chain in order; a chain stops after as many events as the level has.
void QueueChain(V3DLEVEL* level, V3DLEVELINST* p, int first, bool opening) {
    int e = first;
    // The step limit ends a chain whose next indices form a loop.
    for (size_t steps = 0; e >= 0 && size_t(e) < level->doorEvents.size() && steps < level->doorEvents.size();
         ++steps) {
        const V3DDOOREVENT& ev = level->doorEvents[size_t(e)];
        V3DDOORPENDING pending;
        pending.kind = opening ? V3D_PENDING_OPEN : V3D_PENDING_CLOSE;
        pending.time = opening ? ev.openDelay : ev.closeDelay;
        pending.event = e;
        p->movingDoors.push_back(pending);
        e = ev.next < level->doorEvents.size() ? int(ev.next) : -1;  // 0xFFFFFFFF ends the chain
    }
}

// Starts the sound and the open events but leaves the state alone; both callers set it to opening
// themselves.
void StartOpening(V3DLEVEL* level, V3DLEVELINST* p, V3DCAMERA* camera, int i) {
    const V3DDOOR& d = level->doors[size_t(i)];
    float hinge[3];
    LevelApply(p->world, d.hinge, hinge, true);
    PlayDoor(level, camera, 0, hinge, d.openSound, "open");
    QueueChain(level, p, d.openEvent, true);
}

// Each door reacts by its own state, so one group may hold doors that start, turn back or just
// stay open longer. Doors that are waiting or opening carry on untouched.
void OpenGroup(V3DLEVEL* level, V3DLEVELINST* p, V3DCAMERA* camera, int first, int end) {
    for (int i = first; i < end; ++i) {
        const V3DDOOR& d = level->doors[size_t(i)];
        V3DDOORSTATE& s = p->doorStates[size_t(i)];
        switch (s.state) {
            case V3D_DOOR_CLOSED:
                // The link is raised before any delay runs, because a waiting door already counts
                // as not closed and ForceClosed would lower the link for it.
                ChangeLinks(level, p, d, +1);
                if (d.openDelay > 0) {
                    s.state = V3D_DOOR_WAITING;
                    s.timer = d.openDelay;
                } else {
                    s.state = V3D_DOOR_OPENING;
                    StartOpening(level, p, camera, i);
                }
                break;
            case V3D_DOOR_CLOSING:
                // The door turns back from its present phase. Its link was never lowered, so it
                // must not be raised again, and the opening sound and events are not repeated.
                s.state = V3D_DOOR_OPENING;
                break;
            case V3D_DOOR_OPEN:
                // The exact copy matters: V3D_UpdateDoors compares the timer with stayOpen to see
                // that it was just renewed.
                s.closeTimer = d.stayOpen;
                break;
            default:
                break;
        }
    }
}

// Tests a point and view direction in level space against the door's trigger box and then its
// slab.
bool Triggers(const V3DLEVEL* level, const V3DLEVELINST* p, const V3DDOOR& d, const float* pt, const float* dir,
              bool still) {
    float box[6];
    std::memcpy(box, d.box, sizeof box);
    const int parent = d.linkOrAngle;
    // For a door without a model, linkOrAngle is the index of a parent door, and the trigger box
    // travels with the parent's offset. For a model door the same field is the swing angle, so it
    // must not be used as an index.
    if (d.ModelIndex() == 0 && parent >= 0 && parent < DoorCount(level))
        for (int k = 0; k < 6; ++k)
            box[k] += p->doorStates[size_t(parent)].offset[k % 3];
    const float m = d.triggerMargin;
    // The height margin is a quarter of the sideways one: 4 gives 4 in x and y but 1 in z.
    const float margin[3] = {m, m, m / 4};
    for (int k = 0; k < 3; ++k)
        if (!(pt[k] >= box[k] - margin[k] && pt[k] <= box[3 + k] + margin[k]))
            return false;
    // Without a direction, or with a threshold near zero, being inside the box is enough.
    if (still || d.triggerThreshold <= 0.01f)
        return true;
    const float* n = d.triggerNormal;
    const double dist = double(n[0]) * pt[0] + double(n[1]) * pt[1] + double(n[2]) * pt[2];
    const double v = double(n[0]) * dir[0] + double(n[1]) * dir[1] + double(n[2]) * dir[2];
    // In front of the slab the view must point along the normal, behind it against the normal.
    // With normal (1, 0, 0), slab 10 to 12 and threshold 0.5, a point at x = 8 triggers when
    // looking along +x (1 > 0.5) but not along -x; at x = 11 either direction does.
    if (dist < d.slabNear)
        return v > d.triggerThreshold;
    if (dist > d.slabFar)
        return -v > d.triggerThreshold;
    return true;
}

// The position of a door event: moved by its door's offset and each parent's, then to world space.
void EventPosition(const V3DLEVEL* level, const V3DLEVELINST* p, const V3DDOOREVENT& ev, float* out) {
    float local[3];
    std::memcpy(local, ev.position, sizeof local);
    int door = ev.door;
    // The step count is capped at the number of doors, which ends the walk if parents refer to
    // each other in a circle.
    for (int steps = 0; door >= 0 && door < DoorCount(level) && steps < DoorCount(level); ++steps) {
        for (int k = 0; k < 3; ++k)
            local[k] += p->doorStates[size_t(door)].offset[k];
        const V3DDOOR& d = level->doors[size_t(door)];
        // A model door's field holds an angle, so the chain of parents stops there.
        door = d.ModelIndex() == 0 ? d.linkOrAngle : -1;
    }
    LevelApply(p->world, local, out, true);
}

// Runs one pending entry; false when it is done and leaves the list.
bool RunPending(V3DLEVEL* level, V3DLEVELINST* p, V3DCAMERA* camera, V3DDOORPENDING& e, float t) {
    // An entry whose event does not exist in this level is dropped.
    if (e.event < 0 || size_t(e.event) >= level->doorEvents.size())
        return false;
    V3DDOOREVENT& ev = level->doorEvents[size_t(e.event)];
    // An effect entry already has its effect running: it counts down the duration and, until then,
    // moves the particle system along with the door.
    if (e.kind == V3D_PENDING_EFFECT) {
        e.time -= t;
        if (e.time <= 0) {
            if (e.effect) {
                // The time is up: the effect is given its end state and a grace time, and the list
                // lets go of the pointer without freeing the effect.
                e.effect->state = -1;
                e.effect->graceTime = 1.0f;
            }
            return false;
        }
        float pos[3];
        EventPosition(level, p, ev, pos);
        // The particle system gets the position with camera->posD added, whereas the sound and
        // effect handlers get it without, together with the camera.
        if (camera)
            for (int k = 0; k < 3; ++k)
                pos[k] = float(pos[k] + camera->posD[k]);
        auto move = V3D_SceneOwners().moveParticleSystem;
        if (move && e.effect && e.effect->system)
            move(e.effect->system, pos);
        return true;
    }
    // The first run after queuing only changes the kind, so the delay starts counting at the next
    // update. A delay of 0.5 with steps of 0.2 reads 0.5, 0.3, 0.1 and then -0.1, and fires in the
    // fourth update; a delay of 0 fires at once.
    if (e.kind == V3D_PENDING_OPEN)
        e.kind = V3D_PENDING_OPEN_WAIT;
    else if (e.kind == V3D_PENDING_CLOSE)
        e.kind = V3D_PENDING_CLOSE_WAIT;
    else
        e.time -= t;
    if (e.time > 0)
        return true;
    float pos[3], dir[3];
    EventPosition(level, p, ev, pos);
    // The last argument is false for a direction and true for a point, so the placement's
    // translation is left out here.
    LevelApply(p->world, ev.direction, dir, false);
    const bool opening = e.kind == V3D_PENDING_OPEN_WAIT;
    const char* how = opening ? "open" : "close";
    PlayDoor(level, camera, 1, pos, opening ? ev.openSound : ev.closeSound, how);
    float* duration = opening ? &ev.openDuration : &ev.closeDuration;
    e.effect = EffectDoor(level, camera, pos, opening ? ev.openEffect : ev.closeEffect, how, dir, duration);
    if (!e.effect)
        return false;
    // An effect that belongs to a door and has a duration keeps its entry, now as an effect entry,
    // so that it can follow the door.
    if (ev.door != -1 && *duration > 0) {
        e.kind = V3D_PENDING_EFFECT;
        e.time = *duration;
        return true;
    }
    // No further tracking: the effect gets its state here and the entry leaves the list.
    e.effect->state = -2;
    return false;
}

// Null covers a null or foreign door, and a placement that does not match the level, so the
// getters below need one test.
V3DDOORSTATE* StateOf(V3DLEVEL* level, const V3DDOOR* door, V3DLEVELINST* p) {
    const int i = IndexOf(level, door);
    return i >= 0 && Usable(level, p) ? &p->doorStates[size_t(i)] : nullptr;
}

// Every door state of the door's group keeps the flag bits of keep and gains those of add.
void SetGroupFlags(V3DLEVEL* level, V3DDOOR* door, V3DLEVELINST* p, uint32_t keep, uint32_t add) {
    const int i = IndexOf(level, door);
    if (i < 0 || !Usable(level, p))
        return;
    // Any member of the group may be passed; the change begins at the group's first door.
    const int first = GroupStart(level, i);
    for (int k = first; k < GroupEnd(level, first); ++k) {
        int32_t& f = p->doorStates[size_t(k)].flags;
        f = int32_t((uint32_t(f) & keep) | add);
    }
}

void SetGroupBit(V3DLEVEL* level, V3DDOOR* door, V3DLEVELINST* p, int32_t bit, int on) {
    // The bit is first masked out and then added back when wanted, so the other flags keep their
    // values.
    SetGroupFlags(level, door, p, ~uint32_t(bit), on ? uint32_t(bit) : 0u);
}

int GetBit(V3DLEVEL* level, V3DDOOR* door, V3DLEVELINST* p, int32_t bit) {
    const V3DDOORSTATE* s = StateOf(level, door, p);
    return s && (s->flags & bit) ? 1 : 0;
}

// Must be given the first door of a group, as the group's end is read from that door's count.
void ForceOpen(V3DLEVEL* level, V3DLEVELINST* p, int first) {
    for (int i = first; i < GroupEnd(level, first); ++i) {
        const V3DDOOR& d = level->doors[size_t(i)];
        V3DDOORSTATE& s = p->doorStates[size_t(i)];
        if (s.state == V3D_DOOR_CLOSED) {
            s.phase = d.travel;
            for (int k = 0; k < 3; ++k)
                s.offset[k] = d.direction[k] * d.travel;
            // Raised for doors that were closed; a door in any other state already holds its link.
            ChangeLinks(level, p, d, +1);
        }
        // The held flag makes the next V3D_OpenDoorsNearPoint open the group without a trigger
        // test, which renews the close timer.
        s.flags |= V3D_DOORSTATE_HELD;
        s.state = V3D_DOOR_OPEN;
        s.closeTimer = d.stayOpen;
    }
}

void ForceClosed(V3DLEVEL* level, V3DLEVELINST* p, int first) {
    for (int i = first; i < GroupEnd(level, first); ++i) {
        V3DDOORSTATE& s = p->doorStates[size_t(i)];
        if (s.state != V3D_DOOR_CLOSED) {
            s.phase = 0;
            std::memset(s.offset, 0, sizeof s.offset);
            // Lowered just for doors that were not closed, so closing a group twice takes each
            // link away once.
            ChangeLinks(level, p, level->doors[size_t(i)], -1);
        }
        // If the flag stayed, the next V3D_OpenDoorsNearPoint would open the group again.
        s.flags &= ~V3D_DOORSTATE_HELD;
        s.state = V3D_DOOR_CLOSED;
        s.closeTimer = kCloseTimer;
    }
}

}  // namespace

void V3D_LoadDoorModels(const V3DFORMAT* rgb, const V3DFORMAT* rgba, const V3DFORMAT* rgbaTest,
                        const V3DFORMAT* alpha) {
    // Numbers start at 1 and slots at 0: number 3 reads portal/doors/door03.mat and door03.v3c
    // into slot 2. Filled slots are skipped, so a later call retries the models that failed.
    for (int k = 1; k <= V3D_DOOR_MODELS; ++k) {
        V3DDOORMODEL& m = g_models[k - 1];
        if (m.model)
            continue;  // loaded already
        char path[64];
        V3DMATLIB* library = nullptr;
        // Without an rgb format no material library is parsed and the model is loaded with a null
        // library.
        if (rgb) {
            std::snprintf(path, sizeof path, "%s/door%02d.mat", "portal/doors", k);
            char error[256];
            library =
                V3D_MatLib_Parse(path, nullptr, nullptr, error, sizeof error, rgb, rgba, rgbaTest, alpha, nullptr);
            if (!library)
                continue;
        }
        std::snprintf(path, sizeof path, "%s/door%02d.v3c", "portal/doors", k);
        V3DMODEL* model = V3D_LoadModelFile(nullptr, path, library, nullptr);
        if (!model) {
            // No slot has taken the library yet, so it has to be released here.
            V3D_MatLib_Free(library);
            continue;
        }
        m = {};
        m.library = library;
        m.model = model;
        m.base = V3D_FindNode("base", model);
        m.hinge = V3D_FindNode("hinge", model);
        // A model without a base node keeps zeros in both matrices.
        if (m.base) {
            std::memcpy(m.inverseBase, m.base->inverseBaseMatrix.m, sizeof m.inverseBase);
            std::memcpy(m.baseMatrix, m.base->baseMatrix.m, sizeof m.baseMatrix);
        }
    }
}

void V3D_FreeDoorModels() {
    // The model goes before the library it was loaded with, and the cleared slot can be filled
    // again by V3D_LoadDoorModels.
    for (V3DDOORMODEL& m : g_models) {
        if (m.model)
            V3D_FreeModel(m.model);
        if (m.library)
            V3D_MatLib_Free(m.library);
        m = {};
    }
}

// The table itself, with V3D_DOOR_MODELS entries; a slot that is not loaded has a null model.
V3DDOORMODEL* V3D_GetDoorModels() {
    return g_models;
}

// Gives three rows: the reversed opening direction, its perpendicular in the XY plane, and Z.
void V3D_DoorModelAxes(const V3DDOOR& door, const V3DLEVELINST* placement, float axes[3][3]) {
    const float* inv = placement->inverseWorld.m;
    const float d[3] = {-door.direction[0], -door.direction[1], -door.direction[2]};
    // Uses the 3 by 3 part of the inverse world matrix, so the placement's translation does not
    // affect the direction.
    float x[3] = {inv[0] * d[0] + inv[1] * d[1] + inv[2] * d[2], inv[4] * d[0] + inv[5] * d[1] + inv[6] * d[2],
                  inv[8] * d[0] + inv[9] * d[1] + inv[10] * d[2]};
    // A direction without a horizontal part gives no heading, so X is used. The negated comparison
    // also catches values that are not numbers.
    if (!(x[0] * x[0] + x[1] * x[1] > 1e-12f)) {
        x[0] = 1.0f;
        x[1] = x[2] = 0.0f;
    }
    // The second row is the first turned a quarter in the plane: (0, 1, 0) gives (-1, 0, 0).
    // Nothing is normalised here.
    const float rows[3][3] = {{x[0], x[1], x[2]}, {-x[1], x[0], 0}, {0, 0, 1}};
    std::memcpy(axes, rows, sizeof rows);
}

float V3D_DoorSwing(const V3DDOOR& door, float phase) {
    // A door without travel counts as fully open, which also avoids dividing by zero.
    const float t = door.travel > 0.0f ? phase / door.travel : 1.0f;
    // The added constant is three quarters of a turn, so the sine runs from -1 to 1 as t goes from
    // 0 to 1. An angle of 90 gives 0 at the start, -45 halfway and -90 at full travel.
    const float ease = 0.5f + 0.5f * std::sin(3.14159265f * t + 4.712389f);
    return -float(door.linkOrAngle) * ease;
}

V3DMODEL* V3D_GetDoorModel(int index) {
    return index >= 1 && index <= V3D_DOOR_MODELS ? g_models[index - 1].model : nullptr;
}

void V3D_OpenDoorsNearPoint(const float* point, const float* direction, V3DLEVEL* level, V3DLEVELINST* placement,
                            V3DCAMERA* camera, int first) {
    if (!point || !camera || !Usable(level, placement))
        return;
    const float zero[3] = {0, 0, 0};
    if (!direction)
        direction = zero;
    float pt[3], dir[3];
    LevelApply(placement->inverseWorld, point, pt, true);
    LevelApply(placement->inverseWorld, direction, dir, false);
    // Taken from the direction as passed in; a null one was replaced by zero above and so counts
    // as still.
    const bool still = direction[0] == 0 && direction[1] == 0 && direction[2] == 0;
    for (int g = 0; g < DoorCount(level);) {
        const int end = GroupEnd(level, g);
        for (int i = g; i < end; ++i) {
            const int32_t flags = placement->doorStates[size_t(i)].flags;
            bool open = (flags & V3D_DOORSTATE_HELD) != 0;
            // Held wins over locked: a held door skips this test and the trigger test.
            if (!open && ((flags & V3D_DOORSTATE_LOCKED) || ((flags & V3D_DOORSTATE_FIRST_VIEW_ONLY) && !first)))
                continue;
            open = open || Triggers(level, placement, level->doors[size_t(i)], pt, dir, still);
            if (open) {
                // One door that triggers opens the whole group, including members that are locked
                // themselves, so the rest need no test.
                OpenGroup(level, placement, camera, g, end);
                break;
            }
        }
        g = end;
    }
}

void V3D_UpdateDoors(V3DLEVEL* level, V3DLEVELINST* placement, V3DCAMERA* camera, float t) {
    if (!Usable(level, placement))
        return;
    V3DLEVELINST* p = placement;
    for (int i = 0; i < DoorCount(level); ++i) {
        const V3DDOOR& d = level->doors[size_t(i)];
        V3DDOORSTATE& s = p->doorStates[size_t(i)];
        switch (s.state) {
            case V3D_DOOR_CLOSED:
                if (level->doorCallback)
                    level->doorCallback(level, p, i);
                break;
            case V3D_DOOR_WAITING:
                s.timer -= t;
                if (s.timer > 0)
                    break;
                // The wait is over; the sound and events start now and not when the group was
                // triggered.
                StartOpening(level, p, camera, i);
                s.state = V3D_DOOR_OPENING;
                // The timer is zero or negative here, and the overshoot is used as movement. A
                // timer of 0.1 with a step of 0.3 ends at -0.2, so at speed 10 the door starts at
                // phase 2.
                s.phase += d.speed * -s.timer;
                if (s.phase >= d.travel) {
                    s.phase = d.travel;
                    s.state = V3D_DOOR_OPEN;
                }
                EndMovement(level, p, i);
                break;
            case V3D_DOOR_OPENING:
                s.phase += d.speed * t;
                if (s.phase >= d.travel) {
                    s.phase = d.travel;
                    s.state = V3D_DOOR_OPEN;
                }
                EndMovement(level, p, i);
                break;
            case V3D_DOOR_OPEN: {
                // The update right after a trigger renewed the stay-open time does not close the door.
                const bool renewed = s.closeTimer == d.stayOpen;
                // Subtracting makes the timer differ from stayOpen, so with a positive step the
                // next update may close the door unless a trigger renews it.
                s.closeTimer -= t;
                if (!renewed && s.closeTimer <= 0) {
                    s.state = V3D_DOOR_CLOSING;
                    float hinge[3];
                    LevelApply(p->world, d.hinge, hinge, true);
                    PlayDoor(level, camera, 1, hinge, d.closeSound, "close");
                    // The link stays up here; it is lowered when the door is fully shut.
                    QueueChain(level, p, d.closeEvent, false);
                }
                if (level->doorCallback)
                    level->doorCallback(level, p, i);
                break;
            }
            case V3D_DOOR_CLOSING:
                s.phase -= d.speed * t;
                if (s.phase <= 0) {
                    s.phase = 0;
                    s.state = V3D_DOOR_CLOSED;
                    s.closeTimer = kCloseTimer;
                    // The clusters stay linked all through closing, so what lies behind the
                    // narrowing gap can still be seen.
                    ChangeLinks(level, p, d, -1);
                }
                EndMovement(level, p, i);
                break;
            default:
                break;
        }
    }
    // Every entry advances by the same elapsed time; finished ones leave the list, the others keep their order.
    std::vector<V3DDOORPENDING>& pending = p->movingDoors;
    // Entries are packed in place: kept never passes k, so nothing unread is overwritten. The
    // entry is written back because RunPending changes its kind, time and effect.
    size_t kept = 0;
    for (size_t k = 0; k < pending.size(); ++k) {
        V3DDOORPENDING e = pending[k];
        if (RunPending(level, p, camera, e, t))
            pending[kept++] = e;
    }
    pending.resize(kept);
}

// Queues the chain of the first event with this key and ignores later ones with the same key. No
// door moves and no link changes.
void V3D_TriggerDoorEvents(int key, V3DLEVEL* level, V3DLEVELINST* placement, int opening) {
    if (!Usable(level, placement))
        return;
    for (size_t e = 0; e < level->doorEvents.size(); ++e)
        if (level->doorEvents[e].key == key) {
            QueueChain(level, placement, int(e), opening != 0);
            return;
        }
}

// Ids may repeat; the first match wins. The pointer leads into the level's own door array, as the
// other calls require.
V3DDOOR* V3D_FindDoorById(V3DLEVEL* level, int id) {
    if (!level)
        return nullptr;
    for (V3DDOOR& d : level->doors)
        if (d.id == id)
            return &d;
    return nullptr;
}

int V3D_GetDoorId(const V3DDOOR* door) {
    return door ? door->id : -1;
}

V3DLIST* V3D_ListDoorIds(V3DLEVEL* level) {
    V3DLIST* list = V3D_KeyListCreate();
    if (!list || !level)
        return list;
    // The set drops repeated ids and sorts them, so ids 7, 3, 7 are listed as 3, 7.
    std::set<int32_t> ids;
    for (const V3DDOOR& d : level->doors)
        ids.insert(d.id);
    for (int32_t id : ids)
        V3D_KeyListAddTail(list, id, 0, nullptr);
    return list;
}

// Stops doors of the group from triggering; it does not close one that is open, and a held door
// ignores it.
void V3D_LockDoorGroup(V3DLEVEL* level, V3DDOOR* door, V3DLEVELINST* placement, int on) {
    SetGroupBit(level, door, placement, V3D_DOORSTATE_LOCKED, on);
}

// Sets the flag alone; the doors start to move at the next V3D_OpenDoorsNearPoint, unlike with the
// force calls.
void V3D_HoldDoorGroup(V3DLEVEL* level, V3DDOOR* door, V3DLEVELINST* placement, int on) {
    SetGroupBit(level, door, placement, V3D_DOORSTATE_HELD, on);
}

void V3D_SetDoorGroupPassable(V3DLEVEL* level, V3DDOOR* door, V3DLEVELINST* placement, int on) {
    SetGroupBit(level, door, placement, V3D_DOORSTATE_PASSABLE, on);
}

// Changes this one door, where the calls above change its whole group.
void V3D_SetDoorMark(V3DLEVEL* level, V3DDOOR* door, V3DLEVELINST* placement, int on) {
    if (V3DDOORSTATE* s = StateOf(level, door, placement))
        s->flags = on ? s->flags | V3D_DOORSTATE_MARK : s->flags & ~V3D_DOORSTATE_MARK;
}

int V3D_IsDoorLocked(V3DLEVEL* level, V3DDOOR* door, V3DLEVELINST* placement) {
    return GetBit(level, door, placement, V3D_DOORSTATE_LOCKED);
}

int V3D_IsDoorHeld(V3DLEVEL* level, V3DDOOR* door, V3DLEVELINST* placement) {
    return GetBit(level, door, placement, V3D_DOORSTATE_HELD);
}

int V3D_IsDoorPassable(V3DLEVEL* level, V3DDOOR* door, V3DLEVELINST* placement) {
    return GetBit(level, door, placement, V3D_DOORSTATE_PASSABLE);
}

int V3D_GetDoorMark(V3DLEVEL* level, V3DDOOR* door, V3DLEVELINST* placement) {
    return GetBit(level, door, placement, V3D_DOORSTATE_MARK);
}

int V3D_IsDoorMoving(V3DLEVEL* level, V3DDOOR* door, V3DLEVELINST* placement) {
    const V3DDOORSTATE* s = StateOf(level, door, placement);
    // Answers 1 for any state but closed, so a door that waits or stands open counts too.
    return s && s->state != V3D_DOOR_CLOSED ? 1 : 0;
}

void V3D_SetDoorGroupUserByte(V3DLEVEL* level, V3DDOOR* door, V3DLEVELINST* placement) {
    // Writes 4 into bits 16 to 23 of each door in the group: 0x00120003 becomes 0x00040003.
    SetGroupFlags(level, door, placement, ~0xFF0000u, 4u << 16);
}

int V3D_GetDoorUserByte(V3DLEVEL* level, V3DDOOR* door, V3DLEVELINST* placement) {
    const V3DDOORSTATE* s = StateOf(level, door, placement);
    return s ? int((uint32_t(s->flags) >> 16) & 0xFF) : 0;
}

int V3D_GetDoorEventValue(V3DLEVEL* level, V3DDOOR* door, V3DLEVELINST* placement) {
    const V3DDOORSTATE* s = StateOf(level, door, placement);
    return s ? s->eventValue : 0;
}

void V3D_SetDoorEventValue(V3DLEVEL* level, V3DDOOR* door, V3DLEVELINST* placement, int value) {
    if (V3DDOORSTATE* s = StateOf(level, door, placement))
        s->eventValue = value;
}

// The bit comes from the level's door data and not from the placement's state; level and placement
// are merely required to be there.
int V3D_GetDoorFlag24(const V3DDOOR* door, V3DLEVEL* level, V3DLEVELINST* placement) {
    return door && level && placement && (door->flags & (1u << 24)) ? 1 : 0;
}

void V3D_ForceDoorGroupOpen(V3DLEVEL* level, V3DDOOR* first, V3DLEVELINST* placement) {
    // The door is taken as the start of the group without searching back. Given a later member
    // with count 0, this opens that one door; V3D_OpenDoorGroup finds the start itself.
    const int i = IndexOf(level, first);
    if (i >= 0 && Usable(level, placement))
        ForceOpen(level, placement, i);
}

void V3D_ForceDoorGroupClosed(V3DLEVEL* level, V3DLEVELINST* placement, V3DDOOR* first) {
    const int i = IndexOf(level, first);
    if (i >= 0 && Usable(level, placement))
        ForceClosed(level, placement, i);
}

void V3D_OpenDoorGroup(V3DDOOR* door, V3DLEVEL* level, V3DLEVELINST* placement) {
    const int i = IndexOf(level, door);
    if (i >= 0 && Usable(level, placement))
        ForceOpen(level, placement, GroupStart(level, i));
}

void V3D_CloseDoorGroup(V3DDOOR* door, V3DLEVEL* level, V3DLEVELINST* placement) {
    const int i = IndexOf(level, door);
    if (i >= 0 && Usable(level, placement))
        ForceClosed(level, placement, GroupStart(level, i));
}

void V3D_LinkClusterOutside(V3DLEVEL* level, V3DLEVELINST* placement, int cluster) {
    // The other cluster is number 0. Each call adds one more link, up to the limit of 255, and
    // doors closing later do not take it away.
    if (level && placement)
        ChangeClusterLinks(level, placement, cluster, 0, +1);
}

void V3D_OpenAllDoors(V3DLEVEL* level, V3DLEVELINST* placement) {
    if (!Usable(level, placement))
        return;
    // Steps by group because ForceOpen handles a group per call.
    for (int g = 0; g < DoorCount(level); g = GroupEnd(level, g))
        ForceOpen(level, placement, g);
}

void V3D_CloseAllDoors(V3DLEVEL* level, V3DLEVELINST* placement) {
    if (!Usable(level, placement))
        return;
    for (int g = 0; g < DoorCount(level); g = GroupEnd(level, g))
        ForceClosed(level, placement, g);
}
