// What the scene-object files share: the null tests, list helpers, item readers of node properties and the effect
// release.
#pragma once

#include <cstdint>

#include "core/list.h"
#include "models/v3d_instance.h"
#include "scene/scene_owners.h"
#include "scene/v3d_object.h"
#include "scene/v3d_scene.h"

namespace objdetail {

// A real object: neither null nor the null object.
inline bool Real(const V3DOBJECT* object) {
    return object && object != &V3D_NullObject;
}

inline V3DLIST* SceneList(V3DSCENE* scene, int which) {
    return scene ? scene->lists[which] : nullptr;
}

// A zeroed object of the kind from the scene's pool: factor 1, visible distance squared 1e38, light volume -1.
V3DOBJECT* NewObject(V3DSCENE* scene, int kind);

// Puts the object at the tail of the scene's list, stamped with its place in list order.
inline void AddToSceneList(V3DOBJECT* object, int which) {
    object->listOrder = ++object->scene->listStamp;
    V3D_ListAddTail(object->scene->lists[which], nullptr, 0, object);
}

// Appends data to the list, creating the list first; false when memory runs out.
bool AddToList(V3DLIST*& list, int32_t value, void* data);

// Item n (0-based) of a comma-separated value, converted as the C library would (a missing item reads as 0). The
// text form copies at most size - 1 characters of the item.
int32_t ItemInt(const char* text, int n);
float ItemFloat(const char* text, int n);
void ItemText(const char* text, int n, char* out, int size);
// The leading integer of at most the first 15 characters, saturated to the int32 range.
int32_t LeadingInt(const char* text);

// Prefetching of an object's instance, for the loops that walk many objects (the frame's passes, the update queue):
// the first two lines of the instance, and its node states (at most the first kPrefetchStates). Each reads the
// object's instance pointer, the second the instance too; neither reads what it asks for.
constexpr int kPrefetchStates = 16;

inline void PrefetchInstance(const V3DOBJECT* o) {
    if (const char* p = reinterpret_cast<const char*>(o->instance)) {
        __builtin_prefetch(p);
        __builtin_prefetch(p + 64);
    }
}

inline void PrefetchInstanceStates(const V3DOBJECT* o) {
    const V3DINSTANCE* instance = o->instance;
    if (!instance || !instance->nodes || instance->nodeCount <= 0)
        return;
    const char* p = reinterpret_cast<const char*>(instance->nodes);
    const int states = instance->nodeCount < kPrefetchStates ? instance->nodeCount : kPrefetchStates;
    for (size_t offset = 0; offset < sizeof(V3DINSTANCENODE) * size_t(states); offset += 64)
        __builtin_prefetch(p + offset);
    if (instance->partStates)
        __builtin_prefetch(instance->partStates);
}

// Animates the model at the object's frame, sets the base node to the rotation matrix, recomputes the node matrices,
// stores them in the instance and moves the attached lights.
void PoseObject(V3DOBJECT* object);

// Calls every object event hook.
void CallEventHooks(V3DOBJECT* object, int event);

// Returns an effect's kind data and the record to the scene's pools (the effect must be off every list).
void FreeEffect(V3DSCENE* scene, V3DEFFECT* effect);

// The translation of a 4x4 matrix (elements 3, 7, 11).
inline void Translation(const V3DMATRIX& m, double* out) {
    out[0] = m.m[3];
    out[1] = m.m[7];
    out[2] = m.m[11];
}

// R = translation(t) x rotation(angles) x translation(-t): the object's rotation about its pivot t.
void PivotRotation(const V3DOBJECT* object, const double* t, V3DMATRIX* out);

// Node-property handling shared by model and interior creation.
void ApplyNodeProperties(V3DOBJECT* object, bool interior);
// Detail-list translation, shell and queueing: the end of model and interior creation.
void FinishCreation(V3DOBJECT* object);

// Creates the level placement and child portal list of an interior or portal; false when the interiors owner is
// missing or a step fails (nothing is then left made).
bool MakePlacement(V3DOBJECT* object, V3DLEVEL* level, int zoneKey, bool addCluster);
void FreePlacement(V3DOBJECT* object);
// Marks every model object's interior cell for a new look-up.
void DirtyModelCells(V3DSCENE* scene);

}  // namespace objdetail
