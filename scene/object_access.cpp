// Scene objects: the accessors of the record, its flag switches, the draw callback, the interior origin and the
// instance flag bits.
#include <algorithm>

#include "models/v3d_instance.h"
#include "scene/object_local.h"

using namespace objdetail;

namespace {

// Reads and writes single fields and flag bits of scene objects. Setters do nothing, and getters
// return a fixed fallback, when Real rejects the object; the scene and kind getters test for
// V3D_NullObject by address instead. The on/off switches go through SetFlag and HasFlag, while the
// tint and add-colour settings are small numbers packed into the same flags word. The draw
// callback setter also keeps a scene list in step, so that field must not be written directly.
void SetFlag(V3DOBJECT* o, uint32_t bit, bool on) {
    if (!Real(o))
        return;
    if (on)
        o->flags |= bit;
    else
        o->flags &= ~bit;
}

int HasFlag(V3DOBJECT* o, uint32_t bit) {
    return Real(o) && (o->flags & bit) ? 1 : 0;
}

// The old index is cleared before the new one is or-ed in; without that, going from 2 to 5 would
// leave 7. The index is not masked, so callers must pass one that fits the field.
void SetTintIndex(V3DOBJECT* o, uint32_t index) {
    if (Real(o))
        o->flags = (o->flags & ~uint32_t(V3D_OBJF_TINT_MASK)) | index << V3D_OBJF_TINT_SHIFT;
}

// No shift is needed because this field sits in the lowest bits of the word. The callers here
// store 0, 1 or 2.
void SetAddIndex(V3DOBJECT* o, uint32_t index) {
    if (Real(o))
        o->flags = (o->flags & ~uint32_t(V3D_OBJF_ADDCOLOUR_MASK)) | index;
}

}  // namespace

void V3D_SetObjectUserData(V3DOBJECT* object, intptr_t word) {
    if (Real(object))
        object->userData = word;
}

intptr_t V3D_GetObjectUserData(V3DOBJECT* object) {
    // The null object will answer with the user word of the current scene's pick result once the scene keeps a pick
    // record; until then it has none.
    return Real(object) ? object->userData : 0;
}

// V3D_NullObject resolves to whichever scene is current at the time of the call, so its answer can
// change between calls.
V3DSCENE* V3D_GetObjectScene(V3DOBJECT* object) {
    if (object == &V3D_NullObject)
        return V3D_CurrentScene;
    return object ? object->scene : nullptr;
}

// The fallback is nullptr, so this macro only suits fields of pointer type.
#define V3D_OBJECT_GETTER(type, name, field)           \
    type V3D_GetObject##name(V3DOBJECT* object) {      \
        return Real(object) ? object->field : nullptr; \
    }
V3D_OBJECT_GETTER(V3DINSTANCE*, Instance, instance)
V3D_OBJECT_GETTER(V3DMODEL*, Model, model)
V3D_OBJECT_GETTER(V3DTERRAIN*, Terrain, terrain)
V3D_OBJECT_GETTER(V3DMATLIB*, MatLib, matLib)
V3D_OBJECT_GETTER(V3DLEVEL*, Level, level)
V3D_OBJECT_GETTER(V3DLEVELINST*, LevelPlacement, placement)
#undef V3D_OBJECT_GETTER

void* V3D_GetObjectTreeType(V3DOBJECT* object) {
    // A tree instance's first word is its type.
    return Real(object) && object->treeInstance ? *reinterpret_cast<void**>(object->treeInstance) : nullptr;
}

// V3D_NullObject reports itself as a model, while a null pointer gives -1.
int V3D_GetObjectKind(V3DOBJECT* object) {
    if (object == &V3D_NullObject)
        return V3D_OBJ_MODEL;
    return object ? object->kind : -1;
}

// The value is stored as passed; unlike V3D_SetObjectShellDistance, nothing is squared here.
void V3D_SetObjectVisibleDistance(V3DOBJECT* object, float distance2) {
    if (Real(object))
        object->visibleDistance2 = distance2;
}

