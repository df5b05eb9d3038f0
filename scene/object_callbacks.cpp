// Scene objects: move callbacks that follow a node, hook records, and the note track with its "STOP" notes.
#include <cstring>

#include "core/alloc.h"
#include "models/anim/v3d_anim.h"
#include "models/v3d_instance.h"
#include "scene/object_local.h"

using namespace objdetail;

// Ties pooled callback and hook records to scene objects, and steps an object's note track from
// one "STOP" note to the next. Records come from the pools of the object's scene and are listed on
// the object, so removal takes a record off its list before returning it to the pool. Stop
// playback keeps its state in the object: restFrame is the mark from which the next stop is
// searched, and stopFrame is where the current stretch ends. V3D_CurrentCallback and
// V3D_CallbackFramePosition are shared by the whole module; the current-frame query reads the
// first and writes the second.
V3DMOVECALLBACK* V3D_CurrentCallback = nullptr;
double V3D_CallbackFramePosition[3] = {0.0, 0.0, 0.0};

namespace {

// The record's object pointer holds a V3DOBJECT only while attached is set; otherwise it holds the
// scene, so the flag must be tested before the cast.
V3DOBJECT* AttachedObject(V3DMOVECALLBACK* record) {
    return record && record->attached ? static_cast<V3DOBJECT*>(record->object) : nullptr;
}

bool IsStop(const char* text) {
    // Matches anywhere in the text and is case-sensitive: "STOP_2" counts, "Stop" does not.
    return text && std::strstr(text, "STOP");
}

// The stop notes in table order: calls f(frame) for each until it returns false.
template <typename F>
void ForStops(V3DANIM* clip, F f) {
    const int count = V3D_GetAnimNoteCount(clip);
    for (int i = 0; i < count; ++i) {
        int frame = -1;
        if (IsStop(V3D_GetAnimNote(i, &frame, clip)) && !f(frame))
            return;
    }
}

float FrameCount(const V3DOBJECT* o) {
    return o->noteTrack ? float(o->noteTrack->frameCount) : 0.0f;
}

}  // namespace

// ---- Move callbacks -------------------------------------------------------------------------------------------------

V3DMOVECALLBACK* V3D_AddObjectCallback(V3DOBJECT* object, V3DNODE* node, intptr_t userWord,
                                       V3DMoveCallbackFn function) {
    if (!Real(object) || !object->scene)
        return nullptr;
    auto* cb = static_cast<V3DMOVECALLBACK*>(V3D_PoolAlloc(object->scene->callbackPool));
    if (!cb)
        return nullptr;
    *cb = V3DMOVECALLBACK{1, object, node ? node : object->baseNode, function, userWord};
    // A record that could not be listed goes straight back to the pool, so the caller gets either
    // a listed record or null.
    if (!AddToList(object->callbacks, 0, cb)) {
        V3D_PoolFree(object->scene->callbackPool, cb);
        return nullptr;
    }
    return cb;
}

void V3D_RemoveObjectCallback(V3DMOVECALLBACK* record) {
    if (!record)
        return;
    V3DSCENE* scene;
    // An attached record is listed on its object, a detached one in the scene's orphan list. Both
    // branches also find the scene whose pool the record must return to.
    if (record->attached) {
        auto* o = static_cast<V3DOBJECT*>(record->object);
        scene = o->scene;
        V3D_ListRemoveData(o->callbacks, record);
    } else {
        scene = static_cast<V3DSCENE*>(record->object);
        V3D_ListRemoveData(scene->lists[V3D_SCENELIST_ORPHAN_CALLBACKS], record);
    }
    // Without this, V3D_GetCurrentCallbackFrame would go on reading a record already returned to
    // the pool.
    if (V3D_CurrentCallback == record)
        V3D_CurrentCallback = nullptr;
    V3D_PoolFree(scene->callbackPool, record);
}

int V3D_IsCallbackAttached(V3DMOVECALLBACK* record) {
    return record ? record->attached : 0;
}

void V3D_SetCallbackFunction(V3DMOVECALLBACK* record, V3DMoveCallbackFn function) {
    if (record)
        record->function = function;
}

V3DMoveCallbackFn V3D_GetCallbackFunction(V3DMOVECALLBACK* record) {
    return record ? record->function : nullptr;
}

void V3D_SetCallbackUserWord(V3DMOVECALLBACK* record, intptr_t word) {
    if (record)
        record->userWord = word;
}

intptr_t V3D_GetCallbackUserWord(V3DMOVECALLBACK* record) {
    return record ? record->userWord : 0;
}

int V3D_GetCallbackNodePosition(V3DMOVECALLBACK* record, double* out) {
    V3DOBJECT* o = AttachedObject(record);
    if (!o)
        return 0;
    // With a null out the call merely tells whether the record is still attached.
    if (out) {
        V3D_GetInstanceNodePosition(record->node, out, o->instance);
        if (o->instance)
            for (int i = 0; i < 3; ++i)
                out[i] += o->instance->position[i];
    }
    return 1;
}