float V3D_GetObjectVisibleDistance(V3DOBJECT* object) {
    // The fallback is close to the largest float, so a test of a distance against it treats the
    // object as within range.
    return Real(object) ? object->visibleDistance2 : 1e38f;
}

float V3D_GetObjectCameraDistance(V3DOBJECT* object) {
    return Real(object) ? object->cameraDistance2 : 0.0f;
}

void V3D_SetObjectShellDistance(V3DOBJECT* object, float distance, int addRadius) {
    if (!Real(object))
        return;
    // The radius is added before squaring: distance 10 with radius 5 gives 225, not 125. It is
    // read once, so a later change of radius needs another call.
    const float d = distance + (addRadius ? float(object->radius) : 0.0f);
    object->shellDistance2 = d * d;
}

void V3D_SetObjectScaledPicking(V3DOBJECT* object) {
    if (Real(object))
        object->scaledPicking = 1;
}

int V3D_GetObjectScaledPicking(V3DOBJECT* object) {
    return Real(object) ? object->scaledPicking : 0;
}

// Shares one field with V3D_SetObjectAddColor2, so the last call wins and switching off here also
// clears a 2.
void V3D_SetObjectAddColor(V3DOBJECT* object, int on) {
    SetAddIndex(object, on ? 1 : 0);
}

void V3D_SetObjectAddColor2(V3DOBJECT* object) {
    SetAddIndex(object, 2);
}

int V3D_GetObjectAddColor(V3DOBJECT* object) {
    return Real(object) ? int(object->flags & V3D_OBJF_ADDCOLOUR_MASK) : 0;
}

// Writes the same field as V3D_SetObjectTint: switching on replaces an index of 5 by 1, and
// switching off stores 0.
void V3D_SetObjectTintFlag(int on, V3DOBJECT* object) {
    SetTintIndex(object, on ? 1 : 0);
}

void V3D_SetObjectTint(int index, V3DOBJECT* object) {
    // Out-of-range values are not clamped to the nearest end: -3 is stored as 0, but 9 as 1.
    SetTintIndex(object, index < 0 ? 0 : index > 7 ? 1 : uint32_t(index));
}

int V3D_GetObjectTint(V3DOBJECT* object) {
    return Real(object) ? int((object->flags & V3D_OBJF_TINT_MASK) >> V3D_OBJF_TINT_SHIFT) : 0;
}

// Generates a setter that takes any nonzero value as on, and a getter that returns exactly 0 or 1.
#define V3D_OBJECT_SWITCH(name, bit)                      \
    void V3D_SetObject##name(V3DOBJECT* object, int on) { \
        SetFlag(object, bit, on != 0);                    \
    }                                                     \
    int V3D_GetObject##name(V3DOBJECT* object) {          \
        return HasFlag(object, bit);                      \
    }
V3D_OBJECT_SWITCH(NoCollide, V3D_OBJF_NO_COLLIDE)
V3D_OBJECT_SWITCH(NoScreenPick, V3D_OBJF_NO_SCREEN_PICK)
V3D_OBJECT_SWITCH(Hidden, V3D_OBJF_HIDDEN)
V3D_OBJECT_SWITCH(InteriorOption, V3D_OBJF_INTERIOR_OPTION)
V3D_OBJECT_SWITCH(ClipPass, V3D_OBJF_CLIP_PASS)
V3D_OBJECT_SWITCH(Loop, V3D_OBJF_LOOP)
#undef V3D_OBJECT_SWITCH

void V3D_SetObjectNoCell(V3DOBJECT* object) {
    SetFlag(object, V3D_OBJF_NO_CELL, true);
}

int V3D_GetObjectNoCell(V3DOBJECT* object) {
    return HasFlag(object, V3D_OBJF_NO_CELL);
}

void V3D_SetObjectCastsShadow(V3DOBJECT* object, int on) {
    if (on)
        SetFlag(object, V3D_OBJF_CASTS_SHADOW, true);
}