int V3D_GetCurrentCallbackFrame(float* axis1, float* axis2, float* axis3) {
    V3DOBJECT* o = AttachedObject(V3D_CurrentCallback);
    if (!o)
        return 0;
    // The position goes to the module's shared array, so each successful call overwrites the last
    // one; the instance's own position is added afterwards.
    V3D_GetInstanceNodeFrame(V3D_CurrentCallback->node, V3D_CallbackFramePosition, nullptr, o->instance, axis1, axis2,
                             axis3);
    if (o->instance)
        for (int i = 0; i < 3; ++i)
            V3D_CallbackFramePosition[i] += o->instance->position[i];
    return 1;
}

// ---- Hook records ---------------------------------------------------------------------------------------------------

V3DHOOKRECORD* V3D_AddObjectHookRecord(V3DOBJECT* object, intptr_t first, intptr_t second) {
    if (!Real(object) || !object->scene)
        return nullptr;
    auto* record = static_cast<V3DHOOKRECORD*>(V3D_PoolAlloc(object->scene->hookPool));
    if (!record)
        return nullptr;
    *record = V3DHOOKRECORD{object, first, second};
    if (!AddToList(object->hooks, 0, record)) {
        V3D_PoolFree(object->scene->hookPool, record);
        return nullptr;
    }
    return record;
}

void V3D_RemoveObjectHookRecord(V3DHOOKRECORD* record) {
    if (!record || !Real(record->object))
        return;
    // The list and the pool are both reached through the record, so it is freed last.
    V3D_ListRemoveData(record->object->hooks, record);
    V3D_PoolFree(record->object->scene->hookPool, record);
}

// ---- Note track and stops -------------------------------------------------------------------------------------------

void V3D_SetObjectNoteTrack(V3DOBJECT* object, V3DANIM* clip) {
    if (!Real(object) || !object->scene)
        return;
    V3DLIST* animated = object->scene->lists[V3D_SCENELIST_ANIMATED];
    // The object is in the animated list exactly while it has a track. Swapping one clip for
    // another leaves the list alone but still restarts at frame 0.
    if (clip && !object->noteTrack)
        V3D_ListAddTail(animated, nullptr, 0, object);
    else if (!clip && object->noteTrack)
        V3D_ListRemoveData(animated, object);
    object->noteTrack = clip;
    object->frame = 0.0f;
}

V3DANIM* V3D_GetObjectNoteTrack(V3DOBJECT* object) {
    return Real(object) ? object->noteTrack : nullptr;
}

// With stops at 10 and 25 in a clip of 40 frames and restFrame 0, successive calls set stopFrame
// to 10, then 25, then 40. The third finds no stop and puts restFrame back to 0, so a fourth
// yields 10 again.
void V3D_PlayToNextStop(V3DOBJECT* object) {
    if (!Real(object))
        return;
    object->flags |= V3D_OBJF_PLAY_TO_STOP;
    bool found = false;
    ForStops(object->noteTrack, [&](int frame) {
        // The first listed match is taken, so the notes must be in ascending frame order for it to
        // be the nearest stop.
        if (float(frame) > object->restFrame) {
            object->stopFrame = object->restFrame = float(frame);
            found = true;
            return false;
        }
        return true;
    });
    if (!found) {
        object->stopFrame = FrameCount(object);
        object->restFrame = 0.0f;
    }
}

// Counts stops from 1: with stops at 10 and 25, n = 2 starts at frame 25 and runs to the end of
// the clip. If n is zero, negative or beyond the last stop, the clip plays from its beginning.
void V3D_PlayFromStop(V3DOBJECT* object, int n) {
    if (!Real(object))
        return;
    int seen = 0;
    bool found = false;
    if (n > 0)
        ForStops(object->noteTrack, [&](int frame) {
            if (++seen < n)
                return true;
            object->frame = float(frame);
            object->stopFrame = FrameCount(object);
            // For a stop at frame 0 the mark is -1, since V3D_CountStops would count that stop as
            // passed at 0 and V3D_PlayToNextStop would skip it.
            object->restFrame = frame == 0 ? -1.0f : float(frame);
            found = true;
            return false;
        });
    if (!found) {
        // The next update starts at frame 0.
        object->frame = -1.0f;
        object->stopFrame = FrameCount(object);
        object->restFrame = 0.0f;
    }
}

// Stops at 10 and 25 cut the clip into 3 segments; with restFrame 10 the result is 1, because a
// stop at the mark itself counts as passed.
int V3D_CountStops(V3DOBJECT* object, int* segments) {
    V3DANIM* clip = Real(object) ? object->noteTrack : nullptr;
    int stops = 0, passed = 0;
    ForStops(clip, [&](int frame) {
        ++stops;
        if (float(frame) <= object->restFrame)
            ++passed;
        return true;
    });
    if (segments)
        *segments = 1 + stops;
    return passed;
}

int V3D_IsPlayingToStop(V3DOBJECT* object) {
    return Real(object) && (object->flags & V3D_OBJF_PLAY_TO_STOP) ? 1 : 0;
}

float V3D_GetObjectFrame(V3DOBJECT* object) {
    return Real(object) ? object->frame : 0.0f;
}

void V3D_SetObjectFrame(V3DOBJECT* object, float frame) {
    if (!Real(object))
        return;
    object->frame = frame;
    // Both frames get the same value, so the jump leaves no span between the previous and the
    // current frame.
    object->previousFrame = frame;
}