int V3D_GetObjectCastsShadow(V3DOBJECT* object) {
    return HasFlag(object, V3D_OBJF_CASTS_SHADOW);
}

void V3D_SetObjectNoShadowPass(V3DOBJECT* object) {
    SetFlag(object, V3D_OBJF_NO_SHADOW_PASS, true);
}

int V3D_GetObjectInShadowPass(V3DOBJECT* object) {
    // Tests the flag itself rather than negating HasFlag, which would answer 1 for an object that
    // Real rejects.
    return Real(object) && !(object->flags & V3D_OBJF_NO_SHADOW_PASS) ? 1 : 0;
}

void V3D_SetObjectForceEffects(V3DOBJECT* object) {
    SetFlag(object, V3D_OBJF_FORCE_EFFECTS, true);
}

int V3D_GetObjectEffectsOptional(V3DOBJECT* object) {
    return Real(object) && !(object->flags & V3D_OBJF_FORCE_EFFECTS) ? 1 : 0;
}

void V3D_SetObjectFloatPair(V3DOBJECT* object, float first, float second) {
    if (!Real(object))
        return;
    object->floatPair[0] = first;
    object->floatPair[1] = second;
}

int V3D_GetObjectFloatPair(float* first, float* second, V3DOBJECT* object) {
    if (!Real(object))
        return 0;
    if (first)
        *first = object->floatPair[0];
    if (second)
        *second = object->floatPair[1];
    // The result only says whether the first value is nonzero. A pair of 0 and 3 is still written
    // to the outputs although 0 is returned.
    return object->floatPair[0] != 0.0f ? 1 : 0;
}

void V3D_SetObjectDrawCallback(V3DOBJECT* object, V3DObjectDrawCallback callback) {
    if (!Real(object) || !object->scene)
        return;
    V3DLIST* list = object->scene->lists[V3D_SCENELIST_DRAW_CALLBACK];
    // The object is in the scene's list exactly while it has a callback. Only a change between
    // null and non-null touches the list, so replacing one callback by another does not enter the
    // object twice.
    if (callback && !object->drawCallback)
        V3D_ListAddTail(list, nullptr, 0, object);
    else if (!callback && object->drawCallback)
        V3D_ListRemoveData(list, object);
    // Must follow the list update, which compares the new callback with the old one.
    object->drawCallback = callback;
}

void V3D_GetInteriorOrigin(V3DOBJECT* object, const double* reference, float* out) {
    if (!Real(object) || !reference || !out || (object->kind != V3D_OBJ_INTERIOR && object->kind != V3D_OBJ_PORTAL))
        return;
    V3DSCENEOWNERS& owners = V3D_SceneOwners();
    // The world matrix is asked for last, after the object update, the instance restore and the
    // matrix hook have run.
    V3D_UpdateSceneObject(object);
    V3D_RestoreInstanceTransforms(object->instance, reference);
    if (object->level && owners.updateInteriorMatrix)
        owners.updateInteriorMatrix(object->portalNode, object->placement);
    V3DMATRIX world;
    double camera[3];
    // The hook may be unset or may fail; out then keeps what the caller had in it. Elements 3, 7
    // and 11 end the first three rows of four and hold the translation.
    if (owners.placementWorld && owners.placementWorld(object->placement, &world, camera)) {
        out[0] = world.m[3];
        out[1] = world.m[7];
        out[2] = world.m[11];
    }
}

void V3D_SetInstanceFlagBit(V3DINSTANCE* instance, int bit, int on) {
    // The range check also keeps the shift below defined, since shifting a 32-bit value by 32 or
    // more, or by a negative count, is undefined.
    if (!instance || bit < 0 || bit > 31)
        return;
    if (on)
        instance->flags |= 1u << bit;
    else
        instance->flags &= ~(1u << bit);
}

int V3D_GetInstanceFlagBit(V3DINSTANCE* instance, int bit) {
    return instance && bit >= 0 && bit <= 31 ? int((instance->flags >> bit) & 1u) : 0;
}
